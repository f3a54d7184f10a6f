// STEP, IGES and BREP files made by the CAD kernel's own writers, read back
// into the host's design: tree, placements, units, colours, measures, normals.
#include <gtest/gtest.h>

#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <IGESCAFControl_Writer.hxx>
#include <IGESControl_Controller.hxx>
#include <Interface_Static.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_Controller.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_LayerTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>
#include <random>
#include <set>

#include "design_walk.h"
#include "host/readers/CadDocument.h"
#include "host/readers/DesignReader.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using namespace host::sim;
using host::readers::readDesign;
using readers_test::appearanceColour;
using readers_test::appearanceName;
using readers_test::component;
using readers_test::placedBodies;

// The exact measures of a component: handed over by the child process that
// read the file, or left by an in-process read to be taken when asked for.
Measures exactMeasures(const ComponentData* component) {
  // A missing component gives the pair {-1, -1}. No real area or volume equals it, so a test that
  // compares it with a positive value fails instead of dereferencing null.
  if (!component) return {-1, -1};
  // Both values must be present to be taken as they stand; a component with only one of them falls
  // through to the deferred source.
  if (component->area && component->volume) return {*component->area, *component->volume};
  // With neither handed-over values nor a deferred source, the same {-1, -1} pair comes back.
  if (!component->deferredMeasures) return {-1, -1};
  // The deferred source yields an optional; when it holds nothing, the {-1, -1} pair is returned
  // again.
  return component->deferredMeasures->get().value_or(Measures{-1, -1});
}

// Reads a design with its exact measures.
HostData readMeasured(const std::string& path) {
  // Only exactMeasures is switched on, so the components carry area and volume while every other
  // option keeps its default.
  host::readers::ReadOptions options;
  options.exactMeasures = true;
  return readDesign(path, options);
}

// The reader reports lengths in centimetres, so every inch written into a file is checked as a
// multiple of this, e.g. 20 in comes back as 50.8.
constexpr double kInch = 2.54;  // centimetres
// Each colour is given as 0 to 255 sRGB bytes divided by 255. The reader's bytes can then be
// compared exactly with the same integers, e.g. red comes back as {200, 30, 25, 255}.
const Quantity_Color kRed(200 / 255.0, 30 / 255.0, 25 / 255.0, Quantity_TOC_sRGB);
const Quantity_Color kGreen(10 / 255.0, 120 / 255.0, 40 / 255.0, Quantity_TOC_sRGB);
const Quantity_Color kGrey(128 / 255.0, 128 / 255.0, 128 / 255.0, Quantity_TOC_sRGB);
const Quantity_Color kBlue(20 / 255.0, 40 / 255.0, 220 / 255.0, Quantity_TOC_sRGB);
const Quantity_Color kYellow(240 / 255.0, 200 / 255.0, 10 / 255.0, Quantity_TOC_sRGB);

// A scratch folder of the test's own.
struct TempFolder : test_support::ScratchFolder {
  TempFolder() : ScratchFolder("cad-reader") {}
};

// The length unit is given in metres per document unit: 0.0254 makes an inch document, 0.01 a
// centimetre one and 0.001 a millimetre one.
Handle(TDocStd_Document) newDocument(double metresPerUnit) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  XCAFDoc_DocumentTool::SetLengthUnit(document, metresPerUnit);
  return document;
}

Handle(XCAFDoc_ShapeTool) shapesOf(const Handle(TDocStd_Document) & d) {
  return XCAFDoc_DocumentTool::ShapeTool(d->Main());
}
Handle(XCAFDoc_ColorTool) coloursOf(const Handle(TDocStd_Document) & d) {
  return XCAFDoc_DocumentTool::ColorTool(d->Main());
}

// The part "Block" in inches: a 1 x 2 x 3 box (red, one face green) and a
// 0.5 cube beside it (no colour of its own: the part's grey).
TopoDS_Shape blockShape() {
  // The order in which the solids are added matters: addBlock takes the first solid the explorer
  // finds to be the 1 x 2 x 3 box, and the tests take bodies[0] to be that box.
  TopoDS_Compound compound;
  BRep_Builder builder;
  builder.MakeCompound(compound);
  builder.Add(compound, BRepPrimAPI_MakeBox(1, 2, 3).Shape());
  // The cube starts at x = 2, which leaves a 1 in gap after the box's x range of 0 to 1.
  builder.Add(compound, BRepPrimAPI_MakeBox(gp_Pnt(2, 0, 0), 0.5, 0.5, 0.5).Shape());
  return compound;
}
// The box has 2·(2 + 6 + 3) = 22 in² and the cube 6·0.25 = 1.5 in², 23.5 in² in all; the volumes
// are 6 and 0.125 in³.
const double kBlockArea = 2 * (1 * 2 + 2 * 3 + 1 * 3) + 6 * 0.25;  // in²
const double kBlockVolume = 6 + 0.125;                             // in³

TDF_Label addBlock(const Handle(TDocStd_Document) & document) {
  auto shapes = shapesOf(document);
  auto colours = coloursOf(document);
  const TopoDS_Shape shape = blockShape();
  // The second argument is false, so the two-solid compound stays one simple part and is not split
  // into an assembly of two.
  TDF_Label block = shapes->AddShape(shape, Standard_False);
  TDataStd_Name::Set(block, "Block");
  // The grey is set on the whole part, so any sub-shape without a colour of its own shows it; the
  // small cube comes back grey.
  colours->SetColor(block, kGrey, XCAFDoc_ColorSurf);
  TopExp_Explorer solids(shape, TopAbs_SOLID);
  const TopoDS_Shape big = solids.Current();
  // The red is set through a sub-shape label of the part, so it reaches only the big box, and
  // every placement of Block keeps it.
  colours->SetColor(shapes->AddSubShape(block, big), kRed, XCAFDoc_ColorSurf);
  const TopoDS_Shape firstFace = TopExp_Explorer(big, TopAbs_FACE).Current();
  // Only the first face of the big box is green; the colour test counts exactly one coloured face.
  colours->SetColor(shapes->AddSubShape(block, firstFace), kGreen, XCAFDoc_ColorSurf);
  return block;
}

