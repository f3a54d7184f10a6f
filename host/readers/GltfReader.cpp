// glTF 2.0 scenes (.gltf with its buffers, or .glb): nodes become
// occurrences, meshes bodies and primitives faces.
#include "host/readers/GltfReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <tuple>

#include "host/readers/DesignBuilder.h"
#include "host/readers/DesignFile.h"
#include "host/readers/TinyGltf.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/fs.h"

namespace host::readers {

using namespace host::sim;

namespace {

// Caps the glTF or GLB file itself and, through readWholeFile, each external buffer or image file
// the parser asks for; the cap of 2^31 bytes still fits the unsigned int sizes handed to the
// parser.
constexpr std::size_t kMaxFileBytes = host::readers::kMaxDesignFileBytes;
// Scales translations and positions: glTF lengths are in metres, while the host's coordinates are
// in centimetres.
constexpr double kCentimetresPerMetre = 100;
// Depth counts from 1 for the scene's root nodes and grows by one per level of children;
// componentFor refuses anything deeper.
constexpr int kMaxDepth = 256;
// Matched against the extension lists before parsing and again against the parsed model and each
// primitive.
const char* const kDraco = "KHR_draco_mesh_compression";
// An accessor without a buffer view stands for zeros; it may not stand for
// more of them than this many bytes of data would.
constexpr std::size_t kMaxImpliedBytes = std::size_t(1) << 16;

// What the files a glTF names may be: regular files in the design's folder,
// unless the reader is told to allow others.
struct FileAccess {
  // The design file's folder; file names the glTF gives are resolved against it by the parser.
  std::string folder;
  bool allowOutside = false;

  // Why the file may not be read; empty when it may.
  std::string refusal(const std::string& path) const {
    // The folder test comes first, so a file outside the folder is refused for that reason even
    // when it does not exist.
    if (!allowOutside && !platform::is_inside_folder(folder, path)) {
      return "it is outside the design's folder (--allow-outside-files allows that)";
    }
    return platform::regular_file_problem(path);
  }
};

// File access for the parser goes through the platform layer, so any UTF-8
// path works on every system. Every name "exists", so the parser looks only
// in the design's folder and the read says why a file cannot be had.
bool fileExists(const std::string&, void*) { return true; }
// Leaves names untouched, so the reason a file cannot be had comes from readWholeFile rather than
// from a lookup.
std::string expandPath(const std::string& path, void*) { return path; }
// The last argument is the FileAccess that readGltfFile passes as the callbacks' user data; the
// reason for a refusal is appended to the parser's error text.
bool readWholeFile(std::vector<unsigned char>* out, std::string* error, const std::string& path,
                   void* access) {
  std::string why = static_cast<const FileAccess*>(access)->refusal(path);
  // `why` is reused as the read's own error text, so a refusal and a failed read both reach the
  // parser the same way.
  if (why.empty() && platform::read_regular_file(path, kMaxFileBytes, *out, why)) return true;
  if (error) *error += why;
  return false;
}
// Any request from the parser to write a file fails with this message.
bool refuseWrite(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
  if (error) *error += "writing is not supported\n";
  return false;
}

// Images are kept as their encoded bytes: they are handed on as files, not
// decoded.
bool keepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                    const unsigned char* bytes, int size, void*) {
  // Copies the encoded bytes and sets as_is so the image is held undecoded; width, height and the
  // other decode arguments are ignored.
  image->image.assign(bytes, bytes + size);
  image->as_is = true;
  return true;
}

// Matrix types and anything else give 0, which values() refuses because it asks for 1, 2 or 3
// components.
int componentCount(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR:
      return 1;
    case TINYGLTF_TYPE_VEC2:
      return 2;
    case TINYGLTF_TYPE_VEC3:
      return 3;
    case TINYGLTF_TYPE_VEC4:
      return 4;
    default:
      return 0;
  }
}

// Unknown component types give 0, which values() refuses before reading any bytes.
int componentBytes(int componentType) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// memcpy reads each value whatever the alignment of its position in the buffer.
double readComponent(const unsigned char* at, int componentType, bool normalized) {
  auto load = [at](auto value) {
    std::memcpy(&value, at, sizeof value);
    return value;
  };
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      const double v = load(std::int8_t{});
      // The most negative stored value falls just below -1 (-128 / 127 is about -1.008) and is
      // clamped to -1.
      return normalized ? std::max(v / 127.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
      const double v = load(std::uint8_t{});
      return normalized ? v / 255.0 : v;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      const double v = load(std::int16_t{});
      return normalized ? std::max(v / 32767.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      const double v = load(std::uint16_t{});
      return normalized ? v / 65535.0 : v;
    }
    // 32-bit integers ignore `normalized` and are returned as they stand.
    case TINYGLTF_COMPONENT_TYPE_INT:
      return load(std::int32_t{});
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
      return load(std::uint32_t{});
    // Only FLOAT reaches here, since componentBytes gives 0 for every other unlisted type and
    // values() refuses those.
    default:
      return load(float{});
  }
}

