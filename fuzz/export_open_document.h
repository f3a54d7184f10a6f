// What the design fuzzers do once the stand-in host holds a design: the
// Export command on its open document, written into a device so that the
// exporter writes straight into it and replaces nothing.
#pragma once

#include <string>

#include "addin/FusionSceneConverter.h"
#include "host/sim/SimHost.h"
#include "platform/fs.h"

namespace fuzz_support {

inline const std::string& sinkPath() {
  static const std::string path =
      platform::is_special_file("/dev/null") ? "/dev/null" : "fuzz-export.lvs";
  return path;
}

inline void exportOpenDocument(host::sim::SimHost& host) {
  auto application = host.application();
  auto document = application ? application->activeDocument() : nullptr;
  if (!document) return;
  host.userInterface().queueFileDialogAnswer({host::DialogOK, sinkPath()});
  addin::FusionSceneConverter converter(application->userInterface(), application);
  converter.exportScene(document);
}

}  // namespace fuzz_support
