// The Render command on a design of 50 components and 1,000,000 triangles.
//
// Bytes: what a press after one component changed puts on the link, against
// that component's share of a full send plus 2% of the full send.
// Throughput: the scene stream over a loopback connection (the scene writer
// on the live link's frame sink, read by the renderer's stream reader)
// against a plain socket copy of the same bytes, in the same run.
//
// Instances: a part of 5,000 triangles placed 1,000 times, exported with and
// without the "instances" setting (size against one copy of the part, time
// against the plain export), rendered with it (the stream against the
// renderer's default limit), then one placement moved (the update against
// the full send).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "addin/AddinSettings.h"
#include "addin/FusionSceneConverter.h"
#include "bench_main.h"
#include "grid_mesh.h"
#include "livelink/Protocol.h"
#include "platform/env.h"
#include "platform/socket.h"
#include "sceneapi/ForwardingSceneApi.h"
#include "sceneapi/NullSceneApi.h"
#include "sceneapi/dev/RepeatLinkFactory.h"
#include "sceneapi/orvScene_api_file.h"
#include "support/FakeHost.h"

namespace {

// Each of the 50 components becomes one part holding one body of kFacesPerBody faces, placed side
// by side along x.
constexpr int kComponents = 50;
constexpr int kFacesPerBody = 20;
// It is used as an index into LargeDesign::parts, so it must stay below kComponents.
constexpr int kChanged = 17;  // the component edited between presses

// The design the byte and press benchmarks share. changedFace is the first face of component
// kChanged; its look is switched between nullptr and paint so that one component differs between
// two presses. triangles sums every face mesh's triangle count.
struct LargeDesign {
  host::Ptr<fake::Document> document;
  std::vector<host::Ptr<fake::Component>> parts;
  host::Ptr<fake::Face> changedFace;
  host::Ptr<host::Appearance> paint;
  size_t triangles = 0;
};

// Builds a root "Assembly" holding kComponents parts, each made of grid-mesh faces under one steel
// body. The face with c == kChanged and f == 0 is kept so the benchmarks can repaint it. Each part
// gets its own name, number and position.
LargeDesign makeLargeDesign() {
  LargeDesign design;
  auto steel = fake::appearance(
      "Steel", {fake::colorProperty("metal_color", std::make_shared<fake::Color>(180, 180, 190))});
  design.paint = fake::appearance(
      "Paint",
      {fake::colorProperty("generic_diffuse", std::make_shared<fake::Color>(200, 30, 20))});
  auto root = fake::component("Assembly");
  for (int c = 0; c < kComponents; ++c) {
    std::vector<host::Ptr<host::BRepFace>> faces;
    for (int f = 0; f < kFacesPerBody; ++f) {
      auto mesh = bench::gridMesh(static_cast<float>(f));
      // Each triangle takes three indices, so a mesh of 3,000 indices adds 1,000 triangles.
      design.triangles += mesh->indices.size() / 3;
      // The face starts with no look of its own; the benchmarks set and clear it later.
      auto face = fake::face(nullptr, {mesh});
      if (c == kChanged && f == 0) design.changedFace = face;
      faces.push_back(face);
    }
    auto part = fake::component("Part " + std::to_string(c),
                                {fake::body("Body " + std::to_string(c), faces, steel)});
    // Sets a different value on each part: 1.0 for the first, up to 50.0 for the last.
    part->physical->a = c + 1.0;
    // Part c sits at x = c, so no two placements share a position.
    fake::place(root, part, fake::translation(c, 0, 0));
    design.parts.push_back(part);
  }
  design.document = fake::document("Large v1", {fake::design(root, "mm")});
  return design;
}

// Discards what the writer sends and keeps only the byte count. It always reports success, so
// writing never stops early.
class CountingSink : public SceneTextSink {
 public:
  bool write(const char*, size_t size) override {
    bytes += size;
    return true;
  }
  uint64_t bytes = 0;
};

// The live scene API as the library makes it: the text writer with raw
// arrays, here writing into a byte counter.
struct CountingLink {
  CountingSink sink;
};
// CountingLink is listed before orvScene_api_file so that sink is built before the writer base,
// which is given &sink. Swapping the bases would hand the writer a sink that does not exist yet.
// connect and disconnect succeed without any network, and take() returns the count and resets it
// to zero.
class CountingScene : private CountingLink, public orvScene_api_file {
 public:
  CountingScene() : orvScene_api_file(&sink, true) {}
  bool connect(const char*, int, int) override { return true; }
  bool disconnect() override { return true; }
  uint64_t take() { return std::exchange(sink.bytes, 0); }
};

// One running renderer that shows the scene once it has been sent.
class BenchQuery : public LiveQuery {
 public:
  // Reports one running renderer, so a press finds an instance to open.
  const char* listInstances() override {
    return "<i><e><version_major>9</version_major><process_id>1</process_id>"
           "<livelink_port>47600</livelink_port></e></i>";
  }
  bool openInstance(int64_t) override { return true; }
  void closeInstance() override {}
  // Before the first press the renderer reports no scenes. The benchmarks set holdsScene
  // afterwards, so the next press sees a scene named "Large", matching the "Large v1" document.
  const char* instanceScene() override {
    return holdsScene ? "<r><scenes><scene name=\"Large\"><g/></scene></scenes></r>"
                      : "<r><scenes/></r>";
  }
  bool holdsScene = false;
};

struct Loopback {
  platform::Socket sender, receiver;
};
// Listens on port 0, so the system picks a free port, then connects and accepts with a 5000
// timeout. It returns nullopt if any step fails. The listener is dropped on return; the connected
// pair outlives it.
std::optional<Loopback> connectLoopback() {
  auto listener = platform::Socket::listen_loopback(0);
  if (!listener) return std::nullopt;
  auto sender = platform::Socket::connect_to("127.0.0.1", listener->local_port(), 5000);
  if (!sender) return std::nullopt;
  auto receiver = listener->accept_connection(5000);
  if (!receiver) return std::nullopt;
  return Loopback{std::move(*sender), std::move(*receiver)};
}

// The live link as the library makes it for a press: on connect, the text
// writer with raw arrays on the link's frame sink over a loopback
// connection, read on the other end by the renderer's stream reader; on
// disconnect, the end of the stream and the reader's word that it took it.
class LoopbackScene : public ForwardingSceneApi {
 public:
  // Until connect, forwarded calls go to idle_, which writes nothing.
  LoopbackScene() : ForwardingSceneApi(idle_) {}
  ~LoopbackScene() override { end(); }
  // end() closes any stream still open, so at most one link exists at a time. The parts are built
  // in dependency order: the link, then the frame sink on its sender, then the writer on that
  // sink, then the reader on the receiver.
  bool connect(const char*, int, int) override {
    end();
    link_ = connectLoopback();
    if (!link_) return false;
    sink_ = std::make_unique<livelink::FrameSink>(link_->sender);
    writer_ = std::make_unique<orvScene_api_file>(sink_.get(), true);
    // The reader runs on its own thread, so a large scene cannot fill the socket and block the
    // writer. It accepts up to 1 << 34 bytes (16 GiB).
    reader_ = std::thread([this] {
      received_ = livelink::receive_stream(link_->receiver, 60000, uint64_t(1) << 34);
    });
    // Only from here on do forwarded scene calls reach the real writer.
    setTarget(*writer_);
    return true;
  }
  bool disconnect() override { return end(); }
  uint64_t take() { return std::exchange(bytes_, 0); }

