// The definitions a press with instances writes ahead of the document group.
#include "addin/InstancedParts.h"

#include <cstdint>
#include <limits>

#include "addin/FusionSceneConverter.h"
#include "addin/HostAccess.h"

namespace addin {

// Walks the placements queued to go in full in stream order, one step of the count each. A
// placement whose part and appearance key were defined before writes nothing here, because insert
// returns false for a pair it already holds.
void FusionSceneConverter::writeDefinitions() {
  if (progress_) progress_->setStep("Writing definitions", instancing_->sentInFull.size());
  for (const auto& placement : instancing_->sentInFull) {
    if (progress_) progress_->advance();
    tickProgress();
    // Placements of one part that received the same appearance write alike.
    if (instancing_->defined.insert({placement.part, placement.appearanceKey}).second) {
      defineForPlacement(placement);
    }
  }
}

void FusionSceneConverter::defineForPlacement(const InstancedPress::SentInFull& placement) {
  InstancedPart& part = *placement.part;
  auto bodies = require(placement.component->bRepBodies(), "bodies of a component");
  // Only a part placed more than once keeps definitions. The resize sizes the list to the
  // component's body count, so index b matches item(b). On a later call for the same part with
  // another appearance key, resize keeps the maps already there, so groups with the same face
  // positions reuse their ids.
  if (part.repeated()) part.bodies.resize(bodies->count());
  for (std::size_t b = 0; b < bodies->count(); ++b) {
    auto body = require(bodies->item(b), "body");
    if (!body->isVisible()) continue;
    const std::string bodyName = body->name();
    for (const AppearanceGroup& group : appearanceGroups(*body, placement.appearance)) {
      tickProgress();
      auto material = materialFor(group.appearance);
      // A name another material holds already stays inline, so that no
      // reference reaches the wrong one.
      if (!material->isDefined() &&
          instancing_->materialNames.emplace(material->getName(), material.get()).second) {
        material->define(*sceneWriter_);
      }
      // Materials are still defined for a part placed once; only repeated parts go on to record a
      // definition per appearance group.
      if (!part.repeated() || b >= part.bodies.size()) continue;
      // try_emplace leaves an existing key alone, so a group seen before keeps its id, even 0. A
      // group that could not be joined is therefore written in full each time and never tried
      // again.
      auto [entry, inserted] = part.bodies[b].try_emplace(group.positions, 0);
      if (inserted) entry->second = defineAppearanceGroup(bodyName, group);
    }
  }
}

// Joins the meshes of every face in the group into one triangle object and returns its id. A
// return of 0 means the group is written in full instead. That happens when a mesh fails
// validation or has indexed UVs, normals or vertex colours, when meshes disagree on having normals
// or UVs, when an index is out of range or would overflow int32, or when no triangles result.
int64_t FusionSceneConverter::defineAppearanceGroup(const std::string& bodyName,
                                                    const AppearanceGroup& group) {
  std::vector<float> vertices, normals, uvs;
  std::vector<int32_t> triangles;
  bool first = true, withNormals = false, withUVs = false;
  for (const auto& face : group.faces) {
    auto meshes = require(require(face->meshManager(), "mesh manager of a face")->displayMeshes(),
                          "display meshes of a face");
    for (std::size_t m = 0; m < meshes->count(); ++m) {
      tickProgress();
      auto node = convertMesh(meshes->item(m), unitFactor_);
      // Written in full, a faulty mesh takes its error with it.
      if (!node->validate(*sceneWriter_) || !node->errorText().empty()) return 0;
      if (!node->triangleUVs().empty() || !node->triangleNormals().empty() ||
          !node->vertexColors().empty()) {
        return 0;
      }
      // The first mesh decides whether the joined mesh carries normals and UVs. Each later mesh
      // must match it, or the joined arrays would not line up with the vertices.
      if (first) {
        withNormals = !node->normals().empty();
        withUVs = !node->uvs().empty();
        first = false;
      } else if (withNormals != !node->normals().empty() || withUVs != !node->uvs().empty()) {
        return 0;
      }
      // Joined, each mesh's indices count from where its vertices start; an
      // index outside its own mesh would reach another one's.
      if (node->vertices().size() % 3 != 0) return 0;
      // For example, a first mesh of 4 vertices (12 floats) gives the second mesh a start of 4, so
      // its index 2 becomes 6.
      const std::size_t start = vertices.size() / 3;
      const std::size_t count = node->vertices().size() / 3;
      if (start + count > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return 0;
      for (int32_t index : node->triangles()) {
        if (index < 0 || static_cast<std::size_t>(index) >= count) return 0;
        triangles.push_back(index + static_cast<int32_t>(start));
      }
      vertices.insert(vertices.end(), node->vertices().begin(), node->vertices().end());
      normals.insert(normals.end(), node->normals().begin(), node->normals().end());
      uvs.insert(uvs.end(), node->uvs().begin(), node->uvs().end());
    }
  }
  // Faces whose meshes held no triangles define nothing.
  if (triangles.empty()) return 0;
  orv::TriangleObject joined(bodyName);
  joined.setVertices(std::move(vertices));
  joined.setTriangles(std::move(triangles));
  joined.setNormals(std::move(normals));
  joined.setUVs(std::move(uvs));
  joined.define(*sceneWriter_);
  return joined.getId();
}

}  // namespace addin
