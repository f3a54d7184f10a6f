// lvlink render: one stand-in host session. The first design is loaded and
// Render is pressed; every further design is opened as the same document,
// edited, and Render is pressed again, so the renderer gets updates. With
// --watch the last design file is watched and Render pressed on every change
// until the process is asked to stop.
#include "tools/lvlink_render.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "addin/AddinButtons.h"
#include "host/readers/DesignFile.h"
#include "host/sim/SimHost.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/process_control.h"
#include "platform/registry.h"
#include "tools/lvlink_host_ui.h"

namespace lvlink {

const char* const kRenderHelp =
    "render  Loads the first DESIGN into the stand-in host, starts the LumiVex\n"
    "        add-in in it and presses its \"Render in LumiVex 9\" button: the\n"
    "        scene goes over the live link to a running renderer, which is\n"
    "        started when none can take it. Each further DESIGN is opened as\n"
    "        the same document, edited (with its camera, preferences and the\n"
    "        host objects it withholds), and Render is pressed again, so only\n"
    "        the changed placements are sent: the document keeps the first\n"
    "        DESIGN's name (or NAME of --document NAME) whatever the further\n"
    "        files are called, as a design saved under another name after an\n"
    "        edit. With --watch, Render is pressed again whenever the last\n"
    "        DESIGN file changes, until Ctrl-C.\n"
    "        LUMIVEX_LAUNCH_POLLS and LUMIVEX_POLL_INTERVAL_MS (milliseconds)\n"
    "        set how long the add-in waits for a renderer it started\n"
    "        (default 20 and 1000: 19 polls a second apart).\n";

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr unsigned kWatchIntervalMs = 300;

int usageError(const std::string& message) {
  std::fprintf(stderr, "lvlink: %s\n(lvlink --help explains the usage)\n", shown(message).c_str());
  return kExitUsage;
}

// The whole file, or nothing when it cannot be read (or is no regular file).
std::optional<std::string> fileContents(const std::string& path) {
  std::string bytes, why;
  if (!platform::read_regular_file(path, host::readers::kMaxDesignFileBytes, bytes, why)) {
    return std::nullopt;
  }
  return bytes;
}

// A message box's text as one line of its own: the live link's reasons end
// in a line break, which would leave the closing quote alone on the next line.
std::string messageLine(std::string text) {
  auto blankBefore = [&text](std::size_t at) {
    return at > 0 && (text[at - 1] == '\n' || text[at - 1] == '\r' || text[at - 1] == ' ');
  };
  const bool quoted = !text.empty() && text.back() == '"';
  std::size_t end = quoted ? text.size() - 1 : text.size();
  std::size_t cut = end;
  while (blankBefore(cut)) --cut;
  text.erase(cut, end - cut);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// True when the registry holds a LumiVex 9 installation for the add-in to find.
bool installationRecorded() {
  const char* const key = "SOFTWARE\\Orvane\\LumiVex 9";
  return platform::RegistryKey::open(platform::RegistryRoot::current_user, key).has_value() ||
         platform::RegistryKey::open(platform::RegistryRoot::local_machine, key).has_value();
}

const char* const kNoInstallationHint =
    "lvlink: no LumiVex 9 installation was found: run \"lvsim install\" to install the stand-in\n"
    "renderer where lvlink looks, or set LUMIVEX_REGISTRY to the registry file of an "
    "installation\n";

class RenderSession {
 public:
  RenderSession(std::unique_ptr<host::sim::SimHost> host, const host::readers::ReadOptions& options,
                std::string documentName)
      : host_(std::move(host)),
        readOptions_(options),
        withheld_(host_->data().withhold),
        documentName_(std::move(documentName)) {}

  bool start(const std::string& modulePath) {
    showUserInterface(host_->userInterface());
    std::string loadError;
    if (!host_->loadAddin(modulePath, loadError)) {
      std::fprintf(stderr, "lvlink: cannot load the add-in %s: %s\n", modulePath.c_str(),
                   shown(loadError).c_str());
      return false;
    }
    if (!host_->runAddin()) {
      std::fprintf(stderr, "lvlink: the add-in did not start in this host\n");
      return false;
    }
    return true;
  }

  ~RenderSession() {
    host_->stopAddin();
    host_->unloadAddin();
  }

  // Presses Render; false when the add-in showed a message or let an error
  // escape, both of which are printed.
  bool press(const std::string& design) {
    // The add-in does nothing without an open document; saying "rendered"
    // would report that as a success.
    if (!host_->data().document) {
      std::fprintf(stderr, "lvlink: %s has no open document; there is nothing to render\n",
                   design.c_str());
      return false;
    }
    auto& ui = host_->userInterface();
    const size_t messagesBefore = ui.messageBoxes().size();
    const int exceptionsBefore = ui.handlerExceptions();
    const int cancelsBefore = ui.cancelsTold();
    if (ui.pressControl(addin::kRenderOnQatButtonId) != host::sim::PressResult::Fired) {
      std::fprintf(stderr, "lvlink: the add-in placed no Render button\n");
      return false;
    }
    bool ok = true;
    const auto& messages = ui.messageBoxes();
    for (size_t i = messagesBefore; i < messages.size(); ++i) {
      std::fprintf(stderr, "%s\n", shown(messageLine(messages[i].text)).c_str());
      ok = false;
    }
    if (!ok && !installationRecorded()) std::fputs(kNoInstallationHint, stderr);
    if (ui.handlerExceptions() > exceptionsBefore) {
      std::fprintf(stderr, "lvlink: the add-in let an error escape into the host\n");
      ok = false;
    }
    // Ctrl-C during the press cancelled it when the add-in saw it: the
    // renderer keeps its scene. One that came after the add-in last looked
    // (waiting for the renderer's answer) ends lvlink after a finished press.
    if (ok && ui.cancelsTold() > cancelsBefore) {
      std::fprintf(stderr, "lvlink: the render of %s was cancelled\n", design.c_str());
      ok = false;
    }
    if (ok) std::printf("lvlink: rendered %s\n", design.c_str());
    std::fflush(stdout);
    return ok;
  }

  // The design file's document replaces the open one: for the add-in it is
  // the same document, edited, and the file's camera and preferences are the
  // user's too. What the file withholds replaces what the previous one
  // withheld.
  bool open(const std::string& design) {
    try {
      host::sim::HostData data = host::readers::readDesign(design, readOptions_);
      // The first document opened names it, when --document did not.
      if (data.document && documentName_.empty()) documentName_ = data.document->name;
      if (data.document) data.document->name = documentName_;
      std::vector<std::string> withhold = std::move(data.withhold);
      host_->openDesign(std::move(data));
      for (const auto& entry : withheld_) host_->release(entry);
      withheld_ = std::move(withhold);
      for (const auto& entry : withheld_) host_->withhold(entry);
      return true;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "lvlink: %s\n", shown(error.what()).c_str());
      return false;
    }
  }

 private:
  std::unique_ptr<host::sim::SimHost> host_;
  host::readers::ReadOptions readOptions_;
  std::vector<std::string> withheld_;
  std::string documentName_;
};

}  // namespace

