/*
 * Reads a scene text through a cursor pos_ over the text s_. Free helpers decide which printed
 * forms a number token matches exactly (int32, 6-digit float, 16-place fixed). The lexer methods
 * move the cursor over blanks, line breaks and tokens (names, hex and byte strings, numbers,
 * messages, shader types, raw binary arrays). Any failure throws ReadError with a 1-based line
 * number. Each raw block read records its byte span, and line_of skips those spans, so binary
 * bytes never count as line breaks.
 */
#include "sceneapi/text/SceneTextLexer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace livelink {
namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Numbers are read and compared in the "C" form whatever the process locale,
// which is the form the writer uses.
std::string_view print_g(double value, char (&buffer)[64]) {
  // Six significant digits in general form, like printf's %g, so a float 0.5 prints as "0.5".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  return std::string_view(buffer, result.ptr - buffer);
}

}  // namespace

bool is_special_number(std::string_view text) {
  return text == "inf" || text == "-inf" || text == "nan" || text == "-nan";
}

std::optional<NumberToken> classify_number(std::string_view text) {
  // Texts longer than 400 characters are refused before parsing; out-of-range values are refused
  // as well.
  if (text.empty() || text.size() > 400) return std::nullopt;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  NumberToken token;
  token.text = text;
  auto parsed = std::from_chars(first, last, token.value);
  if (parsed.ec == std::errc::result_out_of_range) return std::nullopt;
  if (parsed.ec != std::errc() || parsed.ptr != last) return std::nullopt;
  token.special = is_special_number(text);
  int32_t as_int = 0;
  // as_int needs the canonical int32 spelling: "007" parses to 7, but "7" differs from the text,
  // so as_int stays false.
  auto integer = std::from_chars(first, last, as_int);
  if (integer.ec == std::errc() && integer.ptr == last) {
    token.int_value = as_int;
    token.as_int = std::to_string(as_int) == text;  // refuses "-0" and leading zeros
  }
  char buffer[64];
  const double value = token.value;
  // Only values inside float range, or inf and nan, are narrowed to float; as_float holds when the
  // 6-digit print of that float gives back the text exactly.
  if (!(std::fabs(value) > 3.4028235e38) || std::isinf(value) || std::isnan(value)) {
    token.as_float = print_g(static_cast<float>(value), buffer) == text;
  }
  size_t dot = text.find('.');
  // Only texts with exactly 16 digits after the dot are tried; they match when the 16-place fixed
  // print equals them, as "1.0000000000000000" does.
  if (dot != std::string_view::npos && text.size() - dot - 1 == 16) {
    char fixed[512];
    auto result = std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed, 16);
    token.as_fixed =
        result.ec == std::errc() && std::string_view(fixed, result.ptr - fixed) == text;
  }
  return token;
}

// ---- the cursor, blanks and line breaks ---------------------------------------

int SceneTextLexer::line_feeds_between(size_t from, size_t to) const {
  // Counts '\n' in [from, to); needs from <= to <= the text's size.
  return static_cast<int>(std::count(s_.begin() + from, s_.begin() + to, '\n'));
}

void SceneTextLexer::skip_line_breaks() {
  while (pos_ < s_.size() && (s_[pos_] == '\r' || s_[pos_] == '\n')) ++pos_;
}

void SceneTextLexer::skip_line() {
  while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
  // The newline is consumed too, leaving the cursor at the next line's start.
  if (pos_ < s_.size()) ++pos_;
}

// Returns the number of blanks before the cursor when only blanks precede it on its line, else -1;
// with "  foo" and the cursor on f it gives 2.
int SceneTextLexer::indentation() const {
  size_t i = pos_;
  while (i > 0 && is_blank(s_[i - 1])) --i;
  if (i > 0 && s_[i - 1] != '\n') return -1;
  return static_cast<int>(pos_ - i);
}

size_t SceneTextLexer::blanks_behind() const {
  size_t i = pos_;
  while (i > 0 && is_blank(s_[i - 1])) --i;
  return pos_ - i;
}

size_t SceneTextLexer::blanks_ahead() const {
  size_t end = pos_;
  while (end < s_.size() && is_blank(s_[end])) ++end;
  return end - pos_;
}

// ---- tokens ---------------------------------------------------------------------

void SceneTextLexer::expect(char c, const char* what) {
  skip_space();
  if (peek() != c || at_end()) fail_here(what);
  ++pos_;
}

