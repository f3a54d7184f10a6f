// A small in-memory host for the add-in's tests and benchmark: plain objects
// with public fields, so a test builds exactly the design it needs and can
// leave out (withhold) any object by leaving its reference empty.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/api/Application.h"
#include "host/api/Design.h"
#include "host/api/UserInterface.h"

namespace fake {

using host::Ptr;

template <class T>
class List : public host::Collection<T> {
 public:
  List() = default;
  // Takes the vector by value and moves it in, so a caller can pass a temporary list of items
  // without a second copy.
  explicit List(std::vector<Ptr<T>> items) : items(std::move(items)) {}
  std::size_t count() const override { return items.size(); }
  Ptr<T> item(std::size_t index) const override {
    // An out-of-range index gives nullptr instead of throwing: with two items, item(2) is null, so
    // a test can check how the add-in handles a short or empty list.
    return index < items.size() ? items[index] : nullptr;
  }
  std::vector<Ptr<T>> items;
};

// A collection that can also be searched by id; like List, it keeps its entries in a public vector
// that tests fill directly.
template <class T>
class IdList : public host::IdCollection<T> {
 public:
  std::size_t count() const override { return items.size(); }
  Ptr<T> item(std::size_t index) const override {
    return index < items.size() ? items[index] : nullptr;
  }
  Ptr<T> itemById(const std::string& id) const override {
    // The search is a linear scan in insertion order, so with duplicate ids the first entry wins.
    for (const auto& item : items) {
      // Null entries are skipped, so a list can hold a withheld object without breaking lookups by
      // id.
      if (item && item->id() == id) return item;
    }
    return nullptr;
  }
  std::vector<Ptr<T>> items;
};

// Wraps a vector in a shared List, the form the host interfaces hand out.
template <class T>
Ptr<List<T>> list(std::vector<Ptr<T>> items) {
  // The list takes ownership of the moved vector; the caller's vector is left in a moved-from
  // state.
  return std::make_shared<List<T>>(std::move(items));
}

// ---- appearances ----------------------------------------------------------

struct Color : host::Color {
  Color(int r, int g, int b) : r(r), g(g), b(b) {}
  int red() const override { return r; }
  int green() const override { return g; }
  int blue() const override { return b; }
  // Opacity is fixed at fully opaque, so no fake colour is ever transparent.
  int opacity() const override { return 255; }
  int r, g, b;
};

// The properties list starts empty rather than null, so a texture built with no properties still
// answers properties().
struct Texture : host::AppearanceTexture {
  Ptr<host::Properties> properties() const override { return props; }
  // Tests add entries, such as a filename property, straight into props->items.
  Ptr<List<host::Property>> props = std::make_shared<List<host::Property>>();
};

// Either field may be left null; a null texture means the colour has no connected texture.
struct ColorProperty : host::ColorProperty {
  Ptr<host::Color> value() const override { return color; }
  Ptr<host::AppearanceTexture> connectedTexture() const override { return texture; }
  Ptr<host::Color> color;
  Ptr<Texture> texture;
};

struct FilenameProperty : host::FilenameProperty {
  std::string value() const override { return file; }
  std::string file;
};

struct Property : host::Property {
  // objectType is the only type tag this property gives, so code that checks the type before
  // casting sees whatever type holds.
  std::string objectType() const override { return type; }
  std::string id() const override { return identifier; }
  // name() and id() both return the identifier.
  std::string name() const override { return identifier; }
  // These casts just return the matching field, which is null unless colorProperty or
  // filenameProperty filled it in, regardless of type.
  Ptr<host::ColorProperty> asColorProperty() override { return color; }
  Ptr<host::FilenameProperty> asFilenameProperty() override { return filename; }
  // The default tag marks a plain property that is neither a colour nor a file name.
  std::string type = "adsk::core::Property";
  std::string identifier;
  Ptr<ColorProperty> color;
  Ptr<FilenameProperty> filename;
};

// Builds a property whose type tag and colour field agree; the texture is optional and stays null
// when not given.
inline Ptr<Property> colorProperty(const std::string& id, Ptr<host::Color> color,
                                   Ptr<Texture> texture = nullptr) {
  auto property = std::make_shared<Property>();
  // The tag is set to match the colour field that follows, so a type check and asColorProperty
  // give the same answer.
  property->type = "adsk::core::ColorProperty";
  property->identifier = id;
  property->color = std::make_shared<ColorProperty>();
  property->color->color = std::move(color);
  property->color->texture = std::move(texture);
  return property;
}

inline Ptr<Property> filenameProperty(const std::string& file) {
  auto property = std::make_shared<Property>();
  property->type = "adsk::core::FilenameProperty";
  // Every filename property has the id "file"; only the path varies.
  property->identifier = "file";
  property->filename = std::make_shared<FilenameProperty>();
  property->filename->file = file;
  return property;
}

struct Appearance : host::Appearance {
  std::string id() const override { return identifier; }
  std::string name() const override { return displayName; }
  // Returns the shared list, so properties pushed into props->items after construction are seen by
  // the add-in.
  Ptr<host::Properties> appearanceProperties() const override { return props; }
  std::string identifier;
  std::string displayName;
  Ptr<List<host::Property>> props = std::make_shared<List<host::Property>>();
};

// Derives the id from the display name by appending "-id": appearance("oak") has id "oak-id" and
// name "oak".
inline Ptr<Appearance> appearance(const std::string& name,
                                  std::vector<Ptr<host::Property>> props = {}) {
  auto result = std::make_shared<Appearance>();
  result->identifier = name + "-id";
  result->displayName = name;
  result->props->items = std::move(props);
  return result;
}

// ---- geometry -------------------------------------------------------------

struct Mesh : host::TriangleMesh {
  // Each accessor returns its vector by value, so callers get their own copy of the flat arrays.
  std::vector<float> nodeCoordinatesAsFloat() const override { return coordinates; }
  std::vector<float> normalVectorsAsFloat() const override { return normals; }
  std::vector<float> textureCoordinatesAsFloat() const override { return uvs; }
  std::vector<std::int32_t> nodeIndices() const override { return indices; }
  // Coordinates and normals hold three floats per node and texture coordinates two, with
  // nodeIndices giving three indices per triangle.
  std::vector<float> coordinates, normals, uvs;
  std::vector<std::int32_t> indices;
};

// One triangle in the z = 0 plane, facing +z.
inline Ptr<Mesh> triangle(float size = 1.0f) {
  auto mesh = std::make_shared<Mesh>();
  // Nodes (0,0,0), (size,0,0) and (0,size,0), listed counter-clockwise when seen from +z, which
  // matches the +z normals.
  mesh->coordinates = {0, 0, 0, size, 0, 0, 0, size, 0};
  mesh->normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  // One (u,v) pair per node, the unit triangle in texture space whatever the size.
  mesh->uvs = {0, 0, 1, 0, 0, 1};
  mesh->indices = {0, 1, 2};
  return mesh;
}

struct MeshManager : host::MeshManager {
  Ptr<host::TriangleMeshList> displayMeshes() const override { return meshes; }
  // Starts empty, so a face built directly has no meshes until some are added.
  Ptr<List<host::TriangleMesh>> meshes = std::make_shared<List<host::TriangleMesh>>();
};

struct Face : host::BRepFace {
  Ptr<host::Appearance> appearance() const override { return look; }
  Ptr<host::MeshManager> meshManager() const override { return manager; }
  Ptr<host::Appearance> look;
  Ptr<MeshManager> manager = std::make_shared<MeshManager>();
};

// By default a face has no appearance of its own and one unit triangle; pass an empty vector for a
// face with no display meshes.
inline Ptr<Face> face(Ptr<host::Appearance> look = nullptr,
                      std::vector<Ptr<host::TriangleMesh>> meshes = {triangle()}) {
  auto result = std::make_shared<Face>();
  result->look = std::move(look);
  // Replaces the manager's mesh list outright rather than appending to it.
  result->manager->meshes->items = std::move(meshes);
  return result;
}

struct Body : host::BRepBody {
  std::string name() const override { return bodyName; }
  bool isVisible() const override { return visible; }
  Ptr<host::Appearance> appearance() const override { return look; }
  Ptr<host::BRepFaces> faces() const override { return faceList; }
  std::string bodyName;
  // Bodies are visible by default; set this false to test hidden bodies.
  bool visible = true;
  Ptr<host::Appearance> look;
  Ptr<List<host::BRepFace>> faceList = std::make_shared<List<host::BRepFace>>();
};

// Faces are required, while the appearance is optional and null means the body has none of its
// own.
inline Ptr<Body> body(const std::string& name, std::vector<Ptr<host::BRepFace>> faces,
                      Ptr<host::Appearance> look = nullptr) {
  auto result = std::make_shared<Body>();
  result->bodyName = name;
  result->look = std::move(look);
  result->faceList->items = std::move(faces);
  return result;
}

// Cells by row and column.
struct Matrix : host::Matrix3D {
  // Cells outside the 4x4 range read as 0.0 rather than failing.
  double getCell(int row, int column) const override {
    return row >= 0 && row < 4 && column >= 0 && column < 4 ? cells[row][column] : 0.0;
  }
  // Starts as the identity, so a default Matrix is no transform at all.
  std::array<std::array<double, 4>, 4> cells{
      {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
};

// Puts the offset in the last column of the first three rows: translation(1, 2, 3) sets
// cells[0][3] = 1, cells[1][3] = 2 and cells[2][3] = 3, and keeps the identity elsewhere.
inline Ptr<Matrix> translation(double x, double y, double z) {
  auto matrix = std::make_shared<Matrix>();
  matrix->cells[0][3] = x;
  matrix->cells[1][3] = y;
  matrix->cells[2][3] = z;
  return matrix;
}

struct PhysicalProperties : host::PhysicalProperties {
  double area() const override { return a; }
  double volume() const override { return v; }
  std::array<double, 3> centerOfMass() const override { return centre; }
  // All values are zero until a test sets them.
  double a = 0, v = 0;
  std::array<double, 3> centre{0, 0, 0};
};

struct Component;

// An occurrence with a null child has no component behind it.
struct Occurrence : host::Occurrence {
  std::string name() const override { return occurrenceName; }
  Ptr<host::Component> component() const override { return child; }
  bool isVisible() const override { return visible; }
  Ptr<host::Appearance> appearance() const override { return look; }
  Ptr<host::Matrix3D> transform() const override { return matrix; }
  std::string occurrenceName;
  Ptr<host::Component> child;
  bool visible = true;
  Ptr<host::Appearance> look;
  // Defaults to the identity matrix, so an unmoved occurrence needs no setup.
  Ptr<host::Matrix3D> matrix = std::make_shared<Matrix>();
};

// All lists start empty and the physical properties start at zero.
struct Component : host::Component {
  std::string name() const override { return componentName; }
  Ptr<host::Occurrences> occurrences() const override { return occurrenceList; }
  Ptr<host::BRepBodies> bRepBodies() const override { return bodyList; }
  Ptr<host::PhysicalProperties> physicalProperties() const override { return physical; }
  std::string componentName;
  Ptr<List<host::Occurrence>> occurrenceList = std::make_shared<List<host::Occurrence>>();
  Ptr<List<host::BRepBody>> bodyList = std::make_shared<List<host::BRepBody>>();
  Ptr<PhysicalProperties> physical = std::make_shared<PhysicalProperties>();
};

inline Ptr<Component> component(const std::string& name,
                                std::vector<Ptr<host::BRepBody>> bodies = {}) {
  auto result = std::make_shared<Component>();
  result->componentName = name;
  result->bodyList->items = std::move(bodies);
  return result;
}

// Adds a new occurrence of child to parent's occurrence list and returns it, so a test can then
// change its visibility or appearance.
inline Ptr<Occurrence> place(const Ptr<Component>& parent, const Ptr<Component>& child,
                             Ptr<host::Matrix3D> matrix = std::make_shared<Matrix>()) {
  auto occurrence = std::make_shared<Occurrence>();
  // The suffix counts every occurrence already in parent, not just those of this child: placing A
  // and then B gives "A:1" and "B:2", and placing A twice gives "A:1" and "A:2".
  occurrence->occurrenceName =
      child->componentName + ":" + std::to_string(parent->occurrenceList->items.size() + 1);
  occurrence->child = child;
  occurrence->matrix = std::move(matrix);
  // The count above is taken before this push, which makes the numbering start at 1.
  parent->occurrenceList->items.push_back(occurrence);
  return occurrence;
}

// ---- documents ------------------------------------------------------------

struct UnitsManager : host::UnitsManager {
  std::string defaultLengthUnits() const override { return unit; }
  // Lengths default to centimetres unless design() is given another unit.
  std::string unit = "cm";
};

// One object serves as both the product and the design, so asDesign hands back the same object.
struct Design : host::Product, host::Design, std::enable_shared_from_this<Design> {
  std::string productType() const override { return "DesignProductType"; }
  // shared_from_this needs the Design to be owned by a shared_ptr, as design() makes it; on an
  // object not owned that way it throws.
  Ptr<host::Design> asDesign() override { return shared_from_this(); }
  Ptr<host::UnitsManager> unitsManager() const override { return units; }
  Ptr<host::Component> rootComponent() const override { return root; }
  Ptr<UnitsManager> units = std::make_shared<UnitsManager>();
  Ptr<host::Component> root;
};

// The root may be null, which gives a design with no root component.
inline Ptr<Design> design(Ptr<host::Component> root, const std::string& unit = "cm") {
  auto result = std::make_shared<Design>();
  result->root = std::move(root);
  result->units->unit = unit;
  return result;
}

// A product that is not a design (a drawing, say).
struct OtherProduct : host::Product {
  // Only the type tag differs from a design; this product gives the add-in something to skip.
  std::string productType() const override { return "DrawingProductType"; }
};

struct Document : host::Document {
  std::string name() const override { return documentName; }
  Ptr<host::Products> products() const override { return productList; }
  std::string documentName;
  // Products are kept in the order given, so a test controls which one comes first.
  Ptr<List<host::Product>> productList = std::make_shared<List<host::Product>>();
};

inline Ptr<Document> document(const std::string& name, std::vector<Ptr<host::Product>> products) {
  auto result = std::make_shared<Document>();
  result->documentName = name;
  result->productList->items = std::move(products);
  return result;
}

// ---- camera ---------------------------------------------------------------

struct Vector : host::Vector3D {
  Vector(double x, double y, double z) : v{x, y, z} {}
  double x() const override { return v[0]; }
  double y() const override { return v[1]; }
  double z() const override { return v[2]; }
  // A null operand or the refuse flag makes it report failure and leave v unchanged.
  bool subtract(const Ptr<host::Vector3D>& other) override {
    if (!other || refuse) return false;
    v = {v[0] - other->x(), v[1] - other->y(), v[2] - other->z()};
    return true;
  }
  // Scales v to unit length: (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0). A zero vector, or
  // refuse, reports failure and leaves v unchanged.
  bool normalize() override {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0 || refuse) return false;
    v = {v[0] / length, v[1] / length, v[2] / length};
    return true;
  }
  // A fresh three-element vector in x, y, z order.
  std::vector<double> asArray() const override { return {v[0], v[1], v[2]}; }
  std::array<double, 3> v;
  bool refuse = false;  // makes the host's vector operations report failure
};

struct Point : host::Point3D {
  Point(double x, double y, double z) : p{x, y, z} {}
  double x() const override { return p[0]; }
  double y() const override { return p[1]; }
  double z() const override { return p[2]; }
  // Makes a new vector on each call, which carries refuseVectors, so a test can make the vector
  // arithmetic on eye or target fail without touching the points.
  Ptr<host::Vector3D> asVector() const override {
    auto vector = std::make_shared<Vector>(p[0], p[1], p[2]);
    vector->refuse = refuseVectors;
    return vector;
  }
  std::array<double, 3> p;
  bool refuseVectors = false;
};

struct Camera : host::Camera {
  int cameraType() const override { return type; }
  Ptr<host::Point3D> eye() const override { return eyePoint; }
  Ptr<host::Point3D> target() const override { return targetPoint; }
  Ptr<host::Vector3D> upVector() const override { return up; }
  double perspectiveAngle() const override { return angle; }
  // Each field is public, so a test replaces the eye, target or up vector, or sets their refuse
  // flags, to try a given view.
  int type = 1;
  // By default the eye is ten units up the z axis, looking at the origin with +y as up.
  Ptr<Point> eyePoint = std::make_shared<Point>(0, 0, 10);
  Ptr<Point> targetPoint = std::make_shared<Point>(0, 0, 0);
  Ptr<Vector> up = std::make_shared<Vector>(0, 1, 0);
  double angle = 0.785398;
};

struct Viewport : host::Viewport {
  Ptr<host::Camera> camera() const override { return view; }
  // The viewport always returns this same camera, so changes to view are seen on the next read.
  Ptr<Camera> view = std::make_shared<Camera>();
};

// ---- user interface -------------------------------------------------------

struct CommandEvent : host::CommandEvent {
  // A null handler is rejected; adding one that is already registered does nothing but still
  // reports success.
  bool add(host::CommandEventHandler* handler) override {
    if (!handler) return false;
    if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end())
      handlers.push_back(handler);
    return true;
  }
  bool remove(host::CommandEventHandler* handler) override {
    // std::erase returns how many entries were removed, so removing a handler that was never added
    // reports false.
    return std::erase(handlers, handler) > 0;
  }
  // The source is held weakly, so sender() is null once the command it belongs to has been
  // released.
  Ptr<host::Base> sender() const override { return source.lock(); }
  std::vector<host::CommandEventHandler*> handlers;
  std::weak_ptr<host::Base> source;
};

struct CommandDefinition;

struct Command : host::Command, std::enable_shared_from_this<Command> {
  std::string objectType() const override { return "adsk::core::Command"; }
  // Like Design, this needs shared ownership, which press gives every command it makes.
  Ptr<host::Command> asCommand() override { return shared_from_this(); }
  Ptr<host::CommandEvent> execute() override { return executeEvent; }
  Ptr<host::CommandDefinition> parentCommandDefinition() const override { return parent.lock(); }
  Ptr<CommandEvent> executeEvent = std::make_shared<CommandEvent>();
  // Held weakly, so a command does not keep its definition alive; parentCommandDefinition is null
  // once the definition is gone.
  std::weak_ptr<host::CommandDefinition> parent;
};

struct CommandCreatedEvent : host::CommandCreatedEvent {
  // Same rules as CommandEvent: null is refused and duplicates are ignored but still succeed.
  bool add(host::CommandCreatedEventHandler* handler) override {
    if (!handler) return false;
    if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end())
      handlers.push_back(handler);
    return true;
  }
  bool remove(host::CommandCreatedEventHandler* handler) override {
    return std::erase(handlers, handler) > 0;
  }
  std::vector<host::CommandCreatedEventHandler*> handlers;
};

