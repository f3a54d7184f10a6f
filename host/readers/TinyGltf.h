// The glTF parser, configured once for every file that includes it: images
// are not decoded (no image library), JSON goes through nlohmann-json.
#pragma once

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>
