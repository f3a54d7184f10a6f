// glTF 2.0 scenes, text (.gltf) or binary (.glb), in every build.
#pragma once

#include <string>

#include "host/readers/DesignReader.h"

namespace host::readers {

// Throws host::sim::DesignError naming the file.
host::sim::HostData readGltfFile(const std::string& utf8_path, const ReadOptions& options);

}  // namespace host::readers
