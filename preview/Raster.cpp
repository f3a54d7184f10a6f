/*
 * Draws a preview scene into a picture by software rasterisation at two by two samples per pixel.
 * The sample rows are split into bands sized to a memory bound. For each band, every placement's
 * triangles are moved into the eye's frame, cut at the near plane, depth tested and shaded into
 * the band's buffers, and the band is then averaged into the picture. Triangle statistics are
 * gathered on the first band only. A deadline can stop the work part way, leaving the rows not yet
 * resolved black.
 */
#include "preview/Raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/clock.h"

namespace preview {

// fraction_down runs from 0 at the top to 1 at the bottom; for example 0.275 gives the colour
// halfway between sky and horizon.
Colour background_colour(double fraction_down) {
  // Pale sky at the top, a light haze at the horizon just below the middle,
  // a soft warm grey ground at the bottom.
  const Colour sky{0.62f, 0.74f, 0.88f}, horizon{0.90f, 0.91f, 0.92f}, ground{0.58f, 0.56f, 0.53f};
  constexpr double kHorizon = 0.55;
  auto mix = [](const Colour& a, const Colour& b, double t) {
    const float k = static_cast<float>(std::clamp(t, 0.0, 1.0));
    return Colour{a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k};
  };
  if (fraction_down < kHorizon) return mix(sky, horizon, fraction_down / kHorizon);
  return mix(horizon, ground, (fraction_down - kHorizon) / (1 - kHorizon));
}

// Written as !(channel > 0) so that NaN also gives 0; the rest rounds to nearest, so 0.5 gives
// 128.
uint8_t to_byte(float channel) {
  if (!(channel > 0)) return 0;
  if (channel >= 1) return 255;
  return static_cast<uint8_t>(channel * 255.0f + 0.5f);
}

namespace {

// Buffers of one band of sample rows are kept under this size, so a large
// picture is drawn band by band instead of holding all its samples at once.
constexpr size_t kBandBytes = size_t{64} << 20;

// Red sits in the low byte, green next, blue third, and the top byte stays zero; resolve_band
// unpacks by shifting 8 bits per channel.
uint32_t pack(const Colour& c) {
  return uint32_t{to_byte(c.r)} | uint32_t{to_byte(c.g)} << 8 | uint32_t{to_byte(c.b)} << 16;
}

// A corner of a triangle after clipping: its place in the eye's frame and its
// weights of the original triangle's three corners.
struct Corner {
  Vec3 e;
  double w[3];
};

// The attributes of one source triangle as draw_scene gathers them. Each has_ flag tells shade
// whether to interpolate that array. face_normal is the unnormalised cross product in the eye's
// frame, used when no usable normals exist.
struct TriangleData {
  Vec3 normal[3];  // in the eye's frame, not normalised
  bool has_normals = false;
  float uv[3][2];
  bool has_uv = false;
  Colour colour[3];
  bool has_colours = false;
  Vec3 face_normal;
};

// Holds the colour and depth of one band of sample rows. start_band must come before any fill, and
// resolve_band after the band's last fill. covered_ keeps counting across bands. Sample
// coordinates are picture coordinates doubled.
class Rasteriser {
 public:
  Rasteriser(const View& view, int sample_width, int sample_height)
      : view_(view), sw_(sample_width), sh_(sample_height) {}

  void start_band(int first_row, int rows) {
    first_row_ = first_row;
    rows_ = rows;
    colour_.resize(static_cast<size_t>(sw_) * rows);
    // Depth starts at minus infinity so any finite depth key wins the first test.
    depth_.assign(static_cast<size_t>(sw_) * rows, -std::numeric_limits<float>::infinity());
    for (int y = 0; y < rows; ++y) {
      // The gradient is taken over the whole sample height sh_, not the band, so bands join
      // without a seam.
      uint32_t bg = pack(background_colour((first_row + y + 0.5) / sh_));
      std::fill_n(colour_.begin() + static_cast<ptrdiff_t>(y) * sw_, sw_, bg);
    }
  }

