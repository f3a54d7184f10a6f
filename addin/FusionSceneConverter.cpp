#include "addin/FusionSceneConverter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "addin/FusionMaterial.h"
#include "addin/HostAccess.h"
#include "sceneapi/SceneFormat.h"
#include "scenemodel/LightCamera.h"
#include "scenemodel/LightModule.h"

namespace addin {
namespace {

using sceneformat::kAppearanceGroup;
using sceneformat::kBodyEmpty;
using sceneformat::kBodyWithContent;
using sceneformat::kComponentChanged;
using sceneformat::kComponentUnchanged;

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The appearance a face is drawn with: its own, else the one it inherits.
host::Ptr<host::Appearance> faceAppearance(const host::BRepFace& face,
                                           const host::Ptr<host::Appearance>& inherited) {
  auto own = face.appearance();
  return own ? own : inherited;
}

host::Ptr<host::Appearance> bodyAppearance(const host::BRepBody& body,
                                           const host::Ptr<host::Appearance>& received) {
  auto own = body.appearance();
  return own ? own : received;
}

// What the renderer gets of each appearance, by appearance id; filled once
// per traversal, so an appearance used by many bodies is read once.
using AppearanceTexts = std::map<std::string, std::string>;

void appendLengthPrefixed(std::string& out, std::string_view text) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, text.size()).ptr);
  out += ':';
  out += text;
}

const std::string& appearanceText(const host::Ptr<host::Appearance>& appearance,
                                  const std::string& id, AppearanceTexts& texts) {
  auto [entry, inserted] = texts.try_emplace(id);
  if (inserted) {
    const orv::ReducedAppearance reduced = orv::reduceAppearance(appearance.get());
    char colour[64];
    std::snprintf(colour, sizeof colour, "%.9g %.9g %.9g ", reduced.diffuse[0], reduced.diffuse[1],
                  reduced.diffuse[2]);
    entry->second = colour;
    appendLengthPrefixed(entry->second, reduced.textureFile);
  }
  return entry->second;
}

// Everything of a component's state but its child components, which the
// walk takes from the occurrences it fetches anyway.
ComponentState measureOwnState(const host::Component& component,
                               const host::Ptr<host::Appearance>& appearance, bool visible,
                               AppearanceTexts& appearanceTexts) {
  ComponentState state;
  state.visible = visible;
  if (auto properties = component.physicalProperties()) {
    state.area = properties->area();
    state.volume = properties->volume();
    state.centerOfMass = properties->centerOfMass();
  } else {
    // Unknown measures never compare equal, so the component is sent in full.
    const double unknown = std::numeric_limits<double>::quiet_NaN();
    state.area = state.volume = unknown;
    state.centerOfMass = {unknown, unknown, unknown};
  }

  // Names are length-prefixed so that no two different designs read alike.
  // The appearances used, by id, each with its text; a component uses few.
  std::vector<std::pair<std::string, const std::string*>> used;
  std::string& signature = state.faceAppearanceSignature;
  auto bodies = require(component.bRepBodies(), "bodies of a component");
  for (std::size_t b = 0; b < bodies->count(); ++b) {
    auto body = require(bodies->item(b), "body");
    const auto inherited = bodyAppearance(*body, appearance);
    // Runs of faces with the same appearance, in face order: which face has
    // which appearance shows, not only how many faces have each.
    std::string runId;
    bool runHasAppearance = false;
    std::size_t runLength = 0;
    auto closeRun = [&] {
      if (runLength == 0) return;
      char digits[24];
      signature.append(digits, std::to_chars(digits, digits + sizeof digits, runLength).ptr);
      signature += 'x';
      // No appearance anywhere: the default material.
      if (runHasAppearance) {
        appendLengthPrefixed(signature, runId);
      } else {
        signature += '-';
      }
      signature += ' ';
    };
    auto faces = require(body->faces(), "faces of a body");
    for (std::size_t f = 0; f < faces->count(); ++f) {
      auto face = require(faces->item(f), "face");
      auto look = faceAppearance(*face, inherited);
      std::string id = look ? look->id() : std::string();
      if (look &&
          std::none_of(used.begin(), used.end(), [&](const auto& u) { return u.first == id; })) {
        used.emplace_back(id, &appearanceText(look, id, appearanceTexts));
      }
      if (runLength > 0 && runHasAppearance == (look != nullptr) && runId == id) {
        ++runLength;
        continue;
      }
      closeRun();
      runId = std::move(id);
      runHasAppearance = look != nullptr;
      runLength = 1;
    }
    closeRun();
    signature += "; ";
    state.bodyVisibility[body->name()] = body->isVisible();
  }
  std::sort(used.begin(), used.end());
  for (const auto& [id, text] : used) {
    appendLengthPrefixed(signature, id);
    signature += '=';
    signature += *text;
    signature += ' ';
  }
  return state;
}

