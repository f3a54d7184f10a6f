// Pictures of small scenes, checked against what the camera, the transforms
// and the lighting predict: where surfaces land, with which colour, and what
// happens to input that cannot be drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>

#include "platform/clock.h"
#include "platform/folder.h"
#include "platform/fs.h"
#include "preview_scenes.h"
#include "support/files.h"

namespace {

using namespace preview_scenes;

constexpr double kPi = 3.14159265358979323846;

struct Rect {
  double left, top, right, bottom;  // picture coordinates
};

// Every pixel whose square lies wholly inside rect has the colour; every
// pixel wholly outside it shows the background.
void expect_rectangle(const preview::Picture& picture, const preview::Picture& bg, Rect rect,
                      Rgb colour) {
  int inside = 0, outside = 0, wrong = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const bool in =
          x >= rect.left && x + 1 <= rect.right && y >= rect.top && y + 1 <= rect.bottom;
      const bool out =
          x + 1 <= rect.left || x >= rect.right || y + 1 <= rect.top || y >= rect.bottom;
      if (in) {
        ++inside;
        if (!near(pixel(picture, x, y), colour) && wrong++ < 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " inside is not the surface colour";
        }
      } else if (out) {
        ++outside;
        if (pixel(picture, x, y) != pixel(bg, x, y) && wrong++ < 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " outside is not the background";
        }
      }
    }
  }
  EXPECT_GT(inside, 0);
  EXPECT_GT(outside, 0);
  EXPECT_EQ(wrong, 0);
}

TEST(PreviewCamera, AUnitCubeCoversTheRectangleThePerspectiveProjectionPredicts) {
  const std::array<float, 3> colour{0.8f, 0.2f, 0.1f};
  const std::string text = scene([&](orvScene_api& api) {
    perspective_camera(api, {0, 0, 5}, {0, 0, -1}, 60);
    object(api, box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, colour));
  });
  const int w = 200, h = 100;
  auto result = draw(text, w, h);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_FALSE(result.nothing_visible);
  EXPECT_EQ(result.stats.triangles_drawn, 12u);
  // The front face (z = 0.5, 4.5 ahead) is the silhouette. The vertical
  // field of view is 60 degrees; the picture is twice as wide as high.
  const double half_h = std::tan(30 * kPi / 180), half_w = half_h * w / h;
  const double sx = 0.5 / 4.5 / half_w, sy = 0.5 / 4.5 / half_h;
  const Rect rect{(1 - sx) / 2 * w, (1 - sy) / 2 * h, (1 + sx) / 2 * w, (1 + sy) / 2 * h};
  // Seen straight on, the front face gets the full headlight.
  expect_rectangle(result.picture, background(w, h), rect, lit(colour, 1.0));
}

// The lit colour: base * (ambient + headlight * |n . view direction|), with
// the triangle's own normal or the normals the mesh gives.
TEST(PreviewCamera, SurfacesAreLitByTheHeadlightByTheirAngleToTheView) {
  const std::array<float, 3> colour{0.9f, 0.6f, 0.3f};
  // A camera above and in front: direction (0, -0.6, -0.8).
  const std::string cube = scene([&](orvScene_api& api) {
    perspective_camera(api, {0, 3, 4}, {0, -3, -4}, 40);
    object(api, box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, colour));
  });
  auto result = draw(cube, 160, 120);
  ASSERT_TRUE(result.ok) << result.error;
  struct Case {
    preview::Vec3 point;
    double facing;
  } cases[] = {{{0, 0, 0.5}, 0.8}, {{0, 0.5, 0}, 0.6}};
  for (const auto& c : cases) {
    auto at = result.view.project(c.point);
    ASSERT_TRUE(at);
    EXPECT_PRED3(near, pixel(result.picture, int(at->first), int(at->second)),
                 lit(colour, c.facing), 1)
        << "face centre " << c.point.x << "," << c.point.y << "," << c.point.z;
  }

  // Given normals win over the triangle's: a square facing the camera whose
  // normals lean 36.87 degrees away is lit as a leaning surface.
  MeshSpec leaning = square(-1, -1, 1, 1, 0, colour);
  for (int i = 0; i < 4; ++i) leaning.normals.insert(leaning.normals.end(), {0, 0.6f, 0.8f});
  auto given = draw(scene([&](orvScene_api& api) {
                      top_camera(api, {-2, -2, 2, 2});
                      object(api, leaning);
                    }),
                    100, 100);
  ASSERT_TRUE(given.ok) << given.error;
  EXPECT_PRED3(near, pixel(given.picture, 50, 50), lit(colour, 0.8), 1);
}

