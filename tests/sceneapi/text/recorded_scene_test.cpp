// The recorded scene: every operation kept with its arguments, and given
// back by the replay as it came.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sceneapi/orvScene_api.h"
#include "sceneapi/orvScene_api_file.h"
#include "sceneapi/text/RecordedScene.h"
#include "support/scene_capture.h"

namespace {

// Every operation that writes, each with arguments of its own (no two
// numbers alike, null names where they mean something), in an order the
// writer takes.
void every_operation(orvScene_api& api) {
  // The two matrices share no layout, so a replay that swapped the arguments of transform and
  // set_transform would give different text.
  const double matrix[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1};
  const double other[16] = {0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 2, 0, -1, -2, -3, 1};
  // The bytes take in both ends of the byte range and the step from 0x7f to 0x80, so the icon and
  // data output shows any change in how a byte is kept.
  const unsigned char bytes[4] = {0x00, 0x7f, 0x80, 0xff};
  const int number = 11;
  const float colour[3] = {0.25f, 0.5f, 0.75f};
  const float points[6] = {1, 2, 3, 4, 5, 6};
  // An orvArray count is in elements, not floats: the six floats here are two ORV_FLOAT3 points, 2
  // × 3 = 6.
  const orvArray array{points, 2};
  const char* texts[2] = {"first", "second"};
  const orvArray text_array{texts, 2};
  // ORV_STRING_REF is given the address of this pointer, while ORV_STRING is given the text
  // itself, so the two string kinds reach the recorder in different shapes.
  const char* text_ref = "referenced";

  api.reserved_1();
  api.version(9);
  api.print("printed");
  api.error("failed");
  api.write_text("// a comment\n");
  api.progress("half way", 0.625f);
  api.begin_options();
  api.parameter("count", ORV_INT, &number);
  api.parameter("label", ORV_STRING, "text");
  api.parameter("label ref", ORV_STRING_REF, &text_ref);
  api.end_options();
  // A null camera name writes an unnamed camera block, so it must come back as null and not as an
  // empty name.
  api.begin_camera(nullptr);
  api.parameter("colour", ORV_FLOAT3, colour);
  api.end_camera();
  api.begin_image();
  api.end_image();
  api.begin_output("driver", "name", "type");
  api.end_output();
  api.begin_light("light");
  api.end_light();
  api.begin_accel("accel");
  api.end_accel();
  api.begin_load("loaded");
  api.end_load();
  api.begin_animation("moving", "linear");
  api.end_animation();
  // The false here writes a #define group and the true below writes a group in place, so both
  // forms of the flag get replayed.
  api.begin_group("definition", false);
  api.id(42);
  api.end_group();
  api.begin_group("group", true);
  api.flags(32769);
  api.transform(matrix);
  api.set_transform(other);
  api.scale(1.5, 2.5, 3.5);
  api.rotate(10, 20, 30);
  api.translate(-4, -5, -6);
  api.begin_matrix("placed");
  api.end_matrix();
  api.attribute("key", "value");
  api.icon(bytes, 4);
  // Only 3 of the 4 bytes are passed, so the replay must keep the length given and not the array's
  // size.
  api.data_parameter("blob", bytes, 3);
  api.begin_object("object", true);
  api.begin_geometry("triangles");
  api.parameter("vertices", ORV_ARRAY + ORV_FLOAT3, &array);
  api.parameter("names", ORV_ARRAY + ORV_STRING, &text_array);
  api.end_geometry();
  api.begin_material("material", true);
  api.begin_shader_id("diffuse", 7);
  api.link_shader_id("input", 3);
  api.end_shader();
  api.assign_shader_id(ORV_VOLUME, 5);
  api.begin_shader(nullptr, "anonymous");
  api.parameter("colour", ORV_FLOAT3, colour);
  api.end_shader();
  // One handle is used three ways below: linked, assigned, and passed by address as an ORV_SHADER
  // parameter, so the replay has to map it onto its own capture each time.
  ShaderBuffer* shader = api.current_shader();
  api.link_shader("linked", shader);
  api.assign_shader(ORV_SHADOW, shader);
  api.parameter("shader", ORV_SHADER, &shader);
  api.use_material("other");
  api.end_material();
  api.end_object();
  api.end_group();
  // An unbalanced end is recorded too, and the writer's text for it has to match.
  api.end_light();  // an end without its begin
  api.render();
}

TEST(SceneRecorder, EveryOperationReplaysAsItCame) {
  // Each pass compares the text as indented arrays (false) and with raw arrays gathered (true).
  for (bool raw : {false, true}) {
    livelink::SceneRecorder recorder;
    every_operation(recorder);
    // The recorded nodes are replayed into a fresh writer, and the text has to equal what
    // every_operation writes straight into a writer.
    const std::string replayed =
        capture_scene([&](orvScene_api& api) { livelink::replay(recorder.nodes(), api); }, raw);
    EXPECT_EQ(replayed, capture_scene(every_operation, raw)) << (raw ? "raw" : "text");
  }
}

// What the recorder answers is what the text writer answers, so a stream
// goes on alike whichever of them takes it.
TEST(SceneRecorder, AnswersAsTheWriter) {
  livelink::SceneRecorder recorder;
  // A writer on a null stream writes nothing but keeps its state, so it can answer the same
  // questions as the recorder.
  orvScene_api_file writer(static_cast<std::FILE*>(nullptr), false);
  struct Case {
    const char* what;
    // Every answer is widened to int64_t, so bool and int results compare in one EXPECT_EQ.
    int64_t (*ask)(orvScene_api&);
  };
  // The order counts: both objects get the same calls in turn (both set_flags calls, then a
  // begin_group left open), so any answer that depends on earlier calls is asked from the same
  // state.
  const Case cases[] = {
      {"reserved_51", [](orvScene_api& api) -> int64_t { return api.reserved_51(); }},
      {"reserved_52", [](orvScene_api& api) -> int64_t { return api.reserved_52(); }},
      {"reserved_53", [](orvScene_api& api) -> int64_t { return api.reserved_53(); }},
      {"reserved_4", [](orvScene_api& api) -> int64_t { return api.reserved_4(); }},
      {"reserved_64", [](orvScene_api& api) -> int64_t { return api.reserved_64(); }},
      {"connect", [](orvScene_api& api) -> int64_t { return api.connect("host", 1, 1); }},
      {"disconnect", [](orvScene_api& api) -> int64_t { return api.disconnect(); }},
      {"raw flags", [](orvScene_api& api) -> int64_t { return api.set_flags(3); }},
      {"text flags", [](orvScene_api& api) -> int64_t { return api.set_flags(1); }},
      {"begin_group", [](orvScene_api& api) -> int64_t { return api.begin_group("g", true); }},
      {"use_material", [](orvScene_api& api) -> int64_t { return api.use_material("m"); }},
      {"render", [](orvScene_api& api) -> int64_t { return api.render(); }},
  };
  // The recorder is asked first and the writer second, each with its own state carried from the
  // cases before.
  for (const Case& c : cases) EXPECT_EQ(c.ask(recorder), c.ask(writer)) << c.what;
}

}  // namespace
