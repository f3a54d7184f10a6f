#include "host/sim/CameraFit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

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

Matrix times(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      for (int k = 0; k < 4; ++k) m[4 * row + column] += a[4 * row + k] * b[4 * k + column];
    }
  }
  return m;
}

class BoundsWalk {
 public:
  explicit BoundsWalk(const DesignData& design) {
    for (const auto& component : design.components) byName_[component.name] = &component;
  }

  void walk(const std::string& name, const Matrix& placement, int depth, Bounds& bounds) const {
    const auto found = byName_.find(name);
    // A design file's tree is checked when it is read; a broken one shows less.
    if (found == byName_.end() || depth > kMaxDepth) return;
    const ComponentData& component = *found->second;
    for (const auto& body : component.bodies) {
      if (!body.visible) continue;
      for (const auto& face : body.faces) {
        for (const auto& mesh : face.meshes) addMesh(mesh, placement, bounds);
      }
    }
    for (const auto& occurrence : component.occurrences) {
      if (!occurrence.visible) continue;
      walk(occurrence.component, times(placement, occurrence.transform), depth + 1, bounds);
    }
  }

 private:
  // Only the nodes that triangles use: a mesh may carry unused ones.
  static void addMesh(const MeshData& mesh, const Matrix& m, Bounds& bounds) {
    const std::size_t nodes = mesh.coordinates.size() / 3;
    for (std::int32_t index : mesh.indices) {
      if (index < 0 || static_cast<std::size_t>(index) >= nodes) continue;
      const float* c = &mesh.coordinates[3 * static_cast<std::size_t>(index)];
      double p[3];
      for (int row = 0; row < 3; ++row) {
        p[row] = m[4 * row] * c[0] + m[4 * row + 1] * c[1] + m[4 * row + 2] * c[2] + m[4 * row + 3];
      }
      if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) bounds.add(p);
    }
  }

  std::map<std::string, const ComponentData*> byName_;
};

}  // namespace

CameraData fitCamera(const DocumentData& document, int modelingOrientation) {
  CameraData camera;
  Bounds bounds;
  for (const auto& product : document.products) {
    if (!product.design) continue;
    BoundsWalk(*product.design).walk(product.design->rootComponent, identityMatrix, 0, bounds);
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