// Sorted and without repeats, as the comparison between presses needs.
void setChildComponents(ComponentState& state, std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  state.childComponents = std::move(names);
}

}  // namespace

FusionSceneConverter::FusionSceneConverter(host::Ptr<host::UserInterface> userInterface,
                                           host::Ptr<host::Application> application)
    : userInterface_(std::move(userInterface)), application_(std::move(application)) {}

FusionSceneConverter::~FusionSceneConverter() = default;

void FusionSceneConverter::setSceneWriter(std::unique_ptr<orv::orvSceneapi_oo> writer) {
  sceneWriter_ = std::move(writer);
}

void FusionSceneConverter::setMeterScale(float meterScale) {
  meterScale_ = meterScale;
  unitFactor_ = meterScale / 100.0f;
}

std::string FusionSceneConverter::stripVersionSuffix(const std::string& name) {
  const auto blank = name.rfind(' ');
  // Only a marker of the form " v12" is cut: "Part A1" and "Room B12" are
  // names of their own, and cutting them would make two documents one scene.
  if (blank == std::string::npos || blank == 0 || name.size() - blank < 3) return name;
  if (name[blank + 1] != 'v') return name;
  if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(blank) + 2, name.end(), isAsciiDigit))
    return name;
  return name.substr(0, blank);
}

float FusionSceneConverter::designMeterScale(const host::Ptr<host::Document>& document) {
  float scale = 1.0f;
  auto products = require(require(document, "document")->products(), "product list");
  for (std::size_t i = 0; i < products->count(); ++i) {
    auto product = products->item(i);
    auto design = product ? product->asDesign() : nullptr;
    if (!design) continue;
    const std::string unit = require(design->unitsManager(), "units manager")->defaultLengthUnits();
    if (unit == "in") {
      scale = 39.370079f;
    } else if (unit == "m") {
      scale = 1.0f;
    } else if (unit == "cm") {
      scale = 100.0f;
    } else if (unit == "mm") {
      scale = 1000.0f;
    } else if (unit == "ft") {
      scale = 3.2808399f;
    }
  }
  return scale;
}

// A component placement's group. Its body groups follow the occurrence
// groups; either the traversal adds them, or they are converted while the
// group is written, each written and dropped before the next is converted.
class FusionSceneConverter::ComponentGroup final : public orv::OrvGroup {
 public:
  ComponentGroup(std::string name, host::Ptr<host::Component> component,
                 host::Ptr<host::Appearance> appearance)
      : OrvGroup(std::move(name)),
        component_(std::move(component)),
        appearance_(std::move(appearance)) {}

  // The placement is sent without its bodies: nothing of the host is needed.
  void dropHostObjects() {
    component_.reset();
    appearance_.reset();
  }
  void addBodies(FusionSceneConverter& converter) {
    forEachBody(converter,
                [this](std::shared_ptr<orv::OrvGroup> body) { addGroup(std::move(body)); });
    dropHostObjects();
  }
  void addBodiesWhenWritten(FusionSceneConverter& converter) { producer_ = &converter; }

 protected:
  void emitProducedGroups(orv::orvSceneapi_oo& api) override {
    if (producer_ == nullptr) return;
    forEachBody(*producer_, [&api](std::shared_ptr<orv::OrvGroup> body) { body->emit(api); });
  }

