// Whole files read and written with care, where another local user may have
// put something in the way: a pipe that never ends, a device, a link to
// someone else's file, or a reader of what only this user may see.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The whole file when it is a regular file of at most max_bytes; empty for
// anything else (a pipe, a device or a folder is never opened for reading,
// so it cannot block the caller).
std::optional<std::string> read_regular_file(const std::string& utf8_path, size_t max_bytes);

// As read_regular_file, and only when the file belongs to the current user
// and the path is not a symbolic link (Windows: the user's profile folders
// carry their own access rules).
std::optional<std::string> read_own_file(const std::string& utf8_path, size_t max_bytes);

// Writes the bytes to a fresh temporary file beside the path that only the
// current user may read or write, then renames it over the path: readers see
// the old content or the new, and no one else sees either.
bool write_private_file(const std::string& utf8_path, const std::string& bytes);

}  // namespace platform
