// Draws the placed meshes of a scene through a view into a picture: a depth
// buffer at twice the picture's resolution each way (four samples a pixel,
// averaged), a headlight shining along the view direction plus an ambient
// share, and a sky-to-ground background where nothing is drawn.
//
// The lit colour of a surface point is
//   base * (kAmbient + kHeadlight * |n . view direction|)
// with n the interpolated normal (given per vertex, else the triangle's own);
// both sides of a triangle are lit alike. The base is the texture's colour at
// the point's texture coordinates when the material has a texture that could
// be read, else the vertex colours when the mesh has them, else the diffuse
// colour. Texture coordinates repeat outside 0 to 1; v = 0 is the bottom row.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "preview/Images.h"
#include "preview/PreviewScene.h"
#include "preview/View.h"

namespace preview {

inline constexpr float kAmbient = 0.2f;
inline constexpr float kHeadlight = 0.8f;

// The background at a height in the picture, 0 the top row, 1 the bottom.
Colour background_colour(double fraction_down);

// 8-bit value of a colour channel in 0 to 1 (clamped, rounded).
uint8_t to_byte(float channel);

// Finds the picture of a texture file named by the scene; null when it
// cannot be read.
using TextureLookup = std::function<const Picture*(const std::string& texture)>;

struct DrawStats {
  size_t triangles_drawn = 0;    // valid triangles, whether on screen or not
  size_t triangles_skipped = 0;  // degenerate, not finite, or indices outside the mesh
  size_t samples_covered = 0;    // samples where a surface was drawn
  bool out_of_time = false;      // the deadline passed; the picture is unfinished
};

// Draws into picture, which is resized to the view's width and height. With
// a deadline (a platform::tick_milliseconds value, 0 for none) drawing stops
// once it has passed.
DrawStats draw_scene(const PreviewScene& scene, const View& view, const TextureLookup& textures,
                     Picture& picture, uint64_t deadline_ms = 0);

}  // namespace preview
