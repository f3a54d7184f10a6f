// lvsim --preview as a process: a full scene and then an update that moves
// one component, streamed over the live-link protocol, give two pictures
// that differ exactly where the component was and where it went.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "livelink/Installation.h"
#include "livelink/Instances.h"
#include "livelink/Protocol.h"
#include "platform/clock.h"
#include "platform/folder.h"
#include "platform/fs.h"
#include "platform/process_control.h"
#include "platform/registry.h"
#include "platform/socket.h"
#include "preview/Images.h"
#include "preview_scenes.h"
#include "support/files.h"
#include "support/link_client.h"

namespace {

using test_support::here;
using test_support::program;

// The Render command's shape: options, a camera looking down on the XY plane
// (20 by 15 units seen), the document group, the root component with a body
// (a blue square) and one placed component "Part" with a red square.
std::string stream(double part_x, bool full) {
  std::string text =
      "version 9\n\n"
      "load \"orvrtopt.so\" {\n \"import_up_vector\" 2,\n}\n\n"
      "camera \"Active Camera\" {\n projection \"orthographic\"\n window -10 -5 10 5\n"
      " position 0 0 50\n direction 0 0 -1\n up 0 1 0\n}\n\n"
      "group \"Doc\" {\n group \"Doc\" {\n  flags " +
      std::string(full ? "32769" : "1") + "\n  group \"Part\" {\n   flags " +
      (full ? "32769" : "1") + "\n   transform 1 0 0 0 0 1 0 0 0 0 1 0 " + std::to_string(part_x) +
      " 0 0 1\n";
  auto body = [](const std::string& name, const char* corners, const char* colour, int shader) {
    return "   group \"" + name + "\" {\n    flags 1024\n    group \"" + name +
           "\" {\n     flags 65536\n     object \"" + name +
           "\" {\n      geometry \"triangles\" {\n       \"vertices\" [ " + corners +
           " ] ,\n       \"triangles\" [ 0,1,2,0,2,3 ] ,\n      }\n      material \"m\" {\n"
           "       #define shader " +
           std::to_string(shader) + " orv_diffuse {\n        \"diffuse\" " + colour +
           ",\n       }\n       surface " + std::to_string(shader) +
           "\n      }\n     }\n    }\n   }\n";
  };
  if (full) text += body("Plate", "0 0 0,2 0 0,2 2 0,0 2 0", "0.9 0.1 0.1", 1);
  text += "  }\n";
  if (full) text += body("Base", "-2 -6 0,2 -6 0,2 -4 0,-2 -4 0", "0.1 0.1 0.9", 2);
  text += " }\n}\n";
  return text;
}

class LvsimPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("lvsim-preview");
    folder_ = test_support::utf8_of(scratch_->path());
    livelink::Installation i;
    i.version = 9;
    i.executable = program("lvsim");
    i.bin_folder = here();
    i.resource_folder = folder_;
    i.first_port = 30000 + static_cast<int>((platform::current_process_id() * 8) % 20000);
    i.last_port = i.first_port + 7;
    const std::string reg = platform::join_path(folder_, "lvsim.reg");
    ASSERT_TRUE(platform::write_file_atomically(
        reg, livelink::installation_reg({i}, platform::join_path(folder_, "instances"))));
    ASSERT_TRUE(platform::import_registry_file(reg));
  }

  void TearDown() override {
    lvsim_.reset();  // kills it if still running
    scratch_.reset();
  }

  std::string path(const std::string& name) const { return platform::join_path(folder_, name); }
  std::string log() const {
    return platform::read_small_file(path("lvsim.log"), 1 << 20).value_or("(no log)");
  }

  // Starts lvsim with --preview and returns the port it listens on, 0 if none.
  int start() {
    lvsim_ = platform::ChildProcess::start(
        program("lvsim"), {"--log", path("lvsim.log"), "--preview", path("pictures")});
    if (!lvsim_) return 0;
    for (int waited = 0; waited < 20000; waited += 50) {
      for (const auto& r : livelink::running_instances(path("instances"))) {
        if (r.process_id == lvsim_->id()) return r.port;
      }
      platform::sleep_milliseconds(50);
    }
    return 0;
  }

  // Sends one scene stream and waits for lvsim's answer.
  static bool send(int port, const std::string& text) {
    auto socket = support::connect_to_renderer(port, livelink::Request::scene, 1);
    if (!socket) return false;
    livelink::FrameSink sink(*socket);
    if (!sink.write(text.data(), text.size()) || !sink.finish()) return false;
    livelink::Frame answer;
    return livelink::receive_frame(*socket, answer, 20000) == livelink::FrameStatus::ok &&
           answer.type == livelink::FrameType::accepted;
  }

  // Pictures are drawn after lvsim's answer: waits until the log tells of
  // count of them.
  bool wait_for_pictures(size_t count) const {
    for (int waited = 0; waited < 20000; waited += 50) {
      const std::string text = log();
      size_t seen = 0;
      for (size_t at = text.find("written to"); at != std::string::npos;
           at = text.find("written to", at + 1)) {
        ++seen;
      }
      if (seen >= count) return true;
      platform::sleep_milliseconds(50);
    }
    return false;
  }

  std::optional<preview::Picture> picture() const {
    auto bytes = platform::read_small_file(path("pictures/Doc.png"), 64 << 20);
    preview::Picture p;
    std::string problem;
    if (!bytes || !preview::decode_image(*bytes, p, problem)) return std::nullopt;
    return p;
  }

  std::string folder_;
  std::optional<test_support::ScratchFolder> scratch_;
  std::optional<platform::ChildProcess> lvsim_;
};

