// A design in a compact binary form, for handing what a reader found from one
// process to another: lengths and raw numbers, no text to parse. Only the
// parts a file reader fills travel: the document, the camera and the
// modelling orientation (not the user-interface layout or withheld objects).
#pragma once

#include <string>
#include <string_view>

#include "host/sim/DesignData.h"

namespace host::readers {

std::string encodeHostData(const host::sim::HostData& data);

// Throws host::sim::DesignError when the bytes are cut short or do not hold
// what encodeHostData writes; never allocates more than the bytes could hold.
host::sim::HostData decodeHostData(std::string_view bytes);

}  // namespace host::readers