// Top: the sub-assembly Pair placed twice (once yellow, 20 in along y) and a
// Pin 10 in up, hidden. Pair: Block, and Block turned half round z and moved
// 10 in along x, that placement blue.
std::string writeAssembly(const TempFolder& folder) {
  // 0.0254 metres per unit makes this an inch document, so all the numbers below are in inches.
  Handle(TDocStd_Document) document = newDocument(0.0254);
  auto shapes = shapesOf(document);
  auto colours = coloursOf(document);
  const TDF_Label block = addBlock(document);
  // The pin is a cylinder of radius 0.5 and height 2, with no colour.
  const TDF_Label pin = shapes->AddShape(BRepPrimAPI_MakeCylinder(0.5, 2).Shape(), Standard_False);
  TDataStd_Name::Set(pin, "Pin");

  // NewShape gives an empty label that becomes an assembly once components are added to it.
  const TDF_Label pair = shapes->NewShape();
  TDataStd_Name::Set(pair, "Pair");
  shapes->AddComponent(pair, block, TopLoc_Location());
  gp_Trsf turn;
  // acos(-1) is π. The product move * turn applies the half turn first, so (x, y) goes to (-x, -y)
  // and then 10 is added to x; the box's x range of 0 to 1 ends up at 9 to 10 and its y range of 0
  // to 2 at -2 to 0.
  turn.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), std::acos(-1.0));
  gp_Trsf move;
  move.SetTranslation(gp_Vec(10, 0, 0));
  const TDF_Label turned = shapes->AddComponent(pair, block, TopLoc_Location(move * turn));
  // The colour is set on the placement's label, not on Block, so only this placement of the part
  // is blue.
  colours->SetColor(turned, kBlue, XCAFDoc_ColorSurf);

  const TDF_Label top = shapes->NewShape();
  TDataStd_Name::Set(top, "Top");
  shapes->AddComponent(top, pair, TopLoc_Location());
  gp_Trsf up;
  up.SetTranslation(gp_Vec(0, 20, 0));
  // The second Pair sits 20 in along y, so its turned box spans y from 18 to 20.
  const TDF_Label yellowPair = shapes->AddComponent(top, pair, TopLoc_Location(up));
  colours->SetColor(yellowPair, kYellow, XCAFDoc_ColorSurf);
  gp_Trsf lift;
  lift.SetTranslation(gp_Vec(0, 0, 10));
  const TDF_Label hiddenPin = shapes->AddComponent(top, pin, TopLoc_Location(lift));
  (void)hiddenPin;
  // The visibility is set on the pin part itself, so the pin is hidden wherever it is placed; the
  // placement test finds it as the only invisible body.
  colours->SetVisibility(pin, Standard_False);
  // The assemblies' compound shapes are rebuilt after all the components are added, before the
  // document is transferred to STEP.
  shapes->UpdateAssemblies();

  STEPControl_Controller::Init();
  // The unit parameter is set after Init has registered it, so the file is written in inches and
  // read back with units "in".
  Interface_Static::SetCVal("write.step.unit", "INCH");
  STEPCAFControl_Writer writer;
  const std::string path = folder.file("assembly.step");
  // EXPECT is used instead of ASSERT because this helper returns a value: a failed write is
  // recorded and the path is still returned.
  EXPECT_TRUE(writer.Transfer(document, STEPControl_AsIs));
  EXPECT_EQ(writer.Write(path.c_str()), IFSelect_RetDone);
  XCAFApp_Application::GetApplication()->Close(document);
  return path;
}

// Axis-aligned bounds of a placed body (cm).
std::array<double, 6> bounds(const readers_test::PlacedBody& placed) {
  // The bounds start inverted at ±1e300, so the first vertex sets both the minimum and the
  // maximum; a body with no vertices keeps each minimum above its maximum.
  std::array<double, 6> b = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  for (const auto& face : placed.body->faces) {
    for (const auto& mesh : face.meshes) {
      // The coordinates are flat x, y, z triples, and i + 2 < size stops before any incomplete
      // triple at the end.
      for (std::size_t i = 0; i + 2 < mesh.coordinates.size(); i += 3) {
        for (int r = 0; r < 3; ++r) {
          const auto& m = placed.transform;
          // The transform is read as a row-major 4 x 4 matrix with the translation in elements 3,
          // 7 and 11. For the turned box, row 0 is (-1, 0, 0, 25.4), so x = 1 × 2.54 maps to
          // 22.86, that is 9 in.
          const double v = m[4 * r] * mesh.coordinates[i] + m[4 * r + 1] * mesh.coordinates[i + 1] +
                           m[4 * r + 2] * mesh.coordinates[i + 2] + m[4 * r + 3];
          // Elements 0 to 2 keep the minimum x, y and z; elements 3 to 5 keep the maximum.
          b[r] = std::min(b[r], v);
          b[r + 3] = std::max(b[r + 3], v);
        }
      }
    }
  }
  return b;
}