  // Averages each 2 by 2 block of samples into one pixel of the picture.
  void resolve_band(Picture& picture) const {
    // Rows are taken in pairs; draw_scene keeps bands an even number of rows, so a pixel's two
    // sample rows never fall in different bands. For example, first_row_ 100 and y 4 give pixel
    // row 52.
    for (int y = 0; y + 1 < rows_; y += 2) {
      const int py = (first_row_ + y) / 2;
      if (py >= picture.height) break;
      const uint32_t* a = &colour_[static_cast<size_t>(y) * sw_];
      const uint32_t* b = a + sw_;
      uint8_t* out = &picture.rgb[static_cast<size_t>(py) * picture.width * 3];
      for (int px = 0; px < picture.width; ++px) {
        const uint32_t s[4] = {a[2 * px], a[2 * px + 1], b[2 * px], b[2 * px + 1]};
        for (int ch = 0; ch < 3; ++ch) {
          unsigned sum = 0;
          for (uint32_t v : s) sum += (v >> (8 * ch)) & 0xff;
          // Adding 2 rounds to nearest: samples 1, 2, 2, 2 sum to 7 and give 2.
          out[3 * px + ch] = static_cast<uint8_t>((sum + 2) / 4);
        }
      }
    }
  }

  // Draws one triangle given by its clipped corners.
  void fill(const Corner& c0, const Corner& c1, const Corner& c2, const TriangleData& t,
            const SurfaceColour& surface, const Picture* texture) {
    const Corner* c[3] = {&c0, &c1, &c2};
    double x[3], y[3], key[3], inv[3];
    for (int i = 0; i < 3; ++i) {
      view_.to_picture(c[i]->e, x[i], y[i]);
      x[i] *= 2;
      y[i] *= 2;
      // key grows toward the viewer so the depth test keeps the largest. Under perspective it is
      // 1/z, with z positive in front. inv holds the 1/z used later to correct the weights, which
      // is 1 for an orthographic view.
      if (view_.orthographic) {
        key[i] = -c[i]->e.z;
        inv[i] = 1;
      } else {
        key[i] = inv[i] = 1 / c[i]->e.z;
      }
    }
    // Twice the signed area in sample units; its sign is the winding, and both windings are drawn.
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (!(std::fabs(area) > 1e-12)) return;  // seen edge on
    const double lo_x = std::min({x[0], x[1], x[2]}), hi_x = std::max({x[0], x[1], x[2]});
    const double lo_y = std::min({y[0], y[1], y[2]}), hi_y = std::max({y[0], y[1], y[2]});
    // Drops triangles whose bounds miss the band's sample rows or the sample width.
    if (!(hi_x >= 0 && lo_x <= sw_ && hi_y >= first_row_ && lo_y <= first_row_ + rows_)) return;
    // Clamped before the conversion: a triangle may reach far past the picture.
    const int x0 = static_cast<int>(std::max(0.0, std::floor(lo_x - 0.5)));
    const int x1 = static_cast<int>(std::min(sw_ - 1.0, std::ceil(hi_x - 0.5)));
    const int y0 = static_cast<int>(std::max<double>(first_row_, std::floor(lo_y - 0.5)));
    const int y1 = static_cast<int>(std::min(first_row_ + rows_ - 1.0, std::ceil(hi_y - 0.5)));
    if (x0 > x1 || y0 > y1) return;
    const double sign = area > 0 ? 1 : -1;
    const double inv_area = 1 / std::fabs(area);
    // Edge functions, each positive inside, stepped across the rows.
    double ax[3], ay[3], base[3];
    // Edge i runs from corner j to corner k, opposite corner i. It is evaluated at the centre of
    // sample (x0, y0) and flipped by sign so inside is positive for either winding; e[i] divided
    // by the area is then corner i's screen weight. ax is its step per column, ay its step per
    // row.
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3, k = (i + 2) % 3;
      ax[i] = -(y[k] - y[j]) * sign;
      ay[i] = (x[k] - x[j]) * sign;
      base[i] = ((x[k] - x[j]) * (y0 + 0.5 - y[j]) - (y[k] - y[j]) * (x0 + 0.5 - x[j])) * sign;
    }
    for (int sy = y0; sy <= y1; ++sy) {
      double e[3];
      for (int i = 0; i < 3; ++i) e[i] = base[i] + ay[i] * (sy - y0);
      size_t row = static_cast<size_t>(sy - first_row_) * sw_;
      for (int sx = x0; sx <= x1; ++sx, e[0] += ax[0], e[1] += ax[1], e[2] += ax[2]) {
        // A sample exactly on an edge, where e is 0, counts as inside.
        if (e[0] < 0 || e[1] < 0 || e[2] < 0) continue;
        const double l0 = e[0] * inv_area, l1 = e[1] * inv_area, l2 = e[2] * inv_area;
        // Interpolating key linearly across the screen is exact, because 1/z under perspective and
        // z under an orthographic view both vary linearly in screen space.
        const float depth = static_cast<float>(l0 * key[0] + l1 * key[1] + l2 * key[2]);
        float& held = depth_[row + sx];
        // Negated so that a NaN depth is also rejected.
        if (!(depth > held)) continue;
        held = depth;
        // Weights of the original corners, corrected for perspective.
        const double q0 = l0 * inv[0], q1 = l1 * inv[1], q2 = l2 * inv[2];
        const double s = 1 / (q0 + q1 + q2);
        double w[3];
        for (int k = 0; k < 3; ++k) {
          w[k] = (q0 * c[0]->w[k] + q1 * c[1]->w[k] + q2 * c[2]->w[k]) * s;
        }
        colour_[row + sx] = pack(shade(w, t, surface, texture));
        // Counts every sample written, including ones later overdrawn.
        ++covered_;
      }
    }
  }

