// Model-based test of repeated Render presses: random designs get random
// user edits (any field of the session: every number of every mesh, names,
// order of every list, units, camera, preferences, switching documents), Render
// is pressed after each, and the scene the renderer holds must then equal
// what one full Render of the same design gives a renderer that held
// nothing. The add-in runs its real Render command against the
// stand-in host; its calls go through the real text writer and are read and
// merged by the scene store lvsim uses, all in this process.
//
// LVTEST_MODEL_SEEDS (default 20), LVTEST_MODEL_FIRST_SEED (default 1) and
// LVTEST_MODEL_PRESSES (default 15 per seed) make longer runs (make soak).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "addin/AddinSettings.h"
#include "addin/FusionSceneConverter.h"
#include "host/sim/DesignError.h"
#include "host/sim/SimHost.h"
#include "link_fakes.h"
#include "livelink/SceneStore.h"
#include "platform/env.h"
#include "scene_compare.h"
#include "support/scene_capture.h"

namespace {

using namespace host::sim;

unsigned environmentCount(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  return *end == '\0' && value > 0 ? static_cast<unsigned>(value) : fallback;
}

// Renderers in this process: what the fake library records is written by
// the text writer, then read and merged by the scene store of the renderer
// whose port the press connected to, as lvsim's would; the stores also
// answer the instance queries the Render command makes. A press that finds
// no renderer able to take its scene launches another.
class InProcessRenderers {
 public:
  InProcessRenderers() {
    access.onLaunch = [this] { addRenderer(); };
    addRenderer();
  }

  // Empty when the store took the stream, else why not.
  std::string press(addin::FusionSceneConverter& converter,
                    const host::Ptr<host::Document>& document) {
    const size_t connectsBefore = access.scene.connects.size();
    converter.renderScene(document, access);
    livelink::SceneNodes calls = access.scene.take();
    lastStream = capture_scene([&](orvScene_api& api) { livelink::replay(calls, api); }, true);
    lastSentStream = lastStream;
    if (expandDefinitions) {
      // Each stream must bring every definition it refers to.
      if (scene_compare::refersToMissingDefinitions(lastStream)) {
        return "the stream refers to a definition it does not bring";
      }
      calls = scene_compare::expandDefinitions(calls);
      lastStream = capture_scene([&](orvScene_api& api) { livelink::replay(calls, api); }, true);
    }
    lastRenderer = nullptr;
    for (size_t i = access.scene.connects.size(); i > connectsBefore; --i) {
      const int port = access.scene.connects[i - 1].port;
      if (stores.count(port)) {
        lastRenderer = &stores.at(port);
        break;
      }
    }
    if (!lastRenderer) return "the press connected to no renderer";
    const livelink::SceneStore::Outcome outcome = lastRenderer->take_stream(lastStream);
    answerQueries();
    if (!outcome.accepted) return outcome.problem;
    if (outcome.unmatched > 0) {
      return std::to_string(outcome.unmatched) + " unchanged component(s) found nothing held";
    }
    return {};
  }

  // The scene as the renderer that took the last press holds it.
  std::string held(const std::string& name) const {
    return lastRenderer ? lastRenderer->scene_file_text(name) : std::string();
  }

  // Whether each stream is written out in full, its definitions put in
  // place, before a renderer takes it: the add-in's side of instances,
  // apart from how a renderer keeps definitions across updates.
  bool expandDefinitions = false;
  link_fakes::FakeAccess access;
  std::map<int, livelink::SceneStore> stores;  // by port; the process id is port - 47558
  livelink::SceneStore* lastRenderer = nullptr;
  std::string lastStream;
  // The stream as the press sent it (lastStream may be it written out in full).
  std::string lastSentStream;

