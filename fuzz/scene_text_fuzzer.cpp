// Scene text into a scene API: the reader the renderer uses, replaying into
// the text writer (whose output goes nowhere).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sceneapi/orvScene_api_file.h"
#include "sceneapi/text/SceneTextReader.h"

namespace {

class DiscardingSink : public SceneTextSink {
 public:
  bool write(const char*, size_t) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  DiscardingSink sink;
  // The first byte picks the writer's raw-arrays mode, so both forms are written.
  orvScene_api_file writer(&sink, size > 0 && (data[0] & 1) != 0);
  livelink::ReadError error;
  livelink::read_scene_text(text, writer, &error);
  return 0;
}
