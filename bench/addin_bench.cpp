// The Export command on designs held in memory, only the command timed:
//  - a large design, 1,000,000 triangles over 100 components: megabytes of
//    .lvs per second and how far the heap grew, against the mesh bytes;
//  - many small parts (40,000 components of 12 triangles) in the stand-in
//    host: the same figures, the rate as a share of the large design's;
//  - how the cost per component grows with the number of components (1,000
//    against 100,000) and with their nesting (256-level chains against
//    components all placed at the top), the latter also written to the null
//    device, where the file system's cost of the deep design's indentation
//    text drops out;
//  - loading the small parts' design file into the stand-in host, against
//    parsing the same text into a JSON document tree alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "addin/FusionSceneConverter.h"
#include "bench_main.h"
#include "grid_mesh.h"
#include "host/readers/DesignFile.h"
#include "host/sim/SimHost.h"
#include "support/FakeHost.h"
#include "support/files.h"

// ---- heap accounting: every operator new counts its bytes -------------------

namespace {

std::atomic<std::int64_t> gLiveBytes{0};
std::atomic<std::int64_t> gPeakBytes{0};

// Room before each block for its size, keeping the block max-aligned.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* countedAlloc(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, &size, sizeof size);
  const std::int64_t live = gLiveBytes += static_cast<std::int64_t>(size);
  std::int64_t peak = gPeakBytes.load();
  while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live)) {
  }
  return block + kHeader;
}

