// Plain C++ file-system calls; std::filesystem takes the UTF-8 paths as
// char8_t text, so they reach Windows as UTF-16 without the code page.
#include "platform/folder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/file.h"
#include "platform/fs.h"

namespace platform {
namespace {

// The UTF-8 bytes are copied into a u8string so std::filesystem reads them as UTF-8 and not in the
// narrow system encoding; utf8_of does the reverse for results.
std::filesystem::path path_of(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

bool make_folders(const std::string& utf8_path) {
  std::error_code error;
  std::filesystem::create_directories(path_of(utf8_path), error);
  // Errors from create_directories are ignored. The answer comes from whether a folder stands
  // there afterwards, so a folder that already existed gives true and a file at the path gives
  // false.
  return std::filesystem::is_directory(path_of(utf8_path), error);
}

std::vector<std::string> files_in_folder(const std::string& utf8_path) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(path_of(utf8_path), error);
  if (error) return names;
  // An error while advancing ends the listing and keeps the names gathered so far. is_regular_file
  // follows links, so a link to a regular file is listed; an entry that cannot be examined is
  // skipped.
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (it->is_regular_file(error)) names.push_back(utf8_of(it->path().filename()));
  }
  return names;
}

std::string absolute_path(const std::string& utf8_path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path_of(utf8_path), error);
  // When the path cannot be made absolute, it is returned as given, so it may still be relative.
  if (error) return utf8_path;
  absolute = absolute.lexically_normal();
  // "dir/." normalises to "dir/": the folder is named without the separator.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return utf8_of(absolute);
}

std::optional<std::string> path_below(const std::string& utf8_path, const std::string& folder) {
  const std::filesystem::path relative =
      path_of(absolute_path(utf8_path)).lexically_relative(path_of(absolute_path(folder)));
  // Example: path "/a/b/c" under folder "/a" gives "b/c". Under "/a/x" it gives "../b/c", which is
  // refused. Under "/a/b/c" it gives ".", which is also refused. An empty result means no relation
  // could be formed, such as across drives.
  if (relative.empty() || *relative.begin() == ".." || relative == ".") return std::nullopt;
  // The generic form puts '/' between names on every system, Windows included.
  std::u8string text = relative.generic_u8string();
  return std::string(text.begin(), text.end());
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  // equivalent reports an error when either path does not exist, and the error check turns that
  // into false.
  return std::filesystem::equivalent(path_of(a), path_of(b), error) && !error;
}

bool write_file_atomically(const std::string& utf8_path, const std::string& bytes) {
  // A name nobody can guess, created exclusively: a link planted beside the
  // target cannot redirect the write.
  std::string temporary;
  // The folder is empty, so the prefix carries the whole path. The temporary is named path + "." +
  // random letters + ".tmp" and lies in the target's own folder, so the rename stays within one
  // file system.
  std::FILE* out = create_unique_file("", utf8_path + ".", ".tmp", temporary);
  if (!out) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // Each step still runs after an earlier failure, so the stream is always flushed and closed
  // before the result is decided.
  written = std::fflush(out) == 0 && written;
  written = std::fclose(out) == 0 && written;
  if (!written || !replace_file(temporary, utf8_path)) {
    // On any failure the temporary is removed, so no stray file stays beside the target.
    remove_file(temporary);
    return false;
  }
  return true;
}

std::optional<std::string> read_small_file(const std::string& utf8_path, size_t max_bytes) {
  std::ifstream in(path_of(utf8_path), std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  char block[4096];
  // The file is read in blocks of 4096 bytes. Reading stops as soon as the total passes max_bytes,
  // so a huge file is never loaded whole. A file of exactly max_bytes is accepted.
  while (in) {
    in.read(block, sizeof block);
    // gcount covers the short last block read before end of file.
    bytes.append(block, static_cast<size_t>(in.gcount()));
    if (bytes.size() > max_bytes) return std::nullopt;
  }
  return bytes;
}

}  // namespace platform
