/*
 * Path checks and joining built on std::filesystem, with UTF-8 paths handed over as char8_t text
 * by native(). Every query passes an error_code, so a failure becomes false or empty instead of an
 * exception.
 */
#include "platform/fs.h"

#include <filesystem>

#include "platform/file.h"

namespace platform {

namespace {
std::filesystem::path native(const std::string& utf8_path) {
  return std::filesystem::path(std::u8string(utf8_path.begin(), utf8_path.end()));
}
}  // namespace

std::string join_path(const std::string& folder, const std::string& name) {
  // '/' separates on every system this runs on.
  if (!folder.empty() && (folder.back() == path_separator() || folder.back() == '/')) {
    return folder + name;
  }
  return folder + path_separator() + name;
}

bool is_inside_folder(const std::string& folder, const std::string& path) {
  std::error_code ec;
  // weakly_canonical resolves links and ".." for the part of the path that exists and normalises
  // the rest lexically. A failure on either path counts as outside.
  const auto base = std::filesystem::weakly_canonical(native(folder), ec);
  if (ec) return false;
  const auto target = std::filesystem::weakly_canonical(native(path), ec);
  if (ec) return false;
  const auto relative = target.lexically_relative(base);
  // Example: folder "/srv/data" and path "/srv/data/../etc" resolve to "/srv/etc", giving
  // "../etc", so the answer is false. The folder itself gives ".", also false.
  if (relative.empty() || relative.is_absolute()) return false;
  const auto first = *relative.begin();
  return first != ".." && first != ".";
}

std::optional<uint64_t> file_size(const std::string& utf8_path) {
  std::error_code ec;
  const auto p = native(utf8_path);
  // is_regular_file follows links. Folders, devices and missing paths give empty before the size
  // is asked.
  if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(p, ec);
  if (ec) return std::nullopt;
  return size;
}

bool is_readable_file(const std::string& utf8_path) {
  // Empty paths and folders are refused first, because opening a folder for reading may succeed on
  // some systems.
  if (utf8_path.empty() || is_directory(utf8_path)) return false;
  std::FILE* f = open_file(utf8_path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

bool is_special_file(const std::string& utf8_path) {
  std::error_code ec;
  const auto status = std::filesystem::status(native(utf8_path), ec);
  // status follows links, so a link to a device counts as special. A missing path or a dangling
  // link does not.
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
         !std::filesystem::is_directory(status);
}

bool is_directory(const std::string& utf8_path) {
  std::error_code ec;
  return !utf8_path.empty() && std::filesystem::is_directory(native(utf8_path), ec);
}

bool is_absolute_path(const std::string& utf8_path) {
  return !utf8_path.empty() && native(utf8_path).is_absolute();
}

}  // namespace platform
