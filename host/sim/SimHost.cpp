#include "host/sim/SimHost.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "host/sim/SimDesign.h"
#include "host/sim/VectorMath.h"
#include "platform/env.h"

namespace host::sim {
namespace {

using StatePtr = std::shared_ptr<const SimState>;

class SimVector : public Vector3D {
 public:
  SimVector(double x, double y, double z) : v_{x, y, z} {}
  double x() const override { return v_[0]; }
  double y() const override { return v_[1]; }
  double z() const override { return v_[2]; }
  bool subtract(const Ptr<Vector3D>& other) override {
    // A null vector leaves this one unchanged and reports failure.
    if (!other) return false;
    v_ = {v_[0] - other->x(), v_[1] - other->y(), v_[2] - other->z()};
    return true;
  }
  bool normalize() override {
    const double size = length(v_);
    // A zero, NaN or infinite length leaves the vector unchanged and returns false.
    if (!(size > 0) || !std::isfinite(size)) return false;
    v_ = {v_[0] / size, v_[1] / size, v_[2] / size};
    return true;
  }
  std::vector<double> asArray() const override { return {v_[0], v_[1], v_[2]}; }

 private:
  std::array<double, 3> v_;
};

class SimPoint : public Point3D {
 public:
  SimPoint(StatePtr state, const std::array<double, 3>& p) : state_(std::move(state)), p_(p) {}
  double x() const override { return p_[0]; }
  double y() const override { return p_[1]; }
  double z() const override { return p_[2]; }
  Ptr<Vector3D> asVector() const override {
    // Withheld without a key, so the withholding applies to every point.
    if (state_->withheld("asVector")) return nullptr;
    return std::make_shared<SimVector>(p_[0], p_[1], p_[2]);
  }

 private:
  StatePtr state_;
  std::array<double, 3> p_;
};

class SimCamera : public Camera {
 public:
  // data_ is initialised from state_, which is declared first and so is already set. Later opens
  // do not change a camera made earlier.
  explicit SimCamera(StatePtr state) : state_(std::move(state)), data_(state_->data.camera) {}
  int cameraType() const override { return data_.type; }
  Ptr<Point3D> eye() const override {
    if (state_->withheld("eye")) return nullptr;
    return std::make_shared<SimPoint>(state_, data_.eye);
  }
  Ptr<Point3D> target() const override {
    if (state_->withheld("target")) return nullptr;
    return std::make_shared<SimPoint>(state_, data_.target);
  }
  Ptr<Vector3D> upVector() const override {
    if (state_->withheld("upVector")) return nullptr;
    return std::make_shared<SimVector>(data_.up[0], data_.up[1], data_.up[2]);
  }
  double perspectiveAngle() const override { return data_.viewAngle; }

 private:
  StatePtr state_;
  CameraData data_;  // a camera is a copy of the view's
};

class SimViewport : public Viewport {
 public:
  explicit SimViewport(StatePtr state) : state_(std::move(state)) {}
  Ptr<Camera> camera() const override {
    if (state_->withheld("camera")) return nullptr;
    return std::make_shared<SimCamera>(state_);
  }

 private:
  StatePtr state_;
};

class SimGeneralPreferences : public GeneralPreferences {
 public:
  explicit SimGeneralPreferences(int orientation) : orientation_(orientation) {}
  int defaultModelingOrientation() const override { return orientation_; }

 private:
  int orientation_;
};

class SimPreferences : public Preferences {
 public:
  explicit SimPreferences(StatePtr state) : state_(std::move(state)) {}
  Ptr<GeneralPreferences> generalPreferences() const override {
    if (state_->withheld("generalPreferences")) return nullptr;
    return std::make_shared<SimGeneralPreferences>(state_->data.defaultModelingOrientation);
  }

 private:
  StatePtr state_;
};

}  // namespace

class SimHost::SimApplication : public host::Application {
 public:
  SimApplication(std::shared_ptr<std::shared_ptr<const SimState>> state, Ptr<SimUserInterface> ui)
      : state_(state), ui_(std::move(ui)) {}
  Ptr<UserInterface> userInterface() const override {
    if (state()->withheld("userInterface")) return nullptr;
    return ui_;
  }
  Ptr<Document> activeDocument() const override {
    if (state()->withheld("activeDocument")) return nullptr;
    return makeDocument(state());
  }
  Ptr<Viewport> activeViewport() const override {
    if (state()->withheld("activeViewport")) return nullptr;
    return std::make_shared<SimViewport>(state());
  }
  Ptr<Preferences> preferences() const override {
    if (state()->withheld("preferences")) return nullptr;
    return std::make_shared<SimPreferences>(state());
  }

