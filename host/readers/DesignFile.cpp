/*
 * Reads a design file written as JSON into HostData, refusing any key or value it does not
 * recognise. The document, which carries every mesh, is read as it streams through a JsonCursor.
 * Small parts (camera, preferences, user interface, withheld names, appearances and occurrence
 * transforms) are lifted out as nlohmann::json trees and checked by the local Reader. Every
 * refusal is a DesignError that starts with the origin and gives the JSON pointer of the offending
 * value, for example "part.json: /camera/eye: expected 3 numbers". readDesignFile reads a file and
 * parses it, and loadDesignFile then builds a SimHost from the result.
 */
#include "host/readers/DesignFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "host/readers/JsonCursor.h"
#include "host/sim/SimHost.h"
#include "platform/file.h"
#include "platform/text.h"

namespace host::readers {

using namespace host::sim;

namespace {

using nlohmann::json;

// Checks parts of an already parsed JSON tree; each method returns the checked value or throws
// through fail with the path it was given.
class Reader {
 public:
  explicit Reader(std::string origin) : origin_(std::move(origin)) {}

  [[noreturn]] void fail(const std::string& where, const std::string& what) const {
    // An empty path means the top of the document and is shown as "/".
    throw DesignError(origin_ + ": " + (where.empty() ? "/" : where) + ": " + what);
  }

  // The object at where, with no key outside allowed (a misspelt key would
  // otherwise be silently ignored).
  const json& object(const json& value, const std::string& where,
                     std::initializer_list<const char*> allowed) const {
    if (!value.is_object()) fail(where, "expected an object");
    // Each key is compared against the allowed list in turn; the first key not on the list is
    // named in the error after passing through platform::printable.
    for (const auto& item : value.items()) {
      bool known = false;
      for (const char* key : allowed) known = known || item.key() == key;
      if (!known) fail(where, "unknown key \"" + platform::printable(item.key()) + "\"");
    }
    return value;
  }

  const json& array(const json& value, const std::string& where) const {
    if (!value.is_array()) fail(where, "expected an array");
    return value;
  }

  std::string text(const json& owner, const char* key, const std::string& where,
                   std::string fallback = {}) const {
    const auto found = owner.find(key);
    // A missing key gives the fallback; a key that is present but not a string, null included, is
    // refused at the key's own path.
    if (found == owner.end()) return fallback;
    if (!found->is_string()) fail(where + "/" + key, "expected a text");
    return found->get<std::string>();
  }

  std::string requiredText(const json& owner, const char* key, const std::string& where) const {
    // A missing key is reported at the owner's path, while a wrong type is reported at the key's
    // path through text.
    if (!owner.contains(key)) fail(where, std::string("missing \"") + key + "\"");
    return text(owner, key, where);
  }

  bool flag(const json& owner, const char* key, const std::string& where, bool fallback) const {
    const auto found = owner.find(key);
    if (found == owner.end()) return fallback;
    if (!found->is_boolean()) fail(where + "/" + key, "expected true or false");
    return found->get<bool>();
  }

  double number(const json& value, const std::string& where) const {
    if (!value.is_number()) fail(where, "expected a number");
    const double result = value.get<double>();
    // Infinite or NaN values are refused, so callers see only finite numbers.
    if (!std::isfinite(result)) fail(where, "expected a finite number");
    return result;
  }

  std::optional<double> optionalNumber(const json& owner, const char* key,
                                       const std::string& where) const {
    const auto found = owner.find(key);
    if (found == owner.end()) return std::nullopt;
    return number(*found, where + "/" + key);
  }

  long long integer(const json& value, const std::string& where, long long low,
                    long long high) const {
    if (!value.is_number_integer()) fail(where, "expected a whole number");
    // An unsigned value is compared with high before get<long long>, because one above the largest
    // long long would not fit in it. For a colour channel, 300 gives "out of range 0 to 255".
    if (value.is_number_unsigned() &&
        value.get<unsigned long long>() > static_cast<unsigned long long>(high)) {
      fail(where, "out of range " + std::to_string(low) + " to " + std::to_string(high));
    }
    const long long result = value.get<long long>();
    if (result < low || result > high) {
      fail(where, "out of range " + std::to_string(low) + " to " + std::to_string(high));
    }
    return result;
  }

