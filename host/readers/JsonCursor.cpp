/*
 * A pull-style JSON reader: the caller peeks at the type of the next value and asks for exactly
 * the objects, arrays, texts, numbers and literals it expects, in text order. All reads advance
 * one shared position `at_`. `beginObject`/`nextKey` and `beginArray`/`nextElement` keep stacks of
 * open containers and a shared `depth_`, and each element or key's value must be consumed before
 * asking for the next one. Mistakes in the grammar throw `DesignError` with a line and column. A
 * value of the wrong kind throws with the JSON pointer of its `Place`. `finish` checks that
 * nothing but blanks follows the top-level value.
 */
#include "host/readers/JsonCursor.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "host/sim/DesignError.h"
#include "platform/text.h"

namespace host::readers {
namespace {

// Only JSON's four blank characters are skipped; any other whitespace, Unicode spaces included,
// becomes an unexpected character.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A key as a JSON pointer writes it.
std::string pointerKey(const std::string& key) {
  std::string escaped;
  for (const char c : key) {
    if (c == '~') {
      escaped += "~0";
    } else if (c == '/') {
      escaped += "~1";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Callers pass code points from 1 to 0x10ffff that are not surrogates. For example, 0xe9 becomes
// the two bytes 0xc3 0xa9.
void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// Bytes of the well-formed UTF-8 sequence starting at text[at] (a byte of
// 0x80 or above), or 0.
std::size_t utf8Length(std::string_view text, std::size_t at) {
  // Bytes past the end read as 0, which fails every continuation check, so a sequence cut short by
  // the end of the text yields 0.
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned lead = byte(at);
  const auto continuation = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xbf) {
    const unsigned b = byte(i);
    return b >= low && b <= high;
  };
  // Leads 0xc0 and 0xc1 are refused because they could only encode ASCII in an overlong form.
  if (lead >= 0xc2 && lead <= 0xdf) return continuation(at + 1) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    // After 0xe0 the second byte must be at least 0xa0, which refuses overlong forms. After 0xed
    // it must be at most 0x9f, which keeps out 0xd800 to 0xdfff.
    const unsigned low = lead == 0xe0 ? 0xa0 : 0x80;
    const unsigned high = lead == 0xed ? 0x9f : 0xbf;  // no surrogates
    return continuation(at + 1, low, high) && continuation(at + 2) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    // After 0xf0 the second byte must be at least 0x90, which refuses overlong forms. After 0xf4
    // it must be at most 0x8f, which caps code points at 0x10ffff. Leads from 0xf5 up fall through
    // to 0.
    const unsigned low = lead == 0xf0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xf4 ? 0x8f : 0xbf;
    return continuation(at + 1, low, high) && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
  }
  return 0;
}

// Above this many keys an object's keys are also kept in a hash set, so
// checking for a key given twice stays linear.
constexpr std::size_t kKeysScannedDirectly = 32;

}  // namespace

// A cached pointer wins; otherwise the parent's pointer is rebuilt recursively and extended. For
// example, a parent at "/nodes" with index 2 gives "/nodes/2". The root gives an empty text, which
// `fail` prints as "/".
std::string Place::pointer() const {
  if (pointer_ != nullptr) return *pointer_;
  if (parent_ == nullptr) return {};
  std::string text = parent_->pointer() + "/";
  return key_ != nullptr ? text + pointerKey(key_) : text + std::to_string(index_);
}

JsonCursor::JsonCursor(std::string_view text, std::string origin)
    : text_(text), origin_(std::move(origin)) {}

void JsonCursor::fail(const Place& where, const std::string& what) const {
  const std::string pointer = where.pointer();
  throw DesignError(origin_ + ": " + (pointer.empty() ? "/" : pointer) + ": " + what);
}

// Line and column are counted by rescanning the text up to `at_`, so the cost falls only on the
// error path. Columns count bytes, so a multi-byte UTF-8 character advances the column by more
// than one.
void JsonCursor::syntaxError(const std::string& what) const {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at_ && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  throw DesignError(origin_ + ": not valid JSON: line " + std::to_string(line) + ", column " +
                    std::to_string(column) + ": " + what);
}

void JsonCursor::skipBlanks() {
  while (at_ < text_.size() && isBlank(text_[at_])) ++at_;
}

// Skips blanks first, so callers never need to skip them themselves.
bool JsonCursor::take(char c) {
  skipBlanks();
  if (at_ < text_.size() && text_[at_] == c) {
    ++at_;
    return true;
  }
  return false;
}

void JsonCursor::expect(char c, const char* what) {
  if (!take(c))
    syntaxError(at_ < text_.size() ? std::string("expected ") + what
                                   : std::string("unexpected end of the text"));
}

// Bounds the recursion of `treeOf` and the stack sizes. Every call is undone by the `--depth_` in
// `nextKey` or `nextElement` when the container closes.
void JsonCursor::descend() {
  if (depth_ >= kMaxNesting) {
    syntaxError("objects and arrays nest more than " + std::to_string(kMaxNesting) +
                " levels deep");
  }
  ++depth_;
}

// Decides only from the first character and does not consume it. The rest of a literal is checked
// by `boolean` or `null`, and the rest of a number by `readNumber`.
JsonCursor::Type JsonCursor::peek() {
  skipBlanks();
  if (at_ >= text_.size()) syntaxError("unexpected end of the text");
  switch (text_[at_]) {
    case '{':
      return Type::Object;
    case '[':
      return Type::Array;
    case '"':
      return Type::String;
    case 't':
    case 'f':
      return Type::Boolean;
    case 'n':
      return Type::Null;
    default:
      if (text_[at_] == '-' || isDigit(text_[at_])) return Type::Number;
      syntaxError(std::string("unexpected character '") + text_[at_] + "'");
  }
}

void JsonCursor::beginObject(const Place& where) {
  if (peek() != Type::Object) fail(where, "expected an object");
  descend();
  ++at_;
  // `firstKey` marks where this object's keys begin in `keys_`, so the keys of nested open objects
  // sit stacked behind one another.
  objects_.push_back({where, keys_.size(), true});
}

// Compares only against the keys of the innermost open object. A repeated key is reported at the
// object's place, not at the key.
void JsonCursor::checkNewKey(const std::string& key) {
  const OpenObject& object = objects_.back();
  const std::size_t count = keys_.size() - object.firstKey;
  bool repeated = false;
  if (count < kKeysScannedDirectly) {
    for (std::size_t i = object.firstKey; i < keys_.size() && !repeated; ++i) {
      repeated = keys_[i] == key;
    }
  } else {
    // Rare: rebuilt per key only for objects this large, which no design
    // needs; the set keeps a hostile object from costing quadratic time.
    std::unordered_set<std::string_view> seen;
    seen.reserve(count);
    for (std::size_t i = object.firstKey; i < keys_.size(); ++i) seen.insert(keys_[i]);
    repeated = seen.count(key) != 0;
  }
  if (repeated) fail(object.where, "key \"" + platform::printable(key) + "\" is given twice");
  // Kept until the object closes, when `nextKey` truncates `keys_` back to `firstKey`.
  keys_.push_back(key);
}

// `take('}')` is tried before the comma, so "{}" ends at once. After a comma a '}' is not a quote,
// so a trailing comma such as {"a":1,} is a syntax error.
bool JsonCursor::nextKey(std::string& key) {
  OpenObject& object = objects_.back();
  if (take('}')) {
    keys_.resize(object.firstKey);
    objects_.pop_back();
    --depth_;
    return false;
  }
  if (!object.first) expect(',', "',' or '}'");
  object.first = false;
  skipBlanks();
  if (at_ >= text_.size() || text_[at_] != '"') {
    syntaxError(at_ < text_.size() ? "expected a key in double quotes"
                                   : "unexpected end of the text");
  }
  key.clear();
  // `readString` expects `at_` on the opening quote, which the check above guarantees.
  readString(key);
  expect(':', "':' after a key");
  checkNewKey(key);
  return true;
}

void JsonCursor::beginArray(const Place& where) {
  if (peek() != Type::Array) fail(where, "expected an array");
  descend();
  ++at_;
  arrays_.push_back(true);
}

// The flag on top of `arrays_` means no element has been read yet. In that case ']' ends an empty
// array and no comma is wanted. In "[1,]" the comma is accepted, and the caller's next read then
// meets ']' and fails.
bool JsonCursor::nextElement() {
  if (arrays_.back()) {
    arrays_.back() = false;
    if (take(']')) {
      arrays_.pop_back();
      --depth_;
      return false;
    }
    return true;
  }
  if (take(']')) {
    arrays_.pop_back();
    --depth_;
    return false;
  }
  expect(',', "',' or ']'");
  return true;
}

std::string JsonCursor::text(const Place& where) {
  if (peek() != Type::String) fail(where, "expected a text");
  std::string out;
  readString(out);
  return out;
}

// `peek` saw only 't' or 'f', so texts such as "tru" are caught here. `substr` clamps at the end
// of the text.
bool JsonCursor::boolean(const Place& where) {
  if (peek() != Type::Boolean) fail(where, "expected true or false");
  if (text_.substr(at_, 4) == "true") {
    at_ += 4;
    return true;
  }
  if (text_.substr(at_, 5) == "false") {
    at_ += 5;
    return false;
  }
  syntaxError("expected true or false");
}

// Returns false without consuming anything, so the caller can try another type at the same
// position; `number` works the same way.
bool JsonCursor::null() {
  if (peek() != Type::Null) return false;
  if (text_.substr(at_, 4) != "null") syntaxError("expected null");
  at_ += 4;
  return true;
}

bool JsonCursor::number(Number& number) {
  if (peek() != Type::Number) return false;
  readNumber(number);
  return true;
}

// Copies runs of plain ASCII in one append. The run stops at a quote, a backslash, a control
// character or a byte of 0x80 or above, and each such byte is handled one at a time below.
void JsonCursor::readString(std::string& out) {
  ++at_;  // the opening quote
  for (;;) {
    std::size_t run = at_;
    while (run < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[run]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++run;
    }
    out.append(text_.data() + at_, run - at_);
    at_ = run;
    if (at_ >= text_.size()) syntaxError("a text is not closed");
    const auto c = static_cast<unsigned char>(text_[at_]);
    if (c == '"') {
      ++at_;
      return;
    }
    if (c == '\\') {
      appendEscape(out);
    } else if (c < 0x20) {
      syntaxError("a control character inside a text must be escaped");
    } else {
      const std::size_t length = utf8Length(text_, at_);
      if (length == 0) syntaxError("a text is not well-formed UTF-8");
      out.append(text_.data() + at_, length);
      at_ += length;
    }
  }
}

void JsonCursor::appendEscape(std::string& out) {
  ++at_;  // the backslash
  if (at_ >= text_.size()) syntaxError("a text is not closed");
  const char c = text_[at_++];
  switch (c) {
    case '"':
    case '\\':
    case '/':
      out += c;
      return;
    case 'b':
      out += '\b';
      return;
    case 'f':
      out += '\f';
      return;
    case 'n':
      out += '\n';
      return;
    case 'r':
      out += '\r';
      return;
    case 't':
      out += '\t';
      return;
    case 'u':
      break;
    default:
      // Steps back so the reported column points at the unknown escape letter.
      --at_;
      syntaxError(std::string("unknown escape '\\") + c + "'");
  }
  const auto hex4 = [&]() -> std::uint32_t {
    std::uint32_t code = 0;
    if (at_ + 4 > text_.size()) syntaxError("\\u needs four hexadecimal digits");
    // `ptr` must land exactly four characters on, so "12g4" is refused because parsing stops at
    // the 'g'.
    const auto result = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
    if (result.ptr != text_.data() + at_ + 4 || text_[at_] == '+' || text_[at_] == '-') {
      syntaxError("\\u needs four hexadecimal digits");
    }
    at_ += 4;
    return code;
  };
  std::uint32_t code = hex4();
  // A NUL would cut the text wherever it is handed on as a C string: two
  // names would become one.
  if (code == 0) {
    at_ -= 6;
    syntaxError("a text holds a NUL byte (\\u0000)");
  }
  if (code >= 0xdc00 && code <= 0xdfff) syntaxError("a lone low surrogate in \\u escapes");
  if (code >= 0xd800 && code <= 0xdbff) {
    if (text_.substr(at_, 2) != "\\u") syntaxError("a high surrogate without its low half");
    at_ += 2;
    const std::uint32_t low = hex4();
    if (low < 0xdc00 || low > 0xdfff) syntaxError("a high surrogate without its low half");
    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
  }
  appendUtf8(out, code);
}

// Checks the JSON number grammar while scanning. A number without '.' or exponent becomes
// `Integer` if it fits int64 and `Unsigned` if it is positive and fits uint64. Anything else,
// including whole numbers beyond 64 bits, becomes `Real`.
void JsonCursor::readNumber(Number& number) {
  const std::size_t start = at_;
  const bool negative = text_[at_] == '-';
  if (negative) ++at_;
  const auto digitsFrom = [&](std::size_t from) {
    std::size_t end = from;
    while (end < text_.size() && isDigit(text_[end])) ++end;
    return end;
  };
  const std::size_t integerStart = at_;
  at_ = digitsFrom(at_);
  if (at_ == integerStart) syntaxError("a number needs digits");
  // "0" and "-0" pass, but "01" is refused.
  if (text_[integerStart] == '0' && at_ - integerStart > 1) {
    syntaxError("a number must not start with 0");
  }
  const std::size_t integerEnd = at_;
  bool whole = true;
  long long exponentValue = 0;
  if (at_ < text_.size() && text_[at_] == '.') {
    whole = false;
    const std::size_t fraction = ++at_;
    at_ = digitsFrom(at_);
    if (at_ == fraction) syntaxError("a number needs digits after its '.'");
  }
  if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
    whole = false;
    ++at_;
    bool negativeExponent = false;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
      negativeExponent = text_[at_] == '-';
      ++at_;
    }
    const std::size_t exponent = at_;
    at_ = digitsFrom(at_);
    if (at_ == exponent) syntaxError("a number needs digits in its exponent");
    // Accumulation stops once the value reaches 100000, so a long run of exponent digits cannot
    // overflow. Only the sign and rough size matter below.
    for (std::size_t i = exponent; i < at_ && exponentValue < 100000; ++i) {
      exponentValue = exponentValue * 10 + (text_[i] - '0');
    }
    if (negativeExponent) exponentValue = -exponentValue;
  }

