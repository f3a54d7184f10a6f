/*
 * Implements the simulated user-interface objects that add-in code reaches: command definitions,
 * toolbars, workspaces with panels, controls, commands with their events, file and progress
 * dialogs, and a text palette. Most getters consult the shared Withholding list on every call and
 * return null while their kind, optionally with the object's id, is withheld. The dialogs and the
 * palette keep only a weak pointer back to the SimUserInterface, pass what happens to its records
 * and sinks, and fail once it is gone. press() is the path a click takes: it resolves a control to
 * the interface's own definition, builds a fresh command, and fires the commandCreated handlers
 * and then that command's execute handlers, counting the exceptions they throw instead of passing
 * them on.
 */
#include "host/sim/SimUserInterface.h"

#include <algorithm>
#include <utility>

namespace host::sim {

namespace {

using WithholdingPtr = std::shared_ptr<const Withholding>;

// A list of objects that each have an id() (toolbars, workspaces, panels).
template <class T>
class IdList : public IdCollection<T> {
 public:
  // An out-of-range index gives null, and itemById returns the first item with a matching id.
  std::size_t count() const override { return items.size(); }
  Ptr<T> item(std::size_t index) const override {
    return index < items.size() ? items[index] : nullptr;
  }
  Ptr<T> itemById(const std::string& id) const override {
    for (const auto& item : items) {
      if (item->id() == id) return item;
    }
    return nullptr;
  }
  std::vector<Ptr<T>> items;
};

template <class Handler>
bool addHandler(std::vector<Handler*>& handlers, Handler* handler) {
  // A null handler is refused with false. Attaching the same handler twice returns true but stores
  // it once, so it is notified once per press.
  if (!handler) return false;
  if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end()) {
    handlers.push_back(handler);
  }
  return true;
}

template <class Handler>
bool removeHandler(std::vector<Handler*>& handlers, Handler* handler) {
  // Returns false when the handler was not attached. Since addHandler never stores duplicates,
  // erasing one match is enough.
  const auto found = std::find(handlers.begin(), handlers.end(), handler);
  if (found == handlers.end()) return false;
  handlers.erase(found);
  return true;
}

class SimCreatedEvent : public CommandCreatedEvent {
 public:
  bool add(CommandCreatedEventHandler* handler) override { return addHandler(handlers, handler); }
  bool remove(CommandCreatedEventHandler* handler) override {
    return removeHandler(handlers, handler);
  }
  std::vector<CommandCreatedEventHandler*> handlers;
};

class SimCommandEvent : public CommandEvent {
 public:
  bool add(CommandEventHandler* handler) override { return addHandler(handlers, handler); }
  bool remove(CommandEventHandler* handler) override { return removeHandler(handlers, handler); }
  // Null once the command is gone, or when no sender was set.
  Ptr<Base> sender() const override { return sender_.lock(); }
  void setSender(const Ptr<Base>& sender) { sender_ = sender; }
  std::vector<CommandEventHandler*> handlers;

 private:
  // Weak because the command owns this event; a strong pointer back would keep both alive forever.
  std::weak_ptr<Base> sender_;  // the command owns its event
};

class SimCommandDefinition : public CommandDefinition {
 public:
  SimCommandDefinition(WithholdingPtr withholding, std::string id, std::string name,
                       std::string tooltip, std::string folder)
      : withholding_(std::move(withholding)),
        id_(std::move(id)),
        name_(std::move(name)),
        tooltip_(std::move(tooltip)),
        folder_(std::move(folder)) {}
  std::string id() const override { return id_; }
  std::string name() const override { return name_; }
  std::string tooltip() const override { return tooltip_; }
  std::string resourceFolder() const override { return folder_; }
  // The check is made on each call against the definition's id. The event and its handlers stay in
  // place while withheld, and press() reaches them through created directly.
  Ptr<CommandCreatedEvent> commandCreated() override {
    if (withholding_->withheld("commandCreated", id_)) return nullptr;
    return created;
  }
  const std::shared_ptr<SimCreatedEvent> created = std::make_shared<SimCreatedEvent>();

