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

#include "sceneapi/SceneOperations.h"
#include "sceneapi/orvScene_api.h"

namespace livelink {

// What a recorded call is: one of the scene API's operations. An end
// operation is recorded only when it closes no open block (a stray end, kept
// as it came); the end of a block is the block's own.
using Op = sceneops::Operation;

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
  uint64_t shader = 0;  // recorded shader handle, 0 for none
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

#define LIVELINK_RECORD_DECLARE(ret, name, params, args) ret name params override;
  ORV_SCENE_OPERATIONS(LIVELINK_RECORD_DECLARE)
#undef LIVELINK_RECORD_DECLARE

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
// scene would); a material they use before anything defines it is defined
// in front of them (the update's own definition moved up, or the held one).
// Each goes in front of the top-level block that first needs it. Held definitions that nothing kept
// refers to are left behind. Returns how many unchanged components found nothing held.
int merge_update(SceneNodes& update, const SceneNodes& held);

}  // namespace livelink
