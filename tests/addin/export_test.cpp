// The Export command, run on the converter as the executed handler runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "addin/FusionSceneConverter.h"
#include "support/FakeHost.h"
#include "support/SceneOutline.h"
#include "support/export_text.h"
#include "support/files.h"

namespace {

using addin::FusionSceneConverter;

// What buildScene remembers of a document's scene (empty: nothing).
addin::ComponentStates rememberedFor(FusionSceneConverter& converter, const std::string& scene) {
  // Tracking is looked up by an empty first key and the scene name. A null result means nothing is
  // remembered, and the states are copied so later presses cannot change what is compared.
  const addin::ComponentStates* states = converter.changeTracker().sentStates("", scene);
  return states ? *states : addin::ComponentStates();
}

// One red triangle in a millimetre design, its component placed once.
host::Ptr<fake::Document> smallDesign(const std::string& name = "Box v2",
                                      const std::string& unit = "mm") {
  // The red of 255, 0, 0 is written as "diffuse" 1 0 0 in the exported material.
  auto red = fake::appearance(
      "Red", {fake::colorProperty("generic_diffuse", std::make_shared<fake::Color>(255, 0, 0))});
  auto part = fake::component("Part", {fake::body("Body1", {fake::face(red)})});
  auto root = fake::component("Box");
  // A move of 0.5 in a mm design, with factor 10, is written as 5 in the part's transform.
  fake::place(root, part, fake::translation(0.5, 0, 0));
  return fake::document(name, {fake::design(root, unit)});
}

struct ExportFixture : ::testing::Test {
  ExportFixture() : converter(app->ui, app) {}
  // app is declared before converter, so it is built first and the converter's initialiser can
  // read app->ui.
  host::Ptr<fake::Application> app = std::make_shared<fake::Application>();
  FusionSceneConverter converter;
  test_support::ScratchFolder dir;
  fake::FileDialog& dialog() { return *app->ui->dialog; }
  // The dialog's answer is set before exportScene, because the command takes its path from the
  // dialog while it runs.
  std::string exportTo(const std::string& path, const host::Ptr<host::Document>& doc) {
    dialog().chosen = path;
    converter.exportScene(doc);
    return test_support::readFile(path);
  }
};

TEST_F(ExportFixture, WritesTheWholeSceneByteForByte) {
  // The one-centimetre triangle edge becomes 10 in a mm design, as the vertices in the expected
  // text show.
  const std::string text = exportTo(dir.file("box.lvs"), smallDesign());
  EXPECT_EQ(text, kMillimetreExportHead + std::string(R"lvs(group "Box" {

 group "Box" {
  flags 32769

  group "Part" {
   flags 32769
   transform 1 0 0 0 0 1 0 0 0 0 1 0 5 0 0 1

   group "Body1" {
    flags 1024

    group "Body1" {
     flags 65536
     object "Body1" {
      geometry "triangles" {
       "vertices" [ 0 0 0,10 0 0,0 10 0 ] ,
       "triangles" [ 0,1,2 ] ,
       "uv_tex" [ 0,0,1,0,0,1 ] ,
       "normals" [ 0 0 1,0 0 1,0 0 1 ] ,
      }
      material "Red-id" {
       #define shader 1 orv_diffuse {
        "diffuse" 1 0 0,
       }
       surface 1
      }
     }
    }
   }
  }
 }
}
)lvs"));
  // A successful export shows no message box.
  EXPECT_TRUE(app->ui->messages.empty());
}

TEST_F(ExportFixture, AsksForAFileNamedAfterTheWholeDocumentName) {
  const struct {
    const char* documentName;
    // The file dialog is offered the full document name, version marker included, and an empty
    // name becomes Untitled.lvs.
    const char* proposed;
  } cases[] = {{"Bracket v3", "Bracket v3"}, {"", "Untitled.lvs"}};
  for (const auto& c : cases) {
    // Cancelling lets the dialog's settings be checked without writing a file.
    dialog().answer = host::DialogCancel;
    converter.exportScene(smallDesign(c.documentName));
    EXPECT_EQ(dialog().initialName, c.proposed);
    EXPECT_EQ(dialog().filterText, "LumiVex scene (*.lvs)");
    EXPECT_EQ(dialog().directory, "%CSIDL_MYDOCUMENTS%");
    EXPECT_FALSE(dialog().multiSelect);
  }
  // The scene itself carries the name without its version marker.
  dialog().answer = host::DialogOK;
  const auto text = exportTo(dir.file("b.lvs"), smallDesign("Bracket v3"));
  // The scene's top group uses the name with its version marker cut off, so it begins with Bracket
  // and not "Bracket v3".
  EXPECT_EQ(outline::of(text).rfind("Bracket(Box/32769(", 0), 0u) << outline::of(text);
}