 private:
  WithholdingPtr withholding_;
  std::string id_, name_, tooltip_, folder_;
};

// Anything that is not a command, for a sender that is withheld as one.
class SimOtherSender : public Base {
 public:
  std::string objectType() const override { return "adsk::core::Application"; }
};

class SimCommand : public Command, public std::enable_shared_from_this<SimCommand> {
 public:
  SimCommand(WithholdingPtr withholding, Ptr<CommandDefinition> definition)
      : withholding_(std::move(withholding)), definition_(std::move(definition)) {}
  std::string objectType() const override { return "adsk::core::Command"; }
  // shared_from_this needs the command to be owned by a shared_ptr, which press() provides through
  // make_shared.
  Ptr<Command> asCommand() override { return shared_from_this(); }
  Ptr<CommandEvent> execute() override {
    if (withholding_->withheld("execute", definition_->id())) return nullptr;
    return executeEvent;
  }
  Ptr<CommandDefinition> parentCommandDefinition() const override { return definition_; }
  // Each command gets its own event. Execute handlers attached to it therefore fire only for the
  // press that made that command.
  const std::shared_ptr<SimCommandEvent> executeEvent = std::make_shared<SimCommandEvent>();

 private:
  WithholdingPtr withholding_;
  Ptr<CommandDefinition> definition_;
};

class SimCreatedArgs : public CommandCreatedEventArgs {
 public:
  explicit SimCreatedArgs(Ptr<Command> command) : command_(std::move(command)) {}
  Ptr<Command> command() const override { return command_; }

 private:
  Ptr<Command> command_;
};

class SimCommandArgs : public CommandEventArgs {
 public:
  explicit SimCommandArgs(Ptr<CommandEvent> event) : event_(std::move(event)) {}
  Ptr<CommandEvent> firingEvent() const override { return event_; }

 private:
  Ptr<CommandEvent> event_;
};

class SimControl : public ToolbarControl,
                   public CommandControl,
                   public std::enable_shared_from_this<SimControl> {
 public:
  // The id is copied from the definition when the control is made.
  SimControl(WithholdingPtr withholding, Ptr<CommandDefinition> definition)
      : withholding_(std::move(withholding)),
        id_(definition->id()),
        definition_(std::move(definition)) {}
  std::string id() const override { return id_; }
  bool isVisible() const override { return visible_; }
  bool setVisible(bool visible) override {
    visible_ = visible;
    return true;
  }
  Ptr<CommandDefinition> commandDefinition() const override { return definition_; }
  // shared_from_this needs shared ownership, which SimControls::addCommand provides through
  // make_shared.
  Ptr<ToolbarControl> asToolbarControl() override {
    if (withholding_->withheld("toolbarControl", id_)) return nullptr;
    return shared_from_this();
  }

 private:
  WithholdingPtr withholding_;
  std::string id_;
  Ptr<CommandDefinition> definition_;
  bool visible_ = false;  // a new control shows once made visible
};

}  // namespace

class SimCommandDefinitions : public CommandDefinitions {
 public:
  explicit SimCommandDefinitions(WithholdingPtr withholding)
      : withholding_(std::move(withholding)) {}
  std::size_t count() const override { return items.size(); }
  Ptr<CommandDefinition> item(std::size_t index) const override {
    return index < items.size() ? items[index] : nullptr;
  }
  Ptr<CommandDefinition> itemById(const std::string& id) const override {
    for (const auto& item : items) {
      if (item->id() == id) return item;
    }
    return nullptr;
  }
  Ptr<CommandDefinition> addButtonDefinition(const std::string& id, const std::string& name,
                                             const std::string& tooltip,
                                             const std::string& resourceFolder) override {
    // An empty or already used id returns null and adds nothing.
    if (id.empty() || itemById(id)) return nullptr;
    auto definition =
        std::make_shared<SimCommandDefinition>(withholding_, id, name, tooltip, resourceFolder);
    items.push_back(definition);
    return definition;
  }
  // Clears only the commandCreated handlers. Execute handlers live on per-press commands. The
  // definitions and every control remain.
  void detachAllHandlers() {
    for (const auto& item : items) item->created->handlers.clear();
  }
  std::vector<std::shared_ptr<SimCommandDefinition>> items;

