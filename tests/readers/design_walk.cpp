/*
 * Walks a design's component tree from its root, listing every body with its accumulated
 * placement, occurrence path, handed-down appearance and visibility, and measures placed meshes:
 * signed volume, surface area and how far stored normals agree with triangle winding. Triangle
 * loops take indices three at a time and ignore a trailing one or two. Lookups of components and
 * appearances by name or id are linear and return the first match.
 */
#include "design_walk.h"

#include <cmath>
#include <functional>

namespace readers_test {

using namespace host::sim;

namespace {

// Reads three consecutive floats as a point and maps it through m.
Vec3 place(const Matrix& m, const float* p) { return transformPoint(m, {p[0], p[1], p[2]}); }

template <class F>
void forEachTriangle(const PlacedBody& placed, F f) {
  for (const auto& face : placed.body->faces) {
    for (const auto& mesh : face.meshes) {
      for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        std::array<std::array<double, 3>, 3> corner;
        for (int k = 0; k < 3; ++k) {
          corner[k] = place(placed.transform,
                            &mesh.coordinates[3 * static_cast<std::size_t>(mesh.indices[i + k])]);
        }
        f(corner[0], corner[1], corner[2]);
      }
    }
  }
}

}  // namespace

// Null when no component has the name, so callers must check; with duplicate names the first wins.
const ComponentData* component(const DesignData& design, const std::string& name) {
  for (const auto& c : design.components) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::vector<PlacedBody> placedBodies(const DesignData& design) {
  std::vector<PlacedBody> out;
  // Depth first: a component's own bodies come before those of its occurrences, in occurrence
  // order. The transform multiplies parent by child, received is only the nearest occurrence's
  // appearance rather than one inherited from further up, and visibility is the AND of every
  // occurrence on the path and the body itself.
  std::function<void(const ComponentData&, const std::string&, const Matrix&, const std::string&,
                     bool)>
      walk = [&](const ComponentData& c, const std::string& path, const Matrix& m,
                 const std::string& received, bool visible) {
        for (const auto& body : c.bodies)
          out.push_back({path, &body, m, received, visible && body.visible});
        for (const auto& o : c.occurrences) {
          const ComponentData* child = component(design, o.component);
          // Occurrences naming no component are skipped without notice.
          if (child)
            walk(*child, path + "/" + o.name, multiply(m, o.transform), o.appearance,
                 visible && o.visible);
        }
      };
  // A design whose root component is missing yields an empty list.
  if (const ComponentData* root = component(design, design.rootComponent)) {
    walk(*root, "", identityMatrix, "", true);
  }
  return out;
}

double signedVolume(const PlacedBody& placed) {
  double volume = 0;
  forEachTriangle(placed, [&](const auto& a, const auto& b, const auto& c) {
    const auto n = cross(b, c);
    // Each triangle adds the signed volume of the tetrahedron it spans with the origin, a·(b×c)/6;
    // summed over a closed mesh this is the enclosed volume wherever the origin lies.
    volume += (a[0] * n[0] + a[1] * n[1] + a[2] * n[2]) / 6;
  });
  return volume;
}

double meshArea(const PlacedBody& placed) {
  double area = 0;
  forEachTriangle(placed, [&](const auto& a, const auto& b, const auto& c) {
    // Half the cross product's length is the triangle's area: a unit right triangle gives
    // |(0,0,1)|/2 = 0.5.
    const auto n = cross(minus(b, a), minus(c, a));
    area += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
  });
  return area;
}

// Uses the body's own coordinates, not a placement. Each triangle casts one vote per corner, so a
// quad of two triangles gives six; a zero dot, as for a degenerate triangle, counts as
// disagreeing, and a body without triangles gives 0.
double normalsAgreeingWithWinding(const BodyData& body) {
  std::size_t agreeing = 0, all = 0;
  for (const auto& face : body.faces) {
    for (const auto& mesh : face.meshes) {
      for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        std::array<std::array<double, 3>, 3> p;
        for (int k = 0; k < 3; ++k) {
          const auto at = 3 * static_cast<std::size_t>(mesh.indices[i + k]);
          p[k] = {mesh.coordinates[at], mesh.coordinates[at + 1], mesh.coordinates[at + 2]};
        }
        const auto n = cross(minus(p[1], p[0]), minus(p[2], p[0]));
        for (int k = 0; k < 3; ++k) {
          const auto at = 3 * static_cast<std::size_t>(mesh.indices[i + k]);
          const double dot =
              n[0] * mesh.normals[at] + n[1] * mesh.normals[at + 1] + n[2] * mesh.normals[at + 2];
          agreeing += dot > 0 ? 1 : 0;
          ++all;
        }
      }
    }
  }
  return all ? static_cast<double>(agreeing) / static_cast<double>(all) : 0;
}

std::array<int, 4> appearanceColour(const HostData& host, const std::string& id) {
  for (const auto& a : host.document->appearances) {
    // Appearances sharing an id are all searched until one holds a colour.
    if (a.id != id) continue;
    for (const auto& p : a.properties) {
      if (p.kind == PropertyData::Kind::Color && p.color) return *p.color;
    }
  }
  return {-1, -1, -1, -1};
}

std::string appearanceName(const HostData& host, const std::string& id) {
  for (const auto& a : host.document->appearances) {
    if (a.id == id) return a.name;
  }
  // Also returned for an empty id unless some appearance has that id.
  return "(none)";
}

}  // namespace readers_test
