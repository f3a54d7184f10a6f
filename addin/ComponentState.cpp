/*
 * Builds placement paths as a chain of 128-bit XXH3 hashes. Each step hashes the parent's hash,
 * the name's length and bytes, and the position as a 64-bit value, so a path's hash depends on
 * every name and position from the document group down. root starts the chain from a
 * default-constructed Hash128 at position 0.
 */
#include "addin/ComponentState.h"

#include <xxhash.h>

#include <cstring>

namespace addin {
namespace {

sceneapi::Hash128 step(const sceneapi::Hash128& parent, std::string_view name,
                       std::size_t position) {
  XXH3_state_t state;
  XXH3_128bits_reset(&state);
  XXH3_128bits_update(&state, &parent, sizeof parent);
  // Length-prefixed, so that no two paths read alike.
  const uint64_t size = name.size();
  XXH3_128bits_update(&state, &size, sizeof size);
  XXH3_128bits_update(&state, name.data(), name.size());
  const uint64_t at = position;
  XXH3_128bits_update(&state, &at, sizeof at);
  const XXH128_hash_t hash = XXH3_128bits_digest(&state);
  // The digest's low half goes first and the high half second, in the order of Hash128's aggregate
  // initialisation.
  return {hash.low64, hash.high64};
}

}  // namespace

PlacementPath PlacementPath::root(std::string_view documentName) {
  return {step(sceneapi::Hash128{}, documentName, 0)};
}

PlacementPath PlacementPath::child(std::string_view name, std::size_t position) const {
  return {step(hash, name, position)};
}

}  // namespace addin
