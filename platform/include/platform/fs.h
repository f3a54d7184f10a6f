// File-system checks on UTF-8 paths, path joining, and the two changes a
// file can undergo in one step: removal and replacement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The folder separator of this system: '\' on Windows, '/' elsewhere.
char path_separator();

// folder, the separator, name; no second separator after a folder that ends
// in one (a root such as "/" or "C:\").
std::string join_path(const std::string& folder, const std::string& name);

// The folder a path names something in: the path up to its last separator,
// without that separator unless it is the root ("/x" is in "/"). A name
// without a folder is in ".". On Windows both '\' and '/' separate, and a
// drive stays part of the folder: "C:\x" is in "C:\", "C:x" in "C:.".
std::string folder_of(const std::string& path);

// True when path names something inside folder (or in a folder below it)
// once both are resolved: ".." steps and symbolic links are followed as far
// as they exist, so neither can lead out unseen.
bool is_inside_folder(const std::string& folder, const std::string& path);

// Size in bytes of a regular file; empty when it does not exist or cannot be examined.
std::optional<uint64_t> file_size(const std::string& utf8_path);

// True when the path names a file (not a folder) that can be opened for reading.
bool is_readable_file(const std::string& utf8_path);

bool is_directory(const std::string& utf8_path);

// True for a path that names the same place whatever the current folder
// ("/x"; on Windows "C:\x" or "\\server\share\x", not "\x" or "C:x").
bool is_absolute_path(const std::string& utf8_path);

// True when something other than a regular file or a folder stands at the
// path (a device, a pipe): it can be written to but not replaced.
bool is_special_file(const std::string& utf8_path);

// Removes the file; false when there was none or it could not be removed.
bool remove_file(const std::string& utf8_path);

// Moves the file from_path to to_path in one step, replacing a file that is
// already there; on failure to_path is left as it was and errno tells why.
bool replace_file(const std::string& from_utf8_path, const std::string& to_utf8_path);

}  // namespace platform
