#include "sceneapi/text/RecordedScene.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "sceneapi/SceneFormat.h"

namespace livelink {
namespace {

using sceneformat::kComponentChanged;
using sceneformat::kComponentUnchanged;

std::string text_or_empty(const char* text) { return text ? std::string(text) : std::string(); }

// Stores bytes in 8-byte words, so a replayed value is aligned for any type.
std::vector<uint64_t> words_of(const void* data, size_t size) {
  std::vector<uint64_t> words((size + 7) / 8);
  if (size > 0) std::memcpy(words.data(), data, size);
  return words;
}

// The begin that an end call of this kind closes (shaders: either begin).
bool closes(Op begin, Op end_kind) {
  if (end_kind == Op::begin_shader)
    return begin == Op::begin_shader || begin == Op::begin_shader_id;
  return begin == end_kind;
}

}  // namespace

struct SceneRecorder::State {
  SceneNodes root;
  std::vector<SceneNode*> open;  // path of open blocks, innermost last
  // Capture emulation, so current_shader hands out the handle a text writer
  // would: the id of the latest anonymous shader or of a restored one.
  uint64_t next_shader = 1;
  uint64_t current = 0;
  std::vector<uint64_t> buffer_stack;

  SceneNodes& level() { return open.empty() ? root : open.back()->children; }

  SceneCall& add(Op op) {
    SceneNodes& nodes = level();
    SceneNode node;
    node.call.op = op;
    nodes.push_back(std::move(node));
    return nodes.back().call;
  }

  SceneCall& begin(Op op) {
    SceneNodes& nodes = level();
    SceneNode block;
    block.call.op = op;
    block.is_block = true;
    nodes.push_back(std::move(block));
    // Safe to keep: while this block is open only its own children grow, so
    // the vector holding it never reallocates.
    SceneNode* node = &nodes.back();
    open.push_back(node);
    return node->call;
  }

