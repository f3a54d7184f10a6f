// Folders and whole files by UTF-8 path.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Creates the folder and any missing parents; true when it exists afterwards.
bool make_folders(const std::string& utf8_path);

// Names (not paths) of the regular files in a folder; empty when unreadable.
std::vector<std::string> files_in_folder(const std::string& utf8_path);

// The path made absolute against the current folder (not resolved further).
std::string absolute_path(const std::string& utf8_path);

// The path relative to folder, with '/' between names, when it lies below
// that folder (both taken absolute and lexically normal, links not followed);
// empty when it lies elsewhere or is the folder itself.
std::optional<std::string> path_below(const std::string& utf8_path, const std::string& folder);

// True when both paths name the same existing file.
bool same_file(const std::string& a, const std::string& b);

// Writes the bytes to a temporary file beside path (a new name nobody can
// guess, created exclusively, never through a link) and renames it over path,
// so readers see the old content or the new, never a part.
bool write_file_atomically(const std::string& utf8_path, const std::string& bytes);

// The whole file, or empty when it cannot be read or exceeds max_bytes.
std::optional<std::string> read_small_file(const std::string& utf8_path, size_t max_bytes);

}  // namespace platform
