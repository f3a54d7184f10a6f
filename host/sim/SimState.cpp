/*
 * Validates the data a simulated host is given, builds the lookup tables its objects share, and
 * derives warnings and measures from the meshes. The SimState constructor runs its checks in a
 * fixed order: NUL bytes in names, unique appearance ids, then for each design unique component
 * names, a resolved root, resolvable occurrence and appearance references, checkNesting for cycles
 * and depth, and checkExpansion for size. Any failure throws DesignError and no SimState exists.
 * Only once every check passes does it run designWarnings, which reports what is accepted but
 * cannot be carried into the scene. measureBody and measureComponent sum area and volume over
 * well-formed triangles.
 */
#include "host/sim/SimState.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "host/sim/DesignError.h"
#include "host/sim/VectorMath.h"
#include "platform/text.h"

namespace host::sim {
namespace {

using Vec = Vec3;

// Coordinates are stored as x, y, z per node, so index 2 reads elements 6, 7 and 8. The caller
// must already have checked that the index is non-negative and below coordinates.size() / 3.
Vec node(const MeshData& mesh, std::int32_t index) {
  const auto at = static_cast<std::size_t>(index) * 3;
  return {mesh.coordinates[at], mesh.coordinates[at + 1], mesh.coordinates[at + 2]};
}

// An empty id means no appearance and passes. The lookup reads the appearances table, so this
// works only after the constructor has filled that table.
void checkAppearance(const SimState& state, const std::string& id, const std::string& where) {
  if (!id.empty() && !state.appearance(id)) {
    throw DesignError(where + ": unknown appearance \"" + platform::printable(id) + "\"");
  }
}

// Limits how deep occurrences may nest. It also bounds the recursion depth of checkNesting and
// expansionOf.
constexpr int kMaxNesting = 256;

// Depth-first walk over the occurrence graph from top, which is depth levels
// above component; a component met again while it is still being walked
// contains itself. Records how deep each component's tree goes (a component
// with no occurrences: 0). The depth is compared with the limit before the
// walk descends, so a chain of any length costs at most kMaxNesting frames.
void checkNesting(const SimState& state, const DesignData& design, const ComponentData& top,
                  const ComponentData& component, int depth,
                  std::set<const ComponentData*>& walking,
                  std::map<const ComponentData*, int>& heights) {
  // The message is built only when it is thrown.
  const auto tooDeep = [&] {
    return DesignError("components nest more than " + std::to_string(kMaxNesting) +
                       " levels deep (below \"" + platform::printable(top.name) + "\")");
  };
  // walking holds only the current path and is erased again at the end. A component reached along
  // two separate paths (a diamond) is therefore not taken for a cycle.
  walking.insert(&component);
  int height = 0;
  for (const auto& occurrence : component.occurrences) {
    // Never null here: the constructor has checked that every occurrence names a known component
    // before calling this.
    const ComponentData* child = state.component(design, occurrence.component);
    if (walking.count(child)) {
      throw DesignError("component \"" + platform::printable(child->name) +
                        "\" contains itself (through occurrence \"" +
                        platform::printable(occurrence.name) + "\" of \"" +
                        platform::printable(component.name) + "\")");
    }
    // Example: at depth 256 any child would sit at level 257, so this throws before recursing.
    if (depth + 1 > kMaxNesting) throw tooDeep();
    const auto known = heights.find(child);
    // Heights persist across every start the constructor makes, so each component is walked once.
    // A known child is not walked again; its stored height is added to the depth instead. Example:
    // depth 250 plus 1 plus a height of 10 gives 261, more than 256, so it throws.
    if (known == heights.end()) {
      checkNesting(state, design, top, *child, depth + 1, walking, heights);
    } else if (depth + 1 + known->second > kMaxNesting) {
      throw tooDeep();
    }
    // By now heights holds the child, either from the recursive call or from an earlier walk.
    height = std::max(height, heights[child] + 1);
  }
  walking.erase(&component);
  // A height is recorded only after all its children are done. A throw abandons the whole
  // construction, so partial tables never matter.
  heights[&component] = height;
}

// How much a component expands to: its placements below it (each counted
// once per path from the component) and the triangles of all of them. Sums
// stop at the largest number, so no design can wrap them round.
struct Expansion {
  std::uint64_t placements = 0;
  std::uint64_t triangles = 0;
};

// Clamps instead of wrapping. Example: a = UINT64_MAX - 1 and b = 5 gives a > UINT64_MAX - 5, so
// the result is UINT64_MAX.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Runs after checkNesting, so the walk ends and goes at most kMaxNesting deep.
const Expansion& expansionOf(const SimState& state, const DesignData& design,
                             const ComponentData& component,
                             std::map<const ComponentData*, Expansion>& known) {
  // Memoised per component, so a part shared by many parents is computed once. std::map references
  // stay valid across later insertions, so the child reference taken below survives the recursion.
  if (const auto found = known.find(&component); found != known.end()) return found->second;
  Expansion total;
  for (const auto& body : component.bodies) {
    for (const auto& face : body.faces) {
      // Integer division: a mesh with 7 indices counts as 2 triangles.
      for (const auto& mesh : face.meshes) total.triangles += mesh.indices.size() / 3;
    }
  }
  for (const auto& occurrence : component.occurrences) {
    const Expansion& child =
        expansionOf(state, design, *state.component(design, occurrence.component), known);
    // Each occurrence counts itself (the 1) plus everything below it. Example: the root places A
    // twice and A places B twice. A has 2 placements, and the root has 2 × (1 + 2) = 6. A child's
    // triangles are likewise added once per occurrence.
    total.placements = saturatingAdd(total.placements, saturatingAdd(child.placements, 1));
    total.triangles = saturatingAdd(total.triangles, child.triangles);
  }
  return known[&component] = total;
}

// Only the root's expansion is measured, so components the root never reaches do not count against
// the budget.
void checkExpansion(const SimState& state, const DesignData& design) {
  std::map<const ComponentData*, Expansion> known;
  const Expansion& root =
      expansionOf(state, design, *state.component(design, design.rootComponent), known);
  const auto count = [](std::uint64_t n) {
    // UINT64_MAX means a sum saturated and the true count is unknown, hence "more than".
    return n == UINT64_MAX ? "more than " + std::to_string(n) : std::to_string(n);
  };
  if (root.placements > ExpansionBudget::kMaxPlacements) {
    throw DesignError("the design expands to " + count(root.placements) +
                      " placements of components, more than the " +
                      std::to_string(ExpansionBudget::kMaxPlacements) + " a design may hold");
  }
  if (root.triangles > ExpansionBudget::kMaxTriangles) {
    throw DesignError("the design expands to " + count(root.triangles) +
                      " triangles once every placement is counted, more than the " +
                      std::to_string(ExpansionBudget::kMaxTriangles) + " a design may hold");
  }
}

// A NUL byte would cut the text wherever it is handed on as a C string, so
// two names could become one.
void checkNoNul(const std::string& text, const std::function<std::string()>& what) {
  // at is the byte offset of the first NUL.
  if (const auto at = text.find('\0'); at != std::string::npos) {
    throw DesignError(what() + " holds a NUL byte at byte " + std::to_string(at));
  }
}

// Runs first in the constructor, before any table is built. Products without a design are skipped.
void checkNames(const DocumentData& document) {
  checkNoNul(document.name, [] { return std::string("the document's name"); });
  for (const auto& appearance : document.appearances) {
    const auto where = [&] { return "appearance \"" + platform::printable(appearance.id) + "\""; };
    checkNoNul(appearance.id, [&] { return where() + ": its id"; });
    checkNoNul(appearance.name, [&] { return where() + ": its name"; });
  }
  for (const auto& product : document.products) {
    if (!product.design) continue;
    for (const auto& component : product.design->components) {
      const auto where = [&] {
        return "component \"" + platform::printable(component.name) + "\"";
      };
      checkNoNul(component.name, [&] { return where() + ": its name"; });
      for (const auto& occurrence : component.occurrences) {
        checkNoNul(occurrence.name, [&] {
          return where() + ": occurrence \"" + platform::printable(occurrence.name) + "\"";
        });
      }
      for (const auto& body : component.bodies) {
        checkNoNul(body.name,
                   [&] { return where() + ": body \"" + platform::printable(body.name) + "\""; });
      }
    }
  }
}

// Design units per centimetre of host length, as the add-in computes it in
// single precision: the last design with a recognised unit decides.
float unitFactorOf(const DocumentData& document) {
  // Stays 1 (a factor of 0.01) when no design has a recognised unit. Each later recognised unit
  // overwrites it, and an unknown unit keeps the previous value. Example: "mm" gives 1000 / 100 =
  // 10 design units per centimetre.
  float meterScale = 1.0f;
  for (const auto& product : document.products) {
    if (!product.design) continue;
    const std::string& unit = product.design->units;
    if (unit == "in") meterScale = 39.370079f;
    if (unit == "m") meterScale = 1.0f;
    if (unit == "cm") meterScale = 100.0f;
    if (unit == "mm") meterScale = 1000.0f;
    if (unit == "ft") meterScale = 3.2808399f;
  }
  return meterScale / 100.0f;
}

// Counts one kind of fault and remembers where it was first seen.
struct Tally {
  std::size_t count = 0;
  std::string first;
  // where() runs only for the first fault, so counting many faults builds no strings.
  void add(const std::function<std::string()>& where) {
    if (count++ == 0) first = where();
  }
};

}  // namespace

// Never throws. Each design yields at most one line per fault kind, followed by at most one camera
// line. designNumber counts only products that have a design, starting at 1.
std::vector<std::string> designWarnings(const DocumentData& document, const CameraData& camera) {
  std::vector<std::string> warnings;
  const float factor = unitFactorOf(document);
  const auto scaledOut = [&](double length) {
    // The length is scaled in double precision and counted when its float value is infinite.
    return std::isinf(static_cast<float>(length * static_cast<double>(factor)));
  };
  int designNumber = 0;
  for (const auto& product : document.products) {
    if (!product.design) continue;
    ++designNumber;
    const DesignData& design = *product.design;
    Tally outOfFloat, outOfRange, negative, notTriples;
    for (const auto& component : design.components) {
      const std::string componentAt = "component \"" + platform::printable(component.name) + "\"";
      for (const auto& occurrence : component.occurrences) {
        for (int cell = 0; cell < 16; ++cell) {
          // Row 0 to 2 of column 3 is the translation, a length; the add-in
          // passes the other cells on unscaled. All are written as floats.
          const double value = occurrence.transform[cell];
          // Cells run four to a row (cell / 4 is the row, cell % 4 the column). Cells 3, 7 and 11
          // are translations and are scaled. Cell 15 and the rest are checked unscaled.
          const bool translation = cell % 4 == 3 && cell < 12;
          if (translation ? scaledOut(value) : std::isinf(static_cast<float>(value))) {
            outOfFloat.add([&] {
              return componentAt + ", occurrence \"" + platform::printable(occurrence.name) +
                     "\", transform cell (" + std::to_string(cell / 4) + ", " +
                     std::to_string(cell % 4) + ")";
            });
          }
        }
      }
      for (const auto& body : component.bodies) {
        for (std::size_t f = 0; f < body.faces.size(); ++f) {
          for (std::size_t m = 0; m < body.faces[f].meshes.size(); ++m) {
            const MeshData& mesh = body.faces[f].meshes[m];
            const auto meshAt = [&] {
              return componentAt + ", body \"" + platform::printable(body.name) + "\", face " +
                     std::to_string(f) + ", mesh " + std::to_string(m);
            };
            for (std::size_t i = 0; i < mesh.coordinates.size(); ++i) {
              // Every mesh coordinate is a length, so each one is scaled before the check.
              if (std::isinf(mesh.coordinates[i] * factor)) {
                outOfFloat.add([&] { return meshAt() + ", coordinate " + std::to_string(i); });
              }
            }
            // Kept as a signed 64-bit count so the comparison with a 32-bit index is signed.
            const auto nodes = static_cast<std::int64_t>(mesh.coordinates.size() / 3);
            for (std::size_t i = 0; i < mesh.indices.size(); ++i) {
              const std::int32_t index = mesh.indices[i];
              const auto at = [&] {
                return meshAt() + ", index " + std::to_string(i) + " (" + std::to_string(index) +
                       ")";
              };
              // A negative index is tallied only as negative, never also as out of range.
              if (index < 0) {
                negative.add(at);
              } else if (index >= nodes) {
                outOfRange.add([&] { return at() + " of " + std::to_string(nodes) + " nodes"; });
              }
            }
            // Counted once per mesh, not once per leftover index.
            if (mesh.indices.size() % 3 != 0) {
              notTriples.add([&] {
                return meshAt() + " (" + std::to_string(mesh.indices.size()) + " indices)";
              });
            }
          }
        }
      }
    }
    const std::string designAt = "design " + std::to_string(designNumber) + " (units \"" +
                                 platform::printable(design.units) + "\")";
    // A tally with no faults adds no line.
    const auto report = [&](const Tally& tally, const std::string& what) {
      if (tally.count == 0) return;
      warnings.push_back(designAt + ": " + std::to_string(tally.count) + " " + what +
                         "; the first at " + tally.first);
    };
    report(outOfFloat,
           "values out of range for a 32-bit float once lengths are scaled to the design's unit "
           "(they become infinite in the scene)");
    report(outOfRange, "mesh indices out of range (no such node)");
    report(negative, "mesh indices negative");
    report(notTriples, "meshes whose index count is not a multiple of 3");
  }
  std::size_t cameraOut = 0;
  // Eye and target share the first design's scale rule and are counted per coordinate, up to 6.
  for (const auto* point : {&camera.eye, &camera.target}) {
    for (const double value : *point) cameraOut += scaledOut(value) ? 1 : 0;
  }
  // A single camera line covers the whole document. It is added only when there is at least one
  // product, even if no product has a design.
  if (cameraOut != 0 && !document.products.empty()) {
    warnings.push_back("camera: " + std::to_string(cameraOut) +
                       " eye or target coordinates out of range for a 32-bit float once scaled "
                       "to the design's unit");
  }
  return warnings;
}

// Triangles are taken in groups of three. Leftover indices and any triangle with an out-of-range
// index are skipped, so meshes that designWarnings flags can still be measured. Area is half the
// cross product's length. Example: (0,0,0), (1,0,0), (0,1,0) gives n = (0,0,1) and area 0.5.
Measures measureBody(const BodyData& body) {
  Measures measures;
  for (const auto& face : body.faces) {
    for (const auto& mesh : face.meshes) {
      const auto nodes = static_cast<std::int64_t>(mesh.coordinates.size() / 3);
      for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const auto i = mesh.indices[t], j = mesh.indices[t + 1], k = mesh.indices[t + 2];
        if (i < 0 || j < 0 || k < 0 || i >= nodes || j >= nodes || k >= nodes) continue;
        const Vec a = node(mesh, i), b = node(mesh, j), c = node(mesh, k);
        const Vec n = cross(minus(b, a), minus(c, a));
        measures.area += std::sqrt(dot(n, n)) / 2;
        // Signed volume of the tetrahedron with the origin; the sum over a
        // closed surface is the enclosed volume.
        measures.volume += dot(a, cross(b, c)) / 6;
      }
    }
  }
  // Taking the absolute value makes the result independent of the winding direction, which would
  // otherwise flip the sign.
  measures.volume = std::fabs(measures.volume);
  return measures;
}