 private:
  void addRenderer() {
    const int port = 47600 + static_cast<int>(stores.size());
    stores[port];
    access.scene.acceptingPorts.insert(port);
    answerQueries();
  }
  void answerQueries() {
    std::vector<std::string> entries;
    access.query.scenes.clear();
    for (const auto& [port, store] : stores) {
      entries.push_back(link_fakes::instance(9, port - 47558, port));
      access.query.scenes[port - 47558] = store.scene_xml(9, port - 47558);
    }
    access.query.listing = link_fakes::listing(entries);
  }
};

// ---- random designs ---------------------------------------------------------

MeshData quad(double x, double y, double z, double size) {
  MeshData mesh;
  const auto fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
  const auto s = static_cast<float>(size);
  mesh.coordinates = {fx, fy, fz, fx + s, fy, fz, fx + s, fy + s, fz, fx, fy + s, fz};
  mesh.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  mesh.textureCoordinates = {0, 0, 1, 0, 1, 1, 0, 1};
  mesh.indices = {0, 1, 2, 0, 2, 3};
  return mesh;
}

PropertyData colour(int r, int g, int b, const std::string& texture) {
  PropertyData property;
  property.id = "generic_diffuse";
  property.kind = PropertyData::Kind::Color;
  property.color = std::array<int, 4>{r, g, b, 255};
  if (!texture.empty()) {
    PropertyData file;
    file.id = "file";
    file.kind = PropertyData::Kind::Filename;
    file.filename = texture;
    property.texture = std::make_shared<TextureData>();
    property.texture->properties = {file};
  }
  return property;
}

// A user's session: two documents (the second starts as a copy of the first
// under another name), the camera and the preferences, edited at random.
// Edits apply to the open document.
class Model {
 public:
  explicit Model(unsigned seed) : random_(seed) {
    DocumentData document;
    document.name = "Doc v1";
    // Display names repeat on purpose: ids are what tell appearances apart.
    const char* names[] = {"Steel", "Paint", "Steel", "Glass", "Paint", "Rubber"};
    for (int i = 0; i < 6; ++i) {
      AppearanceData look;
      look.id = "A" + std::to_string(i);
      look.name = names[i];
      look.properties = {colour(pick(0, 255), pick(0, 255), pick(0, 255),
                                chance(3) ? "tex" + std::to_string(i) + ".png" : "")};
      document.appearances.push_back(look);
    }
    documents_[0] = document;  // new bodies pick from these appearances
    DesignData design;
    design.units = chance(2) ? "mm" : "cm";
    const int components = pick(3, 7);
    for (int c = 0; c < components; ++c) {
      ComponentData component;
      component.name = c == 0 ? "Root" : "K" + std::to_string(c);
      const int bodies = pick(0, 3);
      for (int b = 0; b < bodies; ++b) component.bodies.push_back(newBody());
      design.components.push_back(component);
    }
    // Component c places only components after it: no loops, several levels.
    for (int c = 0; c + 1 < components; ++c) {
      const int placements = c == 0 ? pick(2, 4) : pick(0, 3);
      for (int p = 0; p < placements; ++p) {
        design.components[static_cast<size_t>(c)].occurrences.push_back(newOccurrence(
            design.components[static_cast<size_t>(pick(c + 1, components - 1))].name));
      }
    }
    design.rootComponent = "Root";
    ProductData product;
    product.design = design;
    document.products = {product};
    documents_[0] = document;
    documents_[1] = document;
    documents_[1].name = "Other v1";
    session_.camera.eye = {static_cast<double>(pick(20, 80)), static_cast<double>(pick(20, 80)),
                           static_cast<double>(pick(20, 80))};
  }

  // What the host opens for the next press: the open document, the camera
  // and the preferences.
  HostData session() const {
    HostData data = session_;
    data.document = documents_[open_];
    return data;
  }

  // One random user edit; returns what it did.
  std::string edit() {
    using Edit = std::string (Model::*)();
    static const Edit edits[] = {
        &Model::anyField,
        &Model::anyField,
        &Model::anyField,
        &Model::anyField,
        &Model::moveOccurrence,
        &Model::toggleOccurrence,
        &Model::toggleBody,
        &Model::addOccurrence,
        &Model::removeOccurrence,
        &Model::undoRemoval,
        &Model::addBody,
        &Model::removeBody,
        &Model::newVersion,
        &Model::recolour,
        &Model::retexture,
        &Model::changeFaceAppearance,
        &Model::changeBodyAppearance,
        &Model::toggleOverride,
        &Model::moveFaceGeometry,
        &Model::switchDocument,
        &Model::nothing,
    };
    return (this->*edits[pick(0, static_cast<int>(std::size(edits)) - 1)])();
  }

  // Takes back the last edit (the host refused what it made).
  void undo() {
    documents_ = saved_.documents;
    session_ = saved_.session;
    open_ = saved_.open;
  }
  void save() { saved_ = {documents_, session_, open_}; }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(int oneIn) { return pick(1, oneIn) == 1; }
  template <class T>
  T& any(std::vector<T>& items) {
    return items[static_cast<size_t>(pick(0, static_cast<int>(items.size()) - 1))];
  }