  void end(Op kind) {
    if (!open.empty() && closes(open.back()->call.op, kind)) {
      open.pop_back();
      return;
    }
    SceneCall& call = add(Op::stray_end);
    call.end_of = kind;
  }
};

SceneRecorder::SceneRecorder() : state_(std::make_unique<State>()) {}
SceneRecorder::~SceneRecorder() = default;

const SceneNodes& SceneRecorder::nodes() const { return state_->root; }

SceneNodes SceneRecorder::take() {
  SceneNodes nodes = std::move(state_->root);
  state_ = std::make_unique<State>();
  return nodes;
}

namespace {

void copy_value(SceneCall& call, int type, const void* value) {
  call.number = type;
  if (!value) return;
  if (type == ORV_STRING) {
    call.strings.push_back(std::string_view(static_cast<const char*>(value)));
    return;
  }
  if (type == ORV_STRING_REF) {
    call.strings.push_back(text_or_empty(*static_cast<const char* const*>(value)));
    return;
  }
  if (type == ORV_SHADER) {
    call.shader = reinterpret_cast<uintptr_t>(*static_cast<ShaderBuffer* const*>(value));
    return;
  }
  if (sceneformat::isArrayCode(type)) {
    const orvArray& array = *static_cast<const orvArray*>(value);
    int element = type - ORV_ARRAY;
    int32_t count = array.count > 0 && array.data ? array.count : 0;
    if (element == ORV_STRING || element == ORV_STRING_REF) {
      const char* const* texts = static_cast<const char* const*>(array.data);
      for (int32_t i = 0; i < count; ++i) call.strings.push_back(text_or_empty(texts[i]));
    } else if (sceneformat::isArrayElement(element)) {
      size_t size = sceneformat::valueBytes(element) * static_cast<size_t>(count);
      std::vector<uint64_t> words = words_of(array.data, size);
      call.bytes.assign(reinterpret_cast<const char*>(words.data()), size);
      call.numbers.push_back(count);
    }
    return;
  }
  size_t size = sceneformat::valueBytes(type);
  call.bytes.assign(static_cast<const char*>(value), size);
}

}  // namespace

void SceneRecorder::reserved_1() { state_->add(Op::reserved_1); }

bool SceneRecorder::begin_group(const char* name, bool in_place) {
  SceneCall& c = state_->begin(Op::begin_group);
  c.texts = {text_or_empty(name)};
  c.in_place = in_place;
  return true;
}
void SceneRecorder::end_group() { state_->end(Op::begin_group); }

bool SceneRecorder::begin_object(const char* name, bool in_place) {
  SceneCall& c = state_->begin(Op::begin_object);
  c.texts = {text_or_empty(name)};
  c.in_place = in_place;
  return true;
}
void SceneRecorder::end_object() { state_->end(Op::begin_object); }

bool SceneRecorder::begin_geometry(const char* type) {
  state_->begin(Op::begin_geometry).texts = {text_or_empty(type)};
  return true;
}
void SceneRecorder::end_geometry() { state_->end(Op::begin_geometry); }

bool SceneRecorder::begin_animation(const char* name, const char* type) {
  state_->begin(Op::begin_animation).texts = {text_or_empty(name), text_or_empty(type)};
  return true;
}
void SceneRecorder::end_animation() { state_->end(Op::begin_animation); }

bool SceneRecorder::begin_load(const char* name) {
  state_->begin(Op::begin_load).texts = {text_or_empty(name)};
  return true;
}
void SceneRecorder::end_load() { state_->end(Op::begin_load); }

bool SceneRecorder::begin_options() {
  state_->begin(Op::begin_options);
  return true;
}
void SceneRecorder::end_options() { state_->end(Op::begin_options); }

bool SceneRecorder::begin_camera(const char* name) {
  SceneCall& c = state_->begin(Op::begin_camera);
  c.texts = {text_or_empty(name)};
  c.has_null_text = name == nullptr;
  return true;
}
void SceneRecorder::end_camera() { state_->end(Op::begin_camera); }

bool SceneRecorder::begin_image() {
  state_->begin(Op::begin_image);
  return true;
}
void SceneRecorder::end_image() { state_->end(Op::begin_image); }

bool SceneRecorder::begin_output(const char* a, const char* b, const char* c) {
  state_->begin(Op::begin_output).texts = {text_or_empty(a), text_or_empty(b), text_or_empty(c)};
  return true;
}
void SceneRecorder::end_output() { state_->end(Op::begin_output); }

bool SceneRecorder::begin_light(const char* name) {
  state_->begin(Op::begin_light).texts = {text_or_empty(name)};
  return true;
}
void SceneRecorder::end_light() { state_->end(Op::begin_light); }

bool SceneRecorder::begin_accel(const char* name) {
  state_->begin(Op::begin_accel).texts = {text_or_empty(name)};
  return true;
}
void SceneRecorder::end_accel() { state_->end(Op::begin_accel); }

void SceneRecorder::transform(const double* matrix) {
  state_->add(Op::transform).numbers.assign(matrix, matrix + 16);
}
void SceneRecorder::set_transform(const double* matrix) {
  state_->add(Op::set_transform).numbers.assign(matrix, matrix + 16);
}
void SceneRecorder::scale(const double& x, const double& y, const double& z) {
  state_->add(Op::scale).numbers = {x, y, z};
}
void SceneRecorder::rotate(const double& x, const double& y, const double& z) {
  state_->add(Op::rotate).numbers = {x, y, z};
}
void SceneRecorder::translate(const double& x, const double& y, const double& z) {
  state_->add(Op::translate).numbers = {x, y, z};
}

bool SceneRecorder::begin_matrix(const char* name) {
  state_->begin(Op::begin_matrix).texts = {text_or_empty(name)};
  return true;
}
void SceneRecorder::end_matrix() { state_->end(Op::begin_matrix); }

bool SceneRecorder::begin_material(const char* name, bool in_place) {
  SceneCall& c = state_->begin(Op::begin_material);
  c.texts = {text_or_empty(name)};
  c.in_place = in_place;
  return true;
}
bool SceneRecorder::use_material(const char* name) {
  state_->add(Op::use_material).texts = {text_or_empty(name)};
  return true;
}
void SceneRecorder::end_material() { state_->end(Op::begin_material); }

void SceneRecorder::assign_shader(int kind, ShaderBuffer* shader) {
  SceneCall& c = state_->add(Op::assign_shader);
  c.number = kind;
  c.shader = reinterpret_cast<uintptr_t>(shader);
}
void SceneRecorder::assign_shader_id(int kind, int id) {
  SceneCall& c = state_->add(Op::assign_shader_id);
  c.number = kind;
  c.numbers = {static_cast<double>(id)};
}

bool SceneRecorder::begin_shader(const char* name, const char* type) {
  SceneCall& c = state_->begin(Op::begin_shader);
  c.texts = {text_or_empty(name), text_or_empty(type)};
  c.has_null_text = name == nullptr;
  state_->buffer_stack.push_back(state_->current);
  if (!name) state_->current = state_->next_shader++;
  return true;
}
bool SceneRecorder::begin_shader_id(const char* type, int id) {
  SceneCall& c = state_->begin(Op::begin_shader_id);
  c.texts = {text_or_empty(type)};
  c.number = id;
  state_->buffer_stack.push_back(state_->current);
  return true;
}
void SceneRecorder::end_shader() {
  // The buffer saved at the begin is dropped: the shader's buffer stays current.
  if (!state_->buffer_stack.empty()) state_->buffer_stack.pop_back();
  state_->end(Op::begin_shader);
}
ShaderBuffer* SceneRecorder::current_shader() {
  state_->add(Op::current_shader).shader = state_->current;
  return reinterpret_cast<ShaderBuffer*>(static_cast<uintptr_t>(state_->current));
}
int SceneRecorder::push_shader() {
  state_->add(Op::push_shader);
  state_->buffer_stack.push_back(state_->current);
  return static_cast<int>(state_->buffer_stack.size()) - 1;
}
void SceneRecorder::pop_shader() {
  state_->add(Op::pop_shader);
  if (state_->buffer_stack.empty()) {
    state_->current = 0;
  } else {
    state_->current = state_->buffer_stack.back();
    state_->buffer_stack.pop_back();
  }
}

bool SceneRecorder::parameter(const char* name, int type, const void* value) {
  SceneCall& c = state_->add(Op::parameter);
  c.texts = {text_or_empty(name)};
  copy_value(c, type, value);
  return true;
}
bool SceneRecorder::link_shader_id(const char* name, int id) {
  SceneCall& c = state_->add(Op::link_shader_id);
  c.texts = {text_or_empty(name)};
  c.number = id;
  return true;
}
bool SceneRecorder::link_shader(const char* name, ShaderBuffer* shader) {
  SceneCall& c = state_->add(Op::link_shader);
  c.texts = {text_or_empty(name)};
  c.shader = reinterpret_cast<uintptr_t>(shader);
  return true;
}

bool SceneRecorder::begin_array(const char* name) {
  state_->begin(Op::begin_array).texts = {text_or_empty(name)};
  return true;
}
void SceneRecorder::end_array() {
  // A run of elements grew by appending: give back what it reserved.
  SceneNodes& level = state_->level();
  if (!level.empty() && level.back().call.op == Op::array_element) {
    level.back().call.bytes.shrink_to_fit();
    level.back().call.strings.shrink_to_fit();
  }
  state_->end(Op::begin_array);
}
void SceneRecorder::array_element(int type, const void* value) {
  const size_t size = sceneformat::valueBytes(type);
  SceneNodes& level = state_->level();
  // Text elements: a run of them is one call too, its texts one after another.
  if ((type == ORV_STRING || type == ORV_STRING_REF) && value && !level.empty()) {
    SceneCall& last = level.back().call;
    if (last.op == Op::array_element && last.number == type && !last.strings.empty()) {
      const char* text = type == ORV_STRING ? static_cast<const char*>(value)
                                            : *static_cast<const char* const*>(value);
      last.strings.push_back(text ? std::string_view(text) : std::string_view());
      return;
    }
  }
  if (value && size > 0 && !level.empty()) {
    SceneCall& last = level.back().call;
    if (last.op == Op::array_element && last.number == type && !last.bytes.empty() &&
        last.bytes.size() % size == 0) {
      last.bytes.append(static_cast<const char*>(value), size);
      return;
    }
  }
  copy_value(state_->add(Op::array_element), type, value);
}

int SceneRecorder::reserved_51() { return 10; }
int SceneRecorder::reserved_52() { return 10; }
int SceneRecorder::reserved_53() { return 0; }

void SceneRecorder::attribute(const char* name, const char* value) {
  state_->add(Op::attribute).texts = {text_or_empty(name), text_or_empty(value)};
}
void SceneRecorder::write_text(const char* text) {
  state_->add(Op::write_text).texts = {text_or_empty(text)};
}
bool SceneRecorder::set_flags(int flags) {
  state_->add(Op::set_flags).number = flags;
  return (flags & 2) != 0;
}
void SceneRecorder::version(int version) { state_->add(Op::version).number = version; }
void SceneRecorder::reserved_58() {}
void SceneRecorder::progress(const char* label, float fraction) {
  SceneCall& c = state_->add(Op::progress);
  c.texts = {text_or_empty(label)};
  c.numbers = {fraction};
}
void SceneRecorder::icon(const unsigned char* data, int length) {
  SceneCall& c = state_->add(Op::icon);
  if (data && length > 0) c.bytes.assign(reinterpret_cast<const char*>(data), length);
}
void SceneRecorder::data_parameter(const char* name, const unsigned char* data, int length) {
  SceneCall& c = state_->add(Op::data_parameter);
  c.texts = {text_or_empty(name)};
  if (data && length > 0) c.bytes.assign(reinterpret_cast<const char*>(data), length);
}
void SceneRecorder::id(unsigned id) { state_->add(Op::id).number = id; }
void SceneRecorder::flags(unsigned flags) { state_->add(Op::flags).number = flags; }
bool SceneRecorder::reserved_64() { return false; }
bool SceneRecorder::render() {
  state_->add(Op::render);
  return true;
}
void SceneRecorder::print(const char* text) {
  state_->add(Op::print).texts = {text_or_empty(text)};
}
void SceneRecorder::error(const char* text) {
  state_->add(Op::error).texts = {text_or_empty(text)};
}

// ---- replay ---------------------------------------------------------------

namespace {

class Replayer {
 public:
  explicit Replayer(orvScene_api& target) : api_(target) {}

