// The built add-in module (LumiVex9Addin.so, or .dll on Windows) loaded by
// the stand-in host at run time, started, stopped and pressed as Fusion 360
// does it.
#include <gtest/gtest.h>

#include "host/readers/DesignFile.h"
#include "host/sim/SimHost.h"
#include "platform/fs.h"
#include "support/files.h"

namespace {

// A one-triangle design: document "Cube v1" in centimetres with component "Cube", body "Body1" and
// a single face mesh. Each host parses it anew, and the test expects to see the document name
// again as the dialog's initial filename and the component name as the scene's group name.
const char* const kDesign = R"({
  "document": {
    "name": "Cube v1",
    "products": [{"units": "cm", "components": [{"name": "Cube", "bodies": [{"name": "Body1",
      "faces": [{"meshes": [{"coordinates": [0, 0, 0, 1, 0, 0, 0, 1, 0], "indices": [0, 1, 2]}]}]
    }]}]}]
  }
})";

// The module beside the test program (tests run in the build's bin folder).
std::string modulePath() {
  // The path is relative to the current directory, so the module loads only when the tests run
  // from the folder that holds it; if it is not there, loadAddin fills the error string, and the
  // ASSERT prints it.
  return platform::join_path(".", host::sim::moduleFileName("LumiVex9Addin"));
}

// Lists control ids in position order. A null controls pointer gives an empty list, so a toolbar
// or panel that is missing fails the comparison instead of crashing.
std::vector<std::string> controlIds(const host::Ptr<host::ToolbarControls>& controls) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; controls && i < controls->count(); ++i)
    ids.push_back(controls->item(i)->id());
  return ids;
}

// Run, stop, then run again must not leave duplicates: each place expects exactly one control per
// command, and the export button must still write a file afterwards.
TEST(LoadedModule, RunStopRunLeavesOneControlOfEachThatStillExports) {
  host::sim::SimHost host(host::readers::parseDesign(kDesign));
  std::string error;
  ASSERT_TRUE(host.loadAddin(modulePath(), error)) << error;
  auto& ui = host.userInterface();

  EXPECT_TRUE(host.runAddin());
  EXPECT_TRUE(host.stopAddin());
  EXPECT_TRUE(host.runAddin());
  EXPECT_EQ(controlIds(ui.toolbarControls("QAT")),
            std::vector<std::string>{"lumiVex9RenderCommandOnQATCPP"});
  EXPECT_EQ(controlIds(ui.panelControls("FusionRenderEnvironment", "RenderPanel")),
            (std::vector<std::string>{"lumiVex9RenderCommandOnPanelCPP",
                                      "lumiVex9ExportCommandOnPanelCPP"}));

  test_support::ScratchFolder dir;
  // The answer is queued before the press, and the export handler takes it when it opens its save
  // dialog. Exactly one dialog is expected, and no message box or handler exception.
  ui.queueFileDialogAnswer({host::DialogOK, dir.file("cube.lvs")});
  EXPECT_EQ(ui.pressPanelControl("FusionRenderEnvironment", "RenderPanel",
                                 "lumiVex9ExportCommandOnPanelCPP"),
            host::sim::PressResult::Fired);
  ASSERT_EQ(ui.fileDialogs().size(), 1u);
  EXPECT_EQ(ui.fileDialogs()[0].initialFilename, "Cube v1");
  EXPECT_TRUE(ui.messageBoxes().empty());
  EXPECT_EQ(ui.handlerExceptions(), 0);
  const std::string scene = test_support::readFile(dir.file("cube.lvs"));
  // The scene must hold the document's root group with the component group nested inside it,
  // carrying flags 32769, as the instances test also expects.
  EXPECT_NE(scene.find("\ngroup \"Cube\" {\n\n group \"Cube\" {\n  flags 32769\n"),
            std::string::npos)
      << scene;

  EXPECT_TRUE(host.stopAddin());
  host.unloadAddin();
}

// Here the design data lists only two workspaces and no render workspace, so both panel buttons
// must land in the last workspace's last panel, ActionsPanel.
TEST(LoadedModule, ButtonsFollowTheLastWorkspaceWhenTheRenderOneIsMissing) {
  auto data = host::readers::parseDesign(R"({"userInterface": {"workspaces": [
    {"id": "FusionSolidEnvironment", "panels": ["SolidCreatePanel"]},
    {"id": "CAMEnvironment", "panels": ["SetupPanel", "ActionsPanel"]}]}})");
  host::sim::SimHost host(std::move(data));
  std::string error;
  ASSERT_TRUE(host.loadAddin(modulePath(), error)) << error;
  EXPECT_TRUE(host.runAddin());
  auto& ui = host.userInterface();
  EXPECT_EQ(controlIds(ui.panelControls("CAMEnvironment", "ActionsPanel")),
            (std::vector<std::string>{"lumiVex9RenderCommandOnPanelCPP",
                                      "lumiVex9ExportCommandOnPanelCPP"}));
  // No document is open: pressing shows nothing and asks nothing.
  EXPECT_EQ(
      ui.pressPanelControl("CAMEnvironment", "ActionsPanel", "lumiVex9ExportCommandOnPanelCPP"),
      host::sim::PressResult::Fired);
  // With no active document the press still fires, but it opens no dialog and shows no message.
  EXPECT_TRUE(ui.fileDialogs().empty());
  EXPECT_TRUE(ui.messageBoxes().empty());
  EXPECT_TRUE(host.stopAddin());
}

// Each case withholds one host piece before pressing export. The first four end the press
// silently, while a missing file dialog or root component shows one message box; in every case no
// exception may reach the host.
TEST(LoadedModule, MissingPiecesOfAPressEndItQuietlyAndNothingEscapes) {
  const struct {
    const char* withheld;
    std::size_t messages;
  } cases[] = {
      {"firingEvent", 0},    {"sender", 0},     {"senderCommand", 0},
      {"activeDocument", 0}, {"fileDialog", 1}, {"rootComponent", 1},
  };
  for (const auto& c : cases) {
    // A fresh host per case, so a piece withheld in one case cannot affect the next.
    host::sim::SimHost host(host::readers::parseDesign(kDesign));
    std::string error;
    ASSERT_TRUE(host.loadAddin(modulePath(), error)) << error;
    ASSERT_TRUE(host.runAddin());
    // The piece is withheld after runAddin, so setup succeeds and only the press meets the gap.
    host.withhold(c.withheld);
    test_support::ScratchFolder dir;
    auto& ui = host.userInterface();
    ui.queueFileDialogAnswer({host::DialogOK, dir.file("cube.lvs")});
    ui.pressPanelControl("FusionRenderEnvironment", "RenderPanel",
                         "lumiVex9ExportCommandOnPanelCPP");
    EXPECT_EQ(ui.handlerExceptions(), 0) << c.withheld;
    ASSERT_EQ(ui.messageBoxes().size(), c.messages) << c.withheld;
    if (c.messages > 0) {
      // rfind with start 0 returning 0 is a prefix check on the message text.
      EXPECT_EQ(ui.messageBoxes()[0].text.rfind("Export failed. Reason: \"the host gave no ", 0),
                0u)
          << ui.messageBoxes()[0].text;
    }
    EXPECT_TRUE(host.stopAddin());
  }
}

}  // namespace
