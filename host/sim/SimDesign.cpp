/*
 * Presents the host's plain design records through the host API, as lightweight views. Each object
 * holds the shared state pointer and a raw pointer into the records that state owns, so the
 * records outlive every view that points at them. Children are built only on request, through
 * ListView collections, along the chain document, products, design, root component, then
 * occurrences or bodies, faces, mesh manager and meshes; appearances lead in the same way to
 * properties, colours and textures. Most accessors first ask state->withheld with a category and
 * an owner name or id, and return nullptr when the object is withheld. Physical properties are
 * worked out once per component record and cached in the state.
 */
#include "host/sim/SimDesign.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

#include "host/sim/VectorMath.h"

namespace host::sim {
namespace {

using StatePtr = std::shared_ptr<const SimState>;

// A collection whose items are made on request.
template <class T>
class ListView : public Collection<T> {
 public:
  ListView(std::size_t count, std::function<Ptr<T>(std::size_t)> make)
      : count_(count), make_(std::move(make)) {}
  std::size_t count() const override { return count_; }
  // Past the count, the result is nullptr and make is never called. Within the count, every call
  // builds a new object, so asking twice for one index gives two distinct objects over the same
  // record.
  Ptr<T> item(std::size_t index) const override { return index < count_ ? make_(index) : nullptr; }

 private:
  std::size_t count_;
  // Each make used in this file captures the state pointer by value, so the records its raw
  // pointers address stay alive for as long as the collection does.
  std::function<Ptr<T>(std::size_t)> make_;
};

// ---- appearances ---------------------------------------------------------

Ptr<Properties> makeProperties(const StatePtr& state, const std::vector<PropertyData>* properties);

class SimColor : public Color {
 public:
  // The channels are kept in the order of PropertyData::color (red, green, blue, opacity) and are
  // handed out unchecked, whatever their range.
  explicit SimColor(const std::array<int, 4>& rgba) : rgba_(rgba) {}
  int red() const override { return rgba_[0]; }
  int green() const override { return rgba_[1]; }
  int blue() const override { return rgba_[2]; }
  int opacity() const override { return rgba_[3]; }

 private:
  std::array<int, 4> rgba_;
};

class SimTexture : public AppearanceTexture {
 public:
  // Keeps the colour property that owns the texture rather than the texture itself, so withholding
  // is keyed by that property's id. It is only made by connectedTexture, which first checks that
  // the texture is present.
  SimTexture(StatePtr state, const PropertyData* owner) : state_(std::move(state)), owner_(owner) {}
  Ptr<Properties> properties() const override {
    if (state_->withheld("textureProperties", owner_->id)) return nullptr;
    return makeProperties(state_, &owner_->texture->properties);
  }

 private:
  StatePtr state_;
  const PropertyData* owner_;
};

class SimColorProperty : public ColorProperty {
 public:
  SimColorProperty(StatePtr state, const PropertyData* data)
      : state_(std::move(state)), data_(data) {}
  Ptr<Color> value() const override {
    // A colour that is absent and a colour that is withheld both give nullptr, so a caller cannot
    // tell the two apart.
    if (!data_->color || state_->withheld("color", data_->id)) return nullptr;
    return std::make_shared<SimColor>(*data_->color);
  }
  Ptr<AppearanceTexture> connectedTexture() const override {
    if (!data_->texture || state_->withheld("connectedTexture", data_->id)) return nullptr;
    return std::make_shared<SimTexture>(state_, data_);
  }

 private:
  StatePtr state_;
  const PropertyData* data_;
};

class SimFilenameProperty : public FilenameProperty {
 public:
  SimFilenameProperty(StatePtr state, const PropertyData* data)
      : state_(std::move(state)), data_(data) {}
  // Returns the stored file name as it is, even when empty; withholding applies only earlier, in
  // asFilenameProperty.
  std::string value() const override { return data_->filename; }

