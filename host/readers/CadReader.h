// STEP, IGES and BREP models through the CAD kernel, in builds that have it.
#pragma once

#include <string>

#include "host/readers/DesignReader.h"

namespace host::readers {

// Throws host::sim::DesignError naming the file. Where the system allows, the
// file is read and meshed in a child process, within options' limits (see
// CadIsolation.cpp): whatever the kernel does with a hostile file ends only
// the child, and becomes a refusal naming the file and what happened.
host::sim::HostData readCadFile(const std::string& utf8_path, const ReadOptions& options);

// The same in this process, with no limits: what the child process runs.
host::sim::HostData readCadFileInProcess(const std::string& utf8_path, const ReadOptions& options);

}  // namespace host::readers
