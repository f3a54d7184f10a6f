// lvpreview: a picture of a scene file.
//
//   lvpreview SCENE.lvs -o PICTURE.png [--size WxH]
//
// Draws the scene through its own camera, or from a three-quarter view that
// frames all of it, and writes a PNG (1024x768 unless --size says otherwise).
// Texture files named by a relative path are looked up beside the scene file.
#include <cstdio>
#include <string>

#include "platform/folder.h"
#include "platform/fs.h"
#include "platform/process_control.h"
#include "preview/Preview.h"

namespace {

constexpr size_t kMaxSceneBytes = size_t{4} << 30;

int usage(const std::string& problem) {
  std::fprintf(stderr,
               "lvpreview: %s\n"
               "usage: lvpreview SCENE.lvs -o PICTURE.png [--size WxH]\n",
               problem.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform::make_write_failures_errors();
  std::string scene_path, picture_path;
  preview::PreviewOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-o" || arg == "--size") {
      if (i + 1 >= argc) return usage("missing value after " + arg);
      std::string value = argv[++i];
      if (arg == "-o") {
        picture_path = value;
      } else {
        std::string problem;
        if (!preview::parse_picture_size(value, options.width, options.height, problem)) {
          return usage(problem);
        }
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return usage("unknown option " + arg);
    } else if (scene_path.empty()) {
      scene_path = arg;
    } else {
      return usage("more than one scene file given");
    }
  }
  if (scene_path.empty()) return usage("no scene file given");
  if (picture_path.empty()) return usage("no picture file given (-o PICTURE.png)");

  if (!platform::is_readable_file(scene_path)) {
    std::fprintf(stderr, "lvpreview: cannot read %s\n", scene_path.c_str());
    return 1;
  }
  std::optional<std::string> text = platform::read_small_file(scene_path, kMaxSceneBytes);
  if (!text) {
    std::fprintf(stderr, "lvpreview: cannot read %s\n", scene_path.c_str());
    return 1;
  }
  options.scene_folder = platform::folder_of(scene_path);
  preview::PreviewResult result = preview::render_preview(*text, options);
  if (!result.ok) {
    std::fprintf(stderr, "lvpreview: %s: %s\n", scene_path.c_str(), result.error.c_str());
    return 1;
  }
  for (const auto& warning : result.warnings) {
    std::fprintf(stderr, "lvpreview: warning: %s\n", warning.c_str());
  }
  std::string problem;
  if (!preview::write_png_file(picture_path, result.picture, problem)) {
    std::fprintf(stderr, "lvpreview: %s\n", problem.c_str());
    return 1;
  }
  std::printf("lvpreview: %s (%dx%d, %zu triangles) written to %s\n", scene_path.c_str(),
              result.picture.width, result.picture.height, result.stats.triangles_drawn,
              picture_path.c_str());
  return 0;
}