  std::string anyAppearance() {
    return chance(4) ? "" : documents_[open_].appearances[static_cast<size_t>(pick(0, 5))].id;
  }

  BodyData newBody() {
    BodyData body;
    body.name = "B" + std::to_string(++serial_);
    body.visible = !chance(6);
    body.appearance = chance(2) ? anyAppearance() : "";
    const int faces = pick(1, 3);
    for (int f = 0; f < faces; ++f) {
      FaceData face;
      face.appearance = anyAppearance();
      face.meshes = {quad(pick(-5, 5), pick(-5, 5), pick(-5, 5), pick(1, 3))};
      body.faces.push_back(face);
    }
    return body;
  }

  OccurrenceData newOccurrence(const std::string& component) {
    OccurrenceData occurrence;
    occurrence.name = "O" + std::to_string(++serial_);
    occurrence.component = component;
    occurrence.visible = !chance(6);
    occurrence.appearance = chance(5) ? anyAppearance() : "";
    occurrence.transform[3] = pick(-9, 9);
    occurrence.transform[7] = pick(-9, 9);
    return occurrence;
  }

  std::vector<ComponentData>& components() {
    return documents_[open_].products[0].design->components;
  }

  ComponentData& anyComponent() { return any(components()); }

  // An occurrence anywhere, or nothing when the design has none.
  OccurrenceData* anyOccurrence(std::string* owner = nullptr) {
    std::vector<std::pair<ComponentData*, OccurrenceData*>> all;
    for (auto& component : components()) {
      for (auto& occurrence : component.occurrences) all.push_back({&component, &occurrence});
    }
    if (all.empty()) return nullptr;
    auto chosen = any(all);
    if (owner) *owner = chosen.first->name;
    return chosen.second;
  }

  BodyData* anyBody() {
    std::vector<BodyData*> all;
    for (auto& component : components()) {
      for (auto& body : component.bodies) all.push_back(&body);
    }
    return all.empty() ? nullptr : any(all);
  }

  FaceData* anyFace() {
    BodyData* body = anyBody();
    return body ? &any(body->faces) : nullptr;
  }

  // ---- every field of the session -----------------------------------------
  // One place of the session that an edit can change, by kind; an edit
  // picks a kind, then a place of that kind, so that kinds with few places
  // (the camera, the units) come up as often as mesh numbers.
  using Places = std::map<std::string, std::vector<std::function<std::string()>>>;

  template <class T>
  void orderOf(Places& places, const std::string& kind, std::vector<T>& items) {
    if (items.size() < 2) return;
    places["order of " + kind].push_back([this, kind, &items] {
      const auto at = static_cast<size_t>(pick(0, static_cast<int>(items.size()) - 2));
      std::swap(items[at], items[at + 1]);
      return "swap two " + kind;
    });
  }
  void number(Places& places, const std::string& kind, float& value) {
    places[kind].push_back([this, kind, &value] {
      value = chance(3) ? -value : value + static_cast<float>(pick(1, 4)) * 0.25f;
      return "change a " + kind;
    });
  }
  void number(Places& places, const std::string& kind, double& value) {
    places[kind].push_back([this, kind, &value] {
      value = chance(3) ? -value : value + pick(1, 4) * 0.25;
      return "change a " + kind;
    });
  }
  void flag(Places& places, const std::string& kind, bool& value) {
    places[kind].push_back([kind, &value] {
      value = !value;
      return "flip a " + kind;
    });
  }
  void text(Places& places, const std::string& kind, std::string& value,
            std::vector<std::string> choices) {
    places[kind].push_back([this, kind, &value, choices] {
      value = choices[static_cast<size_t>(pick(0, static_cast<int>(choices.size()) - 1))];
      return kind + " to \"" + value + "\"";
    });
  }

