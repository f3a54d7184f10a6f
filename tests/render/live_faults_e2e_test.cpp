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
#include <iomanip>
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

  // secret: the one a deaf renderer proves (that of the record written for it).
  FakeListener(Kind kind, int port, std::string secret = {})
      : kind_(kind), secret_(std::move(secret)) {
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
    auto hello = livelink::accept_client(socket, secret_, port(), 1000);
    if (!hello) {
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
  std::string secret_;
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
  // Nothing at all: no record of the user's names a renderer on that port,
  // so the scan does not even connect to it.
  const std::string received = foreign.received();
  EXPECT_EQ(received, "");

  // With a renderer coming up, the next press works (polled as long as the
  // fixture allows: the scan no longer waits on the foreign port).
  setMode("run", {"--log", utf8_of(dir_ / "lvsim.log")});
  platform::set_environment("LUMIVEX_LAUNCH_POLLS", "100");
  run = render(writeDesign("bracket.json", Spec{}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(heldScenes(), 1);
}

TEST_F(LiveFaults, ARendererThatStopsReadingEndsThePressInBoundedTime) {
  const std::string secret = livelink::new_secret();
  FakeListener deaf(FakeListener::Kind::deafRenderer, 0, *livelink::secret_bytes(secret));
  ASSERT_TRUE(deaf.listening());
  // Listed as a running instance of our own process, which is alive.
  writeRecord({9, platform::current_process_id(), deaf.port(), secret});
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

// Another local user, played by nobody where the tests run as root.
bool anotherUserAvailable() {
  return !test_support::on_windows() &&
         std::system("[ \"$(id -u)\" = 0 ] && command -v setpriv >/dev/null 2>&1") == 0;
}

std::string asAnotherUser(const std::string& command) {
  return "setpriv --reuid=65534 --regid=65534 --clear-groups " + command;
}

TEST_F(LiveFaults, AnotherUsersRendererOnTheInstallationsPortsIsNeverSentTheScene) {
  if (!anotherUserAvailable()) GTEST_SKIP() << "no other user to run a program as here";
  // The other user's lvsim: an installation of its own on the same ports,
  // its records in a folder of its own. It takes the first port.
  const fs::path other = dir_ / "other";
  fs::create_directories(other);
  fs::permissions(other, fs::perms::all);
  std::ofstream(other / "other.reg", std::ios::binary)
      << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Orvane]\n"
      << "\"LiveInstanceFolder\"=" << reg_fixture::quoted(utf8_of(other / "instances")) << "\n\n"
      << "[HKEY_CURRENT_USER\\SOFTWARE\\Orvane\\LumiVex 9]\n"
      << "\"BinName\"=" << reg_fixture::quoted(program("lvsim")) << "\n"
      << "\"BinFolder\"=" << reg_fixture::quoted(utf8_of(bin_)) << "\n"
      << "\"ResourceFolder\"=" << reg_fixture::quoted(utf8_of(other)) << "\n"
      << "\"LiveLinkPort\"=dword:" << std::hex << std::setw(8) << std::setfill('0') << firstPort_
      << "\n\"LiveLinkMaxPort\"=dword:" << std::setw(8) << firstPort_ + 9 << "\n";
  const std::string command =
      asAnotherUser("env LUMIVEX_REGISTRY='" + utf8_of(other / "other.reg") + "' '" +
                    program("lvsim") + "' --version 9 --log '" + utf8_of(other / "lvsim.log") +
                    "'") +
      " & echo $! > '" + utf8_of(other / "pid") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(waitFor(
      [&] { return readFile(other / "lvsim.log").find("listening on") != std::string::npos; },
      10000))
      << readFile(other / "lvsim.log");
  const int64_t otherPid = std::stoll(readFile(other / "pid"));

  // No renderer of the user comes up: the scan of the ports meets only the
  // other user's, which proves no secret of the user's records.
  setMode("noop");
  platform::set_environment("LUMIVEX_LAUNCH_POLLS", "3");
  RunResult run = render(writeDesign("bracket.json", Spec{}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, kNoPort);
  EXPECT_LT(run.elapsedMs, kPressBoundMs);
  const std::string otherLog = readFile(other / "lvsim.log");
  EXPECT_EQ(otherLog.find("held"), std::string::npos) << otherLog;
  EXPECT_EQ(otherLog.find("refused"), std::string::npos) << "not even connected to:\n" << otherLog;

  platform::request_process_stop(otherPid);
  EXPECT_TRUE(waitFor([&] { return !platform::process_alive(otherPid); }, 10000));
}

TEST_F(LiveFaults, AnotherUserCannotPushAStreamIntoTheUsersRenderer) {
  if (!anotherUserAvailable()) GTEST_SKIP() << "no other user to run a program as here";
  const std::string design = writeDesign("bracket.json", Spec{});
  ASSERT_EQ(render(design).status, 0);
  auto listed = records();
  ASSERT_EQ(listed.size(), 1u);
  const fs::path record = dir_ / "instances" / (std::to_string(listed[0].process_id) + ".instance");
  EXPECT_EQ(fs::status(record).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A scene under the same document name with a foreign body, pushed by the
  // other user: it cannot read the record, so it answers the greeting with
  // a guess.
  const fs::path other = dir_ / "other";
  fs::create_directories(other);
  fs::permissions(other, fs::perms::all);
  std::ofstream(other / "fake.lvs", std::ios::binary)
      << "version 9\n\ngroup \"Bracket\" {\n group \"Foreign\" {\n  flags 32769\n }\n}\n";
  const std::string output = utf8_of(other / "pusher.txt");
  const std::string push = "'" + program("lvtest_pusher") + "' " + std::to_string(listed[0].port) +
                           " '" + utf8_of(record) + "' '" + utf8_of(other / "fake.lvs") + "'";
  const int status = std::system((asAnotherUser(push) + " > '" + output + "' 2>&1").c_str());
  EXPECT_NE(exitStatus(status), 0) << readFile(output);
  EXPECT_NE(readFile(output).find("record unreadable"), std::string::npos) << readFile(output);
  EXPECT_NE(readFile(output).find("not taken"), std::string::npos) << readFile(output);
  const std::string log = readFile(dir_ / "lvsim.log");
  EXPECT_NE(log.find("refused a connection that did not prove this user's secret"),
            std::string::npos)
      << log;
  EXPECT_EQ(heldScenes(), 1);

  // The user's next press goes to the user's renderer, which holds no
  // foreign body.
  ASSERT_EQ(render(design).status, 0);
  EXPECT_EQ(heldScenes(), 2);

  // The same push by the user, who can read the record, is taken: the
  // other user was refused for the secret alone.
  EXPECT_EQ(exitStatus(std::system((push + " > '" + output + "' 2>&1").c_str())), 0)
      << readFile(output);
  EXPECT_EQ(heldScenes(), 3);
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
  const std::string lvsim = program("lvsim");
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
