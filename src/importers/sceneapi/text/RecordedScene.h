// A scene held in memory as the scene API calls that wrote it, kept as a
// tree: every begin call owns the calls up to its end. The stand-in renderer
// records each stream into one, merges updates into the scene it holds, and
// replays scenes into a text writer to save them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sceneapi/orvScene_api.h"

namespace livelink {

enum class Op : uint8_t {
  reserved_1,
  begin_group,
  begin_object,
  begin_geometry,
  begin_animation,
  begin_load,
  begin_options,
  begin_camera,
  begin_image,
  begin_output,
  begin_light,
  begin_accel,
  transform,
  set_transform,
  scale,
  rotate,
  translate,
  begin_matrix,
  begin_material,
  use_material,
  assign_shader,
  assign_shader_id,
  begin_shader,
  begin_shader_id,
  current_shader,
  push_shader,
  pop_shader,
  parameter,
  link_shader_id,
  link_shader,
  begin_array,
  array_element,
  attribute,
  write_text,
  set_flags,
  version,
  progress,
  icon,
  data_parameter,
  id,
  flags,
  render,
  print,
  error,
  // An end call without its begin, kept as it came.
  stray_end,
};

// Texts one after another, each ended by its NUL (texts that travel as C
// strings hold none), so a long array of short texts costs about its own
// bytes rather than a string object per element. Iterating gives each text
// as a C string.
class TextList {
 public:
  class iterator {
   public:
    using value_type = const char*;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(const char* at) : at_(at) {}
    const char* operator*() const { return at_; }
    iterator& operator++() {
      at_ += std::strlen(at_) + 1;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    const char* at_ = nullptr;
  };

  void push_back(std::string_view text) {
    bytes_.append(text.substr(0, text.find('\0')));
    bytes_.push_back('\0');
    ++count_;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The first text; "" when there is none.
  const char* front() const { return count_ == 0 ? "" : bytes_.c_str(); }
  iterator begin() const { return iterator(bytes_.data()); }
  iterator end() const { return iterator(bytes_.data() + bytes_.size()); }
  void shrink_to_fit() { bytes_.shrink_to_fit(); }
  // Bytes taken from the heap.
  size_t memory() const { return bytes_.capacity() > 15 ? bytes_.capacity() + 1 : 0; }

 private:
  std::string bytes_;
  size_t count_ = 0;
};

struct SceneCall {
  Op op = Op::reserved_1;
  std::vector<std::string> texts;  // names and texts, in argument order
  bool has_null_text = false;      // begin_camera / begin_shader with a null name
  bool in_place = false;
  int64_t number = 0;           // ints, ids, kinds, flags, value type codes
  std::vector<double> numbers;  // matrices, vectors, fractions
  // Copied values and byte strings. A run of array elements of one
  // fixed-size type is held as one call with the values one after another,
  // so an array costs about its own bytes, not a call per element.
  std::string bytes;
  // Text elements of arrays; a run of text elements is one call, as for
  // fixed-size values.
  TextList strings;
  uint64_t shader = 0;        // recorded shader handle, 0 for none
  Op end_of = Op::stray_end;  // for stray ends: the block kind they close
};

struct SceneNode {
  SceneCall call;
  std::vector<SceneNode> children;  // only for begin calls
  bool is_block = false;
};

using SceneNodes = std::vector<SceneNode>;

// Records every call into a tree. It never refuses a call and never writes.
class SceneRecorder : public orvScene_api {
 public:
  SceneRecorder();
  ~SceneRecorder() override;
  // The calls so far; blocks still open are included as they stand.
  const SceneNodes& nodes() const;
  SceneNodes take();

  void reserved_1() override;
  bool begin_group(const char* name, bool in_place) override;
  void end_group() override;
  bool begin_object(const char* name, bool in_place) override;
  void end_object() override;
  bool begin_geometry(const char* type) override;
  void end_geometry() override;
  bool begin_animation(const char* name, const char* type) override;
  void end_animation() override;
  bool begin_load(const char* name) override;
  void end_load() override;
  bool begin_options() override;
  void end_options() override;
  bool begin_camera(const char* name) override;
  void end_camera() override;
  bool begin_image() override;
  void end_image() override;
  bool begin_output(const char* a, const char* b, const char* c) override;
  void end_output() override;
  bool begin_light(const char* name) override;
  void end_light() override;
  bool begin_accel(const char* name) override;
  void end_accel() override;
  void transform(const double* matrix) override;
  void set_transform(const double* matrix) override;
  void scale(const double& x, const double& y, const double& z) override;
  void rotate(const double& x, const double& y, const double& z) override;
  void translate(const double& x, const double& y, const double& z) override;
  bool begin_matrix(const char* name) override;
  void end_matrix() override;
  bool begin_material(const char* name, bool in_place) override;
  bool use_material(const char* name) override;
  void end_material() override;
  void assign_shader(int kind, ShaderBuffer* shader) override;
  void assign_shader_id(int kind, int id) override;
  bool begin_shader(const char* name, const char* type) override;
  bool begin_shader_id(const char* type, int id) override;
  void end_shader() override;
  ShaderBuffer* current_shader() override;
  int push_shader() override;
  void pop_shader() override;
  bool parameter(const char* name, int type, const void* value) override;
  bool link_shader_id(const char* name, int id) override;
  bool link_shader(const char* name, ShaderBuffer* shader) override;
  bool begin_array(const char* name) override;
  void end_array() override;
  void array_element(int type, const void* value) override;
  int reserved_51() override;
  int reserved_52() override;
  int reserved_53() override;
  void attribute(const char* name, const char* value) override;
  void write_text(const char* text) override;
  bool set_flags(int flags) override;
  void version(int version) override;
  void reserved_58() override;
  void progress(const char* label, float fraction) override;
  void icon(const unsigned char* data, int length) override;
  void data_parameter(const char* name, const unsigned char* data, int length) override;
  void id(unsigned id) override;
  void flags(unsigned flags) override;
  bool reserved_64() override;
  bool render() override;
  void print(const char* text) override;
  void error(const char* text) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The memory a recorded scene takes, in bytes: its nodes and everything they
// hold on the heap (what a held scene costs, as opposed to its text).
uint64_t memory_of(const SceneNodes& nodes);

// Makes the same calls again on target.
void replay(const SceneNodes& nodes, orvScene_api& target);

// The scene's name: the name of its first group at the top level, or empty.
std::string scene_name(const SceneNodes& nodes);

// The names of the groups at the top level, in order.
std::vector<std::string> top_group_names(const SceneNodes& nodes);

// Component groups carry flags 1 when they are unchanged and sent without
// their bodies, 32769 when they are sent in full. An update is merged into
// the held scene: it replaces it, except that every unchanged component group
// takes the body groups (and the flags) of the held group at the same place
// in the tree (the names of the groups on the way down, each with its
// position among same-named siblings); where the held scene has none there,
// of a held placement of the same name that carried bodies. Kept bodies keep
// what they place: a held object definition their instances refer to comes
// along (numbered apart from the update's own, then every definition of the
// merged scene is numbered in the order it is met, as a writer of the whole
// scene would), and so does a held material definition they use that the
// update does not define before them; each goes in front of the top-level
// block that first needs it. Held definitions that nothing kept refers to
// are left behind. Returns how many unchanged components found nothing held.
int merge_update(SceneNodes& update, const SceneNodes& held);

}  // namespace livelink