  // Exactly three finite numbers are required; a bad one is reported at a path ending in its
  // index.
  std::array<double, 3> triple(const json& value, const std::string& where) const {
    if (!value.is_array() || value.size() != 3) fail(where, "expected 3 numbers");
    return {number(value[0], where + "/0"), number(value[1], where + "/1"),
            number(value[2], where + "/2")};
  }

 private:
  std::string origin_;
};

// Builds pointer paths for the tree checks: at("/camera", "eye") is "/camera/eye", and at("/x", 2)
// is "/x/2".
std::string at(const std::string& where, const char* key) { return where + "/" + key; }
std::string at(const std::string& where, std::size_t index) {
  return where + "/" + std::to_string(index);
}

Matrix readTransform(const Reader& r, const json& value, const std::string& where) {
  Matrix cells{};
  // A 4-element array whose first element is an array is read as rows; a flat array of 16 is read
  // as cells row by row. Both fill cells[4 * row + column], so the two layouts give the same
  // matrix. Anything else, including 4 plain numbers, is refused.
  if (value.is_array() && value.size() == 4 && value[0].is_array()) {
    for (std::size_t row = 0; row < 4; ++row) {
      const json& cellsOfRow = value[row];
      if (!cellsOfRow.is_array() || cellsOfRow.size() != 4) {
        r.fail(at(where, row), "expected a row of 4 numbers");
      }
      for (std::size_t column = 0; column < 4; ++column) {
        cells[4 * row + column] = r.number(cellsOfRow[column], at(at(where, row), column));
      }
    }
  } else if (value.is_array() && value.size() == 16) {
    for (std::size_t i = 0; i < 16; ++i) cells[i] = r.number(value[i], at(where, i));
  } else {
    r.fail(where, "expected 4 rows of 4 numbers, or 16 numbers row by row");
  }
  return cells;
}

// Declared ahead because readTexture and readProperty call each other.
PropertyData readProperty(const Reader& r, const json& value, const std::string& where,
                          int textureDepth);

// Textures hold properties, which may hold textures again; real appearances
// go one or two levels deep.
constexpr int kMaxTextureDepth = 16;

TextureData readTexture(const Reader& r, const json& value, const std::string& where,
                        int textureDepth) {
  // textureDepth counts the textures above this one. Top-level appearance properties start at 0
  // and readProperty passes depth + 1 here, so 16 nested textures are accepted and a 17th is
  // refused.
  if (textureDepth > kMaxTextureDepth) {
    r.fail(where, "textures nest more than " + std::to_string(kMaxTextureDepth) + " levels deep");
  }
  r.object(value, where, {"properties"});
  TextureData texture;
  if (value.contains("properties")) {
    const json& properties = r.array(value["properties"], at(where, "properties"));
    for (std::size_t i = 0; i < properties.size(); ++i) {
      texture.properties.push_back(
          readProperty(r, properties[i], at(at(where, "properties"), i), textureDepth));
    }
  }
  return texture;
}

PropertyData readProperty(const Reader& r, const json& value, const std::string& where,
                          int textureDepth) {
  if (!value.is_object()) r.fail(where, "expected an object");
  PropertyData property;
  // type and id are required for every kind. The allowed keys are checked per kind afterwards, so
  // a stray key is reported only once the type is known.
  const std::string type = r.requiredText(value, "type", where);
  property.id = r.requiredText(value, "id", where);
  property.name = r.text(value, "name", where);
  if (type == "color") {
    r.object(value, where, {"type", "id", "name", "color", "texture"});
    property.kind = PropertyData::Kind::Color;
    if (value.contains("color")) {
      const json& color = value["color"];
      const std::string colorAt = at(where, "color");
      // With three channels, opacity stays at 255.
      if (!color.is_array() || (color.size() != 3 && color.size() != 4)) {
        r.fail(colorAt, "expected 3 or 4 whole numbers 0 to 255 (red, green, blue, opacity)");
      }
      std::array<int, 4> rgba = {0, 0, 0, 255};
      for (std::size_t i = 0; i < color.size(); ++i) {
        rgba[i] = static_cast<int>(r.integer(color[i], at(colorAt, i), 0, 255));
      }
      property.color = rgba;
    }
    if (value.contains("texture")) {
      property.texture = std::make_shared<TextureData>(
          readTexture(r, value["texture"], at(where, "texture"), textureDepth + 1));
    }
  } else if (type == "filename") {
    r.object(value, where, {"type", "id", "name", "value"});
    property.kind = PropertyData::Kind::Filename;
    property.filename = r.text(value, "value", where);
  } else if (type == "other") {
    r.object(value, where, {"type", "id", "name", "objectType"});
    // A property of type "other" without objectType gets the fallback text given here.
    property.objectType = r.text(value, "objectType", where, "adsk::core::FloatProperty");
  } else {
    r.fail(at(where, "type"), "expected \"color\", \"filename\" or \"other\"");
  }
  return property;
}

AppearanceData readAppearance(const Reader& r, const json& value, const std::string& where) {
  r.object(value, where, {"id", "name", "properties"});
  AppearanceData appearance;
  appearance.id = r.requiredText(value, "id", where);
  // An appearance without a name is named by its id.
  appearance.name = r.text(value, "name", where, appearance.id);
  if (value.contains("properties")) {
    const json& properties = r.array(value["properties"], at(where, "properties"));
    for (std::size_t i = 0; i < properties.size(); ++i) {
      appearance.properties.push_back(
          readProperty(r, properties[i], at(at(where, "properties"), i), 0));
    }
  }
  return appearance;
}

CameraData readCamera(const Reader& r, const json& value, const std::string& where) {
  r.object(value, where, {"type", "eye", "target", "up", "viewAngle"});
  CameraData camera;
  // Each camera field is optional, and an absent one keeps CameraData's default; type must be 0, 1
  // or 2.
  if (value.contains("type")) {
    camera.type = static_cast<int>(r.integer(value["type"], at(where, "type"), 0, 2));
  }
  if (value.contains("eye")) camera.eye = r.triple(value["eye"], at(where, "eye"));
  if (value.contains("target")) camera.target = r.triple(value["target"], at(where, "target"));
  if (value.contains("up")) camera.up = r.triple(value["up"], at(where, "up"));
  camera.viewAngle = r.optionalNumber(value, "viewAngle", where).value_or(camera.viewAngle);
  return camera;
}

// Each element must be a string; the first one that is not is named by its index.
std::vector<std::string> readTexts(const Reader& r, const json& value, const std::string& where) {
  r.array(value, where);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!value[i].is_string()) r.fail(at(where, i), "expected a text");
    texts.push_back(value[i].get<std::string>());
  }
  return texts;
}