 private:
  WithholdingPtr withholding_;
};

class SimControls : public ToolbarControls {
 public:
  explicit SimControls(WithholdingPtr withholding) : withholding_(std::move(withholding)) {}
  std::size_t count() const override { return items_.size(); }
  Ptr<ToolbarControl> item(std::size_t index) const override {
    return index < items_.size() ? items_[index] : nullptr;
  }
  Ptr<ToolbarControl> itemById(const std::string& id) const override {
    const auto found = find(id);
    return found == items_.end() ? nullptr : *found;
  }
  Ptr<CommandControl> addCommand(const Ptr<CommandDefinition>& definition,
                                 const std::string& positionId, bool isBefore) override {
    // Ids are unique per controls list only, so the same definition may be added to several
    // toolbars or panels.
    if (!definition || itemById(definition->id())) return nullptr;
    auto control = std::make_shared<SimControl>(withholding_, definition);
    // Appends by default. An unknown positionId also appends.
    auto at = items_.cend();
    if (!positionId.empty()) {
      const auto position = find(positionId);
      // Example: with [a, b, c] and positionId b, isBefore gives [a, x, b, c], otherwise [a, b, x,
      // c].
      if (position != items_.cend()) at = isBefore ? position : position + 1;
    }
    items_.insert(at, control);
    return control;
  }

 private:
  std::vector<std::shared_ptr<SimControl>>::const_iterator find(const std::string& id) const {
    return std::find_if(items_.begin(), items_.end(),
                        [&id](const auto& control) { return control->id() == id; });
  }
  WithholdingPtr withholding_;
  std::vector<std::shared_ptr<SimControl>> items_;
};

struct SimUserInterface::Toolbar : host::Toolbar {
  Toolbar(WithholdingPtr withholding, std::string id)
      : withholding_(withholding),
        id_(std::move(id)),
        controls_(std::make_shared<SimControls>(withholding)) {}
  std::string id() const override { return id_; }
  // The controls list persists with the toolbar and is only hidden from callers while withheld, so
  // its contents survive a release.
  Ptr<ToolbarControls> controls() const override {
    if (withholding_->withheld("controls", id_)) return nullptr;
    return controls_;
  }
  WithholdingPtr withholding_;
  std::string id_;
  std::shared_ptr<SimControls> controls_;
};

struct SimUserInterface::Panel : host::ToolbarPanel {
  Panel(WithholdingPtr withholding, std::string id)
      : withholding_(withholding),
        id_(std::move(id)),
        controls_(std::make_shared<SimControls>(withholding)) {}
  std::string id() const override { return id_; }
  // A panel's name is its id.
  std::string name() const override { return id_; }
  Ptr<ToolbarControls> controls() const override {
    if (withholding_->withheld("controls", id_)) return nullptr;
    return controls_;
  }
  WithholdingPtr withholding_;
  std::string id_;
  std::shared_ptr<SimControls> controls_;
};

struct SimUserInterface::Workspace : host::Workspace {
  Workspace(WithholdingPtr withholding, std::string id)
      : withholding_(std::move(withholding)), id_(std::move(id)) {}
  std::string id() const override { return id_; }
  std::string name() const override { return id_; }
  Ptr<ToolbarPanels> toolbarPanels() const override {
    if (withholding_->withheld("toolbarPanels", id_)) return nullptr;
    return panels_;
  }
  WithholdingPtr withholding_;
  std::string id_;
  std::shared_ptr<IdList<ToolbarPanel>> panels_ = std::make_shared<IdList<ToolbarPanel>>();
};

