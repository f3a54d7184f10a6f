/*
 * Stands between a writer and an optional target scene API. Every operation is forwarded to the
 * target, or answered as accepted when there is no target. Between startRecording and
 * stopRecording, each call is also fed into one of three 128-bit XXH3 hashes: geometry, appearance
 * or structure. A hashed call contributes its operation slot, then its arguments. Shader numbers,
 * definition ids and shader buffer pointers are replaced by local numbers given in order of first
 * appearance, so two recordings of the same scene agree even when the writer's numbering or the
 * buffer addresses differ. Connecting, disconnecting and progress are passed through without
 * hashing.
 */
#include "sceneapi/FingerprintingSceneApi.h"

#include <xxhash.h>

#include <cstring>
#include <type_traits>

#include "sceneapi/SceneFormat.h"

namespace sceneapi {
namespace {

// The operations by name, in the interface's order.
enum class Slot : int {
// The enumerators follow the operation list, so a slot number is the operation's position in the
// interface; hashing it keeps apart operations whose arguments hash alike.
#define ORV_SCENE_SLOT(ret, name, params, args) name,
  ORV_SCENE_OPERATIONS(ORV_SCENE_SLOT)
#undef ORV_SCENE_SLOT
};

// What an operation answers when there is no backend behind the
// fingerprint: that it took the call.
template <class T>
T accepted() {
  // bool answers true, any other non-void type a value-initialized result (zero or null), and void
  // answers nothing.
  if constexpr (std::is_same_v<T, bool>) {
    return true;
  } else if constexpr (!std::is_void_v<T>) {
    return T{};
  }
}

}  // namespace

class FingerprintingSceneApi::Hasher {
 public:
  // The state must be reset before its first update.
  Hasher() { reset(); }
  void reset() { XXH3_128bits_reset(&state_); }
  void bytes(const void* data, std::size_t size) { XXH3_128bits_update(&state_, data, size); }
  template <class T>
  void scalar(T value) {
    static_assert(std::is_arithmetic_v<T>);
    // The value's raw bytes are hashed, so floating-point values differ by their bits: 0.0 and
    // -0.0 hash differently.
    bytes(&value, sizeof value);
  }
  // Texts are length-prefixed so that no two runs of texts read alike; a
  // null text differs from an empty one.
  void text(const char* value) {
    if (value == nullptr) {
      // A null text is hashed as an int64_t -1, while an empty text is hashed as length 0 with no
      // bytes. With the length prefix, "ab","c" hashes as 2,a,b,1,c and "a","bc" as 1,a,2,b,c.
      scalar<int64_t>(-1);
      return;
    }
    const std::size_t size = std::strlen(value);
    scalar<uint64_t>(size);
    bytes(value, size);
  }
  Hash128 digest() const {
    // Reading the digest leaves the state unchanged.
    const XXH128_hash_t hash = XXH3_128bits_digest(&state_);
    return {hash.low64, hash.high64};
  }