  void nodes(const SceneNodes& list) {
    for (const SceneNode& node : list) this->node(node);
  }

 private:
  ShaderBuffer* handle(uint64_t recorded) const {
    auto it = handles_.find(recorded);
    return it == handles_.end() ? nullptr : it->second;
  }

  // Calls fn with the value pointer the recorded value stands for.
  template <typename Fn>
  void with_value(const SceneCall& c, Fn fn) {
    int type = static_cast<int>(c.number);
    if (type == ORV_STRING) return fn(c.strings.front());
    if (type == ORV_STRING_REF) {
      const char* text = c.strings.front();
      return fn(&text);
    }
    if (type == ORV_SHADER) {
      ShaderBuffer* shader = handle(c.shader);
      return fn(&shader);
    }
    if (sceneformat::isArrayCode(type)) {
      int element = type - ORV_ARRAY;
      std::vector<const char*> texts;
      std::vector<uint64_t> words = words_of(c.bytes.data(), c.bytes.size());
      orvArray array{&array, 0};
      if (element == ORV_STRING || element == ORV_STRING_REF) {
        for (const char* s : c.strings) texts.push_back(s);
        array.count = static_cast<int32_t>(texts.size());
        if (!texts.empty()) array.data = texts.data();
      } else if (!c.numbers.empty()) {
        array.count = static_cast<int32_t>(c.numbers[0]);
        if (!words.empty()) array.data = words.data();
      }
      return fn(&array);
    }
    std::vector<uint64_t> words = words_of(c.bytes.data(), c.bytes.size());
    words.resize(16);  // an unknown code still gets a readable, zeroed value
    return fn(words.data());
  }