TEST_F(LvsimPreviewTest, ARenderAndAnUpdateGiveTwoPicturesThatDifferWhereTheEditIs) {
  const int port = start();
  ASSERT_GT(port, 0) << log();
  ASSERT_TRUE(send(port, stream(-6, true))) << log();
  ASSERT_TRUE(wait_for_pictures(1)) << log();
  auto before = picture();
  ASSERT_TRUE(before) << log();
  // The update moves Part from x = -6 to x = 2 and sends no bodies: lvsim
  // keeps those it holds.
  ASSERT_TRUE(send(port, stream(2, false))) << log();
  ASSERT_TRUE(wait_for_pictures(2)) << log();
  auto after = picture();
  ASSERT_TRUE(after) << log();
  ASSERT_EQ(before->width, 1024);
  ASSERT_EQ(before->height, 768);
  ASSERT_EQ(after->width, 1024);

  // The window -10..10 by -5..5 grows to -10..10 by -7.5..7.5: 51.2 pixels a
  // unit. The red square spans x -6..-4 before, 2..4 after, y 0..2.
  const double k = 51.2;
  auto px = [&](double x) { return (x + 10) * k; };
  auto py = [&](double y) { return (7.5 - y) * k; };
  auto in_square = [&](int x, int y, double x0) {
    return x + 1 > px(x0) && x < px(x0 + 2) && y + 1 > py(2) && y < py(0);
  };
  int changed = 0, stray = 0;
  for (int y = 0; y < before->height; ++y) {
    for (int x = 0; x < before->width; ++x) {
      const size_t at = (static_cast<size_t>(y) * before->width + x) * 3;
      const bool same = std::equal(&before->rgb[at], &before->rgb[at] + 3, &after->rgb[at]);
      if (same) continue;
      ++changed;
      if (!in_square(x, y, -6) && !in_square(x, y, 2)) ++stray;
    }
  }
  EXPECT_EQ(stray, 0) << "pixels changed away from the edit";
  // Both squares' areas changed: about 102 by 102 pixels each.
  EXPECT_GT(changed, 2 * 100 * 100);
  auto red_at = [](const preview::Picture& p, double x, double y) {
    const size_t at = (static_cast<size_t>(y) * p.width + static_cast<size_t>(x)) * 3;
    return p.rgb[at] > 200 && p.rgb[at + 1] < 40 && p.rgb[at + 2] < 40;
  };
  EXPECT_TRUE(red_at(*before, px(-5), py(1)));
  EXPECT_FALSE(red_at(*before, px(3), py(1)));
  EXPECT_FALSE(red_at(*after, px(-5), py(1)));
  EXPECT_TRUE(red_at(*after, px(3), py(1)));
  // The blue base, held from the first stream, is in both.
  const size_t base = (static_cast<size_t>(py(-5)) * 1024 + static_cast<size_t>(px(0))) * 3;
  EXPECT_GT(after->rgb[base + 2], 200) << log();
  EXPECT_NE(log().find("Doc.png"), std::string::npos) << log();
}

// A texture that is a pipe is never opened, and a scene too heavy to draw in
// time gets no picture; neither holds up the client's answer or a query.
TEST_F(LvsimPreviewTest, APictureNeverHoldsUpTheRenderer) {
  const std::string fifo = path("fifo.png");
  if (std::system(("mkfifo '" + fifo + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no named pipes here";
  }
  const int port = start();
  ASSERT_GT(port, 0) << log();
  preview_scenes::MeshSpec textured = preview_scenes::square(-1, -1, 1, 1, 0, {0.5f, 0.5f, 0.5f});
  textured.texture = fifo;
  const std::string piped = preview_scenes::scene([&](orvScene_api& api) {
    preview_scenes::top_camera(api, {-1, -1, 1, 1});
    api.begin_group("Doc", true);
    preview_scenes::object(api, textured);
    api.end_group();
  });
  uint64_t start_ms = platform::tick_milliseconds();
  ASSERT_TRUE(send(port, piped)) << log();
  EXPECT_LT(platform::tick_milliseconds() - start_ms, 2000u);
  ASSERT_TRUE(wait_for_pictures(1)) << log();
  EXPECT_NE(log().find("it is not a regular file"), std::string::npos) << log();

  // Large squares placed a thousand times: the answer comes at once, a query
  // is answered while the picture is drawn.
  preview_scenes::MeshSpec big = preview_scenes::square(-50, -50, 50, 50, 0, {0.5f, 0.5f, 0.5f});
  const std::string heavy = preview_scenes::scene([&](orvScene_api& api) {
    preview_scenes::top_camera(api, {-1, -1, 1, 1});
    api.begin_group("Heavy", true);
    for (int i = 0; i < 3000; ++i) preview_scenes::object(api, big);
    api.end_group();
  });
  start_ms = platform::tick_milliseconds();
  ASSERT_TRUE(send(port, heavy)) << log();
  auto query = support::connect_to_renderer(port, livelink::Request::query, 0);
  ASSERT_TRUE(query);
  livelink::Frame answer;
  ASSERT_EQ(livelink::receive_frame(*query, answer, 5000), livelink::FrameStatus::ok);
  EXPECT_NE(answer.payload.find("Heavy"), std::string::npos);
  EXPECT_LT(platform::tick_milliseconds() - start_ms, 3000u);
}

TEST_F(LvsimPreviewTest, AFolderThatCannotBeMadeStopsLvsimAtTheStart) {
  ASSERT_TRUE(platform::write_file_atomically(path("taken"), "a file, not a folder"));
  auto child = platform::ChildProcess::start(
      program("lvsim"), {"--log", path("lvsim.log"), "--preview", path("taken/pictures")});
  ASSERT_TRUE(child);
  EXPECT_EQ(child->wait(20000), 5);
  EXPECT_NE(log().find("cannot create the preview folder"), std::string::npos) << log();
}

}  // namespace
