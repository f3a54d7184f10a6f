// What the Export and Render commands share once their backend is ready: the
// options, the camera where the command wants one, then the design.
#include <string>

#include "addin/FusionSceneConverter.h"
#include "scenemodel/LightModule.h"

namespace addin {

void FusionSceneConverter::emitDesign(const host::Ptr<host::Document>& document,
                                      const std::string& sceneName,
                                      const std::function<void(orv::DefaultRTModule&)>& setOptions,
                                      bool withActiveCamera, Tracking tracking) {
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
  auto root = assembleScene(document, sceneName, BodyConversion::whenWritten, tracking);
  sceneWriter_->emitNode(root.get());
}

void FusionSceneConverter::showMessage(const std::string& text) {
  if (userInterface_) userInterface_->messageBox(text, "", 0, 0);
}

}  // namespace addin
