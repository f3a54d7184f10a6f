// Reading design files: everything the format can say arrives through the
// host interface as written, and bad files are refused with a located reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/readers/DesignFile.h"
#include "host/sim/SimHost.h"
#include "support/files.h"

namespace host::sim {

using namespace host::readers;

namespace {

// Checks that parseDesign turns design JSON into HostData, which SimHost then serves through the
// host interface, from the active document down to mesh arrays, camera and preferences. The
// GearboxTest fixture builds a fresh host from kGearbox for each test, and the tests read values
// back through the interface calls. Bad texts must throw DesignError whose message gives a JSON
// path (or line and column) and a reason; loadDesignFile adds the file path in front of it.
// Further tests cover the warnings about values the scene cannot carry, the nesting limits, and
// what happens when another document is opened. kGearbox holds a CAM product, an inch design
// without a root, and a millimetre design rooted at "Top".
const char* const kGearbox = R"json({
  "document": {
    "name": "Gearbox v12",
    "appearances": [
      {"id": "steel-id", "name": "Steel", "properties": [
        {"type": "color", "id": "metal_color", "color": [200, 201, 202]},
        {"type": "other", "id": "surface_roughness"},
        {"type": "color", "id": "generic_diffuse", "color": [10, 20, 30, 40],
         "texture": {"properties": [
           {"type": "other", "id": "unifiedbitmap_RealWorldScale"},
           {"type": "filename", "id": "unifiedbitmap_Bitmap", "value": "C:/tex/oak.png"}]}}]},
      {"id": "paint-id", "name": "Paint", "properties": [{"type": "color", "id": "opaque_albedo"}]}
    ],
    "products": [
      {"type": "CAMProductType"},
      {"units": "in", "components": [{"name": "First"}]},
      {"units": "mm", "root": "Top", "components": [
        {"name": "Leg", "area": 12.5, "volume": 3.25,
         "bodies": [{"name": "LegBody", "visible": false, "appearance": "paint-id"}]},
        {"name": "Top",
         "occurrences": [
           {"component": "Leg", "transform": [[0, -1, 0, 2], [1, 0, 0, 3], [0, 0, 1, 4], [0, 0, 0, 1]]},
           {"component": "Leg", "name": "Spare leg", "visible": false, "appearance": "steel-id",
            "translation": [5, 6, 7]}],
         "bodies": [{"name": "Plate", "appearance": "steel-id", "faces": [
           {"appearance": "paint-id", "meshes": [
             {"coordinates": [0, 0, 0, 1, 0, 0, 0, 1, 0], "normals": [0, 0, 1, 0, 0, 1, 0, 0, 1],
              "textureCoordinates": [0, 0, 1, 0, 0, 1], "indices": [0, 1, 2]},
             {"coordinates": [0.5, 0.25, -3]}]},
           {}]}]}]}
    ]
  },
  "camera": {"type": 0, "eye": [1, 2, 3], "target": [4, 5, 6], "up": [0, 0, 2], "viewAngle": 0.785398},
  "preferences": {"defaultModelingOrientation": 1}
})json";

// Every test builds its own SimHost from kGearbox, so no test sees objects or changes left by
// another.
class GearboxTest : public ::testing::Test {
 protected:
  // host_ must be declared before document_, because members are initialised in declaration order
  // and document_ is read from host_.
  SimHost host_{parseDesign(kGearbox)};
  Ptr<Document> document_ = host_.application()->activeDocument();

  // In kGearbox only indices 1 and 2 are designs; index 0 is the CAM product, whose asDesign()
  // comes back empty.
  Ptr<Design> design(std::size_t index) { return document_->products()->item(index)->asDesign(); }
};

// A product without a "type" reports "DesignProductType"; asking for item 3 of three products
// gives an empty pointer rather than an error.
TEST_F(GearboxTest, DocumentHoldsItsProductsInOrderAndOnlyDesignsViewAsDesigns) {
  ASSERT_TRUE(document_);
  EXPECT_EQ(document_->name(), "Gearbox v12");
  const auto products = document_->products();
  ASSERT_EQ(products->count(), 3u);
  EXPECT_EQ(products->item(0)->productType(), "CAMProductType");
  EXPECT_FALSE(products->item(0)->asDesign());
  EXPECT_EQ(products->item(1)->productType(), "DesignProductType");
  EXPECT_EQ(design(1)->unitsManager()->defaultLengthUnits(), "in");
  EXPECT_EQ(design(2)->unitsManager()->defaultLengthUnits(), "mm");
  EXPECT_EQ(design(1)->rootComponent()->name(), "First");  // default root: the first component
  EXPECT_EQ(design(2)->rootComponent()->name(), "Top");
  EXPECT_FALSE(products->item(3));
}

