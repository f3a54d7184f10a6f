/*
 * Reads small regular files through one descriptor, checking type, size and, for read_own_file,
 * the owner on what was actually opened. write_private_file writes the bytes to an mkstemp
 * temporary beside the target and renames it over the target.
 */
#include "platform/checked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace platform {
namespace {

// O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
std::optional<std::string> read_checked(const std::string& path, size_t max_bytes, bool own) {
  // With own set, O_NOFOLLOW makes the open fail when the final component is a symbolic link.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (own ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<uint64_t>(info.st_size) <= max_bytes && (!own || info.st_uid == ::geteuid())) {
    std::string text(static_cast<size_t>(info.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      // A read error also ends the loop, leaving the bytes read so far.
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // A file that shrank meanwhile gives what it still had.
    text.resize(got);
    bytes = std::move(text);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::optional<std::string> read_regular_file(const std::string& utf8_path, size_t max_bytes) {
  return read_checked(utf8_path, max_bytes, false);
}

std::optional<std::string> read_own_file(const std::string& utf8_path, size_t max_bytes) {
  return read_checked(utf8_path, max_bytes, true);
}

bool write_private_file(const std::string& utf8_path, const std::string& bytes) {
  std::string temporary = utf8_path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());  // mode 0600, never an existing file
  if (fd < 0) return false;
  // If setting owner-only access fails, nothing is written and the temporary is removed.
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  size_t put = 0;
  while (ok && put < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    // A partial write advances put and the loop writes the rest. A return of 0 counts as failure,
    // so the loop cannot spin.
    if (n > 0) put += static_cast<size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  // The descriptor is closed even after a failed write. The rename runs only when everything
  // before it succeeded; otherwise the temporary is unlinked.
  ok = ok && ::rename(temporary.c_str(), utf8_path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace platform