namespace {

class SimFileDialog : public FileDialog {
 public:
  // Every dialog keeps its own record_, so settings made on one dialog never reach another.
  explicit SimFileDialog(std::weak_ptr<SimUserInterface> ui) : ui_(std::move(ui)) {}
  std::string title() const override { return record_.title; }
  void setTitle(const std::string& title) override { record_.title = title; }
  std::string filter() const override { return record_.filter; }
  void setFilter(const std::string& filter) override { record_.filter = filter; }
  bool isMultiSelectEnabled() const override { return record_.multiSelect; }
  void setIsMultiSelectEnabled(bool enabled) override { record_.multiSelect = enabled; }
  std::string initialDirectory() const override { return record_.initialDirectory; }
  void setInitialDirectory(const std::string& directory) override {
    record_.initialDirectory = directory;
  }
  std::string initialFilename() const override { return record_.initialFilename; }
  void setInitialFilename(const std::string& filename) override {
    record_.initialFilename = filename;
  }
  // Each call takes the next queued answer. An empty queue yields a default answer. The dialog is
  // recorded as it stands after the answer, and DialogError comes back once the user interface is
  // gone.
  DialogResult showSave() override {
    const auto ui = ui_.lock();
    if (!ui) return DialogError;
    const FileDialogAnswer answer = ui->takeFileDialogAnswer();
    record_.result = answer.result;
    // A filename is kept only for DialogOK, so a cancelled dialog reports an empty one.
    record_.filename = answer.result == DialogOK ? answer.filename : std::string();
    ui->recordFileDialog(record_);
    return record_.result;
  }
  std::string filename() const override { return record_.filename; }

 private:
  std::weak_ptr<SimUserInterface> ui_;
  FileDialogRecord record_;
};

class SimTextCommandPalette : public TextCommandPalette,
                              public std::enable_shared_from_this<SimTextCommandPalette> {
 public:
  explicit SimTextCommandPalette(std::weak_ptr<SimUserInterface> ui) : ui_(std::move(ui)) {}
  std::string id() const override { return "TextCommands"; }
  Ptr<TextCommandPalette> asTextCommandPalette() override { return shared_from_this(); }
  // Returns false and records nothing once the user interface is gone.
  bool writeText(const std::string& text) override {
    const auto ui = ui_.lock();
    if (!ui) return false;
    ui->recordPaletteText(text);
    return true;
  }

 private:
  std::weak_ptr<SimUserInterface> ui_;
};

// Draws nothing itself: every change goes to the user interface's records
// and sink. The delay before drawing is left to whoever draws.
class SimProgressDialog : public ProgressDialog {
 public:
  explicit SimProgressDialog(std::weak_ptr<SimUserInterface> ui) : ui_(std::move(ui)) {}
  // Destroying a dialog while it is shown still records a hidden entry.
  ~SimProgressDialog() override { hide(); }
  // The last argument (the delay before drawing) is ignored. Showing again while already shown
  // records another shown entry.
  bool show(const std::string& title, const std::string& message, int minimumValue,
            int maximumValue, int) override {
    title_ = title;
    message_ = message;
    value_ = minimumValue;
    maximum_ = maximumValue;
    showing_ = true;
    return report(ProgressRecord::shown);
  }
  bool hide() override {
    // Hiding a dialog that is not shown records nothing and returns false.
    if (!showing_) return false;
    showing_ = false;
    return report(ProgressRecord::hidden);
  }
  bool isShowing() const override { return showing_; }
  int progressValue() const override { return value_; }
  bool setProgressValue(int value) override {
    value_ = value;
    // While hidden, the value is stored without any record and the call returns true.
    return !showing_ || report(ProgressRecord::updated);
  }
  int maximumValue() const override { return maximum_; }
  bool setMaximumValue(int value) override {
    maximum_ = value;
    return !showing_ || report(ProgressRecord::updated);
  }
  std::string message() const override { return message_; }
  bool setMessage(const std::string& message) override {
    message_ = message;
    return !showing_ || report(ProgressRecord::updated);
  }
  bool wasCancelled() const override {
    const auto ui = ui_.lock();
    return ui && ui->cancelRequested();
  }

 private:
  // Each record is a snapshot of the current title, message, value and maximum.
  bool report(ProgressRecord::Kind kind) {
    const auto ui = ui_.lock();
    if (!ui) return false;
    ui->recordProgress({kind, title_, message_, value_, maximum_});
    return true;
  }

  std::weak_ptr<SimUserInterface> ui_;
  std::string title_, message_;
  int value_ = 0;
  int maximum_ = 0;
  bool showing_ = false;
};

}  // namespace

