// The preview on a scene of 1,000,000 triangles: 50 components, each a group
// with its own placement holding a curved grid of 20,000 triangles with
// normals and texture coordinates, written as an exported file is (text
// arrays).
//
// Speed: drawing it at 1024x768 with four samples a pixel (framing the view,
// depth buffer, shading, averaging) against reading the scene's text into
// what the preview draws from, in the same run.
// Memory: the most the heap holds above the scene text while the text is
// read and drawn, against the scene's mesh bytes plus the frame buffers.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench_main.h"
#include "preview/Preview.h"
#include "preview/PreviewScene.h"
#include "preview/Raster.h"
#include "preview/View.h"
#include "sceneapi/SceneFormat.h"
#include "sceneapi/orvScene_api_file.h"
#include "sceneapi/text/SceneTextReader.h"

// Every allocation of the program is counted, so the heap's high-water mark
// over a stretch of work can be read.
namespace heap {
std::atomic<size_t> current{0}, peak{0};
constexpr size_t kHeader = 16;
void* allocate(size_t size) {
  void* block = std::malloc(size + kHeader);
  if (!block) throw std::bad_alloc();
  *static_cast<size_t*>(block) = size;
  size_t now = current.fetch_add(size) + size;
  size_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return static_cast<char*>(block) + kHeader;
}
void release(void* p) {
  if (!p) return;
  void* block = static_cast<char*>(p) - kHeader;
  current.fetch_sub(*static_cast<size_t*>(block));
  std::free(block);
}
void reset_peak() { peak.store(current.load()); }
}  // namespace heap

void* operator new(size_t size) { return heap::allocate(size); }
void* operator new[](size_t size) { return heap::allocate(size); }
void operator delete(void* p) noexcept { heap::release(p); }
void operator delete[](void* p) noexcept { heap::release(p); }
void operator delete(void* p, size_t) noexcept { heap::release(p); }
void operator delete[](void* p, size_t) noexcept { heap::release(p); }

namespace {

constexpr int kComponents = 50;
constexpr int kQuads = 100;  // per side of each grid: 2 * 100 * 100 = 20,000 triangles
constexpr int kWidth = 1024, kHeight = 768;

std::string make_scene(size_t& triangles) {
  std::string text;
  StringSceneSink sink(text);
  {
    orvScene_api_file api(&sink, false);
    sceneformat::writeFileHeader(api);
    api.version(9);
    api.set_flags(1);
    api.begin_group("Assembly", true);
    std::vector<float> vertices, normals, uvs;
    std::vector<int32_t> indices;
    for (int y = 0; y <= kQuads; ++y) {
      for (int x = 0; x <= kQuads; ++x) {
        const float u = float(x) / kQuads, v = float(y) / kQuads;
        const float z = 0.1f * std::sin(6.0f * u) * std::cos(5.0f * v);
        vertices.insert(vertices.end(), {u, v, z});
        normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
        uvs.insert(uvs.end(), {u, v});
      }
    }
    for (int y = 0; y < kQuads; ++y) {
      for (int x = 0; x < kQuads; ++x) {
        const int a = y * (kQuads + 1) + x, b = a + 1, c = a + kQuads + 1, d = c + 1;
        indices.insert(indices.end(), {a, b, d, a, d, c});
      }
    }
    for (int i = 0; i < kComponents; ++i) {
      api.begin_group(("Part " + std::to_string(i)).c_str(), true);
      api.flags(32769);
      const double placement[16] = {
          1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, double(i % 10) * 1.1, double(i / 10) * 1.1, 0, 1};
      api.transform(placement);
      api.begin_object("Body", true);
      api.begin_geometry("triangles");
      orvArray va{vertices.data(), int32_t(vertices.size() / 3)};
      api.parameter("vertices", ORV_ARRAY + ORV_FLOAT3, &va);
      orvArray ia{indices.data(), int32_t(indices.size())};
      api.parameter("triangles", ORV_ARRAY + ORV_INT, &ia);
      orvArray ua{uvs.data(), int32_t(uvs.size())};
      api.parameter("uv_tex", ORV_ARRAY + ORV_FLOAT, &ua);
      orvArray na{normals.data(), int32_t(normals.size() / 3)};
      api.parameter("normals", ORV_ARRAY + ORV_FLOAT3, &na);
      api.end_geometry();
      api.begin_material("steel", true);
      api.begin_shader_id("orv_diffuse", i + 1);
      const float colour[3] = {0.7f, 0.72f, 0.75f};
      api.parameter("diffuse", ORV_FLOAT3, colour);
      api.end_shader();
      api.assign_shader_id(ORV_SURFACE, i + 1);
      api.end_material();
      api.end_object();
      api.end_group();
      triangles += indices.size() / 3;
    }
    api.end_group();
  }
  return text;
}

struct Figures {
  std::string text;
  size_t triangles = 0;
  double read_seconds = 0, draw_seconds = 0;
  size_t mesh_bytes = 0, frame_bytes = 0, peak_bytes = 0;
} gFigures;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void readSceneText(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    preview::PreviewScene scene;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = preview::read_preview_scene(gFigures.text, scene, nullptr);
    total += seconds_since(start);
    if (!ok) state.SkipWithError("the scene did not read");
    benchmark::DoNotOptimize(scene);
  }
  gFigures.read_seconds = total / double(state.iterations());
}

