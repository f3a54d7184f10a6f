// What the Render command remembers between presses: per scene of each
// renderer instance, per place in the tree, and only what a press delivered.
#include <gtest/gtest.h>

#include <string>

#include "addin/ChangeTracker.h"

namespace {

using addin::ChangeTracker;
using addin::PlacementPath;
using addin::SendReason;
using sceneapi::SceneFingerprint;

// Both paths name the same child under the same root and differ only in index. The tracker must
// treat them as separate places.
const PlacementPath kBolt = PlacementPath::root("Box").child("Bolt", 0);
const PlacementPath kSecondBolt = PlacementPath::root("Box").child("Bolt", 1);

// Sets only the low half of each of the three parts. For example, print(1, 5) differs from
// print(1) in appearance alone.
SceneFingerprint print(uint64_t geometry, uint64_t appearance = 0, uint64_t structure = 0) {
  SceneFingerprint fingerprint;
  fingerprint.geometry.low = geometry;
  fingerprint.appearance.low = appearance;
  fingerprint.structure.low = structure;
  return fingerprint;
}

// One delivered press of the Bolt's first placement.
void deliver(ChangeTracker& tracker, const std::string& renderer, const std::string& scene,
             const SceneFingerprint& sent) {
  // This is the full sequence of a successful press: begin, record each placement, then mark it
  // delivered. Only after pressDelivered is the recorded state kept.
  tracker.beginPress(renderer, scene, true);
  tracker.record(kBolt, sent);
  tracker.pressDelivered();
}

TEST(ChangeTracker, ComparesOnlyWithWhatTheSameSceneOfTheSameRendererHolds) {
  ChangeTracker tracker;
  deliver(tracker, "process 1", "Box", print(1));
  const struct {
    const char* what;
    std::string renderer, scene;
    bool holds;
    PlacementPath path;
    SceneFingerprint now;
    SendReason reason;
  } cases[] = {
      {"the same", "process 1", "Box", true, kBolt, print(1), SendReason::unchanged},
      {"another mesh", "process 1", "Box", true, kBolt, print(2), SendReason::geometry},
      {"another material", "process 1", "Box", true, kBolt, print(1, 5), SendReason::appearance},
      {"another name", "process 1", "Box", true, kBolt, print(1, 0, 5), SendReason::structure},
      {"another place", "process 1", "Box", true, kSecondBolt, print(1), SendReason::newPlacement},
      {"another renderer", "process 2", "Box", true, kBolt, print(1),
       SendReason::rendererHadNothing},
      {"another scene", "process 1", "Bracket", true, kBolt, print(1),
       SendReason::rendererHadNothing},
  };
  // canCompare must be true exactly when a stored state exists for that path. pressFailed then
  // forgets the scene, so the delivery after it restores print(1) for process 1's Box before the
  // next case. In the "another renderer" case the failed press concerns process 2, which held
  // nothing, and the redelivery keeps process 1 as before.
  for (const auto& c : cases) {
    tracker.beginPress(c.renderer, c.scene, c.holds);
    EXPECT_EQ(tracker.canCompare(c.path),
              c.reason != SendReason::newPlacement && c.reason != SendReason::rendererHadNothing)
        << c.what;
    EXPECT_EQ(tracker.compare(c.path, c.now), c.reason) << c.what;
    tracker.pressFailed();
    deliver(tracker, "process 1", "Box", print(1));
  }
}

TEST(ChangeTracker, ARendererThatLostTheSceneOrAFailedPressForgetsIt) {
  ChangeTracker tracker;
  deliver(tracker, "process 1", "Box", print(1));
  // Passing false says the renderer no longer holds the scene. The stored states are then dropped
  // at beginPress, so even an identical print counts as rendererHadNothing.
  tracker.beginPress("process 1", "Box", false);
  EXPECT_EQ(tracker.compare(kBolt, print(1)), SendReason::rendererHadNothing);
  EXPECT_EQ(tracker.sentStates("process 1", "Box"), nullptr);

  deliver(tracker, "process 1", "Box", print(1));
  tracker.beginPress("process 1", "Box", true);
  tracker.record(kBolt, print(3));
  // A failed press discards what this press recorded, print(3), and also the earlier delivered
  // print(1).
  tracker.pressFailed();
  EXPECT_EQ(tracker.sentStates("process 1", "Box"), nullptr);
  tracker.beginPress("process 1", "Box", true);
  EXPECT_EQ(tracker.compare(kBolt, print(1)), SendReason::rendererHadNothing);
}

TEST(ChangeTracker, ADeliveredPressReplacesWhatTheSceneHeldAndKeepsOtherScenes) {
  ChangeTracker tracker;
  deliver(tracker, "process 1", "Box", print(1));
  deliver(tracker, "process 2", "Box", print(2));
  tracker.beginPress("process 1", "Box", true);
  // A delivered press replaces the scene's whole set. Only kSecondBolt remains (size 1), while
  // process 2's Box keeps print(2).
  tracker.record(kSecondBolt, print(4));  // the first placement was deleted
  tracker.pressDelivered();
  const addin::ComponentStates* first = tracker.sentStates("process 1", "Box");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size(), 1u);
  EXPECT_EQ(first->count(kBolt), 0u);
  ASSERT_NE(tracker.sentStates("process 2", "Box"), nullptr);
  EXPECT_EQ(tracker.sentStates("process 2", "Box")->at(kBolt).bodies, print(2));
}

TEST(ChangeTracker, TheLeastRecentlyPressedSceneIsForgottenFirst) {
  ChangeTracker tracker;
  // Fills the tracker to exactly kRememberedScenes scenes, giving scene i the geometry value i.
  for (std::size_t i = 0; i < ChangeTracker::kRememberedScenes; ++i) {
    deliver(tracker, "process 1", "Scene " + std::to_string(i), print(i));
  }
  // Pressing the oldest again makes it the newest.
  tracker.beginPress("process 1", "Scene 0", true);
  // This press records nothing, yet the scene entry must survive it and Scene 0 becomes the most
  // recently pressed.
  tracker.pressDelivered();
  // One scene over the limit evicts the least recently pressed one. After Scene 0 was pressed
  // again, that is Scene 1.
  deliver(tracker, "process 1", "One more", print(99));
  EXPECT_NE(tracker.sentStates("process 1", "Scene 0"), nullptr);
  EXPECT_EQ(tracker.sentStates("process 1", "Scene 1"), nullptr);
  EXPECT_NE(tracker.sentStates("process 1", "One more"), nullptr);
}

}  // namespace