UiLayout readLayout(const Reader& r, const json& value, const std::string& where) {
  r.object(value, where, {"toolbars", "workspaces"});
  UiLayout layout;
  if (value.contains("toolbars")) {
    layout.toolbars = readTexts(r, value["toolbars"], at(where, "toolbars"));
  }
  if (value.contains("workspaces")) {
    // Whatever workspaces a fresh UiLayout holds are dropped only when the file gives the key, so
    // an empty array leaves none, while an absent key keeps them.
    layout.workspaces.clear();
    const json& workspaces = r.array(value["workspaces"], at(where, "workspaces"));
    for (std::size_t i = 0; i < workspaces.size(); ++i) {
      const std::string workspaceAt = at(at(where, "workspaces"), i);
      r.object(workspaces[i], workspaceAt, {"id", "panels"});
      WorkspaceLayout workspace;
      // Each workspace needs an id; panels are optional.
      workspace.id = r.requiredText(workspaces[i], "id", workspaceAt);
      if (workspaces[i].contains("panels")) {
        workspace.panels = readTexts(r, workspaces[i]["panels"], at(workspaceAt, "panels"));
      }
      layout.workspaces.push_back(std::move(workspace));
    }
  }
  return layout;
}

// ---- the document, read as it streams by ----------------------------------
//
// Documents carry the bulk of a design (every mesh), so they are read from the
// cursor straight into the records. Objects are checked key by key as they
// come: a key outside the ones allowed is refused where it stands.

