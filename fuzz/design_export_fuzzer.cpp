// Design files (JSON) as the stand-in host reads them, followed by an Export
// of the add-in, linked in, into a file that is thrown away.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "addin/FusionSceneConverter.h"
#include "host/sim/DesignFile.h"
#include "host/sim/SimHost.h"
#include "platform/fs.h"

namespace {

// A device, so the exporter writes straight into it and replaces nothing.
const std::string& sink_path() {
  static const std::string path =
      platform::is_special_file("/dev/null") ? "/dev/null" : "fuzz-export.lvs";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    host::sim::SimHost host(host::sim::parseDesign(text, "fuzz.json"));
    auto application = host.application();
    if (!application) return 0;
    auto document = application->activeDocument();
    if (!document) return 0;
    host.userInterface().queueFileDialogAnswer({host::DialogOK, sink_path()});
    addin::FusionSceneConverter converter(application->userInterface(), application);
    converter.exportScene(document);
  } catch (const std::exception&) {
    // A design the host refuses; the export itself never throws.
  }
  return 0;
}
