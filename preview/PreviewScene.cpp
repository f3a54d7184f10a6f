/*
 * Turns a scene text into a PreviewScene of cameras and placed meshes. read_preview_scene hands
 * the text to the scene reader with a Collector, which receives begin, end and parameter calls and
 * keeps a stack of Frames, one per open block. Groups build up transforms into a world matrix,
 * objects gather a triangle mesh or an instance reference, and materials and shaders resolve to a
 * SurfaceColour. Each object that is placed becomes a Placement when it ends. Matrices are 4x4
 * column-major, with element col*4+row.
 */
#include "preview/PreviewScene.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include "sceneapi/NullSceneApi.h"
#include "sceneapi/SceneFormat.h"
#include "sceneapi/orvScene_api.h"
#include "sceneapi/text/SceneTextReader.h"

namespace preview {

Matrix identity_matrix() {
  Matrix m{};
  m[0] = m[5] = m[10] = m[15] = 1.0;
  return m;
}

Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      // r = a*b with both stored by column, so a point transformed by r is transformed by b first,
      // then by a.
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[col * 4 + k];
      r[col * 4 + row] = sum;
    }
  }
  return r;
}

Vec3 transform_point(const Matrix& m, const Vec3& p) {
  // Elements 12 to 14 are the translation; the bottom row is ignored, so there is no perspective
  // divide.
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
          m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

size_t Mesh::bytes() const {
  // Counts four bytes per stored entry across all seven arrays.
  return 4 * (vertices.size() + triangles.size() + uv_tex.size() + triangles_uv.size() +
              normals.size() + triangles_norm.size() + vcolors.size());
}

const SceneCamera* PreviewScene::camera() const {
  if (cameras.empty()) return nullptr;
  // Falls back to the first camera when use_camera is empty or matches no camera; the result is
  // null only when there are no cameras.
  if (!use_camera.empty()) {
    for (const auto& c : cameras) {
      if (c.name == use_camera) return &c;
    }
  }
  return &cameras.front();
}

size_t PreviewScene::mesh_bytes() const {
  // A mesh placed several times (instances) is held once.
  std::unordered_map<const Mesh*, size_t> seen;
  // emplace keeps the first entry per pointer, so a mesh shared by five placements is counted
  // once.
  for (const auto& p : placements) seen.emplace(p.mesh.get(), p.mesh->bytes());
  size_t total = 0;
  for (const auto& [mesh, bytes] : seen) total += bytes;
  return total;
}

namespace {

// Scalars per element and their kind, for the value type codes.
struct ElementShape {
  // Scalars per element; a kind of none marks a code with no numeric reading.
  int width = 0;
  enum Kind { none, f32, f64, i32 } kind = none;
};

ElementShape shape_of(int code) {
  // An unknown code or a text value gives none, which callers treat as nothing to read.
  const sceneformat::ValueType* type = sceneformat::valueType(code);
  if (!type) return {};
  switch (type->scalar) {
    case sceneformat::Scalar::f32:
      return {type->scalars, ElementShape::f32};
    case sceneformat::Scalar::f64:
      return {type->scalars, ElementShape::f64};
    case sceneformat::Scalar::i32:
      return {type->scalars, ElementShape::i32};
    case sceneformat::Scalar::text:
      return {};
  }
  return {};
}

// Appends count elements of the given shape at data to out, converted.
template <typename T>
void append_values(const void* data, size_t count, ElementShape shape, std::vector<T>& out) {
  // count elements of width scalars each, so three elements of width 3 read nine scalars, each 4
  // or 8 bytes by kind.
  const size_t n = count * static_cast<size_t>(shape.width);
  out.reserve(out.size() + n);
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    double v = 0;
    if (shape.kind == ElementShape::f32) {
      float f;
      // memcpy reads each scalar whatever the source's alignment.
      std::memcpy(&f, bytes + 4 * i, 4);
      v = f;
    } else if (shape.kind == ElementShape::f64) {
      std::memcpy(&v, bytes + 8 * i, 8);
    } else {
      int32_t k;
      std::memcpy(&k, bytes + 4 * i, 4);
      v = k;
    }
    // Integer targets get the whole-number check and floating targets take the value as is, so 2.5
    // stays 2.5 in a float array but becomes -1 in an index array.
    if constexpr (std::is_integral_v<T>) {
      // An index that is not a whole number in range becomes -1, which the
      // drawing counts as out of range.
      out.push_back(std::isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0 &&
                            v == std::floor(v)
                        ? static_cast<T>(v)
                        : T(-1));
    } else {
      out.push_back(static_cast<T>(v));
    }
  }
}

// A single (non-array) value as numbers; empty for texts and shaders.
// A number of the scene taken as a whole number of type T: a value beyond
// T's range, or not a number, is none (a scene text may hold "inf").
template <class T>
std::optional<T> whole(double value) {
  // The test is negated so that NaN, which fails both comparisons, is refused; a fractional value
  // in range is truncated toward zero, so 2.7 gives 2.
  if (!(value >= static_cast<double>(std::numeric_limits<T>::min()) &&
        value <= static_cast<double>(std::numeric_limits<T>::max())))
    return std::nullopt;
  return static_cast<T>(value);
}

std::vector<double> numbers_of(int code, const void* value) {
  std::vector<double> out;
  ElementShape shape = shape_of(code);
  // Reads one element only: a colour yields its three numbers, and a missing value yields an empty
  // vector.
  if (shape.kind != ElementShape::none && value) append_values(value, 1, shape, out);
  return out;
}

std::string text_of(int code, const void* value) {
  if (!value) return {};
  // ORV_STRING points at the characters; ORV_STRING_REF points at a pointer to them, and a null
  // pointer reads as empty.
  if (code == ORV_STRING) return static_cast<const char*>(value);
  if (code == ORV_STRING_REF) {
    const char* text = *static_cast<const char* const*>(value);
    return text ? text : "";
  }
  return {};
}

struct Shader {
  std::string type;
  std::optional<Colour> diffuse;
  std::optional<Colour> default_color;
  std::string texture;
  // Maps a parameter name to the shader feeding it; an entry is null when the linked shader was
  // not found.
  std::map<std::string, const Shader*> links;
};

SurfaceColour surface_of(const Shader* shader) {
  SurfaceColour surface;
  // No shader gives the default surface.
  if (!shader) return surface;
  if (shader->diffuse) surface.diffuse = *shader->diffuse;
  // The shader's own diffuse is the base. A diffuse link to a vertex_color shader turns on vertex
  // colours, and that shader's default_color replaces the base; a link to any other shader that
  // has a texture names that texture.
  auto link = shader->links.find("diffuse");
  if (link != shader->links.end() && link->second) {
    const Shader* source = link->second;
    if (source->type == "vertex_color") {
      surface.vertex_colours = true;
      if (source->default_color) surface.diffuse = *source->default_color;
    } else if (!source->texture.empty()) {
      surface.texture = source->texture;
    }
  }
  return surface;
}

enum class Block { group, object, geometry, material, shader, camera, load, other };

struct Frame {
  Block kind = Block::other;
  bool defining = false;  // inside a definition: nothing here is placed
  // group
  Matrix parent_world = identity_matrix();
  Matrix local = identity_matrix();
  // object
  std::shared_ptr<Mesh> mesh;
  // instance_of is the definition an instance geometry refers to; definition_id is the number
  // under which an object not in place is stored.
  std::optional<int64_t> instance_of;
  std::optional<int64_t> definition_id;
  std::optional<SurfaceColour> surface;
  std::string geometry_type;
  // material
  std::string name;
  // False marks a definition: a named material, or an object kept for later instances.
  bool in_place = true;
  // shader
  Shader* shader = nullptr;
};

// Operations that carry nothing a picture shows are left to NullSceneApi.
class Collector final : public NullSceneApi {
 public:
  // Fills the given scene by reference, so the scene must outlive the Collector.
  explicit Collector(PreviewScene& scene) : scene_(scene) {}

  bool begin_group(const char*, bool in_place) override {
    Frame f;
    f.kind = Block::group;
    // A group not in place, or one inside such a group, is a definition, and objects within it are
    // not placed.
    f.defining = defining() || !in_place;
    // The group starts from its enclosing group's world matrix; its own transforms multiply onto
    // local.
    f.parent_world = world();
    stack_.push_back(std::move(f));
    return true;
  }
  void end_group() override { close(Block::group); }

  bool begin_object(const char*, bool in_place) override {
    Frame f;
    f.kind = Block::object;
    f.defining = defining();
    // Kept for finish_object, which stores an object not in place as a definition instead of
    // placing it.
    f.in_place = in_place;
    stack_.push_back(std::move(f));
    return true;
  }
  void end_object() override {
    // Closes only when the object is the innermost open block, so an unbalanced end is ignored.
    Frame* object = innermost(Block::object);
    if (!object) return;
    finish_object(*object);
    close(Block::object);
  }

  bool begin_geometry(const char* type) override {
    Frame f;
    f.kind = Block::geometry;
    f.defining = defining();
    f.geometry_type = type ? type : "";
    // Found past any material or shader frames; a triangles geometry gets a fresh mesh, which
    // replaces any earlier mesh of the same object.
    if (Frame* object = top(Block::object)) {
      object->geometry_type = f.geometry_type;
      if (f.geometry_type == "triangles") object->mesh = std::make_shared<Mesh>();
    }
    stack_.push_back(std::move(f));
    return true;
  }
  void end_geometry() override { close(Block::geometry); }

  bool begin_animation(const char*, const char*) override { return open_other(); }
  void end_animation() override { close(Block::other); }
  bool begin_load(const char*) override {
    Frame f;
    f.kind = Block::load;
    stack_.push_back(std::move(f));
    return true;
  }
  void end_load() override { close(Block::load); }
  bool begin_options() override { return open_other(); }
  void end_options() override { close(Block::other); }
  bool begin_camera(const char* name) override {
    Frame f;
    f.kind = Block::camera;
    f.name = name ? name : "";
    // Each camera starts from defaults. Its parameters and transforms land in camera_ until
    // end_camera copies it into the scene.
    camera_ = SceneCamera{};
    camera_.name = f.name;
    stack_.push_back(std::move(f));
    return true;
  }
  void end_camera() override {
    if (!innermost(Block::camera)) return;
    scene_.cameras.push_back(camera_);
    close(Block::camera);
  }
  bool begin_image() override { return open_other(); }
  void end_image() override { close(Block::other); }
  bool begin_output(const char*, const char*, const char*) override { return open_other(); }
  void end_output() override { close(Block::other); }
  bool begin_light(const char*) override { return open_other(); }
  void end_light() override { close(Block::other); }
  bool begin_accel(const char*) override { return open_other(); }
  void end_accel() override { close(Block::other); }

  void transform(const double* matrix) override {
    if (!matrix) return;
    Matrix m;
    std::memcpy(m.data(), matrix, sizeof m);
    // transform multiplies onto the current matrix; set_transform replaces it.
    apply(m, false);
  }
  void set_transform(const double* matrix) override {
    if (!matrix) return;
    Matrix m;
    std::memcpy(m.data(), matrix, sizeof m);
    apply(m, true);
  }
  void scale(const double& x, const double& y, const double& z) override {
    Matrix m = identity_matrix();
    m[0] = x;
    m[5] = y;
    m[10] = z;
    apply(m, false);
  }
  void rotate(const double& x, const double& y, const double& z) override {
    // Degrees about X, then Y, then Z.
    const double k = 3.14159265358979323846 / 180.0;
    auto about = [&](int axis, double degrees) {
      Matrix m = identity_matrix();
      const double c = std::cos(degrees * k), s = std::sin(degrees * k);
      // a and b are the two axes that turn. For Z (2) they are X and Y, giving x' = c*x - s*y and
      // y' = s*x + c*y.
      const int a = (axis + 1) % 3, b = (axis + 2) % 3;
      m[a * 4 + a] = c;
      m[b * 4 + b] = c;
      m[a * 4 + b] = s;
      m[b * 4 + a] = -s;
      return m;
    };
    // Composed as Z times Y times X, so a point is turned about X first.
    apply(multiply(about(2, z), multiply(about(1, y), about(0, x))), false);
  }
  void translate(const double& x, const double& y, const double& z) override {
    Matrix m = identity_matrix();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    apply(m, false);
  }
  bool begin_matrix(const char*) override { return open_other(); }
  void end_matrix() override { close(Block::other); }

  bool begin_material(const char* name, bool in_place) override {
    Frame f;
    f.kind = Block::material;
    f.name = name ? name : "";
    f.in_place = in_place;
    // Starts from the default surface, so a material with no shader still gives one.
    f.surface = SurfaceColour{};
    stack_.push_back(std::move(f));
    return true;
  }
  bool use_material(const char* name) override {
    // Looks only among materials already ended; an unknown name gives the enclosing object the
    // default surface.
    auto found = materials_.find(name ? name : "");
    if (Frame* object = top(Block::object)) {
      object->surface = found != materials_.end() ? found->second : SurfaceColour{};
    }
    return true;
  }
  void end_material() override {
    Frame* material = innermost(Block::material);
    if (!material) return;
    SurfaceColour surface = material->surface.value_or(SurfaceColour{});
    // A material not in place is stored by name for use_material; a later one with the same name
    // replaces it.
    if (!material->in_place) {
      materials_[material->name] = surface;
    }
    // The flag is copied out because close destroys the frame that material points to.
    bool in_place = material->in_place;
    close(Block::material);
    if (in_place) {
      if (Frame* object = top(Block::object)) object->surface = surface;
    }
  }

  void assign_shader(int kind, ShaderBuffer* handle) override {
    // Only the surface kind and kinds numbered above ORV_REFLECTION_MAP set the enclosing
    // material's colour; other kinds are ignored.
    if (kind == ORV_SURFACE || kind > ORV_REFLECTION_MAP) assign_surface(known(handle));
  }
  void assign_shader_id(int kind, int id) override {
    if (kind == ORV_SURFACE || kind > ORV_REFLECTION_MAP) assign_surface(by_id(id));
  }
  bool begin_shader(const char*, const char* type) override {
    Shader* shader = new_shader(type);
    // An anonymous shader is the current one from its begin; a named one is
    // a definition and leaves the current one alone.
    current_ = shader;
    open_shader(shader);
    return true;
  }
  bool begin_shader_id(const char* type, int id) override {
    Shader* shader = new_shader(type);
    // Shaders defined by number are found through by_id and do not become the current shader.
    shaders_by_id_[id] = shader;
    open_shader(shader);
    return true;
  }
  void end_shader() override { close(Block::shader); }
  // The handle is the Shader's address; known() maps it back only when this Collector made it.
  ShaderBuffer* current_shader() override { return reinterpret_cast<ShaderBuffer*>(current_); }
  int push_shader() override {
    // Returns the index of the saved entry; pop_shader restores the latest save, or null when none
    // is left.
    saved_.push_back(current_);
    return static_cast<int>(saved_.size()) - 1;
  }
  void pop_shader() override {
    current_ = saved_.empty() ? nullptr : saved_.back();
    if (!saved_.empty()) saved_.pop_back();
  }

  bool parameter(const char* name, int type, const void* value) override {
    // Parameters outside any block are ignored; every call returns true so reading goes on.
    if (!name || stack_.empty()) return true;
    std::string key = name;
    if (sceneformat::isArrayCode(type)) {
      // Array codes are element codes offset by ORV_ARRAY. Arrays of texts or unknown elements,
      // negative counts and null data are skipped.
      if (!value || !sceneformat::isArrayElement(type - ORV_ARRAY)) return true;
      const auto* array = static_cast<const orvArray*>(value);
      ElementShape shape = shape_of(type - ORV_ARRAY);
      if (shape.kind == ElementShape::none || array->count < 0 || !array->data) return true;
      take_array(key, array->data, static_cast<size_t>(array->count), shape);
      return true;
    }
    // Single values go to the innermost block: an instance geometry's id, a shader's colours and
    // texture, a camera's settings, or a load's import options.
    Frame& f = stack_.back();
    switch (f.kind) {
      case Block::geometry:
        if (key == "id") {
          auto n = numbers_of(type, value);
          if (!n.empty()) {
            Frame* object = top(Block::object);
            // Only a number within int32 range is kept as the id, truncated: 1e10 or NaN is
            // dropped, and 3.9 becomes 3.
            if (auto id = whole<int32_t>(n[0]); object && id) object->instance_of = *id;
          }
        }
        break;
      case Block::shader:
        shader_parameter(*f.shader, key, type, value);
        break;
      case Block::camera:
        camera_parameter(key, type, value);
        break;
      case Block::load:
        if (key == "import_up_vector") {
          auto n = numbers_of(type, value);
          // An up vector out of int range leaves the previous value.
          if (!n.empty()) scene_.up_vector = whole<int>(n[0]).value_or(scene_.up_vector);
        } else if (key == "import_use_camera") {
          scene_.use_camera = text_of(type, value);
        }
        break;
      default:
        break;
    }
    return true;
  }
  bool link_shader_id(const char* name, int id) override {
    // Links attach only when a shader is the innermost block; an unknown id or handle links null.
    if (Frame* f = top(Block::shader)) f->shader->links[name ? name : ""] = by_id(id);
    return true;
  }
  bool link_shader(const char* name, ShaderBuffer* handle) override {
    if (Frame* f = top(Block::shader)) f->shader->links[name ? name : ""] = known(handle);
    return true;
  }
  bool begin_array(const char* name) override {
    // Begins an element-by-element array, whose values gather as doubles until end_array.
    array_name_ = name ? name : "";
    array_values_.clear();
    array_shape_ = {};
    in_array_ = true;
    return true;
  }
  void end_array() override {
    if (!in_array_) return;
    in_array_ = false;
    // An array with no readable element stores nothing. Otherwise the doubles go to take_array as
    // width-1 f64 scalars, so integer targets still get the whole-number check.
    if (array_shape_.kind == ElementShape::none) return;
    ElementShape as_doubles{1, ElementShape::f64};
    take_array(array_name_, array_values_.data(), array_values_.size(), as_doubles);
    array_values_.clear();
    // Releases the memory a large array held.
    array_values_.shrink_to_fit();
  }
  void array_element(int type, const void* value) override {
    if (!in_array_ || !value) return;
    ElementShape shape = shape_of(type);
    if (shape.kind == ElementShape::none) return;
    // The first readable element's shape marks the array as having data; each element is still
    // converted by its own shape.
    if (array_shape_.kind == ElementShape::none) array_shape_ = shape;
    append_values(value, 1, shape, array_values_);
  }
  int reserved_51() override { return 10; }
  int reserved_52() override { return 10; }
  int reserved_53() override { return 0; }
  void id(unsigned number) override {
    // Sets the number a definition is stored under, on the object found past its geometry,
    // material or shader frames.
    if (Frame* object = top(Block::object)) object->definition_id = number;
  }
  bool render() override { return true; }

 private:
  // Group, object, geometry, shader and other frames copy this flag from the frame below when
  // opened; load, camera and material frames start false.
  bool defining() const { return !stack_.empty() && stack_.back().defining; }

  Matrix world() const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      // Only the innermost group counts: its parent_world already holds all outer groups, captured
      // when it began.
      if (it->kind == Block::group) return multiply(it->parent_world, it->local);
    }
    return identity_matrix();
  }

  // The innermost frame when it is of this kind.
  Frame* top(Block kind) {
    // Shader frames are looked past for any kind but shader, and for an object also geometry and
    // material frames. With object, material and shader open, top(material) and top(object)
    // succeed, top(shader) returns the shader, and top(group) returns null.
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (it->kind == kind) return &*it;
      if (kind == Block::object && (it->kind == Block::geometry || it->kind == Block::material)) {
        continue;  // an object's geometry and material speak for it
      }
      if (kind == Block::shader) return nullptr;
      if (it->kind != Block::shader) return nullptr;
    }
    return nullptr;
  }

  Frame* innermost(Block kind) {
    // Unlike top, only the very last frame counts.
    if (!stack_.empty() && stack_.back().kind == kind) return &stack_.back();
    return nullptr;
  }

  bool open_other() {
    Frame f;
    f.kind = Block::other;
    f.defining = defining();
    stack_.push_back(std::move(f));
    return true;
  }

  // An end closes the innermost block of its kind; an end without its begin
  // changes nothing.
  void close(Block kind) {
    if (!stack_.empty() && stack_.back().kind == kind) stack_.pop_back();
  }

  void apply(const Matrix& m, bool replace) {
    // Transforms outside any block, or whose innermost block is neither a group nor a camera, are
    // ignored.
    if (stack_.empty()) return;
    Frame& f = stack_.back();
    if (f.kind == Block::group) {
      f.local = replace ? m : multiply(f.local, m);
    } else if (f.kind == Block::camera) {
      // A camera's first transform is taken as is; later ones multiply onto it.
      camera_.transform = replace || !camera_.transform ? m : multiply(*camera_.transform, m);
    }
  }

  Shader* new_shader(const char* type) {
    shaders_.push_back(std::make_unique<Shader>());
    shaders_.back()->type = type ? type : "";
    // The address doubles as the shader's handle. shaders_ owns every shader for the Collector's
    // lifetime, so pointers held in links and current_ stay valid.
    handles_[reinterpret_cast<ShaderBuffer*>(shaders_.back().get())] = shaders_.back().get();
    return shaders_.back().get();
  }

  void open_shader(Shader* shader) {
    Frame f;
    f.kind = Block::shader;
    f.defining = defining();
    f.shader = shader;
    stack_.push_back(std::move(f));
  }

  // Handles come back from the caller: only those this collector made count.
  const Shader* known(ShaderBuffer* handle) const {
    auto found = handles_.find(handle);
    return found == handles_.end() ? nullptr : found->second;
  }

  // The latest definition under that number: a material's shaders are
  // defined just before it assigns them, so a number used again later in
  // the scene (a merged update) still finds its own shader.
  const Shader* by_id(int id) const {
    auto found = shaders_by_id_.find(id);
    return found == shaders_by_id_.end() ? nullptr : found->second;
  }

  void assign_surface(const Shader* shader) {
    // Only a material found past shader frames receives the surface; an assignment anywhere else
    // is dropped.
    if (Frame* material = top(Block::material)) material->surface = surface_of(shader);
  }

  static std::optional<Colour> colour_of(int type, const void* value) {
    auto n = numbers_of(type, value);
    // Fewer than three numbers give no colour; extra numbers are ignored.
    if (n.size() < 3) return std::nullopt;
    return Colour{static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
  }

  void shader_parameter(Shader& shader, const std::string& key, int type, const void* value) {
    // diffuse always sets the colour, while color sets it only while no diffuse is set. So color
    // then diffuse ends with diffuse, and diffuse then color keeps diffuse.
    if (key == "diffuse" || (key == "color" && !shader.diffuse)) {
      if (auto c = colour_of(type, value)) shader.diffuse = c;
    } else if (key == "default_color") {
      if (auto c = colour_of(type, value)) shader.default_color = c;
    } else if (key == "texture") {
      shader.texture = text_of(type, value);
    }
  }

  static std::optional<Vec3> vector_of(int type, const void* value) {
    auto n = numbers_of(type, value);
    if (n.size() < 3) return std::nullopt;
    return Vec3{n[0], n[1], n[2]};
  }

  void camera_parameter(const std::string& key, int type, const void* value) {
    if (key == "projection") {
      // Any projection text other than orthographic means perspective.
      camera_.orthographic = text_of(type, value) == "orthographic";
    } else if (key == "fov") {
      auto n = numbers_of(type, value);
      if (!n.empty()) camera_.fov_degrees = n[0];
    } else if (key == "window") {
      auto n = numbers_of(type, value);
      // The window needs exactly four numbers; any other count leaves it unchanged.
      if (n.size() == 4) camera_.window = std::array<double, 4>{n[0], n[1], n[2], n[3]};
    } else if (key == "position") {
      if (auto v = vector_of(type, value)) camera_.position = *v;
    } else if (key == "direction") {
      if (auto v = vector_of(type, value)) camera_.direction = *v;
    } else if (key == "up") {
      if (auto v = vector_of(type, value)) camera_.up = *v;
    } else if (key == "look_at") {
      if (auto v = vector_of(type, value)) camera_.look_at = *v;
    }
  }

  void take_array(const std::string& key, const void* data, size_t count, ElementShape shape) {
    // Arrays count only directly inside a geometry whose object has a triangles mesh.
    if (stack_.empty() || stack_.back().kind != Block::geometry) return;
    Frame* object = top(Block::object);
    if (!object || !object->mesh) return;
    Mesh& mesh = *object->mesh;
    if (key == "vertices") {
      // Each array replaces the mesh's earlier array of the same name instead of extending it.
      mesh.vertices.clear();
      append_values(data, count, shape, mesh.vertices);
    } else if (key == "triangles") {
      mesh.triangles.clear();
      append_values(data, count, shape, mesh.triangles);
    } else if (key == "uv_tex") {
      mesh.uv_tex.clear();
      append_values(data, count, shape, mesh.uv_tex);
    } else if (key == "triangles_uv") {
      mesh.triangles_uv.clear();
      append_values(data, count, shape, mesh.triangles_uv);
    } else if (key == "normals") {
      mesh.normals.clear();
      append_values(data, count, shape, mesh.normals);
    } else if (key == "triangles_norm") {
      mesh.triangles_norm.clear();
      append_values(data, count, shape, mesh.triangles_norm);
    } else if (key == "vcolors") {
      mesh.vcolors.clear();
      append_values(data, count, shape, mesh.vcolors);
    }
  }

  void finish_object(Frame& object) {
    std::shared_ptr<const Mesh> mesh;
    // A triangles object uses its own mesh, and an instance borrows the mesh defined under its id;
    // an id never defined is counted as unknown. Any other geometry type gives nothing to place.
    if (object.geometry_type == "triangles" && object.mesh) {
      mesh = object.mesh;
    } else if (object.geometry_type == "instance" && object.instance_of) {
      auto found = definitions_.find(*object.instance_of);
      if (found != definitions_.end()) {
        mesh = found->second;
      } else {
        ++scene_.unknown_instances;
      }
    }
    if (!mesh) return;
    if (!object.in_place) {
      // A definition without an id is dropped; a repeated id replaces the earlier mesh.
      if (object.definition_id) definitions_[*object.definition_id] = mesh;
      return;
    }
    // An object in place inside a definition group belongs to that definition and is not placed.
    if (object.defining) return;
    Placement placement;
    placement.mesh = std::move(mesh);
    // The object takes the innermost group's built-up matrix; apply ignores transforms given
    // inside the object block itself.
    placement.world = world();
    placement.surface = object.surface.value_or(SurfaceColour{});
    scene_.placements.push_back(std::move(placement));
  }

  PreviewScene& scene_;
  std::vector<Frame> stack_;
  // The camera being read; only one camera block is gathered at a time.
  SceneCamera camera_;
  std::vector<std::unique_ptr<Shader>> shaders_;
  std::unordered_map<ShaderBuffer*, const Shader*> handles_;
  std::unordered_map<int, const Shader*> shaders_by_id_;
  std::map<std::string, SurfaceColour> materials_;
  // Held by shared_ptr so every instance's placement shares the one mesh, which mesh_bytes counts
  // once.
  std::unordered_map<int64_t, std::shared_ptr<const Mesh>> definitions_;
  Shader* current_ = nullptr;
  std::vector<Shader*> saved_;
  bool in_array_ = false;
  std::string array_name_;
  ElementShape array_shape_;
  std::vector<double> array_values_;
};

}  // namespace

bool read_preview_scene(std::string_view text, PreviewScene& scene, livelink::ReadError* error) {
  // The Collector lives only for the read; the scene keeps copies of the cameras and shared
  // ownership of the meshes.
  Collector collector(scene);
  return livelink::read_scene_text(text, collector, error);
}

}  // namespace preview
