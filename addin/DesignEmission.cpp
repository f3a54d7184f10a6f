// What the Export and Render commands share once their backend is ready: the
// options, the camera where the command wants one, then the design.
#include <string>

#include "addin/FusionSceneConverter.h"
#include "scenemodel/LightModule.h"

namespace addin {

void FusionSceneConverter::emitDesign(const host::Ptr<host::Document>& document,
                                      const std::function<void(orv::DefaultRTModule&)>& setOptions,
                                      bool withActiveCamera) {
  setMeterScale(designMeterScale(document));
  {
    orv::DefaultRTModule options;
    options.setMeterScale(meterScale_);
    setOptions(options);
    sceneWriter_->emitNode(&options);
  }
  if (withActiveCamera) emitActiveCamera();
  auto root = buildScene(document);
  sceneWriter_->emitNode(root.get());
}

void FusionSceneConverter::showMessage(const std::string& text) {
  if (userInterface_) userInterface_->messageBox(text, "", 0, 0);
}

}  // namespace addin
