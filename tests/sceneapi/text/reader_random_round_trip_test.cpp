// Random scene API call sequences, written, read back and written again: the
// second text must equal the first byte for byte. The sequences keep to what
// the format can carry: balanced begins and ends, write_text only with whole
// comment lines, and names that the format writes unquoted (keyword-style
// parameter names, numbered shader types) made of letters, digits and '_'
// and neither spelling a statement keyword nor starting like a hex name
// ("xX"); no options, camera or image block and no named or numbered shader
// inside a captured shader (their begins stop the capture, so their text goes
// to the output ahead of the shader it stands in); and no options, camera or
// image block inside another (the end of the refused one closes the open
// one's text early).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sceneapi/text/SceneTextReader.h"
#include "support/scene_capture.h"

namespace {

// Generates one pseudo-random call sequence per seed; all choices come from random_, so a seed
// always yields the same calls. write sends the whole sequence to one API. capturing_ and
// in_top_block_ track what is open, so block() can keep each sequence within what the format
// carries.
class RandomScene {
 public:
  explicit RandomScene(uint32_t seed) : random_(seed) {}

  // api_ must be set before any statement runs, since every helper calls through it. 70% of scenes
  // first set flags from the list; bit 2 is the raw-array bit toggled in statement case 19.
  void write(orvScene_api& api) {
    api_ = &api;
    if (chance(0.7)) {
      flags_ = pick<int>({1, 3, 0, 2, 1 | (1 << 22), 3 | (1 << 22)});
      api.set_flags(flags_);
    }
    // 5 to 29 statements at depth 0.
    const int statements = 5 + below(25);
    for (int i = 0; i < statements; ++i) statement(0);
  }

 private:
  // ---- random choices -----------------------------------------------------

  int below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  // below takes the draw modulo n, giving 0 to n-1, so n must be above zero; pick uses it to index
  // the list.
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  template <class T>
  T pick(std::initializer_list<T> items) {
    return items.begin()[below(static_cast<int>(items.size()))];
  }

  // Names written in quotes or, when they need it, in hex.
  const char* any_name() {
    // Names that need quoting or hex: empty, an embedded quote, non-ASCII bytes, control
    // characters, a backslash, and texts that look like numbers, keywords, preprocessor lines or
    // comments.
    return pick<const char*>({"Box",         "",
                              "a\"b",        "Caf\xc3\xa9",
                              "line\nbreak", "cr\rhere",
                              "tab\there",   "back\\slash",
                              "{ braces }",  "with blank",
                              "orv_diffuse", "group",
                              "x",           "xX",
                              "bX12",        "0",
                              "-1.5",        "comma,",
                              "[bracket]",   "!",
                              "#define",     "// not a comment"});
  }
  // Names written unquoted: plain words that are no statement keywords.
  const char* plain_name() {
    // Unquoted words. Entries such as nan, inf, e10, on and off could pass for values, so the
    // round trip shows they come back as names.
    return pick<const char*>({"fov", "diffuse", "meter_scale", "import_up_vector", "radius",
                              "samples", "k", "v2", "texture_file", "on", "off", "nan", "inf",
                              "e10", "bXcafe", "name_with_digits_123"});
  }

  // A tenth are fixed ordinary values and a tenth are specials: infinities, NaN, extremes and the
  // smallest subnormal. A tenth are raw bit patterns, so NaNs of any sign and payload. The rest
  // are uniform in [-1000, 1000).
  float any_float() {
    switch (below(10)) {
      case 0:
        return pick<float>({0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 45.0f, 1e-7f, 123456.0f, 1e6f});
      case 1:
        return pick<float>({std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
                            std::numeric_limits<float>::denorm_min(), -3.4028235e38f});
      case 2: {
        uint32_t bits = static_cast<uint32_t>(random_());
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
      }
      default:
        return std::uniform_real_distribution<float>(-1000, 1000)(random_);
    }
  }
  // Eighths: one of fixed values, one of specials including values at and past float's maximum,
  // one of raw 64-bit patterns from two 32-bit draws, and five uniform in [-1e6, 1e6).
  double any_double() {
    switch (below(8)) {
      case 0:
        return pick<double>({0.0, -0.0, 0.1, 1e300, -1e-300, 2.5, 1e20, 4.9e-324});
      case 1:
        return pick<double>(
            {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::quiet_NaN(), 3.4028234663852886e38, -3.5e38});
      case 2: {
        uint64_t bits = (uint64_t{random_()} << 32) | random_();
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
      }
      default:
        return std::uniform_real_distribution<double>(-1e6, 1e6)(random_);
    }
  }
  // A quarter are edge values such as INT32_MIN and INT32_MAX, a quarter raw 32-bit patterns, and
  // half lie in [-1000, 999].
  int32_t any_int() {
    switch (below(4)) {
      case 0:
        return pick<int32_t>({0, 1, -1, INT32_MAX, INT32_MIN, 8, 4096});
      case 1:
        return static_cast<int32_t>(random_());
      default:
        return below(2000) - 1000;
    }
  }

