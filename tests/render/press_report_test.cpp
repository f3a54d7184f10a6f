// What a Render press reports, its progress dialog and its cancel, with an
// in-memory host and an in-memory live-link library whose streams go to the
// scene store lvsim uses. Time is a test clock that moves only when the
// host hands out a mesh, as a slow host would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "addin/FusionSceneConverter.h"
#include "addin/PressReport.h"
#include "link_fakes.h"
#include "livelink/SceneStore.h"
#include "scene_compare.h"
#include "sceneapi/NullSceneApi.h"
#include "support/FakeHost.h"
#include "support/scene_capture.h"

namespace {

using addin::FusionSceneConverter;
using addin::PressOutcome;
using addin::SendReason;

// Milliseconds that pass only when the host works.
struct TestClock {
  uint64_t now = 0;
};

// A mesh that costs the host msPerMesh of the test clock to hand out.
struct SlowMesh : fake::Mesh {
  SlowMesh(TestClock& clock, uint64_t ms) : clock(clock), ms(ms) {
    auto one = fake::triangle();
    coordinates = one->coordinates;
    normals = one->normals;
    uvs = one->uvs;
    indices = one->indices;
  }
  std::vector<float> nodeCoordinatesAsFloat() const override {
    clock.now += ms;
    return coordinates;
  }
  TestClock& clock;
  uint64_t ms;
};

struct Design {
  host::Ptr<fake::Document> document;
  std::vector<host::Ptr<fake::Face>> partFaces;  // the first face of each part
  std::vector<host::Ptr<fake::Occurrence>> placements;
  host::Ptr<host::Appearance> red, blue;
};

// A root placing `parts` components, each with one body of two faces of
// two one-triangle meshes; the root has a body of one such face.
Design makeDesign(TestClock& clock, int parts, uint64_t msPerMesh) {
  Design d;
  d.red = fake::appearance("Red", {});
  d.blue = fake::appearance("Blue", {});
  auto meshes = [&] {
    return std::vector<host::Ptr<host::TriangleMesh>>{std::make_shared<SlowMesh>(clock, msPerMesh),
                                                      std::make_shared<SlowMesh>(clock, msPerMesh)};
  };
  auto root = fake::component("Box", {fake::body("Base", {fake::face(d.red, meshes())})});
  for (int p = 0; p < parts; ++p) {
    auto first = fake::face(d.red, meshes());
    d.partFaces.push_back(first);
    auto part = fake::component("Part" + std::to_string(p),
                                {fake::body("Plate", {first, fake::face(d.blue, meshes())})});
    d.placements.push_back(fake::place(root, part, fake::translation(p, 0, 0)));
  }
  d.document = fake::document("Box v1", {fake::design(root, "mm")});
  return d;
}

// One renderer (process 42 on port 47600) whose scene store takes every
// stream that was ended; an abandoned stream never reaches it, as the real
// library's teardown cuts it off.
struct Renderer {
  Renderer() {
    access.scene.acceptingPorts = {47600};
    answer();
  }
  void answer() {
    access.query.listing = link_fakes::listing({link_fakes::instance(9, 42, 47600)});
    access.query.scenes = {{42, store.scene_xml(9, 42)}};
  }
  // True when the press ended its stream and the store took it.
  bool press(FusionSceneConverter& converter, const host::Ptr<host::Document>& document) {
    const int disconnects = access.scene.disconnects;
    converter.renderScene(document, access);
    calls = access.scene.take();
    if (access.scene.disconnects == disconnects) return false;
    const std::string text =
        capture_scene([&](orvScene_api& api) { livelink::replay(calls, api); }, true);
    const auto outcome = store.take_stream(text);
    EXPECT_TRUE(outcome.accepted) << outcome.problem;
    EXPECT_EQ(outcome.unmatched, 0u);
    answer();
    return outcome.accepted;
  }
  std::string held() const { return scene_compare::canonical(store.scene_file_text("Box")); }

