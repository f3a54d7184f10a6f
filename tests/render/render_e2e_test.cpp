// lvlink render against lvsim, both real processes on the loopback
// interface. The installation's "renderer" is lvtest_renderer, which starts
// lvsim with a dump folder and stops it when the test says so; a recording
// relay put in front of lvsim shows the streams of single presses.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "host/readers/DesignFile.h"
#include "host/sim/SimHost.h"
#include "livelink/Instances.h"
#include "livelink/Protocol.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/process_control.h"
#include "render_designs.h"
#include "renderer_fixture.h"
#include "scene_compare.h"
#include "sceneapi/NullSceneApi.h"
#include "support/SceneOutline.h"
#include "support/deep_design.h"
#include "support/reg_fixture.h"

namespace {

namespace fs = std::filesystem;
using reg_fixture::utf8_of;
using render_designs::Spec;

using renderer_fixture::kWaitMs;
using renderer_fixture::readFile;
using renderer_fixture::RunResult;
using renderer_fixture::waitFor;

// lvlink's standard error without carriage returns and without the lines of
// the lvsim it started, which shares it.
std::string lvlinkLines(const std::string& text) {
  std::istringstream lines(text);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    std::erase(line, '\r');
    if (line.rfind("lvsim: ", 0) != 0) kept += line + "\n";
  }
  return kept;
}

// Sits between the add-in and lvsim: passes queries through and records
// every complete scene stream before handing it on.
class RecordingRelay {
 public:
  // onStream, when given, runs as soon as a scene stream has begun; the
  // stream is then cut off without an answer.
  // secret: lvsim's, which the relay proves on both sides as the library and
  // lvsim would.
  RecordingRelay(int targetPort, std::string secret, std::function<void()> onStream = {})
      : target_(targetPort), secret_(std::move(secret)), onStream_(std::move(onStream)) {
    listener_ = platform::Socket::listen_loopback(0);
    if (listener_) thread_ = std::thread([this] { run(); });
  }
  ~RecordingRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return listener_ ? listener_->local_port() : -1; }
  std::vector<std::string> streams() {
    std::lock_guard<std::mutex> lock(mutex_);
    return streams_;
  }

 private:
  void run() {
    while (!stop_) {
      if (auto client = listener_->accept_connection(100)) serve(*client);
    }
  }

  void serve(platform::Socket& client) {
    auto hello = livelink::accept_client(client, secret_, port(), 5000);
    if (!hello) return;
    auto upstream = platform::Socket::connect_to("127.0.0.1", target_, 5000);
    if (!upstream || !livelink::greet_renderer(*upstream, hello->request, hello->link_number,
                                               target_, {secret_}, 5000)) {
      return;
    }
    std::string text;
    if (hello->request == livelink::Request::scene && onStream_) {
      livelink::Frame first;
      if (livelink::receive_frame(client, first, 30000) == livelink::FrameStatus::ok) onStream_();
      return;
    }
    if (hello->request == livelink::Request::scene) {
      livelink::ReceivedStream stream = livelink::receive_stream(client, 30000, uint64_t(1) << 32);
      if (!stream.complete) return;
      text = std::move(stream.text);
      for (size_t at = 0; at < text.size(); at += 65536) {
        livelink::send_frame(*upstream, livelink::FrameType::data,
                             std::string_view(text).substr(at, 65536));
      }
      std::string count(8, '\0');
      for (int i = 0; i < 8; ++i)
        count[i] = static_cast<char>((uint64_t(text.size()) >> (8 * i)) & 0xFF);
      livelink::send_frame(*upstream, livelink::FrameType::end, count);
    }
    livelink::Frame answer;
    if (livelink::receive_frame(*upstream, answer, 60000) != livelink::FrameStatus::ok) return;
    livelink::send_frame(client, answer.type, answer.payload);
    if (hello->request == livelink::Request::scene) {
      std::lock_guard<std::mutex> lock(mutex_);
      streams_.push_back(std::move(text));
    }
  }

  int target_;
  std::string secret_;
  std::function<void()> onStream_;
  std::optional<platform::Socket> listener_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> streams_;
};