class CadAssembly : public ::testing::Test {
 protected:
  // The assembly is written and read once for the whole suite, with exact measures, and every test
  // below shares the result.
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    path_ = new std::string(writeAssembly(*folder_));
    host_ = new HostData(readMeasured(*path_));
  }
  // Deletion runs in the reverse order of creation, so the folder goes last.
  static void TearDownTestSuite() {
    delete host_;
    delete path_;
    delete folder_;
  }
  // The design comes from the first product; at(0) throws if the document has no products.
  static const DesignData& design() { return *host_->document->products.at(0).design; }

  static TempFolder* folder_;
  static std::string* path_;
  static HostData* host_;
};
TempFolder* CadAssembly::folder_ = nullptr;
std::string* CadAssembly::path_ = nullptr;
HostData* CadAssembly::host_ = nullptr;

TEST_F(CadAssembly, TreeSharesThePartPlacedTwice) {
  const DesignData& d = design();
  // The units name the file's unit, while the transforms and measures below are still in
  // centimetres.
  EXPECT_EQ(d.units, "in");
  EXPECT_EQ(d.rootComponent, "Top");
  std::set<std::string> names;
  // The names go into a set, so a part turning up as two components with one name would collapse;
  // the expected set also pins the count at four.
  for (const auto& c : d.components) names.insert(c.name);
  // A part placed several times is one component. (The kernel's STEP writer
  // drops the yellow of the second Pair placement.)
  EXPECT_EQ(names, (std::set<std::string>{"Top", "Pair", "Block", "Pin"}));

  const ComponentData* top = component(d, "Top");
  ASSERT_NE(top, nullptr);
  // The three placements appear in the order they were added: Pair, Pair again, then Pin.
  ASSERT_EQ(top->occurrences.size(), 3u);
  EXPECT_EQ(top->occurrences[0].component, "Pair");
  EXPECT_EQ(top->occurrences[1].component, "Pair");
  // The repeated placement is named after its component with a count appended, here ":2".
  EXPECT_EQ(top->occurrences[1].name, "Pair:2");
  EXPECT_EQ(top->occurrences[2].component, "Pin");
  // Element 7 is the y translation: 20 in is 50.8 cm.
  EXPECT_NEAR(top->occurrences[1].transform[7], 20 * kInch, 1e-9);
  // Element 11 is the z translation: the pin's lift of 10 in is 25.4 cm.
  EXPECT_NEAR(top->occurrences[2].transform[11], 10 * kInch, 1e-9);

  const ComponentData* pair = component(d, "Pair");
  ASSERT_TRUE(pair);
  ASSERT_EQ(pair->occurrences.size(), 2u);
  // The first Block placement has no colour of its own, so its appearance is empty.
  EXPECT_EQ(pair->occurrences[0].appearance, "");
  {
    EXPECT_EQ(pair->occurrences[1].component, "Block");
    EXPECT_EQ(appearanceColour(*host_, pair->occurrences[1].appearance),
              (std::array<int, 4>{20, 40, 220, 255}));
    // The appearance name is built from the colour's byte values.
    EXPECT_EQ(appearanceName(*host_, pair->occurrences[1].appearance), "Colour 20 40 220");
    // The half turn about z maps x to -x, so element 0 of the rotation is -1.
    EXPECT_NEAR(pair->occurrences[1].transform[0], -1, 1e-9);
    // Element 3 is the x translation: 10 in is 25.4 cm.
    EXPECT_NEAR(pair->occurrences[1].transform[3], 10 * kInch, 1e-9);
  }
  // Occurrence names are unique in the design.
  std::set<std::string> occurrenceNames;
  std::size_t occurrences = 0;
  for (const auto& c : d.components) {
    for (const auto& o : c.occurrences) occurrenceNames.insert(o.name), ++occurrences;
  }
  // The set is only as large as the count when no two occurrences in any component share a name.
  EXPECT_EQ(occurrenceNames.size(), occurrences);
}

TEST_F(CadAssembly, ColoursOfBodiesAndFacesKeepTheirValues) {
  const ComponentData* block = component(design(), "Block");
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(block->bodies.size(), 2u);
  // The body order follows the order of the solids in the compound: the 1 x 2 x 3 box first, then
  // the cube.
  const BodyData& big = block->bodies[0];
  const BodyData& small = block->bodies[1];
  // The two bodies of one part get distinct names.
  EXPECT_NE(big.name, small.name);
  EXPECT_EQ(appearanceColour(*host_, big.appearance), (std::array<int, 4>{200, 30, 25, 255}));
  // The cube has no colour of its own, so it carries the part's grey (128, 128, 128).
  EXPECT_EQ(appearanceColour(*host_, small.appearance), (std::array<int, 4>{128, 128, 128, 255}));
  ASSERT_EQ(big.faces.size(), 6u);
  int green = 0;
  for (const auto& face : big.faces) {
    // Faces without a colour of their own have an empty appearance and are skipped.
    if (face.appearance.empty()) continue;
    EXPECT_EQ(appearanceColour(*host_, face.appearance), (std::array<int, 4>{10, 120, 40, 255}));
    ++green;
  }
  // Exactly one face, the one addBlock coloured, comes back green.
  EXPECT_EQ(green, 1);
  // The same colour is the same appearance throughout.
  std::set<std::string> ids;
  // insert().second is false on a repeated id, so each appearance id must occur only once in the
  // document.
  for (const auto& a : host_->document->appearances) EXPECT_TRUE(ids.insert(a.id).second) << a.id;
}

