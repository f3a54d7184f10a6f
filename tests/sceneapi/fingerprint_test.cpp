// The fingerprinting scene API: random runs of calls, each changed in one
// argument, must fingerprint apart whenever the text they write differs;
// calls handed on through it write exactly what they write without it; and
// shader and definition numbers count only by the order they are met.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sceneapi/FingerprintingSceneApi.h"
#include "support/scene_capture.h"

namespace {

using sceneapi::FingerprintingSceneApi;
using sceneapi::SceneFingerprint;

// One call with its arguments drawn from small ranges, so that two draws
// are often equal and the comparison sees both outcomes.
struct Call {
  int kind = 0;
  std::array<int, 4> values{};
  std::string text;
};

constexpr int kKinds = 20;

void make(const Call& c, orvScene_api& api) {
  const float f[] = {static_cast<float>(c.values[0]) * 0.5f, static_cast<float>(c.values[1]),
                     static_cast<float>(c.values[2]), static_cast<float>(c.values[3])};
  const int32_t ints[] = {c.values[0], c.values[1], c.values[2]};
  const double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, double(c.values[0]), 0, 0, 1};
  const char* text = c.text.c_str();
  switch (c.kind) {
    case 0:
      api.begin_group(text, c.values[0] % 2 == 0);
      break;
    case 1:
      api.end_group();
      break;
    case 2:
      api.begin_object(text, c.values[1] % 2 == 0);
      break;
    case 3:
      api.end_object();
      break;
    case 4:
      api.begin_geometry(text);
      break;
    case 5:
      api.end_geometry();
      break;
    case 6:
      api.parameter(text, ORV_FLOAT, &f[0]);
      break;
    case 7:
      api.parameter(text, ORV_INT, &ints[1]);
      break;
    case 8:
      api.parameter(text, ORV_FLOAT3, f);
      break;
    case 9: {
      const orvArray array{f, 1 + c.values[2] % 4};
      api.parameter(text, ORV_ARRAY + ORV_FLOAT, &array);
      break;
    }
    case 10: {
      const orvArray array{ints, 1 + c.values[3] % 3};
      api.parameter(text, ORV_ARRAY + ORV_INT, &array);
      break;
    }
    case 11:
      api.set_flags(c.values[0]);
      break;
    case 12:
      api.transform(matrix);
      break;
    case 13:
      api.begin_shader_id(text, 1 + c.values[1]);
      break;
    case 14:
      api.end_shader();
      break;
    case 15:
      api.assign_shader_id(c.values[0] % 3, 1 + c.values[1]);
      break;
    case 16:
      api.link_shader_id(text, 1 + c.values[2]);
      break;
    case 17:
      api.error(text);
      break;
    case 18:
      api.parameter(text, ORV_STRING, "value");
      break;
    case 19:
      api.id(static_cast<unsigned>(1 + c.values[3]));
      break;
  }
}

// Which value of a call is a shader or definition number, or -1.
int numberAt(int kind) {
  switch (kind) {
    case 13:
    case 15:
      return 1;
    case 16:
      return 2;
    case 19:
      return 3;
    default:
      return -1;
  }
}

// What of a call's draw it uses: the text, and a bit per value.
struct Uses {
  bool text;
  unsigned values;
};
Uses usesOf(int kind) {
  static const Uses uses[kKinds] = {
      {true, 1},  {false, 0}, {true, 2},  {false, 0}, {true, 0},  {false, 0}, {true, 1},
      {true, 2},  {true, 7},  {true, 15}, {true, 15}, {false, 1}, {false, 1}, {true, 2},
      {false, 0}, {false, 3}, {true, 4},  {true, 0},  {true, 0},  {false, 8},
  };
  return uses[kind];
}

// The two runs differ in nothing but numbers (and what the calls ignore).
bool onlyNumbersDiffer(const std::vector<Call>& a, const std::vector<Call>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind) return false;
    const Uses uses = usesOf(a[i].kind);
    if (uses.text && a[i].text != b[i].text) return false;
    for (int v = 0; v < 4; ++v) {
      if ((uses.values >> v & 1) && v != numberAt(a[i].kind) && a[i].values[v] != b[i].values[v])
        return false;
    }
  }
  return true;
}

std::string written(const std::vector<Call>& calls) {
  return capture_scene([&](orvScene_api& api) {
    api.set_flags(1);
    for (const Call& c : calls) make(c, api);
  });
}

SceneFingerprint fingerprint(const std::vector<Call>& calls) {
  FingerprintingSceneApi api;
  api.startRecording();
  for (const Call& c : calls) make(c, api);
  return api.stopRecording();
}

