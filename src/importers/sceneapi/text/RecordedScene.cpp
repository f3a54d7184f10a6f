#include "sceneapi/text/RecordedScene.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "sceneapi/SceneFormat.h"

namespace livelink {
namespace {

using sceneformat::kComponentChanged;
using sceneformat::kComponentUnchanged;
using sceneops::closes_block;
using sceneops::opens_block;

std::string text_or_empty(const char* text) { return text ? std::string(text) : std::string(); }

// Stores bytes in 8-byte words, so a replayed value is aligned for any type.
std::vector<uint64_t> words_of(const void* data, size_t size) {
  std::vector<uint64_t> words((size + 7) / 8);
  if (size > 0) std::memcpy(words.data(), data, size);
  return words;
}

// Operations that only ask or do nothing a scene keeps: they are answered,
// not recorded.
constexpr bool is_recorded(Op op) {
  switch (op) {
    case Op::connect:
    case Op::disconnect:
    case Op::reserved_4:
    case Op::reserved_51:
    case Op::reserved_52:
    case Op::reserved_53:
    case Op::reserved_58:
    case Op::reserved_64:
      return false;
    default:
      return true;
  }
}

// A null name means something to these (the current camera, an anonymous
// shader), so it is kept as null; elsewhere it is kept as "".
constexpr bool keeps_null_name(Op op) { return op == Op::begin_camera || op == Op::begin_shader; }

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

// Puts an operation's arguments into its call, by their types in order:
// names and texts to texts, the in-place flag, the first whole number to
// number and any further one to numbers, decimals and matrices to numbers,
// a value with its type code, and byte strings with their length. The
// replay reads them back in the same order (CallArguments).
class ArgumentRecorder {
 public:
  ArgumentRecorder(SceneCall& call, Op op) : call_(call), op_(op) {}

  void put() {}
  template <class... Rest>
  void put(const char* text, Rest... rest) {
    if (!text && call_.texts.empty() && keeps_null_name(op_)) call_.has_null_text = true;
    call_.texts.push_back(text_or_empty(text));
    put(rest...);
  }
  template <class... Rest>
  void put(bool in_place, Rest... rest) {
    call_.in_place = in_place;
    put(rest...);
  }
  template <class... Rest>
  void put(int number, Rest... rest) {
    whole(number);
    put(rest...);
  }
  template <class... Rest>
  void put(unsigned number, Rest... rest) {
    whole(number);
    put(rest...);
  }
  template <class... Rest>
  void put(int type, const void* value, Rest... rest) {
    copy_value(call_, type, value);
    put(rest...);
  }
  template <class... Rest>
  void put(const unsigned char* data, int length, Rest... rest) {
    if (data && length > 0) call_.bytes.assign(reinterpret_cast<const char*>(data), length);
    put(rest...);
  }
  template <class... Rest>
  void put(const double* matrix, Rest... rest) {
    call_.numbers.assign(matrix, matrix + 16);
    put(rest...);
  }
  template <class... Rest>
  void put(double number, Rest... rest) {
    call_.numbers.push_back(number);
    put(rest...);
  }
  template <class... Rest>
  void put(float number, Rest... rest) {
    call_.numbers.push_back(number);
    put(rest...);
  }
  template <class... Rest>
  void put(ShaderBuffer* shader, Rest... rest) {
    call_.shader = reinterpret_cast<uintptr_t>(shader);
    put(rest...);
  }

 private:
  void whole(int64_t number) {
    if (number_taken_) {
      call_.numbers.push_back(static_cast<double>(number));
    } else {
      call_.number = number;
      number_taken_ = true;
    }
  }

  SceneCall& call_;
  Op op_;
  bool number_taken_ = false;
};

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

  // An end that closes no open block is kept as it came.
  void end(Op end_op) {
    if (!open.empty() && sceneops::end_of(open.back()->call.op) == end_op) {
      open.pop_back();
      return;
    }
    add(end_op);
  }