// A null list becomes an empty one, shared by every object made below so that one withhold call
// reaches all of them.
SimUserInterface::SimUserInterface(const UiLayout& layout, WithholdingPtr withholding)
    : withholding_(withholding ? std::move(withholding) : std::make_shared<Withholding>()),
      definitions_(std::make_shared<SimCommandDefinitions>(withholding_)) {
  for (const auto& id : layout.toolbars) {
    toolbars_.push_back(std::make_shared<Toolbar>(withholding_, id));
  }
  for (const auto& workspaceLayout : layout.workspaces) {
    auto workspace = std::make_shared<Workspace>(withholding_, workspaceLayout.id);
    for (const auto& panelId : workspaceLayout.panels) {
      workspace->panels_->items.push_back(std::make_shared<Panel>(withholding_, panelId));
    }
    workspaces_.push_back(workspace);
  }
}

SimUserInterface::~SimUserInterface() = default;

Ptr<CommandDefinitions> SimUserInterface::commandDefinitions() const {
  if (withheld("commandDefinitions")) return nullptr;
  return definitions_;
}

Ptr<Toolbars> SimUserInterface::toolbars() const {
  if (withheld("toolbars")) return nullptr;
  // A new list is made on each call, but it holds the same toolbar objects, so controls added
  // through one call remain visible through later ones.
  auto list = std::make_shared<IdList<host::Toolbar>>();
  list->items = toolbars_;
  return list;
}

Ptr<Workspaces> SimUserInterface::workspaces() const {
  if (withheld("workspaces")) return nullptr;
  auto list = std::make_shared<IdList<host::Workspace>>();
  list->items = workspaces_;
  return list;
}

// weak_from_this is empty unless this object is owned by a shared_ptr; a dialog made then returns
// DialogError from showSave.
Ptr<FileDialog> SimUserInterface::createFileDialog() {
  if (withheld("fileDialog")) return nullptr;
  return std::make_shared<SimFileDialog>(weak_from_this());
}

// Every message box is recorded and answered with DialogOK, whatever buttons it offers.
DialogResult SimUserInterface::messageBox(const std::string& text, const std::string& title,
                                          int buttons, int icon) {
  messageBoxes_.push_back({text, title, buttons, icon});
  return DialogOK;
}

Ptr<Palettes> SimUserInterface::palettes() const {
  if (withheld("palettes")) return nullptr;
  // Made once and then reused, so the palette found by later calls is the same object.
  if (!palettes_) {
    // Made on first use: the palette needs this object's shared owner.
    auto list = std::make_shared<IdList<Palette>>();
    list->items.push_back(std::make_shared<SimTextCommandPalette>(
        std::const_pointer_cast<SimUserInterface>(shared_from_this())));
    palettes_ = std::move(list);
  }
  return palettes_;
}

Ptr<ProgressDialog> SimUserInterface::createProgressDialog() {
  if (withheld("progressDialog")) return nullptr;
  return std::make_shared<SimProgressDialog>(weak_from_this());
}

void SimUserInterface::recordPaletteText(const std::string& text) {
  paletteTexts_.push_back(text);
  // The record is stored before the sink sees it.
  if (paletteSink_) paletteSink_(text);
}

void SimUserInterface::recordProgress(ProgressRecord record) {
  progressRecords_.push_back(std::move(record));
  // The sink gets the stored record itself.
  if (progressSink_) progressSink_(progressRecords_.back());
}