 private:
  StatePtr state_;
  const PropertyData* data_;
};

class SimProperty : public Property {
 public:
  SimProperty(StatePtr state, const PropertyData* data) : state_(std::move(state)), data_(data) {}
  // Colour and file-name kinds report their fixed type names and ignore the objectType field. Only
  // Other uses it, falling back to the generic name, so Other with an empty objectType gives
  // "adsk::core::Property".
  std::string objectType() const override {
    switch (data_->kind) {
      case PropertyData::Kind::Color:
        return "adsk::core::ColorProperty";
      case PropertyData::Kind::Filename:
        return "adsk::core::FilenameProperty";
      case PropertyData::Kind::Other:
        break;
    }
    return data_->objectType.empty() ? "adsk::core::Property" : data_->objectType;
  }
  std::string id() const override { return data_->id; }
  // An unnamed property reports its id as its name.
  std::string name() const override { return data_->name.empty() ? data_->id : data_->name; }
  // Behaves like a failed cast: a property of another kind gives nullptr, and so does a colour
  // property that is withheld.
  Ptr<ColorProperty> asColorProperty() override {
    if (data_->kind != PropertyData::Kind::Color || state_->withheld("colorProperty", data_->id)) {
      return nullptr;
    }
    return std::make_shared<SimColorProperty>(state_, data_);
  }
  Ptr<FilenameProperty> asFilenameProperty() override {
    if (data_->kind != PropertyData::Kind::Filename ||
        state_->withheld("filenameProperty", data_->id)) {
      return nullptr;
    }
    return std::make_shared<SimFilenameProperty>(state_, data_);
  }

 private:
  StatePtr state_;
  const PropertyData* data_;
};

// properties must point into the records held by state; the lambda keeps state, and with it that
// vector, alive.
Ptr<Properties> makeProperties(const StatePtr& state, const std::vector<PropertyData>* properties) {
  return std::make_shared<ListView<Property>>(
      properties->size(), [state, properties](std::size_t index) -> Ptr<Property> {
        return std::make_shared<SimProperty>(state, &(*properties)[index]);
      });
}

class SimAppearance : public Appearance {
 public:
  SimAppearance(StatePtr state, const AppearanceData* data)
      : state_(std::move(state)), data_(data) {}
  std::string id() const override { return data_->id; }
  std::string name() const override { return data_->name; }
  Ptr<Properties> appearanceProperties() const override {
    if (state_->withheld("appearanceProperties", data_->id)) return nullptr;
    return makeProperties(state_, &data_->properties);
  }

 private:
  StatePtr state_;
  const AppearanceData* data_;
};

// An empty id means the object has no appearance of its own. An id for which the state finds no
// appearance also gives nullptr.
Ptr<Appearance> makeAppearance(const StatePtr& state, const std::string& id) {
  if (id.empty()) return nullptr;
  const AppearanceData* data = state->appearance(id);
  return data ? std::make_shared<SimAppearance>(state, data) : nullptr;
}

// ---- geometry ------------------------------------------------------------

class SimMesh : public TriangleMesh {
 public:
  SimMesh(StatePtr state, const MeshData* data) : state_(std::move(state)), data_(data) {}
  // The mesh arrays are copied on every call, and the indices are handed out unchecked.
  std::vector<float> nodeCoordinatesAsFloat() const override { return data_->coordinates; }
  std::vector<float> normalVectorsAsFloat() const override { return data_->normals; }
  std::vector<float> textureCoordinatesAsFloat() const override {
    return data_->textureCoordinates;
  }
  std::vector<std::int32_t> nodeIndices() const override { return data_->indices; }

 private:
  StatePtr state_;
  const MeshData* data_;
};

class SimMeshManager : public MeshManager {
 public:
  // Mesh withholding is keyed by the body name, so withholding "displayMeshes" for a body hides
  // the meshes of all its faces, and of any other body with the same name.
  SimMeshManager(StatePtr state, const FaceData* face, std::string bodyName)
      : state_(std::move(state)), face_(face), bodyName_(std::move(bodyName)) {}
  Ptr<TriangleMeshList> displayMeshes() const override {
    if (state_->withheld("displayMeshes", bodyName_)) return nullptr;
    auto state = state_;
    const auto* meshes = &face_->meshes;
    return std::make_shared<ListView<TriangleMesh>>(
        meshes->size(), [state, meshes](std::size_t index) -> Ptr<TriangleMesh> {
          return std::make_shared<SimMesh>(state, &(*meshes)[index]);
        });
  }