struct CommandDefinition : host::CommandDefinition {
  // The four texts are stored in the order id, name, tooltip, resource folder, the order
  // addButtonDefinition fills them.
  std::string id() const override { return texts[0]; }
  std::string name() const override { return texts[1]; }
  std::string tooltip() const override { return texts[2]; }
  std::string resourceFolder() const override { return texts[3]; }
  // Returns null for definitions made while withholdCreatedEvent was set.
  Ptr<host::CommandCreatedEvent> commandCreated() override { return created; }
  std::array<std::string, 4> texts;
  Ptr<CommandCreatedEvent> created = std::make_shared<CommandCreatedEvent>();
};

struct CommandDefinitions : host::CommandDefinitions {
  std::size_t count() const override { return items.count(); }
  Ptr<host::CommandDefinition> item(std::size_t index) const override { return items.item(index); }
  Ptr<host::CommandDefinition> itemById(const std::string& id) const override {
    return items.itemById(id);
  }
  Ptr<host::CommandDefinition> addButtonDefinition(const std::string& id, const std::string& name,
                                                   const std::string& tooltip,
                                                   const std::string& folder) override {
    // An empty id or one already in use gives null and adds nothing, so the second definition with
    // the same id fails.
    if (id.empty() || items.itemById(id)) return nullptr;
    auto definition = std::make_shared<CommandDefinition>();
    definition->texts = {id, name, tooltip, folder};
    // Lets a test make the host hand out a definition that has no created event.
    if (withholdCreatedEvent) definition->created = nullptr;
    items.items.push_back(definition);
    return definition;
  }
  IdList<host::CommandDefinition> items;
  bool withholdCreatedEvent = false;
};