  // ---- values -------------------------------------------------------------

  // Storage for one value of a type code, alive until the call is made.
  struct Value {
    // pointer() returns addresses into these members, so a Value must live until the API call that
    // reads them has returned.
    int code = 0;
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<int32_t> ints;
    std::string text;
    const char* text_pointer = nullptr;
    std::vector<const char*> texts;
    ShaderBuffer* shader = nullptr;
    orvArray array{nullptr, 0};

    // Array codes are those strictly between ORV_ARRAY and ORV_SHADER, and they get the orvArray.
    // A string passes its characters, a string reference a pointer to a char pointer, and a shader
    // a pointer to the ShaderBuffer pointer. Codes with no storage, such as 8 and 11, get the data
    // of the empty floats vector.
    const void* pointer() {
      if (code > ORV_ARRAY && code < ORV_SHADER) return &array;
      switch (code) {
        case ORV_STRING:
          return text.c_str();
        case ORV_STRING_REF:
          // Refreshed on every call so it matches text's current buffer.
          text_pointer = text.c_str();
          return &text_pointer;
        case ORV_SHADER:
          return &shader;
        case ORV_DOUBLE:
        case ORV_DOUBLE3:
        case ORV_MATRIX:
          return doubles.data();
        case ORV_INT:
        case ORV_BOOL:
        case ORV_INT2:
        case ORV_INT3:
        case ORV_INT4:
        case ORV_INT_B:
          return ints.data();
        default:
          return floats.data();
      }
    }
  };

  // Stores the count of values the code takes: 1 to 4 floats, 1, 3 or 16 doubles, 1 to 4 ints, a
  // name, or a captured shader. Any other code leaves every member empty.
  void fill_single(Value& v, int code, int depth) {
    v.code = code;
    switch (code) {
      case ORV_FLOAT3:
      case ORV_FLOAT4:
      case ORV_FLOAT:
      case ORV_FLOAT2:
      case ORV_FLOAT4B: {
        const int n = code == ORV_FLOAT3 ? 3 : code == ORV_FLOAT ? 1 : code == ORV_FLOAT2 ? 2 : 4;
        for (int i = 0; i < n; ++i) v.floats.push_back(any_float());
        break;
      }
      case ORV_DOUBLE:
      case ORV_DOUBLE3:
      case ORV_MATRIX: {
        const int n = code == ORV_DOUBLE ? 1 : code == ORV_DOUBLE3 ? 3 : 16;
        for (int i = 0; i < n; ++i) v.doubles.push_back(any_double());
        break;
      }
      case ORV_INT:
      case ORV_INT_B:
      case ORV_BOOL:
      case ORV_INT2:
      case ORV_INT3:
      case ORV_INT4: {
        const int n = code == ORV_INT2 ? 2 : code == ORV_INT3 ? 3 : code == ORV_INT4 ? 4 : 1;
        // Booleans take 0, 1 or 2, so a value other than 0 or 1 is written too.
        for (int i = 0; i < n; ++i) v.ints.push_back(code == ORV_BOOL ? below(3) : any_int());
        break;
      }
      case ORV_STRING:
      case ORV_STRING_REF:
        v.text = any_name();
        break;
      case ORV_SHADER:
        v.shader = anonymous_shader(depth);
        break;
    }
  }

