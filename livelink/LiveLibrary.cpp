// The development live-link library: a replacement for the renderer's own,
// loaded by the add-in's loader as orvlumivexlive6_64.so. Its scene API
// writes the scene text (raw arrays on) over a TCP connection to a running
// stand-in renderer; its query interface lists the running instances from
// their records and asks one of them for the scenes it holds.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "livelink/Instances.h"
#include "livelink/Protocol.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "sceneapi/ForwardingSceneApi.h"
#include "sceneapi/NullSceneApi.h"
#include "sceneapi/lumivexlive.h"
#include "sceneapi/orvScene_api_file.h"

namespace {

// connect's budget counts attempts, a quarter of a second apart, each
// allowed one second to connect; at most this many. Only a refused or
// failed connection is tried again: a listener that takes the connection
// and does not greet like a renderer is left at once.
constexpr int kMaxConnectAttempts = 20;
constexpr unsigned kConnectTimeoutMs = 1000;
constexpr unsigned kAttemptPauseMs = 250;
constexpr unsigned kGreetingTimeoutMs = 1000;
// How long disconnect waits for the renderer to take the scene: reading
// and merging a stream takes time in proportion to its size.
constexpr unsigned kReplyBaseTimeoutMs = 10000;
constexpr uint64_t kReplyBytesPerSecond = 4u << 20;
constexpr unsigned kReplyMaxTimeoutMs = 120000;
// A query of one instance, from connecting to its answer.
constexpr unsigned kQueryTimeoutMs = 2000;
constexpr uint32_t kMaxSceneXml = 16u << 20;

unsigned reply_timeout_ms(uint64_t bytes_sent) {
  const uint64_t extra = bytes_sent / kReplyBytesPerSecond * 1000;
  return static_cast<unsigned>(std::min<uint64_t>(kReplyBaseTimeoutMs + extra, kReplyMaxTimeoutMs));
}

// A connection to a renderer instance that has proved, in its greeting, the
// secret of one of the user's instance records for that port; empty for
// anything else on the port. Without such a record nothing is tried: no
// renderer of this user listens there (a renderer records itself before it
// takes connections, so one just launched is found on a later attempt).
std::optional<platform::Socket> open_renderer_connection(const std::string& host, int port,
                                                         int attempts, livelink::Request request,
                                                         uint32_t link_number) {
  std::optional<platform::Socket> socket;
  std::vector<std::string> secrets;
  for (int attempt = 0; attempt < attempts && !socket; ++attempt) {
    if (attempt > 0) platform::sleep_milliseconds(kAttemptPauseMs);
    secrets = livelink::secrets_for_port(livelink::instance_folder(), port);
    if (secrets.empty()) continue;
    socket = platform::Socket::connect_to(host, port, kConnectTimeoutMs);
  }
  if (!socket ||
      !livelink::greet_renderer(*socket, request, link_number, port, secrets, kGreetingTimeoutMs)) {
    return std::nullopt;
  }
  return socket;
}

// Every operation goes to the text writer of the open connection, or, while
// there is none, to an idle scene API that refuses it.
class LiveSceneApi : public ForwardingSceneApi {
 public:
  LiveSceneApi() : ForwardingSceneApi(idle_) {}
  // Unloading the library while connected (a Render abandoned halfway) ends
  // here: the stream is cut without its end frame, so the renderer drops it.
  ~LiveSceneApi() override { drop_connection(); }

  bool connect(const char* host, int port, int budget) override {
    if (writer_ || !host) return false;
    int attempts = budget < 1 ? 1 : budget > kMaxConnectAttempts ? kMaxConnectAttempts : budget;
    std::optional<platform::Socket> socket =
        open_renderer_connection(host, port, attempts, livelink::Request::scene, link_number_);
    if (!socket) return false;
    socket_ = std::move(*socket);
    sink_ = std::make_unique<livelink::FrameSink>(socket_);
    writer_ = std::make_unique<orvScene_api_file>(sink_.get(), true);
    setTarget(*writer_);
    return true;
  }

  // Ends the stream and waits for the renderer's answer: true only when the
  // whole scene arrived and was taken.
  bool disconnect() override {
    if (!writer_) return false;
    setTarget(idle_);
    writer_.reset();
    bool sent = sink_->finish();
    socket_.shutdown_send();
    bool taken = false;
    if (sent) {
      livelink::Frame reply;
      taken = livelink::receive_frame(socket_, reply, reply_timeout_ms(sink_->bytes_written())) ==
                  livelink::FrameStatus::ok &&
              reply.type == livelink::FrameType::accepted;
    }
    drop_connection();
    return taken;
  }

  // The writer's answers, with or without a connection.
  int reserved_51() override { return 10; }
  int reserved_52() override { return 10; }
  int reserved_53() override { return 0; }
  // Before a connection the id is the link number, sent in the stream's hello.
  void id(unsigned id) override {
    if (writer_) {
      writer_->id(id);
    } else {
      link_number_ = id;
    }
  }

 private:
  // Closing without the end frame: the renderer drops what it received.
  void drop_connection() {
    setTarget(idle_);
    writer_.reset();
    socket_.close();
    sink_.reset();
  }

  NullSceneApi idle_;
  unsigned link_number_ = 0;
  platform::Socket socket_;
  std::unique_ptr<livelink::FrameSink> sink_;
  std::unique_ptr<orvScene_api_file> writer_;
};

class InstanceQuery : public LiveQuery {
 public:
  const char* listInstances() override {
    list_ = livelink::instances_xml(livelink::running_instances(livelink::instance_folder()));
    return list_.c_str();
  }

  bool openInstance(int64_t processId) override {
    for (const auto& record : livelink::running_instances(livelink::instance_folder())) {
      if (record.process_id == processId) {
        attached_ = record;
        return true;
      }
    }
    return false;
  }

  void closeInstance() override { attached_.reset(); }

  const char* instanceScene() override {
    if (!attached_ || attached_->port <= 0) return nullptr;
    const uint64_t start = platform::tick_milliseconds();
    auto socket =
        open_renderer_connection("127.0.0.1", attached_->port, 1, livelink::Request::query, 0);
    if (!socket) return nullptr;
    const uint64_t spent = platform::tick_milliseconds() - start;
    if (spent >= kQueryTimeoutMs) return nullptr;
    livelink::Frame reply;
    if (livelink::receive_frame(*socket, reply, static_cast<unsigned>(kQueryTimeoutMs - spent),
                                kMaxSceneXml) != livelink::FrameStatus::ok ||
        reply.type != livelink::FrameType::xml) {
      return nullptr;
    }
    scene_ = std::move(reply.payload);
    return scene_.c_str();
  }

 private:
  std::optional<livelink::InstanceRecord> attached_;
  std::string list_;
  std::string scene_;
};

class DevelopmentLiveLink : public LiveLink {
 public:
  orvScene_api* sceneApi() override { return &scene_; }
  LiveQuery* queryApi() override { return &query_; }

 private:
  LiveSceneApi scene_;
  InstanceQuery query_;
};

}  // namespace

extern "C" LiveLink* lumivex_live_initialize() {
  try {
    return new DevelopmentLiveLink;
  } catch (...) {
    return nullptr;
  }
}
