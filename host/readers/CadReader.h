// STEP, IGES and BREP models through the CAD kernel, in builds that have it.
#pragma once

#include <string>

#include "host/readers/DesignReader.h"

namespace host::readers {

// Throws host::sim::DesignError naming the file.
host::sim::HostData readCadFile(const std::string& utf8_path, const ReadOptions& options);

}  // namespace host::readers