 private:
  // The host's current state: opening another document replaces it, while
  // objects handed out earlier keep the state they came from.
  const StatePtr& state() const { return *state_; }
  std::shared_ptr<std::shared_ptr<const SimState>> state_;
  Ptr<SimUserInterface> ui_;
};

SimHost::SimHost(HostData data, std::string origin)
    : withholding_(std::make_shared<Withholding>()) {
  // Withholding is filled before any state or user interface is made, so both see every entry from
  // the start.
  for (const auto& entry : data.withhold) withholding_->add(entry);
  // Copied before data is moved into the state, which would leave the layout empty.
  const UiLayout layout = data.layout;
  state_ = std::make_shared<std::shared_ptr<const SimState>>(
      std::make_shared<SimState>(std::move(data), withholding_));
  userInterface_ = std::make_shared<SimUserInterface>(layout, withholding_);
  simApplication_ = std::make_shared<SimApplication>(state_, userInterface_);
  application_ = simApplication_;
  // An empty origin prints no prefix; with origin "a.json", a warning prints as "a.json: warning:
  // ...".
  warningSink_ = [prefix =
                      origin.empty() ? std::string() : origin + ": "](const std::string& text) {
    std::fprintf(stderr, "%swarning: %s\n", prefix.c_str(), text.c_str());
  };
  reportWarnings();
}

void SimHost::reportWarnings() const {
  if (!warningSink_) return;
  for (const auto& warning : warnings()) warningSink_(warning);
}

void SimHost::install() const { setApplication(application()); }

void SimHost::uninstall() const {
  // Clears the global application only while it is still this host's, so a host installed later is
  // not removed.
  if (host::Application::get() == application_) setApplication(nullptr);
}

void SimHost::openDocument(std::optional<DocumentData> document) {
  // Keeps the camera, preferences, layout and withholding of the current state, and replaces only
  // the document.
  HostData data = (*state_)->data;
  data.document = std::move(document);
  *state_ = std::make_shared<SimState>(std::move(data), withholding_);
  reportWarnings();
}

void SimHost::openDesign(HostData design) {
  // Takes the new file's document, camera and modelling orientation, but keeps the host's own
  // layout and withholding.
  HostData data = (*state_)->data;
  data.document = std::move(design.document);
  data.camera = std::move(design.camera);
  data.defaultModelingOrientation = design.defaultModelingOrientation;
  *state_ = std::make_shared<SimState>(std::move(data), withholding_);
  reportWarnings();
}

SimHost::~SimHost() {
  if (addinRunning_) stopAddin();
  unloadAddin();
}

void passAddinSetting(const std::string& variable, const std::string& value) {
  platform::set_environment(variable, value);
}

bool SimHost::loadAddin(const std::string& utf8_path, std::string& error) {
  // A second load is refused and the loaded module stays in place.
  if (addin_) {
    error = "an add-in module is already loaded";
    return false;
  }
  addin_ = AddinModule::load(utf8_path, error);
  return addin_ != nullptr;
}

bool SimHost::runAddin() {
  if (!addin_) return false;
  addinRunning_ = true;  // stop is owed even when run reports failure
  return addin_->run(application(), "{\"IsApplicationStartup\": false}");
}

bool SimHost::stopAddin() {
  // The flag is cleared before stop is called, so stop is owed at most once for each run, even
  // when stop fails.
  if (!addin_ || !addinRunning_) return false;
  addinRunning_ = false;
  return addin_->stop("{\"IsApplicationStartup\": false}");
}

void SimHost::unloadAddin() {
  if (!addin_) return;
  // Handlers are detached before the module is released, so the user interface keeps no handler
  // from it afterwards.
  userInterface_->detachAllHandlers();
  addin_.reset();
  addinRunning_ = false;
}

}  // namespace host::sim
