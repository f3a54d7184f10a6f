/*
 * Builds the text of a .reg file that writes installation keys for the current user, and searches
 * the registry for the installation key whose BinName names a given executable. The writer escapes
 * every string and writes each port as a registry DWORD. The reader walks versions from highest to
 * lowest, trying the current user before the local machine for each.
 */
#include "livelink/Installation.h"

#include <cstdio>

#include "livelink/Instances.h"
#include "platform/folder.h"
#include "platform/registry.h"

namespace livelink {
namespace {

// A .reg string: backslashes and double quotes escaped.
std::string quoted(const std::string& text) {
  // For example, C:\a"b becomes "C:\\a\"b" with its surrounding quotes.
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string dword(int value) {
  char buffer[32];
  // The cast keeps the printed value as eight hex digits even for a negative int; for example,
  // 8080 gives dword:00001f90.
  std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(value));
  return buffer;
}

}  // namespace

std::string installation_reg(const std::vector<Installation>& installations,
                             const std::string& instance_folder) {
  // The header line a .reg file starts with, then a blank line before the first key.
  std::string out = "Windows Registry Editor Version 5.00\n\n";
  // The closing bracket is left off so that each key line can add a subkey before closing it.
  const std::string root = "[HKEY_CURRENT_USER\\SOFTWARE\\Orvane";
  out += root + "]\n";
  if (!instance_folder.empty()) {
    out += quoted(kInstanceFolderValue) + "=" + quoted(instance_folder) + "\n";
  }
  for (const Installation& i : installations) {
    out += "\n" + root + "\\LumiVex " + std::to_string(i.version) + "]\n";
    out += "\"BinName\"=" + quoted(i.executable) + "\n";
    out += "\"BinFolder\"=" + quoted(i.bin_folder) + "\n";
    out += "\"ResourceFolder\"=" + quoted(i.resource_folder) + "\n";
    out += "\"LiveLinkPort\"=" + dword(i.first_port) + "\n";
    out += "\"LiveLinkMaxPort\"=" + dword(i.last_port) + "\n";
  }
  return out;
}

std::optional<int> installed_version_of(const std::string& executable) {
  if (executable.empty()) return std::nullopt;
  // Counting down makes the first match the highest version; a miss opens up to 1000 versions in
  // both roots.
  for (int version = kHighestInstallVersion; version >= kLowestInstallVersion; --version) {
    const std::string path = "SOFTWARE\\Orvane\\LumiVex " + std::to_string(version);
    for (auto root :
         {platform::RegistryRoot::current_user, platform::RegistryRoot::local_machine}) {
      auto key = platform::RegistryKey::open(root, path);
      if (!key) continue;
      auto bin_name = key->read_string("BinName", 2048);
      // An empty BinName never matches; paths are compared with platform::same_file rather than as
      // strings.
      if (bin_name && !bin_name->empty() && platform::same_file(*bin_name, executable)) {
        return version;
      }
    }
  }
  return std::nullopt;
}

}  // namespace livelink
