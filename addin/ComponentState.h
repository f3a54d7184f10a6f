// What the change tracking remembers of a component between traversals: a
// few measures and text summaries, never geometry.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

namespace addin {

struct ComponentState {
  bool visible = true;
  double area = 0.0;
  double volume = 0.0;
  // Catches geometry edits that keep area and volume (a hole moved across a
  // plate).
  std::array<double, 3> centerOfMass{0.0, 0.0, 0.0};
  // Per body, the appearance of each face in face order, as runs of
  // "<faces>x<appearance id> ", then what the renderer gets of each
  // appearance used (its colour and texture file), so that an appearance
  // edited under the same id still shows.
  std::string faceAppearanceSignature;
  std::map<std::string, bool> bodyVisibility;
  // The component names of the child occurrences, sorted, each once.
  std::vector<std::string> childComponents;

  // A measure that is not a number never matches, so such a component is
  // always sent again.
  bool differsFrom(const ComponentState& other) const;
};

// Keyed by component name; std::string orders by unsigned bytes.
using ComponentStates = std::map<std::string, ComponentState>;

}  // namespace addin
