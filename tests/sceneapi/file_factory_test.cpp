#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "sceneapi/LightFileFactory.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

constexpr char kHeader[] =
    "//---orvane:dal:7---\n"
    "//---import:dal:1---\n"
    "//---id:1---\n"
    "// This is a LumiVex scene file\n"
    "\n";
constexpr char kBanner[] = "LumiVex SceneApi oo 9.1.3  (built Tue Apr 30 15:11:26 2019)";
constexpr char kBannerAndVersion[] =
    "#print \"LumiVex SceneApi oo 9.1.3  (built Tue Apr 30 15:11:26 2019)\"\n"
    "version 9\n"
    "\n";

using test_support::utf8_of;

fs::path path_of(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// start() does not look at the wrapper, which lives in the scene model above
// this layer; any object of that type will do.
orv::orvSceneapi_oo& unused_wrapper() {
  alignas(std::max_align_t) static unsigned char storage[64];
  return *reinterpret_cast<orv::orvSceneapi_oo*>(storage);
}

// What the wrapper writes after start: its banner and the scene version.
void write_empty_scene(orv::LightFileFactory& factory) {
  factory.start(unused_wrapper());
  orvScene_api* api = factory.getSceneApi();
  ASSERT_NE(api, nullptr);
  api->print(kBanner);
  api->version(9);
}

TEST(LightFileFactory, EmptySceneIsHeaderBannerAndVersion) {
  const test_support::ScratchFolder scratch("lv_sceneapi_empty");
  const fs::path file = scratch.path() / "scene.lvs";
  orv::LightFileFactory factory(utf8_of(file));
  write_empty_scene(factory);
  factory.close();
  EXPECT_EQ(factory.getSceneApi(), nullptr);
  EXPECT_EQ(test_support::readFile(file), std::string(kHeader) + kBannerAndVersion);
}

TEST(LightFileFactory, Utf8PathNamesTheFileAndAnExistingFileIsTruncated) {
  const test_support::ScratchFolder scratch("lv_sceneapi_utf8");
  const fs::path& dir = scratch.path();
  const std::string name = "Sc\xC3\xA8ne \xE2\x82\xAC \xE6\x97\xA5.lvs";  // "Scène € 日.lvs"
  const fs::path file = dir / path_of(name);
  {
    std::ofstream old(file, std::ios::binary);
    old << std::string(10000, 'x');
  }
  {
    orv::LightFileFactory factory(utf8_of(dir) + "/" + name);
    write_empty_scene(factory);
    factory.close();
  }
  EXPECT_EQ(test_support::readFile(file), std::string(kHeader) + kBannerAndVersion);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1);
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(utf8_of(entry.path().filename()));
  return names;
}

// The chosen file holds the previous scene until the new one is complete:
// a scene that is abandoned (the export failed, so nobody closed it) or whose
// file cannot be put in place leaves it as it was, and no temporary file
// stays behind.
TEST(LightFileFactory, PreviousFileSurvivesAFailedExport) {
  const test_support::ScratchFolder scratch("lv_sceneapi_keep");
  const fs::path& dir = scratch.path();
  const fs::path file = dir / "scene.lvs";
  const std::string previous = "a good scene\n";
  std::ofstream(file, std::ios::binary) << previous;

  {
    orv::LightFileFactory factory(utf8_of(file));
    write_empty_scene(factory);
    factory.getSceneApi()->write_text(std::string(1 << 20, 'x').c_str());
    EXPECT_EQ(test_support::readFile(file), previous) << "the scene is written beside the file";
  }  // destroyed without close: the export did not finish
  EXPECT_EQ(test_support::readFile(file), previous);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"scene.lvs"});

  {
    // The move into place fails: a folder has taken the file's place.
    orv::LightFileFactory factory(utf8_of(file));
    write_empty_scene(factory);
    fs::remove(file);
    fs::create_directory(file);
    testing::internal::CaptureStderr();
    EXPECT_THROW(factory.close(), std::runtime_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("closing file: ", 0), 0u);
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"scene.lvs"});
  }
  fs::remove(file);

  // A completed export replaces the file.
  std::ofstream(file, std::ios::binary) << previous;
  orv::LightFileFactory factory(utf8_of(file));
  write_empty_scene(factory);
  factory.close();
  EXPECT_EQ(test_support::readFile(file), std::string(kHeader) + kBannerAndVersion);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"scene.lvs"});
}