struct Control : host::ToolbarControl, host::CommandControl, std::enable_shared_from_this<Control> {
  // The id comes from the definition, which addCommand always sets, so a control with the same
  // definition id counts as a duplicate.
  std::string id() const override { return definition->id(); }
  bool isVisible() const override { return visible; }
  // Setting visibility always succeeds; controls start hidden.
  bool setVisible(bool on) override {
    visible = on;
    return true;
  }
  Ptr<host::CommandDefinition> commandDefinition() const override { return definition; }
  // Needs shared ownership, which addCommand gives each control it makes.
  Ptr<host::ToolbarControl> asToolbarControl() override { return shared_from_this(); }
  Ptr<host::CommandDefinition> definition;
  bool visible = false;
};

struct Controls : host::ToolbarControls {
  std::size_t count() const override { return items.count(); }
  Ptr<host::ToolbarControl> item(std::size_t index) const override { return items.item(index); }
  Ptr<host::ToolbarControl> itemById(const std::string& id) const override {
    return items.itemById(id);
  }
  // The second and third arguments are ignored; a null definition, or one whose id already has a
  // control here, gives null.
  Ptr<host::CommandControl> addCommand(const Ptr<host::CommandDefinition>& definition,
                                       const std::string&, bool) override {
    if (!definition || items.itemById(definition->id())) return nullptr;
    auto control = std::make_shared<Control>();
    control->definition = definition;
    // Controls are kept in the order added, which is the order item() walks them.
    items.items.push_back(control);
    return control;
  }
  IdList<host::ToolbarControl> items;
};

