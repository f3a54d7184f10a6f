#include "support/example_scene.h"

#include <gtest/gtest.h>

#include "support/scene_capture.h"

namespace {

// Note the blanks after the shader's closing brace: the shader was captured at
// depth 0 and re-indented where it was assigned.
constexpr char kExampleScene[] =
    "//---orvane:dal:7---\n"
    "//---import:dal:1---\n"
    "//---id:1---\n"
    "// This is a LumiVex scene file\n"
    "\n"
    "#print \"LumiVex SceneApi oo 9.1.3  (built Tue Apr 30 15:11:26 2019)\"\n"
    "version 9\n"
    "\n"
    "load \"orvrtopt.so\" {\n"
    " \"import_up_vector\" 1,\n"
    " \"meter_scale\" 0.01,\n"
    "}\n"
    "\n"
    "group \"Box\" {\n"
    " flags 1\n"
    " transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"
    " object \"\" {\n"
    "  geometry \"triangles\" {\n"
    "   \"vertices\" [ 0 0 0,1 0 0,0 1 0 ] ,\n"
    "   \"triangles\" [ 0,1,2 ] ,\n"
    "  }\n"
    "  material \"default\" {\n"
    "   surface    \"orv_diffuse\" {\n"
    "    \"diffuse\" 0.75 0.5 0.5,\n"
    "   }   \n"
    "   flags 4096\n"
    "  }\n"
    " }\n"
    "}\n";

TEST(ExampleScene, WritesTheExportOfOneTriangleByteForByte) {
  EXPECT_EQ(capture_scene([](orvScene_api& api) { write_example_scene(api); }, /*raw_arrays=*/true),
            kExampleScene);
}

}  // namespace