 private:
  StatePtr state_;
  const FaceData* face_;
  std::string bodyName_;
};

class SimFace : public BRepFace {
 public:
  SimFace(StatePtr state, const FaceData* data, const BodyData* body)
      : state_(std::move(state)), data_(data), body_(body) {}
  // A face without an appearance of its own gives nullptr here; nothing falls back to the body's
  // appearance.
  Ptr<Appearance> appearance() const override { return makeAppearance(state_, data_->appearance); }
  Ptr<MeshManager> meshManager() const override {
    // Keyed by the body name, not by the face, for the same reason as the mesh manager.
    if (state_->withheld("meshManager", body_->name)) return nullptr;
    return std::make_shared<SimMeshManager>(state_, data_, body_->name);
  }

 private:
  StatePtr state_;
  const FaceData* data_;
  const BodyData* body_;
};

class SimBody : public BRepBody {
 public:
  SimBody(StatePtr state, const BodyData* data) : state_(std::move(state)), data_(data) {}
  std::string name() const override { return data_->name; }
  bool isVisible() const override { return data_->visible; }
  Ptr<Appearance> appearance() const override { return makeAppearance(state_, data_->appearance); }
  Ptr<BRepFaces> faces() const override {
    // Bodies that share a name are withheld together.
    if (state_->withheld("faces", data_->name)) return nullptr;
    auto state = state_;
    const auto* body = data_;
    return std::make_shared<ListView<BRepFace>>(
        body->faces.size(), [state, body](std::size_t index) -> Ptr<BRepFace> {
          return std::make_shared<SimFace>(state, &body->faces[index], body);
        });
  }

 private:
  StatePtr state_;
  const BodyData* data_;
};

class SimMatrix : public Matrix3D {
 public:
  explicit SimMatrix(const Matrix& cells) : cells_(cells) {}
  // Cells are row-major, so getCell(1, 2) reads cell 6. A row or column outside 0..3 gives 0
  // instead of failing.
  double getCell(int row, int column) const override {
    if (row < 0 || row > 3 || column < 0 || column > 3) return 0;
    return cells_[static_cast<std::size_t>(4 * row + column)];
  }

 private:
  Matrix cells_;
};

// The centre of the component's surface: every triangle weighs by its area.
// The stand-in's bodies are often open sheets, for which the centre of an
// enclosed volume means nothing (a sheet through the origin encloses none);
// the surface centre moves whenever any face with an area moves. Without
// triangles, the origin.
std::array<double, 3> measureCentreOfMass(const ComponentData& component) {
  using Vec = std::array<double, 3>;
  // Only the component's own bodies count, visible or not, in the component's own coordinates;
  // occurrences and their transforms play no part.
  Vec moment{0, 0, 0};
  double area = 0;
  for (const auto& body : component.bodies) {
    for (const auto& face : body.faces) {
      for (const auto& mesh : face.meshes) {
        // Counts whole xyz triples only: 10 floats give 3 nodes, and the trailing float is
        // ignored.
        const auto nodes = static_cast<std::int64_t>(mesh.coordinates.size() / 3);
        auto node = [&](std::int32_t index) {
          const auto at = static_cast<std::size_t>(index) * 3;
          return Vec{mesh.coordinates[at], mesh.coordinates[at + 1], mesh.coordinates[at + 2]};
        };
        // Stops at the last complete triple of indices; one or two leftover indices are skipped.
        for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
          const auto i = mesh.indices[t], j = mesh.indices[t + 1], k = mesh.indices[t + 2];
          // A triangle with any negative or out-of-range index is skipped before node() is called,
          // so the cast to size_t there never sees a bad index.
          if (i < 0 || j < 0 || k < 0 || i >= nodes || j >= nodes || k >= nodes) continue;
          const Vec a = node(i), b = node(j), c = node(k);
          // Half the length of the edge cross product gives the area. For a=(0,0,0), b=(2,0,0) and
          // c=(0,2,0) the cross product is (0,0,4), so the area is 2. The centroid is (2/3,2/3,0),
          // so the moment gains (4/3,4/3,0).
          const double triangleArea = length(cross(minus(b, a), minus(c, a))) / 2;
          for (int axis = 0; axis < 3; ++axis) {
            moment[axis] += triangleArea * (a[axis] + b[axis] + c[axis]) / 3;
          }
          area += triangleArea;
        }
      }
    }
  }
  // Written as !(area > 0), so a NaN total gives the origin as well as a zero total does.
  if (!(area > 0)) return {0, 0, 0};
  return {moment[0] / area, moment[1] / area, moment[2] / area};
}

class SimPhysicalProperties : public PhysicalProperties {
 public:
  SimPhysicalProperties(double area, double volume, const std::array<double, 3>& centre)
      : area_(area), volume_(volume), centre_(centre) {}
  double area() const override { return area_; }
  double volume() const override { return volume_; }
  std::array<double, 3> centerOfMass() const override { return centre_; }

