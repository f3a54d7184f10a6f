// lvsim, the stand-in renderer: takes live-link streams on the loopback
// interface and holds one scene per document name, as the renderer would.
//
//   lvsim [--version N] [--dump DIR] [--preview DIR] [--log FILE] [--max-stream-mib N]
//         [--max-scenes N] [--max-held-mib N]
//   lvsim install [--reg FILE] [--version N]... [--executable PATH]
//                 [--bin-folder DIR] [--resource-folder DIR]
//                 [--ports FIRST-LAST] [--instances DIR]
//
// See docs/live-link.md.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "livelink/Installation.h"
#include "livelink/Instances.h"
#include "livelink/Protocol.h"
#include "livelink/SceneStore.h"
#include "lvsim_preview.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/fs.h"
#include "platform/process_control.h"
#include "platform/program.h"
#include "platform/registry.h"
#include "platform/socket.h"
#include "sceneapi/dev/lumivex_discovery.h"

namespace {

constexpr int kDefaultVersion = 9;
// A connection that says nothing useful is dropped quickly: the hello must
// come at once, and the first frame of a stream soon after (the library
// sends the first bytes as soon as it has them).
constexpr unsigned kHelloTimeoutMs = 1500;
constexpr unsigned kFirstFrameTimeoutMs = 2000;
constexpr unsigned kIdleTimeoutMs = 15000;
constexpr unsigned kAcceptPollMs = 200;
constexpr unsigned kShutdownGraceMs = 3000;
constexpr uint64_t kDefaultMaxStreamMiB = 256;
// Connections open at once; more are closed at once, so a flood of clients
// cannot exhaust threads or memory. Streams have slots of their own, so
// queries are answered even while every stream slot is taken.
constexpr int kMaxConnections = 64;
constexpr int kMaxStreams = 16;
// Held scenes: at most this many, and at most this many bytes of memory
// together; the scene taken least recently goes first (SceneStore::Limits).
constexpr size_t kDefaultMaxScenes = 32;
constexpr uint64_t kDefaultMaxHeldMiB = 1024;
// Texts from a stream (a document name, a reading problem) reach the log
// only clipped and with every byte outside printable ASCII replaced.
constexpr size_t kMaxLoggedText = 80;
// Whole lines that carry such a text (a path made from a document name).
constexpr size_t kMaxLoggedLine = 400;

struct Options {
  std::optional<int> version;
  std::string dump_folder;
  std::string preview_folder;  // a PNG picture of each scene taken goes here
  std::string log_file;
  uint64_t max_stream_bytes = kDefaultMaxStreamMiB << 20;
  size_t max_scenes = kDefaultMaxScenes;
  uint64_t max_held_bytes = kDefaultMaxHeldMiB << 20;
};

std::string loggable(const std::string& text, size_t limit = kMaxLoggedText) {
  std::string out;
  for (char c : text) {
    if (out.size() >= limit) {
      out += "...";
      break;
    }
    out += c >= 0x20 && c < 0x7f ? c : '?';
  }
  return out;
}

// Log lines go to standard error, or with --log to that file only: a renderer
// started by the host shares the host's standard error.
class Log {
 public:
  void open(const std::string& path) { file_ = platform::open_file(path, "ab"); }
  ~Log() {
    if (file_) std::fclose(file_);
  }
  void line(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string stamped = "lvsim: " + text + "\n";
    std::FILE* out = file_ ? file_ : stderr;
    std::fputs(stamped.c_str(), out);
    std::fflush(out);
  }

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

std::optional<long long> parse_number(const char* text) {
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (*end != '\0') return std::nullopt;
  return value;
}

int usage(const char* problem) {
  std::fprintf(stderr,
               "lvsim: %s\n"
               "usage: lvsim [--version N] [--dump DIR] [--preview DIR] [--log FILE]\n"
               "             [--max-stream-mib N] [--max-scenes N] [--max-held-mib N]\n"
               "       lvsim install [--reg FILE] [--version N]... [--executable PATH]\n"
               "             [--bin-folder DIR] [--resource-folder DIR] [--ports FIRST-LAST]\n"
               "             [--instances DIR]\n",
               problem);
  return 2;
}

int install(int argc, char** argv) {
  std::string reg_path, instances;
  std::vector<int> versions;
  livelink::Installation base;
  base.executable = platform::executable_path().value_or(argv[0]);
  base.first_port = 47600;
  base.last_port = 47609;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!value) return usage(("missing value after " + arg).c_str());
    ++i;
    if (arg == "--reg") {
      reg_path = value;
    } else if (arg == "--version") {
      auto v = parse_number(value);
      if (!v || *v < 1 || *v > 1000) return usage("--version takes a number from 1 to 1000");
      versions.push_back(static_cast<int>(*v));
    } else if (arg == "--executable") {
      base.executable = value;
    } else if (arg == "--bin-folder") {
      base.bin_folder = value;
    } else if (arg == "--resource-folder") {
      base.resource_folder = value;
    } else if (arg == "--instances") {
      instances = value;
    } else if (arg == "--ports") {
      std::string range = value;
      size_t dash = range.find('-');
      auto first = parse_number(range.substr(0, dash).c_str());
      auto last = dash == std::string::npos ? first : parse_number(range.substr(dash + 1).c_str());
      if (!first || !last || *first < 1 || *last > 65535 || *last < *first) {
        return usage("--ports takes FIRST-LAST within 1 to 65535");
      }
      base.first_port = static_cast<int>(*first);
      base.last_port = static_cast<int>(*last);
    } else {
      return usage(("unknown option " + arg).c_str());
    }
  }
  // Without --reg the installation goes where the add-in looks by default.
  const bool default_place = reg_path.empty();
  if (default_place) {
    reg_path = platform::default_registry_file("lvsim.reg").value_or("");
    if (reg_path.empty()) {
      std::fprintf(stderr,
                   "lvsim: this system names no place for the installation; give --reg FILE\n");
      return 1;
    }
  }
  if (versions.empty()) versions.push_back(kDefaultVersion);
  // The registry is read from anywhere: every path in it is absolute.
  base.executable = platform::absolute_path(base.executable);
  if (base.bin_folder.empty()) base.bin_folder = platform::folder_of(base.executable);
  base.bin_folder = platform::absolute_path(base.bin_folder);
  if (base.resource_folder.empty()) base.resource_folder = base.bin_folder;
  base.resource_folder = platform::absolute_path(base.resource_folder);
  // The instance folder is always named, so renderer and add-in agree on it
  // whatever their environments.
  if (instances.empty()) instances = livelink::default_instance_folder();
  if (instances.empty()) {
    std::fprintf(stderr, "lvsim: no private folder for instance records; give --instances DIR\n");
    return 1;
  }
  instances = platform::absolute_path(instances);
  std::vector<livelink::Installation> installations;
  for (int v : versions) {
    livelink::Installation i = base;
    i.version = v;
    installations.push_back(i);
  }
  if (!platform::make_folders(platform::folder_of(reg_path))) {
    std::fprintf(stderr, "lvsim: could not create the folder %s\n",
                 platform::folder_of(reg_path).c_str());
    return 1;
  }
  if (!platform::write_file_atomically(reg_path,
                                       livelink::installation_reg(installations, instances))) {
    std::fprintf(stderr, "lvsim: could not write %s\n", reg_path.c_str());
    return 1;
  }
  // Where the registry is a real one, the default place is only where the
  // file is kept: it counts once imported.
  if (default_place && !platform::registry_reads_files() &&
      !platform::import_registry_file(reg_path)) {
    std::fprintf(stderr, "lvsim: could not import %s into the registry\n", reg_path.c_str());
    return 1;
  }
  std::printf("lvsim: installation written to %s\n", reg_path.c_str());
  return 0;
}