  size_t covered() const { return covered_; }

 private:
  // A texture sample takes precedence over vertex colours; vertex colours are used whenever the
  // triangle carries them and no texture applies. The diffuse colour is the fallback.
  static Colour shade(const double w[3], const TriangleData& t, const SurfaceColour& surface,
                      const Picture* texture) {
    Colour base = surface.diffuse;
    if (texture && t.has_uv) {
      double u = w[0] * t.uv[0][0] + w[1] * t.uv[1][0] + w[2] * t.uv[2][0];
      double v = w[0] * t.uv[0][1] + w[1] * t.uv[1][1] + w[2] * t.uv[2][1];
      if (std::isfinite(u) && std::isfinite(v)) {
        // Wraps to [0, 1) so textures repeat: 1.25 becomes 0.25 and -0.25 becomes 0.75.
        u -= std::floor(u);
        v -= std::floor(v);
        // min guards against u rounding up to exactly 1. v is flipped so v near 0 reads the bottom
        // row; with width 256, u 0.25 reads column 64.
        const int tx = std::min(texture->width - 1, static_cast<int>(u * texture->width));
        const int ty = std::min(texture->height - 1, static_cast<int>((1 - v) * texture->height));
        const uint8_t* p = &texture->rgb[(static_cast<size_t>(ty) * texture->width + tx) * 3];
        base = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
      }
    } else if (t.has_colours) {
      base = {
          static_cast<float>(w[0] * t.colour[0].r + w[1] * t.colour[1].r + w[2] * t.colour[2].r),
          static_cast<float>(w[0] * t.colour[0].g + w[1] * t.colour[1].g + w[2] * t.colour[2].g),
          static_cast<float>(w[0] * t.colour[0].b + w[1] * t.colour[1].b + w[2] * t.colour[2].b)};
    }
    // Lighting is a headlight along the view axis. fabs lights both sides alike, and the cosine to
    // the axis sets the share of kHeadlight added to kAmbient.
    Vec3 n = t.face_normal;
    if (t.has_normals) {
      Vec3 m = t.normal[0] * w[0] + t.normal[1] * w[1] + t.normal[2] * w[2];
      if (length(m) > 0) n = m;
    }
    const double ln = length(n);
    const float facing = ln > 0 ? static_cast<float>(std::fabs(n.z) / ln) : 1.0f;
    const float light = kAmbient + kHeadlight * facing;
    return {base.r * light, base.g * light, base.b * light};
  }

