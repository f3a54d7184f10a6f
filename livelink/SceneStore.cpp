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
  static const SceneNodes kNothingHeld;
  outcome.unmatched =
      merge_update(scene, held != scenes_.end() ? *held->second.nodes : kNothingHeld);
  Held taken;
  taken.bytes = outcome.name.capacity() + memory_of(scene);
  taken.nodes = std::make_shared<const SceneNodes>(std::move(scene));
  taken.last_taken = ++streams_taken_;
  if (held != scenes_.end()) total_bytes_ -= held->second.bytes;
  total_bytes_ += taken.bytes;
  scenes_[outcome.name] = std::move(taken);
  keep_within_limits(outcome.name, outcome.dropped);
  outcome.accepted = true;
  return outcome;
}

void SceneStore::keep_within_limits(const std::string& newest, std::vector<Dropped>& dropped) {
  while (scenes_.size() > 1 &&
         (scenes_.size() > limits_.max_scenes || total_bytes_ > limits_.max_bytes)) {
    auto oldest = scenes_.end();
    for (auto it = scenes_.begin(); it != scenes_.end(); ++it) {
      if (it->first == newest) continue;
      if (oldest == scenes_.end() || it->second.last_taken < oldest->second.last_taken) oldest = it;
    }
    dropped.push_back({oldest->first, oldest->second.bytes});
    total_bytes_ -= oldest->second.bytes;
    scenes_.erase(oldest);
  }
}

uint64_t SceneStore::memory_held(const std::string& name) const {
  auto it = scenes_.find(name);
  return it == scenes_.end() ? 0 : it->second.bytes;
}

std::shared_ptr<const SceneNodes> SceneStore::held_scene(const std::string& name) const {
  auto it = scenes_.find(name);
  return it == scenes_.end() ? nullptr : it->second.nodes;
}

std::vector<std::string> SceneStore::names() const {
  std::vector<std::string> out;
  for (const auto& entry : scenes_) out.push_back(entry.first);
  return out;
}

std::string SceneStore::scene_file_text(const std::string& name) const {
  auto it = scenes_.find(name);
  return it == scenes_.end() ? std::string() : livelink::scene_file_text(*it->second.nodes);
}

std::string scene_file_text(const SceneNodes& nodes) {
  std::string text;
  StringSceneSink sink(text);
  {
    orvScene_api_file writer(&sink, true);
    sceneformat::writeFileHeader(writer);
    replay(nodes, writer);
  }
  return text;
}

std::string SceneStore::scene_xml(int version, long long process_id) const {
  std::string xml = "<lvsim version=\"" + std::to_string(version) + "\" process_id=\"" +
                    std::to_string(process_id) + "\">\n";
  if (scenes_.empty()) return xml + " <scenes/>\n</lvsim>\n";
  xml += " <scenes>\n";
  for (const auto& [name, held] : scenes_) {
    xml += "  <scene name=\"" + xml_escape(name) + "\" modelset=\"active\">";
    for (const std::string& group : top_group_names(*held.nodes)) {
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
    out += keep ? c : '_';
  }
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  return out + ".lvs";
}

}  // namespace livelink