TEST(LightFileFactory, ClosingTwiceOrDestroyingAfterCloseClosesOnce) {
  const test_support::ScratchFolder scratch("lv_sceneapi_twice");
  const fs::path file = scratch.path() / "scene.lvs";
  orv::LightFileFactory factory(utf8_of(file));
  write_empty_scene(factory);
  factory.close();
  EXPECT_NO_THROW(factory.close());
  factory.start(unused_wrapper());  // closed: nothing to write to
  EXPECT_EQ(test_support::readFile(file), std::string(kHeader) + kBannerAndVersion);
}

TEST(LightFileFactory, UnopenableFileGivesTheErrorLineAndTheQuotedPath) {
  const test_support::ScratchFolder scratch("lv_sceneapi_missing");
  const std::string path = utf8_of(scratch.path() / "no" / "such.lvs");
  testing::internal::CaptureStderr();
  try {
    orv::LightFileFactory factory(path);
    ADD_FAILURE() << "opened a file in a missing folder";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "could not open file: \"" + path + "\"");
  }
  const std::string error_line = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error_line.rfind("opening file: ", 0), 0u) << error_line;
  EXPECT_EQ(error_line.back(), '\n');
}

// "-" hands the scene to the process's standard output and points standard
// output at standard error, so it runs in a child process.
TEST(LightFileFactory, DashWritesToStandardOutput) {
  // The death test's child on Windows runs this again: the name is fixed.
  const test_support::ScratchFolder scratch("lv_sceneapi_dash",
                                            test_support::ScratchFolder::FixedName{});
  const fs::path& dir = scratch.path();
  const std::string out_path = utf8_of(dir / "out.txt");
  const std::string err_path = utf8_of(dir / "err.txt");
  EXPECT_EXIT(
      {
        if (!std::freopen(out_path.c_str(), "wb", stdout)) std::exit(3);
        if (!std::freopen(err_path.c_str(), "wb", stderr)) std::exit(4);
        {
          orv::LightFileFactory factory("-");
          write_empty_scene(factory);
          std::printf("chatter\n");
          std::fflush(stdout);
          factory.close();
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(test_support::readFile(out_path), std::string(kHeader) + kBannerAndVersion);
  EXPECT_NE(test_support::readFile(err_path).find("chatter\n"), std::string::npos);
}

// A device that is always full, written directly as any device is.
bool full_device_here() { return platform::is_special_file("/dev/full"); }

// A disk that fills up during the scene must not pass for a written file.
TEST(LightFileFactory, WriteErrorsSurfaceWhenTheFactoryCloses) {
  if (!full_device_here()) GTEST_SKIP() << "no /dev/full device on this system";
  for (const size_t scene_size : {size_t{10}, size_t{1} << 20}) {
    orv::LightFileFactory factory("/dev/full");
    write_empty_scene(factory);
    const std::string text(scene_size, 'x');
    factory.getSceneApi()->write_text(text.c_str());
    testing::internal::CaptureStderr();
    try {
      factory.close();
      ADD_FAILURE() << "close reported success for a scene of " << scene_size << " bytes";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "could not close file");
    }
    const std::string error_line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error_line.rfind("closing file: ", 0), 0u) << error_line;
    EXPECT_NO_THROW(factory.close());
  }
}

TEST(LightFileFactory, FailureWhileDestroyingOnlyPrintsTheErrorLine) {
  if (!full_device_here()) GTEST_SKIP() << "no /dev/full device on this system";
  testing::internal::CaptureStderr();
  {
    orv::LightFileFactory factory("/dev/full");
    write_empty_scene(factory);
  }
  const std::string error_line = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error_line.rfind("closing file: ", 0), 0u) << error_line;
}

}  // namespace