// An unnamed occurrence is named after its component with a count ("Leg:1"). A named one keeps its
// name, and "transform" rows arrive row by row with the translation in column 3.
TEST_F(GearboxTest, OccurrencesCarryComponentVisibilityOverrideAndTransformCells) {
  const auto occurrences = design(2)->rootComponent()->occurrences();
  ASSERT_EQ(occurrences->count(), 2u);
  const auto placed = occurrences->item(0);
  EXPECT_EQ(placed->name(), "Leg:1");
  EXPECT_EQ(placed->component()->name(), "Leg");
  EXPECT_TRUE(placed->isVisible());
  EXPECT_FALSE(placed->appearance());
  const double rows[4][4] = {{0, -1, 0, 2}, {1, 0, 0, 3}, {0, 0, 1, 4}, {0, 0, 0, 1}};
  const auto transform = placed->transform();
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      EXPECT_EQ(transform->getCell(row, column), rows[row][column]) << row << "," << column;
    }
  }
  // A cell outside the 4×4 matrix, such as row 4, reads as 0 instead of failing.
  EXPECT_EQ(transform->getCell(4, 0), 0);

  const auto spare = occurrences->item(1);
  EXPECT_EQ(spare->name(), "Spare leg");
  EXPECT_FALSE(spare->isVisible());
  EXPECT_EQ(spare->appearance()->id(), "steel-id");
  // "translation" fills column 3 of an identity matrix: (0,3)=5, (1,3)=6, (2,3)=7, while (1,1)
  // stays 1 and (0,1) stays 0.
  EXPECT_EQ(spare->transform()->getCell(0, 3), 5);
  EXPECT_EQ(spare->transform()->getCell(1, 3), 6);
  EXPECT_EQ(spare->transform()->getCell(2, 3), 7);
  EXPECT_EQ(spare->transform()->getCell(1, 1), 1);
  EXPECT_EQ(spare->transform()->getCell(0, 1), 0);
}