// Sums only the component's own bodies. Placed components are not included.
Measures measureComponent(const ComponentData& component) {
  Measures total;
  for (const auto& body : component.bodies) {
    const Measures measures = measureBody(body);
    total.area += measures.area;
    total.volume += measures.volume;
  }
  return total;
}

SimState::SimState(HostData hostData, std::shared_ptr<const Withholding> withheldObjects)
    : data(std::move(hostData)), withholding(std::move(withheldObjects)) {
  // A null list becomes an empty one, so withheld() can always dereference it.
  if (!withholding) withholding = std::make_shared<Withholding>();
  if (data.defaultModelingOrientation != 0 && data.defaultModelingOrientation != 1) {
    throw DesignError("defaultModelingOrientation must be 0 (Y up) or 1 (Z up)");
  }
  // No document is valid: the tables stay empty and so do the warnings.
  if (!data.document) return;
  // The tables store pointers into this member, which is why SimState cannot be copied: a copy's
  // tables would point into the original.
  DocumentData& document = *data.document;
  checkNames(document);
  for (const auto& appearance : document.appearances) {
    if (appearance.id.empty()) throw DesignError("an appearance has an empty id");
    // emplace reports false for a duplicate id.
    if (!appearances.emplace(appearance.id, &appearance).second) {
      throw DesignError("appearance id \"" + platform::printable(appearance.id) +
                        "\" is used twice");
    }
  }
  for (auto& product : document.products) {
    if (!product.design) continue;
    DesignData& design = *product.design;
    if (design.components.empty()) throw DesignError("a design has no components");
    // Names are unique per design, so two designs may share a component name.
    auto& byName = components[&design];
    for (auto& component : design.components) {
      if (!byName.emplace(component.name, &component).second) {
        throw DesignError("component name \"" + platform::printable(component.name) +
                          "\" is used twice in a design");
      }
    }
    // An empty root defaults to the first component, and the name is written back into data.
    if (design.rootComponent.empty()) design.rootComponent = design.components.front().name;
    if (!byName.count(design.rootComponent)) {
      throw DesignError("unknown root component \"" + platform::printable(design.rootComponent) +
                        "\"");
    }
    // References are resolved before the nesting walk, which depends on component() never
    // returning null.
    for (auto& component : design.components) {
      const std::string where = "component \"" + platform::printable(component.name) + "\"";
      for (const auto& occurrence : component.occurrences) {
        if (!byName.count(occurrence.component)) {
          throw DesignError(where + ": occurrence \"" + occurrence.name +
                            "\" places unknown component \"" +
                            platform::printable(occurrence.component) + "\"");
        }
        checkAppearance(*this, occurrence.appearance,
                        where + ", occurrence \"" + platform::printable(occurrence.name) + "\"");
      }
      for (const auto& body : component.bodies) {
        const std::string bodyWhere = where + ", body \"" + platform::printable(body.name) + "\"";
        checkAppearance(*this, body.appearance, bodyWhere);
        for (const auto& face : body.faces) checkAppearance(*this, face.appearance, bodyWhere);
      }
    }
    // Every component is a starting point, not only those under the root, so cycles in unplaced
    // components are caught too.
    std::set<const ComponentData*> walking;
    std::map<const ComponentData*, int> heights;
    for (const auto& component : design.components) {
      if (!heights.count(&component)) {
        checkNesting(*this, design, component, component, 0, walking, heights);
      }
    }
    // Safe to recurse here because checkNesting has ruled out cycles.
    checkExpansion(*this, design);
  }
  // Warnings are computed only after every check has passed.
  warnings = designWarnings(document, data.camera);
}

const AppearanceData* SimState::appearance(const std::string& id) const {
  const auto found = appearances.find(id);
  return found == appearances.end() ? nullptr : found->second;
}

// Returns null for a design this state did not index, or for an unknown name.
const ComponentData* SimState::component(const DesignData& design, const std::string& name) const {
  const auto table = components.find(&design);
  if (table == components.end()) return nullptr;
  const auto found = table->second.find(name);
  return found == table->second.end() ? nullptr : found->second;
}

}  // namespace host::sim