  // Makes each element with fill_single and appends its numbers, so the scalars lie flat in one
  // vector. data then points at the vector that got them. For text elements it points at the name
  // pointers. Arrays with no floats or doubles, including empty ones, point at ints.
  void fill_array(Value& v) {
    const int element = pick<int>({ORV_FLOAT3, ORV_FLOAT, ORV_DOUBLE, ORV_INT, ORV_INT_B, ORV_BOOL,
                                   ORV_FLOAT4, ORV_DOUBLE3, ORV_MATRIX, ORV_STRING_REF});
    // count is in elements, not scalars: three ORV_FLOAT3 elements put 9 floats in floats while
    // array.count is 3. A tenth of arrays are empty.
    const int count = chance(0.1) ? 0 : 1 + below(30);
    v.code = ORV_ARRAY + element;
    v.array.count = count;
    for (int i = 0; i < count; ++i) {
      Value one;
      fill_single(one, element, 0);
      v.floats.insert(v.floats.end(), one.floats.begin(), one.floats.end());
      v.doubles.insert(v.doubles.end(), one.doubles.begin(), one.doubles.end());
      v.ints.insert(v.ints.end(), one.ints.begin(), one.ints.end());
      if (element == ORV_STRING_REF) v.texts.push_back(any_name());
    }
    if (element == ORV_STRING_REF) {
      v.array.data = v.texts.data();
    } else if (!v.floats.empty()) {
      v.array.data = v.floats.data();
    } else if (!v.doubles.empty()) {
      v.array.data = v.doubles.data();
    } else {
      v.array.data = v.ints.data();
    }
  }

  // A fifth of parameters are arrays. The single codes include 8 and 11, which the format table
  // has no type for, so the writer's output for those must survive the round trip too.
  void parameter(int depth) {
    Value v;
    if (chance(0.2)) {
      fill_array(v);
    } else {
      const int code =
          pick<int>({ORV_FLOAT3, ORV_FLOAT4, ORV_FLOAT, ORV_DOUBLE, ORV_DOUBLE3, ORV_INT, ORV_BOOL,
                     ORV_MATRIX, ORV_STRING, ORV_STRING_REF, ORV_FLOAT2, ORV_FLOAT4B, ORV_INT2,
                     ORV_INT3, ORV_INT4, ORV_INT_B, ORV_SHADER, 8, 11});
      fill_single(v, code, depth);
    }
    // v is still alive here, so the addresses from pointer() hold through the call.
    api_->parameter(plain_name(), v.code, v.pointer());
  }

  // 0 to 15 elements, each with its own code; each Value lives only through its array_element
  // call.
  void element_array(int depth) {
    api_->begin_array(any_name());
    const int count = below(16);
    for (int i = 0; i < count; ++i) {
      Value v;
      fill_single(v,
                  pick<int>({ORV_FLOAT3, ORV_FLOAT, ORV_INT, ORV_FLOAT3, ORV_FLOAT, ORV_INT,
                             ORV_DOUBLE, ORV_DOUBLE3, ORV_INT_B, ORV_BOOL, ORV_STRING,
                             ORV_STRING_REF, ORV_FLOAT2, ORV_INT2, ORV_SHADER}),
                  depth);
      api_->array_element(v.code, v.pointer());
    }
    api_->end_array();
  }

  // A captured shader, bracketed so an outer capture continues afterwards.
  ShaderBuffer* anonymous_shader(int depth) {
    // current_shader is read after end_shader and before pop_shader, and the pointer is returned
    // for use as a value or link. capturing_ stays raised while the contents are made, so block()
    // opens no top block or named shader inside.
    api_->push_shader();
    api_->begin_shader(nullptr, pick<const char*>({"orv_diffuse", "texture2_rgb", "a\"b", ""}));
    ++capturing_;
    contents(depth + 1, true);
    --capturing_;
    api_->end_shader();
    ShaderBuffer* shader = api_->current_shader();
    api_->pop_shader();
    return shader;
  }

  // ---- statements ---------------------------------------------------------

  void contents(int depth, bool in_shader) {
    // 0 to 6 statements, and only 0 to 2 deeper than 3, so nesting thins out.
    const int statements = below(depth > 3 ? 3 : 7);
    for (int i = 0; i < statements; ++i) {
      // Inside a captured shader, 60% of statements are shader statements.
      if (in_shader && chance(0.6)) {
        shader_statement(depth);
      } else {
        statement(depth);
      }
    }
  }

