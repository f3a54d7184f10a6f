// What the change tracking remembers of one component placement between
// presses: where it sits in the scene's tree and the fingerprint of the
// bodies it sent there, never a summary of the design.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "sceneapi/FingerprintingSceneApi.h"

namespace addin {

// A placement's place in the scene's tree, as the renderer finds it again:
// the group names on the way down from the document group, each with its
// position among the sibling groups of the same name. Kept as a 128-bit hash
// of that path.
struct PlacementPath {
  sceneapi::Hash128 hash;

  // The document group at the top of the scene.
  static PlacementPath root(std::string_view documentName);
  // A group below this one: its name and how many earlier siblings share it.
  PlacementPath child(std::string_view name, std::size_t position) const;

  friend bool operator==(const PlacementPath&, const PlacementPath&) = default;
};

struct PlacementPathHash {
  std::size_t operator()(const PlacementPath& path) const {
    return static_cast<std::size_t>(path.hash.low);
  }
};

struct ComponentState {
  // Everything the placement's body groups write: a hidden placement, or one
  // without bodies, writes none.
  sceneapi::SceneFingerprint bodies;
  // Where its group was placed (column by column); all zero for a root. A
  // move is sent with the group whatever it is, so it decides nothing: it
  // only lets a report say which placements moved.
  std::array<double, 16> transform{};

  bool differsFrom(const ComponentState& other) const { return !(bodies == other.bodies); }
  friend bool operator==(const ComponentState&, const ComponentState&) = default;
};

using ComponentStates = std::unordered_map<PlacementPath, ComponentState, PlacementPathHash>;

}  // namespace addin