// The body's own appearance does not pass down to its faces: Plate is steel, face 0 names paint,
// and face 1 reports none.
TEST_F(GearboxTest, BodiesFacesAndSeveralMeshesPerFace) {
  const auto leg = design(2)->rootComponent()->occurrences()->item(0)->component();
  const auto legBody = leg->bRepBodies()->item(0);
  EXPECT_EQ(legBody->name(), "LegBody");
  EXPECT_FALSE(legBody->isVisible());
  EXPECT_EQ(legBody->appearance()->name(), "Paint");
  // LegBody gives no "faces", so its faces collection is empty, not missing.
  EXPECT_EQ(legBody->faces()->count(), 0u);

  const auto plate = design(2)->rootComponent()->bRepBodies()->item(0);
  EXPECT_TRUE(plate->isVisible());
  EXPECT_EQ(plate->appearance()->id(), "steel-id");
  const auto faces = plate->faces();
  ASSERT_EQ(faces->count(), 2u);
  EXPECT_EQ(faces->item(0)->appearance()->id(), "paint-id");
  EXPECT_FALSE(faces->item(1)->appearance());
  // The empty face object {} yields a mesh manager with zero display meshes.
  EXPECT_EQ(faces->item(1)->meshManager()->displayMeshes()->count(), 0u);

  const auto meshes = faces->item(0)->meshManager()->displayMeshes();
  ASSERT_EQ(meshes->count(), 2u);
  const auto first = meshes->item(0);
  EXPECT_EQ(first->nodeCoordinatesAsFloat(), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(first->normalVectorsAsFloat(), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(first->textureCoordinatesAsFloat(), (std::vector<float>{0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(first->nodeIndices(), (std::vector<std::int32_t>{0, 1, 2}));
  // Arrays a mesh does not give are empty, not refused.
  const auto second = meshes->item(1);
  EXPECT_EQ(second->nodeCoordinatesAsFloat(), (std::vector<float>{0.5f, 0.25f, -3.0f}));
  EXPECT_TRUE(second->normalVectorsAsFloat().empty());
  EXPECT_TRUE(second->textureCoordinatesAsFloat().empty());
  EXPECT_TRUE(second->nodeIndices().empty());
}

// The property "type" picks the object type: "color" gives ColorProperty, "filename" gives
// FilenameProperty and "other" gives FloatProperty. A three-number colour gets opacity 255; a
// fourth number sets it, 40 here.
TEST_F(GearboxTest, AppearancePropertiesColoursAndConnectedTextures) {
  const auto steel = design(2)->rootComponent()->bRepBodies()->item(0)->appearance();
  EXPECT_EQ(steel->name(), "Steel");
  const auto properties = steel->appearanceProperties();
  ASSERT_EQ(properties->count(), 3u);

  const auto metal = properties->item(0);
  EXPECT_EQ(metal->id(), "metal_color");
  EXPECT_EQ(metal->objectType(), "adsk::core::ColorProperty");
  EXPECT_FALSE(metal->asFilenameProperty());
  const auto metalColor = metal->asColorProperty()->value();
  EXPECT_EQ(metalColor->red(), 200);
  EXPECT_EQ(metalColor->green(), 201);
  EXPECT_EQ(metalColor->blue(), 202);
  EXPECT_EQ(metalColor->opacity(), 255);
  EXPECT_FALSE(metal->asColorProperty()->connectedTexture());

  const auto roughness = properties->item(1);
  EXPECT_EQ(roughness->objectType(), "adsk::core::FloatProperty");
  EXPECT_FALSE(roughness->asColorProperty());

  const auto diffuse = properties->item(2)->asColorProperty();
  EXPECT_EQ(diffuse->value()->opacity(), 40);
  const auto textureProperties = diffuse->connectedTexture()->properties();
  ASSERT_EQ(textureProperties->count(), 2u);
  // The "other" entry inside the texture is not a filename property, so only item 1 carries the
  // bitmap path.
  EXPECT_FALSE(textureProperties->item(0)->asFilenameProperty());
  const auto bitmap = textureProperties->item(1);
  EXPECT_EQ(bitmap->objectType(), "adsk::core::FilenameProperty");
  EXPECT_EQ(bitmap->asFilenameProperty()->value(), "C:/tex/oak.png");

  // A colour property may have no value at all.
  const auto paint =
      design(2)->rootComponent()->bRepBodies()->item(0)->faces()->item(0)->appearance();
  // Paint's opaque_albedo has no "color" array; it is still a colour property, with an empty
  // value.
  EXPECT_FALSE(paint->appearanceProperties()->item(0)->asColorProperty()->value());
}

// Camera values come back exactly as written; the up vector (0,0,2) is not normalised.
TEST_F(GearboxTest, CameraAndPreferences) {
  const auto camera = host_.application()->activeViewport()->camera();
  EXPECT_EQ(camera->cameraType(), 0);
  EXPECT_EQ(camera->eye()->z(), 3);
  EXPECT_EQ(camera->target()->x(), 4);
  EXPECT_EQ(camera->upVector()->asArray(), (std::vector<double>{0, 0, 2}));
  EXPECT_DOUBLE_EQ(camera->perspectiveAngle(), 0.785398);
  EXPECT_EQ(host_.application()->preferences()->generalPreferences()->defaultModelingOrientation(),
            1);
}

// subtract and normalize report success as a bool. Target (10,20,0) minus eye (10,20,30) is
// (0,0,-30), and normalised it is (0,0,-1).
TEST(CameraVectors, SubtractAndNormalizeReportSuccess) {
  HostData data;
  data.camera.eye = {10, 20, 30};
  data.camera.target = {10, 20, 0};
  SimHost host(data);
  const auto camera = host.application()->activeViewport()->camera();
  const auto direction = camera->target()->asVector();
  ASSERT_TRUE(direction->subtract(camera->eye()->asVector()));
  ASSERT_TRUE(direction->normalize());
  EXPECT_EQ(direction->asArray(), (std::vector<double>{0, 0, -1}));
  // Subtracting a null vector is refused with false.
  EXPECT_FALSE(direction->subtract(nullptr));

  const auto zero = camera->eye()->asVector();
  ASSERT_TRUE(zero->subtract(camera->eye()->asVector()));
  // A zero-length vector cannot be normalised: normalize returns false and leaves the zeros in
  // place.
  EXPECT_FALSE(zero->normalize());
  EXPECT_EQ(zero->asArray(), (std::vector<double>{0, 0, 0}));
}

// An empty object gives no active document, a perspective camera and Y-up modelling. A document
// without a name is named "", and a design without units uses "cm".
TEST(DesignFile, NoDocumentAndDefaults) {
  SimHost host(parseDesign("{}"));
  EXPECT_FALSE(host.application()->activeDocument());
  const auto camera = host.application()->activeViewport()->camera();
  EXPECT_EQ(camera->cameraType(), PerspectiveCameraType);
  EXPECT_EQ(host.application()->preferences()->generalPreferences()->defaultModelingOrientation(),
            YUpModelingOrientation);

  SimHost unnamed(parseDesign(R"({"document": {"products": [{"components": [{"name": "C"}]}]}})"));
  const auto document = unnamed.application()->activeDocument();
  EXPECT_EQ(document->name(), "");
  EXPECT_EQ(document->products()->item(0)->asDesign()->unitsManager()->defaultLengthUnits(), "cm");
}

// Each bad text, and a part of the message it must give (the place and the reason).
struct BadDesign {
  // The full bad JSON text given to parseDesign.
  const char* text;
  // Only a fragment that error.what() must contain, so one case can check the path, the reason, or
  // both.
  const char* message;
};

// Each BadDesign value in INSTANTIATE_TEST_SUITE_P below becomes one test run.
class BadDesignTest : public ::testing::TestWithParam<BadDesign> {};

// The host is built inside the try, so a refusal from parseDesign or from SimHost's own checks
// both count. The test fails only if both accept the text.
TEST_P(BadDesignTest, IsRefusedWithItsPlaceAndReason) {
  const BadDesign& bad = GetParam();
  try {
    // The "bad.json" name is what lets some messages below be checked with the file prefix.
    SimHost host(parseDesign(bad.text, "bad.json"));
    FAIL() << "accepted: " << bad.text;
  } catch (const DesignError& error) {
    EXPECT_NE(std::string(error.what()).find(bad.message), std::string::npos)
        << "message: " << error.what();
  }
}

// Column numbers count from 1. In {"camera": {"viewAngle": 1e400}} the number starts at column 26,
// and in "{} {}" the second object starts at column 4. Compare 1e400, refused here as out of
// range, with -1e-400, which TextsAndNumbersReadExactly accepts as -0.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadDesignTest,
    ::testing::Values(
        BadDesign{"{\"document\": ", "not valid JSON"}, BadDesign{"[]", "/: expected an object"},
        BadDesign{R"({"documnet": {}})", "unknown key \"documnet\""},
        BadDesign{R"({"document": {"products": [{"components": []}]}})",
                  "a design has no components"},
        BadDesign{R"({"document": {"products": [{"components": [{"nam": "A"}]}]}})",
                  "/document/products/0/components/0: unknown key \"nam\""},
        BadDesign{R"({"document": {"products": [{"components": [{}]}]}})", "missing \"name\""},
        BadDesign{R"({"document": {"products": [{"components": [{"name": "A"}, {"name": "A"}]}]}})",
                  "component name \"A\" is used twice"},
        BadDesign{R"({"document": {"products": [{"root": "B", "components": [{"name": "A"}]}]}})",
                  "unknown root component \"B\""},
        BadDesign{R"({"document": {"products": [{"components": [
                    {"name": "A", "occurrences": [{"component": "Z"}]}]}]}})",
                  "places unknown component \"Z\""},
        BadDesign{R"({"document": {"products": [{"components": [
                    {"name": "A", "occurrences": [{"component": "B"}]},
                    {"name": "B", "occurrences": [{"component": "A"}]}]}]}})",
                  "contains itself"},
        BadDesign{R"({"document": {"products": [{"components": [
                    {"name": "A", "occurrences": [{"component": "A"}]}]}]}})",
                  "component \"A\" contains itself"},
        BadDesign{R"({"document": {"products": [{"components": [
                    {"name": "A", "bodies": [{"name": "b", "faces": [{"appearance": "nope"}]}]}]}]}})",
                  "body \"b\": unknown appearance \"nope\""},
        BadDesign{R"({"document": {"appearances": [{"id": "x"}, {"id": "x"}], "products": []}})",
                  "appearance id \"x\" is used twice"},
        BadDesign{R"({"document": {"products": [{"components": [{"name": "A", "occurrences": []},
                    {"name": "B", "occurrences": [{"component": "A", "transform": [1, 2, 3]}]}]}]}})",
                  "/occurrences/0/transform: expected 4 rows of 4 numbers"},
        BadDesign{R"({"document": {"products": [{"components": [{"name": "A"},
                    {"name": "B", "occurrences": [{"component": "A",
                    "transform": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, "x"], [0, 0, 0, 1]]}]}]}]}})",
                  "/transform/2/3: expected a number"},
        BadDesign{R"({"document": {"products": [{"components": [{"name": "A"},
                    {"name": "B", "occurrences": [{"component": "A", "translation": [1, 2, 3],
                    "transform": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]}]}]}]}})",
                  "not both"},
        BadDesign{
            R"({"document": {"products": [{"components": [{"name": "A", "bodies": [{"name": "b",
                    "faces": [{"meshes": [{"indices": [0, 1.5, 2]}]}]}]}]}]}})",
            "/meshes/0/indices/1: expected a whole number"},
        BadDesign{
            R"({"document": {"products": [{"components": [{"name": "A", "bodies": [{"name": "b",
                    "faces": [{"meshes": [{"indices": [0, 1, 4294967296]}]}]}]}]}]}})",
            "/indices/2: out of range"},
        BadDesign{
            R"({"document": {"products": [{"components": [{"name": "A", "bodies": [{"name": "b",
                    "faces": [{"meshes": [{"coordinates": [0, 1e300, 2]}]}]}]}]}]}})",
            "/coordinates/1: out of range for a 32-bit float"},
        BadDesign{
            R"({"document": {"products": [{"components": [{"name": "A", "bodies": [{"name": "b",
                    "faces": [{"meshes": [{"normals": [0, -1e39, 2]}]}]}]}]}]}})",
            "/normals/1: out of range for a 32-bit float"},
        BadDesign{
            R"({"document": {"products": [{"components": [{"name": "A", "bodies": [{"name": "b",
                    "faces": [{"meshes": [{"textureCoordinates": [0, "1"]}]}]}]}]}]}})",
            "/textureCoordinates/1: expected a number"},
        // A key given twice, in the streamed document, in parts taken whole, at the top.
        BadDesign{
            R"({"document": {"products": [{"components": [{"name": "A", "bodies": [{"name": "b",
                    "faces": [{"meshes": [{"indices": [], "indices": [0, 1, 2]}]}]}]}]}]}})",
            "bad.json: /document/products/0/components/0/bodies/0/faces/0/meshes/0: "
            "key \"indices\" is given twice"},
        BadDesign{R"({"camera": {"eye": [1, 2, 3], "up": [0, 1, 0], "eye": [1, 2, 3]}})",
                  "bad.json: /camera: key \"eye\" is given twice"},
        BadDesign{R"({"document": {"appearances": [{"id": "a", "properties": [
                    {"type": "color", "id": "c", "texture": {"properties": [], "properties": []}}]}]}})",
                  "bad.json: /document/appearances/0/properties/0/texture: key \"properties\" "
                  "is given twice"},
        BadDesign{R"({"withhold": [], "withhold": []})",
                  "bad.json: /: key \"withhold\" is given twice"},
        // Faults of the JSON itself, with the line and column where they are.
        BadDesign{"{\"camera\": {\"viewAngle\": 1e400}}",
                  "bad.json: not valid JSON: line 1, column 26: number out of range"},
        BadDesign{"{\"withhold\": [],\n }", "not valid JSON: line 2, column 2: expected a key"},
        BadDesign{"{\"withhold\": [\"a\",]}", "not valid JSON: line 1, column 19"},
        BadDesign{"{} {}", "not valid JSON: line 1, column 4: text after the end"},
        BadDesign{"{\"document\": {\"name\": \"\xff\"}}",
                  "not valid JSON: line 1, column 24: a text "
                  "is not well-formed UTF-8"},
        BadDesign{"{\"document\": {\"name\": \"\\ud800\"}}",
                  "a high surrogate without its low half"},
        BadDesign{"{\"withhold\": [01]}", "a number must not start with 0"},
        BadDesign{
            R"({"document": {"products": [{"components": [{"name": "A", "bodies": [{"name": "b",
                    "visible": "yes"}]}]}]}})",
            "/visible: expected true or false"},
        BadDesign{R"({"document": {"appearances": [{"id": "a", "properties": [
                    {"type": "color", "id": "c", "color": [0, 256, 0]}]}]}})",
                  "/color/1: out of range 0 to 255"},
        BadDesign{R"({"document": {"appearances": [{"id": "a", "properties": [
                    {"type": "colour", "id": "c"}]}]}})",
                  "/type: expected \"color\", \"filename\" or \"other\""},
        BadDesign{R"({"preferences": {"defaultModelingOrientation": 2}})", "out of range 0 to 1"},
        BadDesign{R"({"camera": {"eye": [1, 2]}})", "/camera/eye: expected 3 numbers"},
        BadDesign{R"({"withhold": ["faces", 3]})", "/withhold/1: expected a text"}));

