// Registry export files, the registry of POSIX builds.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>

#include "platform/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::RegistryTree tree;
  // Warnings go into a local string stream that is never read, so they are discarded.
  std::ostringstream warnings;
  // A fresh tree per input, so nothing from earlier inputs carries over.
  platform::apply_reg_file(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.reg",
                           tree, warnings);
  return 0;
}