  // A run of array elements of one type is one call, the values (or texts)
  // one after another.
  void array_element(int type, const void* value) {
    const size_t size = sceneformat::valueBytes(type);
    SceneNodes& nodes = level();
    if ((type == ORV_STRING || type == ORV_STRING_REF) && value && !nodes.empty()) {
      SceneCall& last = nodes.back().call;
      if (last.op == Op::array_element && last.number == type && !last.strings.empty()) {
        const char* text = type == ORV_STRING ? static_cast<const char*>(value)
                                              : *static_cast<const char* const*>(value);
        last.strings.push_back(text ? std::string_view(text) : std::string_view());
        return;
      }
    }
    if (value && size > 0 && !nodes.empty()) {
      SceneCall& last = nodes.back().call;
      if (last.op == Op::array_element && last.number == type && !last.bytes.empty() &&
          last.bytes.size() % size == 0) {
        last.bytes.append(static_cast<const char*>(value), size);
        return;
      }
    }
    copy_value(add(Op::array_element), type, value);
  }

  // Records one operation; the few that keep state of their own (shader
  // capture, array runs) do that too. Returns what a text writer would.
  template <Op op, class Result, class... Args>
  Result on(Args... args) {
    if constexpr (op == Op::array_element) {
      array_element(args...);
    } else if constexpr (op == Op::end_array) {
      // A run of elements grew by appending: give back what it reserved.
      SceneNodes& nodes = level();
      if (!nodes.empty() && nodes.back().call.op == Op::array_element) {
        nodes.back().call.bytes.shrink_to_fit();
        nodes.back().call.strings.shrink_to_fit();
      }
      end(op);
    } else if constexpr (op == Op::end_shader) {
      // The buffer saved at the begin is dropped: the shader's buffer stays current.
      if (!buffer_stack.empty()) buffer_stack.pop_back();
      end(op);
    } else if constexpr (closes_block(op)) {
      end(op);
    } else if constexpr (is_recorded(op)) {
      SceneCall& call = opens_block(op) ? begin(op) : add(op);
      ArgumentRecorder(call, op).put(args...);
      if constexpr (op == Op::current_shader) call.shader = current;
    }

    if constexpr (op == Op::begin_shader) {
      buffer_stack.push_back(current);
      if (!std::get<0>(std::tuple<Args...>(args...))) current = next_shader++;
    } else if constexpr (op == Op::begin_shader_id || op == Op::push_shader) {
      buffer_stack.push_back(current);
    } else if constexpr (op == Op::pop_shader) {
      if (buffer_stack.empty()) {
        current = 0;
      } else {
        current = buffer_stack.back();
        buffer_stack.pop_back();
      }
    }

    if constexpr (op == Op::current_shader) {
      return reinterpret_cast<ShaderBuffer*>(static_cast<uintptr_t>(current));
    } else if constexpr (op == Op::push_shader) {
      return static_cast<int>(buffer_stack.size()) - 1;
    } else if constexpr (op == Op::set_flags) {
      return (static_cast<uint32_t>(std::get<0>(std::tuple<Args...>(args...))) &
              sceneformat::kRawArrays) != 0;
    } else if constexpr (op == Op::reserved_51 || op == Op::reserved_52) {
      return 10;
    } else if constexpr (std::is_same_v<Result, bool>) {
      // Refused: the link's own operations and a reserved one.
      return is_recorded(op);
    } else {
      return sceneops::nothing<Result>();
    }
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

#define LIVELINK_RECORD(ret, name, params, args) \
  ret SceneRecorder::name params { return state_->on<Op::name, ret> args; }
ORV_SCENE_OPERATIONS(LIVELINK_RECORD)
#undef LIVELINK_RECORD

// ---- replay ---------------------------------------------------------------

namespace {

// The arguments of a recorded call, read back in the order ArgumentRecorder
// put them, into storage that lives as long as this object.
class CallArguments {
 public:
  CallArguments(const SceneCall& call, const std::map<uint64_t, ShaderBuffer*>& handles)
      : call_(call), handles_(handles) {}

  template <class T>
  T next() {
    if constexpr (std::is_same_v<T, const char*>) {
      const size_t at = texts_taken_++;
      if (at == 0 && call_.has_null_text) return nullptr;
      return at < call_.texts.size() ? call_.texts[at].c_str() : "";
    } else if constexpr (std::is_same_v<T, bool>) {
      return call_.in_place;
    } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, unsigned>) {
      if (after_bytes_) return static_cast<T>(call_.bytes.size());
      if (!number_taken_) {
        number_taken_ = true;
        return static_cast<T>(call_.number);
      }
      return static_cast<T>(call_.numbers.empty() ? 0 : call_.numbers[0]);
    } else if constexpr (std::is_same_v<T, const unsigned char*>) {
      after_bytes_ = true;
      return reinterpret_cast<const unsigned char*>(call_.bytes.data());
    } else if constexpr (std::is_same_v<T, const double*>) {
      for (size_t i = 0; i < 16 && i < call_.numbers.size(); ++i) scalars_[i] = call_.numbers[i];
      return scalars_.data();
    } else if constexpr (std::is_same_v<T, const double&>) {
      const size_t at = scalars_taken_++;
      if (at < call_.numbers.size()) scalars_[at] = call_.numbers[at];
      return scalars_[at];
    } else if constexpr (std::is_same_v<T, float>) {
      return call_.numbers.empty() ? 0.0f : static_cast<float>(call_.numbers[0]);
    } else if constexpr (std::is_same_v<T, ShaderBuffer*>) {
      return handle(call_.shader);
    } else {
      static_assert(std::is_same_v<T, const void*>, "an argument type the recorder keeps");
      return value();
    }
  }

 private:
  ShaderBuffer* handle(uint64_t recorded) const {
    auto it = handles_.find(recorded);
    return it == handles_.end() ? nullptr : it->second;
  }

  // The value pointer a recorded value stands for.
  const void* value() {
    int type = static_cast<int>(call_.number);
    if (type == ORV_STRING) return call_.strings.front();
    if (type == ORV_STRING_REF) {
      text_ = call_.strings.front();
      return &text_;
    }
    if (type == ORV_SHADER) {
      shader_ = handle(call_.shader);
      return &shader_;
    }
    words_ = words_of(call_.bytes.data(), call_.bytes.size());
    if (sceneformat::isArrayCode(type)) {
      int element = type - ORV_ARRAY;
      array_ = orvArray{&array_, 0};
      if (element == ORV_STRING || element == ORV_STRING_REF) {
        for (const char* s : call_.strings) texts_.push_back(s);
        array_.count = static_cast<int32_t>(texts_.size());
        if (!texts_.empty()) array_.data = texts_.data();
      } else if (!call_.numbers.empty()) {
        array_.count = static_cast<int32_t>(call_.numbers[0]);
        if (!words_.empty()) array_.data = words_.data();
      }
      return &array_;
    }
    words_.resize(16);  // an unknown code still gets a readable, zeroed value
    return words_.data();
  }

  const SceneCall& call_;
  const std::map<uint64_t, ShaderBuffer*>& handles_;
  size_t texts_taken_ = 0;
  size_t scalars_taken_ = 0;
  bool number_taken_ = false;
  bool after_bytes_ = false;
  std::array<double, 16> scalars_{};
  const char* text_ = nullptr;
  ShaderBuffer* shader_ = nullptr;
  std::vector<const char*> texts_;
  std::vector<uint64_t> words_;
  orvArray array_{nullptr, 0};
};

class Replayer {
 public:
  explicit Replayer(orvScene_api& target) : api_(target) {}

  void nodes(const SceneNodes& list) {
    for (const SceneNode& node : list) this->node(node);
  }

 private:
  template <class Result, class... Params>
  void call(const SceneCall& c, Result (orvScene_api::*operation)(Params...)) {
    CallArguments arguments(c, handles_);
    // Braces read the arguments in order.
    std::tuple<Params...> values{arguments.template next<Params>()...};
    std::apply([&](auto&&... value) { (api_.*operation)(value...); }, values);
  }

  void node(const SceneNode& n) {
    const SceneCall& c = n.call;
    if (c.op == Op::current_shader) {
      handles_[c.shader] = api_.current_shader();
    } else if (c.op == Op::array_element) {
      array_element(c);
    } else {
      invoke(c.op, c);
    }
    if (!n.is_block) return;
    nodes(n.children);
    sceneops::call_end(api_, sceneops::end_of(c.op));
  }

  void invoke(Op op, const SceneCall& c) {
    switch (op) {
#define LIVELINK_REPLAY(ret, name, params, args) \
  case Op::name:                                 \
    call(c, &orvScene_api::name);                \
    break;
      ORV_SCENE_OPERATIONS(LIVELINK_REPLAY)
#undef LIVELINK_REPLAY
    }
  }

  void array_element(const SceneCall& c) {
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
      call(c, &orvScene_api::array_element);
      return;
    }
    // A run of elements: one call per value, each from an aligned copy.
    uint64_t words[16];
    for (size_t at = 0; at + size <= c.bytes.size(); at += size) {
      std::memcpy(words, c.bytes.data() + at, size);
      api_.array_element(type, words);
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
// definition, none that the update uses, so that they never meet the
// update's own.
class KeptDefinitions {
 public:
  explicit KeptDefinitions(const SceneNodes& update) {
    walk_nodes(update, [this](const SceneNode& node) {
      if (is_object_definition(node)) {
        if (const SceneCall* number = definition_number(node)) used_.insert(number->number);
      } else if (SceneCall* reference = instance_reference(const_cast<SceneNode&>(node))) {
        used_.insert(referred_number(*reference));
      }
    });
  }

  // Renumbers what a kept subtree defines and refers to.
  void renumber(SceneNode& kept) {
    renumber_definitions(kept, [this](int64_t held_number) {
      auto [entry, inserted] = by_held_.try_emplace(held_number, 0);
      if (inserted) {
        // The smallest numbers the update leaves free, so that a kept number
        // always fits the instances' 32-bit ids, whatever numbers came.
        do {
          ++next_;
        } while (used_.count(next_) != 0);
        entry->second = next_;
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
  std::set<int64_t> used_;  // the update's own numbers
  int64_t next_ = 0;
  std::map<int64_t, int64_t> by_held_;
  std::map<int64_t, int64_t> by_new_;
};

// Where a kept body refers to a held definition that the merged scene does
// not write before it, a copy of that definition goes in front of the
// top-level block holding the reference. A material a body uses that
// nothing defines before it goes there too: the update's own definition of
// it, moved up, or else the held one. Held definitions nothing refers to any
// more are left behind.
struct Insertion {
  size_t before_top = 0;
  SceneNode node;
  SceneNode* moved_from = nullptr;  // the update's own definition, moved up
};

// Drops the nodes at the given addresses, innermost first, so that every
// address is still where it was when it is looked at.
void drop_nodes(SceneNodes& nodes, const std::set<const SceneNode*>& dropped) {
  for (SceneNode& node : nodes) drop_nodes(node.children, dropped);
  std::erase_if(nodes, [&](const SceneNode& node) { return dropped.count(&node) != 0; });
}

void bring_held_definitions(SceneNodes& update, const HeldDefinitions& held,
                            const KeptDefinitions& kept, ShaderRenumbering& shaders) {
  std::map<std::string, SceneNode*> own_materials;  // the first definition of each name
  walk_nodes(update, [&](SceneNode& node) {
    if (is_material_definition(node)) own_materials.emplace(group_name(node), &node);
  });
  std::set<int64_t> objects_defined;
  std::set<std::string> materials_defined;
  std::vector<Insertion> insertions;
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
        insertions.push_back({top, std::move(copy)});
      } else if (!node.is_block && node.call.op == Op::use_material && !node.call.texts.empty()) {
        const std::string& name = node.call.texts[0];
        if (!materials_defined.insert(name).second) return;
        if (auto own = own_materials.find(name); own != own_materials.end()) {
          insertions.push_back({top, SceneNode(), own->second});
          return;
        }
        auto source = held.materials.find(name);
        if (source == held.materials.end()) return;
        SceneNode copy = *source->second;
        std::map<int64_t, int64_t> numbers;
        shaders.renumber(copy, numbers);
        insertions.push_back({top, std::move(copy)});
      }
    });
  }
  if (insertions.empty()) return;
  std::set<const SceneNode*> moved;
  for (Insertion& insertion : insertions) {
    if (!insertion.moved_from) continue;
    insertion.node = std::move(*insertion.moved_from);
    moved.insert(insertion.moved_from);
  }
  SceneNodes merged;
  merged.reserve(update.size() + insertions.size());
  size_t next = 0;
  for (size_t top = 0; top < update.size(); ++top) {
    for (; next < insertions.size() && insertions[next].before_top == top; ++next) {
      merged.push_back(std::move(insertions[next].node));
    }
    if (moved.count(&update[top]) != 0) continue;
    drop_nodes(update[top].children, moved);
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
