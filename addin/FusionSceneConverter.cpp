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

#include "addin/AppearanceGroups.h"
#include "addin/FusionMaterial.h"
#include "addin/HostAccess.h"
#include "platform/clock.h"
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

}  // namespace

FusionSceneConverter::FusionSceneConverter(host::Ptr<host::UserInterface> userInterface,
                                           host::Ptr<host::Application> application)
    : userInterface_(std::move(userInterface)),
      application_(std::move(application)),
      clock_(platform::tick_milliseconds) {}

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

std::string FusionSceneConverter::renderSceneName(const std::string& documentName) {
  return documentName.empty() ? std::string("Untitled") : stripVersionSuffix(documentName);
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
                 host::Ptr<host::Appearance> appearance, PlacementPath path)
      : OrvGroup(std::move(name)),
        component_(std::move(component)),
        appearance_(std::move(appearance)),
        path_(path) {}

  // With instances: the part this placement places, and the key of the
  // appearance it received.
  void setPart(InstancedPart* part) {
    part_ = part;
    appearanceKey_ = InstancedPress::appearanceKey(appearance_.get());
  }
  InstancedPart* part() const { return part_; }
  const std::string& appearanceKey() const { return appearanceKey_; }
  const host::Ptr<host::Component>& component() const { return component_; }
  const host::Ptr<host::Appearance>& appearance() const { return appearance_; }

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

  // Converts the bodies and writes them into api, dropping each after.
  // Written out in full, or as instances of the part's definitions once
  // they are written.
  enum class Form { asSent, inFull };
  void writeBodies(FusionSceneConverter& converter, orv::orvSceneapi_oo& api,
                   Form form = Form::asSent) {
    forEachBody(
        converter, [&api](std::shared_ptr<orv::OrvGroup> body) { body->emit(api); }, form);
  }

 protected:
  void emitProducedGroups(orv::orvSceneapi_oo& api) override {
    if (producer_ == nullptr) return;
    // What the stream gets of the bodies is what the renderer holds at this
    // place from now on: its fingerprint is taken from the stream itself.
    // With instances the fingerprint was taken in full form before writing.
    sceneapi::FingerprintingSceneApi* fingerprints =
        producer_->instancing_ ? nullptr : producer_->streamFingerprints_;
    if (fingerprints) fingerprints->startRecording();
    writeBodies(*producer_, api);
    if (fingerprints) producer_->tracker_.record(path_, fingerprints->stopRecording());
  }

 private:
  template <class Use>
  void forEachBody(FusionSceneConverter& converter, Use&& use, Form form = Form::asSent) {
    auto bodies = require(component_->bRepBodies(), "bodies of a component");
    const bool instances =
        form == Form::asSent && part_ != nullptr && part_->repeated() && !part_->bodies.empty();
    for (std::size_t b = 0; b < bodies->count(); ++b) {
      auto body = require(bodies->item(b), "body");
      const bool visible = body->isVisible();
      const BodyDefinitions* ids =
          instances && b < part_->bodies.size() ? &part_->bodies[b] : nullptr;
      use(converter.convertBodyWith(std::move(body), appearance_, visible, ids));
    }
  }

  host::Ptr<host::Component> component_;
  // What the placement received: its bodies are drawn with it.
  host::Ptr<host::Appearance> appearance_;
  PlacementPath path_;
  FusionSceneConverter* producer_ = nullptr;
  InstancedPart* part_ = nullptr;
  std::string appearanceKey_;
};