struct Toolbar : host::Toolbar {
  std::string id() const override { return identifier; }
  Ptr<host::ToolbarControls> controls() const override { return controlList; }
  std::string identifier;
  // Each toolbar and panel owns its own Controls, so commands added to one do not show in another.
  Ptr<Controls> controlList = std::make_shared<Controls>();
};

struct Panel : host::ToolbarPanel {
  std::string id() const override { return identifier; }
  std::string name() const override { return identifier; }
  Ptr<host::ToolbarControls> controls() const override { return controlList; }
  std::string identifier;
  Ptr<Controls> controlList = std::make_shared<Controls>();
};

struct Workspace : host::Workspace {
  std::string id() const override { return identifier; }
  std::string name() const override { return identifier; }
  Ptr<host::ToolbarPanels> toolbarPanels() const override { return panels; }
  std::string identifier;
  // Starts empty; the UserInterface constructor fills the panels it needs.
  Ptr<IdList<host::ToolbarPanel>> panels = std::make_shared<IdList<host::ToolbarPanel>>();
};

// Answers showSave with the scripted result and file name; records the setup.
struct FileDialog : host::FileDialog {
  std::string title() const override { return titleText; }
  void setTitle(const std::string& text) override { titleText = text; }
  std::string filter() const override { return filterText; }
  void setFilter(const std::string& text) override { filterText = text; }
  bool isMultiSelectEnabled() const override { return multiSelect; }
  void setIsMultiSelectEnabled(bool on) override { multiSelect = on; }
  std::string initialDirectory() const override { return directory; }
  void setInitialDirectory(const std::string& text) override { directory = text; }
  std::string initialFilename() const override { return initialName; }
  void setInitialFilename(const std::string& text) override { initialName = text; }
  // Only counts the call and returns the scripted answer; filename() returns chosen whatever the
  // answer was.
  host::DialogResult showSave() override {
    ++shown;
    return answer;
  }
  std::string filename() const override { return chosen; }
  std::string titleText, filterText, directory, initialName, chosen;
  // Starts as true, so after the add-in runs the field shows whether it turned multi-select off.
  bool multiSelect = true;
  host::DialogResult answer = host::DialogOK;
  // Counts showSave calls, so a test can tell whether the dialog was shown at all.
  int shown = 0;
};

