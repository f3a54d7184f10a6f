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

// The definition ids of one body's appearance groups, by the positions of
// the faces each holds: the faces' meshes joined into one mesh, so that a
// placement writes one instance per appearance group (the renderer joins the
// objects of a group on import all the same); 0 where the group is written
// in full. Placements whose appearance override groups the faces alike
// share the definitions.
using BodyDefinitions = std::map<std::vector<std::size_t>, int64_t>;

struct InstancedPart {
  // Visible placements of the part in the design.
  std::size_t placements = 0;
  // Per body of the component, once anything of the part is defined.
  std::vector<BodyDefinitions> bodies;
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
  // The pairs whose materials and definitions are written.
  std::set<std::pair<const InstancedPart*, std::string>> defined;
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
