// The Render command: streams the open design over the live link to a
// renderer, which updates its scene when it already shows this document.
#include "addin/RenderCommand.h"

#include <charconv>
#include <cstdio>
#include <new>
#include <optional>

#include "addin/AddinSettings.h"
#include "addin/FusionSceneConverter.h"
#include "addin/HostAccess.h"
#include "platform/env.h"
#include "platform/process_control.h"
#include "sceneapi/NullSceneApi.h"
#include "sceneapi/dev/RepeatLinkFactory.h"
#include "scenemodel/LightModule.h"

namespace addin {
namespace {

std::optional<int> environmentNumber(const char* name) {
  auto text = platform::get_environment(name);
  if (!text || text->empty()) return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || value < 0) return std::nullopt;
  return value;
}

const char kNotDelivered[] = "The renderer did not take the scene.";

std::string sizeText(uint64_t bytes) {
  char text[64];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  } else if (bytes < (1u << 20)) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  }
  return text;
}

// The live link's way out: every wait for a renderer being started lets the
// progress dialog update. A cancel meanwhile is kept for after the connect,
// as nothing may be thrown through the link's code.
class ProgressingLinkAccess final : public orv::LiveLinkAccess {
 public:
  ProgressingLinkAccess(orv::LiveLinkAccess& link, PressProgress& progress)
      : link_(link), progress_(progress) {}
  orvScene_api* sceneApi(int minVersion, int maxVersion) override {
    return link_.sceneApi(minVersion, maxVersion);
  }
  LiveQuery* queryApi(int minVersion, int maxVersion) override {
    return link_.queryApi(minVersion, maxVersion);
  }
  void unloadLibrary() override { link_.unloadLibrary(); }
  bool launchRenderer(int minVersion, int maxVersion) override {
    progress_.setStep("Starting the renderer", 0);
    return link_.launchRenderer(minVersion, maxVersion);
  }
  int livePorts(int minVersion, int maxVersion, int& firstPort, int& lastPort) override {
    return link_.livePorts(minVersion, maxVersion, firstPort, lastPort);
  }
  void sleepMilliseconds(unsigned milliseconds) override {
    link_.sleepMilliseconds(milliseconds);
    progress_.tickWithoutCancel();
  }

 private:
  orv::LiveLinkAccess& link_;
  PressProgress& progress_;
};

}  // namespace

std::string processIdentifierText(int64_t processId) {
  char buffer[256] = {};
  std::snprintf(buffer, sizeof buffer, "Fusion 360, %#x", static_cast<unsigned>(processId));
  return buffer;
}

std::string refusedSceneSizes(uint64_t sceneBytes, uint64_t streamLimit,
                              std::optional<uint64_t> instancedBytes) {
  // A scene within the limit was refused for another reason (the renderer
  // went away, or ran out of room for what it holds).
  if (streamLimit == 0 || sceneBytes <= streamLimit) return {};
  std::string text = " The scene is " + sizeText(sceneBytes) + "; the renderer takes at most " +
                     sizeText(streamLimit) + " in one stream.";
  if (instancedBytes) {
    text += " Written with instances it would be " + sizeText(*instancedBytes) + ".";
  }
  return text;
}

void applyLaunchPolling(orv::RepeatLinkFactory& factory) {
  int polls = environmentNumber("LUMIVEX_LAUNCH_POLLS")
                  .value_or(orv::RepeatLinkFactory::kDefaultLaunchPolls);
  int interval = environmentNumber("LUMIVEX_POLL_INTERVAL_MS")
                     .value_or(orv::RepeatLinkFactory::kDefaultPollIntervalMs);
  factory.setLaunchPolling(polls, interval);
}

void FusionSceneConverter::abandonRender(orv::RepeatLinkFactory& factory) {
  // What the renderer got is a fragment: the stream is ended without its
  // end, so the renderer drops it, and the next click sends everything.
  tracker_.pressFailed();
  sceneWriter_->setSceneApi(nullptr);
  factory.abandon();
}

void FusionSceneConverter::renderScene(host::Ptr<host::Document> document) {
  renderScene(std::move(document), orv::installedLiveLink());
}

