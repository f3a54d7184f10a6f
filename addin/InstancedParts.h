// What one press with instances shares between the placements of a part.
// The same part is the host's component: its name within its design (the
// host keeps component names unique in a design; the CAD and glTF readers
// make one component per repeated part). A part placed more than once is
// written once, before the document group, as definitions of its meshes in
// the component's own coordinates; each placement then writes "instance"
// objects that refer to them, with its own material, so placements that
// differ only in their appearance override share the meshes. Materials are
// defined once per scene, ahead of the first placement that uses them, and
// referred to by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/api/Design.h"
#include "sceneapi/FingerprintingSceneApi.h"
#include "scenemodel/Material.h"

namespace addin {

// Definition ids of one body's meshes, per face and per display mesh of the
// face; 0 where the mesh is written in full (one the check finds fault with,
// so that its error goes out with it as before).
using FaceMeshIds = std::vector<std::vector<int64_t>>;

struct InstancedPart {
  // Visible placements of the part in the design.
  std::size_t placements = 0;
  bool defined = false;
  // Per body of the component; empty for a hidden body.
  std::vector<FaceMeshIds> bodies;
  bool repeated() const { return placements > 1; }
};

struct InstancedPress {
  // The design's position among the document's products, and the
  // component's name.
  using PartKey = std::pair<std::size_t, std::string>;
  // A placement whose bodies go in full, in the order the stream writes them.
  struct SentInFull {
    InstancedPart* part;
    host::Ptr<host::Component> component;
    host::Ptr<host::Appearance> appearance;
    std::string appearanceKey;
  };

  std::map<PartKey, InstancedPart> parts;
  std::vector<SentInFull> sentInFull;
  // What a placement's bodies would write written out in full, by part and
  // received appearance: the same for every placement of that pair.
  std::map<std::pair<const InstancedPart*, std::string>, sceneapi::SceneFingerprint> fingerprints;
  // The pairs whose materials are defined.
  std::set<std::pair<const InstancedPart*, std::string>> materialsDefined;
  // The material defined under each name. A second material of a taken name
  // is written inline instead, so that no reference can reach the wrong one.
  std::map<std::string, const orv::Material*> materialNames;
  // The material of faces without any appearance, shared like the others.
  std::shared_ptr<orv::Material> generic;

  // The key of an appearance a placement received: none and each id differ.
  static std::string appearanceKey(const host::Appearance* appearance) {
    return appearance ? "#" + appearance->id() : std::string();
  }
};

}  // namespace addin