 private:
  template <class Use>
  void forEachBody(FusionSceneConverter& converter, Use&& use) {
    auto bodies = require(component_->bRepBodies(), "bodies of a component");
    for (std::size_t b = 0; b < bodies->count(); ++b) {
      auto body = require(bodies->item(b), "body");
      const bool visible = body->isVisible();
      use(converter.convertBody(std::move(body), appearance_, visible));
    }
  }

  host::Ptr<host::Component> component_;
  // What the placement received: its bodies are drawn with it.
  host::Ptr<host::Appearance> appearance_;
  FusionSceneConverter* producer_ = nullptr;
};

std::shared_ptr<orv::Material> FusionSceneConverter::materialFor(
    host::Ptr<host::Appearance> appearance) {
  if (materials_ == nullptr || appearance == nullptr) {
    return std::make_shared<orv::FusionMaterial>(std::move(appearance));
  }
  std::string id = appearance->id();
  if (auto found = materials_->find(id); found != materials_->end()) return found->second;
  std::shared_ptr<orv::Material> material =
      std::make_shared<orv::FusionMaterial>(std::move(appearance));
  materials_->emplace(std::move(id), material);
  return material;
}

struct FusionSceneConverter::Traversal {
  // One placement met by the walk. The groups are held by the tree being
  // built, which outlives the traversal; the state is the entry of recorded,
  // which the placement of the same component met last decides.
  struct Placement {
    ComponentGroup* group;
    ComponentStates::iterator state;
    bool visible;
  };
  std::vector<Placement> placements;
  // The state of each component met; the placement met last decides.
  ComponentStates recorded;
  // Components whose placements differ from one another (one hidden, an
  // appearance override on one): the renderer cannot take the bodies of one
  // for another, so all of them are sent in full.
  std::set<std::string> differing;
  AppearanceTexts appearanceTexts;
  // Components on the way from the root to the one being converted.
  std::vector<const host::Component*> path;
};

std::shared_ptr<orv::OrvGroup> FusionSceneConverter::buildScene(
    host::Ptr<host::Document> document) {
  const MaterialScope materials(*this);
  return assembleScene(document, BodyConversion::duringTraversal, true);
}

std::shared_ptr<orv::OrvGroup> FusionSceneConverter::assembleScene(
    const host::Ptr<host::Document>& document, BodyConversion bodies, bool recordSent) {
  require(document, "document");
  auto documentGroup = std::make_shared<orv::OrvGroup>(stripVersionSuffix(document->name()));
  auto products = require(document->products(), "product list");
  Traversal traversal;
  for (std::size_t i = 0; i < products->count(); ++i) {
    auto product = products->item(i);
    auto design = product ? product->asDesign() : nullptr;
    if (!design) continue;
    documentGroup->addGroup(walkComponent(
        traversal, require(design->rootComponent(), "root component"), nullptr, true));
  }
  finishTraversal(traversal, bodies, recordSent);
  return documentGroup;
}

std::shared_ptr<orv::OrvGroup> FusionSceneConverter::convertComponent(
    host::Ptr<host::Component> component, host::Ptr<host::Appearance> appearance, bool visible) {
  const MaterialScope materials(*this);
  Traversal traversal;
  auto group = walkComponent(traversal, std::move(component), std::move(appearance), visible);
  finishTraversal(traversal, BodyConversion::duringTraversal, false);
  return group;
}

ComponentState FusionSceneConverter::componentState(const host::Component& component,
                                                    const host::Ptr<host::Appearance>& appearance,
                                                    bool visible) {
  AppearanceTexts appearanceTexts;
  ComponentState state = measureOwnState(component, appearance, visible, appearanceTexts);
  std::vector<std::string> children;
  auto occurrences = require(component.occurrences(), "occurrences of a component");
  for (std::size_t o = 0; o < occurrences->count(); ++o) {
    auto occurrence = require(occurrences->item(o), "occurrence");
    children.push_back(require(occurrence->component(), "component of an occurrence")->name());
  }
  setChildComponents(state, std::move(children));
  return state;
}

