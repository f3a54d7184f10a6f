// What every non-JSON reader needs to build a host design: appearances made
// from colours, names made unique, matrices, and mirrored meshes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/sim/DesignData.h"

namespace host::readers {

// A colour as the file means it: sRGB red, green, blue and opacity, 0..255.
struct Colour {
  int red = 0, green = 0, blue = 0, opacity = 255;
  auto operator<=>(const Colour&) const = default;
};

// 0..1 linear light to 0..255 sRGB, rounded.
int linearToSrgb255(double linear);

// Appearances of one document, one per distinct colour, material name and
// texture file; the id is made from them, so the same colour always gives
// the same appearance.
class AppearanceTable {
 public:
  // The appearance's id; the name is materialName, or "Colour r g b".
  std::string idFor(const Colour& colour, const std::string& materialName = {},
                    const std::string& textureFile = {});
  std::vector<host::sim::AppearanceData> takeAppearances() { return std::move(appearances_); }

 private:
  std::map<std::string, std::size_t> byId_;
  std::vector<host::sim::AppearanceData> appearances_;
};

std::string colourName(const Colour& colour);

// Names made unique within one design in the order they are asked for:
// "Bolt", "Bolt (2)", ... Reading the same file again gives the same names.
class UniqueNames {
 public:
  std::string take(const std::string& wanted);

 private:
  std::set<std::string> taken_;
};

using host::sim::Matrix;
using host::sim::multiply;
double determinant3(const Matrix& m);
// The reflection x -> -x.
inline constexpr Matrix mirrorX = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Reflects the mesh in x -> -x and reverses its triangles, so its normals
// still point out of the reflected solid.
void mirrorMesh(host::sim::MeshData& mesh);

// Turns a design modelled with Z up so that it stands upright in the host's
// Y-up space: (x, y, z) becomes (x, z, -y). The root's placements and its
// own bodies turn; everything below follows its placement.
void turnZUpToYUp(host::sim::DesignData& design);

// The colour of CAD parts whose file gives them none, whatever the format.
inline constexpr Colour kUncolouredPart = {204, 204, 204, 255};

// Gives every body that would be drawn without an appearance the appearance
// of kUncolouredPart: the root's own bodies and the root's placements that
// hand down nothing. Colours of faces, bodies and deeper placements still win.
void colourUncolouredParts(host::sim::HostData& host);

// One document holding one design.
host::sim::HostData hostWithDesign(const std::string& documentName, host::sim::DesignData design,
                                   std::vector<host::sim::AppearanceData> appearances);

// The file's name without folder and extension.
std::string fileStem(const std::string& path);
// The file's name without its folder.
std::string fileName(const std::string& path);
std::string lowerExtension(const std::string& path);

}  // namespace host::readers
