// The scenes a stand-in renderer holds: streams recorded and replayed byte
// for byte, updates merged so the held scene is always what a full Render of
// the current design gives, refused streams leaving everything as it was.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "livelink/Instances.h"
#include "livelink/SceneStore.h"
#include "sceneapi/dev/RepeatLinkFactory.h"
#include "support/render_streams.h"
#include "support/scene_capture.h"

namespace {

using render_streams::Design;

// No header is written here: this is the text the link carries for one press, while full_file adds
// the header to get the file a held scene is compared against.
std::string stream(const Design& d, bool full) {
  return capture_scene([&](orvScene_api& api) { render_streams::render(api, d, full); }, true);
}

// What the held scene must be: the file of one full Render of the design.
std::string full_file(const Design& d) {
  return capture_scene(
      [&](orvScene_api& api) {
        // The header comes first so the text can equal what scene_file_text gives for a held
        // scene.
        render_streams::header(api);
        render_streams::render(api, d, true);
      },
      true);
}

// All presses go to one store in order, so each update is merged into what the earlier presses
// left, and after every press the held file must equal a full Render of that press's design.
TEST(SceneStore, UpdatesMergeIntoTheHeldScene) {
  struct Press {
    const char* what;
    Design design;
    bool full;
  };
  // Only the first press is full, so every later design is derived from this one step by step.
  Design moved;
  moved.part_x = 7;
  // With both flags cleared the stream carries flags 1 and no bodies, but still the new
  // translation of 7, so the store must keep Body1 and Base from the first render while taking the
  // new placement.
  moved.root_changed = moved.part_changed = false;
  moved.adjust_camera = false;
  Design recoloured = moved;
  // Only the part is marked changed, so Body1 arrives with red 0.125 while Base must still come
  // from the held scene.
  recoloured.part_red = 0.125f;
  recoloured.part_changed = true;
  Design untouched = recoloured;
  // Same values as recoloured and nothing sent with bodies, so the merge must reproduce the
  // recoloured Body1 from what it holds.
  untouched.part_changed = false;
  Design placed_twice = untouched;
  // The second placement at -7 comes with flags 1 and no body, yet the expected full file has
  // Body1 under it, so the store must fill it from the held component of the same name.
  placed_twice.second_part = true;
  placed_twice.root_changed = true;  // its child components changed
  const Press presses[] = {
      {"first render", Design{}, true},
      {"part moved, nothing changed", moved, false},
      {"part recoloured", recoloured, false},
      {"no change at all", untouched, false},
      {"part placed a second time", placed_twice, false},
  };
  livelink::SceneStore store;
  for (const Press& press : presses) {
    SCOPED_TRACE(press.what);
    // Each stream goes in without a header; only the first carries every body.
    livelink::SceneStore::Outcome outcome = store.take_stream(stream(press.design, press.full));
    ASSERT_TRUE(outcome.accepted) << outcome.problem;
    // The name is taken from the document group the Render writes, "Bracket".
    EXPECT_EQ(outcome.name, "Bracket");
    EXPECT_EQ(store.scene_file_text("Bracket"), full_file(press.design));
  }
  // The second placement had never been held: it found nothing to keep.
  EXPECT_EQ(store.take_stream(stream(placed_twice, false)).unmatched, 0);
}

// A fresh store gets an update with both flags cleared: the root's inner group and Part come with
// flags 1 and find nothing held, which is why unmatched is 2, and the stream is kept as it came,
// so the file is the header plus that same partial stream.
TEST(SceneStore, AnUpdateWithoutAHeldSceneKeepsItsSkeletonAndSaysSo) {
  Design update;
  update.root_changed = update.part_changed = false;
  livelink::SceneStore store;
  livelink::SceneStore::Outcome outcome = store.take_stream(stream(update, false));
  ASSERT_TRUE(outcome.accepted);
  EXPECT_EQ(outcome.unmatched, 2);
  EXPECT_EQ(store.scene_file_text("Bracket"), capture_scene(
                                                  [&](orvScene_api& api) {
                                                    render_streams::header(api);
                                                    render_streams::render(api, update, false);
                                                  },
                                                  true));
}

TEST(SceneStore, ARefusedStreamChangesNothing) {
  livelink::SceneStore store;
  ASSERT_TRUE(store.take_stream(stream(Design{}, true)).accepted);
  const std::string held = store.scene_file_text("Bracket");
  std::string broken = stream(Design{}, true);
  // Cutting the last 10 bytes leaves groups unclosed, so the whole stream must be refused.
  broken.resize(broken.size() - 10);  // the closing braces are missing
  livelink::SceneStore::Outcome outcome = store.take_stream(broken);
  EXPECT_FALSE(outcome.accepted);
  EXPECT_NE(outcome.problem.find("does not read"), std::string::npos) << outcome.problem;
  // The refused stream must not have touched the scene taken before it.
  EXPECT_EQ(store.scene_file_text("Bracket"), held);
}

TEST(SceneStore, ScenesAreHeldPerDocumentAndDescribedAsXml) {
  livelink::SceneStore store;
  // An empty store still gives the root element with the version and process id it is asked for,
  // and an empty scenes element.
  EXPECT_EQ(store.scene_xml(9, 42),
            "<lvsim version=\"9\" process_id=\"42\">\n <scenes/>\n</lvsim>\n");
  ASSERT_TRUE(store.take_stream(stream(Design{}, true)).accepted);
  ASSERT_TRUE(store
                  .take_stream(capture_scene([](orvScene_api& api) {
                    // A document name holding each XML special character shows that names are
                    // escaped in attributes.
                    api.begin_group("A<&>\"b", true);
                    api.end_group();
                  }))
                  .accepted);
  EXPECT_EQ(store.names().size(), 2u);
  // Scenes are listed sorted by name, so the name starting with A comes before Bracket, and only
  // the document group is described, not its component groups.
  EXPECT_EQ(store.scene_xml(10, 7),
            "<lvsim version=\"10\" process_id=\"7\">\n <scenes>\n"
            "  <scene name=\"A&lt;&amp;&gt;&quot;b\" modelset=\"active\">"
            "<group name=\"A&lt;&amp;&gt;&quot;b\"/></scene>\n"
            "  <scene name=\"Bracket\" modelset=\"active\"><group name=\"Bracket\"/></scene>\n"
            " </scenes>\n</lvsim>\n");
}

// A stream of one document group, with that many vertices in it.
std::string named_stream(const std::string& name, size_t vertices = 0) {
  return capture_scene([&](orvScene_api& api) {
    api.begin_group(name.c_str(), true);
    // With no vertices the stream holds only the empty document group.
    if (vertices > 0) {
      std::vector<float> values(3 * vertices, 0.5f);
      // The count is in vertices, each three floats, so 1000 vertices are 12000 bytes of values.
      orvArray array{values.data(), static_cast<int>(vertices)};
      api.parameter("vertices", ORV_ARRAY + ORV_FLOAT3, &array);
    }
    api.end_group();
  });
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  // Names are joined with single spaces and no leading space, the form the cases' held and dropped
  // strings use.
  for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
  return out;
}

// Each case builds a store with its own limits, takes the streams in order, and gathers the names
// each take dropped, in the order reported.
TEST(SceneStore, HeldScenesStayWithinTheirLimitsTakenLeastRecentlyGoingFirst) {
  struct Case {
    const char* what;
    size_t max_scenes;
    uint64_t max_bytes;
    std::vector<std::pair<const char*, size_t>> takes;  // document, vertices
    const char* held;                                   // names, sorted
    const char* dropped;                                // in the order they went
  };
  const uint64_t unlimited = std::numeric_limits<uint64_t>::max();
  const Case cases[] = {
      {"within both limits", 3, unlimited, {{"A", 0}, {"B", 0}, {"C", 0}}, "A B C", ""},
      {"one scene too many", 2, unlimited, {{"A", 0}, {"B", 0}, {"C", 0}}, "B C", "A"},
      {"taken again is taken last",
       2,
       unlimited,
       {{"A", 0}, {"B", 0}, {"A", 0}, {"C", 0}},
       "A C",
       "B"},
      {"an update replaces, it does not add",
       2,
       unlimited,
       {{"A", 0}, {"A", 0}, {"A", 0}},
       "A",
       ""},
      {"bytes over: the oldest go until it fits",
       100,
       60000,
       {{"A", 1000}, {"B", 1000}, {"C", 3000}},
       "B C",
       "A"},
      {"the newest stays whatever it costs",
       100,
       60000,
       {{"A", 0}, {"B", 0}, {"Big", 100000}},
       "Big",
       "A B"},
      {"a single scene above the limit stays", 1, 1, {{"A", 1000}}, "A", ""},
      {"a smaller update makes room",
       100,
       60000,
       {{"A", 4000}, {"B", 0}, {"A", 0}, {"C", 3000}},
       "A B C",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Limits are given as the scene count first, then the byte count.
    livelink::SceneStore store({c.max_scenes, c.max_bytes});
    std::string dropped;
    for (const auto& [name, vertices] : c.takes) {
      livelink::SceneStore::Outcome outcome = store.take_stream(named_stream(name, vertices));
      ASSERT_TRUE(outcome.accepted) << outcome.problem;
      // The held size must be above the raw vertex bytes, so even a scene of no vertices counts
      // more than 0; with A, B and C at 1000, 1000 and 3000 vertices the three together pass
      // 60000, which is why A goes.
      EXPECT_GT(store.memory_held(name), vertices * 12) << name;
      for (const auto& gone : outcome.dropped) {
        // A dropped scene must no longer be held, while the outcome still reports the bytes it had
        // taken.
        EXPECT_EQ(store.memory_held(gone.name), 0u) << gone.name << " is no longer held";
        EXPECT_GT(gone.bytes, 0u) << gone.name;
        dropped += (dropped.empty() ? "" : " ") + gone.name;
      }
    }
    // The store's names come back sorted, the order the held strings are written in.
    EXPECT_EQ(joined(store.names()), c.held);
    EXPECT_EQ(dropped, c.dropped);
  }
}

TEST(SceneStore, AHeldSceneTakenOutStaysAsItWasWhileTheStoreChanges) {
  // A limit of one scene lets a second document push Bracket out.
  livelink::SceneStore store({1, std::numeric_limits<uint64_t>::max()});
  ASSERT_TRUE(store.take_stream(stream(Design{}, true)).accepted);
  std::shared_ptr<const livelink::SceneNodes> held = store.held_scene("Bracket");
  ASSERT_TRUE(held);
  const std::string text = store.scene_file_text("Bracket");
  // The free scene_file_text on the taken-out nodes gives the same text as the store's own method.
  EXPECT_EQ(livelink::scene_file_text(*held), text);
  Design moved;
  moved.part_x = 7;
  // Replacing Bracket in the store must not change the nodes already taken out.
  ASSERT_TRUE(store.take_stream(stream(moved, true)).accepted);
  EXPECT_NE(store.scene_file_text("Bracket"), text);
  // Taking Other with a one-scene limit drops Bracket.
  ASSERT_EQ(store.take_stream(named_stream("Other")).dropped.size(), 1u);
  EXPECT_EQ(store.held_scene("Bracket"), nullptr);
  // The taken-out scene still reads as before, though the store no longer holds Bracket.
  EXPECT_EQ(livelink::scene_file_text(*held), text);
}

TEST(SceneStore, FileNamesOfScenesStayInTheirFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"Bracket", "Bracket.lvs"}, {"../../etc/passwd", ".._.._etc_passwd.lvs"},
      {"C:\\x", "C__x.lvs"},      {"", "_.lvs"},
      {"..", "_...lvs"},          {"Caf\xc3\xa9 v2", "Caf__ v2.lvs"},
  };
  // Slashes, backslashes and colons become underscores, each byte outside plain ASCII becomes one
  // as well, as the two after Caf show, and an empty name or one that is just two dots gets a
  // leading underscore, so no file name is empty or is the parent folder.
  for (const auto& [name, file] : cases) EXPECT_EQ(livelink::scene_file_name(name), file) << name;
}

