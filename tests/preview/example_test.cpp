// The bundled example, exported by lvlink as a user would, then drawn: the
// red legs stand where their placements put them (one of them turned), the
// veneer texture covers the top, and the hidden construction block is not
// drawn. lvpreview itself is run as a process on the exported file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "preview_scenes.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using namespace preview_scenes;

using test_support::readFile;

using test_support::RunResult;

// The example in millimetres: plate 0..80 by 0..40, top at z = 5; legs
// 10 by 30 by 30 reaching down to z = -30, the first at (5, 5), the second
// turned a quarter and spanning x 45..75, y 5..15; the hidden block above the
// plate's middle, 20..60 by 10..30 by 5..15.
class ExampleTest : public ::testing::Test {
 protected:
  static constexpr Rgb kVeneer{40, 170, 150};  // the test's texture, one texel

  void SetUp() override {
    fs::create_directories(dir_ / "textures");
    RunResult export_run =
        run(test_support::program("lvlink"),
            "export \"" LV_SOURCE_DIR "/examples/bracket.json\" -o " + quoted(path("bracket.lvs")));
    ASSERT_EQ(export_run.status, 0) << export_run.err;
    text_ = readFile(dir_ / "bracket.lvs");
    ASSERT_NE(text_.find("textures/oak_veneer.png"), std::string::npos);
    preview::Picture texel{1, 1, {uint8_t(kVeneer[0]), uint8_t(kVeneer[1]), uint8_t(kVeneer[2])}};
    std::string problem;
    ASSERT_TRUE(preview::write_png_file(path("textures/oak_veneer.png"), texel, problem));
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string lvpreview() { return test_support::program("lvpreview"); }
  static std::string quoted(const std::string& text) { return "\"" + text + "\""; }

  RunResult run(const std::string& program, const std::string& arguments) const {
    return test_support::run_program(program, arguments, scratch_);
  }

  // The exported text with an orthographic camera along Z added before the
  // scene's groups (the export itself has none).
  std::string with_camera(double z, double direction_z) const {
    std::ostringstream camera;
    camera << "\ncamera \"test\" {\n projection \"orthographic\"\n window -45 -25 45 25\n"
           << " position 40 20 " << z << "\n direction 0 0 " << direction_z << "\n up 0 1 0\n}\n";
    std::string text = text_;
    text.insert(text.find("\ngroup "), camera.str());
    return text;
  }

  test_support::ScratchFolder scratch_{"preview-example"};
  const fs::path& dir_ = scratch_.path();
  std::string text_;
};

TEST_F(ExampleTest, SeenFromAboveTheVeneerCoversTheTopAndTheHiddenBlockIsNotDrawn) {
  auto result = draw(with_camera(100, -1), 360, 200, dir_.string());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
  auto colour_at = [&](preview::Vec3 p) {
    auto at = result.view.project(p);
    return at ? pixel(result.picture, int(at->first), int(at->second)) : Rgb{-1, -1, -1};
  };
  // The top faces the camera: the texel at full light.
  EXPECT_EQ(colour_at({10, 35, 5}), kVeneer);
  EXPECT_EQ(colour_at({75, 3, 5}), kVeneer);
  // Where the hidden block would stand, the veneer shows through.
  EXPECT_EQ(colour_at({40, 20, 15}), kVeneer);
  EXPECT_EQ(colour_at({25, 12, 15}), kVeneer);
  // Beyond the plate's edge only the background.
  auto outside = result.view.project({-3, 20, 5});
  ASSERT_TRUE(outside);
  const int x = int(outside->first), y = int(outside->second);
  EXPECT_EQ(pixel(result.picture, x, y), pixel(background(360, 200), x, y));
}

TEST_F(ExampleTest, SeenFromBelowTheRedLegsStandWhereTheirPlacementsPutThem) {
  auto result = draw(with_camera(-100, 1), 360, 200, dir_.string());
  ASSERT_TRUE(result.ok) << result.error;
  auto colour_at = [&](preview::Vec3 p) {
    auto at = result.view.project(p);
    return at ? pixel(result.picture, int(at->first), int(at->second)) : Rgb{-1, -1, -1};
  };
  // Paint 200, 30, 25 and steel 181, 184, 189 from the design, facing the camera.
  const Rgb red{200, 30, 25}, steel{181, 184, 189};
  EXPECT_EQ(colour_at({10, 20, -30}), red);  // first leg
  EXPECT_EQ(colour_at({60, 10, -30}), red);  // second leg, turned
  // Where the second leg would stand without its quarter turn, and between
  // the legs: the plate's steel underside.
  EXPECT_EQ(colour_at({79, 25, -30}), steel);
  EXPECT_EQ(colour_at({30, 30, -30}), steel);
}

TEST_F(ExampleTest, LvpreviewDrawsTheExportedFileAndWarnsOnceOfAMissingTexture) {
  RunResult ok = run(lvpreview(), quoted(path("bracket.lvs")) + " -o " +
                                      quoted(path("bracket.png")) + " --size 320x240");
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.err, "");
  auto bytes = readFile(dir_ / "bracket.png");
  preview::Picture picture;
  std::string problem;
  ASSERT_TRUE(preview::decode_image(bytes, picture, problem)) << problem;
  EXPECT_EQ(picture.width, 320);
  EXPECT_EQ(picture.height, 240);
  // The default view shows the veneer and some of the red legs.
  int veneer = 0, red = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      Rgb c = pixel(picture, x, y);
      veneer += c[1] > c[0] + 50 && c[2] > c[0] + 40;  // the texel's teal, lit at an angle
      red += c[0] > 100 && c[1] < 40 && c[2] < 40;
    }
  }
  EXPECT_GT(veneer, 320 * 240 / 10);
  EXPECT_GT(red, 100);

  fs::remove(dir_ / "textures" / "oak_veneer.png");
  RunResult missing = run(lvpreview(), quoted(path("bracket.lvs")) + " -o " +
                                           quoted(path("bracket.png")) + " --size 64x48");
  EXPECT_EQ(missing.status, 0) << missing.err;
  const size_t first = missing.err.find("oak_veneer.png");
  ASSERT_NE(first, std::string::npos) << missing.err;
  EXPECT_EQ(missing.err.find("oak_veneer.png", missing.err.find('\n', first)), std::string::npos)
      << missing.err;
}

TEST_F(ExampleTest, LvpreviewRefusesBadSizesAndScenesThatDoNotRead) {
  RunResult size = run(
      lvpreview(), quoted(path("bracket.lvs")) + " -o " + quoted(path("x.png")) + " --size 0x10");
  EXPECT_EQ(size.status, 2);
  EXPECT_NE(size.err.find("refused"), std::string::npos) << size.err;
  EXPECT_FALSE(fs::exists(dir_ / "x.png"));

  std::ofstream(dir_ / "broken.lvs", std::ios::binary)
      << text_.substr(0, text_.size() / 2) << "\n}}}\n";
  RunResult broken = run(lvpreview(), quoted(path("broken.lvs")) + " -o " + quoted(path("x.png")));
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("line "), std::string::npos) << broken.err;
  EXPECT_FALSE(fs::exists(dir_ / "x.png"));
}

}  // namespace