TEST_F(CadAssembly, MeasuresAreExactAndInCentimetres) {
  // The conversion factors are 6.4516 cm² per in² and 16.387064 cm³ per in³.
  const double squareCm = kInch * kInch, cubicCm = squareCm * kInch;
  const ComponentData* block = component(design(), "Block");
  ASSERT_NE(block, nullptr);
  // The tight tolerance means the measures come from the exact shape, not the mesh: 23.5 in² is
  // 151.6126 cm².
  EXPECT_NEAR(exactMeasures(block).area, kBlockArea * squareCm, 1e-6);
  EXPECT_NEAR(exactMeasures(block).volume, kBlockVolume * cubicCm, 1e-6);
  const ComponentData* pin = component(design(), "Pin");
  ASSERT_NE(pin, nullptr);
  const double pi = std::acos(-1.0);
  // The pin's side is 2π·0.5·2 = 2π and its two end discs are π·0.25 each, so its area is 2.5π
  // in²; its volume is π·0.25·2 = π/2 in³.
  EXPECT_NEAR(exactMeasures(pin).area, (2 * pi * 0.5 * 2 + 2 * pi * 0.25) * squareCm, 1e-6);
  EXPECT_NEAR(exactMeasures(pin).volume, pi * 0.25 * 2 * cubicCm, 1e-6);
}

TEST_F(CadAssembly, EveryPlacedBodyIsWhereTheFilePutItAndFacesOutwards) {
  // Each entry is one body at one place in the flattened tree, with its world transform,
  // visibility and path.
  const auto placed = placedBodies(design());
  // Two pairs of two blocks of two bodies, and the pin.
  ASSERT_EQ(placed.size(), 9u);
  int turnedBig = 0;
  for (const auto& body : placed) {
    const auto b = bounds(body);
    const double volume = readers_test::signedVolume(body);
    // A positive signed volume is taken to mean that the triangles are wound outwards.
    EXPECT_GT(volume, 0) << body.path << " " << body.body->name;
    EXPECT_GT(readers_test::normalsAgreeingWithWinding(*body.body), 0.99) << body.path;
    const double width = b[3] - b[0], depth = b[4] - b[1], height = b[5] - b[2];
    // Only the big boxes are 3 in (7.62 cm) high, so this picks out the four of them.
    if (std::abs(height - 3 * kInch) < 1e-3) {
      EXPECT_NEAR(width, 1 * kInch, 1e-3);
      EXPECT_NEAR(depth, 2 * kInch, 1e-3);
      EXPECT_NEAR(volume, 6 * kInch * kInch * kInch, 1e-2) << body.path;
      // The turned block spans x from 9 to 10 inches, y from -2 to 0.
      if (b[0] > 5 * kInch) {
        ++turnedBig;
        EXPECT_NEAR(b[0], 9 * kInch, 1e-3);
        EXPECT_NEAR(b[3], 10 * kInch, 1e-3);
        // The turned box's top y is 0 in the first Pair and 20 in in the yellow one. Adding 100 in
        // and taking the remainder by 20 in sends both to 0: 254 mod 50.8 and 304.8 mod 50.8.
        EXPECT_NEAR(std::fmod(b[4] + 100 * kInch, 20 * kInch), 0, 1e-3);
      }
    }
  }
  // Exactly two turned boxes are expected, one in each Pair.
  EXPECT_EQ(turnedBig, 2);
  // The pin is the only hidden body, so the first invisible one found must be the pin.
  const auto pin =
      std::find_if(placed.begin(), placed.end(), [](const auto& p) { return !p.visible; });
  ASSERT_NE(pin, placed.end());
  // The pin's lowest z is its lift of 10 in.
  EXPECT_NEAR(bounds(*pin)[2], 10 * kInch, 1e-3);
  // The mesh volume only approximates π/2 in³, so it is given 2% of a cubic inch for faceting.
  EXPECT_NEAR(readers_test::signedVolume(*pin), std::acos(-1.0) * 0.5 * std::pow(kInch, 3),
              0.02 * std::pow(kInch, 3));
}

TEST_F(CadAssembly, ReadingTheSameFileAgainGivesTheSameNames) {
  // This read uses default options, so the check shows that the component order and all names
  // depend on the file alone, not on exact measures or on an earlier read.
  const HostData again = readDesign(*path_);
  const DesignData& d = *again.document->products.at(0).design;
  ASSERT_EQ(d.components.size(), design().components.size());
  for (std::size_t c = 0; c < d.components.size(); ++c) {
    EXPECT_EQ(d.components[c].name, design().components[c].name);
    ASSERT_EQ(d.components[c].occurrences.size(), design().components[c].occurrences.size());
    for (std::size_t o = 0; o < d.components[c].occurrences.size(); ++o) {
      EXPECT_EQ(d.components[c].occurrences[o].name, design().components[c].occurrences[o].name);
    }
  }
}

