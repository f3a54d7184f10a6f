// Facts of the scene format that more than one module needs: what each value
// type code holds and the group flags the renderer reads. The writer, the
// readers and the converter take them from here, so a code or a flag has one
// meaning in one place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sceneapi/orvScene_api.h"

namespace sceneformat {

// The kind of the scalars a value is made of.
enum class Scalar { f32, f64, i32, text };

struct ValueType {
  int code = 0;
  // Bytes of one value as the caller passes it; 0 for texts, which are
  // passed as a pointer to characters and have no fixed layout.
  std::size_t bytes = 0;
  int scalars = 0;
  Scalar scalar = Scalar::f32;
  // The tag of a binary block when arrays are written raw; 0 where an array
  // of this type is written as text even then.
  char rawArrayTag = 0;
  // Whether the type may be the element type of an array (code + ORV_ARRAY).
  bool arrayElement = false;
};

inline constexpr std::array<ValueType, 16> kValueTypes = {{
    {ORV_FLOAT3, 12, 3, Scalar::f32, 'c', true},
    {ORV_FLOAT4, 16, 4, Scalar::f32, 0, true},
    {ORV_FLOAT, 4, 1, Scalar::f32, 'f', true},
    {ORV_DOUBLE, 8, 1, Scalar::f64, 'r', true},
    {ORV_DOUBLE3, 24, 3, Scalar::f64, 0, true},
    {ORV_INT, 4, 1, Scalar::i32, 'i', true},
    // A boolean travels as an int: zero is off, anything else on.
    {ORV_BOOL, 4, 1, Scalar::i32, 0, true},
    {ORV_MATRIX, 128, 16, Scalar::f64, 0, true},
    {ORV_STRING, 0, 1, Scalar::text, 0, true},
    {ORV_STRING_REF, 0, 1, Scalar::text, 0, true},
    {ORV_FLOAT2, 8, 2, Scalar::f32, 0, false},
    {ORV_FLOAT4B, 16, 4, Scalar::f32, 0, false},
    {ORV_INT2, 8, 2, Scalar::i32, 0, false},
    {ORV_INT3, 12, 3, Scalar::i32, 0, false},
    {ORV_INT4, 16, 4, Scalar::i32, 0, false},
    {ORV_INT_B, 4, 1, Scalar::i32, 'i', true},
}};

// The facts of a code, or nullptr for a code the format does not have
// (array codes included: look up code - ORV_ARRAY for those).
constexpr const ValueType* valueType(int code) {
  for (const ValueType& type : kValueTypes) {
    if (type.code == code) return &type;
  }
  return nullptr;
}

// Bytes of one value of a code; 0 for texts and unknown codes.
constexpr std::size_t valueBytes(int code) {
  const ValueType* type = valueType(code);
  return type ? type->bytes : 0;
}

constexpr bool isArrayElement(int code) {
  const ValueType* type = valueType(code);
  return type && type->arrayElement;
}

// Whether a parameter code is an array: ORV_ARRAY plus an element code.
// The shader code lies above the array range, so it never counts as one.
constexpr bool isArrayCode(int code) { return code > ORV_ARRAY && code < ORV_SHADER; }

// The type a raw array block of this tag holds, or nullptr for a tag the
// format does not have. Both int codes are written under 'i'; such a block
// reads back as ORV_INT, the first of them in the table.
constexpr const ValueType* rawArrayType(char tag) {
  if (tag == 0) return nullptr;
  for (const ValueType& type : kValueTypes) {
    if (type.rawArrayTag == tag) return &type;
  }
  return nullptr;
}

constexpr std::size_t scalarBytes(Scalar scalar) {
  switch (scalar) {
    case Scalar::f32:
    case Scalar::i32:
      return 4;
    case Scalar::f64:
      return 8;
    case Scalar::text:
      return 0;
  }
  return 0;
}

namespace detail {
constexpr bool tableIsConsistent() {
  for (std::size_t i = 0; i < kValueTypes.size(); ++i) {
    const ValueType& type = kValueTypes[i];
    if (type.code <= 0 || type.code >= ORV_ARRAY) return false;
    if (type.bytes != static_cast<std::size_t>(type.scalars) * scalarBytes(type.scalar))
      return false;
    // A raw block holds scalars of one element type, so only arrays of
    // elements can be raw.
    if (type.rawArrayTag != 0 && !type.arrayElement) return false;
    for (std::size_t j = i + 1; j < kValueTypes.size(); ++j) {
      if (kValueTypes[j].code == type.code) return false;
    }
  }
  return true;
}
}  // namespace detail
static_assert(detail::tableIsConsistent(),
              "every value type code once, with bytes = scalars x scalar size");
static_assert(rawArrayType('i')->code == ORV_INT, "a raw block of ints reads back as ORV_INT");

// Output flags, as set_flags takes them: how the text writer lays out what
// follows. The writer starts with kDefaultOutputFlags (indentation off); a
// reader that sees how a text was laid out sets them the same way.
inline constexpr uint32_t kOutputBase = 1;
inline constexpr uint32_t kRawArrays = 1u << 1;
inline constexpr uint32_t kNoIndentation = 1u << 22;
inline constexpr uint32_t kDefaultOutputFlags = kOutputBase | kNoIndentation;

// The words of the shader kinds an assignment writes ("surface 3"); the
// kind's number is its place here. A kind the format does not have is
// written as a surface, after kUnknownShaderKindNote.
inline constexpr std::array<const char*, 4> kShaderKindWords = {"surface", "shadow", "volume",
                                                                "reflection map"};
inline constexpr const char* kUnknownShaderKindNote = "// assuming surface shader\n";
static_assert(ORV_SURFACE == 0 && ORV_SHADOW == 1 && ORV_VOLUME == 2 && ORV_REFLECTION_MAP == 3,
              "the kind words are in the order of the kinds");

// The word of a shader kind, or nullptr for a kind the format does not have.
constexpr const char* shaderKindWord(int kind) {
  return kind >= 0 && kind < static_cast<int>(kShaderKindWords.size()) ? kShaderKindWords[kind]
                                                                       : nullptr;
}

// The comment lines a scene file opens with, each written as one text
// before the first statement.
inline constexpr std::array<const char*, 4> kFileHeader = {
    "//---orvane:dal:7---\n", "//---import:dal:1---\n", "//---id:1---\n",
    "// This is a LumiVex scene file\n\n"};

// Writes the file header through api, as the file and a held scene open.
inline void writeFileHeader(orvScene_api& api) {
  for (const char* line : kFileHeader) api.write_text(line);
}

// Group flags as the renderer reads them. A component group says whether
// its bodies follow; a body group whether it holds geometry.
inline constexpr uint32_t kComponentUnchanged = 1;
inline constexpr uint32_t kComponentChanged = 32769;
inline constexpr uint32_t kBodyEmpty = 33793;
inline constexpr uint32_t kBodyWithContent = 1024;
inline constexpr uint32_t kAppearanceGroup = 65536;

}  // namespace sceneformat
