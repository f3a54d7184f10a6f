// Folders that only the current user may write to, for files that another
// local user must neither plant nor replace (such as the records through
// which a program is found and trusted).
#pragma once

#include <optional>
#include <string>

namespace platform {

// The folder at utf8_path, created with owner-only access when missing
// (parents as needed). Empty when it cannot be created, is a symbolic link,
// is not a folder, belongs to another user or can be written by others.
// Windows: created if missing; the user's profile folders carry their own
// access rules.
std::optional<std::string> private_folder(const std::string& utf8_path);

// The user's own folder for such files, with name appended: on POSIX in
// $XDG_RUNTIME_DIR, else in the cache folder ($XDG_CACHE_HOME, else
// ~/.cache); on Windows in the local application data folder. Checked and
// created as private_folder does; empty when there is none.
std::optional<std::string> user_private_folder(const std::string& name);

}  // namespace platform
