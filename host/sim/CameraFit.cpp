#include "host/sim/CameraFit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "host/sim/VectorMath.h"

namespace host::sim {

namespace {

constexpr int kMaxDepth = 1024;

struct Bounds {
  double low[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::infinity()};
  double high[3] = {-std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};
  bool empty() const { return !(low[0] <= high[0]); }
  void add(const double p[3]) {
    for (int k = 0; k < 3; ++k) {
      low[k] = std::min(low[k], p[k]);
      high[k] = std::max(high[k], p[k]);
    }
  }
};

// The bounds of each component in its own coordinates, worked out once per
// component however often it is placed: a design whose components each place
// the next twice would otherwise take a walk as long as all its placements.
// A placed component's box is turned with its placement and boxed again, which
// may be a little larger than the placed triangles: room enough for a view.
class BoundsWalk {
 public:
  explicit BoundsWalk(const DesignData& design) {
    for (const auto& component : design.components) byName_[component.name] = &component;
  }

  const Bounds& of(const std::string& name, int depth = 0) {
    static const Bounds kNone;
    const auto found = byName_.find(name);
    // A design file's tree is checked when it is read; a broken one shows less.
    if (found == byName_.end() || depth > kMaxDepth) return kNone;
    auto [entry, first] = done_.try_emplace(name);
    // Met again while its own bounds are being worked out: a loop shows nothing more.
    if (!first) return entry->second;
    Bounds bounds;
    const ComponentData& component = *found->second;
    for (const auto& body : component.bodies) {
      if (!body.visible) continue;
      for (const auto& face : body.faces) {
        for (const auto& mesh : face.meshes) addMesh(mesh, bounds);
      }
    }
    for (const auto& occurrence : component.occurrences) {
      if (!occurrence.visible) continue;
      const Bounds child = of(occurrence.component, depth + 1);
      if (child.empty()) continue;
      for (int corner = 0; corner < 8; ++corner) {
        const double c[3] = {corner & 1 ? child.high[0] : child.low[0],
                             corner & 2 ? child.high[1] : child.low[1],
                             corner & 4 ? child.high[2] : child.low[2]};
        addPoint(occurrence.transform, c, bounds);
      }
    }
    done_[name] = bounds;
    return done_[name];
  }

 private:
  static void addPoint(const Matrix& m, const double c[3], Bounds& bounds) {
    const Vec3 p = transformPoint(m, {c[0], c[1], c[2]});
    if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) bounds.add(p.data());
  }

  // Only the nodes that triangles use: a mesh may carry unused ones.
  static void addMesh(const MeshData& mesh, Bounds& bounds) {
    const std::size_t nodes = mesh.coordinates.size() / 3;
    for (std::int32_t index : mesh.indices) {
      if (index < 0 || static_cast<std::size_t>(index) >= nodes) continue;
      const float* c = &mesh.coordinates[3 * static_cast<std::size_t>(index)];
      const double p[3] = {c[0], c[1], c[2]};
      if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) bounds.add(p);
    }
  }

  std::map<std::string, const ComponentData*> byName_;
  std::map<std::string, Bounds> done_;
};

}  // namespace

CameraData fitCamera(const DocumentData& document, int modelingOrientation) {
  CameraData camera;
  Bounds bounds;
  for (const auto& product : document.products) {
    if (!product.design) continue;
    const Bounds design = BoundsWalk(*product.design).of(product.design->rootComponent);
    if (design.empty()) continue;
    bounds.add(design.low);
    bounds.add(design.high);
  }
  if (bounds.empty()) return camera;
  double centre[3], radius = 0;
  for (int k = 0; k < 3; ++k) {
    centre[k] = (bounds.low[k] + bounds.high[k]) / 2;
    radius += (bounds.high[k] - bounds.low[k]) * (bounds.high[k] - bounds.low[k]);
  }
  radius = std::sqrt(radius) / 2;
  if (!(radius > 0)) radius = 1;
  // Front, right and top: +z, +x, +y with Y up; -y, +x, +z with Z up.
  const bool zUp = modelingOrientation == 1;
  const double direction[3] = {1, zUp ? -1.0 : 1.0, 1};
  camera.up = zUp ? std::array<double, 3>{0, 0, 1} : std::array<double, 3>{0, 1, 0};
  // The sphere around the box fits the narrower side of the view, with a
  // little room.
  const double distance = 1.1 * radius / std::sin(camera.viewAngle / 2);
  for (int k = 0; k < 3; ++k) {
    camera.target[static_cast<std::size_t>(k)] = centre[k];
    camera.eye[static_cast<std::size_t>(k)] = centre[k] + distance * direction[k] / std::sqrt(3.0);
  }
  return camera;
}

}  // namespace host::sim