TEST(InstanceRecords, OnlyCompleteRecordsRead) {
  const std::string secret(64, 'c');
  livelink::InstanceRecord record{10, 4242, 47601, secret};
  // The record is one key and value per line, the format number first and the secret last.
  EXPECT_EQ(livelink::record_text(record),
            "lumivex-instance 1\nversion_major 10\nprocess_id 4242\nlivelink_port 47601\nsecret " +
                secret + "\n");
  auto back = livelink::parse_record(livelink::record_text(record));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->version, 10);
  EXPECT_EQ(back->process_id, 4242);
  EXPECT_EQ(back->port, 47601);
  EXPECT_EQ(back->secret, secret);
  // Each of these must read as nothing: an empty text, a record with lines missing, format number
  // 2, a negative or overlong version, a port above 65535, process id 0, and a three-character
  // secret.
  for (const char* bad :
       {"", "lumivex-instance 1\nversion_major 9\nprocess_id 1\n",
        "lumivex-instance 2\nversion_major 9\nprocess_id 1\nlivelink_port 2\n",
        "lumivex-instance 1\nversion_major -9\nprocess_id 1\nlivelink_port 2\n",
        "lumivex-instance 1\nversion_major 9\nprocess_id 1\nlivelink_port 70000\n",
        "lumivex-instance 1\nversion_major 9\nprocess_id 0\nlivelink_port 2\n",
        "lumivex-instance 1\nversion_major 99999999999999999999\n",
        "lumivex-instance 1\nversion_major 9\nprocess_id 1\nlivelink_port 2\nsecret abc\n"}) {
    EXPECT_FALSE(livelink::parse_record(bad)) << bad;
  }
}