struct Message {
  std::string text, title;
  int buttons, icon;
};

struct TextCommandPalette : host::TextCommandPalette,
                            std::enable_shared_from_this<TextCommandPalette> {
  std::string id() const override { return "TextCommands"; }
  Ptr<host::TextCommandPalette> asTextCommandPalette() override { return shared_from_this(); }
  // Every write is appended and succeeds, and reports() hands the entries back in order.
  bool writeText(const std::string& text) override {
    texts.push_back(text);
    return true;
  }
  std::vector<std::string> texts;
};

// Records every value it is set to, with the time a test's clock (when
// given) says; reads as cancelled once cancelWhen says so.
struct ProgressDialog : host::ProgressDialog {
  // One setProgressValue call: the clock reading, the value and the message shown at that moment.
  struct Update {
    uint64_t time;
    int value;
    std::string message;
  };
  // Showing resets the value to minimum and records the maximum; the last argument is ignored.
  // Each call also adds to shows.
  bool show(const std::string& titleText, const std::string& text, int minimum, int maximum,
            int) override {
    title = titleText;
    messageText = text;
    current = minimum;
    maximumSet = maximum;
    showing = true;
    ++shows;
    return true;
  }
  bool hide() override {
    showing = false;
    ++hides;
    return true;
  }
  bool isShowing() const override { return showing; }
  int progressValue() const override { return current; }
  bool setProgressValue(int value) override {
    current = value;
    // The time is 0 when no clock is given, and the message saved is the one current at this
    // update, so a later setMessage does not change earlier records.
    updates.push_back({now ? now() : 0, value, messageText});
    return true;
  }
  int maximumValue() const override { return maximumSet; }
  // Changing the maximum adds no update record; only value changes are logged.
  bool setMaximumValue(int value) override {
    maximumSet = value;
    return true;
  }
  std::string message() const override { return messageText; }
  bool setMessage(const std::string& text) override {
    messageText = text;
    return true;
  }
  // Each call is counted, even though it is const; with no cancelWhen given it always answers
  // false.
  bool wasCancelled() const override {
    ++cancelChecks;
    return cancelWhen && cancelWhen();
  }
  std::string title, messageText;
  int current = 0, maximumSet = 0, shows = 0, hides = 0;
  bool showing = false;
  // Mutable so the const wasCancelled can count its calls.
  mutable int cancelChecks = 0;
  std::vector<Update> updates;
  std::function<uint64_t()> now;
  std::function<bool()> cancelWhen;
};

