// How the preview looks at a scene: an eye with an orthonormal frame and a
// perspective or orthographic projection onto a picture of given pixels.
//
// Picture coordinates run from the top-left corner, x to the right and y
// down, in pixels; pixel (i, j) covers [i, i+1) by [j, j+1).
#pragma once

#include <optional>
#include <string>

#include "preview/PreviewScene.h"

namespace preview {

Vec3 operator+(const Vec3& a, const Vec3& b);
Vec3 operator-(const Vec3& a, const Vec3& b);
Vec3 operator*(const Vec3& a, double k);
double dot(const Vec3& a, const Vec3& b);
Vec3 cross(const Vec3& a, const Vec3& b);
double length(const Vec3& a);

struct View {
  bool orthographic = false;
  Vec3 eye;
  Vec3 right, up, forward;  // orthonormal; forward points into the scene
  // Half the picture's extent on the plane at distance 1 (perspective), or
  // in scene units (orthographic), and where the orthographic window centres.
  double half_width = 1, half_height = 1;
  double centre_x = 0, centre_y = 0;
  double near = 1e-6;  // nothing closer to the eye than this is drawn
  int width = 0, height = 0;

  // Scene point in the eye's frame: x right, y up, z the distance ahead.
  Vec3 to_eye(const Vec3& p) const;
  // Picture position of a point in the eye's frame (z must be above 0 for a
  // perspective view).
  void to_picture(const Vec3& e, double& px, double& py) const;
  // Picture position of a scene point; empty when it is behind the near plane.
  std::optional<std::pair<double, double>> project(const Vec3& p) const;
};

struct Bounds {
  Vec3 low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
  bool empty() const { return low.x > high.x; }
  void add(const Vec3& p);
};

// The finite world positions of every placed vertex.
Bounds scene_bounds(const PreviewScene& scene);

// The scene's own camera for a picture of width by height. Empty, with the
// reason, when the camera cannot be used (no direction, not finite).
std::optional<View> camera_view(const SceneCamera& camera, int width, int height,
                                std::string& problem);

// A three-quarter view from above and in front, up along Z when up_vector is
// 2 and along Y otherwise, placed so that every vertex of the scene is inside
// the picture with a small margin.
View framing_view(const PreviewScene& scene, int width, int height);

// Sets the near plane from how deep the scene reaches ahead of the eye.
void fit_near_plane(View& view, const PreviewScene& scene);

}  // namespace preview
