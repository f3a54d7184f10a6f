#include "sceneapi/NumberText.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace orv::number_text {
namespace {

// "%g" keeps 6 significant digits.
constexpr int kPrecision = 6;

char* exact_g(char* out, double value) {
  return std::to_chars(out, out + kShortRoom, value, std::chars_format::general, kPrecision).ptr;
}

// Lays out significant digits (no trailing zeros, at least one digit) with the
// decimal exponent of the first one, the way "%g" does.
char* layout_g(char* out, bool negative, const char* digits, int count, int exponent) {
  if (negative) *out++ = '-';
  if (exponent < -4 || exponent >= kPrecision) {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, count - 1);
      out += count - 1;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) *out++ = '0';
    return std::to_chars(out, out + 8, magnitude).ptr;
  }
  if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > exponent; --i) *out++ = '0';
    std::memcpy(out, digits, count);
    return out + count;
  }
  const int integer_digits = exponent + 1;
  if (count <= integer_digits) {
    std::memcpy(out, digits, count);
    out += count;
    for (int i = count; i < integer_digits; ++i) *out++ = '0';
    return out;
  }
  std::memcpy(out, digits, integer_digits);
  out += integer_digits;
  *out++ = '.';
  std::memcpy(out, digits + integer_digits, count - integer_digits);
  return out + count - integer_digits;
}

// The shortest text that reads back as the value is cheap to get. For a normal
// (not subnormal) value its distance to the exact value is far below half a
// step of 6 significant digits, so rounding its digits gives the digits of
// "%g", except when they end in exactly one "5" past the sixth digit: that tie
// is decided by the exact value.
template <class Real>
char* fast_g(char* out, Real value) {
  if (!std::isfinite(value)) {
    return std::to_chars(out, out + kShortRoom, value, std::chars_format::general).ptr;
  }
  if (value != 0 && std::fabs(value) < std::numeric_limits<Real>::min()) {
    return exact_g(out, value);
  }
  char shortest[48];
  const char* end =
      std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
  const char* p = shortest;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[24];
  int count = 0;
  digits[count++] = *p++;
  if (*p == '.') {
    for (++p; *p != 'e'; ++p) digits[count++] = *p;
  }
  ++p;  // 'e'
  const bool negative_exponent = *p == '-';
  ++p;  // exponent sign
  int exponent = 0;
  std::from_chars(p, end, exponent);
  if (negative_exponent) exponent = -exponent;

  if (count > kPrecision) {
    if (count == kPrecision + 1 && digits[kPrecision] == '5') return exact_g(out, value);
    const bool round_up = digits[kPrecision] >= '5';
    count = kPrecision;
    if (round_up) {
      int i = kPrecision - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i < 0) {
        digits[0] = '1';
        ++exponent;
      } else {
        ++digits[i];
      }
    }
  }
  while (count > 1 && digits[count - 1] == '0') --count;
  return layout_g(out, negative, digits, count, exponent);
}

// Two decimal digits per entry, "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void put_pair(char* out, unsigned pair) { std::memcpy(out, kDigitPairs + 2 * pair, 2); }

// Eight decimal digits (two numbers below 10000, the first written first)
// as characters packed into a word, the first in the lowest byte, computed in the lanes of one
// word: no table lookups, no division instructions.
uint64_t eight_digits(uint32_t first, uint32_t second) {
  const uint64_t fours = first | uint64_t{second} << 32;
  // x / 100 is (x * 5243) >> 19 for x below 10000.
  const uint64_t hundreds = ((fours * 5243) >> 19) & 0x0000007f0000007f;
  const uint64_t pairs = hundreds | (fours - 100 * hundreds) << 16;
  // x / 10 is (x * 103) >> 10 for x below 100.
  const uint64_t tens = ((pairs * 103) >> 10) & 0x000f000f000f000f;
  const uint64_t digits = tens | (pairs - 10 * tens) << 8;
  return digits + 0x3030303030303030;
}

// "0000" to "9999" packed as eight_digits packs its characters. Integers
// take their digits from here: two lookups for up to eight digits measured
// faster than computing them, while floats, whose digits come after a longer
// chain of arithmetic, do better with eight_digits.
constexpr auto kDigitQuads = [] {
  std::array<uint32_t, 10000> quads{};
  for (uint32_t i = 0; i < 10000; ++i) {
    const uint32_t digits[4] = {i / 1000, i / 100 % 10, i / 10 % 10, i % 10};
    for (int k = 0; k < 4; ++k) quads[i] |= ('0' + digits[k]) << (8 * k);
  }
  return quads;
}();

// Writes 8 characters packed with the first one in the lowest byte.
void store_word(char* out, uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &word, 8);
  } else {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(word >> (8 * i));
  }
}

