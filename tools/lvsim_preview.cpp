#include "lvsim_preview.h"

#include "livelink/SceneStore.h"
#include "platform/fs.h"
#include "preview/Preview.h"

std::vector<std::string> write_scene_picture(const std::string& folder, const std::string& document,
                                             const std::string& scene_text) {
  std::vector<std::string> lines;
  std::string file = livelink::scene_file_name(document);
  file = file.substr(0, file.size() - 4) + ".png";  // the dump's name, another extension
  const std::string path = platform::join_path(folder, file);
  // A streamed scene has no folder of its own: relative texture names are
  // looked up from lvsim's current folder.
  preview::PreviewResult result = preview::render_preview(scene_text, preview::PreviewOptions{});
  if (!result.ok) {
    lines.push_back("no picture of scene \"" + document + "\": " + result.error);
    return lines;
  }
  for (const auto& warning : result.warnings) {
    lines.push_back("picture of scene \"" + document + "\": " + warning);
  }
  std::string problem;
  if (preview::write_png_file(path, result.picture, problem)) {
    lines.push_back("picture of scene \"" + document + "\" written to " + path);
  } else {
    lines.push_back("no picture of scene \"" + document + "\": " + problem);
  }
  return lines;
}
