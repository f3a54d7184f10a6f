// What a repeated Render may leave out. A renderer that holds a scene keeps
// the bodies of every placement it was sent; a placement whose bodies would
// be written exactly as last time is sent as a skeleton (its group and
// transform), and the renderer takes the bodies it holds at the same place in
// its tree. "Exactly as last time" is judged by a fingerprint of everything
// the bodies write (names, flags, mesh arrays after the length factor,
// materials as reduced, order), never by a summary of the design, which can
// miss an edit that changes what the renderer shows.
//
// What was sent is remembered per scene of each renderer instance: an update
// is only ever computed against the scene it goes to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "addin/ComponentState.h"

namespace addin {

// Why a placement's bodies go to the renderer, or that they do not.
enum class SendReason {
  unchanged,           // the renderer holds these bodies at this place
  rendererHadNothing,  // a first Render of the scene, or the renderer lost it
  newPlacement,        // the renderer holds nothing at this place
  geometry,            // mesh arrays changed
  appearance,          // materials changed
  structure,           // names, visibility, order or flags changed
};

// The words a report uses for a reason.
const char* sendReasonText(SendReason reason);

class ChangeTracker {
 public:
  // How many renderer scenes are remembered; the least recently pressed is
  // forgotten first, and its next press sends everything.
  static constexpr std::size_t kRememberedScenes = 32;

  // Starts a press to the scene named scene on the renderer instance named
  // renderer. rendererHoldsScene false: the renderer holds nothing of it,
  // so everything is sent and nothing earlier counts.
  void beginPress(const std::string& renderer, const std::string& scene, bool rendererHoldsScene);
  // Whether a placement needs its bodies fingerprinted before the scene is
  // written: only where the renderer may hold bodies to compare with.
  bool canCompare(const PlacementPath& path) const;
  // Compares what the placement would send now with what was sent there.
  SendReason compare(const PlacementPath& path, const sceneapi::SceneFingerprint& now) const;
  // Notes what the press sends (or keeps) at a placement.
  void record(const PlacementPath& path, const sceneapi::SceneFingerprint& sent);
  // Notes where the press places the placement's group, and tells whether
  // the renderer holds it somewhere else.
  bool recordTransform(const PlacementPath& path, const std::array<double, 16>& transform);
  // The renderer took the whole press: it now holds what was recorded.
  void pressDelivered();
  // The press failed or was abandoned: what the renderer holds of this scene
  // is not known, so its next press sends everything.
  void pressFailed();

  // What the last press recorded (all placements it met).
  const ComponentStates& currentStates() const { return delivered_ ? *delivered_ : current_; }
  // What the renderer holds of a scene, as far as the add-in knows; null
  // when nothing is remembered.
  const ComponentStates* sentStates(const std::string& renderer, const std::string& scene) const;
  // Forgets every renderer scene.
  void clear();

 private:
  static std::string sceneKey(const std::string& renderer, const std::string& scene);

  struct Remembered {
    std::string key;
    ComponentStates states;
  };
  // Most recently pressed first.
  std::list<Remembered> sent_;
  std::unordered_map<std::string, std::list<Remembered>::iterator> byKey_;
  std::string pressKey_;
  const ComponentStates* previous_ = nullptr;
  ComponentStates current_;
  // After a delivered press its record moved into sent_; this is it.
  const ComponentStates* delivered_ = nullptr;
};

}  // namespace addin
