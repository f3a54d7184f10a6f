#include "platform/file.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::FILE* open_file(const std::string& utf8_path, const char* mode) {
  return std::fopen(utf8_path.c_str(), mode);
}

std::FILE* open_file_no_follow(const std::string& utf8_path, const char* mode) {
  const bool fresh = mode && mode[0] == 'w';
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (fresh ? O_TRUNC : O_APPEND);
  const int fd = ::open(utf8_path.c_str(), flags, 0644);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, fresh ? "w" : "a");
  if (!stream) ::close(fd);
  return stream;
}

std::FILE* take_standard_output() {
  std::fflush(stdout);
  const int scene_fd = ::dup(STDOUT_FILENO);
  if (scene_fd < 0) return nullptr;
  ::fcntl(scene_fd, F_SETFD, FD_CLOEXEC);
  std::FILE* stream = ::fdopen(scene_fd, "wb");
  if (!stream) {
    ::close(scene_fd);
    return nullptr;
  }
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  return stream;  // POSIX streams have no text mode to switch off
}

}  // namespace platform
