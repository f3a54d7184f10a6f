// Scene files compared as scenes: the import options, the groups with their
// transforms, the objects with their meshes and materials, the camera. What
// differs between an update and a full send by nature is left out: the
// banner, version, process attribute, the options that ask the renderer to
// adjust its camera and environment (on for a first send only), component
// flags (1 and 32769), the definition ids, and shader numbers, whose
// definitions are put in place of every reference to them. Definitions go
// the same way: an "instance" geometry reads as the geometry its definition
// holds, a material used by name as its defined block written in place, and
// the definitions themselves are left out, so that a scene written with
// instances reads as the same scene written out in full.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sceneapi/text/RecordedScene.h"
#include "sceneapi/text/SceneTextReader.h"

namespace scene_compare {

using livelink::Op;
using livelink::SceneNode;
using livelink::SceneNodes;

inline bool isInstance(const SceneNode& node) {
  return node.is_block && node.call.op == Op::begin_geometry && !node.call.texts.empty() &&
         node.call.texts[0] == "instance";
}
// The "id" an instance refers to, or -1.
inline int64_t instanceId(const SceneNode& node) {
  for (const auto& child : node.children) {
    const auto& c = child.call;
    if (c.op == Op::parameter && !c.texts.empty() && c.texts[0] == "id" &&
        c.bytes.size() == sizeof(int32_t)) {
      int32_t id = 0;
      std::memcpy(&id, c.bytes.data(), sizeof id);
      return id;
    }
  }
  return -1;
}

class Canonical {
 public:
  // joinObjects: every object is written as its triangles, one line each
  // with the object's name, its material and the corners' values, so that
  // the objects of a group read the same whether the meshes of its faces are
  // written one object each or joined into one (as a renderer joins the
  // objects of a group on import).
  explicit Canonical(const SceneNodes& nodes, bool joinObjects = false)
      : joinObjects_(joinObjects) {
    collectShaders(nodes);
    for (const auto& node : nodes) write(node, 0, text_);
  }
  const std::string& text() const { return text_; }
  // Whether an instance or a material reference found no definition.
  bool missingDefinitions() const { return missing_; }

 private:
  static bool isObjectDefinition(const SceneNode& node) {
    return node.is_block && node.call.op == Op::begin_object && !node.call.in_place;
  }
  static bool isMaterialDefinition(const SceneNode& node) {
    return node.is_block && node.call.op == Op::begin_material && !node.call.in_place;
  }

  void collectShaders(const SceneNodes& nodes) {
    for (const auto& node : nodes) {
      if (node.call.op == Op::begin_shader_id) {
        std::string body;
        write(node, 0, body, true);
        shaders_[node.call.number] = body;
      }
      if (isObjectDefinition(node)) {
        int64_t id = -1;
        const SceneNode* geometry = nullptr;
        for (const auto& child : node.children) {
          if (child.call.op == Op::id) id = child.call.number;
          if (child.is_block && child.call.op == Op::begin_geometry) geometry = &child;
        }
        if (geometry) definitions_[id] = geometry;
      }
      if (isMaterialDefinition(node) && !node.call.texts.empty()) {
        materials_[node.call.texts[0]] = &node;
      }
      collectShaders(node.children);
    }
  }

  std::string shader(int64_t id) const {
    auto it = shaders_.find(id);
    return it == shaders_.end() ? "<undefined shader " + std::to_string(id) + ">" : it->second;
  }

  static std::string number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
  }

  template <class T>
  static std::vector<T> valuesOf(const SceneNode& geometry, const char* name) {
    for (const auto& child : geometry.children) {
      const auto& c = child.call;
      if (c.op == Op::parameter && !c.texts.empty() && c.texts[0] == name) {
        std::vector<T> values(c.bytes.size() / sizeof(T));
        if (!values.empty()) std::memcpy(values.data(), c.bytes.data(), values.size() * sizeof(T));
        return values;
      }
    }
    return {};
  }

