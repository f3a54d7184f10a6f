// The stand-in's user interface: definitions, controls, what a press fires,
// scripted file dialogs and recorded message boxes.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/sim/SimHost.h"

namespace host::sim {
namespace {

// Records what the host hands an execute handler.
class RecordingExecute : public CommandEventHandler {
 public:
  // Holds only a reference to the log, so the log must outlive the handler; each test keeps both
  // for the whole test.
  explicit RecordingExecute(std::vector<std::string>& log) : log_(log) {}
  // Walks event, sender and command, any of which can come back null, and logs a different line
  // for each missing link. The parameterized test uses these lines to tell which piece was
  // withheld.
  void notify(const Ptr<CommandEventArgs>& args) override {
    const auto event = args->firingEvent();
    const auto sender = event ? event->sender() : nullptr;
    const auto command = sender ? sender->asCommand() : nullptr;
    if (!event) {
      log_.push_back("execute: no event");
    } else if (!sender) {
      log_.push_back("execute: no sender");
    } else if (!command) {
      // The sender exists but is not a command, so its type name is logged instead of a definition
      // id.
      log_.push_back("execute: sender " + sender->objectType());
    } else {
      log_.push_back("execute " + command->parentCommandDefinition()->id());
    }
  }

 private:
  std::vector<std::string>& log_;
};

// Attaches its execute handler to every command it sees created.
class RecordingCreated : public CommandCreatedEventHandler {
 public:
  // One execute handler instance is kept per RecordingCreated and attached afresh to every command
  // that a press creates.
  RecordingCreated(std::vector<std::string>& log, std::string name)
      : log_(log), name_(std::move(name)), execute_(log) {}
  void notify(const Ptr<CommandCreatedEventArgs>& args) override {
    const auto command = args->command();
    if (!command) {
      log_.push_back(name_ + ": no command");
      return;
    }
    const auto execute = command->execute();
    // Logs "attached" only when the execute event exists and add accepts the handler; either
    // failure gives the same line.
    log_.push_back(name_ +
                   (execute && execute->add(&execute_) ? " attached" : ": no execute event"));
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
  RecordingExecute execute_;
};

// Throws on every call, so the host's count of handler exceptions can be checked.
class Throwing : public CommandCreatedEventHandler {
 public:
  void notify(const Ptr<CommandCreatedEventArgs>&) override { throw std::runtime_error("boom"); }
};

// The fixture's host uses the default layout, which has the render workspace, its RenderPanel and
// the QAT toolbar.
class UserInterfaceTest : public ::testing::Test {
 protected:
  // Places a button for a new definition on the render panel.
  Ptr<CommandDefinition> placeButton(const std::string& id) {
    // Fails the test with a null dereference if the id is already defined, so each test passes a
    // fresh id.
    auto definition =
        ui_->commandDefinitions()->addButtonDefinition(id, "Name " + id, "Tip", "./res");
    const auto controls = ui_->workspaces()
                              ->itemById("FusionRenderEnvironment")
                              ->toolbarPanels()
                              ->itemById("RenderPanel")
                              ->controls();
    // Controls start hidden, as the placement test shows, so the new control is made visible right
    // after it is placed.
    controls->addCommand(definition, "", true)->asToolbarControl()->setVisible(true);
    return definition;
  }
  // Presses only on RenderPanel of the render workspace, where placeButton puts its controls.
  PressResult press(const std::string& id) {
    return host_.userInterface().pressPanelControl("FusionRenderEnvironment", "RenderPanel", id);
  }