std::shared_ptr<orv::Material> FusionSceneConverter::materialFor(
    host::Ptr<host::Appearance> appearance) {
  // With instances, faces without any appearance share one material too, so
  // that it is defined once.
  if (instancing_ && materials_ != nullptr && appearance == nullptr) {
    if (!instancing_->generic)
      instancing_->generic = std::make_shared<orv::FusionMaterial>(nullptr);
    return instancing_->generic;
  }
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
  // built, which outlives the traversal.
  struct Placement {
    ComponentGroup* group;
    PlacementPath path;
    bool visible;
    std::string name;
    std::array<double, 16> transform{};
    // The design's position among the document's products.
    std::size_t design = 0;
  };
  std::vector<Placement> placements;
  // The design being walked.
  std::size_t design = 0;
  // Components on the way from the root to the one being converted.
  std::vector<const host::Component*> path;
};

// Fingerprints of bodies converted only to be compared: a wrapper of their
// own, writing nowhere, so that the stream's numbering stays untouched.
struct FusionSceneConverter::BodyFingerprinter {
  sceneapi::FingerprintingSceneApi api;
  orv::orvSceneapi_oo writer{nullptr};
  BodyFingerprinter() { writer.setSceneApi(&api); }
};

std::shared_ptr<orv::OrvGroup> FusionSceneConverter::buildScene(
    host::Ptr<host::Document> document) {
  const MaterialScope materials(*this);
  require(document, "document");
  const std::string name = stripVersionSuffix(document->name());
  // Compared with, and recorded as, what the last buildScene of the same
  // document made: a renderer of its own that takes every tree whole.
  tracker_.beginPress(std::string(), name, true);
  auto scene = assembleScene(document, name, BodyConversion::duringTraversal, Tracking::compare);
  tracker_.pressDelivered();
  return scene;
}

std::shared_ptr<orv::OrvGroup> FusionSceneConverter::assembleScene(
    const host::Ptr<host::Document>& document, const std::string& sceneName, BodyConversion bodies,
    Tracking tracking) {
  require(document, "document");
  auto documentGroup = std::make_shared<orv::OrvGroup>(sceneName);
  const PlacementPath documentPath = PlacementPath::root(sceneName);
  auto products = require(document->products(), "product list");
  Traversal traversal;
  SiblingPositions positions;
  for (std::size_t i = 0; i < products->count(); ++i) {
    auto product = products->item(i);
    auto design = product ? product->asDesign() : nullptr;
    if (!design) continue;
    auto root = require(design->rootComponent(), "root component");
    traversal.design = i;
    const PlacementPath path = documentPath.child(root->name(), positions[root->name()]++);
    documentGroup->addGroup(walkComponent(traversal, std::move(root), nullptr, true, path));
  }
  finishTraversal(traversal, bodies, tracking);
  return documentGroup;
}

std::shared_ptr<orv::OrvGroup> FusionSceneConverter::walkComponent(
    Traversal& traversal, host::Ptr<host::Component> component,
    host::Ptr<host::Appearance> appearance, bool visible, const PlacementPath& path) {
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

  std::string name = component->name();
  auto occurrences = require(component->occurrences(), "occurrences of a component");
  auto group =
      std::make_shared<ComponentGroup>(name, std::move(component), std::move(appearance), path);
  traversal.placements.push_back({group.get(), path, visible, name, {}, traversal.design});
  if (!visible) return group;

  // The renderer finds a placement again by the names of the groups above
  // it and its position among same-named siblings.
  SiblingPositions positions;
  for (std::size_t o = 0; o < occurrences->count(); ++o) {
    tickProgress();
    auto occurrence = require(occurrences->item(o), "occurrence");
    auto childComponent = require(occurrence->component(), "component of an occurrence");
    // Checked before descending: the walk is recursive, and the host's own
    // limit on nesting is not this code's to rely on.
    if (traversal.path.size() > kMaxComponentDepth) {
      throw std::runtime_error("components nest more than " + std::to_string(kMaxComponentDepth) +
                               " levels deep (below \"" + name + "\")");
    }
    const std::string childName = childComponent->name();
    const PlacementPath childPath = path.child(childName, positions[childName]++);
    // Only the occurrence's own override travels down, not what this component received.
    const std::size_t childIndex = traversal.placements.size();
    auto child = walkComponent(traversal, std::move(childComponent), occurrence->appearance(),
                               occurrence->isVisible(), childPath);
    auto matrix = require(occurrence->transform(), "transform of an occurrence");
    occurrence.reset();
    std::array<double, 16> cells{};
    for (int column = 0; column < 4; ++column) {
      for (int row = 0; row < 4; ++row) cells[4 * column + row] = matrix->getCell(row, column);
    }
    // Host lengths are centimetres; only the translation is a length.
    for (int i = 12; i < 15; ++i) cells[i] *= static_cast<double>(unitFactor_);
    child->setTransform(cells);
    traversal.placements[childIndex].transform = cells;
    group->addGroup(std::move(child));
  }
  return group;
}

