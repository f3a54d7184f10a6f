// A part of about 5,000 triangles placed 1,000 times, written once as an
// object definition that every placement refers to by instance, its
// material defined once and used by name, in the shape of the Render
// command's streams (document group, root component, placement groups with
// body and appearance groups). Figures:
// - lvsim's take of an update in which one placement moved (every placement
//   a skeleton, the definition kept from the held scene) against its take of
//   the full stream again, both into a renderer that holds the scene.
//   Target: at most 1.0x.
// - The memory lvsim holds for the scene after that update against after the
//   full stream: kept bodies bring the definition once, not per placement.
//   Target: at most 1.05x.
// - The full stream against lvsim's default stream limit (256 MiB), and the
//   mesh memory of the preview of the held scene against one copy of the
//   part's mesh. Targets: at most 0.1x and exactly 1x.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_main.h"
#include "livelink/SceneStore.h"
#include "preview/PreviewScene.h"
#include "sceneapi/orvScene_api_file.h"
#include "sceneapi/text/SceneTextReader.h"
#include "scenemodel/Diffuse.h"
#include "scenemodel/OrvGroup.h"
#include "scenemodel/TriangleObject.h"
#include "scenemodel/orvSceneapi_oo.h"

namespace {

constexpr int kPlacements = 1000;
constexpr int kQuadsX = 50, kQuadsY = 50;  // 5,000 triangles
constexpr uint64_t kDefaultStreamLimit = uint64_t{256} << 20;

std::shared_ptr<orv::TriangleObject> partMesh() {
  std::vector<float> vertices;
  std::vector<int32_t> triangles;
  for (int y = 0; y <= kQuadsY; ++y) {
    for (int x = 0; x <= kQuadsX; ++x) {
      vertices.insert(vertices.end(), {x * 0.01f, y * 0.01f, (x * y % 7) * 0.001f});
    }
  }
  for (int y = 0; y < kQuadsY; ++y) {
    for (int x = 0; x < kQuadsX; ++x) {
      const int a = y * (kQuadsX + 1) + x, b = a + 1, c = a + kQuadsX + 1, d = c + 1;
      triangles.insert(triangles.end(), {a, b, d, a, d, c});
    }
  }
  auto mesh = std::make_shared<orv::TriangleObject>("Body1");
  mesh->setVertices(vertices.data(), vertices.size());
  mesh->setTriangles(triangles.data(), triangles.size());
  return mesh;
}

// full: every placement with its bodies (the definitions first); otherwise
// every placement a skeleton, the first one moved.
std::string stream(bool full) {
  std::string text;
  StringSceneSink sink(text);
  orvScene_api_file writer(&sink, true);
  orv::orvSceneapi_oo wrapper(nullptr);
  wrapper.setSceneApi(&writer);
  auto steel = std::make_shared<orv::Diffuse>("Steel");
  auto part = partMesh();
  if (full) {
    steel->define(wrapper);
    part->define(wrapper);
  }
  auto document = std::make_shared<orv::OrvGroup>("Board");
  auto root = document->createGroup("Board");
  root->setFlags(32769);
  for (int i = 0; i < kPlacements; ++i) {
    auto placement = root->createGroup("LED");
    placement->setFlags(full ? 32769u : 1u);
    const double x = (i % 40) * 1.0 + (!full && i == 0 ? 0.5 : 0.0), y = (i / 40) * 1.0;
    placement->setTransform(std::array<double, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1});
    if (!full) continue;
    auto body = placement->createGroup("Body1");
    body->setFlags(1024);
    auto appearance = body->createGroup("Body1");
    appearance->setFlags(65536);
    auto instance = std::make_shared<orv::TriangleObject>("Body1");
    instance->setId(part->getId());
    instance->setMaterial(steel);
    appearance->addNode(instance);
  }
  wrapper.emitNode(document.get());
  wrapper.setSceneApi(nullptr);
  return text;
}

struct Figures {
  std::string full, update;
  size_t partMeshBytes = 0;
  double fullSeconds = 0, updateSeconds = 0;
  uint64_t heldAfterFull = 0, heldAfterUpdate = 0;
  size_t previewMeshBytes = 0;
  int previewPlacements = 0;
};
Figures gFigures;

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The best of the runs, so that other work on the machine counts least.
void keepBest(double& best, double run) {
  if (best == 0 || run < best) best = run;
}

