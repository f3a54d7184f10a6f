// The Render command on the converter, with an in-memory host and an
// in-memory live-link library: what goes on the link for a new scene and an
// update, and what a failed link leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>

#include "addin/AddinSettings.h"
#include "addin/FusionSceneConverter.h"
#include "addin/RenderCommand.h"
#include "link_fakes.h"
#include "platform/process_control.h"
#include "support/FakeHost.h"
#include "support/SceneOutline.h"
#include "support/files.h"
#include "support/scene_capture.h"

namespace {

using addin::FusionSceneConverter;
using link_fakes::FakeAccess;

const std::string kNoSceneApiMessage =
    "Live link failed. Reason: \"Failed to connect. Could not get a scene api. Please check your "
    "LumiVex installation.\n\"";

struct Design {
  host::Ptr<fake::Document> document;
  host::Ptr<fake::Component> root, part, bolt;
  host::Ptr<fake::Face> partFace;
  host::Ptr<host::Appearance> red, blue;
};

// A root with a body, a part placed once and a bolt placed twice.
Design makeDesign(const std::string& name) {
  Design d;
  d.red = fake::appearance("Red", {});
  d.blue = fake::appearance("Blue", {});
  d.partFace = fake::face(d.red);
  d.part = fake::component("Part", {fake::body("Plate", {d.partFace})});
  d.bolt = fake::component("Bolt", {fake::body("Shank", {fake::face(d.blue)})});
  d.root = fake::component("Box", {fake::body("Base", {fake::face(d.red)})});
  fake::place(d.root, d.part, fake::translation(1, 0, 0));
  fake::place(d.root, d.bolt, fake::translation(0, 1, 0));
  fake::place(d.root, d.bolt, fake::translation(0, 2, 0));
  d.document = fake::document(name, {fake::design(d.root, "mm")});
  return d;
}

// The outline of what one press sent, and the text of its options block.
struct Sent {
  std::string outline;
  std::string text;
};

struct RenderFixture : ::testing::Test {
  RenderFixture() : converter(app->ui, app) {
    // No renderer runs until the command launches one, which then shows
    // nothing until it gets a scene.
    access.onLaunch = [this] {
      access.query.listing = link_fakes::listing({link_fakes::instance(9, 42, 47600)});
      access.query.scenes = {{42, link_fakes::kEmptyScene}};
    };
    access.scene.acceptingPorts = {47600};
  }

  Sent press(const host::Ptr<host::Document>& document) {
    converter.renderScene(document, access);
    livelink::SceneNodes nodes = access.scene.take();
    Sent sent;
    sent.text = capture_scene([&](orvScene_api& api) {
      api.set_flags(1);
      livelink::replay(nodes, api);
    });
    sent.outline = outline::of(sent.text);
    return sent;
  }

  // What the converter remembers of the scene "Box" of the one renderer
  // (process 42 on port 47600); empty when nothing.
  addin::ComponentStates remembered() {
    const addin::ComponentStates* states =
        converter.changeTracker().sentStates("process 42", "Box");
    return states ? *states : addin::ComponentStates();
  }

  // The renderer now shows the scene under this name.
  void rendererShows(const std::string& name) {
    access.query.scenes = {{42, link_fakes::showing(name)}};
  }

