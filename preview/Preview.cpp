/*
 * Makes a preview picture from a scene text. render_preview checks the size, reads the scene, and
 * uses the camera's view or else a framing view. It then draws, with textures fetched on demand
 * through TextureFiles, and turns the draw statistics into warnings. The time budget starts before
 * reading, so it covers both reading and drawing. parse_picture_size and check_picture_size
 * validate a requested size, and write_png_file stores the result.
 */
#include "preview/Preview.h"

#include <charconv>
#include <map>
#include <memory>

#include "platform/checked_file.h"
#include "platform/clock.h"
#include "platform/folder.h"
#include "platform/fs.h"
#include "sceneapi/text/SceneTextReader.h"

namespace preview {

namespace {

// Texture files larger than this are not read.
constexpr size_t kMaxTextureFileBytes = size_t{64} << 20;

bool is_absolute(const std::string& path) {
  // Absolute means "/x", "\x", "C:/x" or "C:\x"; "C:x" counts as relative and is joined to the
  // scene folder.
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  return path.size() > 2 && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

// Reads each texture file once; a file that cannot be read is reported once
// and drawn as the material's colour.
class TextureFiles {
 public:
  TextureFiles(std::string folder, std::vector<std::string>& warnings)
      : folder_(std::move(folder)), warnings_(warnings) {}

  const Picture* find(const std::string& name) {
    // A name seen before returns its cached result, which is null for a file that failed, so a
    // failure is never retried or reported twice.
    auto found = pictures_.find(name);
    if (found != pictures_.end()) return found->second.get();
    // The slot is created empty before reading and stays null unless decoding succeeds.
    auto& slot = pictures_[name];
    const std::string path =
        is_absolute(name) || folder_.empty() ? name : platform::join_path(folder_, name);
    std::string problem;
    auto picture = std::make_unique<Picture>();
    // Only a regular file is read: a pipe or a device named as a texture
    // could block the reader forever or never end.
    if (auto bytes = platform::read_regular_file(path, kMaxTextureFileBytes)) {
      if (decode_image(*bytes, *picture, problem)) slot = std::move(picture);
    } else if (platform::is_special_file(path) || platform::is_directory(path)) {
      // After a failed read, these checks only choose the reason given in the warning.
      problem = "it is not a regular file";
    } else if (!platform::file_size(path)) {
      problem = "no such file";
    } else {
      problem = "it cannot be read or is larger than 64 MiB";
    }
    if (!slot) {
      warnings_.push_back("texture \"" + name + "\" (" + path + "): " + problem +
                          "; drawing the material's colour instead");
    }
    return slot.get();
  }

 private:
  std::string folder_;
  std::vector<std::string>& warnings_;
  std::map<std::string, std::unique_ptr<Picture>> pictures_;
};

}  // namespace

bool check_picture_size(long long width, long long height, std::string& problem) {
  // Taking long long lets a parsed value beyond int range be refused before any narrowing.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    problem = "picture size " + std::to_string(width) + "x" + std::to_string(height) +
              " refused: each side must be 1 to " + std::to_string(kMaxSide) + " pixels";
    return false;
  }
  return true;
}

bool parse_picture_size(std::string_view text, int& width, int& height, std::string& problem) {
  // Splits at the first x or X: "640x480" gives 640 and 480. "1x2x3" fails because "2x3" is not
  // wholly a number, and "+640x480" fails because from_chars takes no plus sign.
  const size_t x = text.find_first_of("xX");
  auto number = [](std::string_view part, long long& value) {
    if (part.empty()) return false;
    const char* end = part.data() + part.size();
    auto [ptr, ec] = std::from_chars(part.data(), end, value);
    return ec == std::errc() && ptr == end;
  };
  long long w = 0, h = 0;
  if (x == std::string_view::npos || !number(text.substr(0, x), w) ||
      !number(text.substr(x + 1), h)) {
    problem = "picture size \"" + std::string(text) + "\" is not WIDTHxHEIGHT";
    return false;
  }
  // A negative side such as "-5x5" parses, then is refused here.
  if (!check_picture_size(w, h, problem)) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

PreviewResult render_preview(std::string_view scene_text, const PreviewOptions& options) {
  PreviewResult result;
  // With no budget, 0 goes to draw_scene as the deadline; otherwise the deadline is now plus the
  // budget.
  const uint64_t deadline =
      options.time_budget_ms == 0 ? 0 : platform::tick_milliseconds() + options.time_budget_ms;
  if (!check_picture_size(options.width, options.height, result.error)) return result;
  PreviewScene scene;
  livelink::ReadError read_error;
  if (!read_preview_scene(scene_text, scene, &read_error)) {
    result.error = "the scene does not read: " + livelink::describe(read_error);
    return result;
  }
  std::optional<View> view;
  if (const SceneCamera* camera = scene.camera()) {
    std::string problem;
    view = camera_view(*camera, options.width, options.height, problem);
    // A camera that gives no view is reported and replaced by the framing view.
    if (!view) result.warnings.push_back(problem + "; framing the whole scene instead");
  }
  if (!view) view = framing_view(scene, options.width, options.height);
  fit_near_plane(*view, scene);
  result.view = *view;

  TextureFiles textures(options.scene_folder, result.warnings);
  result.stats = draw_scene(
      scene, result.view, [&](const std::string& name) { return textures.find(name); },
      result.picture, deadline);
  // Running out of time gives no picture at all, only the error, and ok stays false.
  if (result.stats.out_of_time) {
    result.error = "drawing took longer than " + std::to_string(options.time_budget_ms) + " ms";
    result.picture = Picture{};
    return result;
  }
  if (scene.unknown_instances > 0) {
    result.warnings.push_back(std::to_string(scene.unknown_instances) +
                              " instance(s) of an undefined object skipped");
  }
  if (result.stats.triangles_skipped > 0) {
    result.warnings.push_back(std::to_string(result.stats.triangles_skipped) +
                              " triangle(s) skipped: degenerate, not finite, or with an index "
                              "outside their mesh");
  }
  // With no sample covered, the result is still ok but flagged.
  if (result.stats.samples_covered == 0) {
    result.nothing_visible = true;
    result.warnings.push_back("nothing visible: the picture shows only the background");
  }
  result.ok = true;
  return result;
}

bool write_png_file(const std::string& path, const Picture& picture, std::string& problem) {
  // An empty encoding means the picture's size and pixels disagree, or the encoder failed.
  const std::string png = encode_png(picture);
  if (png.empty()) {
    problem = "the picture could not be encoded as PNG";
    return false;
  }
  if (!platform::write_private_file(path, png)) {
    problem = "could not write " + path;
    return false;
  }
  return true;
}

}  // namespace preview