// The file is opened in binary mode so the text reaches disk byte for byte. The file is
// overwritten on each call, letting one path serve several cases.
void writeFile(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

// Returns "(accepted)" when nothing is thrown, so an equality check shows an accepted file instead
// of a blank message.
std::string errorOf(const std::string& path) {
  try {
    loadDesignFile(path);
  } catch (const DesignError& error) {
    return error.what();
  }
  return "(accepted)";
}

// The whole message is compared here: loadDesignFile puts "<path>: " before the reason parseDesign
// would give.
TEST(DesignFile, LoadsFilesAndEveryErrorNamesTheFile) {
  const test_support::ScratchFolder scratch("design-file-test");
  const std::string path = scratch.file("design_file_test.json");
  writeFile(path, R"({"document": {"name": "On disk", "products": []}})");
  EXPECT_EQ(loadDesignFile(path)->application()->activeDocument()->name(), "On disk");

  writeFile(path,
            R"({"document": {"products": [{"components": [{"name": "A"}, {"name": "A"}]}]}})");
  EXPECT_EQ(errorOf(path), path + ": component name \"A\" is used twice in a design");
  writeFile(path, R"({"camera": 7})");
  EXPECT_EQ(errorOf(path), path + ": /camera: expected an object");

  // Once the file is removed, opening it fails, which gives a different message naming the quoted
  // path.
  std::remove(path.c_str());
  EXPECT_EQ(errorOf(path).rfind("cannot open design file \"" + path + "\": ", 0), 0u)
      << errorOf(path);
}

// What the reader takes apart by hand: escapes (with a character beyond 16
// bits as a surrogate pair), keys in any order, numbers at the limits of
// their types, and floats rounded as a C++ cast rounds them.
TEST(DesignFile, TextsAndNumbersReadExactly) {
  // "withhold" comes first and each "name" comes after its arrays, showing that keys are read in
  // any order. A component without "name" is accepted here, which BadDesignTest's "missing
  // \"name\"" case shows SimHost would refuse; this test only parses.
  const HostData data = parseDesign(R"({"withhold": [], "document": {"products": [{"components": [
      {"bodies": [{"faces": [{"meshes": [{"indices": [-2147483648, 2147483647, 0],
         "coordinates": [0.1, -1e-400, 3.4028234663852886e38, 1e-45, 12345678901234567890]}]}],
        "name": "b \"q\" \\ \/ \t\n \u00e9\ud83d\ude00"}],
       "name": "C", "area": -0.0}]}], "name": "D"}})");
  const ComponentData& component = data.document->products.at(0).design->components.at(0);
  EXPECT_EQ(data.document->name, "D");
  EXPECT_EQ(component.name, "C");
  ASSERT_TRUE(component.area.has_value());
  // -0.0 compares equal to 0.0, so this checks the value only, not the sign.
  EXPECT_EQ(*component.area, 0.0);
  const BodyData& body = component.bodies.at(0);
  EXPECT_EQ(body.name, "b \"q\" \\ / \t\n \xc3\xa9\xf0\x9f\x98\x80");
  const MeshData& mesh = body.faces.at(0).meshes.at(0);
  // The lowest int32 is written as -2147483647 - 1 because the literal 2147483648 does not fit in
  // int.
  EXPECT_EQ(mesh.indices, (std::vector<std::int32_t>{-2147483647 - 1, 2147483647, 0}));
  // -1e-400 underflows to -0.0 rather than being refused. 3.4028234663852886e38 is the largest
  // float, 1e-45 becomes the smallest subnormal, and the 20-digit integer is read as a double and
  // then cast.
  EXPECT_EQ(mesh.coordinates, (std::vector<float>{0.1f, -0.0f, 3.4028234663852886e38f, 1e-45f,
                                                  static_cast<float>(12345678901234567890.0)}));
}