  link_fakes::FakeAccess access;
  livelink::SceneStore store;
  livelink::SceneNodes calls;
};

// What the renderer took, counted from its calls: component groups by flags,
// triangles from the index arrays.
struct Taken {
  size_t inFull = 0, unchanged = 0, triangles = 0;
};
class TakenCounter : public NullSceneApi {
 public:
  void flags(unsigned value) override {
    if (value == 32769) ++taken.inFull;
    if (value == 1) ++taken.unchanged;
  }
  bool parameter(const char* name, int type, const void* value) override {
    if (std::string(name) == "triangles" && type == ORV_ARRAY + ORV_INT) {
      taken.triangles += static_cast<size_t>(static_cast<const orvArray*>(value)->count) / 3;
    }
    return true;
  }
  Taken taken;
};

Taken takenFrom(const livelink::SceneNodes& calls) {
  TakenCounter counter;
  livelink::replay(calls, counter);
  return counter.taken;
}

// The bytes the report counts, of the calls the renderer took.
uint64_t bytesOf(const livelink::SceneNodes& calls) {
  NullSceneApi sink;
  addin::CountingSceneApi counter(sink, {});
  livelink::replay(calls, counter);
  return counter.counts().bytes;
}

struct PressFixture : ::testing::Test {
  PressFixture() : converter(app->ui, app) {
    converter.setClock([this] { return clock.now; });
    app->ui->onProgressDialog = [this](fake::ProgressDialog& dialog) {
      dialog.now = [this] { return clock.now; };
    };
  }
  fake::ProgressDialog& lastDialog() { return *app->ui->progressList.back(); }