std::string_view SceneTextLexer::bare_token() {
  size_t start = pos_;
  while (pos_ < s_.size() && !ends_token(s_[pos_])) ++pos_;
  return s_.substr(start, pos_ - start);
}

bool SceneTextLexer::take_keyword(std::string_view word) {
  if (!looking_at(word)) return false;
  size_t after = pos_ + word.size();
  // The word must be followed by the end of the text or a token-ending character, so "group" does
  // not match inside "groups".
  if (after < s_.size() && !ends_token(s_[after])) return false;
  pos_ = after;
  return true;
}

std::string SceneTextLexer::name() {
  skip_space();
  // A quoted name runs to the next quote on the same line with no escapes, so it can hold neither
  // '"' nor a line break.
  if (peek() == '"') {
    size_t close = pos_ + 1;
    while (close < s_.size() && s_[close] != '"' && s_[close] != '\n') ++close;
    if (close >= s_.size() || s_[close] != '"') fail("unterminated name");
    const std::string_view text = s_.substr(pos_ + 1, close - pos_ - 1);
    refuse_nul(text, "name");
    pos_ = close + 1;
    return std::string(text);
  }
  if (peek() == 'x' && peek(1) == 'X') {
    pos_ += 2;
    const size_t start = pos_;
    std::string out = hex_bytes("hex name");
    if (const size_t nul = out.find('\0'); nul != std::string::npos) {
      // Each byte takes two digits, so byte n of the name starts at start + 2n.
      fail_at(start + 2 * nul, "a NUL byte inside a name");
    }
    return out;
  }
  fail_here("expected a name");
}

std::string SceneTextLexer::hex_bytes(const char* what) {
  // Takes every hex digit that follows; no digits gives an empty string, and an odd count fails.
  // Digits '4' and '1' give byte 4 * 16 + 1 = 65.
  size_t start = pos_;
  while (pos_ < s_.size() && is_hex(s_[pos_])) ++pos_;
  if ((pos_ - start) % 2 != 0) fail(std::string("odd number of digits in a ") + what);
  std::string out;
  out.reserve((pos_ - start) / 2);
  for (size_t i = start; i < pos_; i += 2) {
    out.push_back(static_cast<char>(hex_value(s_[i]) * 16 + hex_value(s_[i + 1])));
  }
  return out;
}

std::string SceneTextLexer::byte_string() {
  skip_blanks();
  if (!(peek() == 'b' && peek(1) == 'X')) fail_here("expected a byte string (bX...)");
  pos_ += 2;
  return hex_bytes("byte string");
}

NumberToken SceneTextLexer::number(const char* what) {
  skip_space();
  size_t start = pos_;
  auto token = classify_number(bare_token());
  if (!token) {
    // The cursor is put back so the failure reports the token's first character.
    pos_ = start;
    fail_here(what);
  }
  return *token;
}

int32_t SceneTextLexer::integer(const char* what) {
  NumberToken token = number(what);
  // Non-canonical texts get a second chance as unsigned decimals up to UINT32_MAX, wrapped into
  // int32: "4294967295" gives -1 and "007" gives 7. Anything starting with '-' or holding
  // non-digits fails.
  if (!token.as_int) {
    std::string owned(token.text);
    char* end = nullptr;
    unsigned long long u = std::strtoull(owned.c_str(), &end, 10);
    if (owned[0] != '-' && end == owned.c_str() + owned.size() && u <= UINT32_MAX) {
      return static_cast<int32_t>(static_cast<uint32_t>(u));
    }
    fail(std::string(what) + ": not an integer: " + owned);
  }
  return token.int_value;
}

std::vector<NumberToken> SceneTextLexer::numbers_on_line() {
  std::vector<NumberToken> out;
  while (true) {
    skip_blanks();
    // Stops at the end of the text or at a token-ending character; a line with no numbers gives an
    // empty vector.
    if (at_end() || ends_token(peek())) break;
    out.push_back(number("expected a number"));
  }
  return out;
}

std::string_view SceneTextLexer::rest_of_line(const char* what, bool& line_ended) {
  size_t end = pos_;
  while (end < s_.size() && s_[end] != '\n') ++end;
  const std::string_view text = s_.substr(pos_, end - pos_);
  refuse_nul(text, what);
  // line_ended is false only when the text ends without a newline; otherwise the cursor moves past
  // it.
  line_ended = end < s_.size();
  pos_ = line_ended ? end + 1 : end;
  return text;
}