  void mesh(Places& places, MeshData& mesh) {
    for (float& value : mesh.coordinates) number(places, "mesh coordinate", value);
    for (float& value : mesh.normals) number(places, "normal", value);
    for (float& value : mesh.textureCoordinates) number(places, "texture coordinate", value);
    const size_t triangles = mesh.indices.size() / 3;
    for (size_t t = 0; t < triangles; ++t) {
      places["winding of a triangle"].push_back([&mesh, t] {
        std::swap(mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]);
        return std::string("rewind a triangle");
      });
      places["first corner of a triangle"].push_back([&mesh, t] {
        std::rotate(mesh.indices.begin() + 3 * t, mesh.indices.begin() + 3 * t + 1,
                    mesh.indices.begin() + 3 * t + 3);
        return std::string("renumber a triangle's corners, winding kept");
      });
    }
    if (triangles >= 2) {
      places["order of triangles"].push_back([&mesh] {
        std::swap_ranges(mesh.indices.begin(), mesh.indices.begin() + 3, mesh.indices.begin() + 3);
        return std::string("swap two triangles");
      });
    }
  }

  void face(Places& places, FaceData& face, const std::vector<std::string>& looks) {
    text(places, "face appearance", face.appearance, looks);
    for (auto& m : face.meshes) mesh(places, m);
    orderOf(places, "meshes of a face", face.meshes);
    // The same surface as one mesh or as two: the renderer gets other objects.
    for (size_t m = 0; m < face.meshes.size(); ++m) {
      if (face.meshes[m].indices.size() < 6) continue;
      places["mesh split"].push_back([&face, m] {
        MeshData second = face.meshes[m];
        face.meshes[m].indices.resize(3);
        second.indices.erase(second.indices.begin(), second.indices.begin() + 3);
        face.meshes.insert(face.meshes.begin() + static_cast<std::ptrdiff_t>(m) + 1, second);
        return std::string("split a face's mesh in two");
      });
    }
    if (face.meshes.size() >= 2) {
      places["meshes merged"].push_back([&face] {
        MeshData& first = face.meshes[0];
        const MeshData& second = face.meshes[1];
        const auto offset = static_cast<int32_t>(first.coordinates.size() / 3);
        first.coordinates.insert(first.coordinates.end(), second.coordinates.begin(),
                                 second.coordinates.end());
        first.normals.insert(first.normals.end(), second.normals.begin(), second.normals.end());
        first.textureCoordinates.insert(first.textureCoordinates.end(),
                                        second.textureCoordinates.begin(),
                                        second.textureCoordinates.end());
        for (int32_t index : second.indices) first.indices.push_back(index + offset);
        face.meshes.erase(face.meshes.begin() + 1);
        return std::string("merge a face's first two meshes");
      });
    }
  }

  Places everyPlace() {
    Places places;
    DocumentData& document = documents_[open_];
    std::vector<std::string> looks = {""};
    for (const auto& look : document.appearances) looks.push_back(look.id);
    text(places, "document name", document.name,
         {"Doc v1", "Doc v9", "Doc", "Other v1", "Third v2", ""});
    for (auto& look : document.appearances) {
      text(places, "appearance name", look.name, {"Steel", "Paint", "Glass", "Chrome"});
      for (auto& property : look.properties) {
        if (property.color) {
          for (int& channel : *property.color) {
            places["colour channel"].push_back([this, &channel] {
              channel = pick(0, 255);
              return std::string("change a colour channel");
            });
          }
        }
        if (property.texture) {
          for (auto& file : property.texture->properties) {
            text(places, "texture file", file.filename, {"a.png", "b.png", ""});
          }
        }
      }
    }
    orderOf(places, "appearances of the document", document.appearances);
    DesignData& design = *document.products[0].design;
    text(places, "length unit", design.units, {"mm", "cm", "m", "in", "ft", "furlong"});
    for (auto& component : design.components) {
      places["measures"].push_back([this, &component] {
        component.area = pick(1, 99);
        component.volume = pick(1, 99);
        return "give " + component.name + " other measures";
      });
      for (auto& body : component.bodies) {
        std::vector<std::string> bodyNames = {body.name, "Same", "B1"};
        text(places, "body name", body.name, bodyNames);
        flag(places, "body visibility", body.visible);
        text(places, "body appearance", body.appearance, looks);
        for (auto& f : body.faces) face(places, f, looks);
        orderOf(places, "faces of a body", body.faces);
      }
      orderOf(places, "bodies of a component", component.bodies);
      for (auto& occurrence : component.occurrences) {
        text(places, "occurrence name", occurrence.name, {"O1", "Renamed", occurrence.name});
        flag(places, "occurrence visibility", occurrence.visible);
        text(places, "occurrence override", occurrence.appearance, looks);
        for (double& cell : occurrence.transform) number(places, "transform cell", cell);
      }
      orderOf(places, "placements of a component", component.occurrences);
    }
    orderOf(places, "components of the design", design.components);
    CameraData& camera = session_.camera;
    places["camera kind"].push_back([this, &camera] {
      camera.type = camera.type == 0 ? 1 : 0;
      return std::string("switch the camera's kind");
    });
    for (auto* point : {&camera.eye, &camera.target, &camera.up}) {
      for (double& value : *point) number(places, "camera vector", value);
    }
    number(places, "camera angle", camera.viewAngle);
    places["modelling orientation"].push_back([this] {
      session_.defaultModelingOrientation = 1 - session_.defaultModelingOrientation;
      return std::string("switch the modelling orientation");
    });
    return places;
  }