// Values the host holds but the scene cannot: lengths that overflow a float
// once scaled to millimetres (times 10), cells beyond a float's range, and
// indices that name no node. Each kind is one warning per design, with its
// count and its first place; the same lengths in centimetres are fine.
const char* const kDoubtfulMeshes =
    R"json({"document": {"products": [{"units": "%s", "components": [
  {"name": "Top", "occurrences": [
    {"component": "Part", "translation": [1e38, 0, 0]},
    {"component": "Part", "name": "Turned", "transform": [1, 1e300, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]}]},
  {"name": "Part", "bodies": [{"name": "Body", "faces": [
    {"meshes": [{"coordinates": [0, 0, 0, 3e38, 0, 0, 0, 1, 0], "indices": [0, 1, 5]}]},
    {"meshes": [{"coordinates": [0, 0, 0, 1, 0, 0, 0, 1, 0], "indices": [-1, 0, 1, 2, 0]}]}]}]}]}]}})json";

// snprintf puts units where %s stands; the 2048-byte buffer holds the text, and snprintf would cut
// a longer result short rather than write past the buffer.
std::string withUnits(const char* units) {
  char text[2048];
  std::snprintf(text, sizeof text, kDoubtfulMeshes, units);
  return text;
}

// In millimetres every length is multiplied by 10. Translation 1e38 becomes 1e39 and coordinate
// 3e38 becomes 3e39, both beyond the float maximum near 3.4e38, plus the 1e300 cell: 3 values in
// all. Nine coordinates make 3 nodes, so index 5 names none. The second mesh has a -1 and 5
// indices, which is not a multiple of 3. This case also shows that a flat 16-number "transform" is
// accepted.
TEST(DesignFile, WarnsOncePerKindAboutWhatTheSceneCannotCarry) {
  SimHost host(parseDesign(withUnits("mm")));
  EXPECT_EQ(host.warnings(),
            (std::vector<std::string>{
                "design 1 (units \"mm\"): 3 values out of range for a 32-bit float once lengths "
                "are scaled to the design's unit (they become infinite in the scene); the first at "
                "component \"Top\", occurrence \"Part:1\", transform cell (0, 3)",
                "design 1 (units \"mm\"): 1 mesh indices out of range (no such node); the first at "
                "component \"Part\", body \"Body\", face 0, mesh 0, index 2 (5) of 3 nodes",
                "design 1 (units \"mm\"): 1 mesh indices negative; the first at component "
                "\"Part\", body \"Body\", face 1, mesh 0, index 0 (-1)",
                "design 1 (units \"mm\"): 1 meshes whose index count is not a multiple of 3; the "
                "first at component \"Part\", body \"Body\", face 1, mesh 0 (5 indices)"}));

  // In centimetres nothing is scaled: only the cell beyond a float and the indices remain.
  std::vector<std::string> sent;
  // The sink receives each warning as openDocument finds it, and host.warnings() keeps the same
  // list for the current document.
  host.setWarningSink([&](const std::string& text) { sent.push_back(text); });
  // In centimetres the lengths are not scaled, so 1e38 and 3e38 fit. Only the 1e300 cell of
  // "Turned" at (0,1) stays out of range, next to the three index warnings.
  host.openDocument(parseDesign(withUnits("cm")).document);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent, host.warnings());
  EXPECT_EQ(sent[0].rfind("design 1 (units \"cm\"): 1 values out of range for a 32-bit float", 0),
            0u)
      << sent[0];
  EXPECT_NE(sent[0].find("occurrence \"Turned\", transform cell (0, 1)"), std::string::npos)
      << sent[0];

  // Warnings belong to the open document: opening kGearbox, which has none, empties the list.
  host.openDocument(parseDesign(kGearbox).document);
  EXPECT_TRUE(host.warnings().empty());
}

