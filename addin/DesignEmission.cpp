// What the Export and Render commands share once their backend is ready: the
// options, the camera where the command wants one, then the design.
#include <algorithm>
#include <string>

#include "addin/FusionSceneConverter.h"
#include "scenemodel/LightModule.h"

namespace addin {

void FusionSceneConverter::emitDesign(const host::Ptr<host::Document>& document,
                                      const std::string& sceneName,
                                      const std::function<void(orv::DefaultRTModule&)>& setOptions,
                                      bool withActiveCamera, Tracking tracking, bool instances) {
  lastPressInstanced_ = instances;
  setMeterScale(designMeterScale(document));
  {
    orv::DefaultRTModule options;
    options.setMeterScale(meterScale_);
    setOptions(options);
    sceneWriter_->emitNode(&options);
  }
  if (withActiveCamera) emitActiveCamera();
  // The tree holds every placement, but the bodies of those sent in full are
  // converted as each is written, so the meshes of one body at a time are
  // held rather than the whole design's.
  const MaterialScope materials(*this);
  struct InstancingScope {
    std::unique_ptr<InstancedPress>& press;
    ~InstancingScope() { press.reset(); }
  } instancingScope{instancing_};
  if (instances) instancing_ = std::make_unique<InstancedPress>();
  if (progress_) progress_->setStep("Reading the design", 0);
  auto root = assembleScene(document, sceneName, BodyConversion::whenWritten, tracking);
  // Definitions come before the document group: a reader takes the stream
  // in order, and a renderer's update keeps the placements it holds apart
  // from what comes before them.
  if (instancing_) writeDefinitions();
  // The stream's counter moves the count on as component groups go out.
  if (progress_) {
    progress_->setStep(tracking == Tracking::compare ? "Sending components" : "Writing components",
                       reasons_.size());
  }
  sceneWriter_->emitNode(root.get());
}

void FusionSceneConverter::fillReport(const PressCounts& counts, PressOutcome outcome) {
  report_.outcome = outcome;
  report_.counts = counts;
  report_.firstSent.clear();
  report_.moved = 0;
  // Component groups go out in the order the walk met them.
  const std::size_t reached =
      std::min(reasons_.size(), counts.componentsInFull + counts.componentsUnchanged);
  for (std::size_t i = 0; i < reached; ++i) {
    if (placementsMoved_[i]) ++report_.moved;
    if (reasons_[i] != SendReason::unchanged && report_.firstSent.size() < kNamedComponents) {
      report_.firstSent.push_back({placementNames_[i], reasons_[i], placementsMoved_[i]});
    }
  }
}

void FusionSceneConverter::showReport(const std::string& text) {
  auto palettes = userInterface_ ? userInterface_->palettes() : nullptr;
  auto palette = palettes ? palettes->itemById("TextCommands") : nullptr;
  auto textCommands = palette ? palette->asTextCommandPalette() : nullptr;
  if (textCommands) textCommands->writeText(text);
}

AddinSettings FusionSceneConverter::settingsNow() {
  AddinSettings settings = readAddinSettings();
  for (const std::string& problem : settings.problems) {
    showReport(std::string(kSettingsFileName) + ", " + problem);
  }
  return settings;
}

void FusionSceneConverter::showMessage(const std::string& text) {
  if (userInterface_) userInterface_->messageBox(text, "", 0, 0);
}

}  // namespace addin