std::shared_ptr<orv::OrvGroup> FusionSceneConverter::convertComponent(
    host::Ptr<host::Component> component, host::Ptr<host::Appearance> appearance, bool visible) {
  const MaterialScope materials(*this);
  Traversal traversal;
  auto group = walkComponent(traversal, std::move(component), std::move(appearance), visible,
                             PlacementPath::root(std::string()));
  finishTraversal(traversal, BodyConversion::duringTraversal, Tracking::none);
  return group;
}

sceneapi::SceneFingerprint FusionSceneConverter::instancedFingerprint(ComponentGroup& group) {
  auto [entry, inserted] =
      instancing_->fingerprints.try_emplace({group.part(), group.appearanceKey()});
  if (!inserted) return entry->second;
  // Materials of their own, written in full whatever the press defines.
  Materials materials;
  Materials* pressMaterials = std::exchange(materials_, &materials);
  auto generic = std::exchange(instancing_->generic, nullptr);
  struct Restore {
    FusionSceneConverter& converter;
    Materials* materials;
    std::shared_ptr<orv::Material> generic;
    ~Restore() {
      converter.materials_ = materials;
      converter.instancing_->generic = std::move(generic);
    }
  } restore{*this, pressMaterials, std::move(generic)};
  if (!fingerprinter_) fingerprinter_ = std::make_unique<BodyFingerprinter>();
  fingerprinter_->writer.setSceneApi(&fingerprinter_->api);
  fingerprinter_->api.startRecording();
  group.writeBodies(*this, fingerprinter_->writer, ComponentGroup::Form::inFull);
  entry->second = fingerprinter_->api.stopRecording();
  return entry->second;
}

sceneapi::SceneFingerprint FusionSceneConverter::fingerprintBodies(ComponentGroup& group,
                                                                   bool visible) {
  if (!fingerprinter_) fingerprinter_ = std::make_unique<BodyFingerprinter>();
  fingerprinter_->writer.setSceneApi(&fingerprinter_->api);
  fingerprinter_->api.startRecording();
  if (visible) group.writeBodies(*this, fingerprinter_->writer);
  return fingerprinter_->api.stopRecording();
}

