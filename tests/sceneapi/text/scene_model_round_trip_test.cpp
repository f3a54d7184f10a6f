// Scenes written by the scene model itself (wrapper, groups, meshes with
// every array, materials, a defined geometry used twice, a camera, the import
// options, an invalid mesh reported into the scene) read back into the same
// bytes, as exported (indented text arrays) and as streamed (raw arrays).
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sceneapi/SceneFormat.h"
#include "sceneapi/text/SceneTextReader.h"
#include "scenemodel/Diffuse.h"
#include "scenemodel/LightCamera.h"
#include "scenemodel/LightModule.h"
#include "scenemodel/OrvGroup.h"
#include "scenemodel/TriangleObject.h"
#include "scenemodel/orvSceneapi_oo.h"
#include "support/scene_capture.h"

namespace {

// A factory around a scene API that the test owns.
class BorrowedFactory : public orv::LightFactory {
 public:
  explicit BorrowedFactory(orvScene_api& api) : api_(api) {}
  orvScene_api* getSceneApi() override { return &api_; }
  void start(orv::orvSceneapi_oo&) override { sceneformat::writeFileHeader(api_); }
  void close() override {}

 private:
  orvScene_api& api_;
};

std::shared_ptr<orv::TriangleObject> mesh(const std::string& name, float size) {
  auto object = std::make_shared<orv::TriangleObject>(name);
  const float vertices[12] = {0, 0, 0, size, 0, 0, 0, size, 0, size, size, 0.5f};
  const int32_t triangles[6] = {0, 1, 2, 2, 1, 3};
  const float normals[3] = {0, 0, 1};
  const int32_t triangle_normals[6] = {0, 0, 0, 0, 0, 0};
  const float uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  const float colors[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f};
  object->setVertices(vertices, 12);
  object->setTriangles(triangles, 6);
  object->setNormals(normals, 3);
  object->setTriangleNormals(triangle_normals, 6);
  object->setUVs(uvs, 8);
  object->setTriangleUVs(triangles, 6);
  object->setVertexColors(colors, 12);
  return object;
}

void write_scene(orvScene_api& api, bool export_mode) {
  BorrowedFactory factory(api);
  orv::orvSceneapi_oo wrapper(&factory);
  if (export_mode) api.set_flags(1);

  orv::DefaultRTModule options;
  options.setUpVector(2);
  options.setMeterScale(1000);
  options.setAdjustCamera(true);
  options.setUseCamera("Active Camera");
  wrapper.emitNode(&options);

  auto camera = std::make_shared<orv::LightCamera>("Active Camera");
  camera->setPosition(10, -20, 30.5f);
  camera->setDirection(0, 0, -1);
  camera->setUp(0, 1, 0);
  camera->setFov(45);
  wrapper.emitNode(camera.get());

  auto paint = std::make_shared<orv::Diffuse>("Paint");
  paint->setColor(0.8f, 0.1f, 0.1f);
  auto shared = mesh("Shared", 2);
  shared->setMaterial(paint);
  shared->define(wrapper);

  auto document = std::make_shared<orv::OrvGroup>("Bracket");
  auto component = document->createGroup("Bracket");
  component->setFlags(32769);
  auto body = component->createGroup("Body \"1\"");
  body->setFlags(1024);
  auto appearance = body->createGroup("Body \"1\"");
  appearance->setFlags(65536);
  auto own = mesh("Own", 1);
  own->setMaterial(paint);
  appearance->addNode(own);
  appearance->addNode(shared);
  appearance->addNode(shared);
  auto broken = std::make_shared<orv::TriangleObject>("Broken");
  const float two_values[2] = {1, 2};
  broken->setVertices(two_values, 2);
  appearance->addNode(broken);
  const std::array<double, 16> moved = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 20, 0, 0, 1};
  body->setTransform(moved);
  wrapper.emitNode(document.get());
}

TEST(SceneModelRoundTrip, WhatTheNodesWriteReadsBackToTheSameBytes) {
  for (bool export_mode : {true, false}) {
    const std::string original =
        capture_scene([&](orvScene_api& api) { write_scene(api, export_mode); }, true);
    ASSERT_NE(original.find("#define object"), std::string::npos);
    for (bool writer_raw : {false, true}) {
      livelink::ReadError error;
      bool ok = false;
      const std::string again = capture_scene(
          [&](orvScene_api& api) { ok = livelink::read_scene_text(original, api, &error); },
          writer_raw);
      EXPECT_TRUE(ok) << livelink::describe(error);
      EXPECT_EQ(again, original) << "export " << export_mode << ", second writer raw "
                                 << writer_raw;
    }
  }
}

