// The deepest design the stand-in host accepts, exported with lvlink as a
// user would, reads back whole in the scene text reader the renderer uses;
// one level more is refused by the host, not by the renderer.
#include "support/deep_design.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "sceneapi/text/SceneTextReader.h"
#include "support/files.h"
#include "support/scene_capture.h"

namespace {

namespace fs = std::filesystem;

using test_support::readFile;

class DeepDesign : public ::testing::Test {
 protected:
  DeepDesign() {
    std::random_device seed;
    dir_ = fs::temp_directory_path() / ("lv-deep-" + std::to_string(seed()));
    fs::create_directories(dir_);
  }
  ~DeepDesign() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // lvlink's exit status exporting a design of that many levels to out.lvs.
  int export_levels(int levels) {
    std::ofstream(dir_ / "deep.json", std::ios::binary) << deep_design_json(levels);
    const std::string command =
        std::string(LVLINK_COMMAND) + " export \"" + (dir_ / "deep.json").string() + "\" -o \"" +
        (dir_ / "out.lvs").string() + "\" 2> \"" + (dir_ / "err.txt").string() + "\"";
    int status = std::system(command.c_str());
    if (status >= 256) status >>= 8;
    return status;
  }

  fs::path dir_;
};

// How deep the blocks of a scene text go: blocks open at a line's end and
// close at a line's start (exported text has no raw data).
int block_depth(const std::string& text) {
  int depth = 0, deepest = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    if (line[first] == '}') --depth;
    if (line.back() == '{') deepest = std::max(deepest, ++depth);
  }
  return deepest;
}

TEST_F(DeepDesign, TheDeepestDesignExportsAndReadsBack) {
  ASSERT_EQ(export_levels(livelink::kMaxComponentNesting), 0) << readFile(dir_ / "err.txt");
  const std::string scene = readFile(dir_ / "out.lvs");
  // document, root component, one group per level, body, appearance group,
  // object, material, shader
  EXPECT_EQ(block_depth(scene), livelink::kMaxComponentNesting + 7);
  EXPECT_LE(block_depth(scene), livelink::kMaxNesting);

  livelink::ReadError error;
  bool read = false;
  const std::string again = capture_scene(
      [&](orvScene_api& api) { read = livelink::read_scene_text(scene, api, &error); });
  ASSERT_TRUE(read) << livelink::describe(error);
  EXPECT_EQ(again, scene);
}

TEST_F(DeepDesign, OneLevelMoreIsRefusedByTheHost) {
  EXPECT_EQ(export_levels(livelink::kMaxComponentNesting + 1), 2);
  EXPECT_NE(readFile(dir_ / "err.txt").find("nest more than"), std::string::npos)
      << readFile(dir_ / "err.txt");
}

}  // namespace