std::string_view SceneTextLexer::message() {
  skip_blanks();
  if (peek() != '"') fail_here("expected '\"' to open the message");
  const size_t start = ++pos_;
  size_t close = std::string_view::npos;
  // The closing quote is one that ends its line or the text, so quotes inside the message are
  // kept: `"say "hi""` gives `say "hi"`.
  for (size_t i = start; i < s_.size(); ++i) {
    if (s_[i] == '"' && (i + 1 == s_.size() || s_[i + 1] == '\n')) {
      close = i;
      break;
    }
  }
  if (close == std::string_view::npos) fail("unterminated message text");
  const std::string_view text = s_.substr(start, close - start);
  refuse_nul(text, "message");
  pos_ = close + 1;
  return text;
}

std::string_view SceneTextLexer::type_before_brace() {
  const size_t start = pos_;
  size_t eol = start;
  while (eol < s_.size() && s_[eol] != '\n') ++eol;
  size_t brace = eol;
  while (brace > start && is_blank(s_[brace - 1])) --brace;
  // The line must end in '{' after trailing blanks; the type is the text from the cursor to the
  // brace minus one space, so "float4 {" gives "float4" and leaves the cursor on the brace.
  if (brace == start || s_[brace - 1] != '{') fail("expected '{' at the end of the shader line");
  size_t type_end = brace - 1;
  if (type_end > start && s_[type_end - 1] == ' ') --type_end;
  const std::string_view type = s_.substr(start, type_end - start);
  refuse_nul(type, "shader type");
  pos_ = brace;
  return type;
}

RawBlock SceneTextLexer::raw_block() {
  if (s_.size() - pos_ < 8) fail("raw array block cut short");
  // The 8-byte header holds the tag at byte 3 and the element count at bytes 4 to 7,
  // little-endian; bytes 0 to 2 are not checked here.
  const char tag = s_[pos_ + 3];
  uint32_t count = 0;
  for (int i = 0; i < 4; ++i) {
    count |= static_cast<uint32_t>(static_cast<unsigned char>(s_[pos_ + 4 + i])) << (8 * i);
  }
  const sceneformat::ValueType* type = sceneformat::rawArrayType(tag);
  if (!type) fail(std::string("unknown raw array tag '") + tag + "'");
  // The size is computed in 64 bits, so a count near UINT32_MAX times the scalar width cannot wrap
  // before it is compared with the bytes left.
  const uint64_t size = uint64_t{count} * sceneformat::scalarBytes(type->scalar);
  if (size > s_.size() - pos_ - 8) {
    fail("raw array of " + std::to_string(count) + " values is longer than the text");
  }
  const size_t start = pos_;
  pos_ += 8;
  // The span covers header and data, so line_of skips the whole block.
  raw_spans_.emplace_back(start, pos_ + size);
  RawBlock block{type, count, s_.substr(pos_, size)};
  pos_ += size;
  return block;
}

// ---- failures -------------------------------------------------------------------

void SceneTextLexer::refuse_nul(std::string_view part, const char* what) const {
  // The reported position is relative to the whole text, so part must lie inside s_.
  const void* nul = std::memchr(part.data(), '\0', part.size());
  if (!nul) return;
  fail_at(static_cast<size_t>(static_cast<const char*>(nul) - s_.data()),
          std::string("a NUL byte inside a ") + what);
}

void SceneTextLexer::fail_at(size_t pos, const std::string& message) const {
  throw ReadError{line_of(pos), message};
}

void SceneTextLexer::fail_here(const char* what) const {
  if (at_end()) fail(std::string(what) + ", found the end of the text");
  char c = s_[pos_];
  // Printable ASCII is shown as the character; any other byte in hex, as "0x09" for a tab.
  if (static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127) {
    fail(std::string(what) + ", found '" + c + "'");
  }
  char code[8];
  std::snprintf(code, sizeof code, "0x%02x", static_cast<unsigned char>(c));
  fail(std::string(what) + ", found byte " + code);
}

int SceneTextLexer::line_of(size_t pos) const {
  int line = 1;
  size_t next_raw = 0;
  // The scan walks raw_spans_ in order, so the spans must ascend, as they do when blocks are read
  // front to back.
  for (size_t i = 0; i < pos && i < s_.size(); ++i) {
    while (next_raw < raw_spans_.size() && raw_spans_[next_raw].second <= i) ++next_raw;
    if (next_raw < raw_spans_.size() && i >= raw_spans_[next_raw].first) {
      i = raw_spans_[next_raw].second - 1;  // binary data carries no lines
      continue;
    }
    if (s_[i] == '\n') ++line;
  }
  return line;
}

}  // namespace livelink
