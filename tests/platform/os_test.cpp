// Processes, dynamic libraries, time, environment and file checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <thread>

#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/fs.h"
#include "platform/private_folder.h"
#include "platform/process.h"
#include "platform/program.h"
#include "platform/socket.h"
#include "support/files.h"
#include "support/reg_fixture.h"

namespace fs = std::filesystem;
using reg_fixture::utf8_of;

namespace {

// Gives each test its own scratch folder from test_support::ScratchFolder. `dir_` must be declared
// after `scratch_`, because members are built in declaration order and `dir_` refers to the path
// `scratch_` holds.
class Scratch : public testing::Test {
 protected:
  test_support::ScratchFolder scratch_{"lv_os"};
  const fs::path& dir_ = scratch_.path();
};

// Test programs and libraries are built beside the tests, in the folder the
// tests run in.
std::string built(const std::string& name) { return utf8_of(fs::current_path() / name); }

// Polls up to 300 times at 100 ms, about 30 seconds in all. The final check counts a file that
// appears after the last sleep.
bool wait_for_file(const fs::path& file) {
  for (int attempt = 0; attempt < 300 && !fs::exists(file); ++attempt) {
    platform::sleep_milliseconds(100);
  }
  return fs::exists(file);
}

// The child inherits the variable naming the marker file. The launched test program is expected to
// write its argument count and working directory there. `start_process` is not waited on, so the
// test polls for the file.
TEST_F(Scratch, StartedProgramRunsWithOurEnvironmentAndDirectory) {
  const fs::path marker = dir_ / "marker.txt";
  ASSERT_TRUE(platform::set_environment("LVTEST_LAUNCH_MARKER", utf8_of(marker)));
  ASSERT_TRUE(platform::start_process(built(LVTEST_LAUNCH_PROGRAM)));
  ASSERT_TRUE(wait_for_file(marker));
  std::ifstream in(marker);
  std::string arguments, directory;
  std::getline(in, arguments);
  std::getline(in, directory);
  EXPECT_EQ(arguments, "arguments: 0");
  EXPECT_EQ(fs::path(directory), fs::current_path());
}

// A missing file, a text file, a folder and an empty string must each fail to start.
TEST_F(Scratch, StartingWhatIsNoProgramFails) {
  std::ofstream(dir_ / "not_a_program.txt") << "text";
  for (const std::string& path :
       {utf8_of(dir_ / "missing.exe"), utf8_of(dir_ / "not_a_program.txt"), utf8_of(dir_),
        std::string()}) {
    EXPECT_FALSE(platform::start_process(path)) << path;
  }
}

// The copy's name has a space and a non-ASCII character, so loading also checks that UTF-8 paths
// reach the loader intact.
TEST_F(Scratch, LibrariesLoadByPathAndHandOutTheirSymbols) {
  const fs::path copy = dir_ / u8"symbols \u00e9.so";
  fs::copy_file(fs::path(built(LVTEST_SYMBOL_LIBRARY)), copy);
  platform::LibraryHandle library = platform::load_library(utf8_of(copy));
  ASSERT_NE(library, nullptr);
  // `library_symbol` returns an untyped address, which is cast to the exported function's type
  // before the call.
  const auto answer =
      reinterpret_cast<int (*)()>(platform::library_symbol(library, "lvtest_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(platform::library_symbol(library, "lvtest_missing"), nullptr);
  platform::release_library(library);

  // A failed load keeps the loader's reason, which differs by cause.
  std::ofstream(dir_ / "garbage.so") << "not a library";
  EXPECT_EQ(platform::load_library(utf8_of(dir_ / "garbage.so")), nullptr);
  // Each reason is read right after its failed load, before another load can replace it.
  const std::string notALibrary = platform::last_library_error();
  EXPECT_EQ(platform::load_library(utf8_of(dir_ / "missing.so")), nullptr);
  const std::string missing = platform::last_library_error();
  EXPECT_FALSE(notALibrary.empty());
  EXPECT_FALSE(missing.empty());
  EXPECT_NE(notALibrary, missing);
  // A null handle gives a null symbol, and releasing null is accepted.
  EXPECT_EQ(platform::library_symbol(nullptr, "lvtest_answer"), nullptr);
  platform::release_library(nullptr);
}

TEST(Program, ExecutablePathNamesTheRunningProgram) {
  const auto path = platform::executable_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(fs::path(*path).is_absolute()) << *path;
  EXPECT_EQ(fs::path(*path).stem().string(), "platform_tests");
  EXPECT_TRUE(platform::is_readable_file(*path)) << *path;
}

TEST(Clock, LocalTimeAndTicks) {
  const auto text = platform::local_time_text();
  ASSERT_TRUE(text.has_value());
  // Only 24-hour HH:MM:SS text matches, so "24:00:00" fails.
  EXPECT_TRUE(std::regex_match(*text, std::regex("([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]")))
      << *text;
  const uint64_t before = platform::tick_milliseconds();
  platform::sleep_milliseconds(60);
  const uint64_t after = platform::tick_milliseconds();
  // Asks for 60 ms but accepts 40, leaving room for coarse ticks. The subtraction is unsigned and
  // relies on the clock not going backwards.
  EXPECT_GE(after - before, 40u);  // tick counters may be as coarse as 16 ms
}

TEST(Environment, SetReadAndUnset) {
  // A backslash, a space and non-ASCII UTF-8 bytes must come back unchanged.
  const std::string value = "C:\\Folder \xE2\x82\xAC";
  ASSERT_TRUE(platform::set_environment("LVTEST_VARIABLE", value));
  EXPECT_EQ(platform::get_environment("LVTEST_VARIABLE"), value);
  ASSERT_TRUE(platform::unset_environment("LVTEST_VARIABLE"));
  // An unset variable reads as `nullopt`, not as an empty string.
  EXPECT_EQ(platform::get_environment("LVTEST_VARIABLE"), std::nullopt);
}

TEST_F(Scratch, FileChecks) {
  const fs::path file = dir_ / u8"caf\u00e9.bin";
  std::ofstream(file, std::ios::binary) << std::string(1234, 'x');
  EXPECT_EQ(platform::file_size(utf8_of(file)), 1234u);
  EXPECT_EQ(platform::file_size(utf8_of(dir_ / "missing")), std::nullopt);
  // A folder has no file size, just as a missing path has none.
  EXPECT_EQ(platform::file_size(utf8_of(dir_)), std::nullopt);
  EXPECT_TRUE(platform::is_readable_file(utf8_of(file)));
  EXPECT_FALSE(platform::is_readable_file(utf8_of(dir_)));
  EXPECT_FALSE(platform::is_readable_file(utf8_of(dir_ / "missing")));
  EXPECT_FALSE(platform::is_readable_file(""));
  EXPECT_TRUE(platform::is_directory(utf8_of(dir_)));
  EXPECT_FALSE(platform::is_directory(utf8_of(file)));
  EXPECT_FALSE(platform::is_directory(""));
  // The name written as raw UTF-8 bytes must reach the same file created from the u8 path, so
  // sizes match.
  const std::string joined = platform::join_path(utf8_of(dir_), "caf\xC3\xA9.bin");
  EXPECT_EQ(platform::file_size(joined), 1234u) << joined;
}

// The folder of a path as each system reads it: a backslash separates only
// on Windows, where a drive stays with its folder.
TEST(Paths, FolderOfAPathKeepsRootsAndDrives) {
  // Each case gives the expected folder on POSIX and on Windows. For example, on POSIX
  // "a\\b\\scene.lvs" is one name with no folder, so it gives "."; on Windows it gives "a\\b".
  // "C:scene.lvs" gives "C:." on Windows, relative on its drive.
  struct Case {
    const char* path;
    const char* posix;
    const char* windows;
  };
  const Case cases[] = {
      {"scene.lvs", ".", "."},
      {"", ".", "."},
      {"out/scene.lvs", "out", "out"},
      {"/scene.lvs", "/", "/"},
      {"/a/b/", "/a/b", "/a/b"},
      {"a//b", "a", "a"},
      {"//b", "/", "/"},
      {"a\\b\\scene.lvs", ".", "a\\b"},
      {"a\\b/scene.lvs", "a\\b", "a\\b"},
      {"C:\\scene.lvs", ".", "C:\\"},
      {"C:/dir\\scene.lvs", "C:", "C:/dir"},
      {"C:scene.lvs", ".", "C:."},
      {"\\\\server\\share\\scene.lvs", ".", "\\\\server\\share"},
  };
  // The platform is detected by its separator, so one table serves both.
  const bool windows = platform::path_separator() == '\\';
  for (const Case& c : cases) {
    EXPECT_EQ(platform::folder_of(c.path), windows ? c.windows : c.posix) << c.path;
  }
}

// A separator is added only when the left part does not already end with one. For example, "/"
// plus "x.png" gives "/x.png", while "." gets a separator added.
TEST(Paths, JoiningToARootAddsNoSecondSeparator) {
  const std::string s(1, platform::path_separator());
  EXPECT_EQ(platform::join_path("out", "x.png"), "out" + s + "x.png");
  EXPECT_EQ(platform::join_path("/", "x.png"), "/x.png");
  EXPECT_EQ(platform::join_path("out/", "x.png"), "out/x.png");
  EXPECT_EQ(platform::join_path(platform::folder_of("/scene.lvs"), "x.png"), "/x.png");
  EXPECT_EQ(platform::join_path(platform::folder_of("scene.lvs"), "x.png"), "." + s + "x.png");
  if (s == "\\") {
    EXPECT_EQ(platform::join_path(platform::folder_of("C:\\scene.lvs"), "x.png"), "C:\\x.png");
    EXPECT_EQ(platform::join_path(platform::folder_of("C:scene.lvs"), "x.png"), "C:.\\x.png");
  }
}

// Relative paths are taken against the current folder; ".." is resolved by
// name, so a path that only seems to be below is not.
TEST(Paths, APathBelowAFolderIsNamedRelativeToIt) {
  // `path_below` gives the rest of the path when it lies strictly inside the folder, and `nullopt`
  // otherwise. The folder itself is not below itself, and "outer" only shares a prefix with "out".
  // For example, "out/../a.png" resolves to "a.png", which is outside.
  struct Case {
    const char* path;
    const char* folder;
    std::optional<std::string> below;
  };
  const Case cases[] = {
      {"out/tex/a.png", "out", "tex/a.png"},  {"out/a.png", "out/", "a.png"},
      {"./out/../out/a.png", "out", "a.png"}, {"out/../a.png", "out", std::nullopt},
      {"a.png", "out", std::nullopt},         {"out", "out", std::nullopt},
      {"outer/a.png", "out", std::nullopt},   {"a.png", ".", "a.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::path_below(c.path, c.folder), c.below) << c.path << " in " << c.folder;
  }
  // Absolute and relative forms may be mixed on either side.
  const std::string absolute = platform::absolute_path("out/tex/a.png");
  EXPECT_EQ(platform::path_below(absolute, "out"), "tex/a.png");
  EXPECT_EQ(platform::path_below("out/a.png", platform::absolute_path("out")), "a.png");
}

TEST(Sockets, ASendToAPeerThatReadsNothingFailsAfterItsStallLimit) {
  // Port 0 lets the system choose, and `local_port` reports the choice.
  auto listener = platform::Socket::listen_loopback(0);
  ASSERT_TRUE(listener);
  auto client = platform::Socket::connect_to("127.0.0.1", listener->local_port(), 2000);
  ASSERT_TRUE(client);
  auto server = listener->accept_connection(2000);
  ASSERT_TRUE(server);
  const std::string bytes(32u << 20, 'x');  // far more than the socket buffers hold
  const uint64_t start = platform::tick_milliseconds();
  // 32 MiB cannot fit in the buffers of a peer that never reads, so the send stalls. It must fail
  // after about the 300 ms limit; 250 allows for coarse ticks.
  EXPECT_FALSE(client->send_all(bytes.data(), bytes.size(), 300));
  const uint64_t elapsed = platform::tick_milliseconds() - start;
  EXPECT_GE(elapsed, 250u);
  EXPECT_LT(elapsed, 10000u);

  // A peer that reads takes everything, however often the buffers fill.
  auto second = platform::Socket::connect_to("127.0.0.1", listener->local_port(), 2000);
  ASSERT_TRUE(second);
  auto reader = listener->accept_connection(2000);
  ASSERT_TRUE(reader);
  size_t received = 0;
  // `received` is written only by this thread and read only after `join`.
  std::thread drain([&] {
    std::string block(65536, '\0');
    long got;
    while ((got = reader->receive(block.data(), block.size(), 5000)) > 0) {
      received += static_cast<size_t>(got);
    }
  });
  // The same 300 ms limit lets a send to a draining peer carry all 32 MiB, so the limit bounds
  // each stall, not the whole send.
  EXPECT_TRUE(second->send_all(bytes.data(), bytes.size(), 300));
  // Shutting down the send side lets `receive` report the end, which stops the drain loop.
  second->shutdown_send();
  drain.join();
  EXPECT_EQ(received, bytes.size());
}

TEST_F(Scratch, PrivateFoldersAreTheUsersOwn) {
  const fs::path fresh = dir_ / "a" / "fresh";
  // Missing parents ("a") are created along with the folder.
  ASSERT_EQ(platform::private_folder(utf8_of(fresh)), utf8_of(fresh));
  EXPECT_TRUE(fs::is_directory(fresh));
  EXPECT_EQ(platform::private_folder(""), std::nullopt);
  std::ofstream(dir_ / "file") << "x";
  EXPECT_EQ(platform::private_folder(utf8_of(dir_ / "file")), std::nullopt);

  const std::string localData =
      platform::path_separator() == '\\' ? "LOCALAPPDATA" : "XDG_CACHE_HOME";
  const auto saved = platform::get_environment(localData);
  const auto savedRuntime = platform::get_environment("XDG_RUNTIME_DIR");
  // With the runtime folder unset, `user_private_folder` must fall back to the cache variable set
  // next.
  platform::unset_environment("XDG_RUNTIME_DIR");
  ASSERT_TRUE(platform::set_environment(localData, utf8_of(dir_ / "cache")));
  EXPECT_EQ(platform::user_private_folder("records"), utf8_of(dir_ / "cache" / "records"));
  // Both variables are restored before the POSIX-only return, so Windows runs leave the
  // environment as they found it.
  if (savedRuntime) platform::set_environment("XDG_RUNTIME_DIR", *savedRuntime);
  if (saved) {
    platform::set_environment(localData, *saved);
  } else {
    platform::unset_environment(localData);
  }
  if (platform::path_separator() == '\\') return;  // access rules below are POSIX modes

  // A new private folder gets exactly owner read, write and search.
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);
  // Folders that others may write to, or that are links, are refused.
  const fs::path shared = dir_ / "shared";
  fs::create_directories(shared);
  // Write access for group or others makes a folder refused. Read access alone is accepted.
  fs::permissions(shared, fs::perms::all);
  EXPECT_EQ(platform::private_folder(utf8_of(shared)), std::nullopt);
  fs::permissions(shared, fs::perms::owner_all | fs::perms::group_write);
  EXPECT_EQ(platform::private_folder(utf8_of(shared)), std::nullopt);
  fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(platform::private_folder(utf8_of(shared)), utf8_of(shared));
  // A link to a private folder is refused even though its target is acceptable.
  fs::create_directory_symlink(fresh, dir_ / "link");
  EXPECT_EQ(platform::private_folder(utf8_of(dir_ / "link")), std::nullopt);
  // The runtime folder comes first when it is the user's own.
  ASSERT_TRUE(platform::set_environment("XDG_RUNTIME_DIR", utf8_of(fresh)));
  EXPECT_EQ(platform::user_private_folder("records"), utf8_of(fresh / "records"));
  // `shared.parent_path()` is `dir_`, so this points the runtime variable at the link. The result
  // must not lie under it.
  ASSERT_TRUE(platform::set_environment("XDG_RUNTIME_DIR", utf8_of(shared.parent_path() / "link")));
  EXPECT_NE(platform::user_private_folder("records"), utf8_of(dir_ / "link" / "records"));
  if (savedRuntime) {
    platform::set_environment("XDG_RUNTIME_DIR", *savedRuntime);
  } else {
    platform::unset_environment("XDG_RUNTIME_DIR");
  }
}

TEST_F(Scratch, NoFollowOpensRefuseASymbolicLink) {
  const fs::path target = dir_ / "target.txt";
  std::ofstream(target) << "keep";
  // Mode "a" creates the missing file, and the 4 bytes written show the handle works.
  std::FILE* f = platform::open_file_no_follow(utf8_of(dir_ / "plain.txt"), "a");
  ASSERT_NE(f, nullptr);
  std::fputs("line", f);
  std::fclose(f);
  EXPECT_EQ(fs::file_size(dir_ / "plain.txt"), 4u);
  std::error_code linked;
  fs::create_symlink(target, dir_ / "link.txt", linked);
  // Creating a link can fail where the user lacks that right, and the rest then has nothing to
  // test.
  if (linked) GTEST_SKIP() << "no symbolic links here";
  for (const char* mode : {"a", "w"}) {
    EXPECT_EQ(platform::open_file_no_follow(utf8_of(dir_ / "link.txt"), mode), nullptr) << mode;
  }
  // Neither mode may truncate or append to the link's target.
  EXPECT_EQ(fs::file_size(target), 4u);
}

}  // namespace
