// Number texts must equal what printf writes in the "C" locale, which is what
// the scene format is defined by; printf itself is the oracle here.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sceneapi/NumberText.h"
#include "support/scene_capture.h"

namespace {

using orv::number_text::put_fixed;
using orv::number_text::put_g;
using orv::number_text::put_int;
using orv::number_text::put_uint;

// The oracle: formats one double with the given printf format into 512 bytes. That is enough for
// "%16.16f" of the largest double, which has 309 integer digits, a point, 16 decimals and a sign,
// so snprintf never truncates.
std::string printf_text(const char* format, double value) {
  char text[512];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Builds the string from the range between text and the end pointer put_g returns, so no
// terminating zero is needed.
std::string g_of(double value) {
  char text[orv::number_text::kShortRoom];
  return {text, put_g(text, value)};
}

// The float overload, so the float put_g is the one tested. printf_text gets the same float
// promoted to double, which is exact, so both see the same value.
std::string g_of(float value) {
  char text[orv::number_text::kShortRoom];
  return {text, put_g(text, value)};
}

// Reinterprets the 32 bits as a float, as std::bit_cast does elsewhere in this file.
float float_from_bits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The 64-bit counterpart, used to turn random words into doubles of every exponent, sign and NaN
// payload.
double double_from_bits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Values where "%g" changes layout, rounds up into a new power of ten, or sits
// at the limits of the types.
const double kEdgeValues[] = {0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              0.1,
                              0.5,
                              1e-5,
                              1e-4,
                              9.99995e-5,
                              0.000099999949,
                              0.0001234565,
                              1e16,
                              1e15,
                              123456.0,
                              999999.0,
                              999999.4,
                              999999.5,
                              9999995.0,
                              99999.95,
                              9.999995,
                              0.9999995,
                              1234565.0,
                              2.5,
                              1e100,
                              1e-100,
                              1.7976931348623157e308,
                              -1.7976931348623157e308,
                              2.2250738585072014e-308,
                              4.9406564584124654e-324,
                              1e-310,
                              3.4028234663852886e38,
                              -3.4028234663852886e38,
                              1.1754943508222875e-38,
                              1.401298464324817e-45,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};

// Each value is checked once as a double and once narrowed to float. Narrowing moves most values
// to a nearby float, for example 0.1 to 0.100000001490116, so the float path meets other digits
// around the same layout and rounding boundaries.
TEST(NumberText, GeneralFormOfEdgeValuesMatchesPrintf) {
  for (const double value : kEdgeValues) {
    EXPECT_EQ(g_of(value), printf_text("%g", value)) << "double " << value;
    const auto as_float = static_cast<float>(value);
    EXPECT_EQ(g_of(as_float), printf_text("%g", as_float)) << "float " << as_float;
  }
}

// Floats at and next to every power of ten, where the decimal exponent
// changes; among them the float nearest 1e-14, which lies below the double
// nearest 1e-14 and once came out as 0.77663e-15. Also exact ties past the
// sixth digit, which printf rounds to even.
TEST(NumberText, FloatsAroundPowersOfTenAndTiesMatchPrintf) {
  // The two bit patterns are the float nearest 1e-14 and the same with the sign bit set. The ties
  // are exact floats whose seventh significant digit is a true 5, so half-to-even gives 123456.5
  // -> 123456, 123457.5 -> 123458 and 1234565 -> 1.23456e+06.
  std::vector<float> values = {float_from_bits(0x283424dc),
                               float_from_bits(0xa83424dc),
                               123456.5f,
                               123457.5f,
                               1234565.0f,
                               1234575.0f,
                               999999.5f,
                               9999995.0f,
                               0.5f,
                               FLT_MIN,
                               -FLT_MIN,
                               FLT_MAX,
                               -FLT_MAX};
  // Powers from 1e-38, which is below FLT_MIN and so subnormal, up to 1e38, below FLT_MAX. Each is
  // computed in long double and then narrowed to float.
  for (int exponent = -38; exponent <= 38; ++exponent) {
    const auto power = static_cast<float>(std::pow(10.0L, exponent));
    // The power and its neighbours one ulp below and above. For 1.0f the one below is 0.99999994,
    // which %g must round up into the next decade and write as 1.
    for (const float near : {power, std::nextafter(power, 0.0f),
                             std::nextafter(power, std::numeric_limits<float>::infinity())}) {
      values.push_back(near);
      values.push_back(-near);
    }
  }
  for (const float value : values) {
    EXPECT_EQ(g_of(value), printf_text("%g", value))
        << "float bits " << std::hex << std::bit_cast<uint32_t>(value);
  }
  // Beyond agreeing with printf, the float nearest 1e-14 is pinned to its exact text, for both
  // signs.
  EXPECT_EQ(g_of(float_from_bits(0x283424dc)), "1e-14");
  EXPECT_EQ(g_of(float_from_bits(0xa83424dc)), "-1e-14");
}

// NaN texts are fixed strings, not printf output, so the spelling holds whatever the C library
// writes. put_fixed right-aligns "nan" in width 16 with 13 spaces, as it would a number.
TEST(NumberText, NanIsWrittenAsPrintfWritesIt) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(g_of(nan), "nan");
  EXPECT_EQ(g_of(-nan), "-nan");
  EXPECT_EQ(g_of(static_cast<float>(nan)), "nan");
  char text[orv::number_text::kFixedRoom];
  EXPECT_EQ(std::string(text, put_fixed(text, nan, 16, 16)), "             nan");
}

// Each iteration tests one fully random bit pattern and one value in the coordinate range. The
// loop stops after 10 mismatches, so a broken writer reports a handful of failures instead of
// hundreds of thousands.
TEST(NumberText, GeneralFormOfRandomFloatsMatchesPrintf) {
  // A fixed seed gives the same values every run, so a failure repeats.
  std::mt19937 random(20261211);
  std::uniform_real_distribution<float> mesh_range(-2000.0f, 2000.0f);
  int mismatches = 0;
  for (int i = 0; i < 400000 && mismatches < 10; ++i) {
    // Any bit pattern (all exponents, subnormals, NaNs) and typical coordinates.
    const float any = float_from_bits(static_cast<uint32_t>(random()));
    const float coordinate = mesh_range(random);
    for (const float value : {any, coordinate}) {
      if (std::isnan(value)) continue;  // the sign of a NaN is not portable
      const std::string expected = printf_text("%g", value);
      if (g_of(value) != expected) {
        ADD_FAILURE() << "float bits " << std::hex << std::bit_cast<uint32_t>(value) << ": "
                      << g_of(value) << " != " << expected;
        ++mismatches;
      }
    }
  }
}

TEST(NumberText, GeneralFormOfRandomDoublesMatchesPrintf) {
  std::mt19937_64 random(1211);
  int mismatches = 0;
  for (int i = 0; i < 300000 && mismatches < 10; ++i) {
    // mt19937_64 yields all 64 bits, so this covers every exponent, subnormals, infinities and
    // NaNs; the NaNs are skipped below.
    const double any = double_from_bits(random());
    // Decimal values with a 5 just past the sixth digit stress the rounding.
    const double tie = (static_cast<double>(random() % 2000000) * 10 + 5) *
                       std::pow(10.0, static_cast<int>(random() % 40) - 20);
    // tie is n*10+5 for n below 2,000,000, scaled by 10^-20 to 10^19. For example, n = 123456
    // gives 1234565, whose seventh digit is the 5. After scaling, the double only lies close to
    // that decimal, so the digit past the cut is near a tie on either side.
    for (const double value : {any, tie}) {
      if (std::isnan(value)) continue;
      const std::string expected = printf_text("%g", value);
      if (g_of(value) != expected) {
        ADD_FAILURE() << "double " << value << ": " << g_of(value) << " != " << expected;
        ++mismatches;
      }
    }
  }
}

// Both forms of put_fixed are checked: width with precision against "%16.16f", and precision alone
// against "%.3f". The random loop uses ASSERT, so the first mismatch ends the test instead of
// filling the log with up to 20000 failures.
TEST(NumberText, FixedFormMatchesPrintf) {
  std::mt19937_64 random(7);
  char text[orv::number_text::kFixedRoom];
  for (const double value : kEdgeValues) {
    EXPECT_EQ(std::string(text, put_fixed(text, value, 16, 16)), printf_text("%16.16f", value));
    EXPECT_EQ(std::string(text, put_fixed(text, value, 3)), printf_text("%.3f", value));
  }
  for (int i = 0; i < 20000; ++i) {
    const double value = double_from_bits(random());
    if (std::isnan(value)) continue;
    ASSERT_EQ(std::string(text, put_fixed(text, value, 16, 16)), printf_text("%16.16f", value));
  }
}

// INT64_MIN is listed because its magnitude has no positive int64_t counterpart.
TEST(NumberText, IntegersMatchPrintf) {
  char text[orv::number_text::kShortRoom];
  // Every digit count, and the numbers either side of each power of ten.
  std::vector<int64_t> values = {0, std::numeric_limits<int64_t>::min(),
                                 std::numeric_limits<int64_t>::max()};
  // power runs 1, 10, up to 10^18. 10^18+1 still fits int64_t, whose maximum is about 9.22e18, so
  // no step overflows. At exponent 0 the values are 0, 1 and 2 with their negatives, so 0 and -0
  // repeat the 0 above.
  for (int exponent = 0; exponent <= 18; ++exponent) {
    int64_t power = 1;
    for (int i = 0; i < exponent; ++i) power *= 10;
    for (const int64_t value : {power - 1, power, power + 1}) {
      values.push_back(value);
      values.push_back(-value);
    }
  }
  for (const int64_t value : values) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(value));
    EXPECT_EQ(std::string(text, put_int(text, value)), expected);
  }
  // Values above INT64_MAX: 9999999999999999999 has 19 digits and the maximum has 20.
  for (const uint64_t value : {uint64_t{9}, uint64_t{4294967295u}, uint64_t{9999999999999999999u},
                               std::numeric_limits<uint64_t>::max()}) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%llu", static_cast<unsigned long long>(value));
    EXPECT_EQ(std::string(text, put_uint(text, value)), expected);
  }
}