 private:
  double area_, volume_;
  std::array<double, 3> centre_;
};

class SimComponent;
Ptr<Component> makeComponent(const StatePtr& state, const DesignData* design,
                             const std::string& name);

class SimOccurrence : public Occurrence {
 public:
  SimOccurrence(StatePtr state, const DesignData* design, const OccurrenceData* data)
      : state_(std::move(state)), design_(design), data_(data) {}
  std::string name() const override { return data_->name; }
  // The component is looked up by name within the same design on every call; a name that matches
  // no component gives nullptr.
  Ptr<Component> component() const override {
    if (state_->withheld("component", data_->name)) return nullptr;
    return makeComponent(state_, design_, data_->component);
  }
  bool isVisible() const override { return data_->visible; }
  Ptr<Appearance> appearance() const override { return makeAppearance(state_, data_->appearance); }
  Ptr<Matrix3D> transform() const override {
    if (state_->withheld("transform", data_->name)) return nullptr;
    return std::make_shared<SimMatrix>(data_->transform);
  }

 private:
  StatePtr state_;
  const DesignData* design_;
  const OccurrenceData* data_;
};

class SimComponent : public Component {
 public:
  SimComponent(StatePtr state, const DesignData* design, const ComponentData* data)
      : state_(std::move(state)), design_(design), data_(data) {}
  std::string name() const override { return data_->name; }
  Ptr<Occurrences> occurrences() const override {
    if (state_->withheld("occurrences", data_->name)) return nullptr;
    auto state = state_;
    const auto* design = design_;
    const auto* component = data_;
    return std::make_shared<ListView<Occurrence>>(
        component->occurrences.size(),
        [state, design, component](std::size_t index) -> Ptr<Occurrence> {
          return std::make_shared<SimOccurrence>(state, design, &component->occurrences[index]);
        });
  }
  Ptr<BRepBodies> bRepBodies() const override {
    if (state_->withheld("bRepBodies", data_->name)) return nullptr;
    auto state = state_;
    const auto* component = data_;
    return std::make_shared<ListView<BRepBody>>(
        component->bodies.size(), [state, component](std::size_t index) -> Ptr<BRepBody> {
          return std::make_shared<SimBody>(state, &component->bodies[index]);
        });
  }
  // Results are cached in the state, keyed by the component record. Given values win: with area
  // given as 12, volume missing and no deferred measures, measureComponent supplies both, and area
  // is then overwritten with 12. When deferred measures cannot be had, nothing is cached and
  // nullptr is returned. Later calls get the same empty result from the once-only get(), so they
  // return nullptr too. A new state, as made when a document is opened, measures afresh.
  Ptr<PhysicalProperties> physicalProperties() const override {
    if (state_->withheld("physicalProperties", data_->name)) return nullptr;
    auto found = state_->physicalMeasures.find(data_);
    if (found == state_->physicalMeasures.end()) {
      SimState::PhysicalMeasures physical;
      if (!data_->area || !data_->volume) {
        std::optional<Measures> deferred;
        if (data_->deferredMeasures) {
          deferred = data_->deferredMeasures->get();
          // Measures that could not be had are not reported as zero.
          if (!deferred) return nullptr;
        }
        physical.measures = deferred ? *deferred : measureComponent(*data_);
      }
      if (data_->area) physical.measures.area = *data_->area;
      if (data_->volume) physical.measures.volume = *data_->volume;
      // The centre always comes from the meshes, even when both measures are given.
      physical.centre = measureCentreOfMass(*data_);
      found = state_->physicalMeasures.emplace(data_, physical).first;
    }
    const auto& physical = found->second;
    return std::make_shared<SimPhysicalProperties>(physical.measures.area, physical.measures.volume,
                                                   physical.centre);
  }