using Number = JsonCursor::Number;

[[noreturn]] void unknownKey(JsonCursor& in, const Place& where, const std::string& key) {
  in.fail(where, "unknown key \"" + platform::printable(key) + "\"");
}

double finiteNumber(JsonCursor& in, const Place& where) {
  Number number;
  if (!in.number(number)) in.fail(where, "expected a number");
  if (!std::isfinite(number.real)) in.fail(where, "expected a finite number");
  return number.real;
}

// The four arrays go straight into the mesh's vectors through the cursor's typed readers, so no
// tree is built for the bulk numbers.
MeshData readMesh(JsonCursor& in, const Place& where) {
  MeshData mesh;
  in.beginObject(where);
  std::string key;
  while (in.nextKey(key)) {
    if (key == "coordinates") {
      in.floats(Place(where, "coordinates"), mesh.coordinates);
    } else if (key == "normals") {
      in.floats(Place(where, "normals"), mesh.normals);
    } else if (key == "textureCoordinates") {
      in.floats(Place(where, "textureCoordinates"), mesh.textureCoordinates);
    } else if (key == "indices") {
      in.int32s(Place(where, "indices"), mesh.indices);
    } else {
      unknownKey(in, where, key);
    }
  }
  return mesh;
}

FaceData readFace(JsonCursor& in, const Place& where) {
  FaceData face;
  in.beginObject(where);
  std::string key;
  while (in.nextKey(key)) {
    if (key == "appearance") {
      face.appearance = in.text(Place(where, "appearance"));
    } else if (key == "meshes") {
      const Place meshesAt(where, "meshes");
      in.beginArray(meshesAt);
      // Each mesh's path carries its index, so an error inside it names which mesh.
      for (std::size_t m = 0; in.nextElement(); ++m) {
        face.meshes.push_back(readMesh(in, Place(meshesAt, m)));
      }
    } else {
      unknownKey(in, where, key);
    }
  }
  return face;
}

BodyData readBody(JsonCursor& in, const Place& where) {
  BodyData body;
  bool named = false;
  in.beginObject(where);
  std::string key;
  while (in.nextKey(key)) {
    if (key == "name") {
      body.name = in.text(Place(where, "name"));
      named = true;
    } else if (key == "visible") {
      body.visible = in.boolean(Place(where, "visible"));
    } else if (key == "appearance") {
      body.appearance = in.text(Place(where, "appearance"));
    } else if (key == "faces") {
      const Place facesAt(where, "faces");
      in.beginArray(facesAt);
      for (std::size_t i = 0; in.nextElement(); ++i) {
        body.faces.push_back(readFace(in, Place(facesAt, i)));
      }
    } else {
      unknownKey(in, where, key);
    }
  }
  // The name is checked only after the object has closed, because it may come after any other key.
  if (!named) in.fail(where, "missing \"name\"");
  return body;
}

// Three numbers (else "expected 3 numbers").
std::array<double, 3> readTriple(JsonCursor& in, const Place& where) {
  std::array<double, 3> values{};
  in.beginArray(where);
  std::size_t count = 0;
  while (in.nextElement()) {
    // A fourth element is refused before it is read; fewer than three are caught after the array
    // closes.
    if (count == 3) in.fail(where, "expected 3 numbers");
    values[count] = finiteNumber(in, Place(where, count));
    ++count;
  }
  if (count != 3) in.fail(where, "expected 3 numbers");
  return values;
}

