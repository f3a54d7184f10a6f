// Pipes and devices named as designs or as a glTF file's buffer and image:
// each is refused at once, where reading would wait for a writer for ever or
// read until memory runs out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "host/readers/DesignReader.h"
#include "host/sim/SimHost.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using host::sim::DesignError;

std::string errorOf(const std::string& file) {
  try {
    host::readers::loadHost(file);
  } catch (const DesignError& error) {
    return error.what();
  }
  return "(accepted)";
}

TEST(SpecialFiles, PipesAndDevicesAreRefusedAtOnce) {
  const test_support::ScratchFolder scratch("special-files");
  const fs::path& dir = scratch.path();
  const auto fifo = [&](const std::string& name) {
    const std::string path = (dir / name).string();
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    return path;
  };
  const auto gltf = [&](const std::string& name, const nlohmann::json& extra) {
    nlohmann::json g = {{"asset", {{"version", "2.0"}}},
                        {"scenes", {{{"nodes", {0}}}}},
                        {"nodes", {{{"mesh", 0}}}},
                        {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}}}}}}},
                        {"accessors", {{{"componentType", 5126}, {"count", 3}, {"type", "VEC3"}}}}};
    g.update(extra);
    std::ofstream(dir / name) << g.dump();
    return (dir / name).string();
  };
  fifo("buffer.bin");
  fifo("image.png");
  const struct {
    std::string design;
    const char* said;
  } cases[] = {
      {fifo("design.json"), "cannot open the file: it is a pipe, not a regular file"},
      {fifo("design.gltf"), "cannot open the file: it is a pipe, not a regular file"},
      {fifo("design.step"), "cannot open the file: it is a pipe, not a regular file"},
      {"/dev/zero", "cannot open the file: it is a device, not a regular file"},
      {gltf("buffer.gltf", {{"buffers", {{{"uri", "buffer.bin"}, {"byteLength", 36}}}}}),
       "it is a pipe, not a regular file"},
      {gltf("image.gltf",
            {{"images", {{{"uri", "image.png"}}}},
             {"textures", {{{"source", 0}}}},
             {"materials", {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}}},
             {"meshes",
              {{{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"material", 0}}}}}}}}),
       "(accepted)"},  // with a warning, and without the texture
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const std::string message = errorOf(c.design);
    EXPECT_NE(message.find(c.said), std::string::npos) << c.design << ": " << message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.design;
  }
}

}  // namespace
