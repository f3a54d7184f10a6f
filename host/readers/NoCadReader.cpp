// Builds without the CAD kernel: the formats are known, but not read.
#include "host/readers/CadReader.h"

namespace host::readers {

host::sim::HostData readCadFile(const std::string& utf8_path, const ReadOptions&) {
  throw host::sim::DesignError(utf8_path + ": this build reads .json and .gltf/.glb designs");
}

bool readsCadFormats() { return false; }

}  // namespace host::readers