  // Held by reference: the View must outlive the Rasteriser.
  const View& view_;
  int sw_, sh_;
  int first_row_ = 0, rows_ = 0;
  std::vector<uint32_t> colour_;
  std::vector<float> depth_;
  size_t covered_ = 0;
};

// The 3 by 3 part of m with each row scaled by the view frame, and the cofactor
// matrix for normals: proportional to the inverse transpose, and defined even
// for a flat transform.
struct PlacementFrame {
  double a[12];  // scene point of the mesh -> eye frame (rows x, y, z; column 3 the offset)
  double n[9];   // mesh normal -> eye frame
};

// m is stored column by column, so row r, column c of its 3 by 3 part is m[c * 4 + r]. Each row of
// a is a view axis times that part, and its offset is that axis dotted with the translation less
// the eye.
PlacementFrame frame_of(const Matrix& m, const View& view) {
  const Vec3 axes[3] = {view.right, view.up, view.forward};
  // World = M3 p + t; eye = R (world - eye).
  double m3[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m3[r][c] = m[c * 4 + r];
  }
  const Vec3 t{m[12] - view.eye.x, m[13] - view.eye.y, m[14] - view.eye.z};
  double cof[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // The cyclic indices produce signed cofactors with no separate sign term; for r 0 and c 1
      // this gives m3[1][2] m3[2][0] - m3[1][0] m3[2][2]. A negative determinant flips the
      // normals, which shade's fabs ignores.
      const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      cof[r][c] = m3[r1][c1] * m3[r2][c2] - m3[r1][c2] * m3[r2][c1];
    }
  }
  PlacementFrame f;
  for (int r = 0; r < 3; ++r) {
    const double ax[3] = {axes[r].x, axes[r].y, axes[r].z};
    for (int c = 0; c < 3; ++c) {
      f.a[r * 4 + c] = ax[0] * m3[0][c] + ax[1] * m3[1][c] + ax[2] * m3[2][c];
      f.n[r * 3 + c] = ax[0] * cof[0][c] + ax[1] * cof[1][c] + ax[2] * cof[2][c];
    }
    f.a[r * 4 + 3] = dot(axes[r], t);
  }
  return f;
}

// p points at three floats: x, y, z of one vertex.
Vec3 apply_point(const PlacementFrame& f, const float* p) {
  return {f.a[0] * p[0] + f.a[1] * p[1] + f.a[2] * p[2] + f.a[3],
          f.a[4] * p[0] + f.a[5] * p[1] + f.a[6] * p[2] + f.a[7],
          f.a[8] * p[0] + f.a[9] * p[1] + f.a[10] * p[2] + f.a[11]};
}

Vec3 apply_normal(const PlacementFrame& f, const float* n) {
  return {f.n[0] * n[0] + f.n[1] * n[1] + f.n[2] * n[2],
          f.n[3] * n[0] + f.n[4] * n[1] + f.n[5] * n[2],
          f.n[6] * n[0] + f.n[7] * n[1] + f.n[8] * n[2]};
}

bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A negative index is rejected before the cast to unsigned.
bool in_range(int32_t index, size_t count) {
  return index >= 0 && static_cast<size_t>(index) < count;
}