struct UserInterface : host::UserInterface {
  // Gives the host a quick-access toolbar with id "QAT", a design workspace with no panels, and a
  // render workspace with setup, render and export panels.
  UserInterface() {
    auto qat = std::make_shared<Toolbar>();
    qat->identifier = "QAT";
    toolbarList->items.push_back(qat);
    auto design = std::make_shared<Workspace>();
    design->identifier = "FusionSolidEnvironment";
    auto render = std::make_shared<Workspace>();
    render->identifier = "FusionRenderEnvironment";
    for (const char* id : {"SetupPanel", "RenderPanel", "ExportPanel"}) {
      auto panel = std::make_shared<Panel>();
      panel->identifier = id;
      render->panels->items.push_back(panel);
    }
    // The design workspace comes first, then the render workspace.
    workspaceList->items = {design, render};
  }
  Ptr<host::CommandDefinitions> commandDefinitions() const override { return definitions; }
  Ptr<host::Toolbars> toolbars() const override { return toolbarList; }
  Ptr<host::Workspaces> workspaces() const override { return workspaceList; }
  // Returns the same dialog every time, so setup from one call is still there on the next and
  // tests read it afterwards.
  Ptr<host::FileDialog> createFileDialog() override { return dialog; }
  Ptr<host::Palettes> palettes() const override { return paletteList; }
  // Gives null while progressDialogs is false; otherwise each call makes a new dialog, keeps it in
  // progressList in creation order, and lets onProgressDialog set it up before the add-in sees it.
  Ptr<host::ProgressDialog> createProgressDialog() override {
    if (!progressDialogs) return nullptr;
    progressList.push_back(std::make_shared<ProgressDialog>());
    if (onProgressDialog) onProgressDialog(*progressList.back());
    return progressList.back();
  }
  // The text commands palette's entries, in order.
  const std::vector<std::string>& reports() const { return textCommands->texts; }
  // Every message is recorded, and the answer is always OK.
  host::DialogResult messageBox(const std::string& text, const std::string& title, int buttons,
                                int icon) override {
    messages.push_back({text, title, buttons, icon});
    return host::DialogOK;
  }