class RenderEndToEnd : public renderer_fixture::RendererFixture {
 protected:
  RenderEndToEnd()
      : RendererFixture({.folderPrefix = "lv-render-",
                         .portBase = 30000,
                         .portSlots = 3000,
                         .launchPolls = "150",
                         .dumpScenes = true,
                         .awaitRecordsOnStop = true}) {}

  // The installation: version 9 with the test renderer (or binName) as its
  // executable and this build's live-link library.
  void installRenderer(const std::string& binName = "",
                       const std::optional<std::string>& ports = {}) {
    install({9}, binName.empty() ? program("lvtest_renderer") : binName, ports);
  }

  std::string dump() const { return readFile(dir_ / "dump" / "Bracket.lvs"); }

  RunResult lvlink(const std::string& arguments) {
    RunResult run = RendererFixture::lvlink(arguments);
    run.err = lvlinkLines(run.err);
    return run;
  }

  // What one full Render of the design gives: a fresh lvsim takes it from a
  // fresh host session.
  std::string freshFullSend(const std::string& design) {
    stopRenderers();
    fs::remove(dir_ / "dump" / "Bracket.lvs");
    RunResult run = lvlink("render \"" + design + "\"");
    EXPECT_EQ(run.status, 0) << run.err;
    return dump();
  }

  // The only running lvsim's record now points at a relay in front of it.
  std::unique_ptr<RecordingRelay> relayInFront(bool killOnStream = false) {
    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(dir_ / "instances")) {
      if (entry.path().extension() == ".instance") records.push_back(entry.path());
    }
    if (records.size() != 1) return nullptr;
    auto record = livelink::parse_record(readFile(records[0]));
    if (!record) return nullptr;
    std::function<void()> kill;
    if (killOnStream) {
      // lvsim is killed, and gone, before the relay lets the stream fail.
      kill = [this, pid = record->process_id] {
        std::ofstream(dir_ / "renderer" / ("kill-" + std::to_string(pid))) << "kill\n";
        waitFor([pid] { return !platform::process_alive(pid); });
      };
    }
    auto relay = std::make_unique<RecordingRelay>(
        record->port, livelink::secret_bytes(record->secret).value_or(""), kill);
    record->port = relay->port();
    std::ofstream(records[0], std::ios::binary | std::ios::trunc) << livelink::record_text(*record);
    return relay;
  }
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The scene text of a stream as the add-in sent it, as an outline of groups.
std::string outlineOf(const std::string& streamText) {
  livelink::SceneRecorder recorder;
  if (!livelink::read_scene_text(streamText, recorder)) return "unreadable";
  return outline::of(capture_scene([&](orvScene_api& api) {
    api.set_flags(1);
    livelink::replay(recorder.nodes(), api);
  }));
}

std::string optionsOf(const std::string& sceneText) {
  const size_t start = sceneText.find("orvrtopt.so");
  return start == std::string::npos ? ""
                                    : sceneText.substr(start, sceneText.find('}', start) - start);
}

void expectSameScene(const std::string& held, const std::string& full) {
  const std::string a = scene_compare::canonical(held);
  const std::string b = scene_compare::canonical(full);
  ASSERT_FALSE(a.rfind("unreadable", 0) == 0) << a;
  ASSERT_FALSE(b.rfind("unreadable", 0) == 0) << b;
  if (a == b) return;
  size_t line = 1, at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) line += a[at++] == '\n';
  ADD_FAILURE() << "the held scene differs from a full send from line " << line
                << ":\nheld: " << a.substr(a.rfind('\n', at) + 1, 200)
                << "\nfull: " << b.substr(b.rfind('\n', at) + 1, 200);
}