// A renderer's stream limit goes from its record into the instance list the
// connection code reads; a renderer that says nothing of it lists nothing.
TEST(InstanceRecords, TheStreamLimitReachesTheInstanceList) {
  livelink::InstanceRecord told{9, 77, 47600, std::string(64, 'a')};
  // 3 << 20 is 3145728, the number the record text must hold.
  told.max_stream_bytes = 3u << 20;
  const livelink::InstanceRecord untold{10, 78, 47601, std::string(64, 'b')};
  const std::string text = livelink::record_text(told);
  EXPECT_NE(text.find("\nmax_stream_bytes 3145728\n"), std::string::npos) << text;
  // A record with a limit of 0 writes no limit line at all.
  EXPECT_EQ(livelink::record_text(untold).find("max_stream_bytes"), std::string::npos);
  const auto back = livelink::parse_record(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->max_stream_bytes, told.max_stream_bytes);
  EXPECT_EQ(back->secret, told.secret);
  // A limit of 0 is no limit said.
  EXPECT_EQ(livelink::parse_record(livelink::record_text(untold) + "max_stream_bytes 0\n")
                ->max_stream_bytes,
            0u);
  const auto listed =
      orv::parseInstanceList(livelink::instances_xml({told, untold}).c_str(), 9, 10);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].maxStreamBytes, told.max_stream_bytes);
  EXPECT_EQ(listed[1].maxStreamBytes, 0u);
  EXPECT_EQ(listed[1].processId, 78);
}

}  // namespace