  // host_ is declared before ui_, so the host is built before ui_'s initializer asks it for the
  // application.
  SimHost host_;
  Ptr<UserInterface> ui_ = host_.application()->userInterface();
  std::vector<std::string> log_;
};

TEST_F(UserInterfaceTest, DefaultLayoutHasTheQuickAccessToolbarAndTheRenderPanel) {
  EXPECT_TRUE(ui_->toolbars()->itemById("QAT"));
  const auto workspaces = ui_->workspaces();
  const auto render = workspaces->itemById("FusionRenderEnvironment");
  ASSERT_TRUE(render);
  // The render workspace sits last in the default layout.
  EXPECT_EQ(workspaces->item(workspaces->count() - 1)->id(), "FusionRenderEnvironment");
  const auto panels = render->toolbarPanels();
  EXPECT_TRUE(panels->itemById("RenderPanel"));
  // RenderPanel is not the last panel, so falling back to the last one shows.
  EXPECT_NE(panels->item(panels->count() - 1)->id(), "RenderPanel");
  // An index equal to the count is past the end and gives null rather than failing.
  EXPECT_FALSE(panels->item(panels->count()));
  EXPECT_FALSE(ui_->workspaces()->itemById("NoSuchWorkspace"));
}

TEST_F(UserInterfaceTest, LayoutComesFromTheDesignData) {
  HostData data;
  data.layout.toolbars = {"QAT"};
  // Supplying a layout replaces the default one entirely, so the render workspace is absent and
  // panel order follows the data.
  data.layout.workspaces = {{"Only", {"A", "B"}}};
  SimHost host(data);
  const auto workspaces = host.application()->userInterface()->workspaces();
  ASSERT_EQ(workspaces->count(), 1u);
  EXPECT_FALSE(workspaces->itemById("FusionRenderEnvironment"));
  EXPECT_EQ(workspaces->item(0)->toolbarPanels()->item(1)->id(), "B");
}

TEST_F(UserInterfaceTest, ButtonDefinitionsKeepTheirTextsAndIdsAreUnique) {
  const auto definitions = ui_->commandDefinitions();
  const auto added = definitions->addButtonDefinition("cmdA", "Do A", "Does A.", "./resources/a");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->id(), "cmdA");
  EXPECT_EQ(added->name(), "Do A");
  EXPECT_EQ(added->tooltip(), "Does A.");
  EXPECT_EQ(added->resourceFolder(), "./resources/a");
  EXPECT_EQ(definitions->itemById("cmdA"), added);
  // A second definition with the same id is refused, and so is an empty id; neither refused call
  // adds anything, which is why the count stays 1.
  EXPECT_FALSE(definitions->addButtonDefinition("cmdA", "Again", "", ""));
  EXPECT_FALSE(definitions->addButtonDefinition("", "No id", "", ""));
  EXPECT_EQ(definitions->count(), 1u);
  EXPECT_FALSE(definitions->itemById("cmdB"));
}

TEST_F(UserInterfaceTest, ControlsArePlacedByPositionOnceAndStartHidden) {
  const auto definitions = ui_->commandDefinitions();
  const auto controls = ui_->toolbars()->itemById("QAT")->controls();
  const auto a = definitions->addButtonDefinition("a", "", "", "");
  const auto b = definitions->addButtonDefinition("b", "", "", "");
  const auto c = definitions->addButtonDefinition("c", "", "", "");
  const auto d = definitions->addButtonDefinition("d", "", "", "");
  // With an empty position the control simply goes in; true places a control before the named one
  // and false after it.
  ASSERT_TRUE(controls->addCommand(a, "", true));
  ASSERT_TRUE(controls->addCommand(b, "a", true));         // before a
  ASSERT_TRUE(controls->addCommand(c, "b", false));        // after b
  ASSERT_TRUE(controls->addCommand(d, "missing", false));  // unknown position: at the end
  std::string order;
  for (std::size_t i = 0; i < controls->count(); ++i) order += controls->item(i)->id();
  // Traced: a alone; b before a gives "ba"; c after b gives "bca"; d's position is unknown, so it
  // goes last, giving "bcad".
  EXPECT_EQ(order, "bcad");

  // Placing a second control for an id already present is refused, as is a null definition,
  // leaving four controls.
  EXPECT_FALSE(controls->addCommand(a, "", true));  // one control per id
  EXPECT_FALSE(controls->addCommand(nullptr, "", true));
  EXPECT_EQ(controls->count(), 4u);

  const auto control = controls->itemById("a");
  // Visibility changed through one handle is seen through a fresh lookup by id, so both refer to
  // the same control state.
  EXPECT_FALSE(control->isVisible());
  EXPECT_TRUE(control->setVisible(true));
  EXPECT_TRUE(controls->itemById("a")->isVisible());
  EXPECT_EQ(control->commandDefinition(), a);
}

// A press creates a command and fires the created handlers in the order they were attached. Each
// handler attaches its own execute handler, so execute then fires twice.
TEST_F(UserInterfaceTest, PressFiresCreatedThenExecuteThroughAttachedHandlers) {
  RecordingCreated first(log_, "first"), second(log_, "second");
  const auto definition = placeButton("cmd");
  ASSERT_TRUE(definition->commandCreated()->add(&first));
  ASSERT_TRUE(definition->commandCreated()->add(&second));
  // Adding a handler that is already attached still returns true, but the log shows it runs once.
  EXPECT_TRUE(definition->commandCreated()->add(&first));  // already there: kept once
  EXPECT_FALSE(definition->commandCreated()->add(nullptr));

  EXPECT_EQ(press("cmd"), PressResult::Fired);
  EXPECT_EQ(log_, (std::vector<std::string>{"first attached", "second attached", "execute cmd",
                                            "execute cmd"}));

  // Each press creates a new command: execute handlers do not pile up.
  log_.clear();
  // Removing succeeds once; a second removal of the same handler reports false.
  ASSERT_TRUE(definition->commandCreated()->remove(&second));
  EXPECT_FALSE(definition->commandCreated()->remove(&second));
  press("cmd");
  // The earlier press's execute handlers are gone because this press made a new command.
  EXPECT_EQ(log_, (std::vector<std::string>{"first attached", "execute cmd"}));
  EXPECT_EQ(host_.userInterface().handlerExceptions(), 0);
}

TEST_F(UserInterfaceTest, PressingWhatIsNotThereFiresNothing) {
  EXPECT_EQ(press("nothing"), PressResult::NotFound);
  EXPECT_EQ(host_.userInterface().pressPanelControl("Nowhere", "RenderPanel", "x"),
            PressResult::NotFound);
  EXPECT_EQ(host_.userInterface().pressToolbarControl("QAT", "x"), PressResult::NotFound);
  // A null control is reported as NotFound rather than fired.
  EXPECT_EQ(host_.userInterface().press(nullptr), PressResult::NotFound);
}

// pressControl looks the id up across toolbars and every workspace's panels, so one call reaches
// controls wherever they were placed.
TEST_F(UserInterfaceTest, AControlIsPressedByItsIdWhereverItWasPlaced) {
  RecordingCreated created(log_, "created");
  const auto place = [&](const std::string& id, Ptr<ToolbarControls> controls) {
    auto definition = ui_->commandDefinitions()->addButtonDefinition(id, "Name", "Tip", "./res");
    definition->commandCreated()->add(&created);
    controls->addCommand(definition, "", true);
  };
  place("onToolbar", ui_->toolbars()->itemById("QAT")->controls());
  place("onRenderPanel", ui_->workspaces()
                             ->itemById("FusionRenderEnvironment")
                             ->toolbarPanels()
                             ->itemById("RenderPanel")
                             ->controls());
  place("onOtherPanel", ui_->workspaces()
                            ->itemById("FusionSolidEnvironment")
                            ->toolbarPanels()
                            ->itemById("InspectPanel")
                            ->controls());
  for (const char* id : {"onToolbar", "onRenderPanel", "onOtherPanel"}) {
    log_.clear();
    EXPECT_EQ(host_.userInterface().pressControl(id), PressResult::Fired) << id;
    EXPECT_EQ(log_, (std::vector<std::string>{"created attached", "execute " + std::string(id)}));
  }
  EXPECT_EQ(host_.userInterface().pressControl("nothing"), PressResult::NotFound);
  // The add-in's view of the toolbars withheld, the host still finds its buttons.
  host_.withhold("toolbars");
  EXPECT_EQ(host_.userInterface().pressControl("onToolbar"), PressResult::Fired);
}

// Throwing is attached first. Its exception is counted and does not stop later handlers, and it
// leaves no log line.
TEST_F(UserInterfaceTest, AThrowingHandlerIsCountedAndTheOthersStillRun) {
  Throwing throwing;
  RecordingCreated after(log_, "after");
  const auto definition = placeButton("cmd");
  definition->commandCreated()->add(&throwing);
  definition->commandCreated()->add(&after);
  EXPECT_EQ(press("cmd"), PressResult::Fired);
  EXPECT_EQ(host_.userInterface().handlerExceptions(), 1);
  EXPECT_EQ(log_, (std::vector<std::string>{"after attached", "execute cmd"}));
}

// After detaching, the control still exists and the press reports Fired, but no handler runs.
TEST_F(UserInterfaceTest, DetachingAllHandlersLeavesControlsThatFireNothing) {
  RecordingCreated created(log_, "created");
  placeButton("cmd")->commandCreated()->add(&created);
  host_.userInterface().detachAllHandlers();
  EXPECT_EQ(press("cmd"), PressResult::Fired);
  EXPECT_TRUE(log_.empty());
}

// entry names what to withhold, with "@id" limiting it to one definition; log is the expected
// handler output.
struct EventWithholding {
  const char* entry;
  std::vector<std::string> log;
};

class EventWithholdingTest : public UserInterfaceTest,
                             public ::testing::WithParamInterface<EventWithholding> {};

// The handler is attached before anything is withheld, so each case shows only how the missing
// piece reaches the handlers.
TEST_P(EventWithholdingTest, HandlersSeeTheMissingPiece) {
  RecordingCreated created(log_, "created");
  const auto definition = placeButton("cmd");
  definition->commandCreated()->add(&created);
  host_.withhold(GetParam().entry);
  EXPECT_EQ(press("cmd"), PressResult::Fired);
  EXPECT_EQ(log_, GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EventWithholdingTest,
    ::testing::Values(
        EventWithholding{"command@cmd", {"created: no command"}},
        EventWithholding{"execute@cmd", {"created: no execute event"}},
        EventWithholding{"firingEvent@cmd", {"created attached", "execute: no event"}},
        EventWithholding{"sender@cmd", {"created attached", "execute: no sender"}},
        EventWithholding{"senderCommand@cmd",
                         {"created attached", "execute: sender adsk::core::Application"}},
        EventWithholding{"sender@other", {"created attached", "execute cmd"}}));

// Withholding commandCreated hides the event from later lookups, but the handler attached earlier
// stays in the host's record.
TEST_F(UserInterfaceTest, WithheldCreatedEventAndToolbarViewStillLeaveTheHostWorking) {
  RecordingCreated created(log_, "created");
  const auto definition = placeButton("cmd");
  definition->commandCreated()->add(&created);
  host_.withhold("commandCreated@cmd");
  EXPECT_FALSE(definition->commandCreated());
  // Handlers attached before keep firing: the host's own record is unchanged.
  press("cmd");
  EXPECT_EQ(log_, (std::vector<std::string>{"created attached", "execute cmd"}));

  // addCommand still places and returns a control, but its toolbar-control view is withheld, so
  // the cast gives null.
  host_.withhold("toolbarControl@other");
  const auto other = ui_->commandDefinitions()->addButtonDefinition("other", "", "", "");
  const auto added = ui_->toolbars()->itemById("QAT")->controls()->addCommand(other, "", true);
  ASSERT_TRUE(added);
  EXPECT_FALSE(added->asToolbarControl());
}

TEST_F(UserInterfaceTest, FileDialogsTakeScriptedAnswersInOrderAndAreRecorded) {
  auto& sim = host_.userInterface();
  // Answers are used first in, first out, one per shown dialog.
  sim.queueFileDialogAnswer({DialogOK, "/tmp/out one.lvs"});
  sim.queueFileDialogAnswer({DialogCancel, "/tmp/ignored.lvs"});

  const auto dialog = ui_->createFileDialog();
  dialog->setFilter("Scenes (*.lvs)");
  dialog->setIsMultiSelectEnabled(false);
  dialog->setInitialDirectory("%CSIDL_MYDOCUMENTS%");
  dialog->setInitialFilename("Bracket v3");
  EXPECT_EQ(dialog->showSave(), DialogOK);
  EXPECT_EQ(dialog->filename(), "/tmp/out one.lvs");

  const auto cancelled = ui_->createFileDialog();
  EXPECT_EQ(cancelled->showSave(), DialogCancel);
  // The scripted cancel carried a filename, but a cancelled dialog reports an empty one.
  EXPECT_EQ(cancelled->filename(), "");  // a cancelled dialog chose nothing
  // Nothing scripted: the user cancels.
  const auto unscripted = ui_->createFileDialog();
  EXPECT_EQ(unscripted->showSave(), DialogCancel);

  // Every shown dialog is recorded, including the unscripted one, which makes three records; each
  // keeps the settings made before it was shown.
  ASSERT_EQ(sim.fileDialogs().size(), 3u);
  const FileDialogRecord& first = sim.fileDialogs()[0];
  EXPECT_EQ(first.filter, "Scenes (*.lvs)");
  EXPECT_FALSE(first.multiSelect);
  EXPECT_EQ(first.initialDirectory, "%CSIDL_MYDOCUMENTS%");
  EXPECT_EQ(first.initialFilename, "Bracket v3");
  EXPECT_EQ(first.result, DialogOK);
  EXPECT_EQ(first.filename, "/tmp/out one.lvs");
  EXPECT_EQ(sim.fileDialogs()[1].result, DialogCancel);
}

TEST_F(UserInterfaceTest, MessageBoxesAreRecorded) {
  // The box returns DialogOK, and each call is recorded with its text, title, button and icon
  // numbers as passed.
  EXPECT_EQ(ui_->messageBox("Live link failed. Reason: \"x\"", "", 0, 0), DialogOK);
  ui_->messageBox("second", "Title", 3, 2);
  const auto& boxes = host_.userInterface().messageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Live link failed. Reason: \"x\"");
  EXPECT_EQ(boxes[1].title, "Title");
  EXPECT_EQ(boxes[1].buttons, 3);
  EXPECT_EQ(boxes[1].icon, 2);
}

TEST_F(UserInterfaceTest, TheTextCommandsPaletteRecordsAndHandsOnWhatIsWritten) {
  std::vector<std::string> printed;
  // The sink receives every text written to the palette, and the host also keeps its own list of
  // them.
  host_.userInterface().setPaletteSink([&](const std::string& text) { printed.push_back(text); });
  auto palette = ui_->palettes()->itemById("TextCommands");
  ASSERT_TRUE(palette);
  auto text = palette->asTextCommandPalette();
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->writeText("Render of Box: ...\n"));
  EXPECT_EQ(host_.userInterface().paletteTexts(), std::vector<std::string>{"Render of Box: ...\n"});
  EXPECT_EQ(printed, host_.userInterface().paletteTexts());
  host_.withhold("palettes");
  // Once palettes are withheld, the add-in's palette collection comes back null.
  EXPECT_FALSE(ui_->palettes());
}

TEST_F(UserInterfaceTest, ProgressDialogsRecordWhatTheyShowAndReadTheCancelSource) {
  bool cancel = false;
  host_.userInterface().setCancelSource([&] { return cancel; });
  auto dialog = ui_->createProgressDialog();
  ASSERT_TRUE(dialog);
  // Changes before show are kept, not drawn.
  dialog->setMessage("early");
  // A change made before show is kept but records nothing, so only show, the value update and hide
  // are recorded.
  EXPECT_TRUE(host_.userInterface().progressRecords().empty());
  dialog->show("Render in LumiVex 9", "Sending components (0 of 3)", 0, 3, 0);
  // The update's record takes its value from this call and keeps the maximum of 3 given at show.
  dialog->setProgressValue(2);
  EXPECT_FALSE(dialog->wasCancelled());
  // A stop the add-in has not asked about yet cancelled nothing.
  cancel = true;
  // Setting the flag alone counts nothing; a cancel is counted only when wasCancelled reads the
  // source and sees true.
  EXPECT_EQ(host_.userInterface().cancelsTold(), 0);
  EXPECT_TRUE(dialog->wasCancelled());
  EXPECT_EQ(host_.userInterface().cancelsTold(), 1);
  dialog->hide();
  EXPECT_FALSE(dialog->isShowing());
  const auto& records = host_.userInterface().progressRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].kind, ProgressRecord::shown);
  EXPECT_EQ(records[0].title, "Render in LumiVex 9");
  EXPECT_EQ(records[1].kind, ProgressRecord::updated);
  EXPECT_EQ(records[1].value, 2);
  EXPECT_EQ(records[1].maximum, 3);
  EXPECT_EQ(records[2].kind, ProgressRecord::hidden);
  host_.withhold("progressDialog");
  // Withholding progressDialog makes createProgressDialog return null.
  EXPECT_FALSE(ui_->createProgressDialog());
}

}  // namespace
}  // namespace host::sim
