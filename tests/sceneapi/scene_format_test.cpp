// The scene format table against the text writer: what the table says about
// each value type code is what the writer does with an array of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sceneapi/SceneFormat.h"
#include "support/scene_capture.h"

namespace {

std::string arrayParameter(int elementCode, const void* data, int count) {
  return capture_scene(
      [&](orvScene_api& api) {
        const orvArray array{data, count};
        api.parameter("values", elementCode + ORV_ARRAY, &array);
      },
      /*raw_arrays=*/true);
}

TEST(SceneFormat, TheWriterTreatsEveryArrayAsTheTableDescribesIt) {
  const std::string withoutValue = arrayParameter(99, nullptr, 0);
  for (const sceneformat::ValueType& type : sceneformat::kValueTypes) {
    SCOPED_TRACE(type.code);
    // Two elements: bytes 1, 2, 3, ... for numbers, two texts for texts.
    std::vector<unsigned char> numbers(2 * type.bytes);
    for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<unsigned char>(i + 1);
    const char* texts[2] = {"one", "two"};
    const void* data = type.scalar == sceneformat::Scalar::text
                           ? static_cast<const void*>(texts)
                           : static_cast<const void*>(numbers.data());
    const std::string written = arrayParameter(type.code, data, 2);

    if (!type.arrayElement) {
      EXPECT_EQ(written, withoutValue);
      continue;
    }
    EXPECT_NE(written, withoutValue);
    const std::string blockHead("\x01\x02\x03", 3);
    if (type.rawArrayTag == 0) {
      EXPECT_EQ(written.find(blockHead), std::string::npos);
      continue;
    }
    const uint32_t scalars = static_cast<uint32_t>(2 * type.scalars);
    std::string expected = blockHead + type.rawArrayTag;
    for (int shift = 0; shift < 32; shift += 8)
      expected += static_cast<char>((scalars >> shift) & 0xff);
    expected.append(reinterpret_cast<const char*>(numbers.data()), numbers.size());
    EXPECT_NE(written.find(expected), std::string::npos);
  }
}

TEST(SceneFormat, LooksUpCodesAndRejectsOthers) {
  EXPECT_EQ(sceneformat::valueBytes(ORV_MATRIX), 16 * sizeof(double));
  EXPECT_EQ(sceneformat::valueBytes(ORV_STRING), 0u);
  EXPECT_TRUE(sceneformat::isArrayElement(ORV_INT_B));
  EXPECT_FALSE(sceneformat::isArrayElement(ORV_FLOAT2));
  for (int code : {0, 8, 11, 12, 19, 24, ORV_ARRAY + ORV_FLOAT, int{ORV_SHADER}}) {
    EXPECT_EQ(sceneformat::valueType(code), nullptr) << code;
    EXPECT_FALSE(sceneformat::isArrayElement(code)) << code;
  }
}

// The array range is open at both ends: the bare array code has no element,
// and codes from the shader code up are never arrays, even where their bits
// include the array bit.
TEST(SceneFormat, ArrayCodesLieStrictlyBetweenTheArrayAndShaderCodes) {
  const struct {
    int code;
    bool array;
  } cases[] = {
      {ORV_FLOAT3, false},
      {int{ORV_ARRAY}, false},
      {ORV_ARRAY + ORV_FLOAT3, true},
      {ORV_ARRAY + ORV_INT_B, true},
      {ORV_SHADER - 1, true},
      {int{ORV_SHADER}, false},
      {ORV_SHADER + ORV_ARRAY + ORV_FLOAT, false},
  };
  for (const auto& c : cases) EXPECT_EQ(sceneformat::isArrayCode(c.code), c.array) << c.code;
}

}  // namespace
