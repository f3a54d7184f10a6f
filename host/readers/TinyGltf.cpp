// The parser's implementation, compiled once into this module.
#define TINYGLTF_IMPLEMENTATION
#include "host/readers/TinyGltf.h"