  if (whole) {
    std::uint64_t magnitude = 0;
    const auto result =
        std::from_chars(text_.data() + integerStart, text_.data() + integerEnd, magnitude);
    if (result.ec == std::errc()) {
      constexpr auto kMaxSigned =
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      if (!negative && magnitude <= kMaxSigned) {
        number = {Number::Kind::Integer, static_cast<std::int64_t>(magnitude), 0,
                  static_cast<double>(magnitude)};
        return;
      }
      if (negative && magnitude <= kMaxSigned + 1) {
        // -9223372036854775808 maps straight to the int64 minimum, since negating its magnitude as
        // an int64 would overflow.
        const std::int64_t value = magnitude == kMaxSigned + 1
                                       ? std::numeric_limits<std::int64_t>::min()
                                       : -static_cast<std::int64_t>(magnitude);
        number = {Number::Kind::Integer, value, 0, static_cast<double>(value)};
        return;
      }
      if (!negative) {
        number = {Number::Kind::Unsigned, 0, magnitude, static_cast<double>(magnitude)};
        return;
      }
    }
    // Whole numbers beyond 64 bits are taken as real numbers.
  }
  double real = 0;
  // Parses from `start`, so the '-' is included.
  const auto result = std::from_chars(text_.data() + start, text_.data() + at_, real);
  if (result.ec == std::errc::result_out_of_range) {
    // Too small rounds to zero; too large is refused.
    const long long magnitude = static_cast<long long>(integerEnd - integerStart) + exponentValue;
    if (magnitude > 0) {
      at_ = start;
      syntaxError("number out of range: " +
                  std::string(text_.substr(start, result.ptr - text_.data() - start)));
    }
    // Keeps the sign, so "-1e-400" reads as -0.0.
    real = negative ? -0.0 : 0.0;
  } else if (result.ec != std::errc() || result.ptr != text_.data() + at_) {
    at_ = start;
    syntaxError("not a number");
  }
  number = {Number::Kind::Real, 0, 0, real};
}