std::shared_ptr<orv::OrvGroup> FusionSceneConverter::walkComponent(
    Traversal& traversal, host::Ptr<host::Component> component,
    host::Ptr<host::Appearance> appearance, bool visible) {
  require(component, "component");
  // A design file can describe a component that contains itself; walking it
  // would never end.
  if (std::find(traversal.path.begin(), traversal.path.end(), component.get()) !=
      traversal.path.end()) {
    throw std::runtime_error("the component \"" + component->name() + "\" contains itself");
  }
  traversal.path.push_back(component.get());
  struct PathGuard {
    std::vector<const host::Component*>& path;
    ~PathGuard() { path.pop_back(); }
  } guard{traversal.path};

  auto state = measureOwnState(*component, appearance, visible, traversal.appearanceTexts);
  // Each occurrence and its component are fetched once: for the state, and
  // for the walk below them when this placement is visible.
  struct Child {
    host::Ptr<host::Occurrence> occurrence;
    host::Ptr<host::Component> component;
  };
  std::vector<Child> children;
  {
    auto occurrences = require(component->occurrences(), "occurrences of a component");
    children.reserve(occurrences->count());
    std::vector<std::string> names;
    names.reserve(occurrences->count());
    for (std::size_t o = 0; o < occurrences->count(); ++o) {
      auto occurrence = require(occurrences->item(o), "occurrence");
      auto child = require(occurrence->component(), "component of an occurrence");
      names.push_back(child->name());
      children.push_back({std::move(occurrence), std::move(child)});
    }
    setChildComponents(state, std::move(names));
  }

  auto [recorded, first] = traversal.recorded.try_emplace(component->name());
  if (!first && recorded->second.differsFrom(state)) traversal.differing.insert(recorded->first);
  recorded->second = std::move(state);
  const std::string& name = recorded->first;
  auto group = std::make_shared<ComponentGroup>(name, std::move(component), std::move(appearance));
  traversal.placements.push_back({group.get(), recorded, visible});
  if (!visible) return group;

  for (auto& [occurrence, childComponent] : children) {
    // Checked before descending: the walk is recursive, and the host's own
    // limit on nesting is not this code's to rely on.
    if (traversal.path.size() > kMaxComponentDepth) {
      throw std::runtime_error("components nest more than " + std::to_string(kMaxComponentDepth) +
                               " levels deep (below \"" + name + "\")");
    }
    // Only the occurrence's own override travels down, not what this component received.
    auto child = walkComponent(traversal, std::move(childComponent), occurrence->appearance(),
                               occurrence->isVisible());
    auto matrix = require(occurrence->transform(), "transform of an occurrence");
    occurrence.reset();
    std::array<double, 16> cells{};
    for (int column = 0; column < 4; ++column) {
      for (int row = 0; row < 4; ++row) cells[4 * column + row] = matrix->getCell(row, column);
    }
    // Host lengths are centimetres; only the translation is a length.
    for (int i = 12; i < 15; ++i) cells[i] *= static_cast<double>(unitFactor_);
    child->setTransform(cells);
    group->addGroup(std::move(child));
  }
  return group;
}

void FusionSceneConverter::finishTraversal(Traversal& traversal, BodyConversion bodies,
                                           bool recordSent) {
  for (const auto& placement : traversal.placements) {
    const std::string& name = placement.state->first;
    const auto sent = sentStates_.find(name);
    const bool changed = sent == sentStates_.end() || traversal.differing.count(name) != 0 ||
                         sent->second.differsFrom(placement.state->second);
    placement.group->setFlags(changed ? kComponentChanged : kComponentUnchanged);
    if (!changed || !placement.visible) {
      placement.group->dropHostObjects();
    } else if (bodies == BodyConversion::duringTraversal) {
      placement.group->addBodies(*this);
    } else {
      placement.group->addBodiesWhenWritten(*this);
    }
  }
  if (recordSent) {
    sentStates_.clear();
    for (const auto& [name, state] : traversal.recorded) {
      if (!traversal.differing.count(name))
        sentStates_.emplace_hint(sentStates_.end(), name, state);
    }
  }
  currentStates_ = std::move(traversal.recorded);
}