 private:
  XXH3_state_t state_;
};

// target may be null; the hashers are allocated here because Hasher is defined only in this file.
FingerprintingSceneApi::FingerprintingSceneApi(orvScene_api* target)
    : target_(target),
      geometry_(std::make_unique<Hasher>()),
      appearance_(std::make_unique<Hasher>()),
      structure_(std::make_unique<Hasher>()) {}

FingerprintingSceneApi::~FingerprintingSceneApi() = default;

// Clearing the maps restarts the local numbering at 1 for every recording, and the shader depth
// starts outside any shader.
void FingerprintingSceneApi::startRecording() {
  geometry_->reset();
  appearance_->reset();
  structure_->reset();
  shaders_.clear();
  definitions_.clear();
  buffers_.clear();
  shaderDepth_ = 0;
  recording_ = true;
}

SceneFingerprint FingerprintingSceneApi::stopRecording() {
  // Forwarding continues after recording stops; only hashing ends.
  recording_ = false;
  return {geometry_->digest(), appearance_->digest(), structure_->digest()};
}

FingerprintingSceneApi::Hasher& FingerprintingSceneApi::part(Part which) {
  switch (which) {
    case Part::geometry:
      return *geometry_;
    case Part::appearance:
      return *appearance_;
    case Part::structure:
      break;
  }
  // structure is also the fallback for any value outside the three named parts.
  return *structure_;
}

FingerprintingSceneApi::Hasher& FingerprintingSceneApi::begin(int slot, Part which) {
  // Inside a shader everything belongs to the appearance.
  Hasher& hasher = part(shaderDepth_ > 0 ? Part::appearance : which);
  hasher.scalar<int32_t>(slot);
  return hasher;
}

int64_t FingerprintingSceneApi::localShader(int64_t number) {
  // try_emplace stores size()+1 only for a new number, so the numbers 7, 3, 7 map to 1, 2, 1.
  return shaders_.try_emplace(number, static_cast<int64_t>(shaders_.size()) + 1).first->second;
}

int64_t FingerprintingSceneApi::localDefinition(int64_t number) {
  return definitions_.try_emplace(number, static_cast<int64_t>(definitions_.size()) + 1)
      .first->second;
}

int64_t FingerprintingSceneApi::localBuffer(const ShaderBuffer* buffer) {
  // 0 is free for null, because real buffers start at 1.
  if (buffer == nullptr) return 0;
  // Buffers are told apart by address, so the same buffer gets the same local number throughout a
  // recording.
  return buffers_.try_emplace(buffer, static_cast<int64_t>(buffers_.size()) + 1).first->second;
}

void FingerprintingSceneApi::value(Hasher& hasher, int type, const void* value) {
  // The type code is hashed first, so identical bytes under different types hash differently.
  hasher.scalar<int32_t>(type);
  if (value == nullptr) {
    hasher.scalar<int64_t>(-1);
    return;
  }
  if (sceneformat::isArrayCode(type)) {
    const auto& array = *static_cast<const orvArray*>(value);
    const int element = type - ORV_ARRAY;
    // The count is hashed even when there is no data, so empty arrays with different counts still
    // differ.
    hasher.scalar<int64_t>(array.count);
    if (array.data == nullptr || array.count <= 0) return;
    const std::size_t size = sceneformat::valueBytes(element);
    if (size > 0) {
      // The element size times the count gives the bytes hashed: an element size of 12 with count
      // 4 hashes 48 bytes.
      hasher.bytes(array.data, size * static_cast<std::size_t>(array.count));
    } else if (element == ORV_STRING || element == ORV_STRING_REF) {
      // An array of texts passes a pointer to each text.
      const auto* texts = static_cast<const char* const*>(array.data);
      for (int32_t i = 0; i < array.count; ++i) hasher.text(texts[i]);
    } else {
      // -2 marks elements of unknown size, whose contents are not hashed.
      hasher.scalar<int64_t>(-2);  // a type whose values have no known size
    }
    return;
  }
  switch (type) {
    case ORV_STRING:
      hasher.text(static_cast<const char*>(value));
      return;
    case ORV_STRING_REF:
      // A STRING_REF value points to the text pointer; the text is hashed like a STRING's, and
      // only the type code hashed earlier keeps the two apart.
      hasher.text(*static_cast<const char* const*>(value));
      return;
    case ORV_SHADER:
      // The value points to the buffer pointer, which is replaced by its local number.
      hasher.scalar<int64_t>(localBuffer(*static_cast<ShaderBuffer* const*>(value)));
      return;
    default:
      break;
  }
  // Any other type is hashed by its raw bytes, or marked -2 when its size is unknown.
  const std::size_t size = sceneformat::valueBytes(type);
  if (size > 0) {
    hasher.bytes(value, size);
  } else {
    hasher.scalar<int64_t>(-2);
  }
}

// ---- the operations -------------------------------------------------------
// Each one fingerprints its call while recording, then hands it on.

#define FORWARD(ret, name, args) return target_ ? target_->name args : accepted<ret>()
#define SLOT(name) static_cast<int>(Slot::name)

// A reserved operation is hashed by its slot alone.
void FingerprintingSceneApi::reserved_1() {
  if (recording_) begin(SLOT(reserved_1), Part::structure);
  FORWARD(void, reserved_1, ());
}

bool FingerprintingSceneApi::connect(const char* host, int port, int budget) {
  // Connecting is no part of a scene.
  FORWARD(bool, connect, (host, port, budget));
}

// Disconnecting is passed through without hashing, like connecting.
bool FingerprintingSceneApi::disconnect() { FORWARD(bool, disconnect, ()); }

bool FingerprintingSceneApi::reserved_4() {
  if (recording_) begin(SLOT(reserved_4), Part::structure);
  FORWARD(bool, reserved_4, ());
}

// An operation that opens or closes a block, with up to three texts.
#define FINGERPRINT_NAMED(ret, name, params, args, ...)                                           \
  ret FingerprintingSceneApi::name params {                                                       \
    if (recording_) {                                                                             \
      Hasher& hasher = begin(SLOT(name), Part::structure);                                        \
      for (const char* text : std::initializer_list<const char*>{__VA_ARGS__}) hasher.text(text); \
    }                                                                                             \
    FORWARD(ret, name, args);                                                                     \
  }
// Operations without arguments contribute only their slot to the chosen part.
#define FINGERPRINT_PLAIN(ret, name, part)         \
  ret FingerprintingSceneApi::name() {             \
    if (recording_) begin(SLOT(name), Part::part); \
    FORWARD(ret, name, ());                        \
  }

bool FingerprintingSceneApi::begin_group(const char* name, bool in_place) {
  if (recording_) {
    Hasher& hasher = begin(SLOT(begin_group), Part::structure);
    hasher.text(name);
    // in_place is hashed as a single byte.
    hasher.scalar<uint8_t>(in_place);
  }
  FORWARD(bool, begin_group, (name, in_place));
}
FINGERPRINT_PLAIN(void, end_group, structure)

bool FingerprintingSceneApi::begin_object(const char* name, bool in_place) {
  if (recording_) {
    Hasher& hasher = begin(SLOT(begin_object), Part::structure);
    hasher.text(name);
    hasher.scalar<uint8_t>(in_place);
  }
  FORWARD(bool, begin_object, (name, in_place));
}
FINGERPRINT_PLAIN(void, end_object, structure)
FINGERPRINT_NAMED(bool, begin_geometry, (const char* type), (type), type)
FINGERPRINT_PLAIN(void, end_geometry, structure)
FINGERPRINT_NAMED(bool, begin_animation, (const char* name, const char* type), (name, type), name,
                  type)
FINGERPRINT_PLAIN(void, end_animation, structure)
FINGERPRINT_NAMED(bool, begin_load, (const char* name), (name), name)
FINGERPRINT_PLAIN(void, end_load, structure)
FINGERPRINT_PLAIN(bool, begin_options, structure)
FINGERPRINT_PLAIN(void, end_options, structure)
FINGERPRINT_NAMED(bool, begin_camera, (const char* name), (name), name)
FINGERPRINT_PLAIN(void, end_camera, structure)
FINGERPRINT_PLAIN(bool, begin_image, structure)
FINGERPRINT_PLAIN(void, end_image, structure)
FINGERPRINT_NAMED(bool, begin_output, (const char* a, const char* b, const char* c), (a, b, c), a,
                  b, c)
FINGERPRINT_PLAIN(void, end_output, structure)
FINGERPRINT_NAMED(bool, begin_light, (const char* name), (name), name)
FINGERPRINT_PLAIN(void, end_light, structure)
FINGERPRINT_NAMED(bool, begin_accel, (const char* name), (name), name)
FINGERPRINT_PLAIN(void, end_accel, structure)

void FingerprintingSceneApi::transform(const double* matrix) {
  if (recording_) {
    Hasher& hasher = begin(SLOT(transform), Part::structure);
    // A null matrix contributes only the slot; otherwise all 16 doubles are hashed.
    if (matrix) hasher.bytes(matrix, 16 * sizeof(double));
  }
  FORWARD(void, transform, (matrix));
}

void FingerprintingSceneApi::set_transform(const double* matrix) {
  if (recording_) {
    Hasher& hasher = begin(SLOT(set_transform), Part::structure);
    if (matrix) hasher.bytes(matrix, 16 * sizeof(double));
  }
  FORWARD(void, set_transform, (matrix));
}

#define FINGERPRINT_XYZ(name)                                                            \
  void FingerprintingSceneApi::name(const double& x, const double& y, const double& z) { \
    if (recording_) {                                                                    \
      Hasher& hasher = begin(SLOT(name), Part::structure);                               \
      hasher.scalar(x);                                                                  \
      hasher.scalar(y);                                                                  \
      hasher.scalar(z);                                                                  \
    }                                                                                    \
    FORWARD(void, name, (x, y, z));                                                      \
  }
// Scale, rotate and translate each hash their three doubles in x, y, z order.
FINGERPRINT_XYZ(scale)
FINGERPRINT_XYZ(rotate)
FINGERPRINT_XYZ(translate)

FINGERPRINT_NAMED(bool, begin_matrix, (const char* name), (name), name)
FINGERPRINT_PLAIN(void, end_matrix, structure)

bool FingerprintingSceneApi::begin_material(const char* name, bool in_place) {
  if (recording_) {
    // Materials go to the appearance even outside a shader.
    Hasher& hasher = begin(SLOT(begin_material), Part::appearance);
    hasher.text(name);
    hasher.scalar<uint8_t>(in_place);
  }
  FORWARD(bool, begin_material, (name, in_place));
}

bool FingerprintingSceneApi::use_material(const char* name) {
  if (recording_) begin(SLOT(use_material), Part::appearance).text(name);
  FORWARD(bool, use_material, (name));
}
FINGERPRINT_PLAIN(void, end_material, appearance)

void FingerprintingSceneApi::assign_shader(int kind, ShaderBuffer* shader) {
  if (recording_) {
    Hasher& hasher = begin(SLOT(assign_shader), Part::appearance);
    hasher.scalar<int32_t>(kind);
    // The buffer is hashed by its local number, not its address.
    hasher.scalar(localBuffer(shader));
  }
  FORWARD(void, assign_shader, (kind, shader));
}

void FingerprintingSceneApi::assign_shader_id(int kind, int id) {
  if (recording_) {
    Hasher& hasher = begin(SLOT(assign_shader_id), Part::appearance);
    hasher.scalar<int32_t>(kind);
    // begin_shader_id, assign_shader_id and link_shader_id share one map, so one shader id gets
    // the same local number in each of them.
    hasher.scalar(localShader(id));
  }
  FORWARD(void, assign_shader_id, (kind, id));
}

bool FingerprintingSceneApi::begin_shader(const char* name, const char* type) {
  if (recording_) {
    Hasher& hasher = begin(SLOT(begin_shader), Part::appearance);
    hasher.text(name);
    hasher.text(type);
    // The depth is raised after the slot is hashed, so the opening call itself is hashed outside
    // the shader.
    ++shaderDepth_;
  }
  FORWARD(bool, begin_shader, (name, type));
}

bool FingerprintingSceneApi::begin_shader_id(const char* type, int id) {
  if (recording_) {
    Hasher& hasher = begin(SLOT(begin_shader_id), Part::appearance);
    hasher.text(type);
    hasher.scalar(localShader(id));
    ++shaderDepth_;
  }
  FORWARD(bool, begin_shader_id, (type, id));
}

void FingerprintingSceneApi::end_shader() {
  if (recording_) {
    begin(SLOT(end_shader), Part::appearance);
    // The guard keeps an unmatched end from driving the depth below zero.
    if (shaderDepth_ > 0) --shaderDepth_;
  }
  FORWARD(void, end_shader, ());
}

ShaderBuffer* FingerprintingSceneApi::current_shader() {
  // This call forwards first because the hash needs the returned buffer; with no target the answer
  // is null, hashed as 0.
  ShaderBuffer* buffer = target_ ? target_->current_shader() : nullptr;
  if (recording_) begin(SLOT(current_shader), Part::appearance).scalar(localBuffer(buffer));
  return buffer;
}

int FingerprintingSceneApi::push_shader() {
  if (recording_) {
    begin(SLOT(push_shader), Part::appearance);
    // A pushed shader counts as shader nesting for the part choice.
    ++shaderDepth_;
  }
  FORWARD(int, push_shader, ());
}

void FingerprintingSceneApi::pop_shader() {
  if (recording_) {
    begin(SLOT(pop_shader), Part::appearance);
    if (shaderDepth_ > 0) --shaderDepth_;
  }
  FORWARD(void, pop_shader, ());
}

bool FingerprintingSceneApi::parameter(const char* name, int type, const void* value) {
  if (recording_) {
    Hasher& hasher =
        begin(SLOT(parameter), sceneformat::isArrayCode(type) ? Part::geometry : Part::structure);
    hasher.text(name);
    this->value(hasher, type, value);
  }
  FORWARD(bool, parameter, (name, type, value));
}

bool FingerprintingSceneApi::link_shader_id(const char* name, int id) {
  if (recording_) {
    Hasher& hasher = begin(SLOT(link_shader_id), Part::appearance);
    hasher.text(name);
    hasher.scalar(localShader(id));
  }
  FORWARD(bool, link_shader_id, (name, id));
}

bool FingerprintingSceneApi::link_shader(const char* name, ShaderBuffer* shader) {
  if (recording_) {
    Hasher& hasher = begin(SLOT(link_shader), Part::appearance);
    hasher.text(name);
    hasher.scalar(localBuffer(shader));
  }
  FORWARD(bool, link_shader, (name, shader));
}

bool FingerprintingSceneApi::begin_array(const char* name) {
  if (recording_) begin(SLOT(begin_array), Part::geometry).text(name);
  FORWARD(bool, begin_array, (name));
}
FINGERPRINT_PLAIN(void, end_array, geometry)

void FingerprintingSceneApi::array_element(int type, const void* value) {
  // Array elements are always hashed into the geometry.
  if (recording_) this->value(begin(SLOT(array_element), Part::geometry), type, value);
  FORWARD(void, array_element, (type, value));
}

FINGERPRINT_PLAIN(int, reserved_51, structure)
FINGERPRINT_PLAIN(int, reserved_52, structure)
FINGERPRINT_PLAIN(int, reserved_53, structure)

void FingerprintingSceneApi::attribute(const char* name, const char* value) {
  if (recording_) {
    Hasher& hasher = begin(SLOT(attribute), Part::structure);
    hasher.text(name);
    hasher.text(value);
  }
  FORWARD(void, attribute, (name, value));
}

void FingerprintingSceneApi::write_text(const char* text) {
  if (recording_) begin(SLOT(write_text), Part::structure).text(text);
  FORWARD(void, write_text, (text));
}

bool FingerprintingSceneApi::set_flags(int flags) {
  if (recording_) begin(SLOT(set_flags), Part::structure).scalar<int32_t>(flags);
  FORWARD(bool, set_flags, (flags));
}

void FingerprintingSceneApi::version(int version) {
  if (recording_) begin(SLOT(version), Part::structure).scalar<int32_t>(version);
  FORWARD(void, version, (version));
}

FINGERPRINT_PLAIN(void, reserved_58, structure)

void FingerprintingSceneApi::progress(const char* label, float fraction) {
  // Progress is no part of the scene.
  FORWARD(void, progress, (label, fraction));
}

void FingerprintingSceneApi::icon(const unsigned char* data, int length) {
  if (recording_) {
    Hasher& hasher = begin(SLOT(icon), Part::structure);
    hasher.scalar<int32_t>(length);
    // The length is always hashed; the bytes are hashed only for non-null data with a positive
    // length.
    if (data && length > 0) hasher.bytes(data, static_cast<std::size_t>(length));
  }
  FORWARD(void, icon, (data, length));
}

void FingerprintingSceneApi::data_parameter(const char* name, const unsigned char* data,
                                            int length) {
  if (recording_) {
    Hasher& hasher = begin(SLOT(data_parameter), Part::structure);
    hasher.text(name);
    hasher.scalar<int32_t>(length);
    if (data && length > 0) hasher.bytes(data, static_cast<std::size_t>(length));
  }
  FORWARD(void, data_parameter, (name, data, length));
}

void FingerprintingSceneApi::id(unsigned id) {
  // Definition ids are hashed by their local number, so a different numbering of the same
  // definitions hashes alike.
  if (recording_) begin(SLOT(id), Part::structure).scalar(localDefinition(id));
  FORWARD(void, id, (id));
}

void FingerprintingSceneApi::flags(unsigned flags) {
  if (recording_) begin(SLOT(flags), Part::structure).scalar<uint32_t>(flags);
  FORWARD(void, flags, (flags));
}

FINGERPRINT_PLAIN(bool, reserved_64, structure)
FINGERPRINT_PLAIN(bool, render, structure)

void FingerprintingSceneApi::print(const char* text) {
  if (recording_) begin(SLOT(print), Part::structure).text(text);
  FORWARD(void, print, (text));
}

void FingerprintingSceneApi::error(const char* text) {
  // Error texts are hashed into the structure, so a reported error changes the fingerprint.
  if (recording_) begin(SLOT(error), Part::structure).text(text);
  FORWARD(void, error, (text));
}

#undef FINGERPRINT_XYZ
#undef FINGERPRINT_PLAIN
#undef FINGERPRINT_NAMED
#undef SLOT
#undef FORWARD

}  // namespace sceneapi
