/*
 * Opens, reads and creates files with POSIX calls, so each check applies to the descriptor
 * actually opened. read_regular loads a regular file into a string or a byte vector and puts a
 * reason in why on every failure; regular_file_problem finds such a reason from the path alone.
 * create_unique_file creates a new file exclusively under a random name. take_standard_output
 * hands the real standard output to a stream and points descriptor 1 at standard error.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <random>

#include "platform/fs.h"

namespace platform {

namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string not_regular(mode_t mode) {
  // Example: a pipe gives "it is a pipe, not a regular file".
  return std::string("it is ") + kind_of(mode) + ", not a regular file";
}

// Closes the descriptor on every return path out of read_regular; a negative descriptor from a
// failed open is never closed.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens without waiting (a pipe with no writer would block the open), then
// checks what was opened rather than what the path named a moment before.
template <class Bytes>
bool read_regular(const std::string& utf8_path, std::size_t max_bytes, Bytes& out,
                  std::string& why) {
  Descriptor fd(::open(utf8_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    why = not_regular(status.st_mode);
    return false;
  }
  const auto size = static_cast<unsigned long long>(status.st_size);
  // The size is checked before allocating. Example: with max_bytes 100, a 150-byte file fails with
  // "it holds 150 bytes, more than the 100 allowed".
  if (size > max_bytes) {
    why = "it holds " + std::to_string(size) + " bytes, more than the " +
          std::to_string(max_bytes) + " allowed";
    return false;
  }
  try {
    // A size within the limit may still be too large to allocate; bad_alloc becomes a reason
    // instead of an exception.
    out.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    why = "there is not enough memory for its " + std::to_string(size) + " bytes";
    return false;
  }
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    // The descriptor is non-blocking, so EAGAIN is retried along with EINTR.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      why = std::strerror(errno);
      return false;
    }
    if (n == 0) break;  // it shrank while being read: what is there
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return true;
}

}  // namespace

std::FILE* open_file(const std::string& utf8_path, const char* mode) {
  return std::fopen(utf8_path.c_str(), mode);
}

std::FILE* open_file_no_follow(const std::string& utf8_path, const char* mode) {
  // A mode starting with 'w' truncates, and any other mode appends. The file is always write-only,
  // created with 0644 less the umask, and a link in the final component makes the open fail.
  const bool fresh = mode && mode[0] == 'w';
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (fresh ? O_TRUNC : O_APPEND);
  const int fd = ::open(utf8_path.c_str(), flags, 0644);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, fresh ? "w" : "a");
  // Closes the descriptor when no stream could be made from it, so nothing leaks.
  if (!stream) ::close(fd);
  return stream;
}

bool read_regular_file(const std::string& utf8_path, std::size_t max_bytes, std::string& out,
                       std::string& why) {
  return read_regular(utf8_path, max_bytes, out, why);
}

bool read_regular_file(const std::string& utf8_path, std::size_t max_bytes,
                       std::vector<unsigned char>& out, std::string& why) {
  return read_regular(utf8_path, max_bytes, out, why);
}

std::string regular_file_problem(const std::string& utf8_path) {
  struct stat status {};
  // stat follows links, and access checks readability for the real user. An empty string means no
  // problem was found.
  if (::stat(utf8_path.c_str(), &status) != 0) return std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return not_regular(status.st_mode);
  if (::access(utf8_path.c_str(), R_OK) != 0) return std::strerror(errno);
  return {};
}

std::FILE* create_unique_file(const std::string& folder, const std::string& prefix,
                              const std::string& suffix, std::string& path) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;  // the system's entropy source, not a seeded sequence
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    // Each name has 16 characters drawn from the 36 letters. A name that already exists is
    // retried, up to 100 times; any other open error ends at once with open's errno.
    for (int i = 0; i < 16; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    name += suffix;
    std::string candidate = folder.empty() ? name : join_path(folder, name);
    const int fd =
        ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "wb+");
    if (!stream) {
      const int saved = errno;
      ::close(fd);
      ::unlink(candidate.c_str());
      // errno is restored after close and unlink, so the caller sees why fdopen failed.
      errno = saved;
      return nullptr;
    }
    path.swap(candidate);  // cannot fail: nothing may leave the file behind now
    return stream;
  }
  errno = EEXIST;
  return nullptr;
}

std::FILE* take_standard_output() {
  std::fflush(stdout);
  // stdout is flushed first so buffered text reaches the original output. The duplicate must be
  // taken before dup2 replaces descriptor 1, or the original output would be lost. After that,
  // writes to stdout land on standard error, while the returned stream writes to the original
  // output.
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