  std::string anyField() {
    Places places = everyPlace();
    auto kind = places.begin();
    std::advance(kind, pick(0, static_cast<int>(places.size()) - 1));
    return any(kind->second)();
  }

  std::string switchDocument() {
    open_ = 1 - open_;
    return "switch to " + documents_[open_].name;
  }

  std::string moveOccurrence() {
    OccurrenceData* occurrence = anyOccurrence();
    if (!occurrence) return nothing();
    occurrence->transform[3] += pick(1, 4);
    return "move " + occurrence->name;
  }

  std::string toggleOccurrence() {
    OccurrenceData* occurrence = anyOccurrence();
    if (!occurrence) return nothing();
    occurrence->visible = !occurrence->visible;
    return (occurrence->visible ? "show " : "hide ") + occurrence->name;
  }

  std::string toggleBody() {
    BodyData* body = anyBody();
    if (!body) return nothing();
    body->visible = !body->visible;
    return (body->visible ? "show body " : "hide body ") + body->name;
  }

  std::string addOccurrence() {
    const int count = static_cast<int>(components().size());
    const int parent = pick(0, count - 2);
    const std::string child = components()[static_cast<size_t>(pick(parent + 1, count - 1))].name;
    auto& occurrences = components()[static_cast<size_t>(parent)].occurrences;
    occurrences.insert(occurrences.begin() + pick(0, static_cast<int>(occurrences.size())),
                       newOccurrence(child));
    return "place " + child + " in " + components()[static_cast<size_t>(parent)].name;
  }

  std::string removeOccurrence() {
    std::string owner;
    OccurrenceData* occurrence = anyOccurrence(&owner);
    if (!occurrence) return nothing();
    for (auto& component : components()) {
      if (component.name != owner) continue;
      auto& list = component.occurrences;
      const auto at = occurrence - list.data();
      removed_ = {owner, static_cast<size_t>(at), *occurrence};
      list.erase(list.begin() + at);
    }
    return "delete " + removed_->occurrence.name;
  }