// The packed characters with a decimal point after the first `position` of
// them (1 to 5; at most 7 characters result).
uint64_t with_point(uint64_t word, int position) {
  const int bits = 8 * position;
  const uint64_t before = word & ((uint64_t{1} << bits) - 1);
  return before | uint64_t{'.'} << bits | (word >> bits) << (bits + 8);
}

// 10^-38 to 10^39 as the nearest doubles: a normal float lies between two
// neighbours of this table. A float can equal the double nearest a power of
// ten that lies just below the power itself (the float nearest 1e-14 does);
// the comparison then takes it for the power, which is harmless: rounded to 6
// digits it is that power either way.
constexpr int kLowestPower = -38;
constexpr double kPowersOfTen[] = {
    1e-38, 1e-37, 1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26,
    1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13,
    1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,
    1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,
    1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,
    1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39};

using u128 = unsigned __int128;

// 5^0 to 5^43: enough to scale the smallest normal float up to 6 digits.
constexpr int kMaxFivePower = 43;
constexpr auto kPowersOfFive = [] {
  std::array<u128, kMaxFivePower + 1> powers{};
  powers[0] = 1;
  for (int i = 1; i <= kMaxFivePower; ++i) powers[i] = powers[i - 1] * 5;
  return powers;
}();
// 5^17 times a 24-bit mantissa still fits 64 bits.
constexpr int kMaxFivePowerIn64 = 17;

// Per biased float exponent: the decimal exponent of the smallest float with
// that exponent, and the smallest mantissa (implicit bit included) from which
// on the float reaches the next power of ten (2^24: none does). Computed once
// from the table above, so a float's decimal exponent is a lookup and one
// comparison of integers.
struct ExponentStep {
  int exponent10;
  uint32_t next_power_mantissa;
};

const std::array<ExponentStep, 255>& exponent_steps() {
  static const auto steps = [] {
    std::array<ExponentStep, 255> table{};
    for (int biased = 1; biased < 255; ++biased) {
      const int lead = biased - 127;
      // floor(log10(2^lead)) is the decimal exponent or one below it.
      const int exponent10 = (lead * 78913) >> 18;
      const double next_power = kPowersOfTen[exponent10 + 1 - kLowestPower];
      // next_power / 2^(biased - 150), exact: only the binary exponent changes.
      const double mantissa = std::ceil(std::ldexp(next_power, 150 - biased));
      table[biased] = {exponent10,
                       mantissa >= 16777216.0 ? 16777216u : static_cast<uint32_t>(mantissa)};
    }
    return table;
  }();
  return steps;
}

// Digits that "00" to "99" and "0000" to "9999" keep when nothing follows
// them and they are not all zeros: trailing zeros are dropped.
constexpr auto kPairLength = [] {
  std::array<uint8_t, 100> lengths{};
  for (int pair = 1; pair < 100; ++pair) lengths[pair] = pair % 10 ? 2 : 1;
  return lengths;
}();
constexpr auto kQuadLength = [] {
  std::array<uint8_t, 10000> lengths{};
  for (int quad = 1; quad < 10000; ++quad) {
    int length = 4;
    for (int rest = quad; rest % 10 == 0; rest /= 10) --length;
    lengths[quad] = static_cast<uint8_t>(length);
  }
  return lengths;
}();

// value / 2^shift rounded to the nearest integer, ties to even (as printf);
// shift is 1 to 127.
template <class Unsigned>
uint64_t round_shifted(Unsigned value, int shift) {
  // Adding half a unit less one, plus one more when the quotient is odd,
  // carries into the quotient exactly when the remainder calls for it.
  const Unsigned odd = (value >> shift) & 1;
  const Unsigned half = Unsigned{1} << (shift - 1);
  return static_cast<uint64_t>((value + (half - 1) + odd) >> shift);
}

uint64_t round_divided(u128 numerator, u128 divisor) {
  const u128 quotient = numerator / divisor;
  const u128 twice_remainder = 2 * (numerator - quotient * divisor);
  return static_cast<uint64_t>(quotient) +
         ((twice_remainder > divisor || (twice_remainder == divisor && (quotient & 1))) ? 1 : 0);
}

