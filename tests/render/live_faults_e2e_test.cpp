// lvlink render against renderers that misbehave, all on the loopback
// interface: a program on the live-link port that is not a renderer, a
// renderer that stops reading, a listed renderer that hangs (a stopped
// lvsim), renderers of other versions, and a host whose output is a pipe.
// Each press must end within a bounded time with the failure text, and the
// next press must work. The bounds are loose: they catch a wait without
// limit, not a slow machine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "livelink/Instances.h"
#include "livelink/Protocol.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/process_control.h"
#include "platform/socket.h"
#include "render_designs.h"
#include "renderer_fixture.h"
#include "support/reg_fixture.h"

namespace {

namespace fs = std::filesystem;
using reg_fixture::utf8_of;
using render_designs::Spec;

using renderer_fixture::readFile;
using renderer_fixture::RunResult;
using renderer_fixture::waitFor;

// Longer than any bounded press here takes, far shorter than the waits
// without limit these tests guard against.
constexpr uint64_t kPressBoundMs = 30000;

const char kNotTaken[] = "Live link failed. Reason: \"The renderer did not take the scene.\"\n";
const char kNoPort[] =
    "Live link failed. Reason: \"Failed to connect. Could not connect on any known port. Please "
    "check your LumiVex installation and Live Link settings.\"\n";

// A listener on the loopback interface that plays a program on the port:
// a foreign one reads whatever comes and never answers; a deaf renderer
// greets, describes an empty scene when asked, and reads nothing of a stream.
class FakeListener {
 public:
  enum class Kind { foreign, deafRenderer };

  FakeListener(Kind kind, int port) : kind_(kind) {
    listener_ = platform::Socket::listen_loopback(port);
    if (listener_) thread_ = std::thread([this] { run(); });
  }
  ~FakeListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool listening() const { return listener_.has_value(); }
  int port() const { return listener_ ? listener_->local_port() : -1; }
  std::string received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  int streams() const { return streams_; }

 private:
  void run() {
    std::vector<platform::Socket> held;
    while (!stop_) {
      if (auto client = listener_->accept_connection(50)) held.push_back(std::move(*client));
      for (auto& socket : held) serve(socket);
    }
  }

  void serve(platform::Socket& socket) {
    if (!socket.is_open()) return;
    if (kind_ == Kind::foreign) {
      char bytes[4096];
      long got = socket.receive(bytes, sizeof bytes, 0);
      if (got > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(bytes, static_cast<size_t>(got));
      } else if (got == 0 || got == -1) {
        socket.close();
      }
      return;
    }
    if (!socket.wait_readable(0)) return;
    auto hello = livelink::receive_hello(socket, 1000);
    if (!hello || !livelink::send_greeting(socket)) {
      socket.close();
      return;
    }
    if (hello->request == livelink::Request::query) {
      livelink::send_frame(socket, livelink::FrameType::xml,
                           "<lvsim version=\"9\"><scenes/></lvsim>");
      socket.close();
      return;
    }
    ++streams_;
    // A stream: kept open and never read again. Marked so it is not served.
    deaf_.push_back(std::move(socket));
  }

  Kind kind_;
  std::optional<platform::Socket> listener_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
  std::atomic<int> streams_{0};
  std::vector<platform::Socket> deaf_;
};

class LiveFaults : public renderer_fixture::RendererFixture {
 protected:
  LiveFaults()
      : RendererFixture({.folderPrefix = "lv-faults-",
                         .portBase = 33000,
                         .portSlots = 2500,
                         .launchPolls = "100",
                         .dumpScenes = false,
                         .awaitRecordsOnStop = false}) {}

  void TearDown() override {
    for (int64_t pid : suspended_) platform::resume_process(pid);
    stopRenderers();
    for (int64_t pid : lvsimsStartedByHost_) {
      platform::request_process_stop(pid);
      waitFor([pid] { return !platform::process_alive(pid); }, 10000);
    }
    removeInstallation();
  }

  std::vector<livelink::InstanceRecord> records() const {
    std::vector<livelink::InstanceRecord> found;
    for (const auto& entry : fs::directory_iterator(dir_ / "instances")) {
      if (entry.path().extension() != ".instance") continue;
      if (auto record = livelink::parse_record(readFile(entry.path()))) found.push_back(*record);
    }
    return found;
  }

  void writeRecord(const livelink::InstanceRecord& record) {
    std::ofstream(dir_ / "instances" / (std::to_string(record.process_id) + ".instance"),
                  std::ios::binary)
        << livelink::record_text(record);
  }

  RunResult render(const std::string& design) { return lvlink("render \"" + design + "\""); }

