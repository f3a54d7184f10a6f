// What one press of Render or Export handed to the renderer or the file, and
// the words the host shows about it afterwards. The numbers are counted on
// the stream itself (CountingSceneApi), so a press that fails or is
// cancelled half way reports what went before it stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "addin/ChangeTracker.h"
#include "sceneapi/ForwardingSceneApi.h"

namespace addin {

struct PressCounts {
  std::size_t componentsInFull = 0;     // placements sent with their bodies
  std::size_t componentsUnchanged = 0;  // placements sent as group and transform only
  std::size_t objects = 0;              // triangle meshes, in place
  std::size_t triangles = 0;            // written: a definition's count once
  // The values handed over: every parameter (mesh arrays whole, colours,
  // numbers, texts), attribute and group or object name.
  uint64_t bytes = 0;
  std::size_t instances = 0;    // objects that refer to a definition
  std::size_t definitions = 0;  // meshes written once, for instances to refer to
};

// Counts what passes on to the target, and calls onWork now and then (at
// every object and parameter) so that a long stream can show progress and
// be cancelled from there.
class CountingSceneApi final : public ForwardingSceneApi {
 public:
  CountingSceneApi(orvScene_api& target, std::function<void()> onWork)
      : ForwardingSceneApi(target), onWork_(std::move(onWork)) {}

  const PressCounts& counts() const { return counts_; }

  bool begin_group(const char* name, bool in_place) override;
  bool begin_object(const char* name, bool in_place) override;
  bool begin_geometry(const char* type) override;
  bool parameter(const char* name, int type, const void* value) override;
  void attribute(const char* name, const char* value) override;
  void flags(unsigned flags) override;

 private:
  PressCounts counts_;
  std::function<void()> onWork_;
};

enum class PressOutcome { done, failed, cancelled };

struct SentComponent {
  std::string name;
  SendReason reason;
  bool moved = false;
};

struct PressReport {
  PressOutcome outcome = PressOutcome::done;
  PressCounts counts;
  uint64_t milliseconds = 0;
  // The first placements sent in full, in the order they were sent.
  std::vector<SentComponent> firstSent;
  // Placements sent whose transform differs from where the renderer held
  // them (sent in full or not).
  std::size_t moved = 0;
  // An export's file size once it is in place; nothing for standard output
  // or a device, or when the file was not written.
  std::optional<uint64_t> fileBytes;
};

// How many placements sent in full a Render report names.
inline constexpr std::size_t kNamedComponents = 5;

// "1,234,567"
std::string groupedNumber(uint64_t value);

// The lines the host shows after a Render of the scene named scene, or an
// Export to path; see docs/press-report.md for what the words mean.
std::string renderReportText(const std::string& scene, const PressReport& report);
std::string exportReportText(const std::string& path, const PressReport& report);

}  // namespace addin