// The block in inches as STEP or IGES (coloured as addBlock does, or not at
// all), or as BREP, which carries neither colours nor units.
bool writeBlock(const std::string& path, bool coloured) {
  // The extension picks the writer: .brep and .step are named, and anything else is written as
  // IGES.
  const std::string extension = fs::path(path).extension().string();
  // A BREP file holds the bare shape, so no name, colour or unit is written.
  if (extension == ".brep") return BRepTools::Write(blockShape(), path.c_str());
  Handle(TDocStd_Document) document = newDocument(0.0254);
  if (coloured) {
    addBlock(document);
  } else {
    // The uncoloured block is still added as one part and named Block, but it carries no colour at
    // any level.
    TDataStd_Name::Set(shapesOf(document)->AddShape(blockShape(), Standard_False), "Block");
  }
  bool written = false;
  if (extension == ".step") {
    STEPControl_Controller::Init();
    Interface_Static::SetCVal("write.step.unit", "INCH");
    STEPCAFControl_Writer writer;
    written = writer.Transfer(document, STEPControl_AsIs) &&
              writer.Write(path.c_str()) == IFSelect_RetDone;
  } else {
    IGESControl_Controller::Init();
    Interface_Static::SetCVal("write.iges.unit", "INCH");
    // This selects the kernel's BRep mode for the IGES writer.
    Interface_Static::SetIVal("write.iges.brep.mode", 1);
    IGESCAFControl_Writer writer;
    // && short-circuits, so the file is written only after a successful transfer.
    written = writer.Transfer(document) && writer.Write(path.c_str());
  }
  // The document is closed whether or not the write succeeded.
  XCAFApp_Application::GetApplication()->Close(document);
  return written;
}

TEST(CadFormats, EachFormatGivesTheSameBlockInItsUnit) {
  TempFolder folder;
  struct Case {
    const char* file;
    const char* unit;
    double centimetresPerUnit;
  };
  // BREP carries no unit and is read as millimetres, hence 0.1 cm per unit.
  const Case cases[] = {
      {"block.step", "in", kInch}, {"block.igs", "in", kInch}, {"block.brep", "mm", 0.1}};
  for (const Case& c : cases) {
    const std::string path = folder.file(c.file);
    const std::string extension = fs::path(path).extension().string();
    ASSERT_TRUE(writeBlock(path, true));
    const HostData host = readMeasured(path);
    const DesignData& d = *host.document->products.at(0).design;
    EXPECT_EQ(d.units, c.unit) << c.file;
    const auto placed = placedBodies(d);
    ASSERT_EQ(placed.size(), 2u) << c.file;
    const auto b = bounds(placed[0]);
    // The first placed body is the big box: 3 units high is 7.62 cm from inches and 0.3 cm from
    // the BREP file's millimetres.
    EXPECT_NEAR(b[5] - b[2], 3 * c.centimetresPerUnit, 1e-3) << c.file;
    // This is 23.5 × 6.4516 = 151.6126 cm² from inches and 23.5 × 0.01 = 0.235 cm² from BREP, so
    // the tolerance is taken relative to it.
    const double area = kBlockArea * c.centimetresPerUnit * c.centimetresPerUnit;
    EXPECT_NEAR(exactMeasures(component(d, d.rootComponent)).area, area, 1e-6 * area) << c.file;
    for (const auto& body : placed) EXPECT_GT(readers_test::signedVolume(body), 0) << c.file;
    // BREP holds no colours, so only STEP and IGES are checked for the box's red.
    if (extension != ".brep") {
      EXPECT_EQ(appearanceColour(host, placed[0].body->appearance),
                (std::array<int, 4>{200, 30, 25, 255}))
          << c.file;
    }
  }
}

// A part without colours looks the same from every format. Told that the
// file is Z-up, the reader stands the block up: its 3 high side along y, its
// 2 deep side towards the viewer, and the camera fitted to the turned block.
TEST(CadFormats, UncolouredBlocksLookAlikeAndStandUpWhenTold) {
  TempFolder folder;
  // The colours are gathered over every format and both orientations; at the end the set must hold
  // a single entry.
  std::set<std::array<int, 4>> colours;
  for (const char* name : {"plain.step", "plain.igs", "plain.brep"}) {
    const std::string path = folder.file(name);
    ASSERT_TRUE(writeBlock(path, false)) << name;
    const double cm = fs::path(path).extension() == ".brep" ? 0.1 : kInch;
    host::readers::ReadOptions options;
    for (bool zUp : {false, true}) {
      options.zUp = zUp;
      const HostData host = readDesign(path, options);
      const DesignData& d = *host.document->products.at(0).design;
      const auto placed = placedBodies(d);
      ASSERT_EQ(placed.size(), 2u) << name;
      for (const auto& body : placed) {
        // A body without an appearance of its own is judged by the one it receives from above, so
        // either way one colour is taken per body.
        const auto& appearance =
            body.body->appearance.empty() ? body.received : body.body->appearance;
        colours.insert(appearanceColour(host, appearance));
        for (const auto& face : body.body->faces) EXPECT_EQ(face.appearance, "") << name;
        EXPECT_GT(readers_test::signedVolume(body), 0) << name << (zUp ? " turned" : "");
      }
      const auto b = bounds(placed[0]);
      const std::array<double, 6> expected =
          zUp ? std::array<double, 6>{0, 0, -2, 1, 3, 0} : std::array<double, 6>{0, 0, 0, 1, 2, 3};
      for (int k = 0; k < 6; ++k) EXPECT_NEAR(b[k], expected[k] * cm, 1e-3) << name << " " << k;
      // The camera target's y is the middle of the block's y range: 1.5 units when stood up (0 to
      // 3), 1.0 otherwise (0 to 2).
      EXPECT_NEAR(host.camera.target[1], (zUp ? 1.5 : 1.0) * cm, 1e-3 * cm) << name;
    }
  }
  EXPECT_EQ(colours.size(), 1u) << "one colour for every uncoloured part";
  // The {-1, -1, -1, -1} quadruple is the value compared against, so each uncoloured part must get
  // a real colour.
  EXPECT_NE(*colours.begin(), (std::array<int, 4>{-1, -1, -1, -1})) << "a colour of its own";
}