const char kFull[] =
    "Bracket(Bracket/32769(Part/32769@(Plate/1024(Plate/65536(o))) "
    "Bolt/32769@(Shank/1024(Shank/65536(o)) Head/1024(Head/65536(o))) "
    "Bolt/32769@(Shank/1024(Shank/65536(o)) Head/1024(Head/65536(o))) "
    "Base/1024(Base/65536(o))))";

TEST_F(RenderEndToEnd, LaunchesSendsUpdatesAndHoldsWhatAFullSendGives) {
  Spec spec;
  const std::string design = writeDesign("bracket.json", spec);
  auto session = platform::ChildProcess::start(program("lvlink"), {"render", design, "--watch"});
  ASSERT_TRUE(session);

  // No renderer ran: one is launched through the installation, polled for
  // and sent the whole scene with camera and environment adjustment on.
  ASSERT_TRUE(waitFor([&] { return heldScenes() == 1; })) << "no scene arrived";
  EXPECT_EQ(launches().size(), 1u);
  std::string held = dump();
  EXPECT_TRUE(contains(optionsOf(held), "\"import_adjust_camera\" on"));
  EXPECT_TRUE(contains(optionsOf(held), "\"import_adjust_environment\" on"));
  EXPECT_TRUE(contains(held, "camera \"Active Camera\""));
  EXPECT_EQ(outlineOf(held), kFull);

  auto relay = relayInFront();
  ASSERT_TRUE(relay);
  size_t seen = 0;
  auto nextStream = [&]() -> std::string {
    if (!waitFor([&] { return relay->streams().size() > seen; })) return "no stream";
    return relay->streams()[seen++];
  };

  // Pressed again without a change (the file is rewritten, the design is not).
  spec.comment = "touched";
  writeDesign("bracket.json", spec);
  std::string stream = nextStream();
  EXPECT_TRUE(contains(optionsOf(stream), "\"import_adjust_camera\" off"));
  EXPECT_TRUE(contains(optionsOf(stream), "\"import_adjust_environment\" off"));
  EXPECT_TRUE(contains(stream, "camera \"Active Camera\""));
  EXPECT_EQ(outlineOf(stream), "Bracket(Bracket/1(Part/1@() Bolt/1@() Bolt/1@()))");

  // One component changed at a time: only its placements carry their bodies.
  struct Edit {
    const char* label;
    std::function<void(Spec&)> change;
    std::string outline;
  };
  const Edit edits[] = {
      {"an appearance", [](Spec& s) { s.plateAppearance = "blue"; },
       "Bracket(Bracket/1(Part/32769@(Plate/1024(Plate/65536(o))) Bolt/1@() Bolt/1@()))"},
      {"a body's visibility", [](Spec& s) { s.shankVisible = false; },
       "Bracket(Bracket/1(Part/1@() Bolt/32769@(Shank/33793() Head/1024(Head/65536(o))) "
       "Bolt/32769@(Shank/33793() Head/1024(Head/65536(o)))))"},
      {"a child added (the parent's own bodies stay)", [](Spec& s) { s.washer = true; },
       "Bracket(Bracket/1(Part/1@(Washer/32769@(Ring/1024(Ring/65536(o)))) Bolt/1@() "
       "Bolt/1@()))"},
      {"a new version of the document", [](Spec& s) { s.name = "Bracket v4"; },
       "Bracket(Bracket/1(Part/1@(Washer/1@()) Bolt/1@() Bolt/1@()))"},
  };
  for (const auto& edit : edits) {
    edit.change(spec);
    writeDesign("bracket.json", spec);
    EXPECT_EQ(outlineOf(nextStream()), edit.outline) << edit.label;
  }
  ASSERT_TRUE(waitFor([&] { return heldScenes() == 2 + int(std::size(edits)); }));
  EXPECT_EQ(launches().size(), 1u) << "every update went to the same renderer";
  held = dump();
  relay.reset();

  // lvsim gone between presses: the next press launches a new one and sends
  // everything.
  stopRenderers();
  spec.plateAppearance = "red";
  writeDesign("bracket.json", spec);
  ASSERT_TRUE(waitFor([&] { return launches().size() == 2 && heldScenes() == 7; }))
      << "no new renderer took the scene";
  const std::string afterRestart = dump();
  EXPECT_TRUE(contains(optionsOf(afterRestart), "\"import_adjust_camera\" on"));
  EXPECT_TRUE(session->request_stop());
  EXPECT_EQ(session->wait(kWaitMs), 0) << "every press succeeded";

  // What lvsim held after the updates is what one full Render gives.
  Spec beforeRestart = spec;
  beforeRestart.plateAppearance = "blue";
  expectSameScene(held, freshFullSend(writeDesign("v4.json", beforeRestart)));
  expectSameScene(afterRestart, freshFullSend(writeDesign("v5.json", spec)));
}