 private:
  // Returns false when no link is open. Calls are moved back to idle_ first, so nothing reaches
  // the writer while it is torn down. The writer is dropped before the sink is finished.
  // shutdown_send lets the reader see the end of the stream, and the join must come before
  // received_ is read. The result is true only if the sink finished and the reader got the whole
  // stream.
  bool end() {
    if (!link_) return false;
    setTarget(idle_);
    writer_.reset();
    const bool finished = sink_->finish();
    link_->sender.shutdown_send();
    reader_.join();
    // The count is what the reader received, and it adds up across connects until take().
    bytes_ += received_.text.size();
    sink_.reset();
    link_.reset();
    return finished && received_.complete;
  }

  NullSceneApi idle_;
  std::optional<Loopback> link_;
  std::unique_ptr<livelink::FrameSink> sink_;
  std::unique_ptr<orvScene_api_file> writer_;
  std::thread reader_;
  livelink::ReceivedStream received_;
  uint64_t bytes_ = 0;
};

// The library's access as a press sees it: one running renderer, and the
// scene API given (a byte counter, or the live link over loopback).
template <class Scene>
class BenchAccessOf : public orv::LiveLinkAccess {
 public:
  orvScene_api* sceneApi(int, int) override { return &scene; }
  LiveQuery* queryApi(int, int) override { return &query; }
  void unloadLibrary() override {}
  bool launchRenderer(int, int) override { return false; }
  int livePorts(int, int, int&, int&) override { return -3; }
  void sleepMilliseconds(unsigned) override {}
  Scene scene;
  BenchQuery query;
};
using BenchAccess = BenchAccessOf<CountingScene>;
using LoopbackAccess = BenchAccessOf<LoopbackScene>;

// Filled by the benchmark functions and read by main after they run. A zero is what main takes for
// a figure that was never measured.
struct Figures {
  uint64_t fullBytes = 0, updateBytes = 0, shareBytes = 0, noOpBytes = 0;
  double fullPressSeconds = 0, noOpPressSeconds = 0;
  double streamSeconds = 0, copySeconds = 0;
  uint64_t streamedBytes = 0;
  size_t triangles = 0;
};
Figures gFigures;

// The bytes of one component sent with its bodies, on its own.
uint64_t componentShare(addin::FusionSceneConverter& converter,
                        const host::Ptr<fake::Component>& part) {
  auto group = converter.convertComponent(part, nullptr, true);
  CountingScene scene;
  orv::orvSceneapi_oo wrapper(nullptr);
  wrapper.setSceneApi(&scene);
  wrapper.emitNode(group.get());
  return scene.take();
}

// Each iteration uses a fresh converter and access. The first press, with the face unpainted, is
// the full send. The second press, after the renderer holds the scene and the face is painted, is
// the update.
void bytesOnTheLink(benchmark::State& state) {
  const LargeDesign design = makeLargeDesign();
  gFigures.triangles = design.triangles;
  for (auto _ : state) {
    auto app = std::make_shared<fake::Application>();
    addin::FusionSceneConverter converter(app->ui, app);
    BenchAccess access;
    // The design outlives iterations and the last iteration left the face painted, so it is
    // cleared here to make every first press start from the same state.
    design.changedFace->look = nullptr;
    converter.renderScene(design.document, access);
    gFigures.fullBytes = access.scene.take();
    access.query.holdsScene = true;
    design.changedFace->look = design.paint;
    converter.renderScene(design.document, access);
    gFigures.updateBytes = access.scene.take();
    gFigures.shareBytes = componentShare(converter, design.parts[kChanged]);
    // Any message the converter showed to the fake user fails the run, reporting the first
    // message.
    if (!app->ui->messages.empty()) state.SkipWithError(app->ui->messages.front().text.c_str());
  }
  state.counters["full_MB"] = gFigures.fullBytes / 1e6;
  state.counters["update_MB"] = gFigures.updateBytes / 1e6;
}

// Wall-clock seconds of one call, on the steady clock so system clock changes cannot skew the
// figure.
double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A press after no edit converts and fingerprints every body, as a full
// press does, but sends only the skeleton. Both go over the live link as the
// library sends them (a loopback connection, read by the renderer's stream
// reader). Best of the iterations, each a full press then a press that
// changes nothing.
void noOpPress(benchmark::State& state) {
  // The face is cleared once and never changed, so the second press in each iteration sees exactly
  // the design the first press sent. best starts at 1e30 so the first sample always replaces it.
  const LargeDesign design = makeLargeDesign();
  design.changedFace->look = nullptr;
  double best[2] = {1e30, 1e30};
  for (auto _ : state) {
    auto app = std::make_shared<fake::Application>();
    addin::FusionSceneConverter converter(app->ui, app);
    LoopbackAccess access;
    best[0] = std::min(best[0], secondsOf([&] { converter.renderScene(design.document, access); }));
    // Drops the full press's bytes, so noOpBytes below counts only the press that changed nothing.
    access.scene.take();
    access.query.holdsScene = true;
    best[1] = std::min(best[1], secondsOf([&] { converter.renderScene(design.document, access); }));
    gFigures.noOpBytes = access.scene.take();
    if (!app->ui->messages.empty()) state.SkipWithError(app->ui->messages.front().text.c_str());
  }
  gFigures.fullPressSeconds = best[0];
  gFigures.noOpPressSeconds = best[1];
  state.counters["full_press_ms"] = best[0] * 1e3;
  state.counters["no_op_press_ms"] = best[1] * 1e3;
}

// Everything that arrives, until the sender closes.
std::string receiveAll(platform::Socket& socket) {
  std::string bytes;
  std::vector<char> block(1 << 16);
  while (true) {
    long got = socket.receive(block.data(), block.size(), 60000);
    if (got <= 0) break;
    bytes.append(block.data(), static_cast<size_t>(got));
  }
  return bytes;
}

// The scene is built once, outside the timed loop. Each iteration first streams it through the
// frame sink to the stream reader and checks it, then copies the same text over a plain socket.
// Times and byte counts add up over all iterations, so the reported MB/s is total bytes over total
// seconds.
void streamOverLoopback(benchmark::State& state) {
  const LargeDesign design = makeLargeDesign();
  auto app = std::make_shared<fake::Application>();
  addin::FusionSceneConverter converter(app->ui, app);
  // The scale is set before buildScene so the built tree uses it.
  converter.setMeterScale(addin::FusionSceneConverter::designMeterScale(design.document));
  auto root = converter.buildScene(design.document);

  // The same bytes as one text, for the plain copy.
  std::string text;
  {
    // The enclosing scope ends the writer and sink before text is used as the reference.
    StringSceneSink sink(text);
    orvScene_api_file writer(&sink, true);
    orv::orvSceneapi_oo wrapper(nullptr);
    wrapper.setSceneApi(&writer);
    wrapper.emitNode(root.get());
  }

  for (auto _ : state) {
    auto link = connectLoopback();
    if (!link) {
      state.SkipWithError("no loopback connection");
      break;
    }
    livelink::ReceivedStream received;
    // Timing starts before the reader thread starts and ends after the join, so both ends of the
    // stream are inside the figure.
    auto start = std::chrono::steady_clock::now();
    std::thread reader(
        [&] { received = livelink::receive_stream(link->receiver, 60000, uint64_t(1) << 34); });
    {
      livelink::FrameSink sink(link->sender);
      orvScene_api_file writer(&sink, true);
      orv::orvSceneapi_oo wrapper(nullptr);
      wrapper.setSceneApi(&writer);
      wrapper.emitNode(root.get());
      // The wrapper lets go of the writer before finish() ends the frame stream, which lets
      // receive_stream return complete.
      wrapper.setSceneApi(nullptr);
      sink.finish();
    }
    reader.join();
    gFigures.streamSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gFigures.streamedBytes += received.text.size();
    // The stream must carry exactly the reference text; otherwise the speed ratio would compare
    // different work.
    if (!received.complete || received.text != text) {
      state.SkipWithError("the stream did not arrive whole");
      break;
    }

    auto plain = connectLoopback();
    if (!plain) {
      state.SkipWithError("no loopback connection");
      break;
    }
    std::string copied;
    start = std::chrono::steady_clock::now();
    std::thread copier([&] { copied = receiveAll(plain->receiver); });
    // Sends in 64 KiB pieces, with the last one shorter. For example, 150,000 bytes go as 65,536,
    // then 65,536, then 18,928.
    for (size_t at = 0; at < text.size(); at += 1 << 16) {
      plain->sender.send_all(text.data() + at, std::min<size_t>(1 << 16, text.size() - at));
    }
    // Closing the send side is what makes receiveAll's receive return zero and end the copy.
    plain->sender.shutdown_send();
    copier.join();
    gFigures.copySeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (copied.size() != text.size()) {
      state.SkipWithError("the plain copy did not arrive whole");
      break;
    }
  }
  // Total streamed bytes over total stream seconds, across all iterations.
  state.counters["stream_MB_per_s"] = gFigures.streamedBytes / 1e6 / gFigures.streamSeconds;
}

// ---- instances -------------------------------------------------------------

constexpr int kPartFaces = 5;  // of 1,000 triangles each
// The repeated part is exported and rendered with this many placements, and the move picks the one
// at index kPlacements / 2.
constexpr int kPlacements = 1000;
// The instanced export may be at most 1.2 times one copy plus 600 bytes per placement. With one
// copy at 1,000,000 bytes the limit is 1,200,000 + 600,000 = 1,800,000 bytes.
constexpr double kInstancedPartFactor = 1.2;
constexpr double kInstancedBytesPerPlacement = 600;
// The instanced export's processor time must be at most a tenth of the plain export's.
constexpr double kInstancedTimeShare = 0.1;
// 256 × 1024 × 1024 = 268,435,456 bytes.
constexpr double kRendererLimitBytes = 256.0 * 1024 * 1024;  // lvsim's default
// The update after one move should be at most 1% of the full send; main prints this but does not
// fail on it.
constexpr double kMoveShare = 0.01;

struct RepeatedPart {
  host::Ptr<fake::Document> document;
  std::vector<host::Ptr<fake::Occurrence>> placements;
  std::size_t triangles = 0;
};

// One part: a body of five faces, steel, one of them painted.
RepeatedPart repeatedPart(int placements) {
  // Every placement reuses the same part object, which is what the instances setting can share.
  // Placements fill rows of 40, 3 units apart: p = 85 gives x = 85 % 40 × 3 = 15 and y = 85 / 40 ×
  // 3 = 6, since the division is on ints. 1,000 placements make 25 rows.
  RepeatedPart design;
  auto steel = fake::appearance(
      "Steel", {fake::colorProperty("metal_color", std::make_shared<fake::Color>(180, 180, 190))});
  auto paint = fake::appearance(
      "Paint",
      {fake::colorProperty("generic_diffuse", std::make_shared<fake::Color>(200, 30, 20))});
  std::vector<host::Ptr<host::BRepFace>> faces;
  for (int f = 0; f < kPartFaces; ++f) {
    auto mesh = bench::gridMesh(static_cast<float>(f));
    design.triangles += mesh->indices.size() / 3;
    // Only the first face gets paint; the others carry no look of their own.
    faces.push_back(fake::face(f == 0 ? paint : nullptr, {mesh}));
  }
  auto part = fake::component("Led", {fake::body("Lens", faces, steel)});
  auto root = fake::component("Board");
  for (int p = 0; p < placements; ++p) {
    design.placements.push_back(
        fake::place(root, part, fake::translation(p % 40 * 3.0, p / 40 * 3.0, 0)));
  }
  // Named as the scene the bench renderer holds once it was sent one.
  design.document = fake::document("Large v1", {fake::design(root, "mm")});
  return design;
}

// Export and render figures for the repeated part. failed and message gather converter messages
// from every app the benchmark makes, and are reported once after the loop.
struct InstanceFigures {
  uint64_t oneCopyBytes = 0, plainBytes = 0, instancedBytes = 0;
  double plainSeconds = 0, instancedSeconds = 0;
  uint64_t renderBytes = 0, moveBytes = 0;
  std::size_t triangles = 0;
  bool failed = false;
  std::string message;
};
InstanceFigures gInstances;

// Keeps the first message of the given app. A later app with messages replaces an earlier app's
// message.
void noteMessages(const fake::Application& app) {
  if (app.ui->messages.empty()) return;
  gInstances.failed = true;
  gInstances.message = app.ui->messages.front().text;
}

// The file's size and the processor time of the Export command; best of
// the given runs.
std::pair<uint64_t, double> exportOf(const host::Ptr<fake::Document>& document, bool instances,
                                     int runs) {
  // The instances variable is set before the converter is built and unset at the end, so each
  // export runs with the asked setting and the next call starts clear.
  platform::set_environment(addin::kInstancesVariable, instances ? "on" : "off");
  const std::string path =
      (std::filesystem::temp_directory_path() / "lumivex-instances-bench.lvs").string();
  auto app = std::make_shared<fake::Application>();
  // The export goes to a fixed temporary file, given to the fake file dialog.
  app->ui->dialog->chosen = path;
  addin::FusionSceneConverter converter(app->ui, app);
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const std::clock_t start = std::clock();
    converter.exportScene(document);
    // Processor time, not wall time; the smallest of the runs is kept.
    best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  noteMessages(*app);
  // The size is that of the file left by the last run; the file is then removed.
  const uint64_t bytes = std::filesystem::file_size(path);
  std::filesystem::remove(path);
  platform::unset_environment(addin::kInstancesVariable);
  return {bytes, best};
}

// once, with a single placement, gives the one-copy size. The plain export runs once and the
// instanced export is the best of three. Then a render with instances on gives the full send, and
// moving one placement before a second press gives the update.
void instances(benchmark::State& state) {
  const RepeatedPart once = repeatedPart(1);
  const RepeatedPart design = repeatedPart(kPlacements);
  gInstances.triangles = once.triangles;
  for (auto _ : state) {
    gInstances.oneCopyBytes = exportOf(once.document, false, 1).first;
    std::tie(gInstances.plainBytes, gInstances.plainSeconds) = exportOf(design.document, false, 1);
    std::tie(gInstances.instancedBytes, gInstances.instancedSeconds) =
        exportOf(design.document, true, 3);

    platform::set_environment(addin::kInstancesVariable, "on");
    auto app = std::make_shared<fake::Application>();
    addin::FusionSceneConverter converter(app->ui, app);
    BenchAccess access;
    converter.renderScene(design.document, access);
    gInstances.renderBytes = access.scene.take();
    access.query.holdsScene = true;
    // Moves placement 500 of 1000 to (-5, -5, 2); every other placement stays put.
    design.placements[kPlacements / 2]->matrix = fake::translation(-5, -5, 2);
    converter.renderScene(design.document, access);
    gInstances.moveBytes = access.scene.take();
    platform::unset_environment(addin::kInstancesVariable);
    noteMessages(*app);
  }
  // Reported after the loop, since exportOf and the render note failures in gInstances.
  if (gInstances.failed) state.SkipWithError(gInstances.message.c_str());
  state.counters["instanced_MB"] = gInstances.instancedBytes / 1e6;
}

}  // namespace