void FusionSceneConverter::renderScene(host::Ptr<host::Document> document,
                                       orv::LiveLinkAccess& link) {
  require(document, "document");
  const std::string sceneName = renderSceneName(document->name());
  PressProgress progress(userInterface_, clock_, "Render in LumiVex 9");
  struct ProgressScope {
    PressProgress*& current;
    ~ProgressScope() { current = nullptr; }
  } progressScope{progress_};
  progress_ = &progress;
  // Shown whatever the outcome, after the press has settled.
  auto finish = [&](const PressCounts& counts, PressOutcome outcome) {
    fillReport(counts, outcome);
    report_.milliseconds = progress.elapsedMilliseconds();
    report_.fileBytes.reset();
    showReport(renderReportText(sceneName, report_));
  };

  ProgressingLinkAccess progressingLink(link, progress);
  orv::RepeatLinkFactory factory(progressingLink);
  factory.setVersionRange(kRenderMinVersion, kRenderMaxVersion);
  factory.setDocumentName(sceneName);
  factory.setAcceptAnyInstance(false);
  applyLaunchPolling(factory);

  progress.setStep("Connecting to the renderer", 0);
  // Making the wrapper is the first connection attempt.
  setSceneWriter(std::make_unique<orv::orvSceneapi_oo>(&factory));
  if (!factory.getSceneApi()) {
    finish({}, PressOutcome::failed);
    showMessage("Live link failed. Reason: \"" + factory.errorText() + "\"");
    return;
  }
  if (!sceneWriter_->getSceneApi()) {
    // The link came up only at the second attempt, after the wrapper was
    // made without a backend: a new wrapper on the connected factory writes
    // the banner and version the scene must start with.
    setSceneWriter(std::make_unique<orv::orvSceneapi_oo>(&factory));
  }
  const bool update = factory.sceneFound();
  // Compared only with what this renderer holds of this scene; a renderer
  // without it gets everything in full.
  tracker_.beginPress(factory.instanceName(), sceneName, update);
  // What goes on the link is counted for the report, and the counting lets
  // the progress dialog move while a large mesh goes out.
  const CountingSceneApi* counter = nullptr;
  CountingSceneApi counted(*sceneWriter_->getSceneApi(), [&progress, &counter] {
    const PressCounts& counts = counter->counts();
    progress.setDone(counts.componentsInFull + counts.componentsUnchanged);
    progress.tick();
  });
  counter = &counted;
  // The stream is fingerprinted on its way, so that what each placement
  // sent is remembered exactly as it went.
  sceneapi::FingerprintingSceneApi stream(&counted);
  sceneWriter_->setSceneApi(&stream);
  struct StreamGuard {
    sceneapi::FingerprintingSceneApi*& current;
    orv::orvSceneapi_oo& writer;
    ~StreamGuard() {
      current = nullptr;
      writer.setSceneApi(nullptr);
    }
  } guard{streamFingerprints_, *sceneWriter_};
  streamFingerprints_ = &stream;

  try {
    // A cancel while the renderer was starting ends the press here.
    progress.tick();
    sceneWriter_->getSceneApi()->attribute(
        "process identifier", processIdentifierText(platform::current_process_id()).c_str());
    emitDesign(
        document, sceneName,
        [&](orv::DefaultRTModule& options) {
          auto preferences =
              require(require(application_, "application")->preferences(), "preferences");
          auto general = require(preferences->generalPreferences(), "general preferences");
          options.setUpVector(general->defaultModelingOrientation() + 1);
          options.setAdjustCamera(!update);
          options.setAdjustEnvironment(!update);
          options.setCenterGeometry(false);
          options.setSnapToGround(false);
          options.setUseCamera("Active Camera");
        },
        true, Tracking::compare, settingsNow().instances);
  } catch (const PressCancelled&) {
    abandonRender(factory);
    finish(counted.counts(), PressOutcome::cancelled);
    return;
  } catch (const std::bad_alloc&) {
    abandonRender(factory);
    // The report needs memory too; the message is what must get out.
    try {
      finish(counted.counts(), PressOutcome::failed);
    } catch (...) {
    }
    showMessage("Render failed. Reason: \"out of memory\"");
    return;
  } catch (const std::exception& error) {
    const std::string reason = error.what();
    abandonRender(factory);
    finish(counted.counts(), PressOutcome::failed);
    showMessage("Render failed. Reason: \"" + reason + "\"");
    return;
  } catch (...) {
    abandonRender(factory);
    finish(counted.counts(), PressOutcome::failed);
    showMessage("Render failed. Reason: \"unknown error\"");
    return;
  }
  // The backend goes with the factory; the wrapper stays but writes nothing.
  sceneWriter_->setSceneApi(nullptr);
  const uint64_t streamLimit = factory.streamLimit();
  factory.close();
  if (factory.lastCloseDelivered()) {
    tracker_.pressDelivered();
    // The renderer took the scene: a report that cannot be made (no memory
    // left for its text) must not turn the press into a failure.
    try {
      finish(counted.counts(), PressOutcome::done);
    } catch (...) {
    }
  } else {
    // What the renderer holds of the scene is not known.
    tracker_.pressFailed();
    finish(counted.counts(), PressOutcome::failed);
    // What instances would make of a scene over the renderer's limit is
    // worth a second walk only when this press wrote none.
    const bool instancesWouldHelp =
        !lastPressInstanced_ && streamLimit > 0 && counted.counts().bytes > streamLimit;
    showMessage(std::string("Live link failed. Reason: \"") + kNotDelivered + "\"" +
                refusedSceneSizes(counted.counts().bytes, streamLimit,
                                  instancesWouldHelp ? sceneBytesWithInstances(document, sceneName)
                                                     : std::nullopt));
  }
}

std::optional<uint64_t> FusionSceneConverter::sceneBytesWithInstances(
    const host::Ptr<host::Document>& document, const std::string& sceneName) {
  // Counted as the refused press was, on a stream that goes nowhere; the
  // press is over, so neither its progress nor its fingerprints take part.
  NullSceneApi nowhere;
  CountingSceneApi counted(nowhere, [] {});
  PressProgress* const progress = progress_;
  sceneapi::FingerprintingSceneApi* const fingerprints = streamFingerprints_;
  const bool instanced = lastPressInstanced_;
  struct Restore {
    FusionSceneConverter& converter;
    PressProgress* progress;
    sceneapi::FingerprintingSceneApi* fingerprints;
    bool instanced;
    ~Restore() {
      converter.progress_ = progress;
      converter.streamFingerprints_ = fingerprints;
      converter.lastPressInstanced_ = instanced;
      converter.sceneWriter_->setSceneApi(nullptr);
    }
  } restore{*this, progress, fingerprints, instanced};
  progress_ = nullptr;
  streamFingerprints_ = nullptr;
  sceneWriter_->setSceneApi(&counted);
  try {
    emitDesign(
        document, sceneName, [](orv::DefaultRTModule&) {}, true, Tracking::none, true);
  } catch (...) {
    return std::nullopt;
  }
  return counted.counts().bytes;
}

}  // namespace addin