  TestClock clock;
  host::Ptr<fake::Application> app = std::make_shared<fake::Application>();
  FusionSceneConverter converter;
  Renderer renderer;
};

TEST_F(PressFixture, TheReportsNumbersAreWhatTheRendererTook) {
  Design d = makeDesign(clock, 12, 100);
  ASSERT_TRUE(renderer.press(converter, d.document));
  const addin::PressReport first = converter.lastReport();
  Taken taken = takenFrom(renderer.calls);
  EXPECT_EQ(first.outcome, PressOutcome::done);
  EXPECT_EQ(first.counts.componentsInFull, taken.inFull);
  EXPECT_EQ(first.counts.componentsUnchanged, taken.unchanged);
  EXPECT_EQ(first.counts.triangles, taken.triangles);
  EXPECT_EQ(first.counts.bytes, bytesOf(renderer.calls));
  EXPECT_EQ(taken.inFull, 13u);
  EXPECT_EQ(taken.triangles, 2u + 12u * 4u);
  // 50 meshes at 100 ms each.
  EXPECT_EQ(first.milliseconds, 5000u);
  ASSERT_EQ(first.firstSent.size(), addin::kNamedComponents);
  EXPECT_EQ(first.firstSent[0].name, "Box");
  EXPECT_EQ(first.firstSent[1].name, "Part0");
  EXPECT_EQ(first.firstSent[1].reason, SendReason::rendererHadNothing);

  // One part changes its look and moves, two others only move: the update
  // sends that part alone in full.
  d.partFaces[7]->look = d.blue;
  for (size_t moved : {2u, 7u, 9u}) d.placements[moved]->matrix = fake::translation(40, 1, 0);
  ASSERT_TRUE(renderer.press(converter, d.document));
  const addin::PressReport update = converter.lastReport();
  taken = takenFrom(renderer.calls);
  EXPECT_EQ(update.counts.componentsInFull, 1u);
  EXPECT_EQ(update.counts.componentsUnchanged, 12u);
  EXPECT_EQ(taken.inFull, 1u);
  EXPECT_EQ(taken.unchanged, 12u);
  EXPECT_EQ(update.counts.triangles, 4u);
  EXPECT_EQ(taken.triangles, 4u);
  EXPECT_EQ(update.counts.bytes, bytesOf(renderer.calls));
  ASSERT_FALSE(app->ui->reports().empty());
  // The clock moved while every body was converted to be compared.
  EXPECT_EQ(app->ui->reports().back(),
            "Render of Box: 1 component in full and 12 unchanged placements (3 moved); 4 "
            "triangles, " +
                addin::groupedNumber(update.counts.bytes) +
                " bytes in 5.4 s.\n"
                "  Part7: appearance, moved\n");
  EXPECT_TRUE(app->ui->messages.empty());
}

TEST(PressReportText, SaysWhatWentBeforeAFailureOrCancel) {
  addin::PressReport report;
  report.counts = {7, 1200, 30, 1234567, 9876543};
  report.milliseconds = 12345;
  report.firstSent = {{"A", SendReason::newPlacement}, {"B", SendReason::geometry}};
  EXPECT_EQ(addin::renderReportText("Box", report),
            "Render of Box: 7 components in full and 1,200 unchanged placements; 1,234,567 "
            "triangles, 9,876,543 bytes in 12.3 s.\n"
            "  A: new\n"
            "  B: geometry\n"
            "  and 5 more sent in full\n");
  report.outcome = PressOutcome::cancelled;
  EXPECT_EQ(addin::renderReportText("Box", report).substr(0, 60),
            "Render of Box cancelled after sending 7 components in full a");
  report.outcome = PressOutcome::failed;
  report.counts = {};
  report.firstSent.clear();
  EXPECT_EQ(addin::renderReportText("Box", report),
            "Render of Box failed before anything was sent (12.3 s); the renderer keeps the "
            "scene it had.\n");
  report.outcome = PressOutcome::done;
  report.counts = {0, 0, 1, 12, 0};
  report.fileBytes = 2048;
  EXPECT_EQ(addin::exportReportText("a.lvs", report),
            "Export to a.lvs: 1 object, 12 triangles, 2,048 bytes in 12.3 s.\n");
}

// The dialog comes after a second and then at least every half second; the
// update press, which converts every body to compare it, too.
TEST_F(PressFixture, ProgressIsShownAfterASecondAndUpdatedAtLeastEveryHalfSecond) {
  Design d = makeDesign(clock, 30, 70);
  // What each press spends its time on: sending, then comparing.
  for (const char* step : {"Sending components (", "Comparing with what the renderer holds ("}) {
    SCOPED_TRACE(step);
    const uint64_t start = clock.now;
    ASSERT_TRUE(renderer.press(converter, d.document));
    const fake::ProgressDialog& dialog = lastDialog();
    EXPECT_EQ(dialog.shows, 1);
    EXPECT_EQ(dialog.hides, 1);
    EXPECT_FALSE(dialog.showing);
    ASSERT_FALSE(dialog.updates.empty());
    EXPECT_GE(dialog.updates.front().time - start, 1000u);
    EXPECT_LE(dialog.updates.front().time - start, 1500u);
    uint64_t previous = dialog.updates.front().time;
    for (const auto& update : dialog.updates) {
      EXPECT_LE(update.time - previous, 500u) << update.message;
      previous = update.time;
    }
    EXPECT_LE(clock.now - previous, 500u) << "the end went without updates";
    EXPECT_GE(dialog.updates.size(), (clock.now - start - 1000) / 500);
    EXPECT_TRUE(std::all_of(dialog.updates.begin(), dialog.updates.end(), [&](const auto& update) {
      return update.message.find(step) == 0;
    })) << dialog.updates.front().message;
    EXPECT_NE(dialog.updates.back().message.find("of 31)"), std::string::npos);
  }

  // A press under a second shows nothing.
  Design quick = makeDesign(clock, 2, 10);
  ASSERT_TRUE(renderer.press(converter, quick.document));
  EXPECT_EQ(lastDialog().shows, 0);
  EXPECT_TRUE(lastDialog().updates.empty());
}

// Cancelled at each of its checks in turn, a press leaves the renderer with
// the scene it had, shows no message, reports what went, and the next press
// brings the renderer to the design in full.
TEST_F(PressFixture, ACancelAnywhereKeepsTheHeldSceneAndTheNextPressSendsWhatIsNeeded) {
  Design d = makeDesign(clock, 6, 300);
  ASSERT_TRUE(renderer.press(converter, d.document));
  int cancelledPresses = 0, cancelledWhileSending = 0;
  for (int at = 1; at < 200; ++at) {
    SCOPED_TRACE("cancelled at check " + std::to_string(at));
    // Each round edits one part, so the press has something to send.
    d.partFaces[static_cast<size_t>(at) % 6]->look =
        d.partFaces[static_cast<size_t>(at) % 6]->look == d.red ? d.blue : d.red;
    const std::string before = renderer.held();
    app->ui->onProgressDialog = [this, at](fake::ProgressDialog& dialog) {
      dialog.now = [this] { return clock.now; };
      dialog.cancelWhen = [&dialog, at] { return dialog.cancelChecks >= at; };
    };
    const bool delivered = renderer.press(converter, d.document);
    app->ui->onProgressDialog = nullptr;
    EXPECT_TRUE(app->ui->messages.empty());
    if (delivered) {
      EXPECT_EQ(converter.lastReport().outcome, PressOutcome::done);
      break;  // the press ended before this check
    }
    ++cancelledPresses;
    const addin::PressReport& report = converter.lastReport();
    EXPECT_EQ(report.outcome, PressOutcome::cancelled);
    if (report.counts.componentsInFull + report.counts.componentsUnchanged > 0) {
      ++cancelledWhileSending;
    }
    EXPECT_NE(app->ui->reports().back().find("cancelled"), std::string::npos);
    EXPECT_EQ(renderer.held(), before);

    ASSERT_TRUE(renderer.press(converter, d.document));
    Renderer fresh;
    FusionSceneConverter freshConverter(app->ui, app);
    ASSERT_TRUE(fresh.press(freshConverter, d.document));
    EXPECT_EQ(renderer.held(), fresh.held());
  }
  EXPECT_GE(cancelledPresses, 5);
  EXPECT_GE(cancelledWhileSending, 2);
}

}  // namespace
