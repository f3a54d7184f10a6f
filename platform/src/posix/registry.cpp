// The registry of POSIX builds: keys and values of registry export files.
// At every key open the files are looked at afresh, as the real registry
// would be, but read again only when one of them changed (its modification
// time or size) or the list of files did.
#include "platform/registry.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "platform/env.h"
#include "platform/reg_file.h"
#include "platform/text.h"

namespace platform {

namespace fs = std::filesystem;

// A key's values within the tree read from the files; the tree is shared
// with the cache and never changed, so opening a key copies nothing.
struct RegistryKey::Impl {
  std::shared_ptr<const RegistryTree> tree;
  const RegistryValues* values = nullptr;
};

namespace {

// LUMIVEX_REGISTRY, or the user's configuration folder when it is unset.
std::string registry_list() {
  if (auto configured = get_environment(kRegistryFilesVariable)) return *configured;
  if (auto config = get_environment("XDG_CONFIG_HOME"); config && !config->empty()) {
    return *config + "/lumivex/registry";
  }
  if (auto home = get_environment("HOME"); home && !home->empty()) {
    return *home + "/.config/lumivex/registry";
  }
  return {};
}

std::vector<fs::path> registry_files() {
  const std::string list = registry_list();
  std::vector<fs::path> files;
  std::string_view rest = list;
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const fs::path entry(std::string(rest.substr(0, colon)));
    std::error_code ec;
    if (!entry.empty() && fs::is_directory(entry, ec)) {
      std::vector<fs::path> in_folder;
      for (const auto& e : fs::directory_iterator(entry, ec)) {
        if (e.path().extension() == ".reg") in_folder.push_back(e.path());
      }
      std::sort(in_folder.begin(), in_folder.end());
      files.insert(files.end(), in_folder.begin(), in_folder.end());
    } else if (!entry.empty()) {
      files.push_back(entry);
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return files;
}

// The files are read at every key open, so each warning is shown once per
// process, not at every lookup.
void warn_once(const std::string& warnings) {
  static std::mutex mutex;
  static std::set<std::string> shown;
  std::lock_guard<std::mutex> lock(mutex);
  std::istringstream lines(warnings);
  std::string line;
  while (std::getline(lines, line)) {
    if (shown.insert(line).second) std::cerr << line << '\n';
  }
}

// What a file looked like when it was read: a change to any of these reads
// the files again. A file replaced whole gets a new inode; one written in
// place a new modification time, unless it was written twice within the
// clock's step, which the racy check below covers.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

int64_t nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileStamp stamp_of(const fs::path& file) {
  FileStamp stamp;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return stamp;
  stamp.exists = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modified_ns = nanoseconds(info.st_mtim);
  stamp.changed_ns = nanoseconds(info.st_ctim);
  return stamp;
}

// A file changed within this long before it was read may change again with
// the same stamp (file times move in steps of the kernel's clock), so the
// files are then read again at the next look-up.
constexpr int64_t kRacyNs = int64_t{2} * 1000000000;

int64_t now_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

RegistryTree read_registry(const std::vector<fs::path>& files) {
  RegistryTree tree;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;  // a missing file is an empty registry, as before installation
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::ostringstream warnings;
    apply_reg_file(bytes.str(), file.string(), tree, warnings);
    if (!warnings.str().empty()) warn_once(warnings.str());
  }
  return tree;
}

// The registry as the files are now.
std::shared_ptr<const RegistryTree> current_tree() {
  static std::mutex mutex;
  static std::vector<fs::path> cached_files;
  static std::vector<FileStamp> cached_stamps;
  static std::shared_ptr<const RegistryTree> cached;
  static bool trusted = false;  // read once, and no file was racy then
  const std::vector<fs::path> files = registry_files();
  std::vector<FileStamp> stamps;
  for (const fs::path& file : files) stamps.push_back(stamp_of(file));
  std::lock_guard<std::mutex> lock(mutex);
  if (!trusted || files != cached_files || stamps != cached_stamps) {
    const int64_t read_at = now_ns();
    cached = std::make_shared<const RegistryTree>(read_registry(files));
    trusted = true;
    for (const FileStamp& stamp : stamps) {
      if (stamp.exists && read_at - stamp.modified_ns < kRacyNs) trusted = false;
    }
    cached_files = files;
    cached_stamps = std::move(stamps);
  }
  return cached;
}

const RegistryValue* find_value(const RegistryValues& values, const std::string& name) {
  const auto it = values.find(fold_registry_name(name));
  return it == values.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<std::string> default_registry_file(const std::string& name) {
  const bool configured = get_environment(kRegistryFilesVariable).has_value();
  std::string list = registry_list();
  // The last entry is read last, so what is written there wins.
  while (!list.empty() && list.back() == ':') list.pop_back();
  const size_t colon = list.rfind(':');
  std::string entry = colon == std::string::npos ? list : list.substr(colon + 1);
  if (entry.empty()) return std::nullopt;
  std::error_code ec;
  // The configuration folder is a folder even before it exists; a configured
  // entry is a folder when it is one or says so with a trailing '/'.
  if (!configured || entry.back() == '/' || fs::is_directory(entry, ec)) {
    while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
    return entry == "/" ? entry + name : entry + "/" + name;
  }
  return entry;
}

bool registry_reads_files() { return true; }

RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegistryKey::RegistryKey(RegistryKey&& other) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept = default;
RegistryKey::~RegistryKey() = default;

std::optional<RegistryKey> RegistryKey::open(RegistryRoot root, const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  std::string_view rest = path;
  if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  std::string full =
      root == RegistryRoot::current_user ? "hkey_current_user" : "hkey_local_machine";
  if (!rest.empty()) {
    while (true) {
      const size_t next = rest.find('\\');
      const std::string_view part = rest.substr(0, next);
      if (part.empty()) return std::nullopt;
      full += '\\';
      full += fold_registry_name(part);
      if (next == std::string_view::npos) break;
      rest.remove_prefix(next + 1);
    }
  }
  std::shared_ptr<const RegistryTree> tree = current_tree();
  if (!registry_key_exists(*tree, full)) return std::nullopt;
  static const RegistryValues kNoValues;
  auto impl = std::make_unique<Impl>();
  const auto it = tree->find(full);
  impl->values = it == tree->end() ? &kNoValues : &it->second;
  impl->tree = std::move(tree);
  return RegistryKey(std::move(impl));
}

std::optional<std::string> RegistryKey::read_string(const std::string& name,
                                                    size_t buffer_bytes) const {
  const RegistryValue* v = find_value(*impl_->values, name);
  if (!v || (v->type != kRegSz && v->type != kRegExpandSz) || v->data.size() > buffer_bytes) {
    return std::nullopt;
  }
  std::u16string units;
  for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
    const char16_t u = static_cast<char16_t>(v->data[i] | (v->data[i + 1] << 8));
    if (u == 0) break;
    units.push_back(u);
  }
  return utf16_to_utf8(units);
}

std::optional<uint32_t> RegistryKey::read_dword(const std::string& name) const {
  const RegistryValue* v = find_value(*impl_->values, name);
  if (!v || v->type != kRegDword || v->data.size() != 4) return std::nullopt;
  return static_cast<uint32_t>(v->data[0]) | (static_cast<uint32_t>(v->data[1]) << 8) |
         (static_cast<uint32_t>(v->data[2]) << 16) | (static_cast<uint32_t>(v->data[3]) << 24);
}

bool import_registry_file(const std::string& utf8_path) {
  return set_environment(kRegistryFilesVariable, utf8_path);
}

}  // namespace platform
