// The few vector and matrix operations the stand-in host, the design readers
// and their tests need, on the host's own types: a point or direction as
// three doubles, a transform as the rows of a 4x4 matrix.
#pragma once

#include <array>
#include <cmath>

namespace host::sim {

using Vec3 = std::array<double, 3>;

// Rows of a 4x4 matrix: cell (row, column) is at 4 * row + column.
using Matrix = std::array<double, 16>;
inline constexpr Matrix identityMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

inline Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline double length(const Vec3& a) { return std::sqrt(dot(a, a)); }

// The point p moved by m (its last row taken as 0 0 0 1).
inline Vec3 transformPoint(const Matrix& m, const Vec3& p) {
  Vec3 out;
  for (int row = 0; row < 3; ++row) {
    out[row] = m[4 * row] * p[0] + m[4 * row + 1] * p[1] + m[4 * row + 2] * p[2] + m[4 * row + 3];
  }
  return out;
}

// The transform that applies b, then a.
inline Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix product{};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[4 * row + k] * b[4 * k + column];
      product[4 * row + column] = sum;
    }
  }
  return product;
}

}  // namespace host::sim