TEST_F(ExportFixture, CancelledOrNamelessDialogWritesAndShowsNothing) {
  const struct {
    host::DialogResult answer;
    const char* chosen;
  } cases[] = {{host::DialogCancel, "x.lvs"}, {host::DialogError, "x.lvs"}, {host::DialogOK, ""}};
  for (const auto& c : cases) {
    dialog().answer = c.answer;
    // An empty case path stays empty instead of being joined to the scratch folder.
    dialog().chosen = c.chosen[0] ? dir.file(c.chosen) : "";
    converter.exportScene(smallDesign());
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.lvs")));
    EXPECT_TRUE(app->ui->messages.empty());
    EXPECT_EQ(converter.sceneWriter(), nullptr);
    EXPECT_TRUE(converter.currentStates().empty());
  }
}

TEST_F(ExportFixture, FailuresAreShownNeverSwallowed) {
  // No document, then no dialog from the host: each shows one message.
  converter.exportScene(nullptr);
  app->ui->dialog = nullptr;
  converter.exportScene(smallDesign());
  ASSERT_EQ(app->ui->messages.size(), 2u);
  EXPECT_EQ(app->ui->messages[0].text, "Export failed. Reason: \"the host gave no document\"");
  EXPECT_EQ(app->ui->messages[1].text, "Export failed. Reason: \"the host gave no file dialog\"");
  EXPECT_EQ(app->ui->messages[1].title, "");
  EXPECT_EQ(app->ui->messages[1].buttons, 0);
  EXPECT_EQ(app->ui->messages[1].icon, 0);
}

TEST_F(ExportFixture, AFileThatCannotBeOpenedLeavesTheConverterAsItWas) {
  auto doc = smallDesign();
  converter.setMeterScale(1000.0f);
  // A traversal first, so there is tracking state for the failed export to leave alone.
  converter.buildScene(doc);
  const auto sentBefore = rememberedFor(converter, "Box");
  const std::string path = dir.file("no/such/folder/x.lvs");
  dialog().chosen = path;
  converter.exportScene(doc);
  ASSERT_EQ(app->ui->messages.size(), 1u);
  // The message quotes the path that could not be opened, inside the quoted reason.
  EXPECT_EQ(app->ui->messages[0].text,
            "Export failed. Reason: \"could not open file: \"" + path + "\"\"");
  EXPECT_EQ(converter.sceneWriter(), nullptr);
  EXPECT_EQ(rememberedFor(converter, "Box"), sentBefore);
}

TEST_F(ExportFixture, AFullDiskIsReportedNotTakenForSuccess) {
  // /dev/full opens but fails every write. Where it cannot be opened, the test is skipped instead
  // of failing.
  if (std::FILE* probe = std::fopen("/dev/full", "wb")) {
    std::fclose(probe);
  } else {
    GTEST_SKIP() << "no /dev/full here";
  }
  dialog().chosen = "/dev/full";
  converter.exportScene(smallDesign());
  ASSERT_EQ(app->ui->messages.size(), 1u);
  // The write failure is reported when the file is closed, not taken for success.
  EXPECT_EQ(app->ui->messages[0].text, "Export failed. Reason: \"could not close file\"");
}