TEST(PreviewCamera, AnOrthographicWindowMapsToThePictureWithoutStretching) {
  const std::array<float, 3> colour{0.1f, 0.7f, 0.2f};
  const int w = 200, h = 100;
  const preview::Picture bg = background(w, h);
  // The square (0..1, 0..1) fills the top half of the right half of the
  // picture when the window spans -2..2 by -1..1; a window of another shape
  // grows about its centre to that, and distance does not change the size.
  struct Case {
    std::array<float, 4> window;
    float z;
  } cases[] = {
      {{-2, -1, 2, 1}, 0}, {{-1, -1, 1, 1}, 0}, {{-2, -0.5f, 2, 0.5f}, 0}, {{-2, -1, 2, 1}, -60}};
  for (const auto& c : cases) {
    SCOPED_TRACE("window " + std::to_string(c.window[0]) + " " + std::to_string(c.window[1]) +
                 ", z " + std::to_string(c.z));
    auto result = draw(scene([&](orvScene_api& api) {
                         top_camera(api, c.window);
                         object(api, square(0, 0, 1, 1, c.z, colour));
                       }),
                       w, h);
    ASSERT_TRUE(result.ok) << result.error;
    expect_rectangle(result.picture, bg, {100, 0, 150, 50}, lit(colour, 1.0));
  }
}