  // Gives null when either the workspace or the panel is missing.
  Ptr<Controls> panelControls(const std::string& workspace, const std::string& panel) const {
    auto space = workspaceList->itemById(workspace);
    auto found = space ? space->toolbarPanels()->itemById(panel) : nullptr;
    // The cast relies on the panel being one of the fake Panels, whose controls are always a
    // Controls.
    return found ? std::static_pointer_cast<Controls>(found->controls()) : nullptr;
  }
  Ptr<Controls> qatControls() const {
    // Expects the "QAT" toolbar the constructor adds.
    return std::static_pointer_cast<Controls>(toolbarList->itemById("QAT")->controls());
  }

  Ptr<CommandDefinitions> definitions = std::make_shared<CommandDefinitions>();
  Ptr<IdList<host::Toolbar>> toolbarList = std::make_shared<IdList<host::Toolbar>>();
  Ptr<IdList<host::Workspace>> workspaceList = std::make_shared<IdList<host::Workspace>>();
  Ptr<FileDialog> dialog = std::make_shared<FileDialog>();
  std::vector<Message> messages;
  Ptr<TextCommandPalette> textCommands = std::make_shared<TextCommandPalette>();
  // This initializer reads textCommands, which works only because textCommands is declared, and so
  // built, above it.
  Ptr<IdList<host::Palette>> paletteList = [this] {
    auto list = std::make_shared<IdList<host::Palette>>();
    list->items.push_back(textCommands);
    return list;
  }();
  // Set false to make createProgressDialog give null.
  bool progressDialogs = true;
  std::vector<Ptr<ProgressDialog>> progressList;
  // Sees each progress dialog as it is made (to give it a clock or a cancel).
  std::function<void(ProgressDialog&)> onProgressDialog;
};

