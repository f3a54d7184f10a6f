// Where POSIX builds find their registry: LUMIVEX_REGISTRY (files and
// folders, separated by ':') or the user's configuration folder.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>

#include "platform/env.h"
#include "platform/registry.h"
#include "support/files.h"
#include "support/reg_fixture.h"

namespace fs = std::filesystem;
using platform::RegistryKey;
using platform::RegistryRoot;

namespace {

// The variable is cleared after each test so no later test inherits a file list.
class RegistryFiles : public testing::Test {
 protected:
  void TearDown() override { platform::unset_environment(platform::kRegistryFilesVariable); }
  // Writes a UTF-16 export that sets V under SOFTWARE\T, creating missing folders first.
  void write(const fs::path& file, const std::string& value) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << reg_fixture::utf16_file_bytes(
        "[HKEY_CURRENT_USER\\SOFTWARE\\T]\n\"V\"=\"" + value + "\"\n");
  }
  // Reads V with a limit of 2048 passed to `read_string`. It gives `nullopt` when no configured
  // file creates the key.
  std::optional<std::string> value() {
    const auto key = RegistryKey::open(RegistryRoot::current_user, "SOFTWARE\\T");
    return key ? key->read_string("V", 2048) : std::nullopt;
  }
  test_support::ScratchFolder scratch_{"lv_regfiles"};
  const fs::path& dir_ = scratch_.path();
};

// b.reg is written first, yet the folder yields "b", so files in a folder are applied in name
// order and later ones win. c.txt is skipped. In a list, empty entries and missing files are
// skipped, and a list with nothing readable gives no key.
TEST_F(RegistryFiles, LaterFilesOverrideEarlierOnesAndFoldersReadInNameOrder) {
  write(dir_ / "folder" / "b.reg", "b");
  write(dir_ / "folder" / "a.reg", "a");
  write(dir_ / "folder" / "c.txt", "not read");
  write(dir_ / "single.reg", "single");
  const std::string folder = (dir_ / "folder").string();
  const std::string single = (dir_ / "single.reg").string();
  const struct {
    std::string list;
    std::optional<std::string> value;
  } cases[] = {
      {folder, "b"},
      {folder + ":" + single, "single"},
      {single + ":" + folder, "b"},
      {single + "::" + (dir_ / "missing.reg").string(), "single"},
      {(dir_ / "missing.reg").string(), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    platform::set_environment(platform::kRegistryFilesVariable, c.list);
    EXPECT_EQ(value(), c.value) << c.list;
  }
}

// With the variable unset, files come from the registry folder under XDG_CONFIG_HOME. The old
// value is restored afterwards.
TEST_F(RegistryFiles, UnsetReadsTheUsersConfigurationFolder) {
  platform::unset_environment(platform::kRegistryFilesVariable);
  const auto old_config = platform::get_environment("XDG_CONFIG_HOME");
  platform::set_environment("XDG_CONFIG_HOME", dir_.string());
  write(dir_ / "lumivex" / "registry" / "install.reg", "configured");
  EXPECT_EQ(value(), "configured");
  if (old_config) {
    platform::set_environment("XDG_CONFIG_HOME", *old_config);
  } else {
    platform::unset_environment("XDG_CONFIG_HOME");
  }
}

TEST_F(RegistryFiles, AMalformedLineIsReportedOnceAndTheRestOfTheFileCounts) {
  const fs::path file = dir_ / "install.reg";
  std::ofstream(file, std::ios::binary) << "Windows Registry Editor Version 5.00\n"
                                        << "[HKEY_CURRENT_USER\\SOFTWARE\\T]\n"
                                        << "\"Bad\"=dword:nothex\n"
                                        << "\"V\"=\"kept\"\n";
  platform::set_environment(platform::kRegistryFilesVariable, file.string());
  testing::internal::CaptureStderr();
  EXPECT_EQ(value(), "kept");
  EXPECT_EQ(value(), "kept");
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ(warnings, file.string() + ":3: dword value is not 1 to 8 hex digits; line skipped\n");
}

}  // namespace

namespace {

// A large installation file written an hour ago is read once, not at every
// key opened; a change to it (new content, older or newer time) is seen at
// the next key opened.
TEST_F(RegistryFiles, FilesAreReadAgainOnlyWhenTheyChange) {
  std::string body = "[HKEY_CURRENT_USER\\SOFTWARE\\T]\n\"V\"=\"first\"\n";
  for (int i = 0; i < 100000; ++i) body += "\"N" + std::to_string(i) + "\"=dword:1\n";
  const fs::path file = dir_ / "big.reg";
  std::ofstream(file, std::ios::binary) << "Windows Registry Editor Version 5.00\n\n" << body;
  // Backdating the file lets the rewrite below give it an even older time.
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(file, an_hour_ago);
  platform::set_environment(platform::kRegistryFilesVariable, file.string());

  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(value(), "first");
  const auto first_read = std::chrono::steady_clock::now() - start;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) ASSERT_EQ(value(), "first");
  const auto fifty_more = std::chrono::steady_clock::now() - start;
  // Reading the file each time would take about fifty times as long.
  EXPECT_LT(fifty_more, first_read * 5);

  // The same size, another value, an older time: still seen.
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      << "Windows Registry Editor Version 5.00\n\n"
      << body.replace(body.find("first"), 5, "again");
  fs::last_write_time(file, an_hour_ago - std::chrono::minutes(1));
  EXPECT_EQ(value(), "again");
  // Once the file is removed, the next key opened no longer finds its values.
  fs::remove(file);
  EXPECT_EQ(value(), std::nullopt);
}

}  // namespace
