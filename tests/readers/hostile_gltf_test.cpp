// glTF files made to hurt the reader: accessors that claim data nobody
// stored, files named outside the design's folder, names with NUL bytes and
// nodes that multiply.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "host/readers/DesignReader.h"
#include "host/sim/SimHost.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using host::readers::loadHost;
using host::readers::readDesign;
using host::readers::ReadOptions;
using host::sim::DesignError;
using nlohmann::json;

class HostileGltf : public ::testing::Test {
 protected:
  HostileGltf() { fs::create_directories(dir_ / "design"); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return path(name);
  }

  // One triangle in a buffer file at bufferUri (relative to the design's
  // folder, dir/design), placed by one node.
  json triangle(const std::string& bufferUri) const {
    // Nine floats, one triangle, stored both beside the design folder and inside it, so
    // ../triangle.bin and triangle.bin both find real data.
    std::string buffer;
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) {
      buffer.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    write("triangle.bin", buffer);
    write("design/triangle.bin", buffer);
    // No indices and no byteOffset: the three positions form one triangle drawn in order.
    return {{"asset", {{"version", "2.0"}}},
            {"scenes", {{{"nodes", {0}}}}},
            {"nodes", {{{"name", "Tri"}, {"mesh", 0}}}},
            {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}}}}}}},
            {"buffers", {{{"uri", bufferUri}, {"byteLength", buffer.size()}}}},
            {"bufferViews", {{{"buffer", 0}, {"byteLength", buffer.size()}}}},
            {"accessors",
             {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}}}}};
  }

  // Goes through loadHost rather than readDesign; other exception types still escape, and a design
  // that loads gives "(accepted)".
  std::string errorOf(const std::string& file, const ReadOptions& options = {}) const {
    try {
      loadHost(file, options);
    } catch (const DesignError& error) {
      return error.what();
    }
    return "(accepted)";
  }

  test_support::ScratchFolder scratch_{"hostile-gltf"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(HostileGltf, AccessorsWithoutDataMayNotClaimMore) {
  json gltf = triangle("triangle.bin");
  gltf["accessors"][0].erase("bufferView");
  // 256 million three-float positions would be about 3 GB of implied zeros, far beyond the
  // 65536-byte allowance.
  gltf["accessors"][0]["count"] = 256'000'000;
  const std::string file = write("design/nodata.gltf", gltf.dump());
  EXPECT_EQ(errorOf(file), file +
                               ": the positions claim 256000000 elements without a buffer view; at "
                               "most 65536 bytes of zeros may be implied");
}

TEST_F(HostileGltf, FilesOutsideTheDesignsFolderAreRefusedUnlessAllowed) {
  for (const std::string& uri :
       {std::string("../triangle.bin"), std::string("../../../../../../../../etc/passwd")}) {
    const std::string file = write("design/out.gltf", triangle(uri).dump());
    const std::string message = errorOf(file);
    EXPECT_NE(message.find("outside the design's folder (--allow-outside-files allows that)"),
              std::string::npos)
        << uri << ": " << message;
  }
  // An absolute path is taken inside the folder, where nothing is found.
  const std::string absolute =
      write("design/absolute.gltf", triangle((dir_ / "triangle.bin").string()).dump());
  EXPECT_NE(errorOf(absolute).find("not a readable glTF file"), std::string::npos)
      << errorOf(absolute);
  // Allowed, the buffer outside is read; inside, it always is.
  ReadOptions allow;
  // Permits buffers and images outside dir/design.
  allow.allowFilesOutsideFolder = true;
  // Rewrites out.gltf with the one-step-up URI, now allowed.
  EXPECT_NO_THROW(loadHost(write("design/out.gltf", triangle("../triangle.bin").dump()), allow));
  EXPECT_NO_THROW(loadHost(write("design/in.gltf", triangle("triangle.bin").dump())));

  // The same for an image that a material names.
  json textured = triangle("triangle.bin");
  textured["meshes"][0]["primitives"][0]["material"] = 0;
  textured["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
  textured["textures"] = {{{"source", 0}}};
  textured["images"] = {{{"uri", "../picture.png"}}};
  // The image only has to exist outside the design folder.
  write("picture.png", "\x89PNG");
  const std::string file = write("design/image.gltf", textured.dump());
  EXPECT_NE(errorOf(file).find("outside the design's folder"), std::string::npos) << errorOf(file);
  EXPECT_NO_THROW(loadHost(file, allow));
}

TEST_F(HostileGltf, FoldersAreNotReadAsDesignsOrBuffers) {
  // A folder bearing a design's extension.
  fs::create_directories(dir_ / "design" / "folder.gltf");
  const std::string folder = path("design/folder.gltf");
  EXPECT_EQ(errorOf(folder), folder + ": cannot open the file: it is a folder, not a regular file");
  // The buffer URI names that folder.
  const std::string file = write("design/buffer.gltf", triangle("folder.gltf").dump());
  EXPECT_NE(errorOf(file).find("it is a folder, not a regular file"), std::string::npos)
      << errorOf(file);
}

TEST_F(HostileGltf, NamesWithNulBytesAreRefused) {
  json gltf = triangle("triangle.bin");
  // The first node's name holds a NUL at byte 1, counted from 0; the message escapes it and names
  // the component after the file's stem and the occurrence with its :1 suffix.
  gltf["nodes"] = {{{"name", std::string("P\0one", 5)}, {"children", {1}}},
                   {{"name", "Leaf"}, {"mesh", 0}}};
  const std::string file = write("design/named.gltf", gltf.dump());
  EXPECT_EQ(errorOf(file),
            file + ": component \"named\": occurrence \"P\\x00one:1\" holds a NUL byte at byte 1");
}

// Each node places the next twice: a file of a few hundred bytes that would
// expand to 2^41 placements is refused before anything expands.
TEST_F(HostileGltf, NodesThatMultiplyAreRefusedWithTheCount) {
  json gltf = triangle("triangle.bin");
  json nodes = json::array();
  // Node i places node i+1 twice, so node k is placed 2^k times and the 41 nodes total 2^41 - 1 =
  // 2199023255551 placements.
  for (int i = 0; i < 40; ++i) nodes.push_back({{"children", {i + 1, i + 1}}});
  nodes.push_back({{"mesh", 0}});
  gltf["nodes"] = nodes;
  const std::string file = write("design/fan.gltf", gltf.dump());
  EXPECT_EQ(errorOf(file), file +
                               ": the design expands to 2199023255551 placements of components, "
                               "more than the 10000000 a design may hold");
}

}  // namespace