// The triangles of a scene file's meshes.
size_t trianglesOf(const std::string& sceneText) {
  livelink::SceneRecorder recorder;
  if (!livelink::read_scene_text(sceneText, recorder)) return 0;
  struct Counter : NullSceneApi {
    bool parameter(const char* name, int type, const void* value) override {
      if (std::string(name) == "triangles" && type == ORV_ARRAY + ORV_INT) {
        triangles += static_cast<size_t>(static_cast<const orvArray*>(value)->count) / 3;
      }
      return true;
    }
    size_t triangles = 0;
  } counter;
  livelink::replay(recorder.nodes(), counter);
  return counter.triangles;
}

// lvlink prints the add-in's report after each press: the first sends every
// component in full, the update the changed one, saying why.
TEST_F(RenderEndToEnd, EachPressPrintsWhatItSent) {
  Spec spec;
  const std::string first = writeDesign("first.json", spec);
  RunResult run = lvlink("render \"" + first + "\"");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string triangles = std::to_string(trianglesOf(dump()));
  EXPECT_NE(triangles, "0");
  EXPECT_TRUE(contains(run.out,
                       "Render of Bracket: 4 components in full and 0 unchanged "
                       "placements; " +
                           triangles + " triangles, "))
      << run.out;
  EXPECT_TRUE(contains(run.out, "  Bracket: renderer had nothing\n  Part: renderer had nothing\n"))
      << run.out;

  spec.plateAppearance = "blue";
  run = lvlink("render \"" + first + "\" \"" + writeDesign("edited.json", spec) + "\"");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out,
                       "Render of Bracket: 1 component in full and 3 unchanged "
                       "placements; 2 triangles, "))
      << run.out;
  EXPECT_TRUE(contains(run.out, "  Part: appearance\n")) << run.out;
}

TEST_F(RenderEndToEnd, ScansThePortRangeWhenTheInstanceAdvertisesNoPort) {
  // An lvsim that records itself with port 0, and a renderer executable
  // that starts nothing: no instance can be asked for its scene, the
  // launch brings none, and the scan of the installation's ports finds lvsim.
  auto lvsim = platform::ChildProcess::start(
      program("lvsim"), {"--dump", utf8_of(dir_ / "dump"), "--log", utf8_of(dir_ / "lvsim.log")});
  ASSERT_TRUE(lvsim);
  const fs::path record = dir_ / "instances" / (std::to_string(lvsim->id()) + ".instance");
  ASSERT_TRUE(waitFor([&] { return fs::exists(record); }));
  auto parsed = livelink::parse_record(readFile(record));
  ASSERT_TRUE(parsed);
  parsed->port = 0;
  std::ofstream(record, std::ios::binary | std::ios::trunc) << livelink::record_text(*parsed);
  setMode("noop");
  platform::set_environment("LUMIVEX_LAUNCH_POLLS", "2");

  RunResult run = lvlink("render \"" + writeDesign("bracket.json", Spec{}) + "\"");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(heldScenes(), 1);
  EXPECT_EQ(outlineOf(dump()), kFull);
  EXPECT_EQ(launches().size(), 1u);
  lvsim->request_stop();
  EXPECT_EQ(lvsim->wait(kWaitMs), 0);
}