struct CreatedArgs : host::CommandCreatedEventArgs {
  Ptr<host::Command> command() const override { return created; }
  // The command the created handlers receive.
  Ptr<host::Command> created;
};

struct ExecutedArgs : host::CommandEventArgs {
  Ptr<host::CommandEvent> firingEvent() const override { return event; }
  Ptr<host::CommandEvent> event;
};

// What the host does when a control is pressed: a new command, the created
// handlers, then the command's execute handlers.
inline void press(const Ptr<host::ToolbarControl>& control) {
  // The cast assumes the control's definition came from the fake CommandDefinitions.
  auto definition = std::static_pointer_cast<CommandDefinition>(control->commandDefinition());
  auto command = std::make_shared<Command>();
  command->parent = definition;
  // Makes the execute event's sender the new command, so an execute handler can find its way back
  // to it.
  command->executeEvent->source = command;
  auto created = std::make_shared<CreatedArgs>();
  created->created = command;
  // Created handlers run first and may register execute handlers on the new command, which the
  // next loop then fires.
  for (auto* handler : definition->created->handlers) handler->notify(created);
  auto executed = std::make_shared<ExecutedArgs>();
  executed->event = command->executeEvent;
  // Runs each handler in the order they were added; the new command is released after the press,
  // so it does not outlive it.
  for (auto* handler : command->executeEvent->handlers) handler->notify(executed);
}

struct GeneralPreferences : host::GeneralPreferences {
  int defaultModelingOrientation() const override { return orientation; }
  // Defaults to Y-up modelling; tests set orientation to try the other.
  int orientation = host::YUpModelingOrientation;
};

struct Preferences : host::Preferences {
  Ptr<host::GeneralPreferences> generalPreferences() const override { return general; }
  Ptr<GeneralPreferences> general = std::make_shared<GeneralPreferences>();
};

struct Application : host::Application {
  Ptr<host::UserInterface> userInterface() const override { return ui; }
  Ptr<host::Document> activeDocument() const override { return active; }
  Ptr<host::Viewport> activeViewport() const override { return viewport; }
  Ptr<host::Preferences> preferences() const override { return prefs; }
  Ptr<UserInterface> ui = std::make_shared<UserInterface>();
  // Null until a test sets it, so activeDocument returns no document by default.
  Ptr<host::Document> active;
  Ptr<Viewport> viewport = std::make_shared<Viewport>();
  Ptr<Preferences> prefs = std::make_shared<Preferences>();
};

}  // namespace fake
