// The Export command: writes the open design into a scene file the user
// chooses, in full and independent of what the Render command has sent.
#include "addin/ExportCommand.h"

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "addin/AddinSettings.h"
#include "addin/FusionSceneConverter.h"
#include "addin/HostAccess.h"
#include "platform/fs.h"
#include "sceneapi/LightFileFactory.h"
#include "scenemodel/LightModule.h"

namespace addin {

std::string exportInitialFilename(const std::string& documentName) {
  return documentName.empty() ? "Untitled.lvs" : documentName;
}

void FusionSceneConverter::exportScene(host::Ptr<host::Document> document) {
  try {
    require(document, "document");
    auto dialog =
        require(require(userInterface_, "user interface")->createFileDialog(), "file dialog");
    dialog->setFilter(kExportFileFilter);
    dialog->setIsMultiSelectEnabled(false);
    dialog->setInitialDirectory(kExportInitialDirectory);
    dialog->setInitialFilename(exportInitialFilename(document->name()));
    if (dialog->showSave() != host::DialogOK) return;
    const std::string path = dialog->filename();
    dialog.reset();
    if (path.empty()) return;
    writeExport(document, path);
  } catch (const PressCancelled&) {
    // The report says so; a cancel is not an error to show.
  } catch (const std::bad_alloc&) {
    // What the export held is freed by now; the message needs little.
    showMessage("Export failed. Reason: \"out of memory\"");
  } catch (const std::exception& error) {
    showMessage(std::string("Export failed. Reason: \"") + error.what() + "\"");
  } catch (...) {
    showMessage("Export failed. Reason: \"unknown error\"");
  }
}

void FusionSceneConverter::writeExport(const host::Ptr<host::Document>& document,
                                       const std::string& path) {
  PressProgress progress(userInterface_, clock_, "Export to LumiVex .lvs");
  struct ProgressScope {
    PressProgress*& current;
    ~ProgressScope() { current = nullptr; }
  } progressScope{progress_};
  progress_ = &progress;
  // Opening may fail; nothing of the converter has changed by then, and
  // nothing was written to report.
  auto factory = std::make_unique<orv::LightFileFactory>(path);
  setSceneWriter(std::make_unique<orv::orvSceneapi_oo>(factory.get()));
  const CountingSceneApi* counter = nullptr;
  std::optional<CountingSceneApi> counted;
  if (orvScene_api* file = sceneWriter_->getSceneApi()) {
    counted.emplace(*file, [&progress, &counter] {
      const PressCounts& counts = counter->counts();
      progress.setDone(counts.componentsInFull + counts.componentsUnchanged);
      progress.tick();
    });
    counter = &*counted;
    sceneWriter_->setSceneApi(&*counted);
  }
  auto finish = [&](PressOutcome outcome) {
    fillReport(counted ? counted->counts() : PressCounts{}, outcome);
    report_.firstSent.clear();
    report_.milliseconds = progress.elapsedMilliseconds();
    report_.fileBytes.reset();
    if (outcome == PressOutcome::done && path != "-" && !platform::is_special_file(path)) {
      report_.fileBytes = platform::file_size(path);
    }
    showReport(exportReportText(path, report_));
  };
  // An export writes everything and leaves what the Render command
  // remembers alone: its traversal compares against nothing and records
  // nothing.
  try {
    if (orvScene_api* scene = sceneWriter_->getSceneApi()) scene->set_flags(1);
    emitDesign(
        document, stripVersionSuffix(document->name()),
        [](orv::DefaultRTModule& options) {
          options.setUpVector(1);
          options.setAdjustCamera(true);
          options.setCenterGeometry(true);
          options.setSnapToGround(true);
          options.setKeepOriginal(true);
        },
        false, Tracking::none, settingsNow().instances);
    // The backend goes with the factory; the wrapper stays but writes nothing.
    sceneWriter_->setSceneApi(nullptr);
    factory->close();  // a failed close (full disk) is an error, not a success
  } catch (const PressCancelled&) {
    // Dropping the factory before its close leaves the chosen file as it
    // was, and removes what was written of the new one.
    sceneWriter_->setSceneApi(nullptr);
    factory.reset();
    finish(PressOutcome::cancelled);
    throw;
  } catch (...) {
    sceneWriter_->setSceneApi(nullptr);
    factory.reset();
    finish(PressOutcome::failed);
    throw;
  }
  // The file is in place: a report that cannot be made (no memory left for
  // its text) must not turn the export into a failure.
  try {
    finish(PressOutcome::done);
  } catch (...) {
  }
}

}  // namespace addin
