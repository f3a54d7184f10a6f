// lvsim's merge of an update into the scene it holds: an unchanged component
// takes its bodies from the held group at the same place in the tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sceneapi/text/RecordedScene.h"

namespace {

using livelink::SceneNode;
using livelink::SceneNodes;
using livelink::SceneRecorder;

// One placement of component C under Root: its flags, and whether it
// carries a body group.
struct Placement {
  unsigned flags;
  bool body;
};

SceneNodes scene(const std::vector<Placement>& placements, unsigned rootFlags) {
  SceneRecorder api;
  api.begin_group("Doc", true);
  api.begin_group("Root", true);
  api.flags(rootFlags);
  for (const auto& placement : placements) {
    api.begin_group("C", true);
    api.flags(placement.flags);
    if (placement.body) {
      api.begin_group("Body", true);
      api.flags(1024);
      api.end_group();
    }
    api.end_group();
  }
  api.end_group();
  api.end_group();
  return api.take();
}

// For each placement of C, whether it now carries a body group.
std::vector<bool> bodiesOfPlacements(const SceneNodes& nodes) {
  std::vector<bool> result;
  for (const SceneNode& placement : nodes.at(0).children.at(0).children) {
    if (!placement.is_block) continue;
    bool body = false;
    for (const SceneNode& child : placement.children) {
      body = body || (child.is_block && child.call.texts.at(0) == "Body");
    }
    result.push_back(body);
  }
  return result;
}

TEST(Merge, AnUnchangedPlacementKeepsWhatItsOwnPlaceHeld) {
  const struct {
    const char* what;
    std::vector<Placement> held, update;
    std::vector<bool> bodies;
    int unmatched;
  } cases[] = {
      {"the same places: the hidden first placement stays empty",
       {{32769, false}, {32769, true}},
       {{1, false}, {1, false}},
       {false, true},
       0},
      {"a placement with no held group at its place takes one that carried bodies",
       {{32769, false}, {32769, true}},
       {{1, false}, {1, false}, {1, false}},
       {false, true, true},
       0},
      {"sent in full: taken as it comes", {{32769, true}}, {{32769, false}}, {false}, 0},
      {"nothing held of the component at all", {}, {{1, false}}, {false}, 1},
  };
  for (const auto& c : cases) {
    SceneNodes update = scene(c.update, 1);
    EXPECT_EQ(livelink::merge_update(update, scene(c.held, 32769)), c.unmatched) << c.what;
    EXPECT_EQ(bodiesOfPlacements(update), c.bodies) << c.what;
  }
}

}  // namespace
