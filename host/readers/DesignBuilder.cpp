/*
 * Helpers that the format readers share while building a host design. Colours become appearances
 * through a table that hands out stable ids, repeated names get numbered, meshes are mirrored or
 * turned from Z up to Y up, and file paths are split into name, stem and extension.
 * AppearanceTable collects appearances as ids are asked for and gives them up once through
 * takeAppearances. colourUncolouredParts runs a table of its own, so the fallback colour lands on
 * the same id a reader's table would give it. Matrices are laid out row by row, at index 4 * row +
 * column.
 */
#include "host/readers/DesignBuilder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>

namespace host::readers {

using namespace host::sim;

int linearToSrgb255(double linear) {
  if (!(linear > 0)) return 0;  // also NaN
  if (linear >= 1) return 255;
  // This is the sRGB encoding curve: a straight segment near black and a 1/2.4 power above it,
  // then scaled to 0..255. For example, 0.5 gives 1.055 * 0.5^(1/2.4) - 0.055 ≈ 0.735, and 0.735 *
  // 255 rounds to 188.
  const double encoded =
      linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<int>(std::lround(encoded * 255));
}

std::string colourName(const Colour& colour) {
  char text[64];
  if (colour.opacity == 255) {
    std::snprintf(text, sizeof text, "Colour %d %d %d", colour.red, colour.green, colour.blue);
  } else {
    std::snprintf(text, sizeof text, "Colour %d %d %d %d", colour.red, colour.green, colour.blue,
                  colour.opacity);
  }
  return text;
}

std::string AppearanceTable::idFor(const Colour& colour, const std::string& materialName,
                                   const std::string& textureFile) {
  char hex[16];
  // Each field is masked to its low byte so it fills exactly two hex digits; red {255, 0, 0, 255}
  // gives "rgba-FF0000FF".
  std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", colour.red & 255, colour.green & 255,
                colour.blue & 255, colour.opacity & 255);
  std::string id = "rgba-" + std::string(hex);
  // Material names and texture files are free text: they are told apart by
  // their position in the table rather than by escaping them into the id.
  const std::string key = id + '\n' + materialName + '\n' + textureFile;
  // The key holds the material and the texture as well as the colour, so the same colour with a
  // different material or texture becomes a new entry.
  if (auto found = byId_.find(key); found != byId_.end()) return appearances_[found->second].id;
  // A plain colour keeps the bare hex id, which the colour alone decides. With a material or
  // texture, the id gains the entry's one-based position: in an empty table, red with material
  // "Steel" becomes "rgba-FF0000FF-1". Bare ids end in hex and numbered ones end in a dash and a
  // count, so the two never clash.
  if (!materialName.empty() || !textureFile.empty()) {
    id += "-" + std::to_string(appearances_.size() + 1);
  }
  AppearanceData appearance;
  appearance.id = id;
  appearance.name = materialName.empty() ? colourName(colour) : materialName;
  PropertyData albedo;
  albedo.id = "opaque_albedo";
  albedo.name = "Color";
  albedo.kind = PropertyData::Kind::Color;
  albedo.color = std::array<int, 4>{colour.red, colour.green, colour.blue, colour.opacity};
  // A texture file is attached beneath the albedo colour property as a single Filename property,
  // not as a property of its own on the appearance.
  if (!textureFile.empty()) {
    PropertyData file;
    file.id = "unifiedbitmap_Bitmap";
    file.name = "Image";
    file.kind = PropertyData::Kind::Filename;
    file.filename = textureFile;
    albedo.texture = std::make_shared<TextureData>();
    albedo.texture->properties.push_back(std::move(file));
  }
  appearance.properties.push_back(std::move(albedo));
  // The index is recorded before the push, so it equals the new appearance's position in
  // appearances_.
  byId_.emplace(key, appearances_.size());
  appearances_.push_back(std::move(appearance));
  return id;
}

std::string UniqueNames::take(const std::string& wanted) {
  std::string name = wanted;
  // insert reports false when the name is already taken, and the loop then tries "wanted (2)",
  // "wanted (3)" and so on. If "Bolt" and "Bolt (2)" are both taken, even by literal requests,
  // asking for "Bolt" returns "Bolt (3)".
  for (int n = 2; !taken_.insert(name).second; ++n) name = wanted + " (" + std::to_string(n) + ")";
  return name;
}

