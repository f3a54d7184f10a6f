#include "platform/fs.h"

#include <cstdio>

namespace platform {

char path_separator() { return '/'; }

bool replace_file(const std::string& from_utf8_path, const std::string& to_utf8_path) {
  return std::rename(from_utf8_path.c_str(), to_utf8_path.c_str()) == 0;
}

}  // namespace platform
