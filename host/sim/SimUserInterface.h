// The stand-in host's user interface: command definitions, toolbars,
// workspaces with panels, controls, and the events a press fires. File
// dialogs answer from a script; message boxes, the text commands palette's
// lines and what progress dialogs show are recorded, and handed to whoever
// draws them (lvlink prints them).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/api/UserInterface.h"
#include "host/sim/DesignData.h"
#include "host/sim/Withholding.h"

namespace host::sim {

class SimControls;
class SimCommandDefinitions;

struct FileDialogAnswer {
  DialogResult result = DialogCancel;
  std::string filename;
};

// One dialog as the user saw it, and how it was answered.
struct FileDialogRecord {
  std::string title;
  std::string filter;
  bool multiSelect = false;
  std::string initialDirectory;
  std::string initialFilename;
  DialogResult result = DialogCancel;
  std::string filename;
};

struct MessageBoxRecord {
  std::string text;
  std::string title;
  int buttons = 0;
  int icon = 0;
};

// One change of a progress dialog, as the user would see it.
struct ProgressRecord {
  enum Kind { shown, updated, hidden };
  Kind kind = shown;
  std::string title;
  std::string message;
  int value = 0;
  int maximum = 0;
};

// What pressing a control did.
enum class PressResult {
  NotFound,      // no such toolbar, workspace, panel or control
  NoDefinition,  // the control has no command definition
  Fired,         // created, then execute, were fired
};

class SimUserInterface : public UserInterface,
                         public std::enable_shared_from_this<SimUserInterface> {
 public:
  SimUserInterface(const UiLayout& layout, std::shared_ptr<const Withholding> withholding);
  ~SimUserInterface() override;

  // host::UserInterface
  Ptr<CommandDefinitions> commandDefinitions() const override;
  Ptr<Toolbars> toolbars() const override;
  Ptr<Workspaces> workspaces() const override;
  Ptr<FileDialog> createFileDialog() override;
  DialogResult messageBox(const std::string& text, const std::string& title, int buttons,
                          int icon) override;
  Ptr<Palettes> palettes() const override;
  Ptr<ProgressDialog> createProgressDialog() override;

  // Presses a control: the host creates a command for the control's
  // definition, notifies the command-created handlers, then fires the
  // command's execute event. Exceptions a handler lets through are caught and
  // counted (handlerExceptions), as a host must survive them.
  PressResult pressToolbarControl(const std::string& toolbarId, const std::string& controlId);
  PressResult pressPanelControl(const std::string& workspaceId, const std::string& panelId,
                                const std::string& controlId);
  PressResult press(const Ptr<ToolbarControl>& control);
  // Presses the control of that id wherever it was placed: on a toolbar, or
  // on a panel of a workspace (the first found, toolbars first).
  PressResult pressControl(const std::string& controlId);

  // The next file dialog shown takes the first queued answer; with none
  // queued it is cancelled.
  void queueFileDialogAnswer(FileDialogAnswer answer) { answers_.push_back(std::move(answer)); }
  const std::vector<FileDialogRecord>& fileDialogs() const { return fileDialogs_; }
  const std::vector<MessageBoxRecord>& messageBoxes() const { return messageBoxes_; }
  int handlerExceptions() const { return handlerExceptions_; }

  // What was written into the text commands palette, one entry per
  // writeText; the sink, when set, gets each as it comes.
  const std::vector<std::string>& paletteTexts() const { return paletteTexts_; }
  void setPaletteSink(std::function<void(const std::string&)> sink) {
    paletteSink_ = std::move(sink);
  }
  // What progress dialogs showed, in order; the sink, when set, draws each
  // change as it comes. A progress dialog reads as cancelled once the
  // cancel source says so (lvlink: Ctrl-C).
  const std::vector<ProgressRecord>& progressRecords() const { return progressRecords_; }
  void setProgressSink(std::function<void(const ProgressRecord&)> sink) {
    progressSink_ = std::move(sink);
  }
  void setCancelSource(std::function<bool()> source) { cancelSource_ = std::move(source); }
  // How often a progress dialog told the add-in it was cancelled: a stop
  // asked for after the add-in last looked did not cancel its press.
  int cancelsTold() const { return cancelsTold_; }

  // Forgets every handler attached anywhere, for when the code that owns
  // them goes away (a module being unloaded).
  void detachAllHandlers();

  // Controls of a toolbar or of a workspace's panel, or nothing.
  Ptr<ToolbarControls> toolbarControls(const std::string& toolbarId) const;
  Ptr<ToolbarControls> panelControls(const std::string& workspaceId,
                                     const std::string& panelId) const;

  // Internal: dialogs report here.
  FileDialogAnswer takeFileDialogAnswer();
  void recordFileDialog(FileDialogRecord record) { fileDialogs_.push_back(std::move(record)); }
  void recordPaletteText(const std::string& text);
  void recordProgress(ProgressRecord record);
  bool cancelRequested() {
    const bool cancelled = cancelSource_ && cancelSource_();
    if (cancelled) ++cancelsTold_;
    return cancelled;
  }
  bool withheld(const std::string& kind, const std::string& name = {}) const {
    return withholding_->withheld(kind, name);
  }

 private:
  struct Panel;
  struct Workspace;
  struct Toolbar;

  std::shared_ptr<const Withholding> withholding_;
  std::shared_ptr<SimCommandDefinitions> definitions_;
  std::vector<std::shared_ptr<host::Toolbar>> toolbars_;
  std::vector<std::shared_ptr<host::Workspace>> workspaces_;
  std::deque<FileDialogAnswer> answers_;
  std::vector<FileDialogRecord> fileDialogs_;
  std::vector<MessageBoxRecord> messageBoxes_;
  int handlerExceptions_ = 0;
  int cancelsTold_ = 0;
  mutable std::shared_ptr<IdCollection<Palette>> palettes_;
  std::vector<std::string> paletteTexts_;
  std::function<void(const std::string&)> paletteSink_;
  std::vector<ProgressRecord> progressRecords_;
  std::function<void(const ProgressRecord&)> progressSink_;
  std::function<bool()> cancelSource_;
};

}  // namespace host::sim