  void node(const SceneNode& n) {
    const SceneCall& c = n.call;
    auto text = [&](size_t i) { return i < c.texts.size() ? c.texts[i].c_str() : ""; };
    switch (c.op) {
      case Op::reserved_1:
        api_.reserved_1();
        return;
      case Op::begin_group:
        api_.begin_group(text(0), c.in_place);
        break;
      case Op::begin_object:
        api_.begin_object(text(0), c.in_place);
        break;
      case Op::begin_geometry:
        api_.begin_geometry(text(0));
        break;
      case Op::begin_animation:
        api_.begin_animation(text(0), text(1));
        break;
      case Op::begin_load:
        api_.begin_load(text(0));
        break;
      case Op::begin_options:
        api_.begin_options();
        break;
      case Op::begin_camera:
        api_.begin_camera(c.has_null_text ? nullptr : text(0));
        break;
      case Op::begin_image:
        api_.begin_image();
        break;
      case Op::begin_output:
        api_.begin_output(text(0), text(1), text(2));
        break;
      case Op::begin_light:
        api_.begin_light(text(0));
        break;
      case Op::begin_accel:
        api_.begin_accel(text(0));
        break;
      case Op::begin_matrix:
        api_.begin_matrix(text(0));
        break;
      case Op::begin_material:
        api_.begin_material(text(0), c.in_place);
        break;
      case Op::begin_shader:
        api_.begin_shader(c.has_null_text ? nullptr : text(0), text(1));
        break;
      case Op::begin_shader_id:
        api_.begin_shader_id(text(0), static_cast<int>(c.number));
        break;
      case Op::begin_array:
        api_.begin_array(text(0));
        break;
      case Op::transform:
      case Op::set_transform: {
        double m[16] = {};
        for (size_t i = 0; i < 16 && i < c.numbers.size(); ++i) m[i] = c.numbers[i];
        if (c.op == Op::transform)
          api_.transform(m);
        else
          api_.set_transform(m);
        return;
      }
      case Op::scale:
      case Op::rotate:
      case Op::translate: {
        double v[3] = {};
        for (size_t i = 0; i < 3 && i < c.numbers.size(); ++i) v[i] = c.numbers[i];
        if (c.op == Op::scale)
          api_.scale(v[0], v[1], v[2]);
        else if (c.op == Op::rotate)
          api_.rotate(v[0], v[1], v[2]);
        else
          api_.translate(v[0], v[1], v[2]);
        return;
      }
      case Op::use_material:
        api_.use_material(text(0));
        return;
      case Op::assign_shader:
        api_.assign_shader(static_cast<int>(c.number), handle(c.shader));
        return;
      case Op::assign_shader_id:
        api_.assign_shader_id(static_cast<int>(c.number),
                              c.numbers.empty() ? 0 : static_cast<int>(c.numbers[0]));
        return;
      case Op::current_shader:
        handles_[c.shader] = api_.current_shader();
        return;
      case Op::push_shader:
        api_.push_shader();
        return;
      case Op::pop_shader:
        api_.pop_shader();
        return;
      case Op::parameter:
        with_value(c,
                   [&](const void* v) { api_.parameter(text(0), static_cast<int>(c.number), v); });
        return;
      case Op::link_shader_id:
        api_.link_shader_id(text(0), static_cast<int>(c.number));
        return;
      case Op::link_shader:
        api_.link_shader(text(0), handle(c.shader));
        return;
      case Op::array_element: {
        const int type = static_cast<int>(c.number);
        const size_t size = sceneformat::valueBytes(type);
        if ((type == ORV_STRING || type == ORV_STRING_REF) && c.strings.size() > 1) {
          // A run of text elements: one call per text.
          for (const char* text : c.strings) {
            if (type == ORV_STRING) {
              api_.array_element(type, text);
            } else {
              api_.array_element(type, &text);
            }
          }
          return;
        }
        if (size == 0 || c.bytes.size() <= size) {
          with_value(c, [&](const void* v) { api_.array_element(type, v); });
          return;
        }
        // A run of elements: one call per value, each from an aligned copy.
        uint64_t words[16];
        for (size_t at = 0; at + size <= c.bytes.size(); at += size) {
          std::memcpy(words, c.bytes.data() + at, size);
          api_.array_element(type, words);
        }
        return;
      }
      case Op::attribute:
        api_.attribute(text(0), text(1));
        return;
      case Op::write_text:
        api_.write_text(text(0));
        return;
      case Op::set_flags:
        api_.set_flags(static_cast<int>(c.number));
        return;
      case Op::version:
        api_.version(static_cast<int>(c.number));
        return;
      case Op::progress:
        api_.progress(text(0), c.numbers.empty() ? 0.0f : static_cast<float>(c.numbers[0]));
        return;
      case Op::icon:
        api_.icon(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                  static_cast<int>(c.bytes.size()));
        return;
      case Op::data_parameter:
        api_.data_parameter(text(0), reinterpret_cast<const unsigned char*>(c.bytes.data()),
                            static_cast<int>(c.bytes.size()));
        return;
      case Op::id:
        api_.id(static_cast<unsigned>(c.number));
        return;
      case Op::flags:
        api_.flags(static_cast<unsigned>(c.number));
        return;
      case Op::render:
        api_.render();
        return;
      case Op::print:
        api_.print(text(0));
        return;
      case Op::error:
        api_.error(text(0));
        return;
      case Op::stray_end:
        end(c.end_of);
        return;
    }
    nodes(n.children);
    end(c.op);
  }