void countedFree(void* pointer) {
  if (pointer == nullptr) return;
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  gLiveBytes -= static_cast<std::int64_t>(size);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void operator delete(void* pointer) noexcept { countedFree(pointer); }
void operator delete[](void* pointer) noexcept { countedFree(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { countedFree(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { countedFree(pointer); }

namespace {

// Times are the process's processor time: the machine the figures come from
// is shared, and waiting for a processor is not the export's cost. The
// command runs on one thread, as in the host.
double cpuSecondsSince(std::clock_t start) {
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

constexpr int kComponents = 100;
constexpr int kFacesPerBody = 10;
constexpr double kTargetMultiple = 1.5;
constexpr double kTargetSlackBytes = 64.0 * 1024 * 1024;

struct LargeDesign {
  host::Ptr<fake::Document> document;
  std::size_t triangles = 0;
  std::size_t meshBytes = 0;
};

LargeDesign makeLargeDesign() {
  LargeDesign design;
  auto steel = fake::appearance(
      "Steel", {fake::colorProperty("metal_color", std::make_shared<fake::Color>(180, 180, 190))});
  auto paint = fake::appearance(
      "Paint",
      {fake::colorProperty("generic_diffuse", std::make_shared<fake::Color>(200, 30, 20))});
  auto root = fake::component("Assembly");
  for (int c = 0; c < kComponents; ++c) {
    std::vector<host::Ptr<host::BRepFace>> faces;
    for (int f = 0; f < kFacesPerBody; ++f) {
      auto mesh = bench::gridMesh(static_cast<float>(f));
      design.triangles += mesh->indices.size() / 3;
      design.meshBytes += 4 * (mesh->coordinates.size() + mesh->normals.size() + mesh->uvs.size() +
                               mesh->indices.size());
      faces.push_back(fake::face(f % 3 == 0 ? paint : nullptr, {mesh}));
    }
    auto part = fake::component("Part " + std::to_string(c),
                                {fake::body("Body " + std::to_string(c), faces, steel)});
    part->physical->a = c + 1.0;
    fake::place(root, part, fake::translation(c, 0, 0));
  }
  design.document = fake::document("Large v1", {fake::design(root, "mm")});
  return design;
}

struct Figures {
  double megabytesPerSecond = 0;
  double growthBytes = 0;
  std::size_t meshBytes = 0;
  std::size_t triangles = 0;
};
Figures gFigures;

void exportLargeDesign(benchmark::State& state) {
  const LargeDesign design = makeLargeDesign();
  const test_support::ScratchFolder scratch("lumivex-addin-bench");
  const std::string path = scratch.file("large.lvs");
  auto app = std::make_shared<fake::Application>();
  app->ui->dialog->chosen = path;
  addin::FusionSceneConverter converter(app->ui, app);

  double seconds = 0, bytes = 0, growth = 0;
  for (auto _ : state) {
    const std::int64_t before = gLiveBytes.load();
    gPeakBytes = before;
    const std::clock_t start = std::clock();
    converter.exportScene(design.document);
    seconds += cpuSecondsSince(start);
    growth = std::max(growth, static_cast<double>(gPeakBytes.load() - before));
    if (!app->ui->messages.empty()) {
      state.SkipWithError(app->ui->messages.front().text.c_str());
      break;
    }
    bytes += static_cast<double>(std::filesystem::file_size(path));
  }
  std::filesystem::remove(path);
  gFigures = {bytes / 1e6 / seconds, growth, design.meshBytes, design.triangles};
  state.counters["lvs_MB_per_s"] = gFigures.megabytesPerSecond;
  state.counters["growth_x_mesh"] = growth / static_cast<double>(design.meshBytes);
}

// ---- many small parts in the stand-in host -----------------------------------

constexpr int kSmallParts = 40'000;
constexpr double kSmallPartsTarget = 0.5;  // of the large design's MB/s
constexpr double kLinearTarget = 1.3;      // per-component time, large against small
constexpr double kLoadTarget = 3.0;        // times faster than the JSON tree alone
constexpr const char* kNullDevice = "/dev/null";

// A box of 12 triangles: six sides of one mesh each, 4 nodes and 2 triangles
// per side, placed by offset so that no two parts write the same numbers.
host::sim::BodyData boxBody(int part) {
  host::sim::BodyData body;
  body.name = "Box " + std::to_string(part);
  body.appearance = "steel";
  const float offset = static_cast<float>(part % 1000) * 0.37f;
  for (int side = 0; side < 6; ++side) {
    const int axis = side / 2;
    const float level = side % 2 ? 1.0f : 0.0f;
    host::sim::MeshData mesh;
    for (int corner = 0; corner < 4; ++corner) {
      float point[3];
      const float u = corner & 1 ? 1.0f : 0.0f, v = corner & 2 ? 1.0f : 0.0f;
      point[axis] = level;
      point[(axis + 1) % 3] = u;
      point[(axis + 2) % 3] = v;
      for (float& value : point) value += offset;
      mesh.coordinates.insert(mesh.coordinates.end(), point, point + 3);
      float normal[3] = {0, 0, 0};
      normal[axis] = side % 2 ? 1.0f : -1.0f;
      mesh.normals.insert(mesh.normals.end(), normal, normal + 3);
      mesh.textureCoordinates.insert(mesh.textureCoordinates.end(), {u, v});
    }
    mesh.indices = {0, 1, 3, 0, 3, 2};
    body.faces.push_back({side == 0 ? "paint" : "", {std::move(mesh)}});
  }
  return body;
}

std::size_t meshBytesOf(const host::sim::HostData& data) {
  std::size_t bytes = 0;
  for (const auto& product : data.document->products) {
    for (const auto& component : product.design->components) {
      for (const auto& body : component.bodies) {
        for (const auto& face : body.faces) {
          for (const auto& mesh : face.meshes) {
            bytes += 4 * (mesh.coordinates.size() + mesh.normals.size() +
                          mesh.textureCoordinates.size() + mesh.indices.size());
          }
        }
      }
    }
  }
  return bytes;
}

host::sim::AppearanceData colourAppearance(const std::string& id, std::array<int, 4> rgba) {
  host::sim::PropertyData colour;
  colour.id = "generic_diffuse";
  colour.kind = host::sim::PropertyData::Kind::Color;
  colour.color = rgba;
  return {id, id, {colour}};
}

// parts boxes in chains of depth components, each chain placed under the root.
host::sim::HostData smallPartsDesign(int parts, int depth) {
  host::sim::DesignData design;
  design.units = "mm";
  design.components.push_back({"Assembly", 0.0, 0.0, {}, {}});
  for (int part = 0; part < parts; ++part) {
    host::sim::ComponentData component;
    component.name = "Part " + std::to_string(part);
    component.area = 6.0 + part;  // given, so loading measures nothing
    component.volume = 1.0;
    component.bodies.push_back(boxBody(part));
    design.components.push_back(std::move(component));
    const bool chainStart = part % depth == 0;
    host::sim::ComponentData& holder =
        chainStart ? design.components.front() : design.components[design.components.size() - 2];
    host::sim::OccurrenceData occurrence;
    occurrence.component = "Part " + std::to_string(part);
    occurrence.name = occurrence.component + ":1";
    occurrence.transform[3] = static_cast<double>(part % 200);
    occurrence.transform[7] = static_cast<double>(part / 200);
    holder.occurrences.push_back(std::move(occurrence));
  }
  host::sim::HostData data;
  data.document =
      host::sim::DocumentData{"Small parts v1",
                              {colourAppearance("steel", {180, 180, 190, 255}),
                               colourAppearance("paint", {200, 30, 20, 255})},
                              {host::sim::ProductData{"DesignProductType", std::move(design)}}};
  return data;
}

// The same design as a design file, written by hand: building it as a JSON
// tree first would leave millions of freed blocks for the timed reading to
// tidy up after.
void appendNumbers(std::string& out, const auto& values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    char text[32];
    out.append(text, std::to_chars(text, text + sizeof text, values[i]).ptr);
  }
  out += ']';
}

std::string designFileText(const host::sim::HostData& data) {
  std::string out =
      "{\"document\": {\"name\": \"" + data.document->name + "\",\n\"appearances\": [";
  for (const auto& appearance : data.document->appearances) {
    if (&appearance != &data.document->appearances.front()) out += ",";
    out += "{\"id\": \"" + appearance.id +
           "\", \"properties\": [{\"type\": \"color\", \"id\": \"generic_diffuse\", \"color\": ";
    appendNumbers(out, *appearance.properties.front().color);
    out += "}]}";
  }
  const auto& design = *data.document->products.front().design;
  out += "],\n\"products\": [{\"units\": \"" + design.units + "\", \"components\": [\n";
  for (const auto& component : design.components) {
    if (&component != &design.components.front()) out += ",\n";
    out += "{\"name\": \"" + component.name + "\", \"area\": " + std::to_string(*component.area) +
           ", \"volume\": " + std::to_string(*component.volume) + ", \"bodies\": [";
    for (const auto& body : component.bodies) {
      if (&body != &component.bodies.front()) out += ",";
      out += "{\"name\": \"" + body.name + "\", \"appearance\": \"" + body.appearance +
             "\", \"faces\": [";
      for (const auto& face : body.faces) {
        if (&face != &body.faces.front()) out += ",";
        out += "{";
        if (!face.appearance.empty()) out += "\"appearance\": \"" + face.appearance + "\", ";
        out += "\"meshes\": [";
        for (const auto& mesh : face.meshes) {
          if (&mesh != &face.meshes.front()) out += ",";
          out += "{\"coordinates\": ";
          appendNumbers(out, mesh.coordinates);
          out += ", \"normals\": ";
          appendNumbers(out, mesh.normals);
          out += ", \"textureCoordinates\": ";
          appendNumbers(out, mesh.textureCoordinates);
          out += ", \"indices\": ";
          appendNumbers(out, mesh.indices);
          out += "}";
        }
        out += "]}";
      }
      out += "]}";
    }
    out += "], \"occurrences\": [";
    for (const auto& occurrence : component.occurrences) {
      if (&occurrence != &component.occurrences.front()) out += ",";
      const auto& m = occurrence.transform;
      out += "{\"component\": \"" + occurrence.component + "\", \"translation\": ";
      appendNumbers(out, std::array<double, 3>{m[3], m[7], m[11]});
      out += "}";
    }
    out += "]}";
  }
  out += "\n]}]}}\n";
  return out;
}

// Exports of one stand-in host's document, timed one by one.
class SimExport {
 public:
  // An empty path writes a file in the temporary folder.
  explicit SimExport(host::sim::HostData data, std::string path = {})
      : host_(std::move(data)),
        path_(path.empty() ? scratch_.emplace("lumivex-addin-bench").file("parts.lvs")
                           : std::move(path)),
        converter_(host_.application()->userInterface(), host_.application()) {}

  // Seconds of the fastest of repeats exports, and the file's size.
  double bestSeconds(int repeats, std::size_t& fileBytes) {
    double best = 0;
    for (int i = 0; i < repeats; ++i) {
      host_.userInterface().queueFileDialogAnswer({host::DialogOK, path_});
      const std::clock_t start = std::clock();
      converter_.exportScene(host_.application()->activeDocument());
      const double seconds = cpuSecondsSince(start);
      if (i == 0 || seconds < best) best = seconds;
    }
    fileBytes = scratch_ ? static_cast<std::size_t>(std::filesystem::file_size(path_)) : 0;
    return best;
  }
  bool failed() const { return !host_.userInterface().messageBoxes().empty(); }

 private:
  host::sim::SimHost host_;
  std::optional<test_support::ScratchFolder> scratch_;  // before path_, which may lie in it
  std::string path_;
  addin::FusionSceneConverter converter_;
};

struct SmallPartFigures {
  double megabytesPerSecond = 0;
  double growthBytes = 0;
  std::size_t meshBytes = 0;
  double perComponentSmall = 0, perComponentLarge = 0;  // seconds, 1,000 and 100,000 parts
  double perComponentFlat = 0, perComponentDeep = 0;    // seconds, depth 1 and 256
  double bytesFlat = 0, bytesDeep = 0;                  // of scene text per component
  double nullFlat = 0, nullDeep = 0;  // seconds per component written to the null device
  double loadSeconds = 0, treeSeconds = 0, fileMegabytes = 0;
  bool failed = false;
};
SmallPartFigures gSmall;

double perComponent(int parts, int depth, int repeats, double* bytesPerComponent = nullptr,
                    const std::string& path = {}) {
  SimExport run(smallPartsDesign(parts, depth), path);
  std::size_t bytes = 0;
  const double seconds = run.bestSeconds(repeats, bytes);
  gSmall.failed = gSmall.failed || run.failed();
  if (bytesPerComponent) *bytesPerComponent = static_cast<double>(bytes) / parts;
  return seconds / parts;
}

void exportSmallParts(benchmark::State& state) {
  for (auto _ : state) {
    {
      host::sim::HostData data = smallPartsDesign(kSmallParts, 1);
      gSmall.meshBytes = meshBytesOf(data);
      SimExport run(std::move(data));
      const std::int64_t before = gLiveBytes.load();
      gPeakBytes = before;
      std::size_t bytes = 0;
      const double seconds = run.bestSeconds(3, bytes);
      gSmall.growthBytes = static_cast<double>(gPeakBytes.load() - before);
      gSmall.megabytesPerSecond = static_cast<double>(bytes) / 1e6 / seconds;
      gSmall.failed = gSmall.failed || run.failed();
    }
    gSmall.perComponentSmall = perComponent(1'000, 1, 15);
    gSmall.perComponentLarge = perComponent(100'000, 1, 2);
    gSmall.perComponentFlat = perComponent(25'600, 1, 3, &gSmall.bytesFlat);
    gSmall.perComponentDeep = perComponent(25'600, 256, 3, &gSmall.bytesDeep);
    // The same two written where the system keeps nothing: what is left is
    // the export's own work, without the file system's per byte.
    if (std::filesystem::exists(kNullDevice)) {
      gSmall.nullFlat = perComponent(25'600, 1, 3, nullptr, kNullDevice);
      gSmall.nullDeep = perComponent(25'600, 256, 3, nullptr, kNullDevice);
    }

    // Loading: reading the file's text into the stand-in host. The old reader
    // parsed the whole text into a JSON tree, read the records from it and
    // dropped it; the tree's parse and drop alone are the baseline here.
    const std::string text = designFileText(smallPartsDesign(kSmallParts, 1));
    double load = 0, tree = 0;
    for (int i = 0; i < 3; ++i) {
      const std::clock_t start = std::clock();
      host::sim::SimHost host(host::readers::parseDesign(text, "small-parts.json"));
      const double seconds = cpuSecondsSince(start);
      if (i == 0 || seconds < load) load = seconds;
    }
    for (int i = 0; i < 3; ++i) {
      const std::clock_t start = std::clock();
      {
        const auto document = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(document.size());
      }
      const double seconds = cpuSecondsSince(start);
      if (i == 0 || seconds < tree) tree = seconds;
    }
    gSmall.fileMegabytes = static_cast<double>(text.size()) / 1e6;
    gSmall.loadSeconds = load;
    gSmall.treeSeconds = tree;
  }
  state.counters["small_parts_MB_per_s"] = gSmall.megabytesPerSecond;
}

}  // namespace

int main(int argc, char** argv) {
  const bool figuresOnly = bench::initializeBenchmarks(argc, argv);
  benchmark::RegisterBenchmark("export_command/1M_triangles_100_components", exportLargeDesign)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("export_command/40k_small_parts_and_scaling", exportSmallParts)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  bench::runBenchmarks(figuresOnly);
  if (gFigures.meshBytes == 0 || gSmall.meshBytes == 0 || gSmall.failed) return 1;

  const double mib = 1024.0 * 1024.0;
  const double limit =
      kTargetMultiple * static_cast<double>(gFigures.meshBytes) + kTargetSlackBytes;
  const bool met = gFigures.growthBytes <= limit;
  std::printf("export command (%zu triangles, 100 components): %.1f MB/s of .lvs\n",
              gFigures.triangles, gFigures.megabytesPerSecond);
  std::printf(
      "export command peak memory growth: %.2fx the mesh bytes (%.1f MiB over %.1f MiB of "
      "meshes; target <= 1.5x + 64 MiB = %.1f MiB) %s\n",
      gFigures.growthBytes / static_cast<double>(gFigures.meshBytes), gFigures.growthBytes / mib,
      static_cast<double>(gFigures.meshBytes) / mib, limit / mib, met ? "ok" : "MISSED");

  const double share = gSmall.megabytesPerSecond / gFigures.megabytesPerSecond;
  std::printf(
      "small parts: %.1f MB/s, %.2f of the big-mesh rate (%d components of 12 triangles; "
      "target >= %g)%s\n",
      gSmall.megabytesPerSecond, share, kSmallParts, kSmallPartsTarget,
      share >= kSmallPartsTarget ? "" : "  MISSED");
  const double smallLimit =
      kTargetMultiple * static_cast<double>(gSmall.meshBytes) + kTargetSlackBytes;
  std::printf(
      "small parts peak memory growth: %.1f MiB over %.1f MiB of meshes (target <= 1.5x + "
      "64 MiB = %.1f MiB)%s\n",
      gSmall.growthBytes / mib, static_cast<double>(gSmall.meshBytes) / mib, smallLimit / mib,
      gSmall.growthBytes <= smallLimit ? "" : "  MISSED");
  const double growth = gSmall.perComponentLarge / gSmall.perComponentSmall;
  std::printf(
      "cost per component at 100,000 components: %.2fx that at 1,000 (%.1f us against "
      "%.1f us; target <= %g)%s\n",
      growth, 1e6 * gSmall.perComponentLarge, 1e6 * gSmall.perComponentSmall, kLinearTarget,
      growth <= kLinearTarget ? "" : "  MISSED");
  const double nesting = gSmall.perComponentDeep / gSmall.perComponentFlat;
  // Each nesting level indents every line of what it holds by one blank, so
  // a deep component writes more text; the cost per byte shows the rest.
  const double perByte = nesting * gSmall.bytesFlat / gSmall.bytesDeep;
  std::printf(
      "cost per component nested 256 deep: %.2fx that of components placed at the top "
      "(%.1f us against %.1f us; target <= %g)%s; it writes %.1fx the text (indentation), "
      "so per byte %.2fx\n",
      nesting, 1e6 * gSmall.perComponentDeep, 1e6 * gSmall.perComponentFlat, kLinearTarget,
      nesting <= kLinearTarget ? "" : "  MISSED", gSmall.bytesDeep / gSmall.bytesFlat, perByte);
  if (gSmall.nullFlat > 0) {
    std::printf(
        "  breakdown: written to %s instead of a file, nested 256 deep costs %.2fx (%.1f us "
        "against %.1f us per component)\n",
        kNullDevice, gSmall.nullDeep / gSmall.nullFlat, 1e6 * gSmall.nullDeep,
        1e6 * gSmall.nullFlat);
  }
  const double load = gSmall.treeSeconds / gSmall.loadSeconds;
  std::printf(
      "design file of the small parts (%.0f MB): loaded in %.0f ms, %.1fx faster than "
      "parsing it into a JSON tree alone (%.0f ms; target >= %g)%s\n",
      gSmall.fileMegabytes, 1e3 * gSmall.loadSeconds, load, 1e3 * gSmall.treeSeconds, kLoadTarget,
      load >= kLoadTarget ? "" : "  MISSED");
  return met ? 0 : 1;
}