void FusionSceneConverter::finishTraversal(Traversal& traversal, BodyConversion bodies,
                                           Tracking tracking) {
  reasons_.clear();
  placementNames_.clear();
  placementsMoved_.clear();
  // Fingerprinting converts every body the renderer may hold: on a large
  // design that is most of an update's work.
  if (progress_ && tracking == Tracking::compare) {
    progress_->setStep("Comparing with what the renderer holds", traversal.placements.size());
  }
  // A part is written once when it is placed, visibly, more than once.
  if (instancing_) {
    for (const auto& placement : traversal.placements) {
      InstancedPart& part = instancing_->parts[{placement.design, placement.name}];
      if (placement.visible) ++part.placements;
      placement.group->setPart(&part);
    }
  }
  for (const auto& placement : traversal.placements) {
    if (progress_) progress_->advance();
    tickProgress();
    ComponentGroup& group = *placement.group;
    SendReason reason = SendReason::rendererHadNothing;
    if (tracking == Tracking::compare) {
      if (tracker_.canCompare(placement.path)) {
        // The bodies are converted and fingerprinted as they would be
        // written; only a placement that would write exactly what the
        // renderer holds there is left out.
        const sceneapi::SceneFingerprint now = instancing_ && placement.visible
                                                   ? instancedFingerprint(group)
                                                   : fingerprintBodies(group, placement.visible);
        reason = tracker_.compare(placement.path, now);
        if (reason == SendReason::unchanged) tracker_.record(placement.path, now);
      } else {
        // Nothing held there to compare with: new, or a first Render.
        reason = tracker_.compare(placement.path, sceneapi::SceneFingerprint{});
      }
    }
    reasons_.push_back(reason);
    placementNames_.push_back(placement.name);
    placementsMoved_.push_back(tracking == Tracking::compare &&
                               tracker_.recordTransform(placement.path, placement.transform));
    const bool changed = reason != SendReason::unchanged;
    group.setFlags(changed ? kComponentChanged : kComponentUnchanged);
    if (!changed) {
      group.dropHostObjects();
    } else if (!placement.visible) {
      // A hidden placement writes no bodies; its fingerprint is that of none.
      if (tracking == Tracking::compare)
        tracker_.record(placement.path, fingerprintBodies(group, false));
      group.dropHostObjects();
    } else if (bodies == BodyConversion::duringTraversal) {
      if (tracking == Tracking::compare) {
        tracker_.record(placement.path, fingerprintBodies(group, true));
      }
      group.addBodies(*this);
    } else {
      if (instancing_) {
        if (tracking == Tracking::compare)
          tracker_.record(placement.path, instancedFingerprint(group));
        instancing_->sentInFull.push_back(
            {group.part(), group.component(), group.appearance(), group.appearanceKey()});
      }
      group.addBodiesWhenWritten(*this);
    }
  }
}

std::shared_ptr<orv::OrvGroup> FusionSceneConverter::convertBody(
    host::Ptr<host::BRepBody> body, host::Ptr<host::Appearance> appearance, bool visible) {
  return convertBodyWith(std::move(body), std::move(appearance), visible, nullptr);
}

std::shared_ptr<orv::OrvGroup> FusionSceneConverter::convertBodyWith(
    host::Ptr<host::BRepBody> body, host::Ptr<host::Appearance> appearance, bool visible,
    const BodyDefinitions* definitions) {
  require(body, "body");
  const std::string bodyName = body->name();
  auto group = std::make_shared<orv::OrvGroup>(bodyName);
  group->setFlags(kBodyEmpty);
  if (!visible) return group;

  for (AppearanceGroup& entry : appearanceGroups(*body, appearance)) {
    auto appearanceGroup = group->createGroup(bodyName);
    group->setFlags(kBodyWithContent);
    auto material = materialFor(std::move(entry.appearance));
    if (definitions) {
      auto defined = definitions->find(entry.positions);
      if (defined != definitions->end() && defined->second != 0) {
        // An instance of the part's definition: no mesh is read or held.
        tickProgress();
        auto node = std::make_shared<orv::TriangleObject>(bodyName);
        node->setId(defined->second);
        node->setMaterial(material);
        appearanceGroup->addNode(std::move(node));
        appearanceGroup->setFlags(kAppearanceGroup);
        continue;
      }
    }
    for (auto& face : entry.faces) {
      auto meshes = require(require(face->meshManager(), "mesh manager of a face")->displayMeshes(),
                            "display meshes of a face");
      for (std::size_t m = 0; m < meshes->count(); ++m) {
        tickProgress();
        auto node = convertMesh(meshes->item(m), unitFactor_);
        node->setName(bodyName);
        node->setMaterial(material);
        appearanceGroup->addNode(std::move(node));
      }
      face.reset();
      appearanceGroup->setFlags(kAppearanceGroup);
    }
  }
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