// Cuts the triangle at the near plane: 0, 3 or 4 corners remain.
int clip_near(const Corner in[3], double near, Corner out[4]) {
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    const Corner& a = in[i];
    const Corner& b = in[(i + 1) % 3];
    const bool a_in = a.e.z >= near, b_in = b.e.z >= near;
    if (a_in) out[n++] = a;
    if (a_in != b_in) {
      const double s = (near - a.e.z) / (b.e.z - a.e.z);
      Corner c;
      c.e = a.e + (b.e - a.e) * s;
      c.e.z = near;
      for (int k = 0; k < 3; ++k) c.w[k] = a.w[k] + (b.w[k] - a.w[k]) * s;
      out[n++] = c;
    }
  }
  return n;
}

}  // namespace

// A deadline_ms of 0 means no deadline. The textures callable may be empty, and a null result
// means no texture.
DrawStats draw_scene(const PreviewScene& scene, const View& view, const TextureLookup& textures,
                     Picture& picture, uint64_t deadline_ms) {
  DrawStats stats;
  // The clock is asked every few triangles: one large triangle costs at most
  // a band of samples.
  constexpr unsigned kTrianglesPerClockCheck = 64;
  unsigned until_check = 0;
  auto past_deadline = [&] {
    // until_check starts at 0, so the first triangle asks the clock; after that it is asked again
    // after each 64 further triangles.
    if (deadline_ms == 0 || until_check-- > 0) return false;
    until_check = kTrianglesPerClockCheck;
    return platform::tick_milliseconds() >= deadline_ms;
  };
  picture.width = view.width;
  picture.height = view.height;
  picture.rgb.assign(static_cast<size_t>(view.width) * view.height * 3, 0);
  const int sw = 2 * view.width, sh = 2 * view.height;
  const size_t row_bytes = static_cast<size_t>(sw) * (sizeof(uint32_t) + sizeof(float));
  // For example, width 1920 gives sw 3840 and 30720 bytes a row. 64 MiB holds 2184 such rows, so a
  // 1080 row picture (2160 sample rows) is one band. At least 2 rows are taken, and clearing the
  // low bit keeps the count even.
  int band_rows =
      static_cast<int>(std::min<size_t>(sh, std::max<size_t>(2, kBandBytes / row_bytes)));
  band_rows &= ~1;

  // Textures are looked up once per placement, not once per band.
  std::vector<const Picture*> placement_textures(scene.placements.size(), nullptr);
  for (size_t i = 0; i < scene.placements.size(); ++i) {
    const auto& name = scene.placements[i].surface.texture;
    if (!name.empty() && textures) placement_textures[i] = textures(name);
  }

  Rasteriser raster(view, sw, sh);
  for (int first = 0; first < sh; first += band_rows) {
    // Every band replays every triangle, so counting only on the first keeps each triangle counted
    // once.
    const bool counting = first == 0;
    raster.start_band(first, std::min(band_rows, sh - first));
    for (size_t pi = 0; pi < scene.placements.size(); ++pi) {
      const Placement& placement = scene.placements[pi];
      // placement.mesh must not be null here.
      const Mesh& mesh = *placement.mesh;
      const PlacementFrame frame = frame_of(placement.world, view);
      const size_t vertex_count = mesh.vertices.size() / 3;
      // Each array is used only when its length matches exactly. Per-corner indices win over
      // per-vertex arrays.
      const bool normals_by_corner =
          !mesh.triangles_norm.empty() && mesh.triangles_norm.size() == mesh.triangles.size();
      const bool normals_by_vertex = !normals_by_corner && !mesh.normals.empty() &&
                                     mesh.normals.size() == mesh.vertices.size();
      const bool uv_by_corner =
          !mesh.triangles_uv.empty() && mesh.triangles_uv.size() == mesh.triangles.size();
      const bool uv_by_vertex =
          !uv_by_corner && !mesh.uv_tex.empty() && mesh.uv_tex.size() / 2 == vertex_count;
      const bool colours = !mesh.vcolors.empty() && mesh.vcolors.size() == mesh.vertices.size();
      const size_t normal_count = mesh.normals.size() / 3, uv_count = mesh.uv_tex.size() / 2;
      const Picture* texture = placement_textures[pi];

      // Indices left over after the last whole triangle make no triangle.
      if (counting && mesh.triangles.size() % 3 != 0) ++stats.triangles_skipped;
      for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
        if (past_deadline()) {
          stats.out_of_time = true;
          return stats;
        }
        const int32_t idx[3] = {mesh.triangles[t], mesh.triangles[t + 1], mesh.triangles[t + 2]};
        if (!in_range(idx[0], vertex_count) || !in_range(idx[1], vertex_count) ||
            !in_range(idx[2], vertex_count)) {
          if (counting) ++stats.triangles_skipped;
          continue;
        }
        Corner corners[3];
        for (int k = 0; k < 3; ++k) {
          corners[k].e = apply_point(frame, &mesh.vertices[static_cast<size_t>(idx[k]) * 3]);
          // Each corner starts with a unit weight on itself, so after clipping the weights are
          // weights of the source triangle's corners.
          corners[k].w[0] = corners[k].w[1] = corners[k].w[2] = 0;
          corners[k].w[k] = 1;
        }
        const Vec3 ab = corners[1].e - corners[0].e, ac = corners[2].e - corners[0].e;
        const Vec3 face = cross(ab, ac);
        const double area2 = dot(face, face);
        // Degenerate: no area, or so thin that its corners are in one line to
        // within rounding.
        if (!finite(corners[0].e) || !finite(corners[1].e) || !finite(corners[2].e) ||
            !std::isfinite(area2) || !(area2 > 1e-12 * dot(ab, ab) * dot(ac, ac))) {
          if (counting) ++stats.triangles_skipped;
          continue;
        }
        // Counted even if it then lies wholly behind the near plane or off the picture.
        if (counting) ++stats.triangles_drawn;
        if (corners[0].e.z < view.near && corners[1].e.z < view.near &&
            corners[2].e.z < view.near) {
          continue;
        }

        TriangleData data;
        data.face_normal = face;
        if (normals_by_corner || normals_by_vertex) {
          data.has_normals = true;
          for (int k = 0; k < 3; ++k) {
            // One bad normal index drops normals for the whole triangle, which then uses its face
            // normal.
            const int32_t n = normals_by_corner ? mesh.triangles_norm[t + k] : idx[k];
            if (!in_range(n, normal_count)) {
              data.has_normals = false;
              break;
            }
            data.normal[k] = apply_normal(frame, &mesh.normals[static_cast<size_t>(n) * 3]);
          }
        }
        // Texture coordinates are gathered only when a texture was found.
        if (texture && (uv_by_corner || uv_by_vertex)) {
          data.has_uv = true;
          for (int k = 0; k < 3; ++k) {
            const int32_t u = uv_by_corner ? mesh.triangles_uv[t + k] : idx[k];
            if (!in_range(u, uv_count)) {
              data.has_uv = false;
              break;
            }
            data.uv[k][0] = mesh.uv_tex[static_cast<size_t>(u) * 2];
            data.uv[k][1] = mesh.uv_tex[static_cast<size_t>(u) * 2 + 1];
          }
        }
        if (colours) {
          data.has_colours = true;
          for (int k = 0; k < 3; ++k) {
            // Indexed by vertex; the size check on vcolors and the index check above keep this in
            // bounds.
            const float* c = &mesh.vcolors[static_cast<size_t>(idx[k]) * 3];
            data.colour[k] = {c[0], c[1], c[2]};
          }
        }

        Corner clipped[4];
        const int n = clip_near(corners, view.near, clipped);
        // A fan from the first corner: 3 corners make one triangle, 4 make (0, 1, 2) and (0, 2,
        // 3).
        for (int k = 1; k + 1 < n; ++k) {
          raster.fill(clipped[0], clipped[k], clipped[k + 1], data, placement.surface, texture);
        }
      }
    }
    // Resolved only after all placements, once the band's depth tests are final.
    raster.resolve_band(picture);
  }
  // Reached only when drawing finishes; an early return leaves samples_covered at its default.
  stats.samples_covered = raster.covered();
  return stats;
}

}  // namespace preview