class Renderer {
 public:
  Renderer(const Options& options, Log& log)
      : options_(options), log_(log), store_({options.max_scenes, options.max_held_bytes}) {}

  int run() {
    // Started without --version (as the add-in starts a renderer), lvsim
    // serves the version of the installation that names it as its program.
    if (!options_.version) {
      options_.version = livelink::installed_version_of(platform::executable_path().value_or(""))
                             .value_or(kDefaultVersion);
    }
    const int version = *options_.version;
    if (!lumivex::choose_installation(version, version)) {
      log_.line("no LumiVex " + std::to_string(version) +
                " installation in the registry (see lvsim install)");
      return 3;
    }
    int first = -1, last = -1;
    int status = lumivex::lookup_live_link_ports(version, version, first, last);
    if (status == lumivex::kOnlyFirstPortRead) last = first;
    if (status < lumivex::kOnlyFirstPortRead || first < 1 || last < first || last > 65535) {
      log_.line("the installation has no usable live-link port range");
      return 3;
    }
    std::optional<platform::Socket> listener;
    int port = first;
    for (; port <= last && !listener; ++port) listener = platform::Socket::listen_loopback(port);
    --port;
    if (!listener) {
      log_.line("no free port from " + std::to_string(first) + " to " + std::to_string(last));
      return 4;
    }
    if (!options_.dump_folder.empty() && !platform::make_folders(options_.dump_folder)) {
      log_.line("cannot create the dump folder " + options_.dump_folder);
      return 5;
    }
    if (!options_.preview_folder.empty() && !platform::make_folders(options_.preview_folder)) {
      log_.line("cannot create the preview folder " + options_.preview_folder);
      return 5;
    }
    if (!options_.preview_folder.empty()) {
      previews_ = std::make_unique<PreviewWorker>(
          options_.preview_folder,
          [this](const std::string& line) { log_.line(loggable(line, kMaxLoggedLine)); });
    }
    const std::string folder = livelink::instance_folder();
    if (folder.empty()) {
      log_.line(
          "no private folder for instance records (it must belong to this user and be "
          "writable by no one else)");
      return 5;
    }
    livelink::remove_stale_records(folder);
    const int64_t pid = platform::current_process_id();
    // The record carries the secret that clients must prove, and is written
    // before the first connection is taken, so a client that finds this
    // renderer on its port can check it.
    const std::string secret = livelink::new_secret();
    if (secret.empty()) {
      log_.line("no random secret for the instance record");
      return 5;
    }
    secret_ = livelink::secret_bytes(secret).value_or("");
    port_ = port;
    livelink::InstanceRecord record{version, pid, port, secret};
    record.max_stream_bytes = options_.max_stream_bytes;
    if (!livelink::publish_instance(folder, record)) {
      log_.line("cannot record the instance in " + folder);
      return 5;
    }
    log_.line("version " + std::to_string(version) + " listening on 127.0.0.1:" +
              std::to_string(port) + ", process " + std::to_string(pid));

    while (!platform::stop_requested()) {
      std::optional<platform::Socket> client = listener->accept_connection(kAcceptPollMs);
      if (!client) continue;
      if (active_ >= kMaxConnections) {
        log_.line("refused a connection: " + std::to_string(kMaxConnections) + " already open");
        continue;
      }
      ++active_;
      try {
        std::thread([this, socket = std::move(*client)]() mutable {
          serve_safely(socket);
          socket.close();
          --active_;
        }).detach();
      } catch (const std::exception&) {
        --active_;  // no thread for it: the connection closes with the lambda
        log_.line("refused a connection: no thread to serve it");
      }
    }
    listener->close();
    livelink::withdraw_instance(folder, pid);
    log_.line("stopping");
    // Connections still open get a moment; a stream cut by the exit is dropped.
    for (unsigned waited = 0; active_ > 0 && waited < kShutdownGraceMs; waited += 50) {
      platform::sleep_milliseconds(50);
    }
    if (active_ > 0) {
      log_.line("leaving " + std::to_string(active_.load()) + " connection(s) unfinished");
      std::fflush(nullptr);
      std::_Exit(0);
    }
    return 0;
  }

