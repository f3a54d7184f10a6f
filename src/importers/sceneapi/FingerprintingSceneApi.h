// A scene API that fingerprints the calls made on it: every operation with
// every argument (texts, numbers, whole arrays) goes into a 128-bit hash
// while recording is on, and is handed on to a target when there is one.
// Two runs of calls get the same fingerprint only when they would write the
// same scene, apart from how definitions and shaders are numbered: numbers
// are hashed in the order they are first met, so the same bodies written
// early or late in a stream read alike.
//
// The fingerprint has three parts, so that a caller can tell what kind of
// thing changed: the geometry (array values outside shaders), the
// appearance (materials and shaders), and the rest (groups, names, flags,
// objects, the order of it all).
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "sceneapi/SceneOperations.h"
#include "sceneapi/orvScene_api.h"

namespace sceneapi {

struct Hash128 {
  uint64_t low = 0;
  uint64_t high = 0;
  friend bool operator==(const Hash128&, const Hash128&) = default;
};

struct SceneFingerprint {
  Hash128 geometry;
  Hash128 appearance;
  Hash128 structure;
  friend bool operator==(const SceneFingerprint&, const SceneFingerprint&) = default;
};

class FingerprintingSceneApi final : public orvScene_api {
 public:
  // target may be null: the calls are then only fingerprinted, and every
  // operation answers as a backend that took it (true, 0, no shader).
  explicit FingerprintingSceneApi(orvScene_api* target = nullptr);
  ~FingerprintingSceneApi() override;
  FingerprintingSceneApi(const FingerprintingSceneApi&) = delete;
  FingerprintingSceneApi& operator=(const FingerprintingSceneApi&) = delete;

  void setTarget(orvScene_api* target) { target_ = target; }
  orvScene_api* target() const { return target_; }

  // Starts a fingerprint of the calls from now on; numbering starts afresh.
  void startRecording();
  // The fingerprint of the calls since startRecording; recording stops.
  SceneFingerprint stopRecording();
  bool recording() const { return recording_; }

#define ORV_SCENE_FINGERPRINT_DECLARE(ret, name, params, args) ret name params override;
  ORV_SCENE_OPERATIONS(ORV_SCENE_FINGERPRINT_DECLARE)
#undef ORV_SCENE_FINGERPRINT_DECLARE

 private:
  class Hasher;
  enum class Part { geometry, appearance, structure };

  Hasher& part(Part which);
  // The operation's slot, so that two operations with equal arguments differ.
  Hasher& begin(int slot, Part which);
  // Shader and definition numbers in the order first met.
  int64_t localShader(int64_t number);
  int64_t localDefinition(int64_t number);
  int64_t localBuffer(const ShaderBuffer* buffer);
  void value(Hasher& hasher, int type, const void* value);

  orvScene_api* target_;
  bool recording_ = false;
  int shaderDepth_ = 0;
  std::unique_ptr<Hasher> geometry_;
  std::unique_ptr<Hasher> appearance_;
  std::unique_ptr<Hasher> structure_;
  std::map<int64_t, int64_t> shaders_;
  std::map<int64_t, int64_t> definitions_;
  std::map<const ShaderBuffer*, int64_t> buffers_;
};

}  // namespace sceneapi