// For example counted(1, "triangle", "triangles") gives "1 triangle", and a count of 3 gives "3
// triangles".
std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Turns one parsed glTF scene into a design: nodes are walked depth first from the scene's roots,
// each node's component is built once and cached in made_, and components_ grows as the walk goes
// on.
class Converter {
 public:
  // Only references are kept, so the path, options and model must outlive the converter;
  // readGltfFile uses it as a temporary.
  Converter(const std::string& path, const ReadOptions& options, tinygltf::Model& model)
      : path_(path), options_(options), model_(model) {}

  HostData convert() {
    if (model_.scenes.empty()) throw error("the file has no scene");
    // A defaultScene below zero means the file names none, and the first scene is used.
    int sceneIndex = model_.defaultScene < 0 ? 0 : model_.defaultScene;
    if (sceneIndex >= static_cast<int>(model_.scenes.size())) {
      throw error("the scene it names does not exist");
    }
    // Runs again after parsing because a primitive can carry the Draco extension without the file
    // listing it.
    checkNoDraco();
    const tinygltf::Scene& scene = model_.scenes[static_cast<std::size_t>(sceneIndex)];

    DesignData design;
    design.units = "m";
    // The root stays at index 0, the parent index that addPlacement is given for the scene's own
    // nodes.
    ComponentData root;
    root.name = names_.take(scene.name.empty() ? fileStem(path_) : scene.name);
    components_.push_back(std::move(root));
    // Scene roots start unmirrored at depth 1, and each becomes an occurrence inside the root
    // component.
    for (int node : scene.nodes) addPlacement(0, node, false, 1);
    if (pointsAndLines_ > 0) {
      warn(counted(pointsAndLines_, "primitive", "primitives") + " of points or lines " +
           (pointsAndLines_ == 1 ? "is" : "are") + " left out");
    }
    if (droppedTriangles_ > 0) {
      warn(counted(droppedTriangles_, "triangle", "triangles") +
           " with an index out of range or a corner that is not finite " +
           (droppedTriangles_ == 1 ? "is" : "are") + " left out");
    }
    // Comes after the warnings, so dropped primitives and triangles are reported even when nothing
    // is left and the read fails.
    if (triangles_ == 0) throw error("the scene has no triangles");
    // The root's name is read before components_ is moved out.
    design.rootComponent = components_[0].name;
    design.components = std::move(components_);
    return hostWithDesign(fileStem(path_), std::move(design), appearances_.takeAppearances());
  }

 private:
  // Returns the exception rather than throwing it, so callers write `throw error(...)` and the
  // compiler sees that control ends there.
  DesignError error(const std::string& message) const {
    return DesignError(path_ + ": " + message);
  }

  void warn(const std::string& message) const {
    if (options_.warning) options_.warning(path_ + ": " + message);
  }

