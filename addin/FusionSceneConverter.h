// Turns the open design into scene nodes and runs the commands on them: the
// conversion lives in FusionSceneConverter.cpp, the commands beside it in
// ExportCommand.cpp and RenderCommand.cpp, and what both commands write in
// DesignEmission.cpp. One converter lives from the first command until the
// add-in stops; between commands it keeps the component states that let a
// repeated Render send only what changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "addin/AddinSettings.h"
#include "addin/AppearanceGroups.h"
#include "addin/ChangeTracker.h"
#include "addin/ComponentState.h"
#include "addin/InstancedParts.h"
#include "addin/PressProgress.h"
#include "addin/PressReport.h"
#include "host/api/Application.h"
#include "host/api/Design.h"
#include "host/api/UserInterface.h"
#include "scenemodel/OrvGroup.h"
#include "scenemodel/TriangleObject.h"
#include "scenemodel/orvSceneapi_oo.h"

namespace orv {
class DefaultRTModule;
class LiveLinkAccess;
class RepeatLinkFactory;
}  // namespace orv

namespace addin {

class FusionSceneConverter {
 public:
  FusionSceneConverter(host::Ptr<host::UserInterface> userInterface,
                       host::Ptr<host::Application> application);
  ~FusionSceneConverter();
  FusionSceneConverter(const FusionSceneConverter&) = delete;
  FusionSceneConverter& operator=(const FusionSceneConverter&) = delete;

  // The Export command: asks for a file and writes the design into it. Every
  // failure ends up in the host's message box; nothing is thrown.
  void exportScene(host::Ptr<host::Document> document);
  // The Render command: streams the design to a renderer over the live link
  // (the installed one, or the given access to it). A failed link ends up in
  // the host's message box.
  void renderScene(host::Ptr<host::Document> document);
  void renderScene(host::Ptr<host::Document> document, orv::LiveLinkAccess& link);

  // Design length units per metre of the document's default length unit (the
  // last design of the document decides; an unknown unit leaves 1.0).
  static float designMeterScale(const host::Ptr<host::Document>& document);
  // Stores meterScale and unitFactor (meterScale / 100) for the next conversion.
  void setMeterScale(float meterScale);

  // The whole traversal, built in memory: one group for the document, one
  // per design's root component. Placements are compared with what the last
  // buildScene of the same document made, as a renderer that took it would
  // hold it, and the result is remembered in its place.
  std::shared_ptr<orv::OrvGroup> buildScene(host::Ptr<host::Document> document);
  // One component placement and everything below it, all sent in full.
  std::shared_ptr<orv::OrvGroup> convertComponent(host::Ptr<host::Component> component,
                                                  host::Ptr<host::Appearance> appearance,
                                                  bool visible);
  std::shared_ptr<orv::OrvGroup> convertBody(host::Ptr<host::BRepBody> body,
                                             host::Ptr<host::Appearance> appearance, bool visible);
  // One host mesh as a node named "", with positions scaled from centimetres
  // by unitFactor; normals and texture coordinates pass unchanged.
  static std::shared_ptr<orv::TriangleObject> convertMesh(host::Ptr<host::TriangleMesh> mesh,
                                                          float unitFactor);
  // Writes the active view's camera, named "Active Camera", into sceneWriter.
  void emitActiveCamera();

  // How deep below a design's root component the walk goes before it gives
  // up with an error.
  static constexpr std::size_t kMaxComponentDepth = 256;
  // "Bracket v3" -> "Bracket": drops a trailing version marker (a blank, a
  // lowercase v, then only digits). Any other name is kept whole.
  static std::string stripVersionSuffix(const std::string& name);
  // The name of the renderer scene a document's Render goes to: the name
  // without its version marker, or "Untitled" for a document never saved,
  // so that its presses keep going to one scene of one renderer.
  static std::string renderSceneName(const std::string& documentName);

  // What was sent to each renderer scene, and what the last traversal met.
  ChangeTracker& changeTracker() { return tracker_; }
  const ComponentStates& currentStates() const { return tracker_.currentStates(); }
  // Why each placement of the last traversal was sent, in the order met, and
  // the placements' component names in the same order.
  const std::vector<SendReason>& sendReasons() const { return reasons_; }
  const std::vector<std::string>& placementNames() const { return placementNames_; }
  // What the last Render or Export (that got as far as its backend) handed
  // over; its text goes to the host's text commands palette.
  const PressReport& lastReport() const { return report_; }
  // The clock that times presses and paces their progress dialog.
  void setClock(Clock clock) { clock_ = std::move(clock); }
  float meterScale() const { return meterScale_; }
  float unitFactor() const { return unitFactor_; }
  orv::orvSceneapi_oo* sceneWriter() const { return sceneWriter_.get(); }
  void setSceneWriter(std::unique_ptr<orv::orvSceneapi_oo> writer);
  // Whether the last Export or Render wrote parts placed more than once as
  // definitions and instances (the "instances" setting, read at each press).
  bool lastPressInstanced() const { return lastPressInstanced_; }

 private:
  // When the body groups of the placements sent in full are made: by the
  // traversal, so the returned tree is complete, or while each placement's
  // group is written, so that only one body's meshes are held at a time.
  enum class BodyConversion { duringTraversal, whenWritten };
  // Whether placements are compared with what the renderer holds (Render),
  // or all sent in full without being remembered (Export).
  enum class Tracking { none, compare };
  class ComponentGroup;
  struct Traversal;
  struct BodyFingerprinter;
  // How many earlier sibling groups share each name.
  using SiblingPositions = std::map<std::string, std::size_t>;
  // The materials made while one scene is assembled and written, by
  // appearance id.
  using Materials = std::map<std::string, std::shared_ptr<orv::Material>>;
  class MaterialScope;