// The kernel will not place a shape by a reflection, but a file can hold one:
// a solid reflected in x = 0 and moved 10 mm along x, beside the original.
TEST(CadFormats, AReflectedSolidKeepsItsVolumeAndFacesOutwards) {
  TempFolder folder;
  // The BREP file is read as millimetres, so this box is 1 x 2 x 3 mm.
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(1, 2, 3).Shape();
  gp_Trsf mirror;
  // The mirror plane passes through the origin with its normal along x, so x goes to -x; the move
  // then puts the x range of -1 to 0 at 9 to 10 mm.
  mirror.SetMirror(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)));
  gp_Trsf move;
  move.SetTranslation(gp_Vec(10, 0, 0));
  TopoDS_Compound compound;
  BRep_Builder builder;
  builder.MakeCompound(compound);
  builder.Add(compound, box);
  builder.Add(compound, box.Located(TopLoc_Location(move * mirror), Standard_False));
  const std::string path = folder.file("reflected.brep");
  ASSERT_TRUE(BRepTools::Write(compound, path.c_str()));

  const HostData host = readMeasured(path);
  const DesignData& d = *host.document->products.at(0).design;
  const auto placed = placedBodies(d);
  ASSERT_EQ(placed.size(), 2u);
  const auto reflected = bounds(placed[1]);
  EXPECT_NEAR(reflected[0], 0.9, 1e-4);  // 9 mm .. 10 mm
  EXPECT_NEAR(reflected[3], 1.0, 1e-4);
  for (const auto& body : placed) {
    // 1 × 2 × 3 mm is 6 mm³, or 0.006 cm³. The reflected copy must also come out positive, with
    // its triangles turned back outwards.
    EXPECT_NEAR(readers_test::signedVolume(body), 0.006, 1e-7) << body.body->name;
    EXPECT_GT(readers_test::normalsAgreeingWithWinding(*body.body), 0.99) << body.body->name;
  }
  // Two solids of 0.006 cm³ each give 0.012, measured exactly.
  EXPECT_NEAR(exactMeasures(component(d, d.rootComponent)).volume, 0.012, 1e-12);
}

// What the kernel's STEP writer cannot put in a file, but files from other
// systems hold: a reflected placement and a colour on a sub-assembly's
// placement; and a layer switched off. The document is built in memory, in
// centimetres.
TEST(CadDocument, ReflectedPlacementsSubAssemblyColoursAndHiddenLayers) {
  // 0.01 metres per unit makes this a centimetre document, so the numbers checked below need no
  // conversion.
  Handle(TDocStd_Document) document = newDocument(0.01);
  auto shapes = shapesOf(document);
  auto colours = coloursOf(document);
  const TDF_Label block = addBlock(document);
  const TDF_Label pair = shapes->NewShape();
  TDataStd_Name::Set(pair, "Pair");
  shapes->AddComponent(pair, block, TopLoc_Location());
  gp_Trsf mirror;
  mirror.SetMirror(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)));
  gp_Trsf move;
  move.SetTranslation(gp_Vec(10, 0, 0));
  TDF_Label mirrored;
  // Adding a reflected placement may throw inside the kernel; the test is then skipped instead of
  // failed.
  try {
    mirrored = shapes->AddComponent(pair, block, TopLoc_Location(move * mirror));
  } catch (const Standard_Failure& failure) {
    GTEST_SKIP() << "the kernel refuses a reflected placement: " << failure.GetMessageString();
  }
  colours->SetColor(mirrored, kBlue, XCAFDoc_ColorSurf);
  const TDF_Label top = shapes->NewShape();
  TDataStd_Name::Set(top, "Top");
  shapes->AddComponent(top, pair, TopLoc_Location());
  gp_Trsf up;
  up.SetTranslation(gp_Vec(0, 20, 0));
  // The yellow sits on Pair's second placement, one level above the Block placements it should
  // colour.
  colours->SetColor(shapes->AddComponent(top, pair, TopLoc_Location(up)), kYellow,
                    XCAFDoc_ColorSurf);
  // A part on a layer that is switched off.
  const TDF_Label pin = shapes->AddShape(BRepPrimAPI_MakeCylinder(0.5, 2).Shape(), Standard_False);
  TDataStd_Name::Set(pin, "Pin");
  shapes->AddComponent(top, pin, TopLoc_Location());
  auto layers = XCAFDoc_DocumentTool::LayerTool(document->Main());
  const TDF_Label construction = layers->AddLayer("Construction");
  layers->SetLayer(pin, construction);
  // The pin part is assigned to a layer that is switched off, so it should come back hidden.
  layers->SetVisibility(construction, Standard_False);
  shapes->UpdateAssemblies();

  // The document is converted in memory; "cm" and a factor of 1 match the document's centimetres,
  // just as "mm" goes with 0.1 below.
  const HostData host = host::readers::convertCadDocument(document, "memory", "cm", 1);
  XCAFApp_Application::GetApplication()->Close(document);
  const DesignData& d = *host.document->products.at(0).design;
  std::set<std::string> names;
  for (const auto& c : d.components) names.insert(c.name);
  // The reflection lives in a component's triangles, never in a placement;
  // the yellow is baked into a copy of Pair, as an occurrence's colour only
  // reaches one level down.
  EXPECT_EQ(names, (std::set<std::string>{"Top", "Pair", "Pair (Colour 240 200 10)", "Block",
                                          "Block (mirrored)", "Pin"}));
  ASSERT_EQ(component(d, "Pin")->bodies.size(), 1u);
  EXPECT_FALSE(component(d, "Pin")->bodies[0].visible) << "its layer is off";
  EXPECT_TRUE(component(d, "Block")->bodies[0].visible);
  // A part and its reflection share one set of exact measures, taken once,
  // after the document is gone; the reflection measures the same.
  ASSERT_NE(component(d, "Block")->deferredMeasures, nullptr);
  EXPECT_EQ(component(d, "Block")->deferredMeasures,
            component(d, "Block (mirrored)")->deferredMeasures);
  // In this centimetre document the volume is 6.125 cm³ with no conversion.
  EXPECT_NEAR(exactMeasures(component(d, "Block (mirrored)")).volume, kBlockVolume, 1e-9);
  const ComponentData* yellow = component(d, "Pair (Colour 240 200 10)");
  ASSERT_NE(yellow, nullptr);
  // Top's second placement carries no colour, because the yellow has moved into the copied Pair.
  EXPECT_EQ(component(d, "Top")->occurrences.at(1).appearance, "");
  ASSERT_EQ(yellow->occurrences.size(), 2u);
  EXPECT_EQ(appearanceColour(host, yellow->occurrences[0].appearance),
            (std::array<int, 4>{240, 200, 10, 255}));
  // The reflected placement's own blue wins over the yellow from above.
  EXPECT_EQ(appearanceColour(host, yellow->occurrences[1].appearance),
            (std::array<int, 4>{20, 40, 220, 255}));
  for (const auto& c : d.components) {
    for (const auto& o : c.occurrences) {
      const auto& m = o.transform;
      // This is the determinant of the upper-left 3 x 3 part of each transform. A value of 1 rules
      // out any reflection or scaling in a placement.
      const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                         m[2] * (m[4] * m[9] - m[5] * m[8]);
      EXPECT_NEAR(det, 1, 1e-9) << o.name;
    }
  }
  const auto placed = placedBodies(d);
  ASSERT_EQ(placed.size(), 9u);
  int reflectedBig = 0;
  for (const auto& body : placed) {
    EXPECT_GT(readers_test::signedVolume(body), 0) << body.path;
    EXPECT_GT(readers_test::normalsAgreeingWithWinding(*body.body), 0.99) << body.path;
    const auto b = bounds(body);
    // A minimum x above 5 cm and a height of 3 cm pick out the reflected big boxes.
    if (b[0] > 5 && std::abs(b[5] - b[2] - 3) < 1e-6) {
      ++reflectedBig;
      EXPECT_NEAR(b[0], 9, 1e-6);  // x -> -x, then 10 along x
      EXPECT_NEAR(b[3], 10, 1e-6);
      // The reflected box must measure a positive 6 cm³, not -6.
      EXPECT_NEAR(readers_test::signedVolume(body), 6, 1e-6);
    }
  }
  // Exactly two are expected, one for each of the two Pair components.
  EXPECT_EQ(reflectedBig, 2);
}

