#include "platform/fs.h"

#include <windows.h>

#include <cerrno>
#include <iterator>

#include "platform/folder.h"
#include "platform/text.h"

namespace platform {

char path_separator() { return '\\'; }

// Converted on the stack rather than into a new string where it fits, so a
// failed export can still clean up after it ran out of memory.
bool remove_file(const std::string& utf8_path) {
  wchar_t wide[4096];
  if (MultiByteToWideChar(CP_UTF8, 0, utf8_path.c_str(), -1, wide,
                          static_cast<int>(std::size(wide))) > 0) {
    return DeleteFileW(wide) != 0;
  }
  const std::u16string long_path = utf8_to_utf16(utf8_path);
  return DeleteFileW(reinterpret_cast<const wchar_t*>(long_path.c_str())) != 0;
}

std::string folder_of(const std::string& path) {
  auto separates = [](char c) { return c == '\\' || c == '/'; };
  const bool drive_letter =
      path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  const size_t root = drive_letter ? 2 : 0;
  size_t cut = path.size();
  while (cut > root && !separates(path[cut - 1])) --cut;
  if (cut == root) return path.substr(0, root) + ".";
  while (cut > root + 1 && separates(path[cut - 2])) --cut;  // "a\\b" is in "a"
  return path.substr(0, cut == root + 1 ? cut : cut - 1);
}

// The C library's rename refuses an existing target on Windows; MoveFileExW
// replaces it, and waits until the move has reached the disk.
bool replace_file(const std::string& from_utf8_path, const std::string& to_utf8_path) {
  const std::u16string from = utf8_to_utf16(from_utf8_path);
  const std::u16string to = utf8_to_utf16(to_utf8_path);
  if (::MoveFileExW(reinterpret_cast<const wchar_t*>(from.c_str()),
                    reinterpret_cast<const wchar_t*>(to.c_str()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD error = ::GetLastError();
  errno = (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) ? EACCES
          : (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? ENOENT
          : (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)    ? ENOSPC
                                                                             : EIO;
  return false;
}

}  // namespace platform