  // Case 1 nests another captured shader only below depth 5. Past that depth, arrays and
  // parameters get depth 99, so any shader value they carry makes contents at depth 100, with at
  // most 2 statements each time.
  void shader_statement(int depth) {
    switch (below(5)) {
      case 0:
        api_->link_shader_id(any_name(), any_int());
        break;
      case 1:
        if (depth < 5) api_->link_shader(any_name(), anonymous_shader(depth));
        break;
      case 2:
        element_array(depth < 5 ? depth : 99);
        break;
      default:
        parameter(depth < 5 ? depth : 99);
        break;
    }
  }

  // Picks one of 15 kinds; 5 to 7 are options, camera and image. top_block keeps the original
  // pick, so the set below also needs which != 0.
  void block(int depth) {
    int which = below(15);
    const bool top_block = which >= 5 && which <= 7;
    // A top block or a named or numbered shader (13, 14) while capturing, or a top block inside
    // another, becomes a plain group. For example, 6 while capturing_ is 1 becomes begin_group,
    // and in_top_block_ stays as it was.
    if ((capturing_ > 0 && (top_block || which >= 13)) || (top_block && in_top_block_)) which = 0;
    if (top_block && which != 0) in_top_block_ = true;
    bool open = true;
    switch (which) {
      case 0:
        api_->begin_group(any_name(), chance(0.8));
        break;
      case 1:
        api_->begin_object(any_name(), chance(0.8));
        break;
      case 2:
        api_->begin_geometry(any_name());
        break;
      case 3:
        api_->begin_animation(any_name(), any_name());
        break;
      case 4:
        api_->begin_load(any_name());
        break;
      case 5:
        api_->begin_options();
        break;
      case 6:
        api_->begin_camera(chance(0.3) ? nullptr : any_name());
        break;
      case 7:
        api_->begin_image();
        break;
      case 8:
        api_->begin_output(any_name(), any_name(), any_name());
        break;
      case 9:
        api_->begin_light(any_name());
        break;
      case 10:
        api_->begin_accel(any_name());
        break;
      case 11:
        api_->begin_matrix(any_name());
        break;
      case 12:
        api_->begin_material(any_name(), chance(0.7));
        break;
      case 13:
        api_->begin_shader(any_name(), any_name());
        break;
      case 14:
        api_->begin_shader_id(plain_name(), any_int());
        break;
    }
    (void)open;
    // Shader blocks make their contents in shader mode. The end below is chosen by the same which,
    // so begins and ends balance, and both shader kinds close with end_shader.
    contents(depth + 1, which >= 13);
    switch (which) {
      case 0:
        api_->end_group();
        break;
      case 1:
        api_->end_object();
        break;
      case 2:
        api_->end_geometry();
        break;
      case 3:
        api_->end_animation();
        break;
      case 4:
        api_->end_load();
        break;
      case 5:
        api_->end_options();
        break;
      case 6:
        api_->end_camera();
        break;
      case 7:
        api_->end_image();
        break;
      case 8:
        api_->end_output();
        break;
      case 9:
        api_->end_light();
        break;
      case 10:
        api_->end_accel();
        break;
      case 11:
        api_->end_matrix();
        break;
      case 12:
        api_->end_material();
        break;
      default:
        api_->end_shader();
        break;
    }
    // Uses the final which, so a top block turned into a group does not clear the flag an
    // enclosing top block set.
    if (which >= 5 && which <= 7) in_top_block_ = false;
  }

  // Storage for the 16 doubles handed to transform and set_transform.
  double matrix_[16];

