/*
 * Reads regular files, opens files by path and creates uniquely named files on top of the
 * Microsoft C runtime and std::filesystem, and it can also take over standard output. Each read
 * first asks not_regular what stands at the path, so folders, pipes and devices are refused with a
 * readable reason before any open. It then checks the size against the limit and reads into a
 * string or a byte vector through one template. Paths arrive as UTF-8 and are widened for the _w
 * functions.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>

#include "platform/fs.h"
#include "platform/text.h"

namespace platform {

namespace {

std::filesystem::path native(const std::string& utf8_path) {
  // Building from a u8string makes std::filesystem take the bytes as UTF-8 rather than in the
  // narrow system code page.
  return std::filesystem::path(std::u8string(utf8_path.begin(), utf8_path.end()));
}

// What stands at the path, when it is not a regular file; empty when it is.
std::string not_regular(const std::string& utf8_path, std::error_code& error) {
  const auto status = std::filesystem::status(native(utf8_path), error);
  if (error) return {};
  if (std::filesystem::is_regular_file(status)) return {};
  // A missing path is turned into an error, so callers report it through error.message() rather
  // than as a reason.
  if (!std::filesystem::exists(status)) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return {};
  }
  if (std::filesystem::is_directory(status)) return "it is a folder, not a regular file";
  if (std::filesystem::is_fifo(status)) return "it is a pipe, not a regular file";
  if (std::filesystem::is_character_file(status) || std::filesystem::is_block_file(status)) {
    return "it is a device, not a regular file";
  }
  return "it is not a regular file";
}

template <class Bytes>
bool read_regular(const std::string& utf8_path, std::size_t max_bytes, Bytes& out,
                  std::string& why) {
  std::error_code error;
  why = not_regular(utf8_path, error);
  // A status error takes the place of the reason.
  if (error) why = error.message();
  if (!why.empty()) return false;
  std::FILE* file = open_file(utf8_path, "rb");
  if (!file) {
    why = std::strerror(errno);
    return false;
  }
  const auto size =
      static_cast<unsigned long long>(std::filesystem::file_size(native(utf8_path), error));
  bool read = false;
  if (error) {
    why = error.message();
  } else if (size > max_bytes) {
    why = "it holds " + std::to_string(size) + " bytes, more than the " +
          std::to_string(max_bytes) + " allowed";
  } else {
    try {
      out.resize(static_cast<std::size_t>(size));
      // fread can return fewer bytes than the size, for example when the file shrank after its
      // size was read. The buffer is cut to that count, and only ferror decides success.
      out.resize(std::fread(out.data(), 1, out.size(), file));
      read = !std::ferror(file);
      if (!read) why = "the file cannot be read";
    } catch (const std::bad_alloc&) {
      why = "there is not enough memory for its " + std::to_string(size) + " bytes";
    }
  }
  std::fclose(file);
  return read;
}

}  // namespace

std::FILE* open_file(const std::string& utf8_path, const char* mode) {
  const std::u16string wpath = utf8_to_utf16(utf8_path);
  const std::u16string wmode = utf8_to_utf16(mode);
  return ::_wfopen(reinterpret_cast<const wchar_t*>(wpath.c_str()),
                   reinterpret_cast<const wchar_t*>(wmode.c_str()));
}

// Creating symbolic links needs privileges on Windows; the plain open serves.
std::FILE* open_file_no_follow(const std::string& utf8_path, const char* mode) {
  return open_file(utf8_path, mode);
}

bool read_regular_file(const std::string& utf8_path, std::size_t max_bytes, std::string& out,
                       std::string& why) {
  return read_regular(utf8_path, max_bytes, out, why);
}

bool read_regular_file(const std::string& utf8_path, std::size_t max_bytes,
                       std::vector<unsigned char>& out, std::string& why) {
  return read_regular(utf8_path, max_bytes, out, why);
}

// An empty result means the path is a regular file that opens for reading; otherwise the result is
// the first problem found.
std::string regular_file_problem(const std::string& utf8_path) {
  std::error_code error;
  std::string why = not_regular(utf8_path, error);
  if (error) return error.message();
  if (!why.empty()) return why;
  std::FILE* file = open_file(utf8_path, "rb");
  if (!file) return std::strerror(errno);
  std::fclose(file);
  return {};
}

std::FILE* create_unique_file(const std::string& folder, const std::string& prefix,
                              const std::string& suffix, std::string& path) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;  // rand_s: the system's entropy source
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    // Each of the 16 picks is one of the 36 letters, because sizeof counts the terminating zero,
    // which is subtracted.
    for (int i = 0; i < 16; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    name += suffix;
    std::string candidate = folder.empty() ? name : join_path(folder, name);
    const std::u16string wide = utf8_to_utf16(candidate);
    // _O_EXCL makes the open fail with EEXIST when the name is taken, so an existing file is never
    // opened. A taken name is retried up to 100 times, and any other error returns at once with
    // errno from _wopen. _O_NOINHERIT keeps the descriptor out of child processes.
    const int fd =
        ::_wopen(reinterpret_cast<const wchar_t*>(wide.c_str()),
                 _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE* stream = ::_fdopen(fd, "wb+");
    if (!stream) {
      // errno is saved across the cleanup, so the caller sees the error from _fdopen, and the file
      // is removed so no empty file remains.
      const int saved = errno;
      ::_close(fd);
      ::_wremove(reinterpret_cast<const wchar_t*>(wide.c_str()));
      errno = saved;
      return nullptr;
    }
    path.swap(candidate);  // cannot fail: nothing may leave the file behind now
    return stream;
  }
  // Every one of the 100 names was taken.
  errno = EEXIST;
  return nullptr;
}

std::FILE* take_standard_output() {
  // Buffered text is flushed first, so it still reaches the real output. The returned stream then
  // writes in binary to a duplicate of the original stdout, and descriptor 1 is pointed at stderr,
  // so later printing to stdout cannot mix into that output.
  std::fflush(stdout);
  const int scene_fd = ::_dup(::_fileno(stdout));
  if (scene_fd < 0) return nullptr;
  std::FILE* stream = ::_fdopen(scene_fd, "wb");
  if (!stream) {
    ::_close(scene_fd);
    return nullptr;
  }
  ::_dup2(::_fileno(stderr), ::_fileno(stdout));
  ::_setmode(::_fileno(stream), _O_BINARY);
  return stream;
}

}  // namespace platform