  std::vector<int64_t> suspended_;
  std::vector<int64_t> lvsimsStartedByHost_;
};

TEST_F(LiveFaults, AProgramOnThePortThatIsNotARendererLearnsNothingOfTheScene) {
  FakeListener foreign(FakeListener::Kind::foreign, firstPort_);
  ASSERT_TRUE(foreign.listening());
  setMode("noop");  // no renderer comes up
  platform::set_environment("LUMIVEX_LAUNCH_POLLS", "3");
  RunResult run = render(writeDesign("bracket.json", Spec{}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, kNoPort);
  EXPECT_LT(run.elapsedMs, kPressBoundMs);
  // At most the client's hello: the protocol's ten bytes, once per attempt.
  const std::string received = foreign.received();
  EXPECT_LE(received.size(), 2 * livelink::kHelloSize);
  EXPECT_EQ(received.find("Bracket"), std::string::npos);

  // With a renderer coming up, the next press works, given the usual time to
  // come up (three polls are too few for a loaded machine or a sanitizer build).
  setMode("run", {"--log", utf8_of(dir_ / "lvsim.log")});
  platform::set_environment("LUMIVEX_LAUNCH_POLLS", "100");
  run = render(writeDesign("bracket.json", Spec{}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(heldScenes(), 1);
}

TEST_F(LiveFaults, ARendererThatStopsReadingEndsThePressInBoundedTime) {
  FakeListener deaf(FakeListener::Kind::deafRenderer, 0);
  ASSERT_TRUE(deaf.listening());
  // Listed as a running instance of our own process, which is alive.
  writeRecord({9, platform::current_process_id(), deaf.port()});
  Spec big;
  big.gridSize = 400;  // megabytes of scene text: far more than the socket buffers hold
  RunResult run = render(writeDesign("big.json", big));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, kNotTaken);
  EXPECT_LT(run.elapsedMs, kPressBoundMs);
  EXPECT_EQ(deaf.streams(), 1);

  // The same with a scene small enough to sit in the buffers: the wait for
  // the renderer's answer ends too.
  run = render(writeDesign("bracket.json", Spec{}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, kNotTaken);
  EXPECT_LT(run.elapsedMs, kPressBoundMs);

  fs::remove(dir_ / "instances" / (std::to_string(platform::current_process_id()) + ".instance"));
  run = render(writeDesign("bracket.json", Spec{}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(heldScenes(), 1);
}

TEST_F(LiveFaults, AStoppedRendererIsAskedOnceAndPassedOver) {
  const std::string design = writeDesign("bracket.json", Spec{});
  ASSERT_EQ(render(design).status, 0);
  auto listed = records();
  ASSERT_EQ(listed.size(), 1u);
  const int64_t stopped = listed[0].process_id;
  if (!platform::suspend_process(stopped)) GTEST_SKIP() << "processes cannot be held here";
  suspended_.push_back(stopped);

  // It shows the scene but does not answer; the renderer launched in its
  // place never comes up. Twenty polls, as many as the add-in makes.
  setMode("noop");
  platform::set_environment("LUMIVEX_LAUNCH_POLLS", "20");
  RunResult run = render(design);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, kNoPort);
  EXPECT_LT(run.elapsedMs, kPressBoundMs);

  // A renderer that does come up takes the whole scene.
  setMode("run", {"--log", utf8_of(dir_ / "lvsim.log")});
  run = render(design);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_LT(run.elapsedMs, kPressBoundMs);
  EXPECT_EQ(heldScenes(), 2);
}

TEST_F(LiveFaults, ARendererStartedByTheHostServesTheVersionItWasStartedFor) {
  const std::string lvsim = utf8_of(bin_ / program("lvsim"));
  const std::string design = writeDesign("bracket.json", Spec{});
  for (const auto& versions : {std::vector<int>{10}, std::vector<int>{9, 10}}) {
    SCOPED_TRACE(versions.size() == 1 ? "10 alone" : "9 and 10");
    install(versions, lvsim);
    RunResult run = render(design);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_LT(run.elapsedMs, kPressBoundMs);
    auto listed = records();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].version, 10);
    const int64_t pid = listed[0].process_id;
    lvsimsStartedByHost_.push_back(pid);
    ASSERT_TRUE(platform::request_process_stop(pid));
    EXPECT_TRUE(waitFor([&] { return records().empty(); }, 10000));
  }
}

TEST_F(LiveFaults, TheStartedRendererDoesNotHoldTheHostsOutput) {
  const std::string design = writeDesign("bracket.json", Spec{});
  if (!onWindows()) {
    // The pipe's reader sees its end when lvlink ends, not when the
    // renderer lvlink started ends.
    const std::string out = utf8_of(dir_ / "piped.txt");
    auto piped = std::async(std::launch::async, [&] {
      return std::system(
          shellLine("render \"" + design + "\"", "2>&1 | cat > \"" + out + "\"").c_str());
    });
    const bool ended =
        piped.wait_for(std::chrono::milliseconds(kPressBoundMs)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the pipe stayed open while the renderer ran";
    if (!ended) stopRenderers();
    EXPECT_EQ(exitStatus(piped.get()), 0) << readFile(out);
    EXPECT_EQ(launches().size(), 1u);
  }
  // The files the host wrote its output to are not held by the renderer,
  // which keeps running (on Windows an inherited handle would keep them
  // from being removed).
  RunResult run = render(design);
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(launches().empty());
  EXPECT_FALSE(fs::exists(dir_ / "renderer" / ("ended-" + launches().back())));
  std::error_code removed;
  fs::remove(dir_ / ("stdout" + std::to_string(runs_) + ".txt"), removed);
  EXPECT_FALSE(removed) << removed.message();
}

}  // namespace