  std::string undoRemoval() {
    if (!removed_) return nothing();
    for (auto& component : components()) {
      if (component.name != removed_->owner) continue;
      auto& list = component.occurrences;
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(removed_->at, list.size())),
                  removed_->occurrence);
    }
    const std::string name = removed_->occurrence.name;
    removed_.reset();
    return "undo the delete of " + name;
  }

  std::string addBody() {
    ComponentData& component = anyComponent();
    component.bodies.push_back(newBody());
    return "add body " + component.bodies.back().name + " to " + component.name;
  }

  std::string removeBody() {
    ComponentData& component = anyComponent();
    if (component.bodies.empty()) return nothing();
    const auto at = pick(0, static_cast<int>(component.bodies.size()) - 1);
    const std::string name = component.bodies[static_cast<size_t>(at)].name;
    component.bodies.erase(component.bodies.begin() + at);
    return "remove body " + name;
  }

  std::string newVersion() {
    documents_[open_].name = "Doc v" + std::to_string(++version_);
    return "save as " + documents_[open_].name;
  }

  std::string recolour() {
    AppearanceData& look = any(documents_[open_].appearances);
    look.properties[0].color = std::array<int, 4>{pick(0, 255), pick(0, 255), pick(0, 255), 255};
    return "recolour " + look.id;
  }

  std::string retexture() {
    AppearanceData& look = any(documents_[open_].appearances);
    const auto rgb = *look.properties[0].color;
    look.properties[0] =
        colour(rgb[0], rgb[1], rgb[2], chance(3) ? "" : "tex" + std::to_string(++serial_) + ".png");
    return "retexture " + look.id;
  }

  std::string changeFaceAppearance() {
    FaceData* face = anyFace();
    if (!face) return nothing();
    face->appearance = anyAppearance();
    return "face appearance to \"" + face->appearance + "\"";
  }

  std::string changeBodyAppearance() {
    BodyData* body = anyBody();
    if (!body) return nothing();
    body->appearance = anyAppearance();
    return "body " + body->name + " appearance to \"" + body->appearance + "\"";
  }

  std::string toggleOverride() {
    OccurrenceData* occurrence = anyOccurrence();
    if (!occurrence) return nothing();
    occurrence->appearance = occurrence->appearance.empty() ? anyAppearance() : "";
    return "override " + occurrence->name + " with \"" + occurrence->appearance + "\"";
  }

  // Moves a face's mesh: area and volume may stay, the centre of mass moves.
  std::string moveFaceGeometry() {
    FaceData* face = anyFace();
    if (!face) return nothing();
    for (size_t i = 0; i < face->meshes[0].coordinates.size(); i += 3) {
      face->meshes[0].coordinates[i] += 1.0f;
    }
    return "move a face's geometry";
  }

  std::string nothing() { return "no change"; }

  struct Removed {
    std::string owner;
    size_t at;
    OccurrenceData occurrence;
  };
  struct Saved {
    std::array<DocumentData, 2> documents;
    HostData session;
    int open = 0;
  };

  std::mt19937 random_;
  std::array<DocumentData, 2> documents_;
  HostData session_;  // the camera and preferences; the document comes from documents_
  int open_ = 0;
  Saved saved_;
  int serial_ = 0;
  int version_ = 1;
  std::optional<Removed> removed_;
};

std::string firstDifference(const std::string& a, const std::string& b) {
  size_t at = 0, line = 1;
  while (at < a.size() && at < b.size() && a[at] == b[at]) line += a[at++] == '\n';
  const size_t start = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
  std::ostringstream out;
  out << "line " << line << "\nheld: " << a.substr(start, 300)
      << "\nfull: " << b.substr(start, 300);
  return out.str();
}