// A design saved again under another name is the same document to the
// renderer: one scene, one renderer, updated; --document names it.
TEST_F(RenderEndToEnd, EveryDesignOfOneRunIsOneDocument) {
  Spec savedAs;
  savedAs.name = "Saved As v1";
  savedAs.plateAppearance = "blue";
  RunResult run = lvlink("render \"" + writeDesign("bracket.json", Spec{}) + "\" \"" +
                         writeDesign("saved as.json", savedAs) + "\"");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(launches().size(), 1u);
  EXPECT_FALSE(fs::exists(dir_ / "dump" / "Saved As.lvs"));
  const std::string held = dump();
  EXPECT_EQ(outlineOf(held), kFull);

  // What a fresh renderer holds from the edited file alone, named alike.
  stopRenderers();
  fs::remove(dir_ / "dump" / "Bracket.lvs");
  run =
      lvlink("render --document \"Bracket v3\" \"" + writeDesign("saved as.json", savedAs) + "\"");
  ASSERT_EQ(run.status, 0) << run.err;
  expectSameScene(held, dump());

  run = lvlink("render --document Gearbox \"" + writeDesign("saved as.json", savedAs) + "\"");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir_ / "dump" / "Gearbox.lvs"));
  EXPECT_EQ(lvlink("render --document").status, 2);
}

TEST_F(RenderEndToEnd, FailureTextsReachStandardError) {
  const std::string design = writeDesign("bracket.json", Spec{});
  const std::string notAProgram = utf8_of(dir_ / "resources" / "renderer.txt");
  std::ofstream(notAProgram) << "not a program\n";
  struct Case {
    const char* label;
    std::function<void()> setUp;
    std::string message;
  };
  const Case cases[] = {
      {"no installation",
       [&] {
         ASSERT_TRUE(
             reg_fixture::install(dir_ / "none.reg", "[-HKEY_CURRENT_USER\\SOFTWARE\\Orvane]\n\n"));
       },
       // The reason's line break stays in the message box, not on the terminal,
       // and a new user learns how to get an installation.
       "Live link failed. Reason: \"Failed to connect. Could not get a scene api. Please check "
       "your LumiVex installation.\"\n"
       "lvlink: no LumiVex 9 installation was found: run \"lvsim install\" to install the "
       "stand-in\nrenderer where lvlink looks, or set LUMIVEX_REGISTRY to the registry file of an "
       "installation\n"},
      {"a launch that fails", [&] { installRenderer(notAProgram); },
       "Live link failed. Reason: \"Failed to connect. Unabled to launch LumiVex. Please check "
       "your LumiVex installation.\"\n"},
      {"no LiveLinkMaxPort",
       [&] {
         setMode("noop");
         platform::set_environment("LUMIVEX_LAUNCH_POLLS", "2");
         installRenderer("", "\"LiveLinkPort\"=dword:00007530\n");
       },
       "Live link failed. Reason: \"Failed to connect. Could not connect on any known port. "
       "Please check your LumiVex installation and Live Link settings.\"\n"},
  };
  for (const auto& c : cases) {
    c.setUp();
    RunResult run = lvlink("render \"" + design + "\"");
    EXPECT_EQ(run.status, 1) << c.label;
    EXPECT_EQ(run.err, c.message) << c.label;
  }
}

// Whatever design the host accepts, the renderer takes: the deepest one too.
TEST_F(RenderEndToEnd, TheDeepestDesignTheHostAcceptsRenders) {
  const fs::path design = dir_ / "deep.json";
  std::ofstream(design, std::ios::binary)
      << deep_design_json(livelink::kMaxComponentNesting, "Bracket");
  RunResult run = lvlink("render \"" + utf8_of(design) + "\"");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(heldScenes(), 1);
  const std::string deepest = "group \"C" + std::to_string(livelink::kMaxComponentNesting) + "\"";
  EXPECT_NE(dump().find(deepest), std::string::npos);
}

