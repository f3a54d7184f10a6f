/*
 * Checks the platform file helpers each against its own scratch folder: open_file on a UTF-8 path,
 * including truncation and a missing folder; take_standard_output, which gives the scene the
 * stream behind standard output while later prints go to standard error; read_regular_file into a
 * string or a byte vector under a size limit, with regular_file_problem giving the same reasons;
 * and create_unique_file making distinct new files. The standard output handover rewires the
 * process, so it runs in a death-test child and its results are read back from files afterwards.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/files.h"

namespace fs = std::filesystem;

namespace {

using test_support::utf8_of;

TEST(OpenFile, Utf8NameCreatesThatFileAndTruncates) {
  const test_support::ScratchFolder scratch("lv_platform_open");
  const fs::path& dir = scratch.path();
  const std::string name = "Sc\xC3\xA8ne \xE2\x82\xAC.lvs";  // "Scène €.lvs"
  // The path is built from a u8string so the file system sees the UTF-8 name on every platform,
  // then turned back into UTF-8 bytes for open_file.
  const std::string path = utf8_of(dir / fs::path(std::u8string(name.begin(), name.end())));
  std::FILE* f = platform::open_file(path, "wb+");
  ASSERT_NE(f, nullptr);
  std::fputs("long first content\n", f);
  std::fclose(f);
  // Opening again with "wb+" must truncate: afterwards the file holds only "x\n".
  f = platform::open_file(path, "wb+");
  ASSERT_NE(f, nullptr);
  std::fputs("x\n", f);  // binary: no CR is added on Windows either
  std::fclose(f);

  // GoogleTest as packaged cannot print u8strings, so names compare as UTF-8 bytes.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(utf8_of(e.path().filename()));
  // Exactly one entry, with the same bytes as the name, so no second file was made under another
  // spelling.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], name);
  EXPECT_EQ(test_support::readFile(dir / fs::path(std::u8string(name.begin(), name.end()))), "x\n");
}

TEST(OpenFile, MissingFolderGivesNull) {
  const test_support::ScratchFolder scratch("lv_platform_missing");
  const fs::path& dir = scratch.path();
  // open_file does not create the missing folder; it gives null.
  EXPECT_EQ(platform::open_file(utf8_of(dir / "no" / "such.lvs"), "wb+"), nullptr);
}

// The handover rewires the process's standard output, so it runs in a child.
TEST(TakeStandardOutput, SceneGoesToOldStdoutAndLaterPrintsToStderr) {
  // The death test's child on Windows runs this again: the name is fixed.
  const test_support::ScratchFolder scratch("lv_platform_stdout",
                                            test_support::ScratchFolder::FixedName{});
  const fs::path& dir = scratch.path();
  const std::string out_path = utf8_of(dir / "out.txt");
  const std::string err_path = utf8_of(dir / "err.txt");
  // In the child, both streams are pointed at files before the handover; a null handle exits with
  // 3, which fails the expected code 0.
  EXPECT_EXIT(
      {
        std::freopen(out_path.c_str(), "wb", stdout);
        std::freopen(err_path.c_str(), "wb", stderr);
        std::FILE* scene = platform::take_standard_output();
        if (!scene) std::exit(3);
        std::fputs("scene\nline\n", scene);
        std::printf("chatter\n");
        std::fflush(stdout);
        std::fclose(scene);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The out file holds only the scene text, while the printf after the handover must have gone to
  // the err file.
  EXPECT_EQ(test_support::readFile(out_path), "scene\nline\n");
  EXPECT_NE(test_support::readFile(err_path).find("chatter\n"), std::string::npos);
}

}  // namespace

namespace {

TEST(ReadRegularFile, ReadsTheWholeFileIntoEitherKindOfBuffer) {
  const test_support::ScratchFolder scratch("lv_platform_read_regular");
  const fs::path& dir = scratch.path();
  // The embedded zero byte needs the explicit length of 11, and passing exactly that size as the
  // limit shows that a file at the limit is read.
  const std::string bytes("glTF\0\x01\xff tail", 11);
  std::ofstream(dir / "a.bin", std::ios::binary) << bytes;
  std::string text, why;
  ASSERT_TRUE(platform::read_regular_file(utf8_of(dir / "a.bin"), bytes.size(), text, why)) << why;
  EXPECT_EQ(text, bytes);
  std::vector<unsigned char> raw;
  ASSERT_TRUE(platform::read_regular_file(utf8_of(dir / "a.bin"), 1000, raw, why)) << why;
  EXPECT_EQ(std::string(raw.begin(), raw.end()), bytes);
  EXPECT_EQ(platform::regular_file_problem(utf8_of(dir / "a.bin")), "");
}

TEST(ReadRegularFile, RefusesWhatItMustNotReadWithTheReason) {
  const test_support::ScratchFolder scratch("lv_platform_read_refused");
  const fs::path& dir = scratch.path();
  // 1001 bytes against a limit of 1000 give the size reason.
  std::ofstream(dir / "big.bin", std::ios::binary) << std::string(1001, 'x');
  struct Case {
    fs::path path;
    std::string reason;
  };
  const Case cases[] = {
      {dir / "big.bin", "it holds 1001 bytes, more than the 1000 allowed"},
      {dir, "it is a folder, not a regular file"},
  };
  for (const auto& c : cases) {
    std::string out = "untouched", why;
    EXPECT_FALSE(platform::read_regular_file(utf8_of(c.path), 1000, out, why)) << c.reason;
    EXPECT_EQ(why, c.reason);
  }
  EXPECT_EQ(platform::regular_file_problem(utf8_of(dir)), "it is a folder, not a regular file");
  std::string out, why;
  // For a missing file the reason is not fixed; it only has to be given.
  EXPECT_FALSE(platform::read_regular_file(utf8_of(dir / "missing.bin"), 1000, out, why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(platform::regular_file_problem(utf8_of(dir / "missing.bin")).empty());
}

TEST(CreateUniqueFile, MakesANewFileEachTimeAndNeverOpensOneThatStands) {
  const test_support::ScratchFolder scratch("lv_platform_unique");
  const fs::path& dir = scratch.path();
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string path;
    std::FILE* f = platform::create_unique_file(utf8_of(dir), "scene.", ".tmp", path);
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    const std::string name = utf8_of(fs::path(std::u8string(path.begin(), path.end())).filename());
    EXPECT_EQ(name.rfind("scene.", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
    // At least 16 characters must stand between the prefix and the suffix.
    EXPECT_GE(name.size(), std::string("scene.").size() + 16 + 4) << name;
    names.insert(name);
  }
  // Twenty calls in one folder must give twenty distinct names.
  EXPECT_EQ(names.size(), 20u);
  std::string path;
  // A folder that does not exist gives null rather than a file.
  EXPECT_EQ(platform::create_unique_file(utf8_of(dir / "no" / "such"), "a", "", path), nullptr);
}

}  // namespace
