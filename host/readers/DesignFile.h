// Design files: JSON texts describing what the stand-in host holds (the open
// document with its designs, the camera, preferences, the user-interface
// layout, withheld objects). The format is described in docs/design-format.md.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "host/sim/DesignData.h"
#include "host/sim/DesignError.h"

namespace host::sim {
class SimHost;
}

namespace host::readers {

// The largest design file any reader takes: the file is held in memory whole
// while it is read.
inline constexpr std::size_t kMaxDesignFileBytes = std::size_t(1) << 31;

// Throws DesignError naming the file and the place of the fault.
host::sim::HostData readDesignFile(const std::string& utf8_path);
// The same for a text already in memory; origin names it in messages.
host::sim::HostData parseDesign(const std::string& text, const std::string& origin = "design");

// A host holding the file's design. Every DesignError, including those about
// how the parts fit together, starts with the path.
std::unique_ptr<host::sim::SimHost> loadDesignFile(const std::string& utf8_path);

}  // namespace host::readers
