#include "platform/fs.h"

#include <cstdio>

#include "platform/folder.h"

namespace platform {

char path_separator() { return '/'; }

std::string folder_of(const std::string& path) {
  size_t cut = path.size();
  while (cut > 0 && path[cut - 1] != '/') --cut;
  if (cut == 0) return ".";
  while (cut > 1 && path[cut - 2] == '/') --cut;  // "a//b" is in "a"
  return path.substr(0, cut == 1 ? 1 : cut - 1);
}

// The C library's remove allocates nothing, so a failed export can still
// clean up after it ran out of memory.
bool remove_file(const std::string& utf8_path) { return std::remove(utf8_path.c_str()) == 0; }

bool replace_file(const std::string& from_utf8_path, const std::string& to_utf8_path) {
  return std::rename(from_utf8_path.c_str(), to_utf8_path.c_str()) == 0;
}

}  // namespace platform