// Parts are meshed before the walk, each distinct one once however often it
// is placed (and reflected), on as many threads as asked for; the meshes do
// not depend on how many there were. Two of the parts share a solid, so they
// are meshed in one task.
TEST(CadDocument, EachDistinctPartIsMeshedOnceAndThreadsChangeNoMesh) {
  // Each call builds a fresh document, so the two reads share nothing but their inputs.
  auto read = [](std::size_t threads, std::size_t& meshingTotal) {
    Handle(TDocStd_Document) document = newDocument(0.001);
    auto shapes = shapesOf(document);
    const TopoDS_Shape ball = BRepPrimAPI_MakeSphere(3).Shape();
    TopoDS_Compound ballAndPeg;
    BRep_Builder builder;
    builder.MakeCompound(ballAndPeg);
    builder.Add(ballAndPeg, ball);
    builder.Add(ballAndPeg, BRepPrimAPI_MakeCylinder(1, 8).Shape());
    // The same sphere is both a part of its own and one solid of the ball-and-peg part.
    const TDF_Label parts[] = {
        shapes->AddShape(ball, Standard_False), shapes->AddShape(ballAndPeg, Standard_False),
        shapes->AddShape(BRepPrimAPI_MakeBox(2, 3, 4).Shape(), Standard_False),
        shapes->AddShape(BRepPrimAPI_MakeCylinder(2, 5).Shape(), Standard_False)};
    const TDF_Label top = shapes->NewShape();
    gp_Trsf mirror;
    mirror.SetMirror(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)));
    for (int i = 0; i < 24; ++i) {
      gp_Trsf move;
      move.SetTranslation(gp_Vec(10.0 * i, 0, 0));
      // The 24 placements cycle through the four parts, 10 mm apart. The ones with i a multiple of
      // 5 (0, 5, 10, 15, 20) are reflected, so parts 0, 1, 2, 3 and 0 again are each placed
      // reflected at least once.
      shapes->AddComponent(top, parts[i % 4], TopLoc_Location(i % 5 == 0 ? move * mirror : move));
    }
    shapes->UpdateAssemblies();
    host::readers::ReadOptions options;
    options.meshThreads = threads;
    // Only the "meshing" step's total is kept, the number of meshing tasks the reader reports.
    options.progress = [&meshingTotal](const std::string& step, std::size_t, std::size_t total) {
      if (step == "meshing") meshingTotal = total;
    };
    HostData host = host::readers::convertCadDocument(document, "memory", "mm", 0.1, options);
    XCAFApp_Application::GetApplication()->Close(document);
    return host;
  };
  std::size_t oneThreadTotal = 0, manyThreadsTotal = 0;
  const HostData oneThread = read(1, oneThreadTotal);
  const HostData manyThreads = read(4, manyThreadsTotal);
  // Four tasks with one thread and with four: the 24 placements and 5 reflections add none.
  EXPECT_EQ(oneThreadTotal, 4u);
  EXPECT_EQ(manyThreadsTotal, 4u);
  const DesignData& expected = *oneThread.document->products.at(0).design;
  const DesignData& actual = *manyThreads.document->products.at(0).design;
  ASSERT_EQ(actual.components.size(), expected.components.size());
  std::size_t meshes = 0;
  // The components are compared by index, and the meshes with exact equality of doubles, so the
  // thread count must not change a single coordinate or index.
  for (std::size_t c = 0; c < expected.components.size(); ++c) {
    const auto& want = expected.components[c].bodies;
    const auto& got = actual.components[c].bodies;
    ASSERT_EQ(got.size(), want.size()) << expected.components[c].name;
    for (std::size_t b = 0; b < want.size(); ++b) {
      ASSERT_EQ(got[b].faces.size(), want[b].faces.size());
      for (std::size_t f = 0; f < want[b].faces.size(); ++f) {
        // Each face is expected to hold exactly one mesh in both reads.
        ASSERT_EQ(got[b].faces[f].meshes.size(), 1u);
        ASSERT_EQ(want[b].faces[f].meshes.size(), 1u);
        EXPECT_EQ(got[b].faces[f].meshes[0].coordinates, want[b].faces[f].meshes[0].coordinates);
        EXPECT_EQ(got[b].faces[f].meshes[0].indices, want[b].faces[f].meshes[0].indices);
        ++meshes;
      }
    }
  }
  // More than ten faces must have been compared, so the check cannot pass on nearly empty designs.
  EXPECT_GT(meshes, 10u);
}