// This is the determinant of the upper-left 3 by 3 block; a negative value means the matrix
// includes a reflection.
double determinant3(const Matrix& m) {
  return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
         m[2] * (m[4] * m[9] - m[5] * m[8]);
}

void mirrorMesh(MeshData& mesh) {
  // Only x of each point and each normal flips. Swapping the second and third index of each
  // triangle turns its winding back. Indices past the last whole triangle are left alone.
  for (std::size_t i = 0; i < mesh.coordinates.size(); i += 3) mesh.coordinates[i] *= -1;
  for (std::size_t i = 0; i < mesh.normals.size(); i += 3) mesh.normals[i] *= -1;
  for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    std::swap(mesh.indices[i + 1], mesh.indices[i + 2]);
  }
}

void turnZUpToYUp(DesignData& design) {
  // Read row by row: x stays, the new y is the old z, and the new z is minus the old y. It is put
  // on the left of each root placement; the placed components' own meshes are not touched.
  constexpr Matrix turn = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
  auto turnVectors = [](std::vector<float>& values) {
    for (std::size_t i = 0; i + 2 < values.size(); i += 3) {
      const float y = values[i + 1];
      values[i + 1] = values[i + 2];
      values[i + 2] = -y;
    }
  };
  for (auto& component : design.components) {
    // Only the root component is changed; every other component is reached through the root's
    // placements.
    if (component.name != design.rootComponent) continue;
    for (auto& occurrence : component.occurrences) {
      occurrence.transform = multiply(turn, occurrence.transform);
    }
    for (auto& body : component.bodies) {
      for (auto& face : body.faces) {
        for (auto& mesh : face.meshes) {
          turnVectors(mesh.coordinates);
          turnVectors(mesh.normals);
        }
      }
    }
  }
}

void colourUncolouredParts(HostData& host) {
  if (!host.document) return;
  // Made as a colour of the file's own would be: the same colour in the file
  // is the same appearance.
  AppearanceTable table;
  const std::string id = table.idFor(kUncolouredPart);
  bool used = false;
  for (auto& product : host.document->products) {
    if (!product.design) continue;
    for (auto& component : product.design->components) {
      if (component.name != product.design->rootComponent) continue;
      for (auto& body : component.bodies) {
        if (body.appearance.empty()) body.appearance = id, used = true;
      }
      for (auto& occurrence : component.occurrences) {
        if (occurrence.appearance.empty()) occurrence.appearance = id, used = true;
      }
    }
  }
  // Nothing is added when no body or placement took the fallback, or when the document already
  // holds an appearance with that id, for instance one made by a reader for the same colour.
  // Otherwise the table's single appearance is appended.
  auto& appearances = host.document->appearances;
  const bool known = std::any_of(appearances.begin(), appearances.end(),
                                 [&id](const AppearanceData& a) { return a.id == id; });
  if (!used || known) return;
  for (auto& appearance : table.takeAppearances()) appearances.push_back(std::move(appearance));
}

HostData hostWithDesign(const std::string& documentName, DesignData design,
                        std::vector<AppearanceData> appearances) {
  HostData host;
  DocumentData document;
  document.name = documentName;
  document.appearances = std::move(appearances);
  ProductData product;
  product.design = std::move(design);
  document.products.push_back(std::move(product));
  host.document = std::move(document);
  return host;
}

std::string fileName(const std::string& path) {
  const auto separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string fileStem(const std::string& path) {
  std::string name = fileName(path);
  const auto dot = name.find_last_of('.');
  // Requiring dot > 0 keeps a leading-dot name such as ".hidden" whole; "a.tar.gz" gives "a.tar".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string lowerExtension(const std::string& path) {
  const auto separator = path.find_last_of("/\\");
  const auto dot = path.find_last_of('.');
  // The extension keeps its dot and is lowered: "dir/Part.STEP" gives ".step". A dot inside a
  // folder name, as in "v1.2/part", does not count, and a name with no dot gives an empty string.
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return {};
  std::string extension = path.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace host::readers