OccurrenceData readOccurrence(const Reader& r, JsonCursor& in, const Place& where,
                              std::map<std::string, int>& placements) {
  OccurrenceData occurrence;
  bool hasComponent = false, hasName = false, hasTransform = false, hasTranslation = false;
  in.beginObject(where);
  std::string key;
  while (in.nextKey(key)) {
    if (key == "component") {
      occurrence.component = in.text(Place(where, "component"));
      hasComponent = true;
    } else if (key == "name") {
      occurrence.name = in.text(Place(where, "name"));
      hasName = true;
    } else if (key == "visible") {
      occurrence.visible = in.boolean(Place(where, "visible"));
    } else if (key == "appearance") {
      occurrence.appearance = in.text(Place(where, "appearance"));
    } else if (key == "transform" || key == "translation") {
      // Only one of the two may appear, and a second "transform" counts as a repeat as well.
      if (hasTransform || hasTranslation) {
        in.fail(where, "give either \"transform\" or \"translation\", not both");
      }
      if (key == "transform") {
        // Either layout of the matrix: small, so checked as a tree.
        const std::string transformAt = Place(where, "transform").pointer();
        occurrence.transform = readTransform(r, in.value(Place(transformAt)), transformAt);
        hasTransform = true;
      } else {
        const auto t = readTriple(in, Place(where, "translation"));
        // A translation fills only the last cell of each of the first three rows; every other cell
        // keeps OccurrenceData's default transform.
        occurrence.transform[3] = t[0];
        occurrence.transform[7] = t[1];
        occurrence.transform[11] = t[2];
        hasTranslation = true;
      }
    } else {
      unknownKey(in, where, key);
    }
  }
  if (!hasComponent) in.fail(where, "missing \"component\"");
  // placements counts every occurrence of each component across the whole product, named or not,
  // so an unnamed one gets its position among them. Three placements of "Bolt" with only the
  // second named give "Bolt:1", that given name, and "Bolt:3".
  const int ordinal = ++placements[occurrence.component];
  if (!hasName) occurrence.name = occurrence.component + ":" + std::to_string(ordinal);
  return occurrence;
}

ComponentData readComponent(const Reader& r, JsonCursor& in, const Place& where,
                            std::map<std::string, int>& placements) {
  ComponentData component;
  bool named = false;
  in.beginObject(where);
  std::string key;
  while (in.nextKey(key)) {
    if (key == "name") {
      component.name = in.text(Place(where, "name"));
      named = true;
    } else if (key == "area") {
      component.area = finiteNumber(in, Place(where, "area"));
    } else if (key == "volume") {
      component.volume = finiteNumber(in, Place(where, "volume"));
    } else if (key == "bodies") {
      const Place bodiesAt(where, "bodies");
      in.beginArray(bodiesAt);
      for (std::size_t i = 0; in.nextElement(); ++i) {
        component.bodies.push_back(readBody(in, Place(bodiesAt, i)));
      }
    } else if (key == "occurrences") {
      const Place occurrencesAt(where, "occurrences");
      in.beginArray(occurrencesAt);
      for (std::size_t i = 0; in.nextElement(); ++i) {
        component.occurrences.push_back(readOccurrence(r, in, Place(occurrencesAt, i), placements));
      }
    } else {
      unknownKey(in, where, key);
    }
  }
  // As with bodies, the name is checked after all the keys have been read.
  if (!named) in.fail(where, "missing \"name\"");
  return component;
}

ProductData readProduct(const Reader& r, JsonCursor& in, const Place& where) {
  ProductData product;
  DesignData design;
  // A product without "type" is a design.
  std::string type = "design";
  std::string firstDesignKey;  // a non-design product may have no key but "type"
  bool hasComponents = false;
  // This map is shared by every component of the product, so occurrence numbering runs across the
  // product, not per component.
  std::map<std::string, int> placements;
  in.beginObject(where);
  std::string key;
  while (in.nextKey(key)) {
    if (key == "type") {
      type = in.text(Place(where, "type"));
      continue;
    }
    // The first key other than type is remembered because type may come last. Design keys are read
    // before the product's kind is known, and a non-design product carrying any of them is refused
    // by naming that first key.
    if (firstDesignKey.empty()) firstDesignKey = key;
    if (key == "units") {
      design.units = in.text(Place(where, "units"));
    } else if (key == "root") {
      design.rootComponent = in.text(Place(where, "root"));
    } else if (key == "components") {
      hasComponents = true;
      const Place componentsAt(where, "components");
      in.beginArray(componentsAt);
      for (std::size_t i = 0; in.nextElement(); ++i) {
        design.components.push_back(readComponent(r, in, Place(componentsAt, i), placements));
      }
    } else {
      unknownKey(in, where, key);
    }
  }
  if (type != "design") {
    if (!firstDesignKey.empty()) unknownKey(in, where, firstDesignKey);
    product.type = type;
    return product;
  }
  // A design must give components, even as an empty array; units and root may be missing and keep
  // DesignData's defaults.
  if (!hasComponents) in.fail(where, "missing \"components\"");
  product.design = std::move(design);
  return product;
}

