// The design as the add-in sees it: every body placed in the world, with the
// appearance each face is drawn with.
#pragma once

#include <string>
#include <vector>

#include "host/sim/DesignData.h"

namespace readers_test {

struct PlacedBody {
  std::string path;  // occurrence names from the root, "/"-separated
  const host::sim::BodyData* body;
  host::sim::Matrix transform;  // body coordinates to the root's
  std::string received;         // appearance handed down by the occurrence
  bool visible;
};

std::vector<PlacedBody> placedBodies(const host::sim::DesignData& design);
const host::sim::ComponentData* component(const host::sim::DesignData& design,
                                          const std::string& name);

// Signed volume enclosed by the body's triangles once placed (cm³): positive
// when the triangles turn their fronts outwards.
double signedVolume(const PlacedBody& placed);
// Sum of the placed triangles' areas.
double meshArea(const PlacedBody& placed);
// Fraction of nodes whose normal points to the same side as the triangles
// around them.
double normalsAgreeingWithWinding(const host::sim::BodyData& body);

// The colour an appearance's colour property holds, or {-1,...} for none.
std::array<int, 4> appearanceColour(const host::sim::HostData& host, const std::string& id);
std::string appearanceName(const host::sim::HostData& host, const std::string& id);

}  // namespace readers_test
