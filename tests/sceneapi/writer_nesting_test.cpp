// Calls that nest where the scene model never nests them still give text
// whose blocks and arrays close where their calls closed them.
#include <gtest/gtest.h>

#include <string>

#include "support/scene_capture.h"

namespace {

std::string indented_scene(const std::function<void(orvScene_api&)>& body, bool raw = false) {
  return capture_scene(
      [&](orvScene_api& api) {
        api.set_flags(raw ? 3 : 1);
        body(api);
      },
      raw);
}

// A shader made for an element array may hold an array of its own; the outer
// array's separators and gathered raw values carry on after it.
TEST(WriterNesting, AnArrayInsideAShaderValueLeavesTheOuterArrayAsItWas) {
  auto body = [](orvScene_api& api) {
    const int one = 1, two = 2;
    const float half = 0.5f;
    api.begin_array("outer");
    api.array_element(ORV_INT_B, &one);
    api.array_element(ORV_FLOAT, &half);  // gathered when raw arrays are on
    api.push_shader();
    api.begin_shader(nullptr, "orv_ramp");
    api.begin_array("inner");
    api.array_element(ORV_INT_B, &two);
    api.array_element(ORV_INT_B, &two);
    api.end_array();
    api.end_shader();
    ShaderBuffer* ramp = api.current_shader();
    api.pop_shader();
    api.array_element(ORV_SHADER, &ramp);
    api.array_element(ORV_INT_B, &one);
    api.end_array();
  };
  EXPECT_EQ(indented_scene(body),
            "\"outer\" [\n"
            " 1, 0.5,   \"orv_ramp\" {\n"
            "   \"inner\" [\n"
            "    2, 2 ],\n"
            "  }, 1 ],\n");
  EXPECT_EQ(indented_scene(body, true),
            "\"outer\" [\n"
            " 1,   \"orv_ramp\" {\n"
            "   \"inner\" [\n"
            "    2, 2 ],\n"
            "  }, 1" +
                std::string("\x01\x02\x03"
                            "f\x01\x00\x00\x00\x00\x00\x00\x3f",
                            12) +
                " ],\n");
}

// Options, camera and image are single top blocks: one refused inside
// another, or an object inside one, must not take away the end of the open
// one's text.
TEST(WriterNesting, TopBlocksKeepTheirEndsAroundObjectsAndRefusedBlocks) {
  bool camera_in_image = true;
  const std::string scene = indented_scene([&](orvScene_api& api) {
    api.begin_image();
    api.begin_object("o", true);
    api.end_object();
    camera_in_image = api.begin_camera(nullptr);
    api.end_camera();
    api.end_image();
  });
  EXPECT_FALSE(camera_in_image);
  EXPECT_EQ(scene,
            "\nimage {\n"
            " object \"o\" {\n"
            " }\n"
            "}\n");
}

}  // namespace
