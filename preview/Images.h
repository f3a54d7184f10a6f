// Pictures in memory and the image files the preview reads and writes,
// through stb's image reader and writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace preview {

// Eight-bit red, green, blue per pixel, rows from the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Decodes an image file's bytes (PNG, JPEG, BMP, TGA) to RGB. False with the
// reason when the bytes are no image of a usable size.
bool decode_image(std::string_view bytes, Picture& picture, std::string& problem);

// The picture as PNG file bytes; empty when it cannot be encoded.
std::string encode_png(const Picture& picture);

}  // namespace preview