std::shared_ptr<orv::OrvGroup> FusionSceneConverter::convertBody(
    host::Ptr<host::BRepBody> body, host::Ptr<host::Appearance> appearance, bool visible) {
  require(body, "body");
  const auto inherited = bodyAppearance(*body, appearance);
  const std::string bodyName = body->name();
  auto group = std::make_shared<orv::OrvGroup>(bodyName);
  group->setFlags(kBodyEmpty);
  if (!visible) return group;

  struct FacesOfAppearance {
    host::Ptr<host::Appearance> appearance;
    std::vector<host::Ptr<host::BRepFace>> faces;
  };
  // Keyed by appearance id: display names need not be unique, ids are.
  std::map<std::string, FacesOfAppearance> byAppearance;
  // Faces with no appearance anywhere still belong to the body: they get the
  // default material, in a group of their own after the named ones.
  FacesOfAppearance unresolved;
  auto faces = require(body->faces(), "faces of a body");
  for (std::size_t f = 0; f < faces->count(); ++f) {
    auto face = require(faces->item(f), "face");
    auto used = faceAppearance(*face, inherited);
    if (!used) {
      unresolved.faces.push_back(std::move(face));
      continue;
    }
    auto [entry, inserted] = byAppearance.try_emplace(used->id());
    if (inserted) entry->second.appearance = used;
    entry->second.faces.push_back(std::move(face));
  }

  auto addAppearanceGroup = [&](FacesOfAppearance& entry) {
    auto appearanceGroup = group->createGroup(bodyName);
    group->setFlags(kBodyWithContent);
    auto material = materialFor(std::move(entry.appearance));
    for (auto& face : entry.faces) {
      auto meshes = require(require(face->meshManager(), "mesh manager of a face")->displayMeshes(),
                            "display meshes of a face");
      for (std::size_t m = 0; m < meshes->count(); ++m) {
        auto node = convertMesh(meshes->item(m), unitFactor_);
        node->setName(bodyName);
        node->setMaterial(material);
        appearanceGroup->addNode(std::move(node));
      }
      face.reset();
      appearanceGroup->setFlags(kAppearanceGroup);
    }
  };
  for (auto& [name, entry] : byAppearance) addAppearanceGroup(entry);
  if (!unresolved.faces.empty()) addAppearanceGroup(unresolved);
  return group;
}

std::shared_ptr<orv::TriangleObject> FusionSceneConverter::convertMesh(
    host::Ptr<host::TriangleMesh> mesh, float unitFactor) {
  auto node = std::make_shared<orv::TriangleObject>("");
  require(mesh, "triangle mesh");
  // The host hands each array over as a copy of its own, which the node takes.
  auto coordinates = mesh->nodeCoordinatesAsFloat();
  for (float& value : coordinates) value *= unitFactor;
  node->setVertices(std::move(coordinates));
  node->setNormals(mesh->normalVectorsAsFloat());
  node->setUVs(mesh->textureCoordinatesAsFloat());
  node->setTriangles(mesh->nodeIndices());
  return node;
}

void FusionSceneConverter::emitActiveCamera() {
  auto viewport = require(require(application_, "application")->activeViewport(), "active view");
  auto camera = require(viewport->camera(), "camera");
  if (camera->cameraType() == 0) return;
  auto eye = require(camera->eye(), "eye point");
  auto target = require(camera->target(), "target point");
  auto up = require(camera->upVector(), "up vector");

  auto node = std::make_shared<orv::LightCamera>("Active Camera");
  const double factor = unitFactor_;
  node->setPosition(static_cast<float>(eye->x() * factor), static_cast<float>(eye->y() * factor),
                    static_cast<float>(eye->z() * factor));
  auto direction = require(target->asVector(), "target vector");
  auto eyeVector = require(eye->asVector(), "eye vector");
  // Looking from the eye towards the target; without a direction there is no camera.
  if (!direction->subtract(eyeVector) || !direction->normalize()) return;
  const auto d = direction->asArray();
  if (d.size() < 3) return;
  node->setDirection(static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]));
  node->setUp(static_cast<float>(up->x()), static_cast<float>(up->y()),
              static_cast<float>(up->z()));
  node->setProjection(orv::LightCamera::kPerspective);
  node->setFov(static_cast<float>(camera->perspectiveAngle() * 180.0 * 0.3183098861837907));
  if (!sceneWriter_) throw MissingHostObject("scene writer");
  sceneWriter_->emitNode(node.get());
}

}  // namespace addin