  void end(Op begin) {
    switch (begin) {
      case Op::begin_group:
        api_.end_group();
        break;
      case Op::begin_object:
        api_.end_object();
        break;
      case Op::begin_geometry:
        api_.end_geometry();
        break;
      case Op::begin_animation:
        api_.end_animation();
        break;
      case Op::begin_load:
        api_.end_load();
        break;
      case Op::begin_options:
        api_.end_options();
        break;
      case Op::begin_camera:
        api_.end_camera();
        break;
      case Op::begin_image:
        api_.end_image();
        break;
      case Op::begin_output:
        api_.end_output();
        break;
      case Op::begin_light:
        api_.end_light();
        break;
      case Op::begin_accel:
        api_.end_accel();
        break;
      case Op::begin_matrix:
        api_.end_matrix();
        break;
      case Op::begin_material:
        api_.end_material();
        break;
      case Op::begin_shader:
      case Op::begin_shader_id:
        api_.end_shader();
        break;
      case Op::begin_array:
        api_.end_array();
        break;
      default:
        break;
    }
  }

  orvScene_api& api_;
  std::map<uint64_t, ShaderBuffer*> handles_;
};

bool is_group(const SceneNode& node) { return node.is_block && node.call.op == Op::begin_group; }

SceneCall* flags_call(SceneNode& group) {
  for (SceneNode& child : group.children) {
    if (!child.is_block && child.call.op == Op::flags) return &child.call;
  }
  return nullptr;
}

uint32_t flags_of(const SceneNode& group) {
  for (const SceneNode& child : group.children) {
    if (!child.is_block && child.call.op == Op::flags)
      return static_cast<uint32_t>(child.call.number);
  }
  return 0;
}

bool is_component(const SceneNode& node) {
  if (!is_group(node)) return false;
  uint32_t flags = flags_of(node);
  return flags == kComponentUnchanged || flags == kComponentChanged;
}

const std::string& group_name(const SceneNode& node) {
  static const std::string empty;
  return node.call.texts.empty() ? empty : node.call.texts[0];
}

bool has_bodies(const SceneNode& component) {
  for (const SceneNode& child : component.children) {
    if (is_group(child) && !is_component(child)) return true;
  }
  return false;
}

// Where a group sits in the tree: the names of the groups on the way down,
// each with its position among the sibling groups of the same name. Names
// are length-prefixed, so no two paths read alike.
std::string step(const std::string& prefix, const std::string& name, int position) {
  return prefix + std::to_string(name.size()) + ":" + name + "#" + std::to_string(position) + "/";
}

// Calls visit(group, path) for every group, children before their parent.
template <typename Nodes, typename Visit>
void walk_groups(Nodes& nodes, const std::string& prefix, Visit&& visit) {
  std::map<std::string, int> seen;  // positions among same-named siblings
  for (auto& node : nodes) {
    if (!node.is_block) continue;
    if (!is_group(node)) {
      walk_groups(node.children, prefix, visit);
      continue;
    }
    const std::string path = step(prefix, group_name(node), seen[group_name(node)]++);
    walk_groups(node.children, path, visit);
    visit(node, path);
  }
}

// What the held scene offers an unchanged component: the group at the same
// place in the tree, or else, by name, a placement that carried bodies (any
// placement of the name when none did).
struct HeldComponents {
  std::map<std::string, const SceneNode*> by_path;
  std::map<std::string, const SceneNode*> by_name;