TEST_F(RenderEndToEnd, AStreamCutMidwayLeavesTheHostWorking) {
  // This lvsim refuses streams over 1 MiB and drops the connection midway.
  setMode("run", {"--dump", utf8_of(dir_ / "dump"), "--log", utf8_of(dir_ / "lvsim.log"),
                  "--max-stream-mib", "1"});
  Spec big;
  big.gridSize = 200;
  RunResult run = lvlink("render \"" + writeDesign("big.json", big) + "\" \"" +
                         writeDesign("small.json", Spec{}) + "\"");
  EXPECT_EQ(run.status, 1);
  // The renderer says how large a stream it takes, so the message gives the
  // sizes after the reason.
  const std::string reason = "Live link failed. Reason: \"The renderer did not take the scene.\"";
  const std::string sizes = " The scene is ";
  ASSERT_TRUE(run.err.starts_with(reason + sizes)) << run.err;
  EXPECT_GT(std::stod(run.err.substr(reason.size() + sizes.size())), 1.0) << run.err;
  // What instances would make of it follows (this design's bulk is one part
  // placed once, so about as much).
  EXPECT_NE(run.err.find(" MiB; the renderer takes at most 1.0 MiB in one stream. Written with "
                         "instances it would be "),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(run.err.ends_with(" MiB.\n")) << run.err;
  // The next press found no scene held and sent everything.
  EXPECT_EQ(heldScenes(), 1);
  EXPECT_EQ(outlineOf(dump()), kFull);
}

TEST_F(RenderEndToEnd, LvsimKilledInTheMiddleOfAStreamLeavesTheHostWorking) {
  const std::string design = writeDesign("bracket.json", Spec{});
  ASSERT_EQ(lvlink("render \"" + design + "\"").status, 0);
  ASSERT_EQ(heldScenes(), 1);
  auto relay = relayInFront(true);
  ASSERT_TRUE(relay);

  // Two presses in one session: lvsim dies under the first, whose stream is
  // lost; the second finds no renderer, launches one and sends everything.
  Spec edited;
  edited.plateAppearance = "blue";
  RunResult run =
      lvlink("render \"" + design + "\" \"" + writeDesign("edited.json", edited) + "\"");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Live link failed. Reason: \"The renderer did not take the scene.\"\n");
  EXPECT_EQ(launches().size(), 2u);
  EXPECT_EQ(heldScenes(), 2);
  const std::string held = dump();
  EXPECT_EQ(outlineOf(held), kFull);
  EXPECT_TRUE(contains(optionsOf(held), "\"import_adjust_camera\" on"));
  relay.reset();
  expectSameScene(held, freshFullSend(writeDesign("full.json", edited)));
}

