// The scenes a renderer instance holds, one per document name, and what it
// does with a complete stream: read it whole into a recorded scene (a text
// that does not read changes nothing), merge it as an update into the scene
// of the same name, and keep the result within the store's limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sceneapi/text/RecordedScene.h"

namespace livelink {

class SceneStore {
 public:
  // At most this many scenes, and at most this many bytes of memory taken by
  // them together; the scene taken least recently goes first. The scene just
  // taken always stays, whatever it costs.
  struct Limits {
    size_t max_scenes = std::numeric_limits<size_t>::max();
    uint64_t max_bytes = std::numeric_limits<uint64_t>::max();
  };

  struct Dropped {
    std::string name;
    uint64_t bytes = 0;
  };

  struct Outcome {
    bool accepted = false;
    std::string name;              // the document name the stream was held under
    std::string problem;           // why a stream was refused
    int unmatched = 0;             // unchanged components with nothing held to take bodies from
    std::vector<Dropped> dropped;  // scenes let go to stay within the limits, oldest first
  };

  SceneStore() = default;
  explicit SceneStore(Limits limits) : limits_(limits) {}

  Outcome take_stream(std::string_view text);

  std::vector<std::string> names() const;
  // The memory the held scene of that name takes (0 when none is held),
  // measured once when it was taken.
  uint64_t memory_held(const std::string& name) const;
  // The held scene of that name (null when none is held). It stays as it is
  // while the caller keeps it, whatever the store takes or drops meanwhile,
  // so it can be written out without holding the store.
  std::shared_ptr<const SceneNodes> held_scene(const std::string& name) const;

  // The held scene as a scene file ("" when none is held).
  std::string scene_file_text(const std::string& name) const;

  // The description the connection code reads:
  // <lvsim version=".." process_id=".."><scenes>
  //   <scene name="doc" modelset="active"><group name="doc"/></scene> ...
  // </scenes></lvsim>
  // An instance without scenes gives an empty <scenes/>.
  std::string scene_xml(int version, long long process_id) const;

 private:
  struct Held {
    std::shared_ptr<const SceneNodes> nodes;
    uint64_t bytes = 0;
    uint64_t last_taken = 0;  // when it was taken, counted in streams
  };

  void keep_within_limits(const std::string& newest, std::vector<Dropped>& dropped);

  Limits limits_;
  std::map<std::string, Held> scenes_;
  uint64_t total_bytes_ = 0;
  uint64_t streams_taken_ = 0;
};

// A recorded scene as a scene file: the file header, then the scene's calls.
std::string scene_file_text(const SceneNodes& nodes);

// A file name for a held scene: the document name with every character
// outside letters, digits, blank, '-', '_' and '.' replaced by '_', and ".lvs".
std::string scene_file_name(const std::string& name);

}  // namespace livelink