  void writeTriangles(const SceneNode& object, int depth, std::string& out) {
    const SceneNode* geometry = nullptr;
    std::string material;
    for (const auto& child : object.children) {
      if (child.is_block && child.call.op == Op::begin_geometry) {
        geometry = &child;
        if (isInstance(child)) {
          auto found = definitions_.find(instanceId(child));
          geometry = found == definitions_.end() ? nullptr : found->second;
          if (!geometry) missing_ = true;
        }
      } else {
        write(child, 0, material);
      }
    }
    auto [entry, inserted] = materialNumbers_.try_emplace(material, materialNumbers_.size());
    const std::string name = object.call.texts.empty() ? "" : object.call.texts[0];
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    if (!geometry) {
      out +=
          indent + "object \"" + name + "\" m" + std::to_string(entry->second) + " no geometry\n";
      return;
    }
    const auto vertices = valuesOf<float>(*geometry, "vertices");
    const auto triangles = valuesOf<int32_t>(*geometry, "triangles");
    const auto normals = valuesOf<float>(*geometry, "normals");
    const auto uvs = valuesOf<float>(*geometry, "uv_tex");
    auto corner = [](const std::vector<float>& values, int32_t index, size_t width) {
      std::string text;
      for (size_t k = 0; k < width; ++k) {
        const size_t at = static_cast<size_t>(index) * width + k;
        text += " " + (index >= 0 && at < values.size() ? number(values[at]) : std::string("?"));
      }
      return text;
    };
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
      std::string line = indent + "triangle \"" + name + "\" m" + std::to_string(entry->second);
      for (size_t k = 0; k < 3; ++k) {
        const int32_t index = triangles[t + k];
        line += " :" + corner(vertices, index, 3);
        if (!normals.empty()) line += " /" + corner(normals, index, 3);
        if (!uvs.empty()) line += " /" + corner(uvs, index, 2);
      }
      out += line + "\n";
    }
  }

  void write(const SceneNode& node, int depth, std::string& out, bool definition = false) {
    const auto& c = node.call;
    if (isObjectDefinition(node) || isMaterialDefinition(node)) return;
    if (joinObjects_ && node.is_block && c.op == Op::begin_object && c.in_place) {
      return writeTriangles(node, depth, out);
    }
    if (isInstance(node)) {
      auto found = definitions_.find(instanceId(node));
      if (found != definitions_.end()) return write(*found->second, depth, out);
      missing_ = true;
    }
    if (c.op == Op::use_material && !c.texts.empty()) {
      auto found = materials_.find(c.texts[0]);
      if (found != materials_.end()) {
        out += std::string(static_cast<size_t>(depth) * 2, ' ') +
               std::to_string(static_cast<int>(Op::begin_material)) + " \"" + c.texts[0] +
               "\" in_place 0\n";
        for (const auto& child : found->second->children) write(child, depth + 1, out);
        return;
      }
      missing_ = true;
    }
    switch (c.op) {
      case Op::print:
      case Op::version:
      case Op::attribute:
      case Op::write_text:
      case Op::set_flags:
      case Op::id:
        return;
      case Op::parameter:
        if (!c.texts.empty() &&
            (c.texts[0] == "import_adjust_camera" || c.texts[0] == "import_adjust_environment"))
          return;
        break;
      case Op::begin_shader_id:
        if (!definition) return;  // written where it is used
        break;
      case Op::flags:
        if (c.number == 1 || c.number == 32769) return;
        break;
      default:
        break;
    }
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    line += std::to_string(static_cast<int>(c.op));
    for (const auto& t : c.texts) line += " \"" + t + "\"";
    if (c.has_null_text) line += " null";
    if (c.in_place) line += " in_place";
    if (c.op == Op::assign_shader_id) {
      line += " kind " + std::to_string(c.number) + " {\n" +
              shader(static_cast<int64_t>(c.numbers.empty() ? 0 : c.numbers[0])) + "}";
    } else if (c.op == Op::link_shader_id) {
      line += " {\n" + shader(c.number) + "}";
    } else if (c.op != Op::begin_shader_id) {
      line += " " + std::to_string(c.number);
    }
    for (double v : c.numbers) {
      if (c.op != Op::assign_shader_id) line += " " + number(v);
    }
    if (!c.bytes.empty()) line += " bytes:" + std::to_string(c.bytes.size()) + ":" + c.bytes;
    for (const char* s : c.strings) line += " \"" + std::string(s) + "\"";
    if (c.shader) line += " shader " + std::to_string(c.shader);
    out += line + "\n";
    for (const auto& child : node.children) write(child, depth + 1, out);
  }

  std::map<int64_t, std::string> shaders_;
  std::map<int64_t, const SceneNode*> definitions_;
  std::map<std::string, const SceneNode*> materials_;
  bool missing_ = false;
  bool joinObjects_ = false;
  std::map<std::string, size_t> materialNumbers_;
  std::string text_;
};

