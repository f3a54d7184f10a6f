// Model-based test of repeated Render presses: random designs get random
// user edits, Render is pressed after each, and the scene the renderer holds
// must then equal what one full Render of the same design gives a renderer
// that held nothing. The add-in runs its real Render command against the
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
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "addin/FusionSceneConverter.h"
#include "host/sim/SimHost.h"
#include "link_fakes.h"
#include "livelink/SceneStore.h"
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

// A renderer in this process: what the fake library records is written by
// the text writer, then read and merged by lvsim's scene store, which also
// answers the instance query the Render command makes.
class InProcessRenderer {
 public:
  InProcessRenderer() {
    access.query.listing = link_fakes::listing({link_fakes::instance(9, 42, 47600)});
    access.scene.acceptingPorts = {47600};
    answerQueries();
  }

  // Empty when the store took the stream, else why not.
  std::string press(addin::FusionSceneConverter& converter,
                    const host::Ptr<host::Document>& document) {
    converter.renderScene(document, access);
    const livelink::SceneNodes calls = access.scene.take();
    const std::string text =
        capture_scene([&](orvScene_api& api) { livelink::replay(calls, api); }, true);
    const livelink::SceneStore::Outcome outcome = store.take_stream(text);
    answerQueries();
    if (!outcome.accepted) return outcome.problem;
    if (outcome.unmatched > 0) {
      return std::to_string(outcome.unmatched) + " unchanged component(s) found nothing held";
    }
    return {};
  }

  std::string held(const std::string& name) const { return store.scene_file_text(name); }

  link_fakes::FakeAccess access;
  livelink::SceneStore store;

 private:
  void answerQueries() { access.query.scenes = {{42, store.scene_xml(9, 42)}}; }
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

class Model {
 public:
  explicit Model(unsigned seed) : random_(seed) {
    document_.name = "Doc v1";
    // Display names repeat on purpose: ids are what tell appearances apart.
    const char* names[] = {"Steel", "Paint", "Steel", "Glass", "Paint", "Rubber"};
    for (int i = 0; i < 6; ++i) {
      AppearanceData look;
      look.id = "A" + std::to_string(i);
      look.name = names[i];
      look.properties = {colour(pick(0, 255), pick(0, 255), pick(0, 255),
                                chance(3) ? "tex" + std::to_string(i) + ".png" : "")};
      document_.appearances.push_back(look);
    }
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
    document_.products = {product};
  }

  const DocumentData& document() const { return document_; }

  // One random user edit; returns what it did.
  std::string edit() {
    using Edit = std::string (Model::*)();
    static const Edit edits[] = {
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
        &Model::nothing,
    };
    return (this->*edits[pick(0, static_cast<int>(std::size(edits)) - 1)])();
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(int oneIn) { return pick(1, oneIn) == 1; }

  std::string anyAppearance() {
    return chance(4) ? "" : document_.appearances[static_cast<size_t>(pick(0, 5))].id;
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

  std::vector<ComponentData>& components() { return document_.products[0].design->components; }

  ComponentData& anyComponent() {
    return components()[static_cast<size_t>(pick(0, static_cast<int>(components().size()) - 1))];
  }

  // An occurrence anywhere, or nothing when the design has none.
  OccurrenceData* anyOccurrence(std::string* owner = nullptr) {
    std::vector<std::pair<ComponentData*, OccurrenceData*>> all;
    for (auto& component : components()) {
      for (auto& occurrence : component.occurrences) all.push_back({&component, &occurrence});
    }
    if (all.empty()) return nullptr;
    auto chosen = all[static_cast<size_t>(pick(0, static_cast<int>(all.size()) - 1))];
    if (owner) *owner = chosen.first->name;
    return chosen.second;
  }

  BodyData* anyBody() {
    std::vector<BodyData*> all;
    for (auto& component : components()) {
      for (auto& body : component.bodies) all.push_back(&body);
    }
    return all.empty() ? nullptr
                       : all[static_cast<size_t>(pick(0, static_cast<int>(all.size()) - 1))];
  }

  FaceData* anyFace() {
    BodyData* body = anyBody();
    return body ? &body->faces[static_cast<size_t>(
                      pick(0, static_cast<int>(body->faces.size()) - 1))]
                : nullptr;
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
    document_.name = "Doc v" + std::to_string(++version_);
    return "save as " + document_.name;
  }

  std::string recolour() {
    AppearanceData& look = document_.appearances[static_cast<size_t>(pick(0, 5))];
    look.properties[0].color = std::array<int, 4>{pick(0, 255), pick(0, 255), pick(0, 255), 255};
    return "recolour " + look.id;
  }

  std::string retexture() {
    AppearanceData& look = document_.appearances[static_cast<size_t>(pick(0, 5))];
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

  std::mt19937 random_;
  DocumentData document_;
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

// The model relies on the stand-in's centre of mass to see a face moved
// without changing its area: a flat sheet in the plane z = 0 encloses no
// volume, yet its centre must move with it.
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

TEST(RenderModel, AfterEveryPressTheHeldSceneIsWhatAFullRenderGives) {
  const unsigned seeds = environmentCount("LVTEST_MODEL_SEEDS", 20);
  const unsigned firstSeed = environmentCount("LVTEST_MODEL_FIRST_SEED", 1);
  const unsigned presses = environmentCount("LVTEST_MODEL_PRESSES", 15);
  unsigned failures = 0;
  for (unsigned seed = firstSeed; seed < firstSeed + seeds && failures < 3; ++seed) {
    Model model(seed);
    HostData data;
    data.document = model.document();
    SimHost host(data);
    auto application = host.application();
    addin::FusionSceneConverter converter(application->userInterface(), application);
    InProcessRenderer renderer;
    std::string history;
    for (unsigned step = 0; step <= presses; ++step) {
      if (step > 0) {
        history += "\n  " + std::to_string(step) + ": " + model.edit();
        if (step % 5 == 0) history += "; " + model.edit();  // now and then two at once
      }
      host.openDocument(model.document());
      const auto document = application->activeDocument();
      const std::string problem = renderer.press(converter, document);
      const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(step) +
                                " (LVTEST_MODEL_FIRST_SEED=" + std::to_string(seed) +
                                " LVTEST_MODEL_SEEDS=1 reruns it); edits:" + history;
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
      InProcessRenderer freshRenderer;
      ASSERT_EQ(freshRenderer.press(fresh, document), "") << where;
      const std::string held = scene_compare::canonical(renderer.held("Doc"));
      const std::string full = scene_compare::canonical(freshRenderer.held("Doc"));
      ASSERT_EQ(held.rfind("unreadable", 0), std::string::npos) << held;
      ASSERT_FALSE(full.empty());
      if (held != full) {
        ADD_FAILURE() << where << "\nthe held scene differs from a full Render from "
                      << firstDifference(held, full);
        ++failures;
        break;
      }
    }
  }
}

}  // namespace
