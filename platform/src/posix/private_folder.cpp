/*
 * Finds or creates a folder that only the current user may write to. A missing folder is created
 * with mode 0700, and its parents are made first. The folder is then accepted only as a real
 * directory owned by the effective user, with no group or other write permission. The per-user
 * variant takes its base from XDG_RUNTIME_DIR when that folder is itself private, else from
 * XDG_CACHE_HOME, else from the home folder's .cache.
 */
#include "platform/private_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/folder.h"
#include "platform/fs.h"

namespace platform {
namespace {

// lstat, so a symbolic link planted in place of the folder is refused
// rather than followed.
bool is_private(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A lone root is kept: "///" becomes "/".
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An unset variable and an empty one both give nullopt.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> home_folder() {
  if (auto home = variable("HOME")) return home;
  struct passwd* entry = ::getpwuid(::geteuid());
  if (entry && entry->pw_dir && *entry->pw_dir) return std::string(entry->pw_dir);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> private_folder(const std::string& utf8_path) {
  if (utf8_path.empty()) return std::nullopt;
  const std::string path = without_trailing_slashes(utf8_path);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    // Any lstat error other than "missing" gives up. cut > 0 skips making parents for a path such
    // as "/x".
    if (errno != ENOENT) return std::nullopt;
    const size_t cut = path.find_last_of('/');
    if (cut != std::string::npos && cut > 0 && !make_folders(path.substr(0, cut))) {
      return std::nullopt;
    }
    // EEXIST is tolerated when another process created the folder after lstat; is_private then
    // judges it.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  }
  if (!is_private(path)) return std::nullopt;
  return path;
}

std::optional<std::string> user_private_folder(const std::string& name) {
  std::optional<std::string> base = variable("XDG_RUNTIME_DIR");
  // The runtime folder is only used when it is really the user's own.
  if (base && !is_private(without_trailing_slashes(*base))) base.reset();
  if (!base) {
    if (auto cache = variable("XDG_CACHE_HOME")) {
      base = cache;
    } else if (auto home = home_folder()) {
      base = join_path(*home, ".cache");
    } else {
      return std::nullopt;
    }
  }
  return private_folder(join_path(without_trailing_slashes(*base), name));
}

}  // namespace platform