  // Looks at the model-level required and used lists and at each primitive's own extensions.
  void checkNoDraco() const {
    auto names = [](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), kDraco) != list.end();
    };
    bool draco = names(model_.extensionsRequired) || names(model_.extensionsUsed);
    for (const auto& mesh : model_.meshes) {
      for (const auto& primitive : mesh.primitives)
        draco = draco || primitive.extensions.count(kDraco);
    }
    if (draco)
      throw error(std::string("Draco-compressed meshes (") + kDraco + ") are not supported");
  }

  // Any negative or too-large node index throws instead of indexing past the list.
  const tinygltf::Node& node(int index) const {
    if (index < 0 || index >= static_cast<int>(model_.nodes.size())) {
      throw error("a node refers to node " + std::to_string(index) + ", which does not exist");
    }
    return model_.nodes[static_cast<std::size_t>(index)];
  }

  // The node's placement in its parent, in centimetres.
  Matrix localTransform(const tinygltf::Node& n) const {
    Matrix m = identityMatrix;
    // A full 16-entry matrix takes precedence over translation, rotation and scale.
    if (n.matrix.size() == 16) {
      // glTF matrices are stored column by column.
      for (int column = 0; column < 4; ++column) {
        // Matrix is row-major, m[4 * row + column]; for example the translation at
        // n.matrix[12..14] lands in m[3], m[7] and m[11].
        for (int row = 0; row < 4; ++row) m[4 * row + column] = n.matrix[4 * column + row];
      }
    } else {
      // The defaults are the identity quaternion, which gives no rotation.
      double x = 0, y = 0, z = 0, w = 1;
      if (n.rotation.size() == 4) {
        x = n.rotation[0], y = n.rotation[1], z = n.rotation[2], w = n.rotation[3];
        // Normalising keeps a non-unit quaternion from scaling; an all-zero quaternion stays zero
        // and the formula below then gives the identity.
        const double length = std::sqrt(x * x + y * y + z * z + w * w);
        if (length > 0) x /= length, y /= length, z /= length, w /= length;
      }
      // The standard rotation matrix of a unit quaternion, laid out row by row.
      const Matrix rotation = {1 - 2 * (y * y + z * z),
                               2 * (x * y - z * w),
                               2 * (x * z + y * w),
                               0,
                               2 * (x * y + z * w),
                               1 - 2 * (x * x + z * z),
                               2 * (y * z - x * w),
                               0,
                               2 * (x * z - y * w),
                               2 * (y * z + x * w),
                               1 - 2 * (x * x + y * y),
                               0,
                               0,
                               0,
                               0,
                               1};
      Matrix scale = identityMatrix;
      if (n.scale.size() == 3) scale[0] = n.scale[0], scale[5] = n.scale[1], scale[10] = n.scale[2];
      // Rotation times scale, with the translation then put in the last column, gives the
      // translation-rotation-scale order glTF uses.
      m = multiply(rotation, scale);
      if (n.translation.size() == 3) {
        m[3] = n.translation[0], m[7] = n.translation[1], m[11] = n.translation[2];
      }
    }
    // Only the translation column is converted to centimetres; rotation and scale have no unit.
    for (int row = 0; row < 3; ++row) m[4 * row + 3] *= kCentimetresPerMetre;
    return m;
  }

  // Adds one occurrence of the node's component to components_[parent]; the component itself is
  // built, or found, through componentFor.
  void addPlacement(std::size_t parent, int nodeIndex, bool parentMirrored, int depth) {
    const tinygltf::Node& child = node(nodeIndex);
    Matrix transform = localTransform(child);
    // As with every reflected component: x -> -x on both sides.
    if (parentMirrored) transform = multiply(mirrorX, transform);
    // A negative determinant means the placement reflects; multiplying by mirrorX on the right
    // leaves a proper placement and mirrors the component's geometry instead. Example: a scale of
    // (-1, 1, 1) has determinant -1 and becomes the identity placement of a mirrored component; an
    // identity child of a mirrored parent does the same.
    const bool mirrored = determinant3(transform) < 0;
    if (mirrored) transform = multiply(transform, mirrorX);
    OccurrenceData occurrence;
    occurrence.component = componentFor(nodeIndex, mirrored, depth);
    // The count is kept per component across the whole file, giving names such as "Wheel:1" and
    // "Wheel:2".
    occurrence.name =
        occurrence.component + ":" + std::to_string(++placements_[occurrence.component]);
    occurrence.transform = transform;
    components_[parent].occurrences.push_back(std::move(occurrence));
  }

  // One component per node; nodes without children that show the same mesh
  // share one, as a part placed several times.
  std::string componentFor(int nodeIndex, bool mirrored, int depth) {
    // Checked before any recursion, so a chain of children deeper than kMaxDepth throws instead of
    // exhausting the stack.
    if (depth > kMaxDepth) throw error("the nodes nest too deep");
    // path_nodes_ holds the nodes on the current path from the scene root. The test comes before
    // the made_ lookup, so a node inside itself throws rather than returning its own cached name;
    // a node reached from two separate parents is not a cycle.
    if (std::find(path_nodes_.begin(), path_nodes_.end(), nodeIndex) != path_nodes_.end()) {
      throw error("node " + std::to_string(nodeIndex) + " contains itself");
    }
    const tinygltf::Node& n = node(nodeIndex);
    // A node counts as a leaf only when it has no children and shows a mesh.
    const bool leaf = n.children.empty() && n.mesh >= 0;
    // Leaves are keyed by mesh, other nodes by node index, and mirrored and unmirrored versions
    // are separate. Example: two childless nodes showing mesh 3 share one component, while a node
    // with children that shows mesh 3 gets its own.
    const auto key =
        leaf ? std::make_tuple(1, n.mesh, mirrored) : std::make_tuple(0, nodeIndex, mirrored);
    // A hit returns the same name without building anything, so a non-leaf node placed under two
    // parents is also shared.
    if (auto found = made_.find(key); found != made_.end()) return found->second;

    // A shared mesh is named for itself, not for whichever node came first.
    std::string meshName;
    // Guarded here only for naming; a mesh index past the end still throws at 523.
    if (n.mesh >= 0 && n.mesh < static_cast<int>(model_.meshes.size())) {
      meshName = model_.meshes[static_cast<std::size_t>(n.mesh)].name;
    }
    // The order of preference is the mesh name for leaves, then the node name, then the mesh name,
    // then "Node N", with " (mirrored)" appended last.
    std::string wanted = leaf && !meshName.empty() ? meshName : n.name;
    if (wanted.empty()) wanted = meshName;
    if (wanted.empty()) wanted = "Node " + std::to_string(nodeIndex);
    if (mirrored) wanted += " (mirrored)";
    const std::string name = names_.take(wanted);
    // Registered before the children are walked, so a deeper reference to the same key reuses this
    // name.
    made_.emplace(key, name);
    // Children are appended to components_ during the recursion and may reallocate it, so the
    // component is reached by index rather than by reference.
    const std::size_t index = components_.size();
    components_.emplace_back().name = name;
    if (n.mesh >= 0) {
      if (n.mesh >= static_cast<int>(model_.meshes.size())) {
        throw error("node " + std::to_string(nodeIndex) + " shows a mesh that does not exist");
      }
      // A mirrored component gets mirrored copies of the mesh's geometry.
      BodyData body = bodyOf(model_.meshes[static_cast<std::size_t>(n.mesh)], mirrored);
      components_[index].bodies.push_back(std::move(body));
    }
    // Pushed only around the children, so the path always matches the current recursion.
    path_nodes_.push_back(nodeIndex);
    for (int childIndex : n.children) addPlacement(index, childIndex, mirrored, depth + 1);
    path_nodes_.pop_back();
    return name;
  }

  // Each triangle primitive becomes one face with its own appearance. Meshes are converted once
  // per component, not once per placement, so triangles_ counts each shared mesh once.
  BodyData bodyOf(const tinygltf::Mesh& mesh, bool mirrored) {
    BodyData body;
    body.name = mesh.name.empty() ? "Body1" : mesh.name;
    for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
      const tinygltf::Primitive& primitive = mesh.primitives[p];
      MeshData data;
      // Points, lines and primitives left with no triangles add no face.
      if (!meshOf(primitive, data)) continue;
      if (mirrored) mirrorMesh(data);
      triangles_ += data.indices.size() / 3;
      FaceData face;
      face.appearance = appearanceOf(primitive.material);
      face.meshes.push_back(std::move(data));
      body.faces.push_back(std::move(face));
    }
    return body;
  }

  // The accessor's values, components per element as its type says; throws
  // when it reaches outside its buffer.
  std::vector<double> values(int accessorIndex, int wantedComponents, const char* what) const {
    // A missing accessor throws, naming what the caller was reading.
    if (accessorIndex < 0 || accessorIndex >= static_cast<int>(model_.accessors.size())) {
      throw error(std::string("the ") + what + " refer to an accessor that does not exist");
    }
    const tinygltf::Accessor& accessor = model_.accessors[static_cast<std::size_t>(accessorIndex)];
    const int components = componentCount(accessor.type);
    const int bytes = componentBytes(accessor.componentType);
    // The component count must match exactly: positions need VEC3, so a VEC4 accessor is refused.
    if (components != wantedComponents || bytes == 0) {
      throw error(std::string("the ") + what + " have an unexpected type");
    }
    if (accessor.sparse.isSparse) throw error(std::string("sparse ") + what + " are not supported");
    const auto count = static_cast<std::size_t>(accessor.count);
    if (accessor.bufferView < 0) {
      // No data: all zeros, as the format says; but not more than a little data could mean.
      const std::size_t implied = count * static_cast<std::size_t>(components * bytes);
      // Testing the count on its own first keeps the product from overflowing. Example: 1000 VEC3
      // floats imply 12,000 bytes and pass, while 10,000 imply 120,000 and are refused.
      if (count > kMaxImpliedBytes || implied > kMaxImpliedBytes) {
        throw error(std::string("the ") + what + " claim " + std::to_string(count) +
                    " elements without a buffer view; at most " + std::to_string(kMaxImpliedBytes) +
                    " bytes of zeros may be implied");
      }
      return std::vector<double>(count * static_cast<std::size_t>(components), 0.0);
    }
    if (accessor.bufferView >= static_cast<int>(model_.bufferViews.size())) {
      throw error(std::string("the ") + what + " refer to a buffer view that does not exist");
    }
    const tinygltf::BufferView& view =
        model_.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    if (view.buffer < 0 || view.buffer >= static_cast<int>(model_.buffers.size())) {
      throw error(std::string("the ") + what + " refer to a buffer that does not exist");
    }
    const auto& buffer = model_.buffers[static_cast<std::size_t>(view.buffer)].data;
    // A stride of zero or less is refused below as reaching outside.
    const int stride = accessor.ByteStride(view);
    const std::size_t element =
        static_cast<std::size_t>(components) * static_cast<std::size_t>(bytes);
    const std::size_t start = view.byteOffset + accessor.byteOffset;
    // This sum can wrap around; the test that follows catches that case.
    const std::size_t viewEnd = view.byteOffset + view.byteLength;
    const auto outside = [&] {
      throw error(std::string("the ") + what + " reach outside their buffer");
    };
    // The view must lie inside the buffer and the accessor must start inside the view; viewEnd <
    // byteOffset means the sum wrapped.
    if (viewEnd > buffer.size() || start > viewEnd || viewEnd < view.byteOffset) outside();
    // The first element must fit, and the last one must start no later than viewEnd - element. The
    // division keeps the test free of overflow. Example: a 100-byte view with start 0, element 12
    // and stride 12 gives (100 - 12) / 12 = 7, so up to 8 elements pass and 9 are refused.
    if (count > 0 && (stride <= 0 || element > viewEnd - start ||
                      count - 1 > (viewEnd - start - element) / static_cast<std::size_t>(stride))) {
      outside();
    }
    std::vector<double> out(count * static_cast<std::size_t>(components), 0.0);
    for (std::size_t i = 0; i < count; ++i) {
      // Elements are stride bytes apart, and components are packed inside an element at bytes
      // apart.
      const unsigned char* at = buffer.data() + start + i * static_cast<std::size_t>(stride);
      for (int c = 0; c < components; ++c) {
        out[i * static_cast<std::size_t>(components) + static_cast<std::size_t>(c)] =
            readComponent(at + c * bytes, accessor.componentType, accessor.normalized);
      }
    }
    return out;
  }

  // Triangles of one primitive; false (with a warning) for points and lines.
  // Triangles with an index out of range or a corner that is not finite are
  // left out and counted.
  bool meshOf(const tinygltf::Primitive& primitive, MeshData& mesh) {
    // A mode below zero means the file gives none, and glTF then means triangles.
    const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
    if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
        mode != TINYGLTF_MODE_TRIANGLE_FAN) {
      // Points and lines are only counted here; convert reports the total once.
      ++pointsAndLines_;
      return false;
    }
    const auto position = primitive.attributes.find("POSITION");
    if (position == primitive.attributes.end()) {
      warn("a primitive without positions is left out");
      return false;
    }
    const std::vector<double> points = values(position->second, 3, "positions");
    const std::size_t nodes = points.size() / 3;
    for (double v : points)
      mesh.coordinates.push_back(static_cast<float>(v * kCentimetresPerMetre));
    std::vector<bool> usable(nodes);
    for (std::size_t i = 0; i < nodes; ++i) {
      usable[i] = std::isfinite(mesh.coordinates[3 * i]) &&
                  std::isfinite(mesh.coordinates[3 * i + 1]) &&
                  std::isfinite(mesh.coordinates[3 * i + 2]);
    }

    // An index out of range is kept as such, so that only its triangles go.
    const std::size_t outOfRange = nodes;
    std::vector<std::size_t> order;
    if (primitive.indices >= 0) {
      // Negative or too-large indices all become nodes. Example: with 4 nodes, index 7 becomes 4
      // and only the triangles using it are dropped.
      for (double v : values(primitive.indices, 1, "indices")) {
        order.push_back(v < 0 || v >= static_cast<double>(nodes) ? outOfRange
                                                                 : static_cast<std::size_t>(v));
      }
    } else {
      // Without indices the vertices are used in their stored order.
      for (std::size_t i = 0; i < nodes; ++i) order.push_back(i);
    }
    auto add = [&](std::size_t a, std::size_t b, std::size_t c) {
      if (a == b || b == c || a == c) return;  // degenerate, as strips use to restart
      // One bad corner drops the whole triangle and adds one to the dropped count.
      for (std::size_t v : {a, b, c}) {
        if (v == outOfRange || !usable[v]) {
          ++droppedTriangles_;
          return;
        }
      }
      for (std::size_t v : {a, b, c}) mesh.indices.push_back(static_cast<std::int32_t>(v));
    };
    if (mode == TINYGLTF_MODE_TRIANGLES) {
      // Indices left over after the last full group of three are ignored.
      for (std::size_t i = 0; i + 2 < order.size(); i += 3)
        add(order[i], order[i + 1], order[i + 2]);
    } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
      // Every second triangle of a strip turns the other way.
      for (std::size_t i = 0; i + 2 < order.size(); ++i) {
        // Odd triangles swap their first two corners to keep one winding. Example: order 0,1,2,3
        // gives (0,1,2) and then (2,1,3).
        if (i % 2 == 0)
          add(order[i], order[i + 1], order[i + 2]);
        else
          add(order[i + 1], order[i], order[i + 2]);
      }
    } else {
      // Every triangle shares order[0]; for example 0,1,2,3 gives (0,1,2) and (0,2,3).
      for (std::size_t i = 1; i + 1 < order.size(); ++i) add(order[0], order[i], order[i + 1]);
    }
    // No triangle uses them any more; a renderer's bounds should not either.
    for (std::size_t i = 0; i < nodes; ++i) {
      if (!usable[i])
        std::fill_n(mesh.coordinates.begin() + static_cast<std::ptrdiff_t>(3 * i), 3, 0.0f);
    }

    // Normals from the file must match the positions one for one and are copied as given, without
    // normalising.
    if (auto normal = primitive.attributes.find("NORMAL"); normal != primitive.attributes.end()) {
      const std::vector<double> normals = values(normal->second, 3, "normals");
      if (normals.size() != points.size()) throw error("normals and positions differ in number");
      for (double v : normals) mesh.normals.push_back(static_cast<float>(v));
    } else {
      // Computed only after the triangles are known, since only kept triangles contribute.
      computeNormals(mesh);
    }
    if (auto uv = primitive.attributes.find("TEXCOORD_0"); uv != primitive.attributes.end()) {
      const std::vector<double> coordinates = values(uv->second, 2, "texture coordinates");
      // Texture coordinates must also match the positions one for one.
      if (coordinates.size() / 2 != nodes) {
        throw error("texture coordinates and positions differ in number");
      }
      // glTF counts v from the image's top row; the host from its bottom.
      for (std::size_t i = 0; i < coordinates.size(); i += 2) {
        mesh.textureCoordinates.push_back(static_cast<float>(coordinates[i]));
        mesh.textureCoordinates.push_back(static_cast<float>(1 - coordinates[i + 1]));
      }
    }
    // False when every triangle was dropped or none could be formed, so bodyOf adds no face.
    return !mesh.indices.empty();
  }

  // Area-weighted mean of the normals of the triangles around each node.
  static void computeNormals(MeshData& mesh) {
    // Each cross product's length is twice its triangle's area, so summing them unnormalised
    // weights each normal by area; a node in no triangle keeps a zero normal.
    mesh.normals.assign(mesh.coordinates.size(), 0.0f);
    const auto& p = mesh.coordinates;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
      const auto a = 3 * static_cast<std::size_t>(mesh.indices[i]);
      const auto b = 3 * static_cast<std::size_t>(mesh.indices[i + 1]);
      const auto c = 3 * static_cast<std::size_t>(mesh.indices[i + 2]);
      const float u[3] = {p[b] - p[a], p[b + 1] - p[a + 1], p[b + 2] - p[a + 2]};
      const float v[3] = {p[c] - p[a], p[c + 1] - p[a + 1], p[c + 2] - p[a + 2]};
      const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                          u[0] * v[1] - u[1] * v[0]};
      for (auto node : {a, b, c}) {
        for (int k = 0; k < 3; ++k) mesh.normals[node + static_cast<std::size_t>(k)] += n[k];
      }
    }
    for (std::size_t i = 0; i + 2 < mesh.normals.size(); i += 3) {
      const float length =
          std::sqrt(mesh.normals[i] * mesh.normals[i] + mesh.normals[i + 1] * mesh.normals[i + 1] +
                    mesh.normals[i + 2] * mesh.normals[i + 2]);
      // A zero sum, as for unused nodes or triangles that cancel out, is left at zero rather than
      // divided.
      if (length > 0) {
        for (int k = 0; k < 3; ++k) mesh.normals[i + static_cast<std::size_t>(k)] /= length;
      }
    }
  }

  std::string appearanceOf(int materialIndex) {
    // A primitive without a material gets the empty appearance id.
    if (materialIndex < 0) return {};
    if (materialIndex >= static_cast<int>(model_.materials.size())) {
      throw error("a primitive uses a material that does not exist");
    }
    const tinygltf::Material& material = model_.materials[static_cast<std::size_t>(materialIndex)];
    const auto& factor = material.pbrMetallicRoughness.baseColorFactor;
    Colour colour;
    // A factor that does not have exactly four entries leaves the Colour at its default.
    if (factor.size() == 4) {
      // The factor is linear light; appearances hold sRGB values.
      colour.red = linearToSrgb255(factor[0]);
      colour.green = linearToSrgb255(factor[1]);
      colour.blue = linearToSrgb255(factor[2]);
      // Opacity stays linear, clamped to 0..1 and scaled to 0..255; for example 0.5 gives
      // lround(127.5) = 128.
      colour.opacity = static_cast<int>(std::lround(std::clamp(factor[3], 0.0, 1.0) * 255));
    }
    const std::string texture = textureFile(material.pbrMetallicRoughness.baseColorTexture.index);
    // The appearance keeps the colour, but the renderer's material shows a
    // texture in place of its colour, not multiplied by it.
    const bool tinted = factor.size() == 4 && (factor[0] != 1 || factor[1] != 1 || factor[2] != 1);
    // factorWarned_ limits the warning to once per material, however many primitives use it.
    if (!texture.empty() && tinted && factorWarned_.insert(materialIndex).second) {
      warn("the material " +
           (material.name.empty() ? "number " + std::to_string(materialIndex)
                                  : "\"" + material.name + "\"") +
           " tints its texture with its base colour factor, which is left out: the texture is "
           "shown untinted");
    }
    return appearances_.idFor(colour, material.name, texture);
  }

  // The image file of a texture as the scene names it: the file the glTF
  // names, or for images stored inside it a file written beside the output.
  std::string textureFile(int textureIndex) {
    // An invalid texture or image index means the material has no texture, not an error.
    if (textureIndex < 0 || textureIndex >= static_cast<int>(model_.textures.size())) return {};
    const int source = model_.textures[static_cast<std::size_t>(textureIndex)].source;
    if (source < 0 || source >= static_cast<int>(model_.images.size())) return {};
    // Cached per image, so an embedded image is written or held only once even when several
    // materials use it.
    if (auto written = imageFiles_.find(source); written != imageFiles_.end())
      return written->second;
    const tinygltf::Image& image = model_.images[static_cast<std::size_t>(source)];
    std::string file;
    // A non-empty URI that is not a data: URI names an external file; data: URIs and images stored
    // in a GLB buffer arrive as bytes through keepImageBytes.
    if (!image.uri.empty() && image.uri.rfind("data:", 0) != 0) {
      // The URI is percent-decoded and resolved against the design file's folder.
      file = platform::join_path(platform::folder_of(path_), decodeUri(image.uri));
      if (!options_.allowFilesOutsideFolder &&
          !platform::is_inside_folder(platform::folder_of(path_), file)) {
        throw error("the image " + file +
                    " is outside the design's folder (--allow-outside-files allows that)");
      }
      // A file that merely cannot be read keeps its name, with a warning.
      if (const std::string why = platform::regular_file_problem(file); !why.empty()) {
        warn("the image " + file + " cannot be read: " + why);
        // A pipe or a device is not handed on for others to open.
        if (platform::is_special_file(file) || platform::is_directory(file)) file.clear();
      }
    } else if (image.image.empty()) {
      warn("an image without content is left out");
    } else {
      // An embedded image is either handed back through heldImages for a later writeEmbeddedImages
      // or written at once.
      file = embeddedImagePath(source, image);
      std::string bytes(image.image.begin(), image.image.end());
      if (options_.heldImages) {
        options_.heldImages->push_back({file, std::move(bytes)});
      } else if (!platform::write_file_atomically(file, bytes)) {
        throw error("cannot write the embedded image to " + file);
      }
    }
    // The cache holds the final scene path, an empty one included, so a failed image is not tried
    // again.
    if (!file.empty()) file = scenePath(file);
    imageFiles_[source] = file;
    return file;
  }

  // Named after the file that owns it, which the user chose to write or
  // read: "duck.glb.image0.png" beside the design, "duck.lvs.image0.png"
  // beside an exported scene.
  std::string embeddedImagePath(int source, const tinygltf::Image& image) const {
    const std::string folder =
        options_.imageFolder.empty() ? platform::folder_of(path_) : options_.imageFolder;
    std::string owner = options_.imageOwner;
    if (owner.empty()) owner = fileName(path_);
    // JPEG is recognised by its MIME type or its leading FF D8 bytes; every other image is named
    // .png.
    std::string extension = ".png";
    if (image.mimeType == "image/jpeg" ||
        (image.image.size() > 2 && image.image[0] == 0xFF && image.image[1] == 0xD8)) {
      extension = ".jpg";
    }
    // For example source 0 with owner "duck.glb" gives "duck.glb.image0.png" in the chosen folder.
    return platform::join_path(folder, owner + ".image" + std::to_string(source) + extension);
  }

  // Below the scene's folder, relative to it, so the scene and its images
  // move together; anywhere else absolute, so the scene reads from anywhere.
  std::string scenePath(const std::string& file) const {
    if (!options_.sceneFolder.empty()) {
      // path_below gives no value when the file is not below the scene folder, and the absolute
      // path is used instead.
      if (auto below = platform::path_below(file, options_.sceneFolder)) return *below;
    }
    return platform::absolute_path(file);
  }

  // Decodes percent escapes in a URI.
  static std::string decodeUri(const std::string& uri) {
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
      // A '%' not followed by two hexadecimal digits is kept as it is; for example "my%20file.png"
      // becomes "my file.png".
      if (uri[i] == '%' && i + 2 < uri.size() &&
          std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
        out += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += uri[i];
      }
    }
    return out;
  }

  // A reference to the caller's string, like options_ and model_.
  const std::string& path_;
  const ReadOptions& options_;
  tinygltf::Model& model_;
  AppearanceTable appearances_;
  UniqueNames names_;
  std::vector<ComponentData> components_;
  // Maps (leaf flag, mesh or node index, mirrored) to the component name made for it.
  std::map<std::tuple<int, int, bool>, std::string> made_;
  // The number of occurrences placed so far for each component name.
  std::map<std::string, int> placements_;
  // Maps an image index to the scene path given for it, which may be empty.
  std::map<int, std::string> imageFiles_;
  // The nodes on the current recursion path, used to find nodes that contain themselves.
  std::vector<int> path_nodes_;
  // Counts kept triangles; zero at the end makes convert fail.
  std::size_t triangles_ = 0;
  std::size_t droppedTriangles_ = 0;
  std::size_t pointsAndLines_ = 0;
  std::set<int> factorWarned_;
};

