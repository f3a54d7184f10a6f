// A scene API that hands every operation to another one. Derive from it and
// override only the operations that need more than forwarding; the rest
// reach the target unchanged, with its results returned.
#pragma once

#include "sceneapi/SceneOperations.h"
#include "sceneapi/orvScene_api.h"

class ForwardingSceneApi : public orvScene_api {
 public:
  // The target is not owned and must outlive this object, or be replaced.
  explicit ForwardingSceneApi(orvScene_api& target) : target_(&target) {}

  orvScene_api& target() const { return *target_; }
  void setTarget(orvScene_api& target) { target_ = &target; }

#define ORV_SCENE_FORWARD(ret, name, params, args) \
  ret name params override { return target_->name args; }
  ORV_SCENE_OPERATIONS(ORV_SCENE_FORWARD)
#undef ORV_SCENE_FORWARD

 private:
  orvScene_api* target_;
};