TEST(PreviewScene, GroupTransformsComposeFromTheInnermostOutwards) {
  const std::array<float, 3> colour{0.2f, 0.3f, 0.9f};
  const int w = 200, h = 100;
  // Outer group: translate by (2, 0, 0) after scaling by 2. Inner group: a
  // quarter turn about Z. The square's centre (1, 0, 0) lands at (2, 2, 0)
  // and its side of 0.5 becomes 1.
  const std::string text = scene([&](orvScene_api& api) {
    top_camera(api, {-5, -5, 5, 5});
    api.begin_group("outer", true);
    const double outer[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 0, 0, 1};
    api.transform(outer);
    api.begin_group("inner", true);
    const double quarter[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    api.transform(quarter);
    object(api, square(0.75f, -0.25f, 1.25f, 0.25f, 0, colour));
    api.end_group();
    api.end_group();
  });
  auto result = draw(text, w, h);
  ASSERT_TRUE(result.ok) << result.error;
  // The window grows to -10..10 by -5..5: 10 pixels a unit.
  expect_rectangle(result.picture, background(w, h), {115, 25, 125, 35}, lit(colour, 1.0));
}

// A mesh defined once and placed twice by instance geometries; the definition
// itself is not part of the picture, and an instance of an id never defined
// is skipped with a warning.
TEST(PreviewScene, DefinedMeshesAreDrawnWhereTheirInstancesArePlaced) {
  const std::array<float, 3> colour{0.9f, 0.5f, 0.1f};
  const int w = 200, h = 100;
  const std::string text = scene([&](orvScene_api& api) {
    top_camera(api, {-10, -5, 10, 5});
    api.begin_object("tile", false);
    api.id(7);
    api.begin_geometry("triangles");
    const float vertices[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const int32_t triangles[6] = {0, 1, 2, 0, 2, 3};
    orvArray va{vertices, 4}, ta{triangles, 6};
    api.parameter("vertices", ORV_ARRAY + ORV_FLOAT3, &va);
    api.parameter("triangles", ORV_ARRAY + ORV_INT, &ta);
    api.end_geometry();
    api.end_object();
    double x = -6;
    for (int id : {7, 7, 8}) {
      api.begin_group("placed", true);
      const double placement[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 2, 0, 1};
      x += 5;
      api.transform(placement);
      api.begin_object("", true);
      api.begin_geometry("instance");
      api.parameter("id", ORV_INT, &id);
      api.end_geometry();
      api.begin_material("m", true);
      api.begin_shader(nullptr, "orv_diffuse");
      api.parameter("diffuse", ORV_FLOAT3, colour.data());
      ShaderBuffer* shader = api.current_shader();
      api.end_shader();
      api.assign_shader(ORV_SURFACE, shader);
      api.end_material();
      api.end_object();
      api.end_group();
    }
  });
  auto result = draw(text, w, h);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_NE(result.warnings[0].find("1 instance(s)"), std::string::npos) << result.warnings[0];
  // 10 pixels a unit; the tiles at x -6 and -1, y 2..3.
  const preview::Picture bg = background(w, h);
  EXPECT_EQ(pixel(result.picture, 45, 25), lit(colour, 1.0));
  EXPECT_EQ(pixel(result.picture, 95, 25), lit(colour, 1.0));
  EXPECT_EQ(pixel(result.picture, 145, 25), pixel(bg, 145, 25));  // the unknown id
  EXPECT_EQ(pixel(result.picture, 105, 45), pixel(bg, 105, 45));  // the definition's own place
}

// The arrays of a mesh may come as text, as raw blocks, or element by
// element: the same mesh gives the same picture.
TEST(PreviewScene, EveryArrayFormGivesTheSamePicture) {
  const float vertices[12] = {-1, -1, 0, 1, -1, 0, 0.5f, 1, 0, -1, 0.5f, 0};
  const int32_t triangles[6] = {0, 1, 2, 0, 2, 3};
  auto body = [&](orvScene_api& api, bool by_element) {
    top_camera(api, {-2, -2, 2, 2});
    api.begin_object("mesh", true);
    api.begin_geometry("triangles");
    if (by_element) {
      api.begin_array("vertices");
      for (int i = 0; i < 4; ++i) api.array_element(ORV_FLOAT3, &vertices[3 * i]);
      api.end_array();
      api.begin_array("triangles");
      for (int32_t t : triangles) api.array_element(ORV_INT, &t);
      api.end_array();
    } else {
      orvArray va{vertices, 4}, ta{triangles, 6};
      api.parameter("vertices", ORV_ARRAY + ORV_FLOAT3, &va);
      api.parameter("triangles", ORV_ARRAY + ORV_INT, &ta);
    }
    api.end_geometry();
    api.end_object();
  };
  auto text = draw(scene([&](orvScene_api& api) { body(api, false); }), 60, 60);
  auto raw = draw(scene([&](orvScene_api& api) { body(api, false); }, true), 60, 60);
  auto elements = draw(scene([&](orvScene_api& api) { body(api, true); }), 60, 60);
  ASSERT_TRUE(text.ok && raw.ok && elements.ok) << text.error << raw.error << elements.error;
  EXPECT_EQ(text.stats.triangles_drawn, 2u);
  EXPECT_FALSE(text.nothing_visible);
  EXPECT_EQ(raw.picture.rgb, text.picture.rgb);
  EXPECT_EQ(elements.picture.rgb, text.picture.rgb);
}

// Each quadrant of a 2 by 2 texture on a square with texture coordinates 0
// to 1: the first image row is the top (v = 1).
TEST(PreviewSurface, ATexturesColoursAppearWhereItsCoordinatesPutThem) {
  const test_support::ScratchFolder scratch("preview-test");
  const std::filesystem::path& dir = scratch.path();
  std::filesystem::create_directories(dir / "maps");
  const std::string folder = dir.string();
  preview::Picture texture{2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0}};
  std::string problem;
  ASSERT_TRUE(preview::write_png_file((dir / "maps" / "quads.png").string(), texture, problem))
      << problem;

  struct Case {
    const char* name;
    std::string texture, scene_folder;
  } cases[] = {{"beside the scene", "maps/quads.png", folder},
               {"absolute", (dir / "maps" / "quads.png").string(), ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MeshSpec textured = square(-1, -1, 1, 1, 0, {0.5f, 0.5f, 0.5f});
    textured.texture = c.texture;
    auto result = draw(scene([&](orvScene_api& api) {
                         top_camera(api, {-1, -1, 1, 1});
                         object(api, textured);
                       }),
                       100, 100, c.scene_folder);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    EXPECT_EQ(pixel(result.picture, 25, 25), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(result.picture, 75, 25), (Rgb{0, 255, 0}));
    EXPECT_EQ(pixel(result.picture, 25, 75), (Rgb{0, 0, 255}));
    EXPECT_EQ(pixel(result.picture, 75, 75), (Rgb{255, 255, 0}));
  }

  // Two materials naming one missing file: one warning, and the diffuse
  // colour drawn instead.
  const std::array<float, 3> colour{0.3f, 0.6f, 0.9f};
  MeshSpec left = square(-1, -1, 0, 1, 0, colour), right = square(0, -1, 1, 1, 0, colour);
  left.texture = right.texture = "maps/missing.png";
  auto missing = draw(scene([&](orvScene_api& api) {
                        top_camera(api, {-1, -1, 1, 1});
                        object(api, left);
                        object(api, right);
                      }),
                      100, 100, folder);
  ASSERT_TRUE(missing.ok) << missing.error;
  ASSERT_EQ(missing.warnings.size(), 1u);
  EXPECT_NE(missing.warnings[0].find("maps/missing.png"), std::string::npos) << missing.warnings[0];
  EXPECT_EQ(pixel(missing.picture, 25, 50), lit(colour, 1.0));
  EXPECT_EQ(pixel(missing.picture, 75, 50), lit(colour, 1.0));
}

TEST(PreviewSurface, VertexColoursAreBlendedAcrossTheTriangles) {
  MeshSpec coloured = square(-1, -1, 1, 1, 0, {0.5f, 0.5f, 0.5f});
  coloured.vcolors = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
  auto result = draw(scene([&](orvScene_api& api) {
                       top_camera(api, {-1, -1, 1, 1});
                       object(api, coloured);
                     }),
                     100, 100);
  ASSERT_TRUE(result.ok) << result.error;
  // Corners: bottom-left red, bottom-right green, top-right blue, top-left white.
  EXPECT_PRED3(near, pixel(result.picture, 1, 98), (Rgb{255, 0, 0}), 12);
  EXPECT_PRED3(near, pixel(result.picture, 98, 98), (Rgb{0, 255, 0}), 12);
  EXPECT_PRED3(near, pixel(result.picture, 98, 1), (Rgb{0, 0, 255}), 12);
  EXPECT_PRED3(near, pixel(result.picture, 1, 1), (Rgb{255, 255, 255}), 12);
  // The centre lies on the shared edge from red to blue: half of each.
  EXPECT_PRED3(near, pixel(result.picture, 50, 50), (Rgb{128, 0, 128}), 6);
}

// Bounding box of the pixels that differ from the background.
struct Covered {
  int left = std::numeric_limits<int>::max(), top = std::numeric_limits<int>::max();
  int right = -1, bottom = -1;
};
Covered covered(const preview::Picture& p, const preview::Picture& bg) {
  Covered c;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (pixel(p, x, y) == pixel(bg, x, y)) continue;
      c.left = std::min(c.left, x);
      c.right = std::max(c.right, x);
      c.top = std::min(c.top, y);
      c.bottom = std::max(c.bottom, y);
    }
  }
  return c;
}

