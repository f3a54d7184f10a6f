// Design files (JSON) as the stand-in host reads them, followed by an Export
// of the add-in, linked in, into a file that is thrown away.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "export_open_document.h"
#include "host/readers/DesignFile.h"
#include "host/sim/SimHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    host::sim::SimHost host(host::readers::parseDesign(text, "fuzz.json"));
    fuzz_support::exportOpenDocument(host);
  } catch (const std::exception&) {
    // A design the host refuses; the export itself never throws.
  }
  return 0;
}