// The JSON part of a .gltf or .glb; empty when it cannot be found or parsed
// (the parser then says what is wrong).
nlohmann::json jsonPart(const std::string& bytes, bool binary) {
  std::string_view text = bytes;
  if (binary) {
    std::uint32_t version = 0;
    // The GLB header holds the magic, then the version, then the total length, each four bytes.
    if (bytes.size() >= 8) std::memcpy(&version, bytes.data() + 4, sizeof version);
    // Binary glTF 1.0 says so in its header, not in an asset object.
    if (version == 1) return {{"asset", {{"version", "1.0"}}}};
    // 12 bytes of header, then the first chunk's length and type ("JSON").
    if (bytes.size() < 20 || bytes.compare(16, 4, "JSON") != 0) return {};
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, sizeof length);
    // The JSON chunk must fit within the bytes after the 20 bytes of header and chunk header.
    if (length > bytes.size() - 20) return {};
    text = text.substr(20, length);
  }
  // Parses without exceptions; a failure gives a discarded value, which is not an object, so the
  // checks that follow pass it on to the full parser.
  return nlohmann::json::parse(text, nullptr, false);
}

std::vector<std::string> namesIn(const nlohmann::json& object, const char* key) {
  std::vector<std::string> names;
  // A missing key or a value that is not an array gives no names, and entries that are not strings
  // are skipped.
  if (!object.is_object() || !object.contains(key) || !object[key].is_array()) return names;
  for (const auto& name : object[key]) {
    if (name.is_string()) names.push_back(name.get<std::string>());
  }
  return names;
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  // Joins with ", ", for example "A, B".
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Extensions whose data the reader reads as it is: quantized attributes are
// plain accessors of other component types.
bool readable(const std::string& extension) { return extension == "KHR_mesh_quantization"; }

// What the file says of itself before it is parsed in full: its version and
// the extensions it needs. Refuses what cannot be read, naming it; warns once
// of extensions whose content is left out.
void checkVersionAndExtensions(const std::string& path, const nlohmann::json& gltf,
                               const ReadOptions& options) {
  // Anything that is not a JSON object is left for the parser to report.
  if (!gltf.is_object()) return;
  std::string version;
  if (gltf.contains("asset") && gltf["asset"].is_object() && gltf["asset"].contains("version") &&
      gltf["asset"]["version"].is_string()) {
    version = gltf["asset"]["version"].get<std::string>();
  }
  // glTF 1.0 files may leave out the asset; their scenes are an object.
  const bool oldScenes = gltf.contains("scenes") && gltf["scenes"].is_object();
  // A version not starting with "2." is refused. An empty version is accepted unless the scenes
  // are an object, the glTF 1.0 form.
  if (oldScenes || (!version.empty() && version.rfind("2.", 0) != 0)) {
    throw DesignError(path + ": glTF " + (version.empty() ? "1.0" : version) +
                      " files are not supported, only glTF 2.0 (a converter can bring the file "
                      "to 2.0)");
  }
  const auto required = namesIn(gltf, "extensionsRequired");
  // Draco gets its own message before the general list of unsupported extensions.
  if (std::find(required.begin(), required.end(), kDraco) != required.end()) {
    throw DesignError(path + ": Draco-compressed meshes (" + kDraco + ") are not supported");
  }
  std::vector<std::string> missing;
  for (const auto& name : required) {
    // Every required extension except the quantization one stops the read.
    if (!readable(name)) missing.push_back(name);
  }
  if (!missing.empty()) {
    throw DesignError(path +
                      ": the file needs extensions that are not supported: " + listed(missing));
  }
  std::vector<std::string> ignored;
  for (const auto& name : namesIn(gltf, "extensionsUsed")) {
    // Extensions that are used but not required are only warned about; Draco on a primitive is
    // still refused later, by checkNoDraco.
    if (!readable(name) && name != kDraco) ignored.push_back(name);
  }
  if (!ignored.empty() && options.warning) {
    options.warning(path + ": what these extensions add is left out: " + listed(ignored));
  }
}

}  // namespace