void takeFull(benchmark::State& state) {
  for (auto _ : state) {
    // A full Render again, into a renderer that holds the scene.
    state.PauseTiming();
    livelink::SceneStore store;
    store.take_stream(gFigures.full);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const bool taken = store.take_stream(gFigures.full).accepted;
    keepBest(gFigures.fullSeconds, seconds(start));
    if (!taken) state.SkipWithError("the full stream was refused");
    gFigures.heldAfterFull = store.memory_held("Board");
  }
}

void takeUpdate(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    livelink::SceneStore store;
    store.take_stream(gFigures.full);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const livelink::SceneStore::Outcome outcome = store.take_stream(gFigures.update);
    keepBest(gFigures.updateSeconds, seconds(start));
    if (!outcome.accepted || outcome.unmatched != 0) {
      state.SkipWithError("the update was refused or found nothing held");
    }
    state.PauseTiming();
    gFigures.heldAfterUpdate = store.memory_held("Board");
    preview::PreviewScene scene;
    if (preview::read_preview_scene(store.scene_file_text("Board"), scene, nullptr)) {
      gFigures.previewMeshBytes = scene.mesh_bytes();
      gFigures.previewPlacements = static_cast<int>(scene.placements.size());
    }
    state.ResumeTiming();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool figuresOnly = bench::initializeBenchmarks(argc, argv);
  gFigures.full = stream(true);
  gFigures.update = stream(false);
  {
    preview::PreviewScene one;
    auto single = partMesh();
    std::string text;
    StringSceneSink sink(text);
    {
      orvScene_api_file writer(&sink, true);
      orv::orvSceneapi_oo wrapper(nullptr);
      wrapper.setSceneApi(&writer);
      wrapper.emitNode(single.get());
      wrapper.setSceneApi(nullptr);
    }
    if (preview::read_preview_scene(text, one, nullptr)) gFigures.partMeshBytes = one.mesh_bytes();
  }
  benchmark::RegisterBenchmark("instancing/lvsim_take_full", takeFull)
      ->Iterations(10)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("instancing/lvsim_take_update_one_moved", takeUpdate)
      ->Iterations(10)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  bench::runBenchmarks(figuresOnly);
  if (gFigures.fullSeconds == 0 || gFigures.updateSeconds == 0 || gFigures.heldAfterFull == 0 ||
      gFigures.partMeshBytes == 0) {
    return 1;
  }
  const double time = gFigures.updateSeconds / gFigures.fullSeconds;
  const bool timeMet = time <= 1.0;
  std::printf(
      "lvsim, a part of %d triangles placed %d times as instances: taking the update after one "
      "placement moved costs %.2fx taking the full stream again (%.2f ms against %.2f ms; target "
      "<= "
      "1.00x) %s\n",
      2 * kQuadsX * kQuadsY, kPlacements, time, gFigures.updateSeconds * 1e3,
      gFigures.fullSeconds * 1e3, timeMet ? "ok" : "MISSED");
  const double held = double(gFigures.heldAfterUpdate) / double(gFigures.heldAfterFull);
  const bool heldMet = held <= 1.05;
  std::printf(
      "lvsim memory for that scene after the update: %.3fx that after the full stream (%.2f MB "
      "against %.2f MB; target <= 1.050x) %s\n",
      held, gFigures.heldAfterUpdate / 1e6, gFigures.heldAfterFull / 1e6,
      heldMet ? "ok" : "MISSED");
  const double share = double(gFigures.full.size()) / double(kDefaultStreamLimit);
  const double copies = double(gFigures.previewMeshBytes) / double(gFigures.partMeshBytes);
  const bool sizeMet = share <= 0.1 && copies == 1.0 && gFigures.previewPlacements == kPlacements;
  std::printf(
      "the full instanced stream is %.4fx lvsim's default stream limit (%.2f MB, update %.2f MB; "
      "target <= 0.1x), and the preview of the held scene holds %.2f copies of the part's mesh "
      "for %d placements (target 1) %s\n",
      share, gFigures.full.size() / 1e6, gFigures.update.size() / 1e6, copies,
      gFigures.previewPlacements, sizeMet ? "ok" : "MISSED");
  return timeMet && heldMet && sizeMet ? 0 : 1;
}