DocumentData readDocument(const Reader& r, JsonCursor& in, const Place& where) {
  DocumentData document;
  in.beginObject(where);
  std::string key;
  while (in.nextKey(key)) {
    if (key == "name") {
      document.name = in.text(Place(where, "name"));
    } else if (key == "appearances") {
      const Place appearancesAt(where, "appearances");
      in.beginArray(appearancesAt);
      for (std::size_t i = 0; in.nextElement(); ++i) {
        // Appearances are small, so each is lifted out as a tree and checked by readAppearance
        // against its pointer path.
        const std::string appearanceAt = Place(appearancesAt, i).pointer();
        document.appearances.push_back(
            readAppearance(r, in.value(Place(appearanceAt)), appearanceAt));
      }
    } else if (key == "products") {
      const Place productsAt(where, "products");
      in.beginArray(productsAt);
      for (std::size_t i = 0; in.nextElement(); ++i) {
        document.products.push_back(readProduct(r, in, Place(productsAt, i)));
      }
    } else {
      unknownKey(in, where, key);
    }
  }
  return document;
}

}  // namespace

HostData parseDesign(const std::string& text, const std::string& origin) {
  const Reader r(origin);
  // Reader r and the cursor both carry origin, so errors from either one start with it.
  JsonCursor in(text, origin);
  HostData data;
  const Place top;
  in.beginObject(top);
  std::string key;
  // Parts taken whole: read as a tree, then checked as before.
  const auto tree = [&](const char* name) {
    const std::string where = std::string("/") + name;
    return in.value(Place(where));
  };
  while (in.nextKey(key)) {
    if (key == "document") {
      // A null document leaves data.document empty, just as an absent key does.
      if (!in.null()) data.document = readDocument(r, in, Place(top, "document"));
    } else if (key == "camera") {
      data.camera = readCamera(r, tree("camera"), "/camera");
    } else if (key == "preferences") {
      // Only defaultModelingOrientation may appear here, as 0 or 1; without it, data keeps its
      // default orientation.
      const json value = tree("preferences");
      const json& preferences = r.object(value, "/preferences", {"defaultModelingOrientation"});
      if (preferences.contains("defaultModelingOrientation")) {
        data.defaultModelingOrientation =
            static_cast<int>(r.integer(preferences["defaultModelingOrientation"],
                                       "/preferences/defaultModelingOrientation", 0, 1));
      }
    } else if (key == "userInterface") {
      data.layout = readLayout(r, tree("userInterface"), "/userInterface");
    } else if (key == "withhold") {
      data.withhold = readTexts(r, tree("withhold"), "/withhold");
    } else {
      unknownKey(in, top, key);
    }
  }
  in.finish();
  return data;
}

HostData readDesignFile(const std::string& utf8_path) {
  std::string text, why;
  // read_regular_file is given kMaxDesignFileBytes as its limit; when it fails, its reason is
  // passed on together with the path.
  if (!platform::read_regular_file(utf8_path, kMaxDesignFileBytes, text, why)) {
    throw DesignError("cannot open design file \"" + utf8_path + "\": " + why);
  }
  // The path serves as the origin, so every parse error starts with it.
  return parseDesign(text, utf8_path);
}

std::unique_ptr<SimHost> loadDesignFile(const std::string& utf8_path) {
  HostData data = readDesignFile(utf8_path);
  try {
    return std::make_unique<SimHost>(std::move(data), utf8_path);
  } catch (const DesignError& error) {
    // Errors from building the SimHost are given the path as a prefix, matching the parse errors,
    // which already start with it through the origin.
    throw DesignError(utf8_path + ": " + error.what());
  }
}

}  // namespace host::readers
