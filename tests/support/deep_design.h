// Test helper: the design file of a chain of components, each holding the
// next once, the last one a body with a textured appearance: the deepest
// scene a design of that many levels gives.
#pragma once

#include <string>

inline std::string deep_design_json(int levels, const std::string& name = "Deep") {
  std::string components;
  for (int i = 0; i <= levels; ++i) {
    if (i > 0) components += ",\n";
    components += "{\"name\": \"C" + std::to_string(i) + "\", ";
    if (i < levels) {
      components += "\"occurrences\": [{\"component\": \"C" + std::to_string(i + 1) + "\"}]}";
    } else {
      components +=
          "\"bodies\": [{\"name\": \"B\", \"appearance\": \"oak\", \"faces\": [{\"meshes\": [{"
          "\"coordinates\": [0, 0, 0, 1, 0, 0, 0, 1, 0], "
          "\"textureCoordinates\": [0, 0, 1, 0, 0, 1], \"indices\": [0, 1, 2]}]}]}]}";
    }
  }
  return "{\"document\": {\"name\": \"" + name +
         "\", \"appearances\": [{\"id\": \"oak\", \"name\": \"Oak\", \"properties\": [{"
         "\"type\": \"color\", \"id\": \"generic_diffuse\", \"color\": [190, 140, 90], "
         "\"texture\": {\"properties\": [{\"type\": \"filename\", \"id\": "
         "\"unifiedbitmap_Bitmap\", \"value\": \"textures/oak.png\"}]}}]}], "
         "\"products\": [{\"units\": \"mm\", \"root\": \"C0\", \"components\": [\n" +
         components + "]}]}}\n";
}
