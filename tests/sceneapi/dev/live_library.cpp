// Stand-ins for the renderer's live-link library, one source for four
// builds: LVTEST_LIVE_KIND picks what lumivex_live_initialize does.
//   good    - a live object with a scene API and a query interface
//   hollow  - a live object whose interfaces are null
//   null    - returns null
//   noinit  - does not export lumivex_live_initialize at all
// Every created and destroyed live object is counted in the environment
// (LVTEST_LIVE_CREATED, LVTEST_LIVE_DESTROYED), which outlives the library.
#include <string>

#include "platform/env.h"
#include "sceneapi/NullSceneApi.h"
#include "sceneapi/lumivexlive.h"

#define LVTEST_GOOD 1
#define LVTEST_HOLLOW 2
#define LVTEST_NULL 3
#define LVTEST_NOINIT 4

namespace {

void count(const char* variable) {
  const auto now = platform::get_environment(variable);
  const int value = now && !now->empty() ? std::stoi(*now) : 0;
  platform::set_environment(variable, std::to_string(value + 1));
}

// Takes a scene without looking at it; the loader's tests open a group.
class StubSceneApi : public NullSceneApi {
 public:
  bool begin_group(const char*, bool) override { return true; }
};

class StubQuery : public LiveQuery {
 public:
  const char* listInstances() override { return "<instances/>"; }
  bool openInstance(int64_t processId) override {
    opened_ = processId;
    return processId > 0;
  }
  void closeInstance() override { opened_ = 0; }
  const char* instanceScene() override {
    scene_ = "<scene pid=\"" + std::to_string(opened_) + "\"/>";
    return scene_.c_str();
  }

 private:
  int64_t opened_ = 0;
  std::string scene_;
};

class StubLive : public LiveLink {
 public:
  explicit StubLive(bool hollow) : hollow_(hollow) { count("LVTEST_LIVE_CREATED"); }
  ~StubLive() override { count("LVTEST_LIVE_DESTROYED"); }
  orvScene_api* sceneApi() override { return hollow_ ? nullptr : &scene_; }
  LiveQuery* queryApi() override { return hollow_ ? nullptr : &query_; }

 private:
  bool hollow_;
  StubSceneApi scene_;
  StubQuery query_;
};

}  // namespace

#if LVTEST_LIVE_KIND != LVTEST_NOINIT
extern "C" LiveLink* lumivex_live_initialize() {
  if (LVTEST_LIVE_KIND == LVTEST_NULL) return nullptr;
  return new StubLive(LVTEST_LIVE_KIND == LVTEST_HOLLOW);
}
#endif

// Present in every build, so the noinit library is a loadable library.
extern "C" int lvtest_live_kind() { return LVTEST_LIVE_KIND; }
