/*
 * Remembers, for each renderer scene, the fingerprints and transforms sent at each placement, in a
 * list kept most recently pressed first and indexed by a map from scene key to list iterator. A
 * press calls beginPress, then canCompare, compare, record and recordTransform for each placement,
 * which fills current_, and ends with pressDelivered or pressFailed. While a press runs, previous_
 * points into the remembered entry for its scene; splice reorders the list without moving entries,
 * so both that pointer and the map's iterators stay valid.
 */
#include "addin/ChangeTracker.h"

#include <utility>

namespace addin {

const char* sendReasonText(SendReason reason) {
  switch (reason) {
    case SendReason::unchanged:
      return "unchanged";
    case SendReason::rendererHadNothing:
      return "renderer had nothing";
    case SendReason::newPlacement:
      return "new";
    case SendReason::geometry:
      return "geometry";
    case SendReason::appearance:
      return "appearance";
    case SendReason::structure:
      return "bodies, names or visibility";
  }
  return "changed";
}

// For example, ("ab", "c") gives "2:abc" while ("a", "bc") gives "1:abc".
std::string ChangeTracker::sceneKey(const std::string& renderer, const std::string& scene) {
  // Length-prefixed, so that no two pairs read alike.
  return std::to_string(renderer.size()) + ":" + renderer + scene;
}

void ChangeTracker::beginPress(const std::string& renderer, const std::string& scene,
                               bool rendererHoldsScene) {
  pressKey_ = sceneKey(renderer, scene);
  current_.clear();
  previous_ = nullptr;
  delivered_ = nullptr;
  auto found = byKey_.find(pressKey_);
  // A scene not remembered leaves previous_ null, so compare answers rendererHadNothing for every
  // placement.
  if (found == byKey_.end()) return;
  if (!rendererHoldsScene) {
    // The renderer lost the scene (restarted, or dropped it for room).
    sent_.erase(found->second);
    byKey_.erase(found);
    return;
  }
  sent_.splice(sent_.begin(), sent_, found->second);
  previous_ = &found->second->states;
}

bool ChangeTracker::canCompare(const PlacementPath& path) const {
  return previous_ != nullptr && previous_->count(path) != 0;
}

SendReason ChangeTracker::compare(const PlacementPath& path,
                                  const sceneapi::SceneFingerprint& now) const {
  if (previous_ == nullptr) return SendReason::rendererHadNothing;
  auto found = previous_->find(path);
  if (found == previous_->end()) return SendReason::newPlacement;
  const sceneapi::SceneFingerprint& before = found->second.bodies;
  // The checks run in a fixed order, so the first difference found decides the reason: a placement
  // whose geometry and materials both changed reports geometry.
  if (!(before.geometry == now.geometry)) return SendReason::geometry;
  if (!(before.appearance == now.appearance)) return SendReason::appearance;
  if (!(before.structure == now.structure)) return SendReason::structure;
  return SendReason::unchanged;
}

void ChangeTracker::record(const PlacementPath& path, const sceneapi::SceneFingerprint& sent) {
  current_[path].bodies = sent;
}

bool ChangeTracker::recordTransform(const PlacementPath& path,
                                    const std::array<double, 16>& transform) {
  current_[path].transform = transform;
  // Only a placement the renderer already holds, at a different transform, counts as moved; on a
  // first press or at a new placement this returns false.
  if (previous_ == nullptr) return false;
  auto found = previous_->find(path);
  return found != previous_->end() && found->second.transform != transform;
}

void ChangeTracker::pressDelivered() {
  // previous_ may point at the very states about to be replaced, so it is cleared before the move.
  previous_ = nullptr;
  // Moved, not copied: a large design's record is large.
  auto found = byKey_.find(pressKey_);
  if (found != byKey_.end()) {
    found->second->states = std::move(current_);
    sent_.splice(sent_.begin(), sent_, found->second);
  } else {
    sent_.push_front({pressKey_, std::move(current_)});
    byKey_.emplace(pressKey_, sent_.begin());
  }
  current_.clear();
  // The newest is never the one forgotten for room.
  delivered_ = &sent_.front().states;
  // A press adds at most one entry, so at most the single least recently pressed scene is dropped
  // here.
  while (sent_.size() > kRememberedScenes) {
    byKey_.erase(sent_.back().key);
    sent_.pop_back();
  }
}

void ChangeTracker::pressFailed() {
  previous_ = nullptr;
  delivered_ = nullptr;
  auto found = byKey_.find(pressKey_);
  if (found == byKey_.end()) return;
  // With the entry gone, the next beginPress for this scene finds nothing and every placement is
  // sent.
  sent_.erase(found->second);
  byKey_.erase(found);
}

const ComponentStates* ChangeTracker::sentStates(const std::string& renderer,
                                                 const std::string& scene) const {
  auto found = byKey_.find(sceneKey(renderer, scene));
  return found == byKey_.end() ? nullptr : &found->second->states;
}

void ChangeTracker::clear() {
  // The pointers are cleared along with the containers they point into, so neither is left
  // pointing at freed states.
  previous_ = nullptr;
  delivered_ = nullptr;
  byKey_.clear();
  sent_.clear();
  current_.clear();
}

}  // namespace addin
