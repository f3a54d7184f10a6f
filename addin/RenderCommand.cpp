// The Render command: streams the open design over the live link to a
// renderer, which updates its scene when it already shows this document.
#include "addin/RenderCommand.h"

#include <charconv>
#include <cstdio>
#include <new>
#include <optional>

#include "addin/FusionSceneConverter.h"
#include "addin/HostAccess.h"
#include "platform/env.h"
#include "platform/process_control.h"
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

}  // namespace

std::string processIdentifierText(int64_t processId) {
  char buffer[256] = {};
  std::snprintf(buffer, sizeof buffer, "Fusion 360, %#x", static_cast<unsigned>(processId));
  return buffer;
}

void applyLaunchPolling(orv::RepeatLinkFactory& factory) {
  int polls = environmentNumber("LUMIVEX_LAUNCH_POLLS")
                  .value_or(orv::RepeatLinkFactory::kDefaultLaunchPolls);
  int interval = environmentNumber("LUMIVEX_POLL_INTERVAL_MS")
                     .value_or(orv::RepeatLinkFactory::kDefaultPollIntervalMs);
  factory.setLaunchPolling(polls, interval);
}

void FusionSceneConverter::abandonRender(orv::RepeatLinkFactory& factory,
                                         const std::string& reason) {
  // What the renderer got is a fragment: the stream is ended without its
  // end, so the renderer drops it, and the next click sends everything.
  tracker_.pressFailed();
  sceneWriter_->setSceneApi(nullptr);
  factory.abandon();
  showMessage("Render failed. Reason: \"" + reason + "\"");
}

void FusionSceneConverter::renderScene(host::Ptr<host::Document> document) {
  renderScene(std::move(document), orv::installedLiveLink());
}

void FusionSceneConverter::renderScene(host::Ptr<host::Document> document,
                                       orv::LiveLinkAccess& link) {
  require(document, "document");
  const std::string sceneName = renderSceneName(document->name());
  orv::RepeatLinkFactory factory(link);
  factory.setVersionRange(kRenderMinVersion, kRenderMaxVersion);
  factory.setDocumentName(sceneName);
  factory.setAcceptAnyInstance(false);
  applyLaunchPolling(factory);

  // Making the wrapper is the first connection attempt.
  setSceneWriter(std::make_unique<orv::orvSceneapi_oo>(&factory));
  if (!factory.getSceneApi()) {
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
  // The stream is fingerprinted on its way, so that what each placement
  // sent is remembered exactly as it went.
  sceneapi::FingerprintingSceneApi stream(sceneWriter_->getSceneApi());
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
        true, Tracking::compare);
  } catch (const std::bad_alloc&) {
    abandonRender(factory, "out of memory");
    return;
  } catch (const std::exception& error) {
    abandonRender(factory, error.what());
    return;
  } catch (...) {
    abandonRender(factory, "unknown error");
    return;
  }
  // The backend goes with the factory; the wrapper stays but writes nothing.
  sceneWriter_->setSceneApi(nullptr);
  factory.close();
  if (factory.lastCloseDelivered()) {
    tracker_.pressDelivered();
  } else {
    // What the renderer holds of the scene is not known.
    tracker_.pressFailed();
    showMessage(std::string("Live link failed. Reason: \"") + kNotDelivered + "\"");
  }
}

}  // namespace addin