void drawScene(benchmark::State& state) {
  preview::PreviewScene scene;
  if (!preview::read_preview_scene(gFigures.text, scene, nullptr)) {
    state.SkipWithError("the scene did not read");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    preview::View view = preview::framing_view(scene, kWidth, kHeight);
    preview::fit_near_plane(view, scene);
    preview::Picture picture;
    auto stats = preview::draw_scene(scene, view, {}, picture);
    total += seconds_since(start);
    if (stats.triangles_drawn != gFigures.triangles) state.SkipWithError("triangles missing");
    benchmark::DoNotOptimize(picture);
  }
  gFigures.draw_seconds = total / double(state.iterations());
}

// The whole preview, text to picture, once, for the heap's high-water mark.
void memoryOfAPreview(benchmark::State& state) {
  for (auto _ : state) {
    heap::reset_peak();
    const size_t before = heap::current.load();
    preview::PreviewOptions options;
    preview::PreviewResult result = preview::render_preview(gFigures.text, options);
    gFigures.peak_bytes = heap::peak.load() - before;
    if (!result.ok) state.SkipWithError(result.error.c_str());
    preview::PreviewScene scene;
    preview::read_preview_scene(gFigures.text, scene, nullptr);
    gFigures.mesh_bytes = scene.mesh_bytes();
  }
  // The picture, and one band of samples: colour and depth, four a pixel.
  gFigures.frame_bytes = size_t(kWidth) * kHeight * 3 + size_t(kWidth) * kHeight * 4 * 8;
}

}  // namespace

int main(int argc, char** argv) {
  const bool figuresOnly = bench::initializeBenchmarks(argc, argv);
  gFigures.text = make_scene(gFigures.triangles);
  benchmark::RegisterBenchmark("preview/read_scene_text", readSceneText)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("preview/draw_1024x768_4x", drawScene)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("preview/memory", memoryOfAPreview)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  bench::runBenchmarks(figuresOnly);
  if (gFigures.read_seconds == 0 || gFigures.draw_seconds == 0 || gFigures.peak_bytes == 0) {
    return 1;
  }
  const double ratio = gFigures.draw_seconds / gFigures.read_seconds;
  const bool speedMet = ratio <= 1.0;
  std::printf(
      "preview of %zu triangles at %dx%d, 4 samples a pixel: drawing costs %.2fx reading the "
      "scene's text (%.0f ms against %.0f ms for %.1f MB; target <= 1.00x) %s\n",
      gFigures.triangles, kWidth, kHeight, ratio, gFigures.draw_seconds * 1e3,
      gFigures.read_seconds * 1e3, gFigures.text.size() / 1e6, speedMet ? "ok" : "MISSED");
  // Beside the mesh arrays the scene holds a little bookkeeping (group
  // matrices, materials, shaders): 1 MiB is allowed for it.
  const double limit = double(gFigures.mesh_bytes + gFigures.frame_bytes + (size_t{1} << 20));
  const double memory = gFigures.peak_bytes / limit;
  const bool memoryMet = memory <= 1.0;
  std::printf(
      "preview memory: the heap's peak above the text is %.3fx the mesh bytes plus the frame "
      "buffers plus 1 MiB (%.2f MB against %.2f MB mesh + %.2f MB frame; target <= 1.000x) %s\n",
      memory, gFigures.peak_bytes / 1e6, gFigures.mesh_bytes / 1e6, gFigures.frame_bytes / 1e6,
      memoryMet ? "ok" : "MISSED");
  return speedMet && memoryMet ? 0 : 1;
}
