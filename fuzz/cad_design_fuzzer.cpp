// Design files of the other formats the stand-in host opens (glTF, GLB and,
// in a build that has the CAD kernel, STEP, IGES and BREP), followed by an
// Export of the add-in, linked in, into a file that is thrown away. The
// readers take a path, so each input is written to a file first; its first
// byte picks the format. The kernel's formats are read as lvlink reads them:
// in a child process with a deadline, so a crash, a hang or exhaustion in the
// kernel is a refusal here, not a finding (tests/readers/fixtures holds the
// hostile files found so far). The child ends without tearing down, so what
// the kernel keeps is never reported as a leak.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <string>

#include "export_open_document.h"
#include "host/readers/DesignReader.h"
#include "host/sim/SimHost.h"

namespace {

const char* const kExtensions[] = {".gltf", ".glb", ".step", ".igs", ".brep"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const bool kernel = host::readers::readsCadFormats();
  const size_t formats = kernel ? 5 : 2;
  const std::string path = std::string("fuzz-design") + kExtensions[data[0] % formats];
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  try {
    host::readers::ReadOptions options;
    options.imageFolder = "fuzz-images";  // images a glTF file carries land here
    options.warning = [](const std::string&) {};
    options.cadSeconds = 10;
    host::sim::SimHost host(host::readers::readDesign(path, options));
    fuzz_support::exportOpenDocument(host);
  } catch (const std::exception&) {
    // A file the reader refuses; the export itself never throws.
  }
  return 0;
}