// Five everyday edit sequences, each pressed through in one lvlink session
// against one lvsim: afterwards lvsim holds what one full Render gives, and
// every unchanged component found its bodies.
TEST_F(RenderEndToEnd, EverydayEditSequencesLeaveWhatAFullRenderGives) {
  using Step = std::function<void(Spec&)>;
  struct Sequence {
    const char* what;
    Spec start;
    std::vector<Step> steps;
  };
  Spec withWasher;
  withWasher.washer = true;  // the part becomes a sub-assembly
  Spec twinAppearances;
  twinAppearances.plateAppearance = "red";
  const Sequence sequences[] = {
      {"delete a component, undo the delete",
       Spec{},
       {[](Spec& s) { s.partPlaced = false; }, [](Spec& s) { s.partPlaced = true; }}},
      {"hide a sub-assembly's occurrence, show it again",
       withWasher,
       {[](Spec& s) { s.partVisible = false; }, [](Spec& s) { s.partVisible = true; }}},
      {"change an appearance's colour, keep its name", Spec{}, {[](Spec& s) { s.redLevel = 90; }}},
      {"move a face to another appearance of the same name", twinAppearances, {[](Spec& s) {
         s.plateAppearance = "crimson";
       }}},
      {"hide the first of two placements, show it again",
       Spec{},
       {[](Spec& s) { s.firstBoltVisible = false; }, [](Spec& s) { s.firstBoltVisible = true; },
        [](Spec&) {}}},
  };
  int sequenceNumber = 0;
  for (const auto& sequence : sequences) {
    SCOPED_TRACE(sequence.what);
    stopRenderers();
    fs::remove(dir_ / "dump" / "Bracket.lvs");
    fs::remove(dir_ / "lvsim.log");
    const std::string prefix = "seq" + std::to_string(++sequenceNumber) + "-";
    Spec spec = sequence.start;
    std::string arguments = "render \"" + writeDesign(prefix + "0.json", spec) + "\"";
    std::string last;
    for (size_t i = 0; i < sequence.steps.size(); ++i) {
      sequence.steps[i](spec);
      last = writeDesign(prefix + std::to_string(i + 1) + ".json", spec);
      arguments += " \"" + last + "\"";
    }
    RunResult run = lvlink(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(heldScenes(), static_cast<int>(sequence.steps.size()) + 1);
    const std::string log = readFile(dir_ / "lvsim.log");
    EXPECT_FALSE(contains(log, "nothing held to keep")) << log;
    const std::string held = dump();
    expectSameScene(held, freshFullSend(last));
  }
}

// What made renderers end wrong after an edit, each pressed through in one
// lvlink session against one lvsim: the next design file's camera and
// preferences, the length unit, and geometry edits that keep every measure.
// Afterwards lvsim holds what one full Render gives.
TEST_F(RenderEndToEnd, EditsBeyondTheMeasuresLeaveWhatAFullRenderGives) {
  struct Sequence {
    const char* what;
    std::function<void(Spec&)> edit;
  };
  const Sequence sequences[] = {
      {"the camera moved and made orthographic",
       [](Spec& s) {
         s.cameraEye = {10, 80, 20};
         s.cameraType = 0;
       }},
      {"the modelling orientation switched to Y up", [](Spec& s) { s.modelingOrientation = 0; }},
      {"the length unit changed from mm to cm", [](Spec& s) { s.units = "cm"; }},
      {"the shank's normals flipped: area, volume and centre unchanged",
       [](Spec& s) { s.shankNormal = -1; }},
  };
  int number = 0;
  for (const auto& sequence : sequences) {
    SCOPED_TRACE(sequence.what);
    stopRenderers();
    fs::remove(dir_ / "dump" / "Bracket.lvs");
    fs::remove(dir_ / "lvsim.log");
    const std::string prefix = "cause" + std::to_string(++number) + "-";
    Spec spec;
    const std::string first = writeDesign(prefix + "0.json", spec);
    sequence.edit(spec);
    const std::string edited = writeDesign(prefix + "1.json", spec);
    RunResult run = lvlink("render \"" + first + "\" \"" + edited + "\"");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(heldScenes(), 2);
    const std::string held = dump();
    EXPECT_TRUE(contains(optionsOf(held), "\"import_adjust_camera\" off")) << "not an update";
    expectSameScene(held, freshFullSend(edited));
  }
}

// One session pressing Render on a document, then on another (which goes to
// a renderer of its own), then on the first again after an edit: the first's
// update is computed against what its own renderer holds. lvlink render
// keeps one document for all its designs, so the session is the add-in
// module loaded into a stand-in host in this process, as lvlink loads it.
TEST_F(RenderEndToEnd, EachDocumentsUpdateIsComputedAgainstItsOwnRenderer) {
  Spec first;
  Spec other;
  other.name = "Other v1";
  other.plateAppearance = "blue";
  other.washer = true;
  Spec firstEdited = first;
  firstEdited.shankVisible = false;
  host::sim::SimHost host(host::readers::readDesignFile(writeDesign("a.json", first)));
  std::string error;
  ASSERT_TRUE(host.loadAddin(utf8_of(bin_ / host::sim::moduleFileName("LumiVex9Addin")), error))
      << error;
  ASSERT_TRUE(host.runAddin());
  auto press = [&] {
    EXPECT_EQ(host.userInterface().pressToolbarControl("QAT", "lumiVex9RenderCommandOnQATCPP"),
              host::sim::PressResult::Fired);
  };
  press();
  host.openDesign(host::readers::readDesignFile(writeDesign("b.json", other)));
  press();
  host.openDesign(host::readers::readDesignFile(writeDesign("a2.json", firstEdited)));
  press();
  for (const auto& message : host.userInterface().messageBoxes()) ADD_FAILURE() << message.text;
  host.stopAddin();
  host.unloadAddin();
  EXPECT_EQ(launches().size(), 2u) << "the second document went to a renderer of its own";
  const std::string held = dump();
  EXPECT_TRUE(contains(optionsOf(held), "\"import_adjust_camera\" off")) << "not an update";
  expectSameScene(held, freshFullSend(writeDesign("full.json", firstEdited)));
}

// An unsaved document is rendered as "Untitled", so its presses keep going to
// one renderer.
TEST_F(RenderEndToEnd, AnUnsavedDocumentKeepsOneRenderer) {
  Spec unsaved;
  unsaved.name = "";
  const std::string u = writeDesign("unsaved.json", unsaved);
  unsaved.plateAppearance = "blue";
  RunResult run = lvlink("render \"" + u + "\" \"" + u + "\" \"" +
                         writeDesign("unsaved2.json", unsaved) + "\"");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(launches().size(), 1u) << "an unsaved document's presses start one renderer";
  EXPECT_EQ(heldScenes(), 3);
  EXPECT_NE(readFile(dir_ / "lvsim.log").find("scene \"Untitled\" held"), std::string::npos);
}

// A Render that fails once connected says why; lvsim drops the stream it
// began and keeps the scene it held; the next press sends everything.
TEST_F(RenderEndToEnd, ARenderThatFailsAfterConnectingIsDroppedByTheRenderer) {
  Spec good;
  Spec noFaces;
  noFaces.plateAppearance = "blue";
  noFaces.withhold = {"faces@Plate"};
  Spec fixed = noFaces;
  fixed.withhold.clear();
  RunResult run = lvlink("render \"" + writeDesign("good.json", good) + "\" \"" +
                         writeDesign("broken.json", noFaces) + "\" \"" +
                         writeDesign("fixed.json", fixed) + "\"");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Render failed. Reason: \"the host gave no faces of a body\"\n");
  EXPECT_EQ(heldScenes(), 2) << "the broken press's fragment was held";
  const std::string log = readFile(dir_ / "lvsim.log");
  EXPECT_TRUE(contains(log, "dropped: the connection closed before the end of the stream")) << log;
  EXPECT_FALSE(contains(log, "scene \"\" held")) << log;
  const std::string held = dump();
  EXPECT_TRUE(contains(optionsOf(held), "\"import_adjust_camera\" off"))
      << "lvsim still held the scene, so the next press was an update";
  expectSameScene(held, freshFullSend(writeDesign("full.json", fixed)));
}

TEST_F(RenderEndToEnd, ADesignWithoutAnOpenDocumentIsReportedNotRendered) {
  Spec none;
  none.noDocument = true;
  const std::string design = writeDesign("none.json", none);
  RunResult run = lvlink("render \"" + design + "\"");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "lvlink: " + design + " has no open document; there is nothing to render\n");
  EXPECT_TRUE(launches().empty()) << "no renderer is needed for nothing";
}

}  // namespace
