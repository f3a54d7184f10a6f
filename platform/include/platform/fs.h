// File-system checks on UTF-8 paths, and path joining.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The folder separator of this system: '\' on Windows, '/' elsewhere.
char path_separator();

// folder, the separator, name.
std::string join_path(const std::string& folder, const std::string& name);

// Size in bytes of a regular file; empty when it does not exist or cannot be examined.
std::optional<uint64_t> file_size(const std::string& utf8_path);

// True when the path names a file (not a folder) that can be opened for reading.
bool is_readable_file(const std::string& utf8_path);

bool is_directory(const std::string& utf8_path);

// True when something other than a regular file or a folder stands at the
// path (a device, a pipe): it can be written to but not replaced.
bool is_special_file(const std::string& utf8_path);

// Moves the file from_path to to_path in one step, replacing a file that is
// already there; on failure to_path is left as it was and errno tells why.
bool replace_file(const std::string& from_utf8_path, const std::string& to_utf8_path);

}  // namespace platform