// The stand-in's centre of mass follows the faces: a flat sheet in the plane
// z = 0 encloses no volume, yet its centre must move with it.
TEST(RenderModel, TheStandInsCentreOfMassFollowsTheFaces) {
  auto centreOf = [](const std::vector<MeshData>& meshes) {
    DocumentData document;
    document.name = "D";
    ComponentData component;
    component.name = "Root";
    BodyData body;
    body.name = "B";
    for (const auto& mesh : meshes) body.faces.push_back({"", {mesh}});
    component.bodies = {body};
    DesignData design;
    design.components = {component};
    ProductData product;
    product.design = design;
    document.products = {product};
    HostData data;
    data.document = document;
    SimHost host(data);
    auto root =
        host.application()->activeDocument()->products()->item(0)->asDesign()->rootComponent();
    return root->physicalProperties()->centerOfMass();
  };
  const struct {
    const char* what;
    std::vector<MeshData> meshes;
    std::array<double, 3> centre;
  } cases[] = {
      {"one sheet", {quad(0, 0, 0, 2)}, {1, 1, 0}},
      {"the sheet moved along x", {quad(1, 0, 0, 2)}, {2, 1, 0}},
      {"a sheet four times as large pulls the centre its way",
       {quad(0, 0, 0, 2), quad(10, 0, 0, 4)},
       {9.8, 1.8, 0}},
      {"no triangles", {}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const std::array<double, 3> centre = centreOf(c.meshes);
    for (size_t axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(centre[axis], c.centre[axis], 1e-12) << c.what << ", axis " << axis;
    }
  }
}

// Sets the add-in's "instances" setting for as long as it lives.
class InstancesSetting {
 public:
  explicit InstancesSetting(bool on)
      : before_(platform::get_environment(addin::kInstancesVariable)) {
    platform::set_environment(addin::kInstancesVariable, on ? "on" : "off");
  }
  ~InstancesSetting() {
    if (before_) {
      platform::set_environment(addin::kInstancesVariable, *before_);
    } else {
      platform::unset_environment(addin::kInstancesVariable);
    }
  }
  InstancesSetting(const InstancesSetting&) = delete;
  InstancesSetting& operator=(const InstancesSetting&) = delete;

 private:
  std::optional<std::string> before_;
};

// After every press, the renderer that took it holds what one full Render of
// the session gives a renderer that held nothing; and a press after edits
// that change nothing a full Render writes sends no bodies at all. With
// instances, a full Render also reads as the same scene as one without.
enum class Streams {
  plain,
  // With instances, each stream written out in full before the renderer takes it.
  instancesExpanded,
  // With instances, as they are: the renderer keeps definitions across updates.
  instances,
};

void checkSessions(Streams streams) {
  const bool instances = streams != Streams::plain;
  const bool expand = streams == Streams::instancesExpanded;
  const InstancesSetting setting(instances);
  const unsigned seeds = environmentCount("LVTEST_MODEL_SEEDS", 20);
  const unsigned firstSeed = environmentCount("LVTEST_MODEL_FIRST_SEED", 1);
  const unsigned presses = environmentCount("LVTEST_MODEL_PRESSES", 15);
  unsigned failures = 0;
  for (unsigned seed = firstSeed; seed < firstSeed + seeds && failures < 3; ++seed) {
    Model model(seed);
    SimHost host(model.session());
    auto application = host.application();
    addin::FusionSceneConverter converter(application->userInterface(), application);
    InProcessRenderers renderers;
    renderers.expandDefinitions = expand;
    std::string history;
    std::string previousFull;
    for (unsigned step = 0; step <= presses; ++step) {
      const int edits = step == 0 ? 0 : (step % 5 == 0 ? 2 : 1);  // now and then two at once
      for (int e = 0; e < edits; ++e) {
        // An edit the host refuses (a design that no longer holds together)
        // is taken back and another one made.
        for (int attempt = 0;; ++attempt) {
          model.save();
          const std::string what = model.edit();
          try {
            host.openDesign(model.session());
            history += "\n  " + std::to_string(step) + ": " + what;
            break;
          } catch (const DesignError&) {
            model.undo();
            ASSERT_LT(attempt, 100) << "no edit the host takes";
          }
        }
      }
      host.openDesign(model.session());
      const auto document = application->activeDocument();
      const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(step) +
                                " (LVTEST_MODEL_FIRST_SEED=" + std::to_string(seed) +
                                " LVTEST_MODEL_SEEDS=1 reruns it); edits:" + history;
      const std::string problem = renderers.press(converter, document);
      if (!problem.empty()) {
        ADD_FAILURE() << where << "\n" << problem;
        ++failures;
        break;
      }
      if (!host.userInterface().messageBoxes().empty()) {
        ADD_FAILURE() << where
                      << "\nthe add-in showed: " << host.userInterface().messageBoxes()[0].text;
        ++failures;
        break;
      }

      addin::FusionSceneConverter fresh(application->userInterface(), application);
      InProcessRenderers freshRenderer;
      freshRenderer.expandDefinitions = expand;
      ASSERT_EQ(freshRenderer.press(fresh, document), "") << where;
      const std::string scene = addin::FusionSceneConverter::renderSceneName(document->name());
      // With instances, a part written once joins the meshes of each of its
      // appearance groups into one, and whether a part is written once can
      // change while its placements stay as they were: objects are compared
      // by their triangles.
      const auto canonical =
          instances ? scene_compare::canonicalTriangles : scene_compare::canonical;
      const std::string held = canonical(renderers.held(scene));
      const std::string full = canonical(freshRenderer.held(scene));
      ASSERT_EQ(held.rfind("unreadable", 0), std::string::npos) << held;
      ASSERT_FALSE(full.empty());
      if (instances) {
        ASSERT_FALSE(scene_compare::refersToMissingDefinitions(freshRenderer.held(scene))) << where;
        // The same session without instances reads as the same scene.
        const InstancesSetting plain(false);
        addin::FusionSceneConverter plainConverter(application->userInterface(), application);
        InProcessRenderers plainRenderer;
        ASSERT_EQ(plainRenderer.press(plainConverter, document), "") << where;
        const std::string plainFull = canonical(plainRenderer.held(scene));
        if (plainFull != full) {
          ADD_FAILURE() << where << "\nwith instances a full Render differs from one without "
                        << firstDifference(full, plainFull);
          ++failures;
          break;
        }
      }
      if (held != full) {
        ADD_FAILURE() << where << "\nthe held scene differs from a full Render from "
                      << firstDifference(held, full);
        ++failures;
        break;
      }
      // Nothing a full Render writes changed: nothing but skeletons went.
      if (freshRenderer.lastStream == previousFull &&
          renderers.lastStream.find("flags 32769") != std::string::npos) {
        ADD_FAILURE() << where << "\nthe press sent bodies although nothing changed:\n"
                      << renderers.lastStream.substr(0, 2000);
        ++failures;
        break;
      }
      previousFull = freshRenderer.lastStream;
    }
  }
}

TEST(RenderModel, AfterEveryPressTheHeldSceneIsWhatAFullRenderGives) {
  checkSessions(Streams::plain);
}

// Every stream brings the definitions it refers to, and written out in full
// each is what a press without instances would have sent.
TEST(RenderModel, WithInstancesEveryStreamWrittenOutInFullMergesToAFullRender) {
  checkSessions(Streams::instancesExpanded);
}

TEST(RenderModel, WithInstancesAfterEveryPressTheHeldSceneIsWhatAFullRenderGives) {
  // Skeletons refer to definitions of earlier streams, which the renderer's
  // merge keeps (and numbers apart from an update's own).
  checkSessions(Streams::instances);
}

// How often text occurs in a stream.
std::size_t occurrences(const std::string& stream, const std::string& text) {
  std::size_t count = 0;
  for (auto at = stream.find(text); at != std::string::npos; at = stream.find(text, at + 1)) {
    ++count;
  }
  return count;
}

// With instances, an update sends the placements that changed, and a part's
// definitions only with a placement of it that goes in full: moving one of
// many placements sends none, a changed part sends its definition again.
TEST(RenderModel, WithInstancesAnUpdateSendsWhatChangedAndDefinitionsOnlyWithThem) {
  const InstancesSetting setting(true);
  constexpr int kPlacements = 12;
  DocumentData document;
  document.name = "Board v1";
  for (const char* id : {"Red", "Blue"}) {
    AppearanceData look;
    look.id = id;
    look.name = id;
    look.properties = {colour(id[0] == 'R' ? 200 : 0, 0, id[0] == 'B' ? 200 : 0, "")};
    document.appearances.push_back(look);
  }
  DesignData design;
  ComponentData led;
  led.name = "Led";
  BodyData lens;
  lens.name = "Lens";
  FaceData face;
  // No appearance of its own: an override reaches it.
  face.meshes = {quad(0, 0, 0, 1)};
  lens.faces = {face};
  led.bodies = {lens};
  ComponentData root;
  root.name = "Root";
  for (int i = 0; i < kPlacements; ++i) {
    OccurrenceData placed;
    placed.name = "L" + std::to_string(i);
    placed.component = "Led";
    placed.transform[3] = i;
    root.occurrences.push_back(placed);
  }
  design.components = {root, led};
  design.rootComponent = "Root";
  ProductData product;
  product.design = design;
  document.products = {product};
  HostData data;
  data.document = document;

  SimHost host(data);
  auto application = host.application();
  addin::FusionSceneConverter converter(application->userInterface(), application);
  InProcessRenderers renderers;
  renderers.expandDefinitions = true;
  DesignData& edited = *data.document->products[0].design;
  struct Step {
    const char* edit;
    std::function<void()> apply;
    std::size_t definitions;  // mesh definitions in the update
    std::size_t inFull;       // component groups sent with their bodies
  };
  const Step steps[] = {
      {"first press", [] {}, 1, kPlacements + 1},
      {"no change", [] {}, 0, 0},
      {"move one placement", [&] { edited.components[0].occurrences[5].transform[7] = 3; }, 0, 0},
      {"hide one placement", [&] { edited.components[0].occurrences[2].visible = false; }, 0, 1},
      {"override one placement", [&] { edited.components[0].occurrences[7].appearance = "Blue"; },
       1, 1},
      {"change the part's mesh",
       [&] { edited.components[1].bodies[0].faces[0].meshes = {quad(0, 0, 1, 2)}; }, 1,
       kPlacements - 1},
  };
  for (const Step& step : steps) {
    step.apply();
    host.openDesign(data);
    ASSERT_EQ(renderers.press(converter, application->activeDocument()), "") << step.edit;
    const std::string& sent = renderers.lastSentStream;
    EXPECT_EQ(occurrences(sent, "#define object"), step.definitions) << step.edit;
    EXPECT_EQ(occurrences(sent, "flags 32769"), step.inFull) << step.edit;
  }
}

}  // namespace