// The walk finds a missing transform before anything of the design is
// written; a missing mesh list shows only once the part's body is written,
// after the groups above it. Either way the file stays as it was, and what
// the Render command remembers of its renderers is untouched.
TEST_F(ExportFixture, AHostErrorKeepsThePreviousFileAndTheRenderTracking) {
  const struct {
    const char* withheld;
    std::function<void(const host::Ptr<fake::Component>& root)> withhold;
  } cases[] = {
      {"transform of an occurrence",
       [](const host::Ptr<fake::Component>& root) {
         std::static_pointer_cast<fake::Occurrence>(root->occurrenceList->items[0])->matrix =
             nullptr;
       }},
      {"display meshes of a face",
       [](const host::Ptr<fake::Component>& root) {
         auto occurrence =
             std::static_pointer_cast<fake::Occurrence>(root->occurrenceList->items[0]);
         auto part = std::static_pointer_cast<fake::Component>(occurrence->child);
         auto body = std::static_pointer_cast<fake::Body>(part->bodyList->items[0]);
         std::static_pointer_cast<fake::Face>(body->faceList->items[0])->manager->meshes = nullptr;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.withheld);
    // The fixture and its message list are shared across cases, so the messages are cleared for
    // each one.
    app->ui->messages.clear();
    // A scratch folder per case makes the file count below cover only this case's files.
    test_support::ScratchFolder folder;
    auto doc = smallDesign();
    converter.setMeterScale(1000.0f);
    const std::string target = folder.file("broken.lvs");
    const std::string previous = exportTo(target, doc);
    ASSERT_FALSE(previous.empty());
    // The traversal after the good export is what sets the tracking that the failing export must
    // not disturb.
    converter.buildScene(doc);  // a Render-like traversal: its states now count as sent
    const auto sentBefore = rememberedFor(converter, "Box");
    ASSERT_FALSE(sentBefore.empty());
    c.withhold(std::static_pointer_cast<fake::Component>(
        std::static_pointer_cast<fake::Design>(doc->productList->items[0])->root));

    // The same target is exported again, now with a host object withheld.
    const std::string text = exportTo(target, doc);
    ASSERT_EQ(app->ui->messages.size(), 1u);
    EXPECT_EQ(app->ui->messages[0].text,
              std::string("Export failed. Reason: \"the host gave no ") + c.withheld + "\"");
    // The fragment written before the error never replaces the good file, and is not left
    // beside it.
    EXPECT_EQ(text, previous);
    // Exactly one entry in the folder means no partial or temporary file was left beside the
    // target.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(target).parent_path())) {
      ++files;
    }
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(rememberedFor(converter, "Box"), sentBefore);
  }
}

TEST_F(ExportFixture, AnExportBetweenTwoTraversalsLeavesTheSecondsComparisonAlone) {
  auto doc = smallDesign();
  converter.setMeterScale(1000.0f);
  converter.buildScene(doc);
  const auto sentBefore = rememberedFor(converter, "Box");

  // Everything goes into the file, whatever was sent before.
  const auto text = exportTo(dir.file("a.lvs"), doc);
  // The export writes every component in full, even though the traversal before it already sent
  // them.
  EXPECT_EQ(outline::of(text), "Box(Box/32769(Part/32769@(Body1/1024(Body1/65536(o)))))");
  EXPECT_EQ(rememberedFor(converter, "Box"), sentBefore);

  // The export sets the scale itself, as the inch case shows, so it is set again before the next
  // traversal.
  converter.setMeterScale(1000.0f);
  // The second traversal still compares against the first one's states, so everything is a
  // skeleton.
  EXPECT_EQ(outline::of(outline::textOf(*converter.buildScene(doc))), "Box(Box/1(Part/1@()))");
}

TEST_F(ExportFixture, InchDesignsWriteTheirScaleAndLengthsInInches) {
  auto doc = smallDesign("Box", "in");
  const auto text = exportTo(dir.file("inch.lvs"), doc);
  // The scale is written with six significant digits, so 39.370079 appears as 39.3701.
  EXPECT_NE(text.find("\n \"meter_scale\" 39.3701,\n"), std::string::npos);
  // 0.5 cm = 0.19685 in; the 1 cm triangle edge = 0.393701 in.
  EXPECT_NE(text.find("transform 1 0 0 0 0 1 0 0 0 0 1 0 0.19685 0 0 1"), std::string::npos);
  EXPECT_NE(text.find("\"vertices\" [ 0 0 0,0.393701 0 0,0 0.393701 0 ]"), std::string::npos);
  // After the export, the converter keeps the scale it read from the design.
  EXPECT_FLOAT_EQ(converter.meterScale(), 39.370079f);
}

TEST_F(ExportFixture, TheWrapperStaysButWritesNothingOnceTheFileIsClosed) {
  exportTo(dir.file("a.lvs"), smallDesign());
  ASSERT_NE(converter.sceneWriter(), nullptr);
  // Once the file is closed, the writer remains but holds no scene API.
  EXPECT_EQ(converter.sceneWriter()->getSceneApi(), nullptr);
  // A camera sent through it now goes nowhere instead of into freed memory.
  converter.emitActiveCamera();
  EXPECT_EQ(test_support::readFile(dir.file("a.lvs")).find("\ncamera "), std::string::npos);
}

}  // namespace

