// lvlink: the add-in from the command line. "lvlink export" loads a design
// into the stand-in host, loads the add-in module into it as Fusion 360
// does, presses the Export button with the file dialog answered, and stops
// and unloads the add-in again.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "addin/AddinButtons.h"
#include "host/readers/DesignBuilder.h"
#include "host/readers/DesignReader.h"
#include "host/sim/SimHost.h"
#include "platform/fs.h"
#include "platform/process_control.h"
#include "platform/program.h"
#include "tools/lvlink_host_ui.h"
#include "tools/lvlink_render.h"

namespace {

constexpr int kExitFailed = 1;  // the export ran and failed, or wrote nothing
constexpr int kExitUsage = 2;   // bad arguments, unreadable design, no add-in

// The list of formats comes from host::readers::acceptedExtensions, so all three help texts name
// the same extensions the readers take.
void printFormats(std::FILE* out) {
  std::fprintf(out,
               "DESIGN is a file of one of these formats, told by its extension:\n"
               "  %s.\n"
               "Lengths stay in the file's unit (a JSON design's units, metres for glTF,\n"
               "a CAD file's own unit): the scene is written in it, and its meter_scale\n"
               "option says how many of that unit make a metre.\n",
               host::readers::acceptedExtensions().c_str());
}

// Shared by the export and render help texts, because takeReadingOptions removes these options
// from the arguments before the command is known.
const char* const kReadingOptions =
    "  --deflection F   how far a meshed face may stray from its surface, as a\n"
    "                   fraction of the part's size (default 0.001)\n"
    "  --angle DEGREES  largest angle between neighbouring triangles on a curved\n"
    "                   face (default 20)\n"
    "  --up y|z         the axis that points up in a STEP, IGES or BREP file. These\n"
    "                   files do not say, and many CAD systems model with Z up: such\n"
    "                   a design arrives lying on its side unless given --up z,\n"
    "                   which turns it to stand upright in the host's Y-up space.\n"
    "                   Default y: the file as it is, as Fusion 360 imports it.\n"
    "                   glTF files are Y-up by their definition, and JSON design\n"
    "                   files are taken as they are.\n"
    "  --allow-outside-files  let a glTF file use buffers and images outside its\n"
    "                   own folder (refused otherwise)\n"
    "  --instances      a part placed more than once is written once, as\n"
    "                   definitions that each placement refers to, and each\n"
    "                   material once (the add-in's \"instances\" setting; without\n"
    "                   the option, the setting of LumiVex9Addin.settings holds)\n";

// Printed when -h or --help appears anywhere after export. The test expects the export usage, the
// image naming and meter_scale here, and no mention of --watch or LUMIVEX_REGISTRY.
void printExportHelp(std::FILE* out) {
  std::fputs(
      "usage: lvlink export DESIGN -o FILE.lvs [--addin MODULE] [--deflection F] [--angle "
      "DEGREES]\n"
      "                    [--up y|z] [--instances]\n"
      "\n"
      "Loads DESIGN into the stand-in host, starts the LumiVex add-in in it,\n"
      "presses its \"Export to LumiVex .lvs\" button and answers the file dialog\n"
      "with FILE.lvs, then stops the add-in. Images stored inside a glTF file are\n"
      "written beside FILE.lvs as FILE.lvs.image0.png and so on, once the scene is\n"
      "written. The scene names image files below its folder relative to it, and\n"
      "all others by absolute path, so it can be read from anywhere.\n"
      "\n",
      out);
  printFormats(out);
  std::fputs(
      "\n"
      "options:\n"
      "  -o FILE          where the scene goes (required; - for standard output)\n"
      "  --addin MODULE   the add-in module to load (default: the LumiVex9Addin\n"
      "                   module next to the lvlink executable)\n",
      out);
  std::fputs(kReadingOptions, out);
  std::fputs(
      "\n"
      "Exit status: 0 when the scene was written; 1 when the export failed (the\n"
      "add-in's message is printed on standard error); 2 for bad arguments, a\n"
      "design that cannot be read or an add-in that cannot be loaded.\n",
      out);
}

// Puts the usage, the installation note and the shared option list around lvlink::kRenderHelp.
void printRenderHelp(std::FILE* out) {
  std::fputs(
      "usage: lvlink render DESIGN [DESIGN...] [--watch] [--document NAME] [--addin MODULE]\n"
      "                     [--deflection F] [--angle DEGREES] [--up y|z] [--instances]\n"
      "\n",
      out);
  std::fputs(lvlink::kRenderHelp, out);
  std::fputs(
      "\n"
      "Render needs a LumiVex installation for the add-in to start: \"lvsim install\"\n"
      "records the stand-in renderer where lvlink looks by default\n"
      "(~/.config/lumivex/registry/), and LUMIVEX_REGISTRY names other registry\n"
      "files where installations are recorded.\n"
      "\n",
      out);
  printFormats(out);
  std::fputs(
      "\n"
      "options:\n"
      "  --watch          press Render again whenever the last DESIGN changes\n"
      "  --document NAME  the name of the one document all DESIGNs are opened as\n"
      "                   (default: the first DESIGN's document name)\n"
      "  --addin MODULE   the add-in module to load (default: the LumiVex9Addin\n"
      "                   module next to the lvlink executable)\n",
      out);
  std::fputs(kReadingOptions, out);
  std::fputs(
      "\n"
      "Exit status: 0 when every press rendered; 1 when one failed; 2 for bad\n"
      "arguments, a design that cannot be read or an add-in that cannot be loaded.\n",
      out);
}

// Goes to standard output on a help request, and to standard error with status 2 when lvlink gets
// no arguments at all.
void printHelp(std::FILE* out) {
  std::fputs(
      "usage: lvlink export DESIGN -o FILE.lvs [options]\n"
      "       lvlink render DESIGN [DESIGN...] [--watch] [options]\n"
      "       lvlink COMMAND --help\n"
      "\n"
      "export  writes DESIGN as a LumiVex scene file through the add-in's Export\n"
      "        button.\n"
      "render  sends DESIGN to a running LumiVex renderer through the add-in's\n"
      "        Render button (needs an installation: see lvlink render --help).\n"
      "\n",
      out);
  printFormats(out);
  std::fputs(
      "\n"
      "\"lvlink export --help\" and \"lvlink render --help\" list each command's\n"
      "options. While a design is read, meshed and exported, progress is shown on\n"
      "standard error when that is a terminal.\n",
      out);
}

// Every refusal of the arguments ends here. The message passes through lvlink::shown, and
// returning 2 lets a caller simply write return usageError(...).
int usageError(const std::string& message) {
  std::fprintf(stderr, "lvlink: %s\n(lvlink --help explains the usage)\n",
               lvlink::shown(message).c_str());
  return kExitUsage;
}

// The folder of the running executable, wherever it was started from (a
// folder in PATH, a symbolic link); argv[0]'s folder when the system cannot say.
std::string programPath(const char* argv0) {
  // main takes the folder of this path to find the add-in module, so a program started through a
  // symbolic link still finds the module beside its real executable. argv[0] is used as it stands
  // only when executable_path returns nothing.
  if (auto path = platform::executable_path()) return *path;
  return argv0;
}

// One line on standard error, rewritten in place as the work goes on; only
// on a terminal, so logs and pipes get nothing of it.
class ProgressLine {
 public:
  // Decided once. When standard error is not a terminal, show and reporter do nothing, which keeps
  // redirected error output free of progress text.
  ProgressLine() : shown_(platform::standard_error_is_terminal()) {}
  // The one instance is a function-local static, so at exit its destructor wipes a progress line
  // that is still showing.
  ~ProgressLine() { clear(); }

