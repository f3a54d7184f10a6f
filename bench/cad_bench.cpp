// A STEP assembly of N x N placements of one part (a plate with a hole),
// N from 10 to 100, read, meshed and exported through the add-in as lvlink
// does. Prints the time per placement at N = 100 against N = 10 (it should
// stay about the same), with and without the CAD kernel's share (reading
// the file, meshing), against our own code (building the design, the
// add-in's export). Times are processor time, so other work on the machine
// does not count.
//
// Then a STEP file of several distinct parts, meshed on every core against
// one core in the same run (wall time, the only time that parallel work
// saves; on a busy machine the figure says what the cores there were gave).
#include <benchmark/benchmark.h>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_Controller.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <gp_Ax2.hxx>
#include <map>
#include <string>
#include <thread>

#include "addin/AddinButtons.h"
#include "bench_main.h"
#include "host/readers/DesignReader.h"
#include "host/sim/AddinModule.h"
#include "host/sim/SimHost.h"
#include "platform/fs.h"
#include "platform/program.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
constexpr double kTargetRatio = 2.0;

std::string writeGrid(int n, const fs::path& folder) {
  const std::string path = (folder / ("grid-" + std::to_string(n) + ".step")).string();
  if (fs::exists(path)) return path;
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  auto shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  const TopoDS_Shape plate =
      BRepAlgoAPI_Cut(
          BRepPrimAPI_MakeBox(8, 8, 2).Shape(),
          BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(4, 4, -1), gp_Dir(0, 0, 1)), 2, 4).Shape())
          .Shape();
  const TDF_Label part = shapes->AddShape(plate, Standard_False);
  TDataStd_Name::Set(part, "Plate");
  const TDF_Label grid = shapes->NewShape();
  TDataStd_Name::Set(grid, "Grid");
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      gp_Trsf move;
      move.SetTranslation(gp_Vec(10.0 * i, 10.0 * j, 0));
      shapes->AddComponent(grid, part, TopLoc_Location(move));
    }
  }
  shapes->UpdateAssemblies();
  STEPControl_Controller::Init();
  STEPCAFControl_Writer writer;
  writer.Transfer(document, STEPControl_AsIs);
  writer.Write(path.c_str());
  XCAFApp_Application::GetApplication()->Close(document);
  return path;
}

// Parts that take the mesher a while, each different: plates with a grid
// of holes of their own radius.
std::string writeDistinctParts(int parts, const fs::path& folder) {
  const std::string path = (folder / ("parts-" + std::to_string(parts) + ".step")).string();
  if (fs::exists(path)) return path;
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  auto shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  const TDF_Label top = shapes->NewShape();
  TDataStd_Name::Set(top, "Parts");
  for (int p = 0; p < parts; ++p) {
    TopoDS_Shape plate = BRepPrimAPI_MakeBox(40, 40, 4).Shape();
    const double radius = 1 + 0.1 * p;
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) {
        const gp_Pnt centre(4 + 6.4 * i, 4 + 6.4 * j, -1);
        plate =
            BRepAlgoAPI_Cut(
                plate, BRepPrimAPI_MakeCylinder(gp_Ax2(centre, gp_Dir(0, 0, 1)), radius, 6).Shape())
                .Shape();
      }
    }
    const TDF_Label part = shapes->AddShape(plate, Standard_False);
    TDataStd_Name::Set(part, ("Plate " + std::to_string(p + 1)).c_str());
    gp_Trsf move;
    move.SetTranslation(gp_Vec(50.0 * p, 0, 0));
    shapes->AddComponent(top, part, TopLoc_Location(move));
  }
  shapes->UpdateAssemblies();
  STEPControl_Controller::Init();
  STEPCAFControl_Writer writer;
  writer.Transfer(document, STEPControl_AsIs);
  writer.Write(path.c_str());
  XCAFApp_Application::GetApplication()->Close(document);
  return path;
}

constexpr int kDistinctParts = 8;
struct MeshingSeconds {
  double wall = 0, processor = 0;
};
std::map<std::size_t, MeshingSeconds> gMeshing;  // by threads (0: every core)

void meshDistinctParts(benchmark::State& state) {
  const auto threads = static_cast<std::size_t>(state.range(0));
  const test_support::ScratchFolder scratch("lumivex-cad-bench");
  const fs::path& folder = scratch.path();
  const std::string step = writeDistinctParts(kDistinctParts, folder);
  MeshingSeconds seconds;
  for (auto _ : state) {
    host::readers::Times times;
    host::readers::ReadOptions options;
    options.times = &times;
    options.meshThreads = threads;
    options.relativeDeflection = 0.0002;
    auto data = host::readers::readDesign(step, options);
    benchmark::DoNotOptimize(data);
    seconds.wall += times.meshingWall;
    seconds.processor += times.meshing;
  }
  const auto runs = static_cast<double>(state.iterations());
  gMeshing[threads] = {seconds.wall / runs, seconds.processor / runs};
}