// The canonical text of a scene file, or a line starting with "unreadable".
inline std::string canonical(const std::string& sceneFileText) {
  livelink::SceneRecorder recorder;
  livelink::ReadError error;
  if (!livelink::read_scene_text(sceneFileText, recorder, &error)) {
    return "unreadable: " + livelink::describe(error);
  }
  return Canonical(recorder.nodes()).text();
}

// The scene with every instance replaced by the geometry of its definition
// and every material reference by the defined block written in place, the
// definitions left out: what a stream that defines what it uses means
// written out in full. References without a definition stay as they are.
class DefinitionExpansion {
 public:
  explicit DefinitionExpansion(const SceneNodes& nodes) { collect(nodes); }
  SceneNodes expand(const SceneNodes& nodes) const {
    SceneNodes out;
    for (const auto& node : nodes) {
      if (node.is_block &&
          (node.call.op == Op::begin_object || node.call.op == Op::begin_material) &&
          !node.call.in_place)
        continue;
      if (node.is_block && node.call.op == Op::begin_geometry && !node.call.texts.empty() &&
          node.call.texts[0] == "instance") {
        auto found = geometries_.find(instanceId(node));
        if (found != geometries_.end()) {
          out.push_back(*found->second);
          continue;
        }
      }
      if (node.call.op == Op::use_material && !node.call.texts.empty()) {
        auto found = materials_.find(node.call.texts[0]);
        if (found != materials_.end()) {
          SceneNode block = *found->second;
          block.call.in_place = true;
          out.push_back(std::move(block));
          continue;
        }
      }
      SceneNode copy;
      copy.call = node.call;
      copy.is_block = node.is_block;
      copy.children = expand(node.children);
      out.push_back(std::move(copy));
    }
    return out;
  }

 private:
  void collect(const SceneNodes& nodes) {
    for (const auto& node : nodes) {
      if (node.is_block && node.call.op == Op::begin_object && !node.call.in_place) {
        int64_t id = -1;
        for (const auto& child : node.children) {
          if (child.call.op == Op::id) id = child.call.number;
          if (child.is_block && child.call.op == Op::begin_geometry) geometries_[id] = &child;
        }
      }
      if (node.is_block && node.call.op == Op::begin_material && !node.call.in_place &&
          !node.call.texts.empty()) {
        materials_[node.call.texts[0]] = &node;
      }
      collect(node.children);
    }
  }

  std::map<int64_t, const SceneNode*> geometries_;
  std::map<std::string, const SceneNode*> materials_;
};

inline SceneNodes expandDefinitions(const SceneNodes& nodes) {
  return DefinitionExpansion(nodes).expand(nodes);
}

// The same with every object written as its triangles (Canonical's
// joinObjects).
inline std::string canonicalTriangles(const std::string& sceneFileText) {
  livelink::SceneRecorder recorder;
  livelink::ReadError error;
  if (!livelink::read_scene_text(sceneFileText, recorder, &error)) {
    return "unreadable: " + livelink::describe(error);
  }
  return Canonical(recorder.nodes(), true).text();
}

// Whether an instance or a material reference in the scene file finds no
// definition (false for a file that cannot be read).
inline bool refersToMissingDefinitions(const std::string& sceneFileText) {
  livelink::SceneRecorder recorder;
  if (!livelink::read_scene_text(sceneFileText, recorder, nullptr)) return false;
  return Canonical(recorder.nodes()).missingDefinitions();
}

}  // namespace scene_compare