// The 6 significant digits of a normal float, exactly rounded: the float is
// mantissa x 2^exponent2, and mantissa x 10^scale x 2^exponent2 is computed
// in integers (scale = 5 - decimal exponent), so no division loop and no
// floating-point rounding is involved.
char* float_g(char* out, float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t biased = (bits >> 23) & 0xff;
  if (biased == 0 || biased == 0xff) return fast_g(out, value);  // zero, subnormal, inf, nan
  if (bits >> 31) *out++ = '-';
  const uint64_t mantissa = (bits & 0x7fffff) | 0x800000;
  const int exponent2 = static_cast<int>(biased) - 150;

  const ExponentStep& step = exponent_steps()[biased];
  int exponent10 = step.exponent10 + (mantissa >= step.next_power_mantissa ? 1 : 0);

  const int scale = kPrecision - 1 - exponent10;
  uint64_t digits;
  if (scale >= 0) {
    const int shift = -(exponent2 + scale);
    if (scale <= kMaxFivePowerIn64) {
      const uint64_t scaled = mantissa * static_cast<uint64_t>(kPowersOfFive[scale]);
      digits = shift > 0 ? round_shifted(scaled, shift) : scaled << -shift;
    } else {
      const u128 scaled = mantissa * kPowersOfFive[scale];
      digits = shift > 0 ? round_shifted(scaled, shift) : static_cast<uint64_t>(scaled << -shift);
    }
  } else {
    // 10^6 and above: divide by 10^-scale = 5^-scale x 2^-scale.
    const int shift = exponent2 + scale;
    const u128 five_power = kPowersOfFive[-scale];
    digits = shift >= 0 ? round_divided(static_cast<u128>(mantissa) << shift, five_power)
                        : round_divided(mantissa, five_power << -shift);
  }
  if (digits >= 1000000) {  // rounded up into the next power of ten
    digits = 100000;
    ++exponent10;
  }

  // The six digit characters in one little-endian word (first digit in the
  // lowest byte), written with single stores; digits after the last non-zero
  // one are not counted.
  const auto six = static_cast<unsigned>(digits);
  const unsigned high = six / 10000;
  const unsigned four = six - high * 10000;
  const uint64_t text = eight_digits(high, four) >> 16;
  const int count = four != 0 ? 2 + kQuadLength[four] : kPairLength[high];

  if (exponent10 >= 0 && exponent10 < kPrecision) {
    const int integer_digits = exponent10 + 1;
    if (count <= integer_digits) {
      store_word(out, text);
      return out + integer_digits;
    }
    store_word(out, with_point(text, integer_digits));
    return out + count + 1;
  }
  if (exponent10 < 0 && exponent10 >= -4) {
    std::memcpy(out, "0.0000", 6);
    out += 1 - exponent10;
    store_word(out, text);
    return out + count;
  }
  if (count > 1) {
    store_word(out, with_point(text, 1));
    out += count + 1;
  } else {
    *out++ = static_cast<char>(text);
  }
  *out++ = 'e';
  *out++ = exponent10 < 0 ? '-' : '+';
  put_pair(out, static_cast<unsigned>(exponent10 < 0 ? -exponent10 : exponent10));
  return out + 2;
}

// Digits of an unsigned number: one more than the number of powers of ten
// (10 to 10^19) that it reaches.
int decimal_digits(uint64_t value) {
  static constexpr uint64_t kPowers[] = {1,
                                         10,
                                         100,
                                         1000,
                                         10000,
                                         100000,
                                         1000000,
                                         10000000,
                                         100000000,
                                         1000000000,
                                         10000000000ull,
                                         100000000000ull,
                                         1000000000000ull,
                                         10000000000000ull,
                                         100000000000000ull,
                                         1000000000000000ull,
                                         10000000000000000ull,
                                         100000000000000000ull,
                                         1000000000000000000ull,
                                         10000000000000000000ull};
  // floor(log10(2^(width - 1))) + 1 is the count or one above it.
  const int guess = (std::bit_width(value) * 1233) >> 12;
  return guess + 1 - (value < kPowers[guess] ? 1 : 0);
}

}  // namespace

char* put_g(char* out, double value) { return fast_g(out, value); }

char* put_g(char* out, float value) { return float_g(out, value); }

char* put_fixed(char* out, double value, int precision, int width) {
  char text[kFixedRoom];
  const char* end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision).ptr;
  const int length = static_cast<int>(end - text);
  for (int i = length; i < width; ++i) *out++ = ' ';
  std::memcpy(out, text, length);
  return out + length;
}

char* put_uint(char* out, uint64_t value) {
  if (value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  const int digits = decimal_digits(value);
  if (value < 100000000) {
    // Eight digits with leading zeros in one word; the zeros are shifted out.
    const auto high = static_cast<unsigned>(value / 10000);
    const auto low = static_cast<unsigned>(value % 10000);
    const uint64_t text = uint64_t{kDigitQuads[high]} | uint64_t{kDigitQuads[low]} << 32;
    store_word(out, text >> (8 * (8 - digits)));
    return out + digits;
  }
  char* const end = out + digits;
  char* at = end;
  while (value >= 100) {
    at -= 2;
    put_pair(at, static_cast<unsigned>(value % 100));
    value /= 100;
  }
  if (value >= 10) {
    put_pair(at - 2, static_cast<unsigned>(value));
  } else {
    at[-1] = static_cast<char>('0' + value);
  }
  return end;
}

char* put_int(char* out, int64_t value) {
  if (value < 0) {
    *out++ = '-';
    return put_uint(out, 0 - static_cast<uint64_t>(value));
  }
  return put_uint(out, static_cast<uint64_t>(value));
}

}  // namespace orv::number_text