// A node that, where it stands in the tree, defines a mesh and places it.
class DefinedWhereItStands : public orv::LightNode {
 public:
  explicit DefinedWhereItStands(std::shared_ptr<orv::TriangleObject> mesh)
      : mesh_(std::move(mesh)) {}
  void emit(orv::orvSceneapi_oo& api) override {
    mesh_->define(api);
    mesh_->emit(api);
  }

 private:
  std::shared_ptr<orv::TriangleObject> mesh_;
};

// Random mixes of what the scene model shares: meshes defined once (at the
// top or deep in a group) and placed by instances, meshes written in full,
// materials defined once (diffuse or vertex colours) and used by name or
// written inline, groups nested at random. Every such scene, written by the
// file writer as exported and as streamed, reads back to the same bytes.
void write_random_sharing_scene(orvScene_api& api, uint32_t seed, bool export_mode) {
  std::mt19937 random(seed);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  BorrowedFactory factory(api);
  orv::orvSceneapi_oo wrapper(&factory);
  if (export_mode) api.set_flags(1);
  std::vector<std::shared_ptr<orv::Material>> materials;
  for (int i = 0, n = 1 + below(4); i < n; ++i) {
    auto material = std::make_shared<orv::Diffuse>("Material " + std::to_string(i));
    material->setColor(0.1f * static_cast<float>(i), 0.5f, 1.0f / static_cast<float>(i + 3));
    material->setVertexColorMode(below(3) == 0);
    if (below(3) != 0) material->define(wrapper);
    materials.push_back(material);
  }
  std::vector<std::shared_ptr<orv::TriangleObject>> meshes;
  for (int i = 0, n = 1 + below(5); i < n; ++i) {
    auto object = mesh("Mesh " + std::to_string(i), 1.0f + static_cast<float>(i));
    if (below(2) == 0) object->define(wrapper);
    meshes.push_back(object);
  }
  auto root = std::make_shared<orv::OrvGroup>("Assembly");
  std::vector<std::shared_ptr<orv::OrvGroup>> groups = {root};
  for (int i = 0, n = 1 + below(12); i < n; ++i) {
    auto parent = groups[static_cast<size_t>(below(static_cast<int>(groups.size())))];
    auto group = parent->createGroup("Placement " + std::to_string(i));
    group->setFlags(below(2) == 0 ? 32769u : 65536u);
    const double x = below(10);
    const std::array<double, 16> placement = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
    group->setTransform(placement);
    groups.push_back(group);
    for (int k = 0, bodies = below(3); k < bodies; ++k) {
      auto object = meshes[static_cast<size_t>(below(static_cast<int>(meshes.size())))];
      object->setMaterial(
          materials[static_cast<size_t>(below(static_cast<int>(materials.size())))]);
      if (object->isDefined()) {
        // A placement of a defined mesh is a node of its own per material.
        auto placed = std::make_shared<orv::TriangleObject>(object->getName());
        placed->setId(object->getId());
        placed->setMaterial(object->getMaterial());
        group->addNode(placed);
      } else {
        group->addNode(mesh(object->getName(), 3));
        group->addNode(object);
      }
    }
    if (below(6) == 0) {
      auto late = mesh("Late " + std::to_string(i), 0.5f);
      late->setMaterial(materials.front());
      group->addNode(std::make_shared<DefinedWhereItStands>(late));
    }
  }
  wrapper.emitNode(root.get());
}

TEST(SceneModelRoundTrip, RandomMixesOfDefinitionsAndInstancesReadBackToTheSameBytes) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    for (bool export_mode : {true, false}) {
      const std::string original = capture_scene(
          [&](orvScene_api& api) { write_random_sharing_scene(api, seed, export_mode); }, true);
      livelink::ReadError error;
      bool ok = false;
      const std::string again = capture_scene(
          [&](orvScene_api& api) { ok = livelink::read_scene_text(original, api, &error); },
          !export_mode);
      ASSERT_TRUE(ok) << "seed " << seed << ": " << livelink::describe(error);
      ASSERT_EQ(again, original) << "seed " << seed << ", export " << export_mode;
    }
  }
}

}  // namespace