// Parses the next value whole into a tree. It passes a copy of the pointer because `treeOf`
// extends and trims it while descending.
nlohmann::json JsonCursor::value(const Place& where) {
  std::string path = where.pointer();
  return treeOf(path);
}

// Elements are gathered in a reused scratch vector and `out` is assigned only after the closing
// ']', so a throw midway leaves `out` unchanged. `convert` receives false when the element is not
// a number; that element is still unread, so `convert` must throw, as both callers do.
template <class Element, class Convert>
void JsonCursor::numberArray(const Place& where, std::vector<Element>& scratch,
                             std::vector<Element>& out, Convert convert) {
  beginArray(where);
  scratch.clear();
  Number value;
  while (nextElement()) {
    if (!number(value)) {
      scratch.push_back(convert(value, Place(where, scratch.size()), false));
    } else {
      scratch.push_back(convert(value, Place(where, scratch.size()), true));
    }
  }
  out.assign(scratch.begin(), scratch.end());
}

// Refuses magnitudes above the float maximum, so 1e39 fails. Tiny values are simply rounded by the
// cast.
void JsonCursor::floats(const Place& where, std::vector<float>& out) {
  numberArray(where, floatScratch_, out, [this](const Number& value, const Place& at, bool read) {
    if (!read) fail(at, "expected a number");
    if (std::fabs(value.real) > std::numeric_limits<float>::max()) {
      fail(at, "out of range for a 32-bit float");
    }
    return static_cast<float>(value.real);
  });
}

