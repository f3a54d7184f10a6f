// A body's faces grouped by the appearance they are drawn with: each group
// becomes one appearance group of the scene, with one material.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "addin/HostAccess.h"
#include "host/api/Design.h"

namespace addin {

struct AppearanceGroup {
  // Null for the faces without any appearance, which get the default material.
  host::Ptr<host::Appearance> appearance;
  std::vector<host::Ptr<host::BRepFace>> faces;
  // Each face's position among the body's faces.
  std::vector<std::size_t> positions;
};

// In the order of the appearance ids (display names need not be unique, ids
// are), then the faces without any appearance. A face is drawn with its own
// appearance, else the body's, else the one the placement received.
inline std::vector<AppearanceGroup> appearanceGroups(const host::BRepBody& body,
                                                     const host::Ptr<host::Appearance>& received) {
  const auto inherited = bodyAppearance(body, received);
  std::map<std::string, AppearanceGroup> byAppearance;
  AppearanceGroup unresolved;
  auto faces = require(body.faces(), "faces of a body");
  for (std::size_t f = 0; f < faces->count(); ++f) {
    auto face = require(faces->item(f), "face");
    auto used = faceAppearance(*face, inherited);
    AppearanceGroup* group = &unresolved;
    if (used) {
      auto [entry, inserted] = byAppearance.try_emplace(used->id());
      if (inserted) entry->second.appearance = used;
      group = &entry->second;
    }
    group->faces.push_back(std::move(face));
    group->positions.push_back(f);
  }
  std::vector<AppearanceGroup> groups;
  groups.reserve(byAppearance.size() + 1);
  for (auto& [id, group] : byAppearance) groups.push_back(std::move(group));
  if (!unresolved.faces.empty()) groups.push_back(std::move(unresolved));
  return groups;
}

}  // namespace addin