  explicit HeldComponents(const SceneNodes& held) {
    walk_groups(held, std::string(), [this](const SceneNode& node, const std::string& path) {
      // A held group still flagged unchanged found nothing itself.
      if (!is_component(node) || flags_of(node) == kComponentUnchanged) return;
      by_path.emplace(path, &node);
      auto [entry, inserted] = by_name.emplace(group_name(node), &node);
      if (!inserted && !has_bodies(*entry->second) && has_bodies(node)) entry->second = &node;
    });
  }

  const SceneNode* find(const std::string& name, const std::string& path) const {
    auto at = by_path.find(path);
    if (at != by_path.end()) return at->second;
    auto named = by_name.find(name);
    return named == by_name.end() ? nullptr : named->second;
  }
};

// Shader numbers are counted per stream, so bodies kept from an earlier
// stream would reuse numbers the update already gave other shaders. Kept
// shaders are numbered on from the highest number in use.
class ShaderRenumbering {
 public:
  explicit ShaderRenumbering(const SceneNodes& update) { note_highest(update); }

  // Gives the shaders of one kept subtree numbers of their own.
  void renumber(SceneNode& node, std::map<int64_t, int64_t>& numbers) {
    SceneCall& c = node.call;
    if (c.op == Op::begin_shader_id || c.op == Op::link_shader_id) {
      c.number = number_for(c.number, numbers);
    } else if (c.op == Op::assign_shader_id && !c.numbers.empty()) {
      c.numbers[0] = static_cast<double>(number_for(static_cast<int64_t>(c.numbers[0]), numbers));
    }
    for (SceneNode& child : node.children) renumber(child, numbers);
  }

 private:
  void note_highest(const SceneNodes& nodes) {
    for (const SceneNode& node : nodes) {
      const SceneCall& c = node.call;
      if (c.op == Op::begin_shader_id || c.op == Op::link_shader_id) {
        highest_ = std::max(highest_, c.number);
      } else if (c.op == Op::assign_shader_id && !c.numbers.empty()) {
        highest_ = std::max(highest_, static_cast<int64_t>(c.numbers[0]));
      }
      note_highest(node.children);
    }
  }

  int64_t number_for(int64_t old_number, std::map<int64_t, int64_t>& numbers) {
    auto [entry, inserted] = numbers.try_emplace(old_number, 0);
    if (inserted) entry->second = ++highest_;
    return entry->second;
  }