// Objects handed out earlier keep their data after openDocument(std::nullopt) leaves no active
// document.
TEST(DesignFile, OpeningAnotherDocumentLeavesHandedOutObjectsIntact) {
  SimHost host(parseDesign(kGearbox));
  const auto old = host.application()->activeDocument();
  host.openDocument(std::nullopt);
  EXPECT_FALSE(host.application()->activeDocument());
  EXPECT_EQ(old->name(), "Gearbox v12");
  EXPECT_EQ(old->products()->item(2)->asDesign()->rootComponent()->name(), "Top");
}

// A chain of components, each placing the next, levels deep below the root.
HostData chain(int levels) {
  DesignData design;
  // This builds levels+1 components, C0 to C<levels>, each but the last placing the next. C0 comes
  // first, so it becomes the default root.
  for (int i = 0; i <= levels; ++i) {
    ComponentData component;
    component.name = "C" + std::to_string(i);
    if (i < levels) {
      OccurrenceData occurrence;
      occurrence.component = "C" + std::to_string(i + 1);
      component.occurrences.push_back(occurrence);
    }
    design.components.push_back(component);
  }
  HostData data;
  // No units are set, so these designs use the "cm" default.
  data.document = DocumentData{"Deep", {}, {ProductData{"DesignProductType", design}}};
  return data;
}