  host::Ptr<fake::Application> app = std::make_shared<fake::Application>();
  FusionSceneConverter converter;
  FakeAccess access;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ProcessIdentifier, IsTheHostProcessInHexadecimal) {
  EXPECT_EQ(addin::processIdentifierText(300), "Fusion 360, 0x12c");
  EXPECT_EQ(addin::processIdentifierText(0xdeadbeef), "Fusion 360, 0xdeadbeef");
}

TEST_F(RenderFixture, FirstPressLaunchesAndSendsEverythingThenUpdatesSendOnlyWhatChanged) {
  app->prefs->general->orientation = host::ZUpModelingOrientation;
  Design d = makeDesign("Box v3");

  Sent first = press(d.document);
  EXPECT_EQ(access.launches.size(), 1u);
  EXPECT_EQ(first.outline,
            "Box(Box/32769(Part/32769@(Plate/1024(Plate/65536(o))) Bolt/32769@(Shank/1024("
            "Shank/65536(o))) Bolt/32769@(Shank/1024(Shank/65536(o))) Base/1024(Base/65536(o))))");
  EXPECT_TRUE(contains(first.text, "#print \"LumiVex SceneApi oo 9.1.3"));
  EXPECT_TRUE(contains(first.text,
                       "\"process identifier\" \"" +
                           addin::processIdentifierText(platform::current_process_id()) + "\""));
  EXPECT_TRUE(contains(first.text, "\"import_up_vector\" 2,")) << first.text;
  EXPECT_TRUE(contains(first.text, "\"meter_scale\" 1000,"));
  EXPECT_TRUE(contains(first.text, "\"import_adjust_camera\" on,"));
  EXPECT_TRUE(contains(first.text, "\"import_adjust_environment\" on,"));
  EXPECT_TRUE(contains(first.text, "\"import_center_geometry\" off,"));
  EXPECT_TRUE(contains(first.text, "\"import_snap_to_ground\" off,"));
  EXPECT_TRUE(contains(first.text, "\"import_keep_original\" off,"));
  EXPECT_TRUE(contains(first.text, "\"import_use_camera\" \"Active Camera\","));
  EXPECT_TRUE(contains(first.text, "camera \"Active Camera\""));
  // The order on the link: banner, process attribute, options, camera, design.
  const size_t attribute = first.text.find("process identifier");
  const size_t options = first.text.find("load \"orvrtopt.so\"");
  const size_t camera = first.text.find("camera \"Active Camera\"");
  const size_t design = first.text.find("group \"Box\"");
  EXPECT_LT(first.text.find("#print"), attribute);
  EXPECT_LT(attribute, options);
  EXPECT_LT(options, camera);
  EXPECT_LT(camera, design);
  EXPECT_EQ(access.scene.disconnects, 1) << "the link is closed at the end of the press";
  EXPECT_TRUE(app->ui->messages.empty());

  // Unchanged, and a new version of the document: the same scene, updated.
  rendererShows("Box");
  d.document->documentName = "Box v4";
  Sent second = press(d.document);
  EXPECT_EQ(access.launches.size(), 1u) << "the running renderer is used";
  EXPECT_EQ(second.outline, "Box(Box/1(Part/1@() Bolt/1@() Bolt/1@()))");
  EXPECT_TRUE(contains(second.text, "\"import_adjust_camera\" off,"));
  EXPECT_TRUE(contains(second.text, "\"import_adjust_environment\" off,"));
  EXPECT_TRUE(contains(second.text, "camera \"Active Camera\""));

  // One component changed: only it carries its bodies.
  d.partFace->look = d.blue;
  Sent third = press(d.document);
  EXPECT_EQ(third.outline,
            "Box(Box/1(Part/32769@(Plate/1024(Plate/65536(o))) Bolt/1@() Bolt/1@()))");

  // The renderer lost the scene: everything again, with adjustment on.
  access.query.scenes = {{42, link_fakes::kEmptyScene}};
  Sent fourth = press(d.document);
  EXPECT_EQ(fourth.outline, first.outline);
  EXPECT_TRUE(contains(fourth.text, "\"import_adjust_camera\" on,"));
}

TEST_F(RenderFixture, AFailedLinkShowsOneMessageAndChangesNoState) {
  Design d = makeDesign("Box v1");
  press(d.document);
  rendererShows("Box");
  const auto sent = remembered();
  const auto current = converter.currentStates();
  ASSERT_FALSE(sent.empty());

  access.withScene = false;
  d.partFace->look = d.blue;
  press(d.document);
  ASSERT_EQ(app->ui->messages.size(), 1u);
  EXPECT_EQ(app->ui->messages[0].text, kNoSceneApiMessage);
  EXPECT_EQ(app->ui->messages[0].title, "");
  EXPECT_EQ(app->ui->messages[0].buttons, 0);
  EXPECT_EQ(app->ui->messages[0].icon, 0);
  EXPECT_EQ(remembered(), sent);
  EXPECT_EQ(converter.currentStates(), current);

  // The link is back: the changed component is still sent with its bodies.
  access.withScene = true;
  EXPECT_EQ(press(d.document).outline,
            "Box(Box/1(Part/32769@(Plate/1024(Plate/65536(o))) Bolt/1@() Bolt/1@()))");
}

// A wrapper made while the link was down must not be written through: the
// command connects at its own request and the stream still starts with the
// banner and version.
TEST_F(RenderFixture, ALinkThatComesUpAtTheSecondRequestGetsACompleteStream) {
  Design d = makeDesign("Box v1");
  int requests = 0;
  struct FlakyAccess : FakeAccess {
    int* requests;
    orvScene_api* sceneApi(int minVersion, int maxVersion) override {
      return ++*requests == 1 ? nullptr : FakeAccess::sceneApi(minVersion, maxVersion);
    }
  } flaky;
  flaky.requests = &requests;
  flaky.onLaunch = access.onLaunch;
  flaky.query.listing = link_fakes::listing({link_fakes::instance(9, 42, 47600)});
  flaky.query.scenes = {{42, link_fakes::kEmptyScene}};
  flaky.scene.acceptingPorts = {47600};

  converter.renderScene(d.document, flaky);
  EXPECT_TRUE(app->ui->messages.empty());
  const std::string text = capture_scene([&](orvScene_api& api) {
    api.set_flags(1);
    livelink::replay(flaky.scene.take(), api);
  });
  EXPECT_EQ(requests, 2);
  EXPECT_LT(text.find("#print \"LumiVex SceneApi oo"), text.find("version 9"));
  EXPECT_LT(text.find("version 9"), text.find("process identifier"));
  EXPECT_TRUE(contains(outline::of(text), "Part/32769@(Plate/1024"));
}

TEST(RefusedSceneSizes, SayTheScenesSizeAndTheLimitWhereTheLimitIsKnown) {
  const struct {
    uint64_t scene, limit;
    std::optional<uint64_t> instanced;
    const char* text;
  } cases[] = {
      {300u << 20, 0, std::nullopt, ""},
      {300u << 20, 0, 20u << 20, ""},
      {(300u << 20) + (1u << 19), 256u << 20, std::nullopt,
       " The scene is 300.5 MiB; the renderer takes at most 256.0 MiB in one stream."},
      {1u << 20, 1u << 20, 1000, ""},
      {(1u << 20) + 1, 1u << 20, std::nullopt,
       " The scene is 1.0 MiB; the renderer takes at most 1.0 MiB in one stream."},
      {3000, 1000, std::nullopt,
       " The scene is 2.9 KiB; the renderer takes at most 1000 bytes in one stream."},
      {443u << 20, 256u << 20, 27u << 20,
       " The scene is 443.0 MiB; the renderer takes at most 256.0 MiB in one stream. Written "
       "with instances it would be 27.0 MiB."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(addin::refusedSceneSizes(c.scene, c.limit, c.instanced), c.text);
  }
}

TEST_F(RenderFixture, AStreamTheRendererDidNotTakeIsReportedAndSentInFullNextTime) {
  Design d = makeDesign("Box v1");
  press(d.document);
  rendererShows("Box");
  access.scene.delivers = false;
  press(d.document);
  ASSERT_EQ(app->ui->messages.size(), 1u);
  EXPECT_EQ(app->ui->messages[0].text,
            "Live link failed. Reason: \"The renderer did not take the scene.\"");
  // A renderer that says how large a stream it takes: the sizes follow.
  // (The fake renderer holds no scene after a refusal; the press goes in full.)
  access.query.listing =
      "<instances><instance max_stream_bytes=\"64\"><version_major>9</version_major>"
      "<process_id>42</process_id><livelink_port>47600</livelink_port></instance></instances>";
  press(d.document);
  ASSERT_EQ(app->ui->messages.size(), 2u);
  const std::string& sized = app->ui->messages[1].text;
  EXPECT_TRUE(sized.starts_with(
      "Live link failed. Reason: \"The renderer did not take the scene.\" The scene is "))
      << sized;
  // Two of its placements are one part: written once, the scene would be
  // smaller, and the message says by how much.
  const std::string limit = "; the renderer takes at most 64 bytes in one stream.";
  const std::string withInstances = " Written with instances it would be ";
  const std::size_t said = sized.find(limit + withInstances);
  ASSERT_NE(said, std::string::npos) << sized;
  const std::string scenePart = "The scene is ";
  const std::size_t sceneAt = sized.find(scenePart) + scenePart.size();
  const auto bytesIn = [](const std::string& text) {
    // "N bytes" or "N.N KiB" in these small scenes.
    const double figure = std::stod(text);
    return text.find(" KiB") < text.find(';') ? figure * 1024 : figure;
  };
  EXPECT_LT(bytesIn(sized.substr(said + limit.size() + withInstances.size()) + ";"),
            bytesIn(sized.substr(sceneAt)))
      << sized;
  // A press that wrote instances says nothing of them.
  {
    const test_support::EnvironmentSetting instances(addin::kInstancesVariable, "on");
    press(d.document);
  }
  ASSERT_EQ(app->ui->messages.size(), 3u);
  EXPECT_TRUE(app->ui->messages[2].text.ends_with(limit)) << app->ui->messages[2].text;
  access.scene.delivers = true;
  EXPECT_EQ(press(d.document).outline,
            "Box(Box/32769(Part/32769@(Plate/1024(Plate/65536(o))) Bolt/32769@(Shank/1024("
            "Shank/65536(o))) Bolt/32769@(Shank/1024(Shank/65536(o))) Base/1024(Base/65536(o))))")
      << "the renderer still shows its older scene, so nothing may count as sent";
}

// The host's meshes are the costly part of a press: they are fetched for
// the components the press sends in full and for no other.
// An update compares what every placement would write, so it fetches every
// placement's meshes once; only a placement it sends is converted again
// while it is written. A first press compares with nothing.
TEST_F(RenderFixture, AnUpdateFetchesEachPlacementsMeshesOnceMoreOnlyForThoseItSends) {
  struct CountingMeshManager : fake::MeshManager {
    host::Ptr<host::TriangleMeshList> displayMeshes() const override {
      ++fetches;
      return fake::MeshManager::displayMeshes();
    }
    mutable int fetches = 0;
  };
  Design d = makeDesign("Box v1");
  std::map<std::string, std::shared_ptr<CountingMeshManager>> counters;
  for (const auto& component : {d.root, d.part, d.bolt}) {
    auto body = std::static_pointer_cast<fake::Body>(component->bodyList->items[0]);
    auto face = std::static_pointer_cast<fake::Face>(body->faceList->items[0]);
    auto counter = std::make_shared<CountingMeshManager>();
    counter->meshes = face->manager->meshes;
    face->manager = counter;
    counters[component->componentName] = counter;
  }
  auto fetchesSince = [&](std::map<std::string, int>& before) {
    std::map<std::string, int> fetched;
    for (const auto& [name, counter] : counters) {
      if (counter->fetches > before[name]) fetched[name] = counter->fetches - before[name];
      before[name] = counter->fetches;
    }
    return fetched;
  };
  std::map<std::string, int> seen;
  press(d.document);
  rendererShows("Box");
  EXPECT_EQ(fetchesSince(seen), (std::map<std::string, int>{{"Bolt", 2}, {"Box", 1}, {"Part", 1}}))
      << "a first press fetches every placement's meshes";
  press(d.document);
  EXPECT_EQ(fetchesSince(seen), (std::map<std::string, int>{{"Bolt", 2}, {"Box", 1}, {"Part", 1}}))
      << "nothing changed";
  d.partFace->look = d.blue;
  press(d.document);
  EXPECT_EQ(fetchesSince(seen), (std::map<std::string, int>{{"Bolt", 2}, {"Box", 1}, {"Part", 2}}));
}

// A press that fails after connecting shows why, abandons its stream (the
// library is let go without the stream's end, so the renderer drops it) and
// sends everything next time.
TEST_F(RenderFixture, AFailureAfterConnectingIsShownAndItsStreamAbandoned) {
  // Each withholding returns what undoes it.
  using Undo = std::function<void()>;
  const struct {
    const char* what;
    std::function<Undo(RenderFixture&, Design&)> withhold;
    const char* reason;
  } cases[] = {
      {"no general preferences",
       [](RenderFixture& f, Design&) -> Undo {
         auto general = std::exchange(f.app->prefs->general, nullptr);
         return [&f, general] { f.app->prefs->general = general; };
       },
       "the host gave no general preferences"},
      {"no camera",
       [](RenderFixture& f, Design&) -> Undo {
         auto camera = std::exchange(f.app->viewport->view, nullptr);
         return [&f, camera] { f.app->viewport->view = camera; };
       },
       "the host gave no camera"},
      {"no faces",
       [](RenderFixture&, Design& d) -> Undo {
         auto plate = std::static_pointer_cast<fake::Body>(d.part->bodyList->items[0]);
         auto faces = std::exchange(plate->faceList, nullptr);
         return [plate, faces] { plate->faceList = faces; };
       },
       "the host gave no faces of a body"},
      // Found only while the changed part's body is written, after the
      // groups above it have gone out.
      {"no meshes of a changed face",
       [](RenderFixture&, Design& d) -> Undo {
         d.partFace->look = d.blue;
         auto meshes = std::exchange(d.partFace->manager->meshes, nullptr);
         return [face = d.partFace, meshes] { face->manager->meshes = meshes; };
       },
       "the host gave no display meshes of a face"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Design d = makeDesign("Box v1");
    press(d.document);
    rendererShows("Box");
    app->ui->messages.clear();
    const int disconnects = access.scene.disconnects;
    const int unloads = access.unloads;

    const Undo undo = c.withhold(*this, d);
    EXPECT_NO_THROW(converter.renderScene(d.document, access));
    ASSERT_EQ(app->ui->messages.size(), 1u);
    EXPECT_EQ(app->ui->messages[0].text,
              std::string("Render failed. Reason: \"") + c.reason + "\"");
    EXPECT_EQ(access.scene.disconnects, disconnects) << "the stream was ended as if complete";
    EXPECT_EQ(access.unloads, unloads + 1) << "the library was kept";
    EXPECT_EQ(converter.sceneWriter()->getSceneApi(), nullptr)
        << "the wrapper must not point at the abandoned link";
    EXPECT_TRUE(remembered().empty());
    access.scene.take();

    undo();
    EXPECT_EQ(
        press(d.document).outline,
        "Box(Box/32769(Part/32769@(Plate/1024(Plate/65536(o))) Bolt/32769@(Shank/1024("
        "Shank/65536(o))) Bolt/32769@(Shank/1024(Shank/65536(o))) Base/1024(Base/65536(o))))");
  }
  EXPECT_ANY_THROW(converter.renderScene(nullptr, access));
}

}  // namespace
