#include "platform/fs.h"

#include <cstdio>

namespace platform {

char path_separator() { return '/'; }

std::string folder_of(const std::string& path) {
  size_t cut = path.size();
  while (cut > 0 && path[cut - 1] != '/') --cut;
  if (cut == 0) return ".";
  while (cut > 1 && path[cut - 2] == '/') --cut;  // "a//b" is in "a"
  return path.substr(0, cut == 1 ? 1 : cut - 1);
}

bool replace_file(const std::string& from_utf8_path, const std::string& to_utf8_path) {
  return std::rename(from_utf8_path.c_str(), to_utf8_path.c_str()) == 0;
}

}  // namespace platform
