// A pull reader of JSON text: the design reader asks for the value it
// expects next (an object, a key, a number...) and the cursor reads just
// that, so a design's large mesh arrays go straight into their vectors
// without a document tree in between. Small parts can still be taken as a
// tree (value()).
//
// Every error is a DesignError: faults of the JSON itself read
// "<origin>: not valid JSON: line L, column C: <reason>"; faults of the
// content read "<origin>: <JSON pointer>: <reason>", as the caller words them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "host/sim/DesignError.h"

namespace host::readers {

using host::sim::DesignError;

// A place in the text, written as a JSON pointer only when a message needs
// it: each place refers to its parent, which must outlive it (callers keep
// the places of what they are reading on their stack).
class Place {
 public:
  Place() = default;  // the whole text
  Place(const Place& parent, const char* key) : parent_(&parent), key_(key) {}
  Place(const Place& parent, std::size_t index) : parent_(&parent), index_(index) {}
  // A pointer already written out (the text must outlive the place).
  explicit Place(const std::string& pointer) : pointer_(&pointer) {}

  std::string pointer() const;

 private:
  const Place* parent_ = nullptr;
  const char* key_ = nullptr;
  std::size_t index_ = 0;
  const std::string* pointer_ = nullptr;
};

class JsonCursor {
 public:
  enum class Type { Null, Boolean, Number, String, Array, Object };

  // A number as written: whole numbers keep their exact value when they fit
  // 64 bits (signed, or unsigned when above the signed range).
  struct Number {
    enum class Kind { Integer, Unsigned, Real } kind;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double real = 0;  // the value in every kind
  };

  // Objects and arrays nested deeper than this are refused before the
  // cursor descends into them.
  static constexpr int kMaxNesting = 512;

  JsonCursor(std::string_view text, std::string origin);

  [[noreturn]] void fail(const Place& where, const std::string& what) const;

  // The type of the next value; a fault of the JSON when there is none.
  Type peek();

  // Opens the object at where (else "expected an object"). Then nextKey
  // gives its keys one by one, refusing a key given twice, and returns false
  // at its end; the caller reads each key's value before the next key.
  void beginObject(const Place& where);
  bool nextKey(std::string& key);

  // Opens the array at where (else "expected an array"); nextElement says
  // whether another element follows, and closes the array when none does.
  void beginArray(const Place& where);
  bool nextElement();

  std::string text(const Place& where);  // else "expected a text"
  bool boolean(const Place& where);      // else "expected true or false"
  bool null();                           // reads a null if one comes
  // Reads the next value when it is a number; false (nothing read) when it
  // is not: the caller words that fault.
  bool number(Number& number);

  // The next value as a tree, for small parts that are easier to check whole;
  // keys given twice are refused here too.
  nlohmann::json value(const Place& where);

  // Arrays of numbers read in one go: every element must be a number (else
  // "expected a number") that a float can hold (else "out of range for a
  // 32-bit float"), or a whole number (else "expected a whole number") in
  // the range of a 32-bit int (else "out of range -2147483648 to
  // 2147483647").
  void floats(const Place& where, std::vector<float>& out);
  void int32s(const Place& where, std::vector<std::int32_t>& out);

  // After the top value: only blanks may follow.
  void finish();

 private:
  [[noreturn]] void syntaxError(const std::string& what) const;
  void skipBlanks();
  bool take(char c);
  void expect(char c, const char* what);
  void descend();
  void readString(std::string& out);
  void appendEscape(std::string& out);
  void readNumber(Number& number);
  template <class Element, class Convert>
  void numberArray(const Place& where, std::vector<Element>& scratch, std::vector<Element>& out,
                   Convert convert);
  void checkNewKey(const std::string& key);
  nlohmann::json treeOf(std::string& where);

  std::string_view text_;
  std::size_t at_ = 0;
  std::string origin_;
  int depth_ = 0;

  // One entry per open object: where it is, and its keys so far (in keys_).
  struct OpenObject {
    Place where;
    std::size_t firstKey;
    bool first;
  };
  std::vector<OpenObject> objects_;
  std::vector<std::string> keys_;
  // Whether the next element of each open array is its first.
  std::vector<bool> arrays_;
  // Elements of a number array while it is read, so the result is allocated
  // once at its final size.
  std::vector<float> floatScratch_;
  std::vector<std::int32_t> intScratch_;
};

}  // namespace host::readers
