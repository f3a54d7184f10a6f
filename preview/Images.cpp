/*
 * Turns image file bytes into a Picture of 8-bit RGB, and a Picture back into PNG bytes, both in
 * memory through stb.
 */
#include "preview/Images.h"

#include <climits>
#include <cstring>

// The stb headers come from the system's libstb-dev; their implementation is
// compiled here, reading and writing memory only, so every file goes through
// the platform layer.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
// Matches kMaxSide, so no decoded side exceeds what the preview accepts.
#define STBI_MAX_DIMENSIONS 16384
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace preview {

bool decode_image(std::string_view bytes, Picture& picture, std::string& problem) {
  // stb takes the length as an int, so larger inputs are refused before the cast.
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) {
    problem = bytes.empty() ? "the file is empty" : "the file is too large";
    return false;
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  // Asking for 3 channels makes stb convert grey or alpha images to RGB; channels keeps the file's
  // own count and is not used.
  stbi_uc* pixels = stbi_load_from_memory(data, size, &w, &h, &channels, 3);
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    problem = std::string("not a readable image (") + (reason ? reason : "unknown") + ")";
    return false;
  }
  picture.width = w;
  picture.height = h;
  picture.rgb.assign(pixels, pixels + static_cast<size_t>(w) * h * 3);
  stbi_image_free(pixels);
  return true;
}

std::string encode_png(const Picture& picture) {
  std::string out;
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3) {
    return out;
  }
  auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<size_t>(size));
  };
  if (!stbi_write_png_to_func(append, &out, picture.width, picture.height, 3, picture.rgb.data(),
                              picture.width * 3)) {
    out.clear();
  }
  return out;
}

}  // namespace preview
