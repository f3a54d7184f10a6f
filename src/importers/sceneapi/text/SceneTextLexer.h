// The tokens of the scene text format, under the statement parser of
// SceneTextReader.cpp.
//
// The lexer owns the cursor over the text and everything that does not need
// to know which statement it stands in: blanks and line breaks, bare tokens
// and keywords, quoted and hex names, byte strings, numbers with what the
// writer could have printed them from, raw array blocks, and the refusal of
// NUL bytes inside texts that go on as C strings. A failure stops the reading
// with a ReadError that carries the line of the cursor; line feeds inside raw
// blocks are data and are not counted.
//
// Nothing here allocates by a size the text claims before checking it
// against what is left of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sceneapi/SceneFormat.h"
#include "sceneapi/text/ReadError.h"

namespace livelink {

// How one numeric token of the text can be reproduced by the writer.
struct NumberToken {
  std::string_view text;
  double value = 0;
  bool as_int = false;    // "%d" of an int gives the text back
  bool as_float = false;  // "%g" of a float gives the text back
  bool as_fixed = false;  // "%16.16f" of a double gives the text back
  bool special = false;   // inf or nan
  int32_t int_value = 0;
};

// A number token's text read in the "C" form (whatever the process locale),
// or nothing when it is not a number or lies beyond the double range, which
// the writer never prints.
std::optional<NumberToken> classify_number(std::string_view text);

// "%16.16f" pads inf and nan to this width; as a lone value they can only be
// a double, since a float on its own is written as -1 instead.
inline constexpr size_t kFixedWidth = 16;
bool is_special_number(std::string_view text);

// Blanks and line breaks separate tokens; a bare token (a number, a keyword,
// a keyword-style name) also ends at a comma, a bracket, a brace, a double
// quote or the start of a raw block, which may follow the last text element
// of an array without a blank.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool ends_token(char c) {
  return is_space(c) || c == ',' || c == '[' || c == ']' || c == '{' || c == '}' || c == '"' ||
         c == '\x01';
}

// A binary array block: "\x01\x02\x03", a tag, a little-endian count of
// scalars, then the scalars.
struct RawBlock {
  const sceneformat::ValueType* type = nullptr;  // the element type the tag stands for
  uint32_t count = 0;                            // scalars, not elements
  std::string_view data;
};

class SceneTextLexer {
 public:
  explicit SceneTextLexer(std::string_view text) : s_(text) {}

  // ---- the cursor ----------------------------------------------------------

  size_t pos() const { return pos_; }
  // Back (or on) to a position taken with pos(), for looking ahead.
  void reset(size_t pos) { pos_ = pos; }
  bool at_end() const { return pos_ >= s_.size(); }
  // The character ahead of the cursor; '\0' beyond the end.
  char peek(size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
  bool looking_at(std::string_view word) const { return s_.substr(pos_, word.size()) == word; }
  // Line feeds in the text between two positions.
  int line_feeds_between(size_t from, size_t to) const;

  // ---- blanks and line breaks ----------------------------------------------

  void skip_space() {
    while (pos_ < s_.size() && is_space(s_[pos_])) ++pos_;
  }
  // Blanks on this line; returns how many there were.
  size_t skip_blanks() {
    const size_t start = pos_;
    while (pos_ < s_.size() && is_blank(s_[pos_])) ++pos_;
    return pos_ - start;
  }
  void skip_line_breaks();
  // Up to and past the next line feed.
  void skip_line();
  // Blanks between the start of the line and the cursor; -1 when other text
  // stands there.
  int indentation() const;
  // Blanks directly before the cursor, and directly after it.
  size_t blanks_behind() const;
  size_t blanks_ahead() const;

  // ---- tokens --------------------------------------------------------------

  // Takes c when it stands at the cursor.
  bool take(char c) {
    if (pos_ >= s_.size() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // Skips space, then takes c or fails with what.
  void expect(char c, const char* what);
  // Up to the next token end; empty when one stands at the cursor.
  std::string_view bare_token();
  // Takes word when it stands at the cursor as a whole bare token.
  bool take_keyword(std::string_view word);
  // A quoted name or a hex name (xX and pairs of hex digits) stands at the cursor.
  bool at_name() const { return peek() == '"' || (peek() == 'x' && peek(1) == 'X'); }
  // Skips space, then takes a quoted or hex name. A quoted name ends at the
  // next double quote on its line; it has no escapes.
  std::string name();
  // Skips blanks, then takes bX and pairs of hex digits.
  std::string byte_string();
  // Skips space, then takes a number or fails with what (at the number).
  NumberToken number(const char* what);
  // A number that is an int, or an unsigned 32-bit number taken as the int of
  // the same bits (as "%u" of an id or flags writes it).
  int32_t integer(const char* what);
  // Numbers up to the end of the line, a comma or a bracket.
  std::vector<NumberToken> numbers_on_line();
  // The rest of the line without its line feed, which is taken as well;
  // line_ended says whether there was one. what names the text in a refusal
  // of a NUL byte.
  std::string_view rest_of_line(const char* what, bool& line_ended);
  // Skips blanks, then takes the verbatim text of #print and #error: between
  // a double quote and a double quote that ends the line (or the text).
  std::string_view message();
  // An unquoted type that runs to a '{' ending the line (blanks may follow
  // it), without the blank before the brace; the cursor ends after the brace.
  std::string_view type_before_brace();

  bool at_raw_block() const { return peek() == '\x01' && peek(1) == '\x02' && peek(2) == '\x03'; }
  // Takes the raw block at the cursor; its bytes are not counted as lines.
  RawBlock raw_block();

  // ---- failures ------------------------------------------------------------

  // Names, comments and messages go on as C strings, which a NUL byte would
  // cut short; part (a view into the text) is refused when it holds one.
  void refuse_nul(std::string_view part, const char* what) const;
  [[noreturn]] void fail(const std::string& message) const { fail_at(pos_, message); }
  [[noreturn]] void fail_at(size_t pos, const std::string& message) const;
  // "what, found 'c'" (or the byte's code, or the end of the text).
  [[noreturn]] void fail_here(const char* what) const;
  // 1-based line of a position, not counting line feeds of raw blocks read so far.
  int line_of(size_t pos) const;

 private:
  std::string hex_bytes(const char* what);

  std::string_view s_;
  size_t pos_ = 0;
  std::vector<std::pair<size_t, size_t>> raw_spans_;  // [begin, end) of raw data
};

}  // namespace livelink