TEST(CadFormats, BadFilesAreRefusedNamingTheFile) {
  TempFolder folder;
  // A valid STEP file is written and its bytes kept, so that a copy cut at half its length can
  // serve as a truncated case.
  const std::string good = writeAssembly(folder);
  std::ifstream in(good, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The helper writes the bytes and returns the file's path.
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(folder.file(name), std::ios::binary) << bytes;
    return folder.file(name);
  };
  // A BREP holding one edge: nothing to show.
  const std::string edge = folder.file("edge.brep");
  {
    // The explorer's first edge of a unit box is written alone: a valid BREP with nothing to show.
    TopExp_Explorer edges(BRepPrimAPI_MakeBox(1, 1, 1).Shape(), TopAbs_EDGE);
    ASSERT_TRUE(BRepTools::Write(edges.Current(), edge.c_str()));
  }
  const std::string cases[] = {
      folder.file("missing.step"),
      write("empty.step", ""),
      write("truncated.step", text.substr(0, text.size() / 2)),
      write("noise.igs", std::string(3000, '\x07')),
      write("text.brep", "this is not a shape\n"),
      edge,
      // Faulted inside the kernel's STEP transfer until its faults became refusals.
      std::string(LV_READER_FIXTURES "/step_line_through_missing_point.step"),
  };
  for (const std::string& path : cases) {
    try {
      readDesign(path);
      // This line is reached only if readDesign returned instead of refusing the file.
      ADD_FAILURE() << path << " was read";
    } catch (const DesignError& error) {
      // rfind(prefix, 0) is 0 only when the message starts with the path followed by ": ".
      EXPECT_EQ(std::string(error.what()).rfind(path + ": ", 0), 0u) << error.what();
    }
  }
}

// Every STEP, IGES and BREP sample that comes with the kernel reads, or is
// refused with a message, in bounded time.
TEST(CadSamples, EverySampleReadsOrIsRefusedInTime) {
  std::vector<fs::path> samples;
  std::error_code error;
  // The error_code overload leaves the list empty for a missing folder instead of throwing.
  for (const auto& entry : fs::recursive_directory_iterator(LV_OCCT_SAMPLES, error)) {
    const auto extension = entry.path().extension().string();
    if (extension == ".step" || extension == ".stp" || extension == ".igs" ||
        extension == ".iges" || extension == ".brep") {
      samples.push_back(entry.path());
    }
  }
  // With no samples found, the test is skipped instead of failed.
  if (samples.empty()) GTEST_SKIP() << "no samples under " << LV_OCCT_SAMPLES;
  // Sorting fixes the order in which the samples are read from run to run.
  std::sort(samples.begin(), samples.end());
  host::readers::ReadOptions options;
  options.relativeDeflection = 0.01;  // coarse: this is about reading, not detail
  int read = 0;
  for (const auto& sample : samples) {
    const auto start = std::chrono::steady_clock::now();
    try {
      const HostData host = readDesign(sample.string(), options);
      const auto placed = placedBodies(*host.document->products.at(0).design);
      std::size_t triangles = 0;
      for (const auto& body : placed) {
        for (const auto& face : body.body->faces) {
          // Each triangle takes three indices.
          for (const auto& mesh : face.meshes) triangles += mesh.indices.size() / 3;
        }
      }
      EXPECT_GT(triangles, 0u) << sample;
      ++read;
    } catch (const DesignError& refused) {
      // A refusal passes only if its message begins with the sample's path and ": ".
      EXPECT_EQ(std::string(refused.what()).rfind(sample.string() + ": ", 0), 0u) << refused.what();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Every sample, whether read or refused, must finish within 60 seconds.
    EXPECT_LT(seconds, 60) << sample;
  }
  // Integer division: with 40 samples 3/4 is 30, so at least 31 must be read.
  EXPECT_GT(read, static_cast<int>(samples.size()) * 3 / 4);
}

}  // namespace