class RandomCalls {
 public:
  explicit RandomCalls(unsigned seed) : random_(seed) {}
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  Call call() {
    Call c;
    c.kind = pick(0, kKinds - 1);
    for (int& v : c.values) v = pick(0, 3);
    c.text = std::string(1, static_cast<char>('a' + pick(0, 2)));
    return c;
  }
  std::vector<Call> run() {
    std::vector<Call> calls(static_cast<size_t>(pick(1, 12)));
    for (Call& c : calls) c = call();
    return calls;
  }
  // The run with one call's arguments (or the call itself) drawn again.
  std::vector<Call> changed(std::vector<Call> calls) {
    Call& c = calls[static_cast<size_t>(pick(0, static_cast<int>(calls.size()) - 1))];
    switch (pick(0, 2)) {
      case 0:
        c.values[static_cast<size_t>(pick(0, 3))] = pick(0, 3);
        break;
      case 1:
        c.text = std::string(1, static_cast<char>('a' + pick(0, 2)));
        break;
      default:
        c = call();
    }
    return calls;
  }

 private:
  std::mt19937 random_;
};

// The other way round need not hold: calls the writer ignores (an end
// without its block) still count, which at worst sends a body again.
TEST(Fingerprint, RunsThatWriteDifferentTextNeverFingerprintAlike) {
  RandomCalls random(7);
  int differing = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::vector<Call> a = random.run();
    const std::vector<Call> b = random.changed(a);
    EXPECT_EQ(fingerprint(a), fingerprint(a)) << "round " << round;
    if (written(a) == written(b)) continue;
    ++differing;
    // Numbers are fingerprinted by the order they are met, so runs that
    // differ only in numbering may read alike; any other change may not.
    if (!onlyNumbersDiffer(a, b)) {
      EXPECT_NE(fingerprint(a), fingerprint(b)) << "round " << round << ":\n" << written(a);
    }
  }
  EXPECT_GT(differing, 2000) << "the changes were too often invisible to mean much";
}

TEST(Fingerprint, CallsHandedOnWriteWhatTheyWriteDirectly) {
  RandomCalls random(11);
  for (int round = 0; round < 200; ++round) {
    const std::vector<Call> calls = random.run();
    const std::string direct = written(calls);
    const std::string throughIt = capture_scene([&](orvScene_api& writer) {
      FingerprintingSceneApi api(&writer);
      api.set_flags(1);
      api.startRecording();
      for (const Call& c : calls) make(c, api);
      api.stopRecording();
    });
    EXPECT_EQ(throughIt, direct) << "round " << round;
  }
}

TEST(Fingerprint, NumbersCountByTheOrderTheyAreMetAndPartsTellWhatChanged) {
  auto shaded = [](int shader, int colourShader, float red, const char* group, float x) {
    FingerprintingSceneApi api;
    api.startRecording();
    api.begin_group(group, true);
    api.begin_shader_id("texture2_rgb", colourShader);
    api.parameter("gain", ORV_FLOAT, &red);
    api.end_shader();
    api.begin_shader_id("orv_diffuse", shader);
    api.link_shader_id("diffuse", colourShader);
    api.end_shader();
    api.assign_shader_id(ORV_SURFACE, shader);
    const float vertices[] = {0, 0, 0, x, 0, 0, 0, 1, 0};
    const orvArray array{vertices, 3};
    api.parameter("vertices", ORV_ARRAY + ORV_FLOAT3, &array);
    api.end_group();
    return api.stopRecording();
  };
  const SceneFingerprint base = shaded(2, 1, 0.5f, "Body", 1);
  EXPECT_EQ(shaded(9, 8, 0.5f, "Body", 1), base) << "numbered later in a stream";
  // The diffuse shader linked to itself instead of the colour shader.
  const SceneFingerprint relinked = shaded(1, 1, 0.5f, "Body", 1);
  EXPECT_NE(relinked, base);

  const struct {
    const char* what;
    SceneFingerprint print;
    bool geometry, appearance, structure;
  } cases[] = {
      {"a vertex", shaded(2, 1, 0.5f, "Body", 2), true, false, false},
      {"a shader value", shaded(2, 1, 0.25f, "Body", 1), false, true, false},
      {"a group name", shaded(2, 1, 0.5f, "Bolt", 1), false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.print.geometry != base.geometry, c.geometry) << c.what;
    EXPECT_EQ(c.print.appearance != base.appearance, c.appearance) << c.what;
    EXPECT_EQ(c.print.structure != base.structure, c.structure) << c.what;
  }
}

TEST(Fingerprint, NothingIsRecordedOutsideARecording) {
  FingerprintingSceneApi api;
  api.startRecording();
  const SceneFingerprint empty = api.stopRecording();
  api.begin_group("Outside", true);
  api.startRecording();
  api.stopRecording();
  api.startRecording();
  EXPECT_EQ(api.stopRecording(), empty);
  api.startRecording();
  api.begin_group("Inside", true);
  EXPECT_NE(api.stopRecording(), empty);
}

}  // namespace
