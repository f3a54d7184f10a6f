/*
 * Keeps one recorded scene per document name in an ordered map and serves it back out. take_stream
 * reads a whole stream text through read_scene_text into a SceneRecorder. It refuses the stream
 * when the text fails to read or holds no top group. Otherwise it merges the stream against any
 * scene already held under that name and replaces that entry. The held scenes are later replayed
 * as scene file text, listed as XML, or measured.
 */
#include "livelink/SceneStore.h"

#include "livelink/Instances.h"
#include "sceneapi/SceneFormat.h"
#include "sceneapi/orvScene_api_file.h"
#include "sceneapi/text/SceneTextReader.h"

namespace livelink {

SceneStore::Outcome SceneStore::take_stream(std::string_view text) {
  Outcome outcome;
  SceneRecorder recorder;
  ReadError error;
  if (!read_scene_text(text, recorder, &error)) {
    outcome.problem = "the scene text does not read: " + describe(error);
    return outcome;
  }
  SceneNodes scene = recorder.take();
  // A stream cut short before its design (a Render that failed on the way)
  // holds no document group; taking it would hold a scene without a name.
  if (top_group_names(scene).empty()) {
    outcome.problem = "the stream holds no document group";
    return outcome;
  }
  outcome.name = scene_name(scene);
  auto held = scenes_.find(outcome.name);
  // When no scene is held under the name, the merge runs against an empty SceneNodes.
  outcome.unmatched = merge_update(scene, held != scenes_.end() ? held->second : SceneNodes());
  // The assignment comes after the merge, which still reads the earlier entry through held, and
  // then replaces that entry.
  scenes_[outcome.name] = std::move(scene);
  outcome.accepted = true;
  return outcome;
}

uint64_t SceneStore::memory_held(const std::string& name) const {
  auto it = scenes_.find(name);
  return it == scenes_.end() ? 0 : name.capacity() + memory_of(it->second);
}

std::vector<std::string> SceneStore::names() const {
  std::vector<std::string> out;
  for (const auto& entry : scenes_) out.push_back(entry.first);
  return out;
}

std::string SceneStore::scene_file_text(const std::string& name) const {
  std::string text;
  auto it = scenes_.find(name);
  if (it == scenes_.end()) return text;
  StringSceneSink sink(text);
  {
    orvScene_api_file writer(&sink, true);
    sceneformat::writeFileHeader(writer);
    replay(it->second, writer);
  }
  return text;
}

std::string SceneStore::scene_xml(int version, long long process_id) const {
  std::string xml = "<lvsim version=\"" + std::to_string(version) + "\" process_id=\"" +
                    std::to_string(process_id) + "\">\n";
  if (scenes_.empty()) return xml + " <scenes/>\n</lvsim>\n";
  xml += " <scenes>\n";
  // The map iterates in key order, so scenes appear sorted by name.
  for (const auto& [name, nodes] : scenes_) {
    xml += "  <scene name=\"" + xml_escape(name) + "\" modelset=\"active\">";
    for (const std::string& group : top_group_names(nodes)) {
      xml += "<group name=\"" + xml_escape(group) + "\"/>";
    }
    xml += "</scene>\n";
  }
  return xml + " </scenes>\n</lvsim>\n";
}

std::string scene_file_name(const std::string& name) {
  std::string out;
  for (char c : name) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == ' ' || c == '-' || c == '_' || c == '.';
    // Each byte is tested on its own, so a multibyte UTF-8 character becomes several underscores;
    // for example, "a/b" gives "a_b.lvs".
    out += keep ? c : '_';
  }
  // Names that would read as the current or parent directory are prefixed, so ".." becomes
  // "_...lvs".
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  return out + ".lvs";
}

}  // namespace livelink