  void statement(int depth) {
    // Deeper than 4, draws stop at 19 and leave out 20 to 23, the block cases, so no new block
    // opens there. Shallower, 4 of 24 draws open a block.
    const int which = below(depth > 4 ? 20 : 24);
    switch (which) {
      case 0:
      case 1:
      case 2:
        parameter(depth);
        break;
      case 3:
        element_array(depth);
        break;
      case 4:
        // A captured shader is made only below depth 5; deeper, nullptr is passed.
        api_->assign_shader(pick<int>({0, 1, 2, 3, 7}),
                            depth < 5 ? anonymous_shader(depth) : nullptr);
        break;
      case 5:
        api_->assign_shader_id(pick<int>({0, 1, 2, 3, -1}), any_int());
        break;
      case 6:
      case 7:
        for (double& x : matrix_) x = any_double();
        if (which == 6)
          api_->transform(matrix_);
        else
          api_->set_transform(matrix_);
        break;
      case 8: {
        const double x = any_double(), y = any_double(), z = any_double();
        const int kind = below(3);
        if (kind == 0) api_->scale(x, y, z);
        if (kind == 1) api_->rotate(x, y, z);
        if (kind == 2) api_->translate(x, y, z);
        break;
      }
      case 9:
        api_->attribute(any_name(), any_name());
        break;
      case 10:
        api_->version(pick<int>({9, -1, 0, any_int()}));
        break;
      case 11:
        api_->progress(any_name(), any_float());
        break;
      case 12:
      case 13: {
        std::string bytes;
        // 0 to 5 bytes of any value, zero included, so zero-length data is sent too. bytes
        // outlives the call.
        for (int i = below(6); i > 0; --i) bytes += static_cast<char>(random_());
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        if (which == 12)
          api_->icon(data, static_cast<int>(bytes.size()));
        else
          api_->data_parameter(plain_name(), data, static_cast<int>(bytes.size()));
        break;
      }
      case 14:
        if (chance(0.5))
          api_->id(static_cast<unsigned>(random_()));
        else
          api_->flags(static_cast<unsigned>(random_()));
        break;
      case 15:
        api_->use_material(any_name());
        break;
      case 16:
        api_->print(pick<const char*>(
            {"hello", "100% \"quoted\"", "two\nlines", "", "  indented\n  text", "trailing\n"}));
        break;
      case 17:
        api_->error(pick<const char*>({"x", "bad mesh: 3 indices", "a\nb"}));
        break;
      case 18:
        api_->write_text(pick<const char*>(
            {"// a note\n", "// two\n// lines\n\n", "// assuming surface shader\n"}));
        break;
      case 19:
        if (chance(0.5)) {
          api_->render();
        } else {
          // Raw arrays on or off; the indentation stays as it was.
          flags_ ^= 2;
          // flags_ follows the writer's current flags from its start value, so this flips only the
          // raw-array bit and keeps whatever else was set.
          api_->set_flags(flags_);
        }
        break;
      default:
        block(depth);
        break;
    }
  }

  // The only source of randomness in the class.
  std::mt19937 random_;
  orvScene_api* api_ = nullptr;
  int capturing_ = 0;          // captured shaders open around the current call
  bool in_top_block_ = false;  // an options, camera or image block is open
  int flags_ = 0x400001;       // the writer's flags as it starts
};

// Where the two texts part, for the failure message.
std::string first_difference(const std::string& a, const std::string& b) {
  // Shows 160 bytes from 80 before the first difference. For example, a difference at byte 200
  // shows bytes 120 to 279 of each text. Texts where one is a prefix of the other report the
  // shorter length.
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t from = at > 80 ? at - 80 : 0;
  return "at byte " + std::to_string(at) + "\nwritten: " + a.substr(from, 160) +
         "\nreplayed: " + b.substr(from, 160);
}

// Seeds 1 to 1000, stopping after 5 failures. Even seeds write with raw arrays, and seeds
// divisible by 3 replay with them, so all four pairings occur: seed 6 both, 2 write only, 3 replay
// only, 1 neither.
TEST(ReaderRandomRoundTrip, AnyCallSequenceReadsBackIntoTheSameBytes) {
  int failures = 0;
  for (uint32_t seed = 1; seed <= 1000 && failures < 5; ++seed) {
    const bool raw = seed % 2 == 0;
    RandomScene scene(seed);
    const std::string original = capture_scene([&](orvScene_api& api) { scene.write(api); }, raw);
    livelink::ReadError error;
    bool ok = false;
    const std::string again = capture_scene(
        [&](orvScene_api& api) { ok = livelink::read_scene_text(original, api, &error); },
        seed % 3 == 0);
    // A failed read reports the reader's error; otherwise the message shows where the two texts
    // part.
    if (!ok || again != original) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << ": "
                    << (ok ? first_difference(original, again) : livelink::describe(error));
    }
  }
}

}  // namespace
