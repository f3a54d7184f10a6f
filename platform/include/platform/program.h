// The running program itself: where its executable is, and whether its
// standard error is a terminal.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The full path of the running executable with symbolic links resolved, as
// the system knows it (not as argv[0] says); empty when it cannot be found.
std::optional<std::string> executable_path();

// True when standard error goes to a terminal (not a file or a pipe).
bool standard_error_is_terminal();

}  // namespace platform
