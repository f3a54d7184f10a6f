// Every operation of orvScene_api, except the destructor, in the interface's
// order: X(return type, name, (parameters), (arguments)). Code that has to do
// the same for each operation expands this list instead of writing the 67
// operations out again, so a class built from it cannot miss one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "sceneapi/orvScene_api.h"

// clang-format off
#define ORV_SCENE_OPERATIONS(X) \
  X(void, reserved_1, (), ()) \
  X(bool, connect, (const char* host, int port, int budget), (host, port, budget)) \
  X(bool, disconnect, (), ()) \
  X(bool, reserved_4, (), ()) \
  X(bool, begin_group, (const char* name, bool in_place), (name, in_place)) \
  X(void, end_group, (), ()) \
  X(bool, begin_object, (const char* name, bool in_place), (name, in_place)) \
  X(void, end_object, (), ()) \
  X(bool, begin_geometry, (const char* type), (type)) \
  X(void, end_geometry, (), ()) \
  X(bool, begin_animation, (const char* name, const char* type), (name, type)) \
  X(void, end_animation, (), ()) \
  X(bool, begin_load, (const char* name), (name)) \
  X(void, end_load, (), ()) \
  X(bool, begin_options, (), ()) \
  X(void, end_options, (), ()) \
  X(bool, begin_camera, (const char* name), (name)) \
  X(void, end_camera, (), ()) \
  X(bool, begin_image, (), ()) \
  X(void, end_image, (), ()) \
  X(bool, begin_output, (const char* a, const char* b, const char* c), (a, b, c)) \
  X(void, end_output, (), ()) \
  X(bool, begin_light, (const char* name), (name)) \
  X(void, end_light, (), ()) \
  X(bool, begin_accel, (const char* name), (name)) \
  X(void, end_accel, (), ()) \
  X(void, transform, (const double* matrix), (matrix)) \
  X(void, set_transform, (const double* matrix), (matrix)) \
  X(void, scale, (const double& x, const double& y, const double& z), (x, y, z)) \
  X(void, rotate, (const double& x, const double& y, const double& z), (x, y, z)) \
  X(void, translate, (const double& x, const double& y, const double& z), (x, y, z)) \
  X(bool, begin_matrix, (const char* name), (name)) \
  X(void, end_matrix, (), ()) \
  X(bool, begin_material, (const char* name, bool in_place), (name, in_place)) \
  X(bool, use_material, (const char* name), (name)) \
  X(void, end_material, (), ()) \
  X(void, assign_shader, (int kind, ShaderBuffer* shader), (kind, shader)) \
  X(void, assign_shader_id, (int kind, int id), (kind, id)) \
  X(bool, begin_shader, (const char* name, const char* type), (name, type)) \
  X(bool, begin_shader_id, (const char* type, int id), (type, id)) \
  X(void, end_shader, (), ()) \
  X(ShaderBuffer*, current_shader, (), ()) \
  X(int, push_shader, (), ()) \
  X(void, pop_shader, (), ()) \
  X(bool, parameter, (const char* name, int type, const void* value), (name, type, value)) \
  X(bool, link_shader_id, (const char* name, int id), (name, id)) \
  X(bool, link_shader, (const char* name, ShaderBuffer* shader), (name, shader)) \
  X(bool, begin_array, (const char* name), (name)) \
  X(void, end_array, (), ()) \
  X(void, array_element, (int type, const void* value), (type, value)) \
  X(int, reserved_51, (), ()) \
  X(int, reserved_52, (), ()) \
  X(int, reserved_53, (), ()) \
  X(void, attribute, (const char* name, const char* value), (name, value)) \
  X(void, write_text, (const char* text), (text)) \
  X(bool, set_flags, (int flags), (flags)) \
  X(void, version, (int version), (version)) \
  X(void, reserved_58, (), ()) \
  X(void, progress, (const char* label, float fraction), (label, fraction)) \
  X(void, icon, (const unsigned char* data, int length), (data, length)) \
  X(void, data_parameter, (const char* name, const unsigned char* data, int length), (name, data, length)) \
  X(void, id, (unsigned id), (id)) \
  X(void, flags, (unsigned flags), (flags)) \
  X(bool, reserved_64, (), ()) \
  X(bool, render, (), ()) \
  X(void, print, (const char* text), (text)) \
  X(void, error, (const char* text), (text))