 private:
  // A stream slot for the life of the object, if one was free.
  class StreamSlot {
   public:
    explicit StreamSlot(std::atomic<int>& streams) : streams_(streams) {
      taken_ = ++streams_ <= kMaxStreams;
    }
    ~StreamSlot() { --streams_; }
    bool taken() const { return taken_; }

   private:
    std::atomic<int>& streams_;
    bool taken_ = false;
  };

  // Running out of memory ends the one connection that needed it: the held
  // scenes, the instance record and every other connection stay.
  void serve_safely(platform::Socket& socket) {
    try {
      serve(socket);
    } catch (const std::bad_alloc&) {
      log_.line("a connection was dropped: out of memory");
      try {
        livelink::send_frame(socket, livelink::FrameType::rejected,
                             "the renderer ran out of memory");
      } catch (...) {
      }
    } catch (const std::exception& error) {
      log_.line("a connection was dropped: " + loggable(error.what()));
    }
  }

  void serve(platform::Socket& socket) {
    // The hello, the greeting and the client's proof of the secret, all
    // within one short deadline; a client that cannot prove the secret of
    // this renderer's record (another user's program) gets nothing.
    std::optional<livelink::Hello> hello =
        livelink::accept_client(socket, secret_, port_, kHelloTimeoutMs);
    if (!hello) {
      log_.line("refused a connection that did not prove this user's secret");
      return;
    }
    if (hello->request == livelink::Request::query) {
      std::string xml;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        xml = store_.scene_xml(*options_.version, platform::current_process_id());
      }
      livelink::send_frame(socket, livelink::FrameType::xml, xml);
      return;
    }
    // A stream slot is taken only once the stream has begun, so connections
    // that greet and then say nothing never keep a real client out.
    if (!socket.wait_readable(kFirstFrameTimeoutMs)) {
      log_.line("stream of link " + std::to_string(hello->link_number) +
                " dropped: the client sent nothing after its hello");
      return;
    }
    StreamSlot slot(streams_);
    if (!slot.taken()) {
      const std::string problem = "already receiving " + std::to_string(kMaxStreams) + " streams";
      log_.line("stream of link " + std::to_string(hello->link_number) + " refused: " + problem);
      livelink::send_frame(socket, livelink::FrameType::rejected, problem);
      return;
    }
    livelink::ReceivedStream stream =
        livelink::receive_stream(socket, kIdleTimeoutMs, options_.max_stream_bytes, &in_flight_);
    // A complete stream counts against the stream limit until the store has
    // taken it, waiting for the lock included.
    struct ShareBack {
      std::atomic<uint64_t>& in_flight;
      uint64_t share;
      ~ShareBack() { in_flight -= share; }
    } share_back{in_flight_, stream.in_flight_share};
    if (!stream.complete) {
      log_.line("stream of link " + std::to_string(hello->link_number) +
                " dropped: " + loggable(stream.problem));
      livelink::send_frame(socket, livelink::FrameType::rejected, stream.problem);
      return;
    }
    livelink::SceneStore::Outcome outcome;
    std::shared_ptr<const livelink::SceneNodes> held;
    uint64_t turn = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      outcome = store_.take_stream(stream.text);
      if (outcome.accepted && (!options_.dump_folder.empty() || previews_)) {
        held = store_.held_scene(outcome.name);
        turn = output_.take_turn();
      }
    }
    for (const livelink::SceneStore::Dropped& dropped : outcome.dropped) {
      log_.line("scene \"" + loggable(dropped.name) + "\" dropped (" +
                std::to_string(dropped.bytes) + " bytes): more than " +
                std::to_string(options_.max_scenes) + " scenes or " +
                std::to_string(options_.max_held_bytes) + " bytes held");
    }
    if (held) write_out(turn, outcome.name, *held);
    if (!outcome.accepted) {
      log_.line("stream of " + std::to_string(stream.text.size()) +
                " bytes refused: " + loggable(outcome.problem));
      livelink::send_frame(socket, livelink::FrameType::rejected, outcome.problem);
      return;
    }
    std::string note = "scene \"" + loggable(outcome.name) + "\" held (" +
                       std::to_string(stream.text.size()) + " bytes)";
    if (outcome.unmatched > 0) {
      note += "; " + std::to_string(outcome.unmatched) +
              " unchanged component(s) had nothing held to keep";
    }
    log_.line(note);
    livelink::send_frame(socket, livelink::FrameType::accepted, {});
  }

  // The held scene is written out (the dump, the picture) without the
  // store's lock, so queries and other streams never wait for it; turns
  // taken under that lock keep the files in the order of the streams.
  void write_out(uint64_t turn, const std::string& name, const livelink::SceneNodes& scene) {
    Turnstile::Turn in_turn(output_, turn);
    std::string text = livelink::scene_file_text(scene);
    in_turn.wait();
    if (!options_.dump_folder.empty()) {
      std::string path = platform::join_path(options_.dump_folder, livelink::scene_file_name(name));
      if (!platform::write_file_atomically(path, text)) {
        log_.line("could not write " + loggable(path, kMaxLoggedLine));
      }
    }
    // The picture is drawn by the preview worker; the client's answer never
    // waits for it.
    if (previews_) previews_->submit(name, std::move(text));
  }

  // Turns handed out in order; each holder waits for the turns before its
  // own to be over. A turn is over when its holder goes, however it goes.
  class Turnstile {
   public:
    uint64_t take_turn() {
      std::lock_guard<std::mutex> lock(mutex_);
      return next_turn_++;
    }

    class Turn {
     public:
      Turn(Turnstile& turnstile, uint64_t turn) : turnstile_(turnstile), turn_(turn) {}
      ~Turn() {
        std::lock_guard<std::mutex> lock(turnstile_.mutex_);
        turnstile_.over_.insert(turn_);
        while (turnstile_.over_.erase(turnstile_.current_) != 0) ++turnstile_.current_;
        turnstile_.changed_.notify_all();
      }
      Turn(const Turn&) = delete;
      Turn& operator=(const Turn&) = delete;
      void wait() {
        std::unique_lock<std::mutex> lock(turnstile_.mutex_);
        turnstile_.changed_.wait(lock, [&] { return turnstile_.current_ == turn_; });
      }

     private:
      Turnstile& turnstile_;
      uint64_t turn_;
    };

   private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t next_turn_ = 0;
    uint64_t current_ = 0;
    std::set<uint64_t> over_;  // turns over before their time
  };

  Options options_;
  Log& log_;
  std::string secret_;  // this instance's secret, which clients prove
  int port_ = 0;
  std::unique_ptr<PreviewWorker> previews_;
  std::mutex mutex_;
  livelink::SceneStore store_;
  Turnstile output_;
  std::atomic<int> active_{0};
  std::atomic<int> streams_{0};
  std::atomic<uint64_t> in_flight_{0};  // bytes of the streams being received
};

}  // namespace