  // The material of an appearance group: made once per appearance while a
  // MaterialScope is open (a material is written in full at every use, so
  // sharing it changes nothing written), else made afresh.
  std::shared_ptr<orv::Material> materialFor(host::Ptr<host::Appearance> appearance);
  // convertBody, with the definition ids of the body's meshes when the
  // placement writes instances of them.
  std::shared_ptr<orv::OrvGroup> convertBodyWith(host::Ptr<host::BRepBody> body,
                                                 host::Ptr<host::Appearance> appearance,
                                                 bool visible, const BodyDefinitions* definitions);

  // With instances (InstancedParts.cpp): the fingerprint of what a visible
  // placement's bodies write, taken as if written out in full (so that a
  // change of a definition changes every placement that refers to it), once
  // per part and received appearance.
  sceneapi::SceneFingerprint instancedFingerprint(ComponentGroup& group);
  // Writes, ahead of the document group, the definitions the placements sent
  // in full refer to: their materials, and the meshes of parts placed more
  // than once.
  void writeDefinitions();
  // The materials of one placement's bodies and, for a part placed more
  // than once, the definitions of its appearance groups not yet defined.
  void defineForPlacement(const InstancedPress::SentInFull& placement);
  // One definition of the meshes of an appearance group's faces, joined into
  // one mesh; 0 when they cannot be joined as they are (a mesh the check
  // finds fault with, or meshes that differ in what they carry), and the
  // group is then written in full at each placement.
  int64_t defineAppearanceGroup(const std::string& bodyName, const AppearanceGroup& group);

  // The whole traversal behind buildScene and the commands; the document
  // group is named sceneName.
  std::shared_ptr<orv::OrvGroup> assembleScene(const host::Ptr<host::Document>& document,
                                               const std::string& sceneName, BodyConversion bodies,
                                               Tracking tracking);
  std::shared_ptr<orv::OrvGroup> walkComponent(Traversal& traversal,
                                               host::Ptr<host::Component> component,
                                               host::Ptr<host::Appearance> appearance, bool visible,
                                               const PlacementPath& path);
  // Flags every placement, sees to the bodies of those sent in full and,
  // when tracking, records what each placement sends or keeps.
  void finishTraversal(Traversal& traversal, BodyConversion bodies, Tracking tracking);
  // The fingerprint of what the placement's bodies would write now (none
  // when hidden).
  sceneapi::SceneFingerprint fingerprintBodies(ComponentGroup& group, bool visible);
  // A Render that failed or was cancelled after connecting: the stream is
  // abandoned, so the renderer keeps the scene it had.
  void abandonRender(orv::RepeatLinkFactory& factory);
  // What the design would hand over with its repeated parts written once
  // (instances), for the message of a scene too large for the renderer;
  // nothing when it cannot be worked out.
  std::optional<uint64_t> sceneBytesWithInstances(const host::Ptr<host::Document>& document,
                                                  const std::string& sceneName);
  void writeExport(const host::Ptr<host::Document>& document, const std::string& path);
  // What both commands write into the ready backend: the options (meter
  // scale set, the rest by setOptions), the active camera if asked, then the
  // whole design, whose bodies are converted as they are written. A host
  // error can therefore end the command halfway through the document group.
  // With instances on, the parts placed more than once are written once.
  void emitDesign(const host::Ptr<host::Document>& document, const std::string& sceneName,
                  const std::function<void(orv::DefaultRTModule&)>& setOptions,
                  bool withActiveCamera, Tracking tracking, bool instances);
  void showMessage(const std::string& text);
  // The add-in's settings as they stand at this press; lines of the file it
  // could not take are shown in the text commands palette.
  AddinSettings settingsNow();
  // Adds the text to the host's text commands palette, when it has one.
  void showReport(const std::string& text);
  // Lets the progress dialog of the running press update, and ends the
  // press (PressCancelled) when the user cancelled.
  void tickProgress() {
    if (progress_) progress_->tick();
  }
  // The report's counts and the placements sent in full among those the
  // stream got to.
  void fillReport(const PressCounts& counts, PressOutcome outcome);

  std::unique_ptr<orv::orvSceneapi_oo> sceneWriter_;
  host::Ptr<host::UserInterface> userInterface_;
  host::Ptr<host::Application> application_;
  ChangeTracker tracker_;
  std::vector<SendReason> reasons_;
  std::vector<std::string> placementNames_;
  std::vector<bool> placementsMoved_;
  Clock clock_;
  PressProgress* progress_ = nullptr;
  PressReport report_;
  // During a Render's writing: the stream, fingerprinted on its way.
  sceneapi::FingerprintingSceneApi* streamFingerprints_ = nullptr;
  std::unique_ptr<BodyFingerprinter> fingerprinter_;
  Materials* materials_ = nullptr;
  // During a press with instances: what it defines and shares.
  std::unique_ptr<InstancedPress> instancing_;
  bool lastPressInstanced_ = false;
  float meterScale_ = 1.0f;
  float unitFactor_ = 0.01f;
};

class FusionSceneConverter::MaterialScope {
 public:
  // Opens the scope unless one is open already; the outermost closes it.
  explicit MaterialScope(FusionSceneConverter& converter) : converter_(converter) {
    if (converter_.materials_ == nullptr) converter_.materials_ = &materials_;
  }
  ~MaterialScope() {
    if (converter_.materials_ == &materials_) converter_.materials_ = nullptr;
  }
  MaterialScope(const MaterialScope&) = delete;
  MaterialScope& operator=(const MaterialScope&) = delete;

 private:
  FusionSceneConverter& converter_;
  Materials materials_;
};

}  // namespace addin
