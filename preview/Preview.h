// A picture of a scene text: read it, choose the view (the scene's camera,
// else a three-quarter view that frames everything), draw, and say what was
// wrong with the input along the way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "preview/Images.h"
#include "preview/Raster.h"
#include "preview/View.h"

namespace preview {

inline constexpr int kDefaultWidth = 1024;
inline constexpr int kDefaultHeight = 768;
inline constexpr long long kMaxSide = 16384;

struct PreviewOptions {
  int width = kDefaultWidth;
  int height = kDefaultHeight;
  // Texture files named by a relative path are looked up here (the folder of
  // the scene file); empty means the current folder.
  std::string scene_folder;
  // Reading and drawing may take this long (0: no limit); a scene that takes
  // longer gives no picture.
  unsigned time_budget_ms = 0;
};

struct PreviewResult {
  bool ok = false;
  std::string error;  // when not ok: why no picture was made
  Picture picture;
  View view;
  DrawStats stats;
  bool nothing_visible = false;
  std::vector<std::string> warnings;  // one line each
};

PreviewResult render_preview(std::string_view scene_text, const PreviewOptions& options);

// Sides of 1 to kMaxSide pixels are accepted.
bool check_picture_size(long long width, long long height, std::string& problem);

// "WxH", both whole numbers, within check_picture_size.
bool parse_picture_size(std::string_view text, int& width, int& height, std::string& problem);

// Writes the picture as a PNG file (replacing it whole), readable by the user
// only: it shows what the user's scene holds.
bool write_png_file(const std::string& path, const Picture& picture, std::string& problem);

}  // namespace preview