int renderCommand(const std::vector<std::string>& args, const std::string& program,
                  const host::readers::ReadOptions& readOptions) {
  std::vector<std::string> designs;
  std::string module, documentName;
  bool watch = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--watch") {
      watch = true;
    } else if (arg == "--addin" || arg == "--document") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return usageError(arg + " needs a value");
      (arg == "--addin" ? module : documentName) = args[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option \"" + arg + "\"");
    } else {
      designs.push_back(arg);
    }
  }
  if (designs.empty()) return usageError("render needs a design file");
  if (module.empty()) {
    module = platform::join_path(platform::folder_of(program),
                                 host::sim::moduleFileName("LumiVex9Addin"));
  }
  // Every design is read before the first press, so a typo in the last one
  // does not leave a half-done series behind.
  for (size_t i = 1; i < designs.size(); ++i) {
    try {
      host::readers::readDesign(designs[i], readOptions);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "lvlink: %s\n", shown(error.what()).c_str());
      return kExitUsage;
    }
  }
  std::unique_ptr<host::sim::SimHost> host;
  try {
    host::sim::HostData data = host::readers::readDesign(designs[0], readOptions);
    if (data.document && !documentName.empty()) data.document->name = documentName;
    if (data.document) documentName = data.document->name;
    try {
      host = std::make_unique<host::sim::SimHost>(std::move(data), designs[0]);
    } catch (const host::sim::DesignError& error) {
      throw host::sim::DesignError(designs[0] + ": " + error.what());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lvlink: %s\n", shown(error.what()).c_str());
    return kExitUsage;
  }
  if (watch) platform::install_stop_handler();

  RenderSession session(std::move(host), readOptions, documentName);
  if (!session.start(module)) return kExitUsage;
  bool allOk = session.press(designs[0]);
  for (size_t i = 1; i < designs.size() && !platform::stop_requested(); ++i) {
    allOk = session.open(designs[i]) && session.press(designs[i]) && allOk;
  }
  if (!watch) return allOk ? 0 : kExitFailed;

  const std::string& watched = designs.back();
  std::optional<std::string> seen = fileContents(watched);
  std::printf("lvlink: watching %s (Ctrl-C stops)\n", watched.c_str());
  std::fflush(stdout);
  while (!platform::stop_requested()) {
    platform::sleep_milliseconds(kWatchIntervalMs);
    std::optional<std::string> now = fileContents(watched);
    if (!now || now == seen) continue;
    seen = std::move(now);
    // A file caught half-written does not read; the next change is taken.
    if (session.open(watched)) allOk = session.press(watched) && allOk;
  }
  return allOk ? 0 : kExitFailed;
}

}  // namespace lvlink
