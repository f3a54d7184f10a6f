// What the preview draws of a scene: every placed triangle mesh with its
// world transform and the colour source of its material, the cameras, and
// the import options that matter for a picture. It is filled by replaying
// the scene text through the scene API; everything else the text holds
// (modules, lights, attributes, progress) is passed over.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace livelink {
struct ReadError;
}

namespace preview {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

// A 4 by 4 matrix in the scene's storage order: column by column, so the
// translation sits at 12 to 14.
using Matrix = std::array<double, 16>;
Matrix identity_matrix();
Matrix multiply(const Matrix& a, const Matrix& b);  // a applied after b
Vec3 transform_point(const Matrix& m, const Vec3& p);

struct Colour {
  float r = 0, g = 0, b = 0;
};

// The arrays of one triangle mesh, as the geometry block carries them.
struct Mesh {
  std::vector<float> vertices;
  std::vector<int32_t> triangles;
  std::vector<float> uv_tex;
  std::vector<int32_t> triangles_uv;
  std::vector<float> normals;
  std::vector<int32_t> triangles_norm;
  std::vector<float> vcolors;
  size_t bytes() const;
};

// Where a surface takes its colour from. A texture or vertex colours linked
// to the diffuse input replace the diffuse colour where they are available.
struct SurfaceColour {
  Colour diffuse{0.75f, 0.5f, 0.5f};
  std::string texture;          // file name as the scene gives it
  bool vertex_colours = false;  // the diffuse input is a vertex colour shader
};

struct Placement {
  std::shared_ptr<const Mesh> mesh;
  Matrix world = identity_matrix();
  SurfaceColour surface;
};

struct SceneCamera {
  std::string name;
  bool orthographic = false;
  double fov_degrees = 60;                      // full vertical angle of a perspective camera
  std::optional<std::array<double, 4>> window;  // x min, y min, x max, y max
  Vec3 position{0, 0, 0};
  Vec3 direction{0, 0, -1};
  Vec3 up{0, 1, 0};
  std::optional<Vec3> look_at;
  std::optional<Matrix> transform;
};

struct PreviewScene {
  std::vector<Placement> placements;
  std::vector<SceneCamera> cameras;
  std::string use_camera;     // "import_use_camera"
  int up_vector = 0;          // "import_up_vector": 2 is Z up, anything else Y up
  int unknown_instances = 0;  // instance geometries whose definition is missing

  // The camera to draw through: the one the import options name, else the
  // first; null when the scene has none.
  const SceneCamera* camera() const;
  size_t mesh_bytes() const;
};

// Reads the scene text into scene. False with the reader's error (line and
// reason) when the text does not read.
bool read_preview_scene(std::string_view text, PreviewScene& scene, livelink::ReadError* error);

}  // namespace preview
