// The scene text lexer on its own: what each token reads as, where a refusal
// stops (its line, with raw data not counted), and which numbers the writer
// could have printed from which type.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sceneapi/text/SceneTextLexer.h"

namespace {

using livelink::ReadError;
using livelink::SceneTextLexer;
using namespace std::string_literals;

struct TokenCase {
  const char* name;
  std::string text;
  std::function<std::string(SceneTextLexer&)> read;
  std::string expected;  // what read returns; empty when it is refused
  int line;              // the line of the refusal, or of the cursor after reading
  const char* refusal;   // part of the refusal's message; nullptr when it reads
};

std::string integer_text(SceneTextLexer& lex) { return std::to_string(lex.integer("id")); }

TEST(SceneTextLexer, TokensReadOrAreRefusedOnTheirLine) {
  auto name = [](SceneTextLexer& lex) { return lex.name(); };
  auto bytes = [](SceneTextLexer& lex) { return lex.byte_string(); };
  auto number = [](SceneTextLexer& lex) { return std::string(lex.number("a number").text); };
  const TokenCase cases[] = {
      {"quoted name after blank lines", "\n\n  \"a b\" {", name, "a b", 3, nullptr},
      {"quoted name has no escapes", "\"a\\\" x", name, "a\\", 1, nullptr},
      {"hex name", "xX41420a", name, "AB\n", 1, nullptr},
      {"quoted name ends at its line", "\"abc\n\"", name, "", 1, "unterminated name"},
      {"hex name with an odd digit", "\nxX414", name, "", 2, "odd number of digits in a hex name"},
      {"hex name holding NUL", "\nxX410042", name, "", 2, "NUL byte inside a name"},
      {"quoted name holding NUL", "\"a\0b\""s, name, "", 1, "NUL byte inside a name"},
      {"no name", "\n  {", name, "", 2, "expected a name, found '{'"},
      {"no name at the end", "  ", name, "", 1, "expected a name, found the end of the text"},
      {"byte string", "  bX00ff", bytes, "\0\xff"s, 1, nullptr},
      {"byte string without bX", "ff", bytes, "", 1, "expected a byte string (bX...)"},
      {"number stops at a comma", "\n-2.5e-07,1", number, "-2.5e-07", 2, nullptr},
      {"number with letters after it", "\n12abc", number, "", 2, "a number, found '1'"},
      {"number beyond doubles", "1e400", number, "", 1, "a number, found '1'"},
      {"control byte", "\x7f", number, "", 1, "a number, found byte 0x7f"},
      // Ids and flags are unsigned: the bits of the int are kept.
      {"unsigned beyond int", "4294967295", integer_text, "-1", 1, nullptr},
      {"negative int", "-7", integer_text, "-7", 1, nullptr},
      {"beyond 32 bits", "4294967296", integer_text, "", 1, "id: not an integer: 4294967296"},
      {"fraction", "1.5", integer_text, "", 1, "id: not an integer: 1.5"},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    SceneTextLexer lex(c.text);
    try {
      const std::string got = c.read(lex);
      EXPECT_EQ(c.refusal, nullptr) << "read as " << got;
      EXPECT_EQ(got, c.expected);
      EXPECT_EQ(lex.line_of(lex.pos()), c.line);
    } catch (const ReadError& error) {
      ASSERT_NE(c.refusal, nullptr) << "refused: " << error.message;
      EXPECT_NE(error.message.find(c.refusal), std::string::npos) << error.message;
      EXPECT_EQ(error.line, c.line) << error.message;
    }
  }
}

TEST(SceneTextLexer, KeywordsAreWholeTokens) {
  SceneTextLexer lex("one on,off");
  EXPECT_FALSE(lex.take_keyword("on"));  // "one" is another token
  EXPECT_EQ(lex.bare_token(), "one");
  lex.skip_space();
  EXPECT_TRUE(lex.take_keyword("on"));
  EXPECT_TRUE(lex.take(','));
  EXPECT_TRUE(lex.take_keyword("off"));
  EXPECT_TRUE(lex.at_end());
}

// A raw block's count and tag say how many bytes follow; line feeds among
// them are data, and a claim beyond the text is refused before anything is
// taken.
TEST(SceneTextLexer, RawBlocksAreSizedByTheirTagAndCarryNoLines) {
  const std::string doubles = "\x01\x02\x03r"s + "\x01\0\0\0"s + "\n\n\n\n\n\n\n\n" + "\n x";
  SceneTextLexer lex(doubles);
  ASSERT_TRUE(lex.at_raw_block());
  const livelink::RawBlock block = lex.raw_block();
  EXPECT_EQ(block.type->code, ORV_DOUBLE);
  EXPECT_EQ(block.count, 1u);
  EXPECT_EQ(block.data, "\n\n\n\n\n\n\n\n");
  lex.skip_space();
  EXPECT_EQ(lex.peek(), 'x');
  EXPECT_EQ(lex.line_of(lex.pos()), 2);

  const struct {
    std::string text;
    const char* refusal;
  } refused[] = {
      {"\x01\x02\x03"
       "c\x02\0\0\0"s +
           std::string(7, 'x'),
       "raw array of 2 values is longer"},
      {"\x01\x02\x03q\x01\0\0\0xxxx"s, "unknown raw array tag 'q'"},
      {"\x01\x02\x03\0\x01\0\0\0xxxx"s, "unknown raw array tag"},
      {"\x01\x02\x03i\x01\0"s, "raw array block cut short"},
  };
  for (const auto& c : refused) {
    SceneTextLexer cut(c.text);
    try {
      cut.raw_block();
      ADD_FAILURE() << "read: " << c.refusal;
    } catch (const ReadError& error) {
      EXPECT_NE(error.message.find(c.refusal), std::string::npos) << error.message;
    }
  }
}

// Which writer output a number can be: the reader picks the value type by it.
TEST(SceneTextLexer, NumbersKnowWhichPrintingGivesThemBack) {
  struct Case {
    const char* text;
    bool as_int, as_float, as_fixed, special;
  };
  const Case cases[] = {
      {"7", true, true, false, false},
      {"-0", false, true, false, false},  // "%d" never writes -0
      {"007", false, false, false, false},
      {"0.1", false, true, false, false},
      {"0.1000000000000000", false, false, true, false},
      {"3.40282e+38", false, true, false, false},
      {"1e+300", false, false, false, false},  // no float prints it
      {"inf", false, true, false, true},
      {"-nan", false, true, false, true},
      {"123456789", true, false, false, false},  // a float would print 1.23457e+08
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto token = livelink::classify_number(c.text);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->as_int, c.as_int);
    EXPECT_EQ(token->as_float, c.as_float);
    EXPECT_EQ(token->as_fixed, c.as_fixed);
    EXPECT_EQ(token->special, c.special);
  }
  for (const char* text : {"", "1e400", "0x10", "+1", "1,5", "--1"}) {
    EXPECT_FALSE(livelink::classify_number(text)) << text;
  }
}

}  // namespace
