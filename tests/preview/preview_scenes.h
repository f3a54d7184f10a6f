// Small scenes for the preview tests, written through the scene text writer,
// and helpers to look at the pictures made of them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "preview/Preview.h"
#include "sceneapi/SceneFormat.h"
#include "sceneapi/orvScene_api.h"
#include "support/scene_capture.h"

namespace preview_scenes {

struct MeshSpec {
  std::vector<float> vertices;
  std::vector<int32_t> triangles;
  std::vector<float> uvs, normals, vcolors;
  std::array<float, 3> colour{0.8f, 0.2f, 0.1f};
  std::string texture;  // linked to the diffuse colour when set
};

// One object: the mesh with a material shaped as the add-in writes it
// (numbered shaders, a texture shader feeding the diffuse one).
inline void object(orvScene_api& api, const MeshSpec& m) {
  static int next_shader = 1000;
  auto array = [&](const char* name, int code, const void* data, size_t count) {
    orvArray a{data, static_cast<int32_t>(count)};
    api.parameter(name, ORV_ARRAY + code, &a);
  };
  api.begin_object("mesh", true);
  api.begin_geometry("triangles");
  array("vertices", ORV_FLOAT3, m.vertices.data(), m.vertices.size() / 3);
  array("triangles", ORV_INT, m.triangles.data(), m.triangles.size());
  if (!m.uvs.empty()) array("uv_tex", ORV_FLOAT, m.uvs.data(), m.uvs.size());
  if (!m.normals.empty()) array("normals", ORV_FLOAT3, m.normals.data(), m.normals.size() / 3);
  if (!m.vcolors.empty()) array("vcolors", ORV_FLOAT3, m.vcolors.data(), m.vcolors.size() / 3);
  api.end_geometry();
  api.begin_material("material", true);
  int texture = 0;
  if (!m.texture.empty()) {
    texture = ++next_shader;
    api.begin_shader_id("texture2_rgb", texture);
    api.parameter("texture", ORV_STRING, m.texture.c_str());
    api.end_shader();
  }
  const int diffuse = ++next_shader;
  api.begin_shader_id("orv_diffuse", diffuse);
  api.parameter("diffuse", ORV_FLOAT3, m.colour.data());
  if (texture) api.link_shader_id("diffuse", texture);
  api.end_shader();
  api.assign_shader_id(ORV_SURFACE, diffuse);
  api.end_material();
  api.end_object();
}

// An axis-aligned box from low to high, twelve triangles, no normals.
inline MeshSpec box(std::array<float, 3> low, std::array<float, 3> high,
                    std::array<float, 3> colour) {
  MeshSpec m;
  for (int i = 0; i < 8; ++i) {
    m.vertices.push_back(i & 1 ? high[0] : low[0]);
    m.vertices.push_back(i & 2 ? high[1] : low[1]);
    m.vertices.push_back(i & 4 ? high[2] : low[2]);
  }
  m.triangles = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  m.colour = colour;
  return m;
}

// A square in the plane z, from (x0, y0) to (x1, y1), with texture
// coordinates 0 to 1 across it and its corners in the order
// bottom-left, bottom-right, top-right, top-left.
inline MeshSpec square(float x0, float y0, float x1, float y1, float z,
                       std::array<float, 3> colour) {
  MeshSpec m;
  m.vertices = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
  m.triangles = {0, 1, 2, 0, 2, 3};
  m.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
  m.colour = colour;
  return m;
}

inline void perspective_camera(orvScene_api& api, std::array<double, 3> position,
                               std::array<double, 3> direction, float fov) {
  api.begin_camera("Active Camera");
  api.parameter("projection", ORV_STRING, "perspective");
  api.parameter("fov", ORV_FLOAT, &fov);
  api.parameter("position", ORV_DOUBLE3, position.data());
  api.parameter("direction", ORV_DOUBLE3, direction.data());
  const double up[3] = {0, 1, 0};
  api.parameter("up", ORV_DOUBLE3, up);
  api.end_camera();
}

// Looking down the Z axis from z = 100, Y up on the picture.
inline void top_camera(orvScene_api& api, std::array<float, 4> window) {
  api.begin_camera("Top");
  api.parameter("projection", ORV_STRING, "orthographic");
  api.parameter("window", ORV_FLOAT4B, window.data());
  const double position[3] = {0, 0, 100}, direction[3] = {0, 0, -1}, up[3] = {0, 1, 0};
  api.parameter("position", ORV_DOUBLE3, position);
  api.parameter("direction", ORV_DOUBLE3, direction);
  api.parameter("up", ORV_DOUBLE3, up);
  api.end_camera();
}

inline void up_vector(orvScene_api& api, int up) {
  api.begin_load("orvrtopt.so");
  api.parameter("import_up_vector", ORV_INT, &up);
  api.end_load();
}

// A scene file: header, banner, version, then the body's calls.
template <typename Body>
std::string scene(Body&& body, bool raw_arrays = false) {
  return capture_scene(
      [&](orvScene_api& api) {
        sceneformat::writeFileHeader(api);
        api.version(9);
        api.set_flags(raw_arrays ? 3 : 1);  // indented; raw arrays (bit 2) when asked
        body(api);
      },
      raw_arrays);
}

inline preview::PreviewResult draw(const std::string& text, int width, int height,
                                   const std::string& folder = {}) {
  preview::PreviewOptions options;
  options.width = width;
  options.height = height;
  options.scene_folder = folder;
  return preview::render_preview(text, options);
}

using Rgb = std::array<int, 3>;

inline Rgb pixel(const preview::Picture& p, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * p.width + x) * 3;
  return {p.rgb[at], p.rgb[at + 1], p.rgb[at + 2]};
}

inline Rgb lit(std::array<float, 3> colour, double facing) {
  const float light = preview::kAmbient + preview::kHeadlight * static_cast<float>(facing);
  return {preview::to_byte(colour[0] * light), preview::to_byte(colour[1] * light),
          preview::to_byte(colour[2] * light)};
}

inline bool near(const Rgb& a, const Rgb& b, int tolerance = 1) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  }
  return true;
}

// The picture of a scene with nothing in it: the background alone.
inline preview::Picture background(int width, int height) {
  return draw(scene([](orvScene_api&) {}), width, height).picture;
}

}  // namespace preview_scenes