namespace {

// Parts placed on a root, each with a body of `meshes` one-triangle meshes.
host::Ptr<fake::Document> partsDesign(int parts, int meshes) {
  // The design holds parts × meshes objects, each with one triangle, with part p moved p along x.
  auto root = fake::component("Box");
  for (int p = 0; p < parts; ++p) {
    std::vector<host::Ptr<host::TriangleMesh>> list;
    // Each mesh gets a different argument, so the meshes of one face are not all the same.
    for (int m = 0; m < meshes; ++m) list.push_back(fake::triangle(1.0f + m));
    auto part = fake::component("Part" + std::to_string(p),
                                {fake::body("Body", {fake::face(nullptr, list)})});
    fake::place(root, part, fake::translation(p, 0, 0));
  }
  return fake::document("Box", {fake::design(root, "mm")});
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search restarts one character past each hit, so overlapping matches are counted too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST_F(ExportFixture, ReportsTheObjectsTrianglesAndBytesOfTheFile) {
  // A clock that always returns 0 makes the elapsed time print as 0.0 s.
  converter.setClock([] { return uint64_t{0}; });
  const std::string path = dir.file("parts.lvs");
  const std::string text = exportTo(path, partsDesign(4, 3));
  const addin::PressReport& report = converter.lastReport();
  EXPECT_EQ(report.outcome, addin::PressOutcome::done);
  EXPECT_EQ(report.counts.objects, occurrences(text, "object \""));
  // 4 parts × 3 meshes give 12 objects and, with one triangle each, 12 triangles.
  EXPECT_EQ(report.counts.objects, 12u);
  EXPECT_EQ(report.counts.triangles, 12u);
  ASSERT_TRUE(report.fileBytes.has_value());
  EXPECT_EQ(*report.fileBytes, text.size());
  ASSERT_EQ(app->ui->reports().size(), 1u);
  // The report line gives the file size through groupedNumber, so it must match however that
  // function formats the byte count.
  EXPECT_EQ(app->ui->reports()[0], "Export to " + path + ": 12 objects, 12 triangles, " +
                                       addin::groupedNumber(text.size()) + " bytes in 0.0 s.\n");
  EXPECT_TRUE(app->ui->messages.empty());
}

// Cancelled at each of its checks in turn, an export leaves the file it
// would replace as it was and nothing beside it.
TEST_F(ExportFixture, ACancelAnywhereKeepsThePreviousFileAndLeavesNothingBehind) {
  const std::string path = dir.file("parts.lvs");
  {
    std::ofstream previous(path, std::ios::binary);
    // The file's content is known beforehand, so a cancelled export can be shown to have left it
    // untouched.
    previous << "the previous export";
  }
  uint64_t now = 0;
  // Every check comes a good while after the last one.
  converter.setClock([&now] { return now += 300; });
  auto document = partsDesign(5, 4);
  int cancelled = 0;
  // The cancel point moves one check later on each pass until an export finishes; every earlier
  // pass must be a clean cancel.
  for (int at = 1; at < 300; ++at) {
    SCOPED_TRACE("cancelled at check " + std::to_string(at));
    app->ui->onProgressDialog = [at](fake::ProgressDialog& dialog) {
      // The hook runs for each new progress dialog and cancels once that dialog has been checked
      // at least `at` times.
      dialog.cancelWhen = [&dialog, at] { return dialog.cancelChecks >= at; };
    };
    const std::string text = exportTo(path, document);
    EXPECT_TRUE(app->ui->messages.empty()) << app->ui->messages[0].text;
    EXPECT_EQ(filesIn(dir.file("")), std::vector<std::string>{"parts.lvs"});
    if (converter.lastReport().outcome == addin::PressOutcome::done) {
      EXPECT_NE(text, "the previous export");
      // After a completed export, the progress dialog has been hidden as often as it was shown.
      EXPECT_EQ(app->ui->progressList.back()->hides, app->ui->progressList.back()->shows);
      break;
    }
    ++cancelled;
    EXPECT_EQ(converter.lastReport().outcome, addin::PressOutcome::cancelled);
    EXPECT_EQ(text, "the previous export");
    EXPECT_NE(app->ui->reports().back().find("cancelled"), std::string::npos);
    // After a cancel, the progress dialog is no longer showing, and the report names the cancel.
    EXPECT_FALSE(app->ui->progressList.back()->showing);
  }
  // At least five cancel points must be reached before an export completes, so cancelling is tried
  // at several stages.
  EXPECT_GE(cancelled, 5);
}

}  // namespace