 private:
  StatePtr state_;
  const DesignData* design_;
  const ComponentData* data_;
};

Ptr<Component> makeComponent(const StatePtr& state, const DesignData* design,
                             const std::string& name) {
  // The lookup is confined to this design, so components with the same name in other designs are
  // never reached.
  const ComponentData* data = state->component(*design, name);
  return data ? std::make_shared<SimComponent>(state, design, data) : nullptr;
}

// ---- documents -----------------------------------------------------------

class SimUnitsManager : public UnitsManager {
 public:
  explicit SimUnitsManager(std::string units) : units_(std::move(units)) {}
  std::string defaultLengthUnits() const override { return units_; }

 private:
  std::string units_;
};

class SimDesign : public Design {
 public:
  SimDesign(StatePtr state, const DesignData* data) : state_(std::move(state)), data_(data) {}
  Ptr<UnitsManager> unitsManager() const override {
    // Design-level withholding is keyed by the name of the root component.
    if (state_->withheld("unitsManager", data_->rootComponent)) return nullptr;
    return std::make_shared<SimUnitsManager>(data_->units);
  }
  Ptr<Component> rootComponent() const override {
    if (state_->withheld("rootComponent", data_->rootComponent)) return nullptr;
    return makeComponent(state_, data_, data_->rootComponent);
  }

 private:
  StatePtr state_;
  const DesignData* data_;
};

class SimProduct : public Product {
 public:
  SimProduct(StatePtr state, const ProductData* data) : state_(std::move(state)), data_(data) {}
  std::string productType() const override { return data_->type; }
  Ptr<Design> asDesign() override {
    // Products of other types carry no design and give nullptr, as does a design withheld by its
    // root component's name.
    if (!data_->design || state_->withheld("design", data_->design->rootComponent)) {
      return nullptr;
    }
    return std::make_shared<SimDesign>(state_, &*data_->design);
  }

 private:
  StatePtr state_;
  const ProductData* data_;
};

class SimDocument : public Document {
 public:
  SimDocument(StatePtr state, const DocumentData* data) : state_(std::move(state)), data_(data) {}
  std::string name() const override { return data_->name; }
  Ptr<Products> products() const override {
    // The products category has no owner key, so withholding it hides the products of any
    // document.
    if (state_->withheld("products")) return nullptr;
    auto state = state_;
    const auto* document = data_;
    return std::make_shared<ListView<Product>>(
        document->products.size(), [state, document](std::size_t index) -> Ptr<Product> {
          return std::make_shared<SimProduct>(state, &document->products[index]);
        });
  }

 private:
  StatePtr state_;
  const DocumentData* data_;
};

}  // namespace

// With no document open there is nothing to view. The document pointer aims into the state, which
// the new SimDocument keeps alive.
Ptr<Document> makeDocument(const std::shared_ptr<const SimState>& state) {
  if (!state->data.document) return nullptr;
  return std::make_shared<SimDocument>(state, &*state->data.document);
}

}  // namespace host::sim