// An appearance whose colour texture holds a colour with a texture, levels deep.
std::string nestedTextures(int levels) {
  // The innermost texture has no properties. Each pass wraps the current texture in a colour
  // property, and the appearance adds one more, so levels=16 gives 1 + 15 wraps = 16 textures.
  std::string texture = R"({"properties": []})";
  for (int i = 0; i < levels - 1; ++i) {
    texture = R"({"properties": [{"type": "color", "id": "c", "texture": )" + texture + "}]}";
  }
  return R"({"document": {"appearances": [{"id": "a", "properties": [{"type": "color", "id": "c", "texture": )" +
         texture + "}]}]}}";
}

// chain(256) places 256 levels below C0 and is accepted, while chain(257) has one too many.
TEST(DesignFile, NestingIsBoundedSoNoWalkRunsOutOfStack) {
  EXPECT_NO_THROW(SimHost{chain(256)});
  try {
    SimHost host(chain(257));
    FAIL() << "a 257-level chain was accepted";
  } catch (const DesignError& error) {
    EXPECT_EQ(std::string(error.what()),
              "components nest more than 256 levels deep (below \"C0\")");
  }
  // The limit is checked before the walk descends: a chain far longer than
  // any stack could recurse through is refused the same way.
  try {
    // The same message for 100000 levels shows the depth is counted before the walk recurses any
    // further.
    SimHost host(chain(100000));
    FAIL() << "a 100000-level chain was accepted";
  } catch (const DesignError& error) {
    EXPECT_EQ(std::string(error.what()),
              "components nest more than 256 levels deep (below \"C0\")");
  }

  // JSON nested deeper than any design needs is refused before the reader
  // descends further.
  try {
    // The top object is depth 1, and the first '[' sits at column 14 after the 13 characters of
    // {"withhold": , at depth 2. Depth 513 is reached at column 525, the first level past 512.
    parseDesign("{\"withhold\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
                "deep.json");
    FAIL() << "100000 nested arrays were accepted";
  } catch (const DesignError& error) {
    EXPECT_NE(std::string(error.what())
                  .find("deep.json: not valid JSON: line 1, column 525: "
                        "objects and arrays nest more than 512 levels deep"),
              std::string::npos)
        << error.what();
  }

  // 16 nested textures are accepted; 17 are refused by their own texture limit, well below the
  // JSON depth limit.
  EXPECT_NO_THROW(parseDesign(nestedTextures(16)));
  try {
    parseDesign(nestedTextures(17), "deep.json");
    FAIL() << "17 nested textures were accepted";
  } catch (const DesignError& error) {
    EXPECT_NE(std::string(error.what()).find("textures nest more than 16 levels deep"),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace host::sim