TEST(PreviewDefaultView, WithoutACameraTheWholeSceneIsFramed) {
  const int w = 300, h = 200;
  const preview::Picture bg = background(w, h);
  // Two boxes far from the origin, apart from each other.
  auto result = draw(scene([&](orvScene_api& api) {
                       object(api, box({100, 40, -20}, {104, 42, -19}, {0.8f, 0.8f, 0.2f}));
                       object(api, box({96, 35, -25}, {97, 36, -22}, {0.2f, 0.8f, 0.8f}));
                     }),
                     w, h);
  ASSERT_TRUE(result.ok) << result.error;
  Covered c = covered(result.picture, bg);
  ASSERT_GE(c.right, 0) << "nothing drawn";
  EXPECT_GT(c.left, 0);
  EXPECT_GT(c.top, 0);
  EXPECT_LT(c.right, w - 1);
  EXPECT_LT(c.bottom, h - 1);
  const double area = double(c.right - c.left + 1) * (c.bottom - c.top + 1);
  EXPECT_GE(area, w * h / 3.0) << c.left << "," << c.top << " to " << c.right << "," << c.bottom;
}

TEST(PreviewDefaultView, TheImportOptionsUpVectorIsUpInThePicture) {
  const int w = 200, h = 200;
  const preview::Picture bg = background(w, h);
  struct Case {
    int up;
    std::array<float, 3> high;  // a post along the axis that should stand upright
  } cases[] = {{2, {1, 1, 8}}, {1, {1, 8, 1}}, {0, {1, 8, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE("import_up_vector " + std::to_string(c.up));
    auto result = draw(scene([&](orvScene_api& api) {
                         up_vector(api, c.up);
                         object(api, box({0, 0, 0}, c.high, {0.5f, 0.5f, 0.5f}));
                       }),
                       w, h);
    ASSERT_TRUE(result.ok) << result.error;
    Covered k = covered(result.picture, bg);
    EXPECT_GT(k.bottom - k.top, 2 * (k.right - k.left));
  }
}

// "inf" reads as a number, but no whole number: an up axis or an instance's
// definition id that far out is ignored, never cast.
TEST(PreviewBadInput, WholeNumbersBeyondTheirRangeAreIgnored) {
  const double infinite = std::numeric_limits<double>::infinity();
  const std::string text = scene([&](orvScene_api& api) {
    api.begin_load("orvrtopt.so");
    api.parameter("import_up_vector", ORV_DOUBLE, &infinite);
    api.end_load();
    api.begin_object("Ghost", true);
    api.begin_geometry("instance");
    api.parameter("id", ORV_DOUBLE, &infinite);
    api.end_geometry();
    api.end_object();
    object(api, box({0, 0, 0}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}));
  });
  ASSERT_NE(text.find("inf"), std::string::npos) << text;
  auto result = draw(text, 64, 48);
  ASSERT_TRUE(result.ok) << result.error;
}

TEST(PreviewBadInput, ATextThatDoesNotReadGivesTheReadersErrorWithItsLine) {
  auto result = draw("version 9\n\ngroup \"A\" {\n flags 1\n}\n}\n", 64, 48);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("line 6"), std::string::npos) << result.error;
}

