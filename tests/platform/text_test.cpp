/*
 * Checks the conversions between UTF-8 and UTF-16 in both directions and platform::printable.
 * Well-formed text must round-trip unchanged. Malformed UTF-8 and unpaired surrogates become
 * U+FFFD, and embedded NULs are kept. printable turns control bytes into \xNN escapes and cuts
 * long text at a character boundary, followed by a byte total.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

// The label is printed with each failure so that a mismatch can be traced to its row.
struct Utf8Case {
  const char* label;
  std::string utf8;
  std::u16string utf16;
};

TEST(Utf8ToUtf16, ConvertsWellFormedAndReplacesMalformed) {
  // In each malformed row every offending byte becomes its own U+FFFD: the overlong pair gives
  // two, the encoded surrogate three, and the sequence beyond U+10FFFF four.
  const Utf8Case cases[] = {
      {"ascii", "Bracket v3", u"Bracket v3"},
      {"e acute", "caf\xC3\xA9", u"caf\u00E9"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"empty", "", u""},
      {"stray continuation", "a\x80z", u"a\uFFFDz"},
      {"cut sequence at end", "a\xC3", u"a\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"embedded nul kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::utf8_to_utf16(c.utf8), c.utf16) << c.label;
  }
}

TEST(Utf16ToUtf8, RoundTripsAndReplacesUnpairedSurrogates) {
  for (const std::string s : {"plain", "caf\xC3\xA9", "\xF0\x9F\x98\x80 x", "\xE2\x82\xAC"}) {
    EXPECT_EQ(platform::utf16_to_utf8(platform::utf8_to_utf16(s)), s);
  }
  // A lone high surrogate becomes EF BF BD, the UTF-8 form of U+FFFD.
  EXPECT_EQ(platform::utf16_to_utf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(platform::utf16_to_utf8(u"a\xDC00z"), "a\xEF\xBF\xBDz");
}

}  // namespace

namespace {

TEST(Printable, EscapesControlBytesAndClipsLongTextOnACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t max;
    bool lines;
    std::string shown;
  };
  // Control bytes and DEL are written as lowercase \xNN. Newline is kept only when lines is true,
  // and carriage return is always escaped. A clip keeps at most max bytes and then reports the
  // original length.
  const Case cases[] = {
      {"plain \xE2\x82\xAC", 200, false, "plain \xE2\x82\xAC"},
      {"a\x1b[2Jb\x7f", 200, false, "a\\x1b[2Jb\\x7f"},
      {std::string("P\0one", 5), 200, false, "P\\x00one"},
      {"two\nlines\r", 200, false, "two\\x0alines\\x0d"},
      {"two\nlines\r", 200, true, "two\nlines\\x0d"},
      {std::string(10'000'000, '9'), 8, false, "99999999... (10000000 bytes in all)"},
      // The cut would fall inside the euro sign: it moves before it.
      {"ab\xE2\x82\xAC", 3, false, "ab... (5 bytes in all)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::printable(c.text, c.max, c.lines), c.shown);
  }
}

}  // namespace
