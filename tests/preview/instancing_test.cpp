// A part placed many times, written by the scene model either in full at
// every placement or once as a definition placed by instances (materials
// defined once and used by name): both forms draw the same picture, and the
// preview holds the instanced part's mesh once.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "preview/PreviewScene.h"
#include "preview_scenes.h"
#include "scenemodel/Diffuse.h"
#include "scenemodel/OrvGroup.h"
#include "scenemodel/TriangleObject.h"
#include "scenemodel/orvSceneapi_oo.h"

namespace {

using namespace preview_scenes;

// Hands the test's own orvScene_api to an orvSceneapi_oo wrapper so the object model writes into
// the stream that scene() captures. start and close do nothing, so the stream stays open. The
// factory holds only a reference, so api must outlive it.
class BorrowedFactory : public orv::LightFactory {
 public:
  explicit BorrowedFactory(orvScene_api& api) : api_(api) {}
  orvScene_api* getSceneApi() override { return &api_; }
  void start(orv::orvSceneapi_oo&) override {}
  void close() override {}

 private:
  orvScene_api& api_;
};

// Twenty-four placements, three units apart, while a part spans only 2 by 1.5.
constexpr int kColumns = 6, kRows = 4;

// An L-shaped plate, so that a placement turned the wrong way would show.
std::shared_ptr<orv::TriangleObject> part() {
  auto mesh = std::make_shared<orv::TriangleObject>("Bracket");
  // Six corners of an L: (0,0), (2,0), (2,0.5), (0.5,0.5), (0.5,1.5) and (0,1.5). The four
  // triangles fan out from corner 0.
  const float vertices[18] = {0,    0,    0, 2,    0,    0, 2, 0.5f, 0,
                              0.5f, 0.5f, 0, 0.5f, 1.5f, 0, 0, 1.5f, 0};
  const int32_t triangles[12] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5};
  // The counts are array lengths: 18 floats for six vertices and 12 indices for four triangles.
  mesh->setVertices(vertices, 18);
  mesh->setTriangles(triangles, 12);
  return mesh;
}

// The design: a grid of placements, every third one painted brass and the
// second row turned by a quarter within a group of its own.
std::string write_design(bool instanced, bool raw_arrays) {
  return scene(
      [&](orvScene_api& api) {
        top_camera(api, {-1, -1, 3 * kColumns, 3 * kRows});
        BorrowedFactory factory(api);
        orv::orvSceneapi_oo wrapper(&factory);
        auto steel = std::make_shared<orv::Diffuse>("Steel");
        steel->setColor(0.6f, 0.6f, 0.65f);
        auto brass = std::make_shared<orv::Diffuse>("Brass");
        brass->setColor(0.8f, 0.6f, 0.2f);
        auto defined = part();
        // Only the instanced form writes the two materials and the mesh once, up front; the plain
        // form writes them inline at every placement.
        if (instanced) {
          steel->define(wrapper);
          brass->define(wrapper);
          defined->define(wrapper);
        }
        auto root = std::make_shared<orv::OrvGroup>("Assembly");
        for (int row = 0; row < kRows; ++row) {
          auto row_group = root->createGroup("Row");
          if (row == 1) {
            const std::array<double, 16> quarter = {0, 1, 0, 0, -1, 0, 0, 0,
                                                    0, 0, 1, 0, 2,  0, 0, 1};
            // The placements in row 1 are children of this group and inherit its quarter turn.
            row_group->setTransform(quarter);
          }
          for (int column = 0; column < kColumns; ++column) {
            auto placement = row_group->createGroup("Bracket");
            const std::array<double, 16> at = {
                1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3.0 * column, 3.0 * row, 0, 1};
            placement->setTransform(at);
            std::shared_ptr<orv::TriangleObject> body = part();
            if (instanced) {
              // The replacement body carries no geometry, only the defined mesh's id, so it is
              // written as an instance of the definition rather than in full.
              body = std::make_shared<orv::TriangleObject>("Bracket");
              body->setId(defined->getId());
            }
            // Index row·6 + column: indices 0, 3, 6 and so on are brass, so row 1, column 0 (index
            // 6) is brass.
            body->setMaterial((row * kColumns + column) % 3 == 0 ? brass : steel);
            placement->addNode(body);
          }
        }
        // The whole tree is emitted once, after it is built, while wrapper and factory are still
        // alive.
        wrapper.emitNode(root.get());
      },
      raw_arrays);
}

TEST(PreviewInstancing, AnInstancedSceneDrawsThePictureOfItsPlainForm) {
  const int w = 240, h = 160;
  const std::string plain = write_design(false, false);
  for (bool raw_arrays : {false, true}) {
    const std::string instanced = write_design(true, raw_arrays);
    // These checks show that the instanced text really holds a definition and a named material, so
    // an equal picture proves something.
    ASSERT_NE(instanced.find("#define object \"Bracket\""), std::string::npos);
    ASSERT_NE(instanced.find("material \"Brass\"\n"), std::string::npos);
    auto expected = draw(plain, w, h);
    auto got = draw(instanced, w, h);
    ASSERT_TRUE(expected.ok && got.ok) << expected.error << got.error;
    EXPECT_FALSE(got.nothing_visible);
    EXPECT_TRUE(got.warnings.empty()) << got.warnings.front();
    EXPECT_EQ(got.stats.triangles_drawn, expected.stats.triangles_drawn);
    // The RGB buffers must be equal byte for byte, for both settings of raw arrays.
    EXPECT_TRUE(got.picture.rgb == expected.picture.rgb) << "raw arrays " << raw_arrays;
  }
}

TEST(PreviewInstancing, ADefinedMeshIsHeldOnceHoweverOftenItIsPlaced) {
  preview::PreviewScene plain, instanced;
  ASSERT_TRUE(preview::read_preview_scene(write_design(false, false), plain, nullptr));
  ASSERT_TRUE(preview::read_preview_scene(write_design(true, false), instanced, nullptr));
  ASSERT_EQ(instanced.placements.size(), static_cast<size_t>(kColumns * kRows));
  ASSERT_EQ(plain.placements.size(), instanced.placements.size());
  for (const preview::Placement& p : instanced.placements) {
    // Every placement shares the one mesh object.
    EXPECT_EQ(p.mesh, instanced.placements.front().mesh);
  }
  // The instanced scene holds one mesh's bytes, while the plain scene holds twenty-four times
  // that.
  EXPECT_EQ(instanced.mesh_bytes(), plain.placements.front().mesh->bytes());
  EXPECT_EQ(plain.mesh_bytes(), kColumns * kRows * plain.placements.front().mesh->bytes());
  // Zero means every instance found its definition.
  EXPECT_EQ(instanced.unknown_instances, 0);
}

}  // namespace
