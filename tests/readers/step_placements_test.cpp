// STEP assemblies placed ahead of the kernel's transfer come out as the
// kernel's own transfer makes them: generated assemblies (nested, parts
// placed many times, turned about any axis, colours on placements, several
// length units) read both ways and compared component by component.
#include <gtest/gtest.h>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_Controller.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "design_walk.h"
#include "host/readers/CadDocument.h"
#include "host/readers/StepPlacements.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using namespace host::sim;

struct Written {
  std::string path;
  int placements = 0;
};

// Parts, sub-assemblies placing them and a top placing both, from the seed.
Written writeAssembly(unsigned seed, const std::string& path) {
  std::mt19937 random(seed);
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  auto pick = [&](std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
  };
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  auto shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  auto colours = XCAFDoc_DocumentTool::ColorTool(document->Main());
  Written written;
  written.path = path;

  std::vector<TDF_Label> parts;
  for (int p = 0; p < 3; ++p) {
    const TopoDS_Shape shape =
        p == 1 ? BRepPrimAPI_MakeCylinder(uniform(0.5, 2), uniform(1, 4)).Shape()
               : BRepPrimAPI_MakeBox(uniform(0.5, 3), uniform(0.5, 3), uniform(0.5, 3)).Shape();
    parts.push_back(shapes->AddShape(shape, Standard_False));
    TDataStd_Name::Set(parts.back(), ("Part " + std::to_string(p + 1)).c_str());
  }
  auto place = [&](const TDF_Label& into, const TDF_Label& what) {
    gp_Trsf turn;
    const gp_Dir axis(uniform(-1, 1), uniform(-1, 1), uniform(0.1, 1));
    turn.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), axis), uniform(-3, 3));
    gp_Trsf move;
    move.SetTranslation(gp_Vec(uniform(-50, 50), uniform(-50, 50), uniform(-50, 50)));
    const TDF_Label placement = shapes->AddComponent(into, what, TopLoc_Location(move * turn));
    if (pick(3) == 0) {
      colours->SetColor(
          placement, Quantity_Color(uniform(0, 1), uniform(0, 1), uniform(0, 1), Quantity_TOC_sRGB),
          XCAFDoc_ColorSurf);
    }
    ++written.placements;
  };
  std::vector<TDF_Label> placeable = parts;
  for (int a = 0; a < 2; ++a) {
    const TDF_Label sub = shapes->NewShape();
    TDataStd_Name::Set(sub, ("Sub " + std::to_string(a + 1)).c_str());
    const std::size_t count = 1 + pick(4);
    for (std::size_t i = 0; i < count; ++i) place(sub, placeable[pick(placeable.size())]);
    placeable.push_back(sub);  // the second may hold the first
  }
  const TDF_Label top = shapes->NewShape();
  TDataStd_Name::Set(top, "Top");
  const std::size_t count = 2 + pick(5);
  for (std::size_t i = 0; i < count; ++i) place(top, placeable[pick(placeable.size())]);
  shapes->UpdateAssemblies();

  const char* units[] = {"MM", "INCH", "M"};
  STEPControl_Controller::Init();
  Interface_Static::SetCVal("write.step.unit", units[seed % 3]);
  STEPCAFControl_Writer writer;
  EXPECT_TRUE(writer.Transfer(document, STEPControl_AsIs));
  EXPECT_EQ(writer.Write(path.c_str()), IFSelect_RetDone);
  XCAFApp_Application::GetApplication()->Close(document);
  Interface_Static::SetCVal("write.step.unit", "MM");
  return written;
}

// The file read into a document, placed ahead of the transfer or not, and
// turned into the host's design.
struct Read {
  HostData host;
  int placedAhead = 0;
};
Read readStep(const std::string& path, bool placeAhead) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  STEPCAFControl_Reader reader;
  reader.SetColorMode(true);
  reader.SetNameMode(true);
  reader.SetLayerMode(true);
  Read read;
  EXPECT_EQ(reader.ReadFile(path.c_str()), IFSelect_RetDone);
  if (placeAhead) read.placedAhead = host::readers::placeStepAssemblies(reader.ChangeReader());
  EXPECT_TRUE(reader.Transfer(document));
  double metres = 0.001;
  XCAFDoc_DocumentTool::GetLengthUnit(document, metres);
  read.host = host::readers::convertCadDocument(document, path, "mm", metres * 100);
  XCAFApp_Application::GetApplication()->Close(document);
  return read;
}

TEST(StepPlacements, GeneratedAssembliesComeOutAsTheKernelsOwnTransferMakesThem) {
  const test_support::ScratchFolder scratch("step-placements");
  const fs::path& folder = scratch.path();
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Written written = writeAssembly(seed, (folder / "assembly.step").string());
    const Read kernel = readStep(written.path, false);
    const Read ours = readStep(written.path, true);
    EXPECT_EQ(kernel.placedAhead, 0);
    // Every placement of the file was placed ahead, or the comparison says nothing.
    EXPECT_EQ(ours.placedAhead, written.placements);

    const DesignData& expected = *kernel.host.document->products.at(0).design;
    const DesignData& actual = *ours.host.document->products.at(0).design;
    EXPECT_EQ(actual.rootComponent, expected.rootComponent);
    ASSERT_EQ(actual.components.size(), expected.components.size());
    for (std::size_t c = 0; c < expected.components.size(); ++c) {
      const ComponentData& want = expected.components[c];
      const ComponentData& got = actual.components[c];
      EXPECT_EQ(got.name, want.name);
      EXPECT_EQ(got.bodies.size(), want.bodies.size()) << want.name;
      ASSERT_EQ(got.occurrences.size(), want.occurrences.size()) << want.name;
      for (std::size_t o = 0; o < want.occurrences.size(); ++o) {
        const OccurrenceData& wantPlaced = want.occurrences[o];
        const OccurrenceData& gotPlaced = got.occurrences[o];
        EXPECT_EQ(gotPlaced.name, wantPlaced.name);
        EXPECT_EQ(gotPlaced.component, wantPlaced.component);
        EXPECT_EQ(gotPlaced.appearance, wantPlaced.appearance) << wantPlaced.name;
        EXPECT_EQ(gotPlaced.visible, wantPlaced.visible) << wantPlaced.name;
        for (std::size_t k = 0; k < 16; ++k) {
          EXPECT_NEAR(gotPlaced.transform[k], wantPlaced.transform[k], 1e-9)
              << wantPlaced.name << " cell " << k;
        }
      }
    }
    ASSERT_EQ(ours.host.document->appearances.size(), kernel.host.document->appearances.size());
    for (std::size_t a = 0; a < kernel.host.document->appearances.size(); ++a) {
      EXPECT_EQ(ours.host.document->appearances[a].id, kernel.host.document->appearances[a].id);
    }
  }
}

}  // namespace