// End to end: a large float-triple array written as text equals the same
// elements printed with snprintf.
TEST(NumberText, TextArrayOfRandomFloatsEqualsSnprintfOfTheSameElements) {
  // The expected text has the quoted name, then "[ ", then each triple as three %g values. Every
  // triple but the last is followed by ",", the last by a space. A newline follows each element
  // whose index is a positive multiple of 8: the first after index 8, the ninth triple, then after
  // 16, 24 and so on. The text ends with "] ,\n".
  std::mt19937 random(99);
  std::uniform_real_distribution<float> range(-1000.0f, 1000.0f);
  std::vector<float> points(3 * 20000);
  for (float& value : points) value = range(random);

  std::string expected = "\"v\" [ ";
  const size_t count = points.size() / 3;
  for (size_t i = 0; i < count; ++i) {
    char element[128];
    // The floats go to snprintf through varargs and so are promoted to double, as printf_text does
    // with its values.
    std::snprintf(element, sizeof element, "%g %g %g%s", points[3 * i], points[3 * i + 1],
                  points[3 * i + 2], i + 1 < count ? "," : " ");
    expected += element;
    if (i > 0 && i % 8 == 0) expected += "\n";
  }
  expected += "] ,\n";

  // count is 20000 triples, not 60000 floats; ORV_ARRAY + ORV_FLOAT3 marks an array of triples.
  const orvArray array{points.data(), static_cast<int32_t>(count)};
  EXPECT_EQ(
      capture_scene([&](orvScene_api& api) { api.parameter("v", ORV_ARRAY + ORV_FLOAT3, &array); }),
      expected);
}

}  // namespace
