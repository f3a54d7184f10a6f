// A scene API that does nothing: every operation ignores its arguments and
// returns false, 0 or a null pointer. Derive from it and override only the
// operations a listener or test double cares about.
#pragma once

#include "sceneapi/SceneOperations.h"
#include "sceneapi/orvScene_api.h"

class NullSceneApi : public orvScene_api {
 public:
#define ORV_SCENE_NOTHING(ret, name, params, args) \
  ret name params override {                       \
    sceneops::ignore args;                         \
    return sceneops::nothing<ret>();               \
  }
  ORV_SCENE_OPERATIONS(ORV_SCENE_NOTHING)
#undef ORV_SCENE_NOTHING
};