struct Figures {
  double seconds = 0;  // read, mesh, convert and export
  double kernelSeconds = 0;
};
std::map<int, Figures> gFigures;

void readAndExport(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const test_support::ScratchFolder scratch("lumivex-cad-bench");
  const fs::path& folder = scratch.path();
  const std::string step = writeGrid(n, folder);
  const std::string output = (folder / "grid.lvs").string();
  const std::string module = platform::join_path(
      fs::path(platform::executable_path().value_or("./x")).parent_path().string(),
      host::sim::moduleFileName("LumiVex9Addin"));
  Figures figures;
  for (auto _ : state) {
    host::readers::Times times;
    host::readers::ReadOptions options;
    options.times = &times;
    const std::clock_t start = std::clock();
    auto host = host::readers::loadHost(step, options);
    std::string error;
    if (!host->loadAddin(module, error) || !host->runAddin()) {
      state.SkipWithError(("the add-in: " + error).c_str());
      break;
    }
    auto& ui = host->userInterface();
    ui.queueFileDialogAnswer({host::DialogOK, output});
    ui.pressPanelControl("FusionRenderEnvironment", "RenderPanel", addin::kExportOnPanelButtonId);
    host->stopAddin();
    host->unloadAddin();
    figures.seconds += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    figures.kernelSeconds += times.reading + times.meshing;
    if (!ui.messageBoxes().empty() || !fs::exists(output)) {
      state.SkipWithError("the export failed");
      break;
    }
    fs::remove(output);
  }
  gFigures[n] = figures;
  state.counters["ms_per_placement"] = 1e3 * figures.seconds / state.iterations() / (n * n);
}

}  // namespace

int main(int argc, char** argv) {
  const bool figuresOnly = bench::initializeBenchmarks(argc, argv);
  Message::DefaultMessenger()->ChangePrinters().Clear();
  benchmark::RegisterBenchmark("cad_read_mesh_export/placements_NxN", readAndExport)
      ->Arg(10)
      ->Arg(30)
      ->Arg(100)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  // One core, then every core, three reads each.
  benchmark::RegisterBenchmark("cad_mesh_distinct_parts/threads", meshDistinctParts)
      ->Arg(1)
      ->Arg(0)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  bench::runBenchmarks(figuresOnly);
  if (gFigures.count(10) == 0 || gFigures.count(100) == 0 || gFigures[10].seconds <= 0) return 1;

  auto perPlacement = [](int n) { return gFigures[n].seconds / (n * n); };
  auto ownPerPlacement = [](int n) {
    return (gFigures[n].seconds - gFigures[n].kernelSeconds) / (n * n);
  };
  const double ratio = perPlacement(100) / perPlacement(10);
  const double ownRatio = ownPerPlacement(100) / ownPerPlacement(10);
  const bool met = ratio <= kTargetRatio && ownRatio <= kTargetRatio;
  for (const auto& [n, f] : gFigures) {
    std::printf(
        "cad read+mesh+export %dx%d placements: %.3f ms per placement, %.0f%% in the CAD kernel\n",
        n, n, 1e3 * f.seconds / (n * n), 100 * f.kernelSeconds / f.seconds);
  }
  std::printf(
      "cad processor time per placement, 100x100 against 10x10: %.2fx (the kernel's reader "
      "included; target <= %.1fx) %s\n",
      ratio, kTargetRatio, ratio <= kTargetRatio ? "ok" : "MISSED");
  std::printf(
      "cad processor time per placement outside the kernel, 100x100 against 10x10: %.2fx (target "
      "<= %.1fx) %s\n",
      ownRatio, kTargetRatio, ownRatio <= kTargetRatio ? "ok" : "MISSED");
  if (gMeshing.count(1) && gMeshing.count(0) && gMeshing[0].wall > 0) {
    // The processor time says whether the threads had cores to run on: on a
    // machine busy with other work they may not, and the wall time shows it.
    std::printf(
        "cad meshing of %d distinct parts, one core against every core (%u): wall %.3f s against "
        "%.3f s, %.2fx faster (processor %.3f s against %.3f s)\n",
        kDistinctParts, std::max(1u, std::thread::hardware_concurrency()), gMeshing[1].wall,
        gMeshing[0].wall, gMeshing[1].wall / gMeshing[0].wall, gMeshing[1].processor,
        gMeshing[0].processor);
  }
  return met ? 0 : 1;
}