  int64_t highest_ = 0;
};

// ---- definitions ----------------------------------------------------------
//
// An object written once ("#define object", its number in an id statement)
// is placed by "instance" geometries that give that number as their "id"; a
// material written once ("#define material") is placed by use_material with
// its name. Definitions are numbered per stream, like shaders, so bodies kept
// from the held scene refer to numbers that mean other objects in the update.

bool is_object_definition(const SceneNode& node) {
  return node.is_block && node.call.op == Op::begin_object && !node.call.in_place;
}

bool is_material_definition(const SceneNode& node) {
  return node.is_block && node.call.op == Op::begin_material && !node.call.in_place;
}

// The id statement that numbers an object definition; null when it has none.
SceneCall* definition_number(SceneNode& definition) {
  for (SceneNode& child : definition.children) {
    if (!child.is_block && child.call.op == Op::id) return &child.call;
  }
  return nullptr;
}

const SceneCall* definition_number(const SceneNode& definition) {
  return definition_number(const_cast<SceneNode&>(definition));
}

// The "id" parameter of an instance geometry; null for any other node.
SceneCall* instance_reference(SceneNode& node) {
  if (!node.is_block || node.call.op != Op::begin_geometry || node.call.texts.empty() ||
      node.call.texts[0] != "instance") {
    return nullptr;
  }
  for (SceneNode& child : node.children) {
    const SceneCall& c = child.call;
    if (!child.is_block && c.op == Op::parameter && !c.texts.empty() && c.texts[0] == "id" &&
        (c.number == ORV_INT || c.number == ORV_INT_B) && c.bytes.size() == sizeof(int32_t)) {
      return &child.call;
    }
  }
  return nullptr;
}

int64_t referred_number(const SceneCall& reference) {
  int32_t number;
  std::memcpy(&number, reference.bytes.data(), sizeof number);
  return number;
}

void refer_to(SceneCall& reference, int64_t number) {
  const int32_t value = static_cast<int32_t>(number);
  std::memcpy(reference.bytes.data(), &value, sizeof value);
}

// Calls visit(node) for the node and everything in it, in stream order.
template <typename Node, typename Visit>
void walk_tree(Node& node, Visit&& visit) {
  visit(node);
  for (auto& child : node.children) walk_tree(child, visit);
}

template <typename Nodes, typename Visit>
void walk_nodes(Nodes& nodes, Visit&& visit) {
  for (auto& node : nodes) walk_tree(node, visit);
}

// Changes every definition number and every reference to one in the tree.
template <typename Renumber>
void renumber_definitions(SceneNode& tree, Renumber&& renumber) {
  walk_tree(tree, [&](SceneNode& node) {
    if (is_object_definition(node)) {
      if (SceneCall* number = definition_number(node)) number->number = renumber(number->number);
    } else if (SceneCall* reference = instance_reference(node)) {
      refer_to(*reference, renumber(referred_number(*reference)));
    }
  });
}

// The definitions of the held scene that kept bodies may need.
struct HeldDefinitions {
  std::map<int64_t, const SceneNode*> objects;
  std::map<std::string, const SceneNode*> materials;

  explicit HeldDefinitions(const SceneNodes& held) {
    walk_nodes(held, [this](const SceneNode& node) {
      if (is_object_definition(node)) {
        if (const SceneCall* number = definition_number(node)) {
          objects.emplace(number->number, &node);
        }
      } else if (is_material_definition(node)) {
        materials.emplace(group_name(node), &node);
      }
    });
  }
};

// Numbers for the definitions kept bodies refer to: one new number per held
// definition, above every number the update uses, so that they never meet
// the update's own.
class KeptDefinitions {
 public:
  explicit KeptDefinitions(const SceneNodes& update) {
    walk_nodes(update, [this](const SceneNode& node) {
      if (is_object_definition(node)) {
        if (const SceneCall* number = definition_number(node)) {
          highest_ = std::max(highest_, number->number);
        }
      } else if (SceneCall* reference = instance_reference(const_cast<SceneNode&>(node))) {
        highest_ = std::max(highest_, referred_number(*reference));
      }
    });
  }

  // Renumbers what a kept subtree defines and refers to.
  void renumber(SceneNode& kept) {
    renumber_definitions(kept, [this](int64_t held_number) {
      auto [entry, inserted] = by_held_.try_emplace(held_number, 0);
      if (inserted) {
        entry->second = ++highest_;
        by_new_.emplace(entry->second, held_number);
      }
      return entry->second;
    });
  }

  bool any() const { return !by_new_.empty(); }

  // The held number behind a kept number; empty for the update's own.
  std::optional<int64_t> held_number(int64_t number) const {
    auto at = by_new_.find(number);
    if (at == by_new_.end()) return std::nullopt;
    return at->second;
  }

