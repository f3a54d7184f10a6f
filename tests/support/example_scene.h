// The scene the writer's tests and the reader's tests both start from.
#pragma once

#include <cstdint>

#include "sceneapi/orvScene_api.h"

// The example scene: the calls of an export of a design holding one group
// with one triangle, after a load block, with a captured diffuse shader.
// Without export_flags the writer is left in its default output mode.
inline void write_example_scene(orvScene_api& api, bool export_flags = true) {
  api.write_text("//---orvane:dal:7---\n");
  api.write_text("//---import:dal:1---\n");
  api.write_text("//---id:1---\n");
  api.write_text("// This is a LumiVex scene file\n\n");
  api.print("LumiVex SceneApi oo 9.1.3  (built Tue Apr 30 15:11:26 2019)");
  api.version(9);
  if (export_flags) api.set_flags(1);
  api.begin_load("orvrtopt.so");
  int up = 1;
  api.parameter("import_up_vector", ORV_INT, &up);
  float scale = 0.01f;
  api.parameter("meter_scale", ORV_FLOAT, &scale);
  api.end_load();
  api.begin_group("Box", true);
  api.flags(1);
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  api.transform(identity);
  api.begin_object("", true);
  api.begin_geometry("triangles");
  const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  orvArray vertex_array{vertices, 3};
  api.parameter("vertices", ORV_ARRAY + ORV_FLOAT3, &vertex_array);
  const int32_t triangles[3] = {0, 1, 2};
  orvArray triangle_array{triangles, 3};
  api.parameter("triangles", ORV_ARRAY + ORV_INT, &triangle_array);
  api.end_geometry();
  api.begin_material("default", true);
  api.begin_shader(nullptr, "orv_diffuse");
  const float diffuse[3] = {0.75f, 0.5f, 0.5f};
  api.parameter("diffuse", ORV_FLOAT3, diffuse);
  ShaderBuffer* shader = api.current_shader();
  api.end_shader();
  api.assign_shader(ORV_SURFACE, shader);
  api.flags(4096);
  api.end_material();
  api.end_object();
  api.end_group();
}