  void show(const std::string& text) {
    if (!shown_) return;
    // A carriage return followed by the erase-to-end-of-line escape rewrites the same line. The
    // text goes through platform::printable with a limit of 300, and dirty_ tells clear that there
    // is something to erase.
    std::fprintf(stderr, "\r\033[Klvlink: %s", platform::printable(text, 300).c_str());
    std::fflush(stderr);
    dirty_ = true;
  }
  void clear() {
    if (!dirty_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    dirty_ = false;
  }
  // Off a terminal no callback is returned, so the readers are given none. The lambda holds this,
  // which stays valid because only the static in progressLine is ever built. For example, step
  // "meshing", design a.step, done 3 and total 10 show "meshing a.step (3 of 10)..."; a total of 0
  // leaves out the count.
  host::readers::Progress reporter(const std::string& design) {
    if (!shown_) return nullptr;
    return [this, design](const std::string& step, std::size_t done, std::size_t total) {
      std::string text = step + " " + design;
      if (total > 0) text += " (" + std::to_string(done) + " of " + std::to_string(total) + ")";
      show(text + "...");
    };
  }

 private:
  bool shown_;
  bool dirty_ = false;
};

// Built on first use and shared by the warning printer, the readers' progress and exportDesign, so
// each message can clear the progress line before it prints.
ProgressLine& progressLine() {
  static ProgressLine line;
  return line;
}

int exportDesign(const std::string& designPath, const std::string& outputPath,
                 const std::string& modulePath, host::readers::ReadOptions options) {
  // Stays empty until loadHost succeeds; the host then holds the add-in through load, run, stop
  // and unload.
  std::unique_ptr<host::sim::SimHost> host;
  // Images stored in the design go beside the scene, named after it, and
  // the scene names them relative to its own folder, so that it reads from
  // anywhere; they are written only once the scene is.
  std::vector<host::readers::EmbeddedImage> images;
  // The readers put stored images into this local list instead of writing them. The pointer stays
  // valid for the whole call, because the list is written out at the end.
  options.heldImages = &images;
  // For standard output there is no scene folder, so the image folder, image owner and scene
  // folder keep the values they arrived with.
  if (outputPath != "-") {
    options.imageFolder = platform::folder_of(outputPath);
    options.imageOwner = host::readers::fileName(outputPath);
    options.sceneFolder = options.imageFolder;
  }
  options.progress = progressLine().reporter(designPath);
  try {
    // Reading and meshing the design happen here. Any exception counts as an unreadable design and
    // exits with status 2, after the progress line is cleared so the message starts on a clean
    // line.
    host = host::readers::loadHost(designPath, options);
  } catch (const std::exception& error) {
    progressLine().clear();
    std::fprintf(stderr, "lvlink: %s\n", lvlink::shown(error.what()).c_str());
    return kExitUsage;
  }
  std::string loadError;
  // A module that cannot be loaded is a usage failure (status 2), not a failed export. The add-in
  // never ran, so there is nothing to stop.
  if (!host->loadAddin(modulePath, loadError)) {
    std::fprintf(stderr, "lvlink: cannot load the add-in %s: %s\n", modulePath.c_str(),
                 lvlink::shown(loadError).c_str());
    return kExitUsage;
  }
  auto& ui = host->userInterface();
  // The interface listing goes to standard error when the scene itself goes to standard output, so
  // the scene stands alone there.
  lvlink::showUserInterface(ui, outputPath == "-" ? stderr : stdout);
  int status = 0;
  if (!host->runAddin()) {
    std::fprintf(stderr, "lvlink: the add-in did not start in this host\n");
    status = kExitFailed;
  } else {
    // Queued before the press, so the file dialog the add-in opens during the press is answered
    // with OK and the output path.
    ui.queueFileDialogAnswer({host::DialogOK, outputPath});
    progressLine().show("exporting " + designPath + "...");
    const host::sim::PressResult pressed = ui.pressControl(addin::kExportOnPanelButtonId);
    progressLine().clear();
    if (pressed == host::sim::PressResult::NotFound) {
      std::fprintf(stderr, "lvlink: the add-in placed no Export button\n");
      status = kExitFailed;
    }
    // Every message box counts as a failure. This is the only way the add-in's reasons, such as a
    // file that could not be opened, reach the user.
    for (const auto& message : ui.messageBoxes()) {
      std::fprintf(stderr, "%s\n", lvlink::shown(message.text).c_str());
      status = kExitFailed;
    }
    // The checks run in order: an escaped exception is reported before a cancel, and the
    // nothing-exported message appears only when nothing else has failed.
    if (ui.handlerExceptions() > 0) {
      std::fprintf(stderr, "lvlink: the add-in let an error escape into the host\n");
      status = kExitFailed;
    } else if (ui.cancelsTold() > 0) {
      // Only a stop the add-in saw cancelled the export; one that came after
      // it last looked leaves a finished file.
      std::fprintf(stderr, "lvlink: the export was cancelled\n");
      status = kExitFailed;
    } else if (status == 0 && ui.fileDialogs().empty()) {
      // The add-in ends quietly when there is nothing to export.
      std::fprintf(stderr, "lvlink: nothing was exported: the design file opens no document\n");
      status = kExitFailed;
    }
  }
  // Runs on every path once the module has loaded, failed presses included: stop first, then
  // unload.
  host->stopAddin();
  host->unloadAddin();
  // Images are written only after a successful export, so a failed export leaves any files beside
  // its scene untouched. A failed image write turns success into status 1 and names the image.
  if (std::string failed; status == 0 && !host::readers::writeEmbeddedImages(images, failed)) {
    std::fprintf(stderr, "lvlink: the scene was written, but not its image %s\n", failed.c_str());
    status = kExitFailed;
  }
  return status;
}

// --deflection, --angle, --allow-outside-files and --instances, taken out of args; false (with the
// message printed) when a value is missing or not a positive number.
bool takeReadingOptions(std::vector<std::string>& args, host::readers::ReadOptions& options) {
  // The index does not advance after an erase, because the next argument moves into its place. For
  // export p.json --angle 30 -o x, removing --angle and 30 leaves export p.json -o x with i still
  // pointing at -o.
  for (std::size_t i = 0; i < args.size();) {
    if (args[i] == "--up") {
      // A missing value becomes empty, which the check rejects with the shorter message. Only a
      // valid y or z reaches the two-element erase, so args[i + 1] always exists there.
      const std::string axis = i + 1 < args.size() ? args[i + 1] : "";
      if (axis != "y" && axis != "z") {
        usageError("--up needs y or z" + (axis.empty() ? "" : ", not \"" + axis + "\""));
        return false;
      }
      options.zUp = axis == "z";
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      continue;
    }
    if (args[i] == "--instances") {
      // The add-in reads it at each press; the host hands it over.
      host::sim::passAddinSetting("LUMIVEX_INSTANCES", "on");
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (args[i] == "--allow-outside-files") {
      // Lets a glTF file's buffers and images come from outside its own folder; the help text says
      // they are refused otherwise.
      options.allowFilesOutsideFolder = true;
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (args[i] != "--deflection" && args[i] != "--angle") {
      ++i;
      continue;
    }
    const std::string option = args[i];
    if (i + 1 >= args.size()) {
      usageError(option + " needs a value");
      return false;
    }
    const std::string& text = args[i + 1];
    char* end = nullptr;
    // strtod stops at the first character it cannot use, and *end must be the terminator, so
    // "0.5mm" is refused. The test !(value > 0) also rejects NaN. For --deflection 2 the limit is
    // 1, so 2 is refused with "above 0 and below 1".
    const double value = std::strtod(text.c_str(), &end);
    const double limit = option == "--angle" ? 180 : 1;
    if (text.empty() || *end != '\0' || !(value > 0) || value >= limit) {
      usageError(option + " needs a number above 0 and below " +
                 (option == "--angle" ? "180" : "1") + ", not \"" + text + "\"");
      return false;
    }
    (option == "--angle" ? options.angleDegrees : options.relativeDeflection) = value;
    // The option and its value are removed together, which leaves i on the argument that followed
    // them.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  platform::make_write_failures_errors();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    printHelp(stderr);
    return kExitUsage;
  }
  // A help request anywhere wins over every other check, so export --bogus --help still prints the
  // export help. Only the first argument chooses which help is shown.
  for (const auto& arg : args) {
    if (arg == "-h" || arg == "--help") {
      if (args[0] == "export")
        printExportHelp(stdout);
      else if (args[0] == "render")
        printRenderHelp(stdout);
      else
        printHelp(stdout);
      return 0;
    }
  }
  host::readers::ReadOptions readOptions;
  // Each warning clears the progress line before it prints and leaves the exit status unchanged.
  readOptions.warning = [](const std::string& message) {
    progressLine().clear();
    std::fprintf(stderr, "lvlink: warning: %s\n", lvlink::shown(message).c_str());
  };
  // Reading options are removed before the command is checked. Both commands therefore accept them
  // in any position, and a bad value is refused even before an unknown command name would be.
  if (!takeReadingOptions(args, readOptions)) return kExitUsage;
  const std::string program = programPath(argv[0]);
  if (args[0] == "render") {
    // Render labels its progress with the word "design" rather than a file name, as it may read
    // several files.
    readOptions.progress = progressLine().reporter("design");
    return lvlink::renderCommand(std::vector<std::string>(args.begin() + 1, args.end()), program,
                                 readOptions);
  }
  if (args[0] != "export") return usageError("unknown command \"" + args[0] + "\"");

  std::string design, output, module;
  bool haveOutput = false;
  // Parsing starts after the command name. A lone - is not treated as an option, so it can name a
  // design; a - given as the value of -o is consumed together with -o.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-o" || arg == "--addin") {
      if (i + 1 >= args.size()) return usageError(arg + " needs a value");
      (arg == "-o" ? output : module) = args[++i];
      haveOutput = haveOutput || arg == "-o";
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option \"" + arg + "\"");
    } else if (design.empty()) {
      design = arg;
    } else {
      return usageError("only one design can be exported at a time");
    }
  }
  if (design.empty()) return usageError("export needs a design file");
  // haveOutput tells a missing -o apart from an empty value, and both are refused with the same
  // message.
  if (!haveOutput || output.empty()) return usageError("export needs -o FILE.lvs");
  if (module.empty()) {
    // By default, the module beside the real executable, under the file name
    // host::sim::moduleFileName gives for LumiVex9Addin.
    module = platform::join_path(platform::folder_of(program),
                                 host::sim::moduleFileName("LumiVex9Addin"));
  }
  // exportDesign's status becomes the program's: 0, 1 for a failed export, or 2 for an unreadable
  // design or add-in module.
  return exportDesign(design, output, module, readOptions);
}