void JsonCursor::int32s(const Place& where, std::vector<std::int32_t>& out) {
  numberArray(where, intScratch_, out, [this](const Number& value, const Place& at, bool read) {
    constexpr auto kLow = std::numeric_limits<std::int32_t>::min();
    constexpr auto kHigh = std::numeric_limits<std::int32_t>::max();
    // Any '.' or exponent makes a number `Real`, so "1.0" and "2e0" are refused here.
    if (!read || value.kind == Number::Kind::Real) fail(at, "expected a whole number");
    if (value.kind == Number::Kind::Unsigned || value.integer < kLow || value.integer > kHigh) {
      fail(at, "out of range " + std::to_string(kLow) + " to " + std::to_string(kHigh));
    }
    return static_cast<std::int32_t>(value.integer);
  });
}

// `where` grows by "/index" or "/key" around each child and is trimmed back after it, so an error
// deep inside names its full pointer. Keys are already unique thanks to `nextKey`, so
// `object[key]` never overwrites.
nlohmann::json JsonCursor::treeOf(std::string& where) {
  switch (peek()) {
    case Type::Null:
      null();
      return nullptr;
    case Type::Boolean:
      return boolean(Place(where));
    case Type::Number: {
      Number number;
      readNumber(number);
      switch (number.kind) {
        case Number::Kind::Integer:
          return number.integer;
        case Number::Kind::Unsigned:
          return number.unsignedInteger;
        case Number::Kind::Real:
          return number.real;
      }
      return nullptr;
    }
    case Type::String:
      return text(Place(where));
    case Type::Array: {
      nlohmann::json array = nlohmann::json::array();
      beginArray(Place(where));
      const std::size_t length = where.size();
      for (std::size_t i = 0; nextElement(); ++i) {
        where += "/" + std::to_string(i);
        array.push_back(treeOf(where));
        where.resize(length);
      }
      return array;
    }
    case Type::Object: {
      nlohmann::json object = nlohmann::json::object();
      beginObject(Place(where));
      const std::size_t length = where.size();
      std::string key;
      while (nextKey(key)) {
        where += "/" + pointerKey(key);
        object[key] = treeOf(where);
        where.resize(length);
      }
      return object;
    }
  }
  return nullptr;
}

// Called once after the top-level value is read.
void JsonCursor::finish() {
  skipBlanks();
  if (at_ < text_.size()) syntaxError("text after the end of the design");
}

}  // namespace host::readers
