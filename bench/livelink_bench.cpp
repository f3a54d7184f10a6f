// Memory that lvsim holds for a scene, per byte of the stream it came from,
// for two streams: the Render command's stream of a design of 10 components
// and 200,000 triangles (meshes as array parameters), and a stream of the
// same meshes written element by element (an array of 600,000 triples). Each
// is taken by a scene store, and the bytes the store still holds afterwards
// (and at its peak while taking it) are counted by the program's own
// allocation functions. The figure is the worse of the two. Target: at most
// twice the stream's bytes. A third figure does the same for a stream of
// arrays in text form (numbers and short texts, element by element and as
// array parameters), with the memory lvsim counts against its cap for that
// scene beside it; its peak includes what reading the text costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "addin/FusionSceneConverter.h"
#include "bench_main.h"
#include "grid_mesh.h"
#include "livelink/SceneStore.h"
#include "sceneapi/orvScene_api_file.h"
#include "scenemodel/orvSceneapi_oo.h"
#include "support/FakeHost.h"

// ---- every allocation of the program, counted --------------------------------

namespace {

std::atomic<uint64_t> gLive{0};
std::atomic<uint64_t> gPeak{0};
constexpr size_t kHeader = 16;  // keeps the returned block aligned for any type

void* counted(size_t size) {
  void* block = std::malloc(size + kHeader);
  if (!block) throw std::bad_alloc();
  *static_cast<size_t*>(block) = size;
  const uint64_t live = gLive.fetch_add(size) + size;
  uint64_t peak = gPeak.load();
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void uncounted(void* pointer) {
  if (!pointer) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  gLive.fetch_sub(*static_cast<size_t*>(block));
  std::free(block);
}

}  // namespace

void* operator new(size_t size) { return counted(size); }
void* operator new[](size_t size) { return counted(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* pointer) noexcept { uncounted(pointer); }
void operator delete[](void* pointer) noexcept { uncounted(pointer); }
void operator delete(void* pointer, size_t) noexcept { uncounted(pointer); }
void operator delete[](void* pointer, size_t) noexcept { uncounted(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { uncounted(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { uncounted(pointer); }

namespace {

constexpr int kComponents = 10;
constexpr int kFacesPerBody = 20;

struct Figures {
  uint64_t streamBytes = 0;
  uint64_t heldBytes = 0;
  uint64_t peakBytes = 0;
  double held() const { return static_cast<double>(heldBytes) / static_cast<double>(streamBytes); }
  double peak() const { return static_cast<double>(peakBytes) / static_cast<double>(streamBytes); }
};
Figures gRender, gElements, gTexts;
uint64_t gTextsCounted = 0;  // what the store reports holding for the text scene

// The stream the Render command sends for a design of grid meshes.
std::string renderStream() {
  auto steel = fake::appearance(
      "Steel", {fake::colorProperty("metal_color", std::make_shared<fake::Color>(180, 180, 190))});
  auto root = fake::component("Assembly");
  for (int c = 0; c < kComponents; ++c) {
    std::vector<host::Ptr<host::BRepFace>> faces;
    for (int f = 0; f < kFacesPerBody; ++f) {
      faces.push_back(fake::face(nullptr, {bench::gridMesh(static_cast<float>(f))}));
    }
    auto part = fake::component("Part " + std::to_string(c),
                                {fake::body("Body " + std::to_string(c), faces, steel)});
    fake::place(root, part, fake::translation(c, 0, 0));
  }
  auto document = fake::document("Held v1", {fake::design(root, "mm")});
  auto app = std::make_shared<fake::Application>();
  addin::FusionSceneConverter converter(app->ui, app);
  converter.setMeterScale(addin::FusionSceneConverter::designMeterScale(document));
  auto scene = converter.buildScene(document);

  std::string text;
  StringSceneSink sink(text);
  orvScene_api_file writer(&sink, true);
  orv::orvSceneapi_oo wrapper(nullptr);
  wrapper.setSceneApi(&writer);
  wrapper.emitNode(scene.get());
  wrapper.setSceneApi(nullptr);
  text.shrink_to_fit();
  return text;
}

// A group holding one array written element by element, raw triples.
std::string elementStream() {
  std::string text;
  StringSceneSink sink(text);
  orvScene_api_file writer(&sink, true);
  writer.begin_group("Held", true);
  writer.begin_object("mesh", true);
  writer.begin_array("points");
  for (int i = 0; i < 600000; ++i) {
    const float triple[3] = {i * 0.5f, i * 0.25f, 1.0f};
    writer.array_element(ORV_FLOAT3, triple);
  }
  writer.end_array();
  writer.end_object();
  writer.end_group();
  text.shrink_to_fit();
  return text;
}

// Arrays in text form, as a writer with raw arrays off sends them: a mesh's
// 200,000 float triples and 600,000 indices as array parameters, 400,000
// short texts written one by one and 400,000 more in text-array parameters.
std::string textStream() {
  std::string text;
  StringSceneSink sink(text);
  orvScene_api_file writer(&sink, false);
  writer.begin_group("Texts", true);
  writer.begin_object("mesh", true);
  std::vector<float> vertices(600000);
  for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<float>(i % 97) * 0.5f;
  std::vector<int32_t> indices(600000);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<int32_t>(i % 200000);
  const orvArray vertex_array{vertices.data(), 200000};
  const orvArray index_array{indices.data(), 600000};
  writer.parameter("vertices", ORV_ARRAY + ORV_FLOAT3, &vertex_array);
  writer.parameter("triangles", ORV_ARRAY + ORV_INT, &index_array);
  writer.begin_array("names");
  for (int i = 0; i < 400000; ++i) {
    const std::string label = "n" + std::to_string(i % 1000);
    writer.array_element(ORV_STRING, label.c_str());
  }
  writer.end_array();
  std::vector<std::string> labels(1000);
  std::vector<const char*> pointers;
  for (int i = 0; i < 1000; ++i) labels[i] = "t" + std::to_string(i);
  for (const auto& label : labels) pointers.push_back(label.c_str());
  const orvArray array{pointers.data(), static_cast<int32_t>(pointers.size())};
  for (int i = 0; i < 400; ++i) writer.parameter("tags", ORV_ARRAY + ORV_STRING, &array);
  writer.end_object();
  writer.end_group();
  text.shrink_to_fit();
  return text;
}

void measure(benchmark::State& state, const std::string& text, Figures& figures) {
  for (auto _ : state) {
    auto store = std::make_unique<livelink::SceneStore>();
    const uint64_t before = gLive.load();
    gPeak.store(before);
    const livelink::SceneStore::Outcome outcome = store->take_stream(text);
    if (!outcome.accepted) {
      state.SkipWithError(("the stream was refused: " + outcome.problem).c_str());
      break;
    }
    figures.streamBytes = text.size();
    figures.heldBytes = gLive.load() - before;
    figures.peakBytes = gPeak.load() - before;
    if (&figures == &gTexts) gTextsCounted = store->memory_held(outcome.name);
  }
  if (figures.streamBytes > 0) state.counters["held_per_stream_byte"] = figures.held();
}

void renderStreamHeld(benchmark::State& state) { measure(state, renderStream(), gRender); }
void elementStreamHeld(benchmark::State& state) { measure(state, elementStream(), gElements); }
void textStreamHeld(benchmark::State& state) { measure(state, textStream(), gTexts); }

}  // namespace

int main(int argc, char** argv) {
  const bool figuresOnly = bench::initializeBenchmarks(argc, argv);
  benchmark::RegisterBenchmark("lvsim/held_render_stream", renderStreamHeld)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("lvsim/held_element_stream", elementStreamHeld)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("lvsim/held_text_array_stream", textStreamHeld)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  bench::runBenchmarks(figuresOnly);
  if (gRender.streamBytes == 0 || gElements.streamBytes == 0 || gTexts.streamBytes == 0) return 1;
  const bool texts_met = gTexts.held() <= 2.0 && gTexts.peak() <= 2.0;
  std::printf(
      "lvsim memory held per byte of a text-array stream: %.2f (%.1f MB, peak %.2f; counted "
      "against the held-scene cap %.2f; target <= 2.00, peak too) %s\n",
      gTexts.held(), gTexts.streamBytes / 1e6, gTexts.peak(),
      static_cast<double>(gTextsCounted) / static_cast<double>(gTexts.streamBytes),
      texts_met ? "ok" : "MISSED");
  const double worst = std::max(gRender.held(), gElements.held());
  const bool met = worst <= 2.0;
  std::printf(
      "lvsim memory held per stream byte: %.2f (render stream %.2f of %.1f MB, peak %.2f; "
      "element-by-element stream %.2f of %.1f MB, peak %.2f; target <= 2.00) %s\n",
      worst, gRender.held(), gRender.streamBytes / 1e6, gRender.peak(), gElements.held(),
      gElements.streamBytes / 1e6, gElements.peak(), met ? "ok" : "MISSED");
  return met && texts_met ? 0 : 1;
}