TEST(PreviewBadInput, TrianglesThatCannotBeDrawnAreSkippedAndCountedInOneWarning) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  MeshSpec m;
  // 0..2 a good triangle; 3 on the line through 0 and 1; 4 not a number;
  // 5 infinite.
  m.vertices = {-1, -1, 0, 1, -1, 0, 0, 1, 0, 3, -1, 0, nan, 0, 0, 0, inf, 0};
  m.triangles = {0,  1, 2,  // drawn
                 0,  0, 1,  // two corners the same
                 0,  1, 3,  // corners in a line
                 0,  1, 4,  // not a number
                 0,  5, 2,  // infinite
                 0,  1, 6,  // past the last vertex
                 -1, 1, 2,  // negative
                 0};        // a leftover index, no whole triangle
  auto result = draw(scene(
                         [&](orvScene_api& api) {
                           top_camera(api, {-2, -2, 2, 2});
                           object(api, m);
                         },
                         true),
                     80, 80);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.stats.triangles_drawn, 1u);
  EXPECT_EQ(result.stats.triangles_skipped, 7u);
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_NE(result.warnings[0].find("7 triangle(s) skipped"), std::string::npos)
      << result.warnings[0];
  EXPECT_FALSE(result.nothing_visible);
}

TEST(PreviewBadInput, ATriangleReachingFarPastThePictureCoversItWhole) {
  const std::array<float, 3> colour{0.4f, 0.4f, 0.4f};
  MeshSpec huge;
  huge.vertices = {-1e20f, -1e20f, 0, 1e20f, -1e20f, 0, 0, 1e20f, 0};
  huge.triangles = {0, 1, 2};
  huge.colour = colour;
  auto result = draw(scene([&](orvScene_api& api) {
                       top_camera(api, {-1, -1, 1, 1});
                       object(api, huge);
                     }),
                     40, 30);
  ASSERT_TRUE(result.ok) << result.error;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(pixel(result.picture, x, y), lit(colour, 1.0)) << x << "," << y;
  }
}

