/*
 * Creates a folder, together with any missing parents, and returns its path, or nothing when the
 * path is empty or cannot be made. The per-user variant places it under the local, non-roaming
 * application data folder.
 */
#include "platform/private_folder.h"

#include <windows.h>

#include "platform/env.h"
#include "platform/folder.h"
#include "platform/fs.h"

namespace platform {

std::optional<std::string> private_folder(const std::string& utf8_path) {
  if (utf8_path.empty() || !make_folders(utf8_path)) return std::nullopt;
  return utf8_path;
}

std::optional<std::string> user_private_folder(const std::string& name) {
  auto local = get_environment("LOCALAPPDATA");
  if (!local || local->empty()) return std::nullopt;
  return private_folder(join_path(*local, name));
}

}  // namespace platform
