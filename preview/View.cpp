/*
 * Implements the vector helpers and the View: a scene point goes through to_eye into the eye's
 * frame, then through to_picture into pixels, and project rejects points nearer than the near
 * plane. A View is built either by camera_view, from the scene's own camera, or by framing_view,
 * which fits every placed vertex in the picture; fit_near_plane then sets its near plane. Bounds,
 * framing and the near plane all read vertices through for_each_vertex, which takes each
 * placement's flat array three floats at a time, moves each point by the placement's world matrix
 * and skips results that are not finite.
 */
#include "preview/View.h"

#include <algorithm>
#include <cmath>

namespace preview {

Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(const Vec3& a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(const Vec3& a) { return std::sqrt(dot(a, a)); }

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFramingFovDegrees = 40;
constexpr double kFramingMargin = 0.9;  // the scene spans at most 90% of each side

bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Vec3 normalised(const Vec3& v) {
  double l = length(v);
  // A zero length gives the zero vector instead of dividing by zero; a NaN length fails the test
  // and does the same.
  return l > 0 ? v * (1 / l) : Vec3{};
}

// Right and up for a forward direction, with up as close to wanted_up as the
// forward direction allows.
void complete_frame(View& view, const Vec3& wanted_up) {
  Vec3 right = cross(view.forward, wanted_up);
  // Forward is a unit vector, so this length is |wanted_up| times the sine of the angle between
  // them; it is near zero when the two are parallel or wanted_up is zero.
  if (length(right) < 1e-9 * std::max(1.0, length(wanted_up))) {
    // Looking along the up vector: any perpendicular will do.
    Vec3 axis = std::fabs(view.forward.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    right = cross(view.forward, axis);
  }
  view.right = normalised(right);
  // Right and forward are unit length and perpendicular, so their cross product is already unit
  // length and needs no normalising.
  view.up = cross(view.right, view.forward);
}

// Indices 0, 4 and 8 give the x row, so the 16 values are read column by column; the translation
// in 12 to 14 is left out, as a direction must not move.
Vec3 direction_through(const Matrix& m, const Vec3& v) {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
          m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

template <typename Visit>
void for_each_vertex(const PreviewScene& scene, Visit&& visit) {
  for (const auto& placement : scene.placements) {
    const auto& v = placement.mesh->vertices;
    // A trailing one or two floats that do not make a whole point are ignored.
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
      Vec3 p = transform_point(placement.world, {v[i], v[i + 1], v[i + 2]});
      if (finite(p)) visit(p);
    }
  }
}

void set_aspect(View& view, double half_height) {
  view.half_height = half_height;
  // For example, half_height 0.364 in an 800 by 600 picture gives half_width 0.485.
  view.half_width = half_height * view.width / view.height;
}

}  // namespace

Vec3 View::to_eye(const Vec3& p) const {
  Vec3 d = p - eye;
  return {dot(d, right), dot(d, up), dot(d, forward)};
}

void View::to_picture(const Vec3& e, double& px, double& py) const {
  double sx, sy;
  if (orthographic) {
    sx = (e.x - centre_x) / half_width;
    sy = (e.y - centre_y) / half_height;
  } else {
    // Dividing by depth puts the edges of the picture at -1 and 1.
    sx = e.x / (e.z * half_width);
    sy = e.y / (e.z * half_height);
  }
  // Maps -1 to 1 onto 0 to width, and flips y because picture rows run down: sy = 1 gives py = 0,
  // the top row.
  px = (sx + 1) * 0.5 * width;
  py = (1 - sy) * 0.5 * height;
}

std::optional<std::pair<double, double>> View::project(const Vec3& p) const {
  Vec3 e = to_eye(p);
  // With a positive near, this also keeps z at or below zero away from the perspective divide.
  if (e.z < near) return std::nullopt;
  std::pair<double, double> at;
  to_picture(e, at.first, at.second);
  return at;
}

void Bounds::add(const Vec3& p) {
  // Bounds starts inverted, so the first point added sets both low and high.
  low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
  high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
}

Bounds scene_bounds(const PreviewScene& scene) {
  Bounds b;
  for_each_vertex(scene, [&](const Vec3& p) { b.add(p); });
  return b;
}

std::optional<View> camera_view(const SceneCamera& camera, int width, int height,
                                std::string& problem) {
  View view;
  view.width = width;
  view.height = height;
  Vec3 position = camera.position;
  // A look-at point takes precedence over the stored direction.
  Vec3 direction = camera.look_at ? *camera.look_at - camera.position : camera.direction;
  Vec3 up = camera.up;
  if (camera.transform) {
    position = transform_point(*camera.transform, position);
    direction = direction_through(*camera.transform, direction);
    up = direction_through(*camera.transform, up);
  }
  // A zero direction is refused because normalising it would leave forward zero.
  if (!finite(position) || !finite(direction) || !finite(up) || length(direction) == 0) {
    problem = "the camera \"" + camera.name + "\" has no usable position and direction";
    return std::nullopt;
  }
  view.eye = position;
  view.forward = normalised(direction);
  complete_frame(view, up);
  view.orthographic = camera.orthographic;
  if (camera.orthographic) {
    if (!camera.window) {
      problem = "the orthographic camera \"" + camera.name + "\" has no window";
      return std::nullopt;
    }
    const auto& w = *camera.window;
    // The window gives x from w[0] to w[2] and y from w[1] to w[3] in the eye's frame, matching
    // to_picture's use of centre_x and centre_y.
    double hw = (w[2] - w[0]) / 2, hh = (w[3] - w[1]) / 2;
    // Written as negations so that NaN and reversed windows fail too.
    if (!(hw > 0) || !(hh > 0) || !std::isfinite(hw) || !std::isfinite(hh)) {
      problem = "the orthographic camera \"" + camera.name + "\" has an empty window";
      return std::nullopt;
    }
    view.centre_x = (w[0] + w[2]) / 2;
    view.centre_y = (w[1] + w[3]) / 2;
    // The window grows about its centre to the picture's shape, never stretched.
    const double aspect = static_cast<double>(width) / height;
    // For example, a window 4 wide and 2 high (hw 2, hh 1) in a square picture has hw/hh = 2, not
    // below 1, so hh becomes 2 and the window 4 by 4.
    if (hw / hh < aspect) {
      hw = hh * aspect;
    } else {
      hh = hw / aspect;
    }
    view.half_width = hw;
    view.half_height = hh;
  } else {
    // The negated test also refuses a NaN field of view.
    if (!(camera.fov_degrees > 0 && camera.fov_degrees < 180)) {
      problem = "the camera \"" + camera.name + "\" has a field of view outside 0 to 180 degrees";
      return std::nullopt;
    }
    // Degrees times pi/360 is half the vertical angle in radians: 90 degrees gives half_height tan
    // 45° = 1.
    set_aspect(view, std::tan(camera.fov_degrees * kPi / 360));
  }
  return view;
}

View framing_view(const PreviewScene& scene, int width, int height) {
  View view;
  view.width = width;
  view.height = height;
  set_aspect(view, std::tan(kFramingFovDegrees * kPi / 360));
  const bool z_up = scene.up_vector == 2;
  const Vec3 world_up = z_up ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
  // From the right, in front and above: front is -Y when Z is up, +Z when Y is.
  const Vec3 from = z_up ? Vec3{1, -1.25, 0.9} : Vec3{1, 0.9, 1.25};
  // Forward points from the offset position back towards the origin.
  view.forward = normalised(from * -1);
  complete_frame(view, world_up);

  Bounds bounds = scene_bounds(scene);
  if (bounds.empty()) {
    // An empty scene: eye at distance 3 from the origin, looking at it.
    view.eye = normalised(from) * 3;
    return view;
  }
  const Vec3 centre = (bounds.low + bounds.high) * 0.5;
  // The floor keeps the minimum depth below positive when all vertices share one point.
  const double radius = std::max(length(bounds.high - bounds.low) / 2, 1e-9);
  const double mw = kFramingMargin * view.half_width, mh = kFramingMargin * view.half_height;

  // The eye sits at centre + right*ox + up*oy - forward*t. The distance t is
  // the least that keeps every vertex within the margin; the sideways offset
  // then centres what is seen, and t is fitted again.
  double ox = 0, oy = 0;
  auto fit = [&] {
    double t = -1e300;
    for_each_vertex(scene, [&](const Vec3& p) {
      Vec3 d = p - centre;
      const double a = dot(d, view.right) - ox, b = dot(d, view.up) - oy, e = dot(d, view.forward);
      // A vertex at depth t + e is inside the margin when |a| / (t + e) <= mw, that is t >= |a| /
      // mw - e, and likewise for b; the third term keeps every vertex at least a thousandth of the
      // radius ahead of the eye. The largest bound over all vertices is the least t.
      t = std::max({t, std::fabs(a) / mw - e, std::fabs(b) / mh - e, 1e-3 * radius - e});
    });
    return t;
  };
  double t = fit();
  for (int round = 0; round < 3; ++round) {
    double lx = 1e300, hx = -1e300, ly = 1e300, hy = -1e300;
    for_each_vertex(scene, [&](const Vec3& p) {
      Vec3 d = p - centre;
      const double z = dot(d, view.forward) + t;
      const double sx = (dot(d, view.right) - ox) / z, sy = (dot(d, view.up) - oy) / z;
      lx = std::min(lx, sx);
      hx = std::max(hx, sx);
      ly = std::min(ly, sy);
      hy = std::max(hy, sy);
    });
    // The midpoint of the projected slopes, times the distance t, is how far to move the eye
    // sideways to centre the seen extent; t is fitted again after each shift.
    ox += (lx + hx) / 2 * t;
    oy += (ly + hy) / 2 * t;
    t = fit();
  }
  view.eye = centre + view.right * ox + view.up * oy - view.forward * t;
  return view;
}

void fit_near_plane(View& view, const PreviewScene& scene) {
  // Starting at 0 means points behind the eye never set the depth.
  double deepest = 0;
  for_each_vertex(scene, [&](const Vec3& p) { deepest = std::max(deepest, view.to_eye(p).z); });
  // Depth is kept as 1/z in single precision: a near plane a hundred
  // thousandth of the scene's depth keeps it well resolved.
  view.near = deepest > 0 ? deepest * 1e-5 : 1e-9;
}

}  // namespace preview