TEST(PreviewBadInput, PictureSizesOutsideOneTo16384AreRefused) {
  for (const char* bad : {"0x10", "10x0", "-5x10", "10x-5", "16385x10", "10x16385", "abc", "10x",
                          "x10", "10x10x3", "10 x 10", "99999999999999999999x10"}) {
    int w = 7, h = 7;
    std::string problem;
    EXPECT_FALSE(preview::parse_picture_size(bad, w, h, problem)) << bad;
    EXPECT_FALSE(problem.empty()) << bad;
    EXPECT_EQ(w, 7);
  }
  int w = 0, h = 0;
  std::string problem;
  EXPECT_TRUE(preview::parse_picture_size("16384x1", w, h, problem)) << problem;
  EXPECT_EQ(w, 16384);
  EXPECT_EQ(h, 1);
  EXPECT_FALSE(draw(scene([](orvScene_api&) {}), 0, 10).ok);
  EXPECT_FALSE(draw(scene([](orvScene_api&) {}), 10, 16385).ok);
}

TEST(PreviewBadInput, ASceneWithNothingVisibleGivesTheBackgroundAndSaysSo) {
  const int w = 120, h = 90;
  const preview::Picture bg = background(w, h);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", scene([](orvScene_api&) {})},
      {"behind the camera", scene([](orvScene_api& api) {
         perspective_camera(api, {0, 0, 5}, {0, 0, 1}, 60);
         object(api, box({-1, -1, -1}, {1, 1, 1}, {1, 0, 0}));
       })},
      {"only hidden groups", scene([](orvScene_api& api) {
         api.begin_group("Hidden body", true);
         api.flags(33793);
         api.end_group();
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = draw(c.text, w, h);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.nothing_visible);
    ASSERT_FALSE(result.warnings.empty());
    EXPECT_NE(result.warnings.back().find("nothing visible"), std::string::npos);
    EXPECT_EQ(result.picture.rgb, bg.rgb);
  }
  // The background runs from sky at the top to ground at the bottom.
  const Rgb top = pixel(bg, 0, 0), bottom = pixel(bg, 0, h - 1);
  EXPECT_GT(top[2], top[0]);
  EXPECT_GT(bottom[0], bottom[2]);
}

}  // namespace

// A texture path that names a pipe or a folder is never opened (a pipe would
// block the reader until someone writes to it): the colour is drawn, with a
// warning. The picture written is the user's alone.
TEST(PreviewSurface, TexturesThatAreNotRegularFilesAreNotOpenedAndPicturesArePrivate) {
  const test_support::ScratchFolder scratch("preview-fifo");
  const std::filesystem::path& dir = scratch.path();
  std::filesystem::create_directories(dir / "folder.png");
  const std::string fifo = (dir / "fifo.png").string();
  const bool have_fifo = std::system(("mkfifo '" + fifo + "' 2>/dev/null").c_str()) == 0;
  std::vector<std::string> names = {(dir / "folder.png").string()};
  if (have_fifo) names.push_back(fifo);
  const std::array<float, 3> colour{0.3f, 0.6f, 0.9f};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    MeshSpec textured = square(-1, -1, 1, 1, 0, colour);
    textured.texture = name;
    auto result = draw(scene([&](orvScene_api& api) {
                         top_camera(api, {-1, -1, 1, 1});
                         object(api, textured);
                       }),
                       100, 100);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("it is not a regular file"), std::string::npos)
        << result.warnings[0];
    EXPECT_EQ(pixel(result.picture, 50, 50), lit(colour, 1.0));
  }
  std::string problem;
  const auto picture = dir / "picture.png";
  ASSERT_TRUE(
      preview::write_png_file(picture.string(), preview::Picture{1, 1, {1, 2, 3}}, problem));
  if (platform::path_separator() == '/') {
    const auto perms = std::filesystem::status(picture).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

// Large triangles placed many times take long to draw: with a time budget
// the drawing stops soon after it, and no picture is made.
TEST(PreviewLimits, DrawingStopsAtTheTimeBudget) {
  MeshSpec big = square(-50, -50, 50, 50, 0, {0.5f, 0.5f, 0.5f});
  const std::string text = scene([&](orvScene_api& api) {
    top_camera(api, {-1, -1, 1, 1});
    for (int i = 0; i < 3000; ++i) object(api, big);
  });
  preview::PreviewOptions options;
  options.time_budget_ms = 100;
  const uint64_t start = platform::tick_milliseconds();
  const preview::PreviewResult result = preview::render_preview(text, options);
  const uint64_t spent = platform::tick_milliseconds() - start;
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "drawing took longer than 100 ms");
  EXPECT_LT(spent, 5000u);
}