int main(int argc, char** argv) {
  platform::make_write_failures_errors();
  if (argc > 1 && std::strcmp(argv[1], "install") == 0) return install(argc, argv);
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!value) return usage(("missing value after " + arg).c_str());
    ++i;
    if (arg == "--version") {
      auto v = parse_number(value);
      if (!v || *v < 1 || *v > 1000) return usage("--version takes a number from 1 to 1000");
      options.version = static_cast<int>(*v);
    } else if (arg == "--dump") {
      options.dump_folder = value;
    } else if (arg == "--preview") {
      options.preview_folder = value;
    } else if (arg == "--log") {
      options.log_file = value;
    } else if (arg == "--max-stream-mib") {
      auto v = parse_number(value);
      if (!v || *v < 1 || *v > 65536) return usage("--max-stream-mib takes 1 to 65536");
      options.max_stream_bytes = static_cast<uint64_t>(*v) << 20;
    } else if (arg == "--max-scenes") {
      auto v = parse_number(value);
      if (!v || *v < 1 || *v > 100000) return usage("--max-scenes takes 1 to 100000");
      options.max_scenes = static_cast<size_t>(*v);
    } else if (arg == "--max-held-mib") {
      auto v = parse_number(value);
      if (!v || *v < 1 || *v > 1048576) return usage("--max-held-mib takes 1 to 1048576");
      options.max_held_bytes = static_cast<uint64_t>(*v) << 20;
    } else {
      return usage(("unknown option " + arg).c_str());
    }
  }
  platform::install_stop_handler();
  Log log;
  if (!options.log_file.empty()) log.open(options.log_file);
  return Renderer(options, log).run();
}