// clang-format on

// An entry's arguments after a comma, or nothing for an operation without
// any: `f(first ORV_SCENE_ARGS_AFTER args)` passes them on after first.
#define ORV_SCENE_ARGS_AFTER(...) __VA_OPT__(, ) __VA_ARGS__

namespace sceneops {

// The operations by name, in the interface's order.
enum class Operation : uint8_t {
#define ORV_SCENE_OPERATION_NAME(ret, name, params, args) name,
  ORV_SCENE_OPERATIONS(ORV_SCENE_OPERATION_NAME)
#undef ORV_SCENE_OPERATION_NAME
};

inline constexpr std::string_view kOperationNames[] = {
#define ORV_SCENE_OPERATION_TEXT(ret, name, params, args) #name,
    ORV_SCENE_OPERATIONS(ORV_SCENE_OPERATION_TEXT)
#undef ORV_SCENE_OPERATION_TEXT
};

// The interface numbers its slots 1 to 68, the destructor first.
inline constexpr std::size_t kOperationCount = std::size(kOperationNames);
static_assert(kOperationCount == 67, "the list must hold every operation of orvScene_api");

constexpr std::string_view name_of(Operation operation) {
  return kOperationNames[static_cast<std::size_t>(operation)];
}

// Blocks: every begin_X opens one that end_X closes, except that
// begin_shader_id opens a shader too, closed by end_shader.
constexpr bool opens_block(Operation operation) { return name_of(operation).starts_with("begin_"); }
constexpr bool closes_block(Operation operation) { return name_of(operation).starts_with("end_"); }

namespace detail {
constexpr Operation named(std::string_view name) {
  for (std::size_t i = 0; i < kOperationCount; ++i) {
    if (kOperationNames[i] == name) return static_cast<Operation>(i);
  }
  return Operation::reserved_1;
}
}  // namespace detail

// The end that closes a block this begin opens, or the operation itself when
// it opens none.
constexpr Operation end_of(Operation begin) {
  if (begin == Operation::begin_shader_id) return Operation::end_shader;
  if (!opens_block(begin)) return begin;
  std::string_view kind = name_of(begin).substr(6);
  for (std::size_t i = 0; i < kOperationCount; ++i) {
    const std::string_view name = kOperationNames[i];
    if (name.starts_with("end_") && name.substr(4) == kind) return static_cast<Operation>(i);
  }
  return begin;
}

// The begin an end closes (begin_shader for end_shader), or the operation
// itself when it closes none.
constexpr Operation begin_of(Operation end) {
  if (!closes_block(end)) return end;
  std::string_view kind = name_of(end).substr(4);
  for (std::size_t i = 0; i < kOperationCount; ++i) {
    const std::string_view name = kOperationNames[i];
    if (name.starts_with("begin_") && name.substr(6) == kind) return static_cast<Operation>(i);
  }
  return end;
}

namespace detail {
constexpr bool blocks_pair_up() {
  for (std::size_t i = 0; i < kOperationCount; ++i) {
    const auto operation = static_cast<Operation>(i);
    if (opens_block(operation) && !closes_block(end_of(operation))) return false;
    if (closes_block(operation) && end_of(begin_of(operation)) != operation) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::blocks_pair_up(), "every begin has its end and every end its begin");

// What an operation that does nothing returns: false, 0 or a null pointer.
template <class T>
T nothing() {
  if constexpr (!std::is_void_v<T>) return T{};
}

// Takes any arguments and uses none of them.
template <class... Args>
void ignore(const Args&...) {}

}  // namespace sceneops