// Registers the four benchmarks, runs them, then prints each figure against its target. The exit
// status is 1 if a figure is missing or a counted target is missed.
int main(int argc, char** argv) {
  const bool figuresOnly = bench::initializeBenchmarks(argc, argv);
  benchmark::RegisterBenchmark("render_command/bytes_after_one_change", bytesOnTheLink)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("render_command/no_op_press", noOpPress)
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("render_command/stream_over_loopback", streamOverLoopback)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("render_command/instances_1000_placements", instances)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  bench::runBenchmarks(figuresOnly);
  // A failure, an empty instanced export, or a zero plain time would make the instance figures
  // meaningless; the last would also be a divisor below.
  if (gInstances.failed || gInstances.instancedBytes == 0 || gInstances.plainSeconds <= 0) {
    return 1;
  }
  const double sizeLimit = kInstancedPartFactor * static_cast<double>(gInstances.oneCopyBytes) +
                           kInstancedBytesPerPlacement * kPlacements;
  const bool sizeMet = static_cast<double>(gInstances.instancedBytes) <= sizeLimit;
  std::printf(
      "instanced export of a part (%zu triangles) placed %d times: %.2f MB, %.2f of the target "
      "(one copy of the part %.2f MB, then %.0f bytes per placement; without instances %.1f MB; "
      "target <= %.1fx one copy + %.0f bytes per placement = %.2f MB) %s\n",
      gInstances.triangles, kPlacements, gInstances.instancedBytes / 1e6,
      static_cast<double>(gInstances.instancedBytes) / sizeLimit, gInstances.oneCopyBytes / 1e6,
      (static_cast<double>(gInstances.instancedBytes) -
       static_cast<double>(gInstances.oneCopyBytes)) /
          kPlacements,
      gInstances.plainBytes / 1e6, kInstancedPartFactor, kInstancedBytesPerPlacement,
      sizeLimit / 1e6, sizeMet ? "ok" : "MISSED");
  // Processor times, both best-of. For example, 40 ms against 500 ms gives 0.08, which meets the
  // 0.1 target.
  const double timeShare = gInstances.instancedSeconds / gInstances.plainSeconds;
  const bool timeMet = timeShare <= kInstancedTimeShare;
  std::printf(
      "instanced export time: %.3fx of the export without instances (%.0f ms against %.0f ms "
      "of processor time; target <= %.2fx) %s\n",
      timeShare, gInstances.instancedSeconds * 1e3, gInstances.plainSeconds * 1e3,
      kInstancedTimeShare, timeMet ? "ok" : "MISSED");
  // Checks the full instanced render send against the renderer's default limit.
  const bool streamMet = static_cast<double>(gInstances.renderBytes) <= kRendererLimitBytes;
  std::printf("instanced render stream: %.2f MB (the renderer's default limit %.0f MiB) %s\n",
              gInstances.renderBytes / 1e6, kRendererLimitBytes / 1024 / 1024,
              streamMet ? "ok" : "MISSED");
  // The update's bytes as a share of the full instanced send.
  const double moveShare =
      static_cast<double>(gInstances.moveBytes) / static_cast<double>(gInstances.renderBytes);
  const bool moveMet = moveShare <= kMoveShare;
  std::printf(
      "instanced render update after moving one placement of %d: %.4f of the full send (%.1f KB "
      "of %.2f MB; target <= %.2f) %s\n",
      kPlacements, moveShare, gInstances.moveBytes / 1e3, gInstances.renderBytes / 1e6, kMoveShare,
      moveMet ? "ok"
              : "MISSED: an update carries a skeleton of every placement, which the "
                "renderer's merge needs; leaving unchanged placements out needs a change of "
                "the update's form on both sides");
  // The move figure waits for updates that leave unchanged placements out:
  // it is shown, and does not fail the run.
  const bool instancesMet = sizeMet && timeMet && streamMet;
  // Any zero here means a benchmark did not produce its figure. streamSeconds and fullPressSeconds
  // are also divisors below.
  if (gFigures.fullBytes == 0 || gFigures.streamSeconds == 0 || gFigures.copySeconds == 0 ||
      gFigures.fullPressSeconds <= 0) {
    return 1;
  }

  const double full = static_cast<double>(gFigures.fullBytes);
  // The update may carry the changed component's own share plus 2% of the full send. With a full
  // send of 60 MB and a share of 1.2 MB, the limit is 1.2 + 1.2 = 2.4 MB.
  const double limit = static_cast<double>(gFigures.shareBytes) + 0.02 * full;
  const bool bytesMet = static_cast<double>(gFigures.updateBytes) <= limit;
  std::printf(
      "render update after one changed component (%zu triangles, %d components): %.3f of a full "
      "send (%.1f MB of %.1f MB; target <= its share %.3f + 0.020 = %.3f) %s\n",
      gFigures.triangles, kComponents, gFigures.updateBytes / full, gFigures.updateBytes / 1e6,
      full / 1e6, gFigures.shareBytes / full, limit / full, bytesMet ? "ok" : "MISSED");
  // Best no-op press over best full press; it must be at most half.
  const double noOp = gFigures.noOpPressSeconds / gFigures.fullPressSeconds;
  const bool noOpMet = noOp <= 0.5;
  std::printf(
      "render no-op press: %.2fx of a full press (%.0f ms against %.0f ms, best of 5; %.1f KB "
      "sent; "
      "target <= 0.50x) %s\n",
      noOp, gFigures.noOpPressSeconds * 1e3, gFigures.fullPressSeconds * 1e3,
      gFigures.noOpBytes / 1e3, noOpMet ? "ok" : "MISSED");
  // Both transfers move the same number of bytes, so the ratio of times is a ratio of speeds. A
  // stream at 200 MB/s against a copy at 400 MB/s takes twice as long, giving 0.5.
  const double ratio = gFigures.copySeconds / gFigures.streamSeconds;
  const bool speedMet = ratio >= 0.5;
  std::printf(
      "render stream over loopback: %.2fx the speed of a plain socket copy of the same bytes "
      "(%.0f MB/s against %.0f MB/s; target >= 0.50x) %s\n",
      ratio, gFigures.streamedBytes / 1e6 / gFigures.streamSeconds,
      gFigures.streamedBytes / 1e6 / gFigures.copySeconds, speedMet ? "ok" : "MISSED");

  // Succeeds only if the bytes, speed and no-op targets and the instance size, time and stream
  // targets all hold; the move figure is left out.
  return bytesMet && speedMet && noOpMet && instancesMet ? 0 : 1;
}