// Reads the file whole, checks its version and extensions, parses it with the loader's file
// callbacks limited by FileAccess, and converts the scene.
HostData readGltfFile(const std::string& path, const ReadOptions& options) {
  if (options.progress) options.progress("reading", 0, 0);
  std::string bytes;
  if (std::string why; !platform::read_regular_file(path, kMaxFileBytes, bytes, why)) {
    throw DesignError(path + ": cannot read the file: " + why);
  }
  const std::string folder = platform::folder_of(path);
  // Lives on the stack for the whole load; its address is the user data handed to every file
  // callback.
  FileAccess access{folder, options.allowFilesOutsideFolder};
  tinygltf::TinyGLTF loader;
  // Images keep their encoded bytes instead of being decoded.
  loader.SetImageLoader(keepImageBytes, nullptr);
  loader.SetFsCallbacks({fileExists, expandPath, readWholeFile, refuseWrite, &access});
  tinygltf::Model model;
  std::string error, warning;
  // Binary or text is decided by the file's first four bytes, not by its extension.
  const bool binary = bytes.size() >= 4 && bytes.compare(0, 4, "glTF") == 0;
  // Runs before the full parse so unsupported versions and extensions get a clear message instead
  // of a parser error.
  checkVersionAndExtensions(path, jsonPart(bytes, binary), options);
  bool loaded = false;
  try {
    loaded = binary
                 ? loader.LoadBinaryFromMemory(&model, &error, &warning,
                                               reinterpret_cast<const unsigned char*>(bytes.data()),
                                               static_cast<unsigned int>(bytes.size()), folder)
                 : loader.LoadASCIIFromString(&model, &error, &warning, bytes.data(),
                                              static_cast<unsigned int>(bytes.size()), folder);
  } catch (const std::exception& failure) {
    // Exceptions from the parser become a DesignError naming the file.
    throw DesignError(path + ": not a readable glTF file: " + failure.what());
  }
  if (!loaded) {
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    throw DesignError(path + ": not a readable glTF file" + (error.empty() ? "" : ": " + error));
  }
  if (!warning.empty() && options.warning) {
    while (!warning.empty() && warning.back() == '\n') warning.pop_back();
    options.warning(path + ": " + warning);
  }
  // The swap frees the file's bytes before converting, since the model now holds the parsed data.
  std::string().swap(bytes);  // parsed: the file's text is no longer needed
  // The converter is a temporary, so path, options and model all outlive it.
  return Converter(path, options, model).convert();
}

}  // namespace host::readers
