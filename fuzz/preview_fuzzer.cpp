// Scene files as lvpreview and lvsim --preview take them: read, viewed and
// drawn into a small picture.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "preview/Preview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  preview::PreviewOptions options;
  options.width = 64;
  options.height = 48;
  options.scene_folder = "fuzz-no-textures";
  preview::render_preview(std::string_view(reinterpret_cast<const char*>(data), size), options);
  return 0;
}
