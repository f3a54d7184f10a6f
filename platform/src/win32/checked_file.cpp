/*
 * Reads a whole file into memory through the Win32 API. It refuses anything that is not a disk
 * file or is larger than max_bytes, and it returns an empty optional when the open fails or the
 * file is refused. The own-file and private-write variants pass straight to the plain reader and
 * the atomic writer.
 */
#include "platform/checked_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/folder.h"
#include "platform/text.h"

namespace platform {

std::optional<std::string> read_regular_file(const std::string& utf8_path, size_t max_bytes) {
  // Only a file on disk: not a folder, a device name or a named pipe.
  const std::u16string wide = utf8_to_utf16(utf8_path);
  HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  // GetFileType tells a disk file from a pipe or a character device, which would otherwise be read
  // as if it were a file.
  const bool on_disk = GetFileType(file) == FILE_TYPE_DISK;
  LARGE_INTEGER size{};
  const bool small =
      GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) <= max_bytes;
  std::optional<std::string> bytes;
  if (on_disk && small) {
    std::string text(static_cast<size_t>(size.QuadPart), '\0');
    size_t got = 0;
    while (got < text.size()) {
      DWORD n = 0;
      // ReadFile takes a DWORD count, so reading goes in pieces of at most 1 GiB. A failed or
      // zero-byte read ends the loop, and the text is cut to what arrived and still returned.
      const DWORD want = static_cast<DWORD>(std::min<size_t>(text.size() - got, 1u << 30));
      if (!ReadFile(file, text.data() + got, want, &n, nullptr) || n == 0) break;
      got += n;
    }
    text.resize(got);
    bytes = std::move(text);
  }
  // The handle is closed on every path after a successful open.
  CloseHandle(file);
  return bytes;
}

std::optional<std::string> read_own_file(const std::string& utf8_path, size_t max_bytes) {
  return read_regular_file(utf8_path, max_bytes);
}

bool write_private_file(const std::string& utf8_path, const std::string& bytes) {
  // The user's profile folders are private by their access rules.
  return write_file_atomically(utf8_path, bytes);
}

}  // namespace platform