 private:
  int64_t highest_ = 0;
  std::map<int64_t, int64_t> by_held_;
  std::map<int64_t, int64_t> by_new_;
};

// Where a kept body refers to a held definition that the merged scene does
// not write before it, a copy of that definition goes in front of the
// top-level block holding the reference; a material a body uses that
// nothing defines before it likewise, when the held scene defined it.
// Held definitions nothing refers to any more are left behind.
void bring_held_definitions(SceneNodes& update, const HeldDefinitions& held,
                            const KeptDefinitions& kept, ShaderRenumbering& shaders) {
  std::set<int64_t> objects_defined;
  std::set<std::string> materials_defined;
  std::vector<std::pair<size_t, SceneNode>> insertions;  // before which top-level node
  for (size_t top = 0; top < update.size(); ++top) {
    walk_tree(update[top], [&](SceneNode& node) {
      if (is_object_definition(node)) {
        if (const SceneCall* number = definition_number(node))
          objects_defined.insert(number->number);
      } else if (is_material_definition(node)) {
        materials_defined.insert(group_name(node));
      } else if (SceneCall* reference = instance_reference(node)) {
        const int64_t number = referred_number(*reference);
        const std::optional<int64_t> held_number = kept.held_number(number);
        if (!held_number || !objects_defined.insert(number).second) return;
        auto source = held.objects.find(*held_number);
        if (source == held.objects.end()) return;
        SceneNode copy = *source->second;
        definition_number(copy)->number = number;
        insertions.emplace_back(top, std::move(copy));
      } else if (!node.is_block && node.call.op == Op::use_material && !node.call.texts.empty()) {
        const std::string& name = node.call.texts[0];
        if (materials_defined.count(name) != 0) return;
        auto source = held.materials.find(name);
        if (source == held.materials.end()) return;
        materials_defined.insert(name);
        SceneNode copy = *source->second;
        std::map<int64_t, int64_t> numbers;
        shaders.renumber(copy, numbers);
        insertions.emplace_back(top, std::move(copy));
      }
    });
  }
  if (insertions.empty()) return;
  SceneNodes merged;
  merged.reserve(update.size() + insertions.size());
  size_t next = 0;
  for (size_t top = 0; top < update.size(); ++top) {
    for (; next < insertions.size() && insertions[next].first == top; ++next) {
      merged.push_back(std::move(insertions[next].second));
    }
    merged.push_back(std::move(update[top]));
  }
  update = std::move(merged);
}

// Numbers every definition in the order the stream meets it, from 1, as a
// writer of the whole scene would have numbered them.
void number_definitions_in_order(SceneNodes& nodes) {
  std::map<int64_t, int64_t> numbers;
  for (SceneNode& node : nodes) {
    renumber_definitions(node, [&numbers](int64_t number) {
      auto [entry, inserted] = numbers.try_emplace(number, 0);
      if (inserted) entry->second = static_cast<int64_t>(numbers.size());
      return entry->second;
    });
  }
}

int fill_unchanged(SceneNodes& update, const SceneNodes& held_scene) {
  const HeldComponents held(held_scene);
  int missing = 0;
  ShaderRenumbering shaders(update);
  KeptDefinitions definitions(update);
  bool kept_any = false;
  // Paths are taken before any group is filled: bodies go after the
  // component groups of their parent, so filling a group never moves the
  // position of a sibling walked later.
  walk_groups(update, std::string(), [&](SceneNode& node, const std::string& path) {
    if (flags_of(node) != kComponentUnchanged) return;
    const SceneNode* source = held.find(group_name(node), path);
    if (!source) {
      ++missing;
      return;
    }
    std::map<int64_t, int64_t> numbers;  // shared by the component's bodies
    for (const SceneNode& child : source->children) {
      if (!is_group(child) || is_component(child)) continue;
      node.children.push_back(child);
      shaders.renumber(node.children.back(), numbers);
      definitions.renumber(node.children.back());
      kept_any = true;
    }
    if (SceneCall* flags = flags_call(node)) flags->number = flags_of(*source);
  });
  // Held definitions are looked for only when bodies were kept, so a full
  // stream is held exactly as it came.
  if (!kept_any) return missing;
  bring_held_definitions(update, HeldDefinitions(held_scene), definitions, shaders);
  if (definitions.any()) number_definitions_in_order(update);
  return missing;
}

}  // namespace

void replay(const SceneNodes& nodes, orvScene_api& target) { Replayer(target).nodes(nodes); }

std::string scene_name(const SceneNodes& nodes) {
  for (const SceneNode& node : nodes) {
    if (is_group(node)) return group_name(node);
  }
  return std::string();
}

std::vector<std::string> top_group_names(const SceneNodes& nodes) {
  std::vector<std::string> names;
  for (const SceneNode& node : nodes) {
    if (is_group(node)) names.push_back(group_name(node));
  }
  return names;
}

int merge_update(SceneNodes& update, const SceneNodes& held) {
  return fill_unchanged(update, held);
}

}  // namespace livelink

namespace livelink {
namespace {

uint64_t heap_of(const std::string& text) {
  // Short texts live inside the string object itself.
  return text.capacity() > 15 ? text.capacity() + 1 : 0;
}

}  // namespace

uint64_t memory_of(const SceneNodes& nodes) {
  uint64_t total = nodes.capacity() * sizeof(SceneNode);
  for (const SceneNode& node : nodes) {
    const SceneCall& c = node.call;
    total += c.texts.capacity() * sizeof(std::string);
    for (const std::string& text : c.texts) total += heap_of(text);
    total += c.numbers.capacity() * sizeof(double);
    total += heap_of(c.bytes);
    total += c.strings.memory();
    total += memory_of(node.children);
  }
  return total;
}

}  // namespace livelink