FileDialogAnswer SimUserInterface::takeFileDialogAnswer() {
  // With nothing queued, a default-constructed answer is returned.
  if (answers_.empty()) return {};
  FileDialogAnswer answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

Ptr<ToolbarControls> SimUserInterface::toolbarControls(const std::string& toolbarId) const {
  for (const auto& toolbar : toolbars_) {
    // Respects withholding of controls, so a press on a withheld toolbar finds nothing.
    if (toolbar->id() == toolbarId) return toolbar->controls();
  }
  return nullptr;
}

Ptr<ToolbarControls> SimUserInterface::panelControls(const std::string& workspaceId,
                                                     const std::string& panelId) const {
  for (const auto& workspace : workspaces_) {
    // The first workspace with the id decides. A missing panel there returns null even if a later
    // workspace shares the id.
    if (workspace->id() != workspaceId) continue;
    const auto panels = workspace->toolbarPanels();
    const auto panel = panels ? panels->itemById(panelId) : nullptr;
    return panel ? panel->controls() : nullptr;
  }
  return nullptr;
}

PressResult SimUserInterface::pressToolbarControl(const std::string& toolbarId,
                                                  const std::string& controlId) {
  const auto controls = toolbarControls(toolbarId);
  return press(controls ? controls->itemById(controlId) : nullptr);
}

PressResult SimUserInterface::pressPanelControl(const std::string& workspaceId,
                                                const std::string& panelId,
                                                const std::string& controlId) {
  const auto controls = panelControls(workspaceId, panelId);
  return press(controls ? controls->itemById(controlId) : nullptr);
}

PressResult SimUserInterface::pressControl(const std::string& controlId) {
  // Toolbars are searched before workspaces, each in order, and the first match wins. Lists that
  // are withheld are skipped.
  for (const auto& toolbar : toolbars_) {
    const auto controls = toolbar->controls();
    if (auto control = controls ? controls->itemById(controlId) : nullptr) return press(control);
  }
  for (const auto& workspace : workspaces_) {
    const auto panels = workspace->toolbarPanels();
    for (std::size_t p = 0; panels && p < panels->count(); ++p) {
      const auto panel = panels->item(p);
      const auto controls = panel ? panel->controls() : nullptr;
      if (auto control = controls ? controls->itemById(controlId) : nullptr) return press(control);
    }
  }
  return PressResult::NotFound;
}

PressResult SimUserInterface::press(const Ptr<ToolbarControl>& control) {
  if (!control) return PressResult::NotFound;
  const auto definition = control->commandDefinition();
  if (!definition) return PressResult::NoDefinition;
  // The handlers are reached through our own record of the definition, so
  // withholding its event from the add-in does not change what a press fires.
  std::shared_ptr<SimCommandDefinition> own;
  // Matching by pointer against this interface's own definitions means a definition from elsewhere
  // is treated as having no definition.
  for (const auto& item : definitions_->items) {
    if (item == definition) own = item;
  }
  if (!own) return PressResult::NoDefinition;

  const std::string& id = own->id();
  // Each press builds a new command with a fresh execute event.
  auto command = std::make_shared<SimCommand>(withholding_, own);
  // The event only observes its sender, so this owns it while handlers run.
  Ptr<Base> sender = command;
  // senderCommand takes precedence over sender when both are withheld.
  if (withheld("senderCommand", id)) {
    sender = std::make_shared<SimOtherSender>();
  } else if (withheld("sender", id)) {
    sender = nullptr;
  }
  command->executeEvent->setSender(sender);

  // While "command" is withheld, the commandCreated handlers receive arguments with a null
  // command.
  const auto createdArgs =
      std::make_shared<SimCreatedArgs>(withheld("command", id) ? nullptr : command);
  // A copy is iterated, so a handler that attaches or detaches handlers does not disturb this
  // round. A handler detached mid-round still runs this time.
  for (auto* handler : std::vector(own->created->handlers)) {
    try {
      handler->notify(createdArgs);
    } catch (...) {
      // A throwing handler is counted, and the handlers after it still run.
      ++handlerExceptions_;
    }
  }
  const auto executeArgs = std::make_shared<SimCommandArgs>(
      withheld("firingEvent", id) ? nullptr : Ptr<CommandEvent>(command->executeEvent));
  // Runs after every commandCreated handler, so execute handlers attached during creation are
  // included.
  for (auto* handler : std::vector(command->executeEvent->handlers)) {
    try {
      handler->notify(executeArgs);
    } catch (...) {
      ++handlerExceptions_;
    }
  }
  // Fired is returned even when there were no handlers or every one threw.
  return PressResult::Fired;
}

// Forgets every commandCreated handler at once. The definitions and the controls remain.
void SimUserInterface::detachAllHandlers() { definitions_->detachAllHandlers(); }

}  // namespace host::sim
