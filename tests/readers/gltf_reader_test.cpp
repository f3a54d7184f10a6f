// glTF files read into the host's design: nodes, shared meshes, reflected
// nodes, strips and fans, colours and embedded textures; and what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "design_walk.h"
#include "host/readers/DesignReader.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace host::sim;
using host::readers::readDesign;
using readers_test::appearanceColour;
using readers_test::appearanceName;
using readers_test::component;

// Arbitrary bytes the reader must hand through unchanged: tests compare the written or held image
// against them.
const std::string kImageBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "not really pixels";

class GltfTest : public ::testing::Test {
 protected:
  // The out folder serves as imageFolder in the tests.
  GltfTest() { fs::create_directories(dir_ / "out"); }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  const fs::path& dir() const { return dir_; }
  std::string write(const std::string& name, const std::string& bytes) const {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before its path is returned.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return file(name);
  }

  // One quad (1 m square in z = 0, facing +z) as three primitives: indexed
  // triangles with texture coordinates (textured material), a strip
  // (half-transparent white) and a fan (no material). Frame, 2 m up, places
  // it 1 m along x, reflected at 5 m, and by a matrix turned a quarter round
  // z at 3 m along y.
  json quadScene() const {
    std::string buffer;
    auto floats = [&buffer](std::initializer_list<float> values) {
      // Appends each value's in-memory bytes; glTF buffers are little-endian, so this layout
      // assumes a little-endian host.
      for (float v : values) buffer.append(reinterpret_cast<const char*>(&v), sizeof v);
    };
    auto shorts = [&buffer](std::initializer_list<std::uint16_t> values) {
      for (auto v : values) buffer.append(reinterpret_cast<const char*>(&v), sizeof v);
    };
    // Offsets follow from the sizes: 12 floats of 4 bytes end at 48, 8 floats at 80, 6 shorts at
    // 92, 4 shorts at 100 and 4 more at 108.
    floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});  // 0: positions, 48 bytes
    floats({0, 0, 1, 0, 1, 1, 0, 1});              // 48: texture coordinates, 32 bytes
    shorts({0, 1, 2, 0, 2, 3});                    // 80: triangles, 12 bytes
    shorts({0, 1, 3, 2});                          // 92: strip, 8 bytes
    shorts({0, 1, 2, 3});                          // 100: fan, 8 bytes
    buffer += kImageBytes;                         // 108: the image
    // Rewritten on every call; WhatIsLeftOutIsNamedOnce reads it back and patches it.
    std::ofstream(dir_ / "quad.bin", std::ios::binary) << buffer;

    // Right applies its scale before its translation, so x maps to 5 - x and the quad spans 4 m to
    // 5 m. The last node's column-major matrix sends x onto y and translates 3 along y. The
    // buffer's byteLength is taken from the bytes actually written.
    json gltf = {
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", {{{"nodes", {0}}}}},
        {"nodes",
         {{{"name", "Frame"}, {"children", {1, 2, 3}}, {"translation", {0, 0, 2}}},
          {{"name", "Left"}, {"mesh", 0}, {"translation", {1, 0, 0}}},
          {{"name", "Right"}, {"mesh", 0}, {"scale", {-1, 1, 1}}, {"translation", {5, 0, 0}}},
          {{"mesh", 0}, {"matrix", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 3, 0, 1}}}}},
        {"meshes",
         {{{"name", "Quad"},
           {"primitives",
            {{{"attributes", {{"POSITION", 0}, {"TEXCOORD_0", 1}}},
              {"indices", 2},
              {"material", 0}},
             {{"attributes", {{"POSITION", 0}}}, {"indices", 3}, {"mode", 5}, {"material", 1}},
             {{"attributes", {{"POSITION", 0}}}, {"indices", 4}, {"mode", 6}}}}}}},
        {"materials",
         {{{"name", "Painted"},
           {"pbrMetallicRoughness",
            {{"baseColorFactor", {0.5, 0.2, 0.0, 1.0}}, {"baseColorTexture", {{"index", 0}}}}}},
          {{"pbrMetallicRoughness", {{"baseColorFactor", {1.0, 1.0, 1.0, 0.5}}}}}}},
        {"textures", {{{"source", 0}}}},
        {"images", {{{"bufferView", 5}, {"mimeType", "image/png"}}}},
        {"buffers", {{{"uri", "quad.bin"}, {"byteLength", buffer.size()}}}},
        {"bufferViews",
         {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 48}},
          {{"buffer", 0}, {"byteOffset", 48}, {"byteLength", 32}},
          {{"buffer", 0}, {"byteOffset", 80}, {"byteLength", 12}},
          {{"buffer", 0}, {"byteOffset", 92}, {"byteLength", 8}},
          {{"buffer", 0}, {"byteOffset", 100}, {"byteLength", 8}},
          {{"buffer", 0}, {"byteOffset", 108}, {"byteLength", kImageBytes.size()}}}},
        {"accessors",
         {{{"bufferView", 0},
           {"componentType", 5126},
           {"count", 4},
           {"type", "VEC3"},
           {"min", {0, 0, 0}},
           {"max", {1, 1, 0}}},
          {{"bufferView", 1}, {"componentType", 5126}, {"count", 4}, {"type", "VEC2"}},
          {{"bufferView", 2}, {"componentType", 5123}, {"count", 6}, {"type", "SCALAR"}},
          {{"bufferView", 3}, {"componentType", 5123}, {"count", 4}, {"type", "SCALAR"}},
          {{"bufferView", 4}, {"componentType", 5123}, {"count", 4}, {"type", "SCALAR"}}}},
    };
    return gltf;
  }

 private:
  // Declared before dir_, so the folder exists when dir_ binds to its path; swapping the two
  // declarations would bind dir_ to a member not yet constructed.
  test_support::ScratchFolder scratch_{"gltf-reader"};
  const fs::path& dir_ = scratch_.path();
};

// Determinant of the upper-left 3×3 of a row-major 4×4 matrix, whose m[3], m[7] and m[11] hold the
// translation; 1 means a proper rotation, -1 a reflection.
double determinant(const Matrix& m) {
  return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
         m[2] * (m[4] * m[9] - m[5] * m[8]);
}

TEST_F(GltfTest, NodesMeshesAndPrimitivesBecomeTheTree) {
  const std::string path = write("quad scene.gltf", quadScene().dump());
  host::readers::ReadOptions options;
  // Embedded images are written under out.
  options.imageFolder = file("out");
  const HostData host = readDesign(path, options);
  const DesignData& d = *host.document->products.at(0).design;
  EXPECT_EQ(d.units, "m");
  // The document takes the scene file's name without its extension.
  EXPECT_EQ(host.document->name, "quad scene");

  std::set<std::string> names;
  for (const auto& c : d.components) names.insert(c.name);
  // Both plain placements of the mesh share one component; the reflected one
  // has its own, so that no placement reflects.
  EXPECT_EQ(names, (std::set<std::string>{"quad scene", "Frame", "Quad", "Quad (mirrored)"}));
  const ComponentData* frame = component(d, "Frame");
  ASSERT_NE(frame, nullptr);
  // Frame's 2 m lift along z, in centimetres.
  EXPECT_NEAR(component(d, d.rootComponent)->occurrences.at(0).transform[11], 200, 1e-9);
  ASSERT_EQ(frame->occurrences.size(), 3u);
  // Occurrences are numbered per component, so the second plain placement is Quad:2 even though
  // the mirrored one sits between them.
  EXPECT_EQ(frame->occurrences[0].name, "Quad:1");
  EXPECT_EQ(frame->occurrences[1].name, "Quad (mirrored):1");
  EXPECT_EQ(frame->occurrences[2].name, "Quad:2");
  // Left's 1 m along x and the matrix node's 3 m along y, both in centimetres.
  EXPECT_NEAR(frame->occurrences[0].transform[3], 100, 1e-9);
  EXPECT_NEAR(frame->occurrences[2].transform[7], 300, 1e-9);
  EXPECT_NEAR(frame->occurrences[2].transform[4], 1, 1e-9);  // x turned onto y
  // Every placement, Right's included, is a proper rotation: the reflection is baked into the
  // mirrored component's coordinates.
  for (const auto& o : frame->occurrences) EXPECT_NEAR(determinant(o.transform), 1, 1e-9) << o.name;

  const auto placed = readers_test::placedBodies(d);
  // Root and Frame hold no bodies; the three come from Frame's occurrences in order, so placed[1]
  // is the mirrored one.
  ASSERT_EQ(placed.size(), 3u);
  for (const auto& body : placed) {
    // One face per primitive: indexed triangles, strip and fan.
    EXPECT_EQ(body.body->faces.size(), 3u);
    for (const auto& face : body.body->faces) {
      ASSERT_EQ(face.meshes.size(), 1u);
      EXPECT_EQ(face.meshes[0].indices.size(), 6u) << "two triangles from each primitive";
      // The whole body's area over its three primitives: each covers 1 m², that is 1e4 cm². Only
      // body and transform matter to meshArea, so received and visible are filled with arbitrary
      // values.
      EXPECT_NEAR(readers_test::meshArea({body.path, body.body, body.transform, "", true}) / 3, 1e4,
                  1e-3);
    }
    // Reflecting coordinates must also flip winding or normals; every corner agreeing shows the
    // two were kept consistent.
    EXPECT_EQ(readers_test::normalsAgreeingWithWinding(*body.body), 1.0) << body.path;
  }
  // The reflected quad lies from 4 m to 5 m along x, its front still up.
  const auto& mirrored = placed[1];
  const auto& mesh = mirrored.body->faces[0].meshes[0];
  for (std::size_t i = 0; i < mesh.coordinates.size(); i += 3) {
    // World x from the first row of the placement; the z coordinate is dropped since the quad lies
    // in z = 0.
    const double x = mirrored.transform[0] * mesh.coordinates[i] +
                     mirrored.transform[1] * mesh.coordinates[i + 1] + mirrored.transform[3];
    EXPECT_GE(x, 400 - 1e-3);
    EXPECT_LE(x, 500 + 1e-3);
    // The placed normal's z, through the z-to-z entry, stays +1.
    EXPECT_NEAR(mirrored.transform[10] * mesh.normals[i + 2], 1, 1e-6);
  }
}

TEST_F(GltfTest, MaterialsBecomeAppearancesWithTheirImages) {
  const std::string path = write("quad.gltf", quadScene().dump());
  host::readers::ReadOptions options;
  options.imageFolder = file("out");
  const HostData host = readDesign(path, options);
  const DesignData& d = *host.document->products.at(0).design;
  const BodyData& body = component(d, "Quad")->bodies.at(0);
  ASSERT_EQ(body.faces.size(), 3u);
  // Linear 0.5 and 0.2 are sRGB 188 and 124.
  EXPECT_EQ(appearanceColour(host, body.faces[0].appearance),
            (std::array<int, 4>{188, 124, 0, 255}));
  EXPECT_EQ(appearanceName(host, body.faces[0].appearance), "Painted");
  // Alpha 0.5 becomes 128, from 127.5 rounded up, without the conversion the colour channels get.
  EXPECT_EQ(appearanceColour(host, body.faces[1].appearance),
            (std::array<int, 4>{255, 255, 255, 128}));
  // An unnamed material is named after its colour.
  EXPECT_EQ(appearanceName(host, body.faces[1].appearance), "Colour 255 255 255 128");
  // The fan has no material, so its face has no appearance.
  EXPECT_EQ(body.faces[2].appearance, "");
  // The same material on the reflected copy is the same appearance.
  EXPECT_EQ(component(d, "Quad (mirrored)")->bodies.at(0).faces[0].appearance,
            body.faces[0].appearance);

  std::string texture;
  for (const auto& a : host.document->appearances) {
    if (a.id != body.faces[0].appearance) continue;
    ASSERT_TRUE(a.properties.at(0).texture);
    // The appearance's first property holds the texture, whose first property names the image
    // file.
    texture = a.properties[0].texture->properties.at(0).filename;
  }
  // Without an imageOwner the file is named after the scene file, extension included, plus the
  // image's index.
  EXPECT_EQ(texture, (fs::path(file("out")) / "quad.gltf.image0.png").string());
  std::ifstream in(texture, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            kImageBytes);
  // Texture coordinates count v from the bottom.
  const auto& uv = body.faces[0].meshes[0].textureCoordinates;
  ASSERT_EQ(uv.size(), 8u);
  // Vertex 0 had v = 0 and now has 1; vertex 2 had v = 1 and now has 0, so v becomes 1 - v.
  EXPECT_FLOAT_EQ(uv[1], 1);
  EXPECT_FLOAT_EQ(uv[5], 0);
}

// The scene names an image relative to its own folder when the image lies
// below it, and by absolute path otherwise, whatever folder the reader ran
// in; held images are handed back, not written.
TEST_F(GltfTest, ImagePathsWorkWhereverTheSceneIsRead) {
  json gltf = quadScene();
  // A second image named by URI; %20 must be decoded to the space in the file written just below.
  gltf["images"].push_back({{"uri", "tex/wood%20grain.png"}});
  gltf["textures"].push_back({{"source", 1}});
  // The strip's material takes the second texture.
  gltf["materials"][1]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 1}};
  fs::create_directories(fs::path(file("tex")));
  write("tex/wood grain.png", kImageBytes);
  const std::string path = write("quad.gltf", gltf.dump());
  auto textures = [](const HostData& host) {
    std::set<std::string> files;
    for (const auto& a : host.document->appearances) {
      for (const auto& p : a.properties) {
        if (p.texture) files.insert(p.texture->properties.at(0).filename);
      }
    }
    return files;
  };
  // Absolute path of the URI image, expected when it does not lie below the scene folder.
  const std::string outside = (fs::path(file("tex")) / "wood grain.png").string();
  struct Case {
    const char* label;
    std::string sceneFolder;
    std::set<std::string> expected;
  };
  // With the scene in out, the embedded image is relative and the tex image, outside, is absolute;
  // with the scene in the scratch root both are relative; with no scene folder both are absolute.
  // The embedded image is named after imageOwner, not after quad.gltf.
  const Case cases[] = {
      {"scene in out/", file("out"), {"quad.lvs.image0.png", outside}},
      {"scene above both", file(""), {"out/quad.lvs.image0.png", "tex/wood grain.png"}},
      {"no scene folder", "", {(fs::path(file("out")) / "quad.lvs.image0.png").string(), outside}},
  };
  for (const auto& c : cases) {
    std::vector<host::readers::EmbeddedImage> held;
    host::readers::ReadOptions options;
    options.imageFolder = file("out");
    options.imageOwner = "quad.lvs";
    options.sceneFolder = c.sceneFolder;
    options.heldImages = &held;
    // Run from elsewhere, with a relative design path.
    const fs::path before = fs::current_path();
    // Working from tex, the relative design path ../quad.gltf still reaches the scene, and no
    // output may depend on this folder.
    fs::current_path(fs::path(file("tex")));
    const HostData host = readDesign("../quad.gltf", options);
    fs::current_path(before);
    EXPECT_EQ(textures(host), c.expected) << c.label;
    // Only the embedded image is held; the one named by URI stays where it is.
    ASSERT_EQ(held.size(), 1u) << c.label;
    EXPECT_EQ(held[0].bytes, kImageBytes);
    EXPECT_EQ(fs::path(held[0].path), fs::path(file("out")) / "quad.lvs.image0.png");
    EXPECT_FALSE(fs::exists(held[0].path)) << "written before the export succeeded";
  }
  (void)path;
}

TEST_F(GltfTest, BrokenOrUnsupportedFilesAreRefusedNamingTheFile) {
  // Each case starts from a fresh scene, which also rewrites quad.bin, and applies one change.
  auto changed = [this](const std::function<void(json&)>& change) {
    json gltf = quadScene();
    change(gltf);
    return gltf.dump();
  };
  // long.gltf claims five positions, 60 bytes, in a 48-byte view; huge.gltf claims 2^62 positions,
  // whose 12 bytes each total 3·2^64 and do not fit in 64 bits.
  const struct {
    const char* name;
    std::string text;
    const char* said;
  } cases[] = {
      {"draco.gltf",
       changed([](json& g) { g["extensionsRequired"] = {"KHR_draco_mesh_compression"}; }), "Draco"},
      {"noscene.gltf", changed([](json& g) {
         // Without scenes or a default scene there is nothing to place.
         g.erase("scenes");
         g.erase("scene");
       }),
       "no scene"},
      {"cycle.gltf", changed([](json& g) { g["nodes"][1]["children"] = {0}; }), "contains itself"},
      {"long.gltf", changed([](json& g) { g["accessors"][0]["count"] = 5; }),
       "outside their buffer"},
      {"huge.gltf", changed([](json& g) { g["accessors"][0]["count"] = 4611686018427387904LL; }),
       "outside their buffer"},
      {"draco.glb", "", "Draco-compressed meshes (KHR_draco_mesh_compression)"},
      {"old.gltf", changed([](json& g) { g["asset"]["version"] = "1.0"; }), "glTF 1.0 files"},
      {"old.glb", std::string("glTF\x01\0\0\0\x16\0\0\0\x02\0\0\0\0\0\0\0{}", 22),
       "glTF 1.0 files"},
      // glTF 1.0 may leave out the asset; its scenes are an object.
      {"older.gltf", R"({"scenes": {"s": {"nodes": []}}, "scene": "s"})", "glTF 1.0 files"},
      {"needs.gltf", changed([](json& g) {
         // KHR_mesh_quantization draws no warning in WhatIsLeftOutIsNamedOnce, so only
         // EXT_meshopt_compression must head the list of unsupported extensions.
         g["extensionsUsed"] = {"EXT_meshopt_compression", "KHR_mesh_quantization"};
         g["extensionsRequired"] = g["extensionsUsed"];
       }),
       "needs extensions that are not supported: EXT_meshopt_compression"},
      // Every triangle has an index out of range: nothing is left.
      {"index.gltf", changed([](json& g) {
         // Every index accessor now reads the position floats' bytes as its indices; the expected
         // outcome is no triangles at all.
         g["accessors"][2]["bufferView"] = 0;
         g["accessors"][2]["componentType"] = 5125;
         g["accessors"][3]["bufferView"] = 0;
         g["accessors"][3]["componentType"] = 5125;
         g["accessors"][4]["bufferView"] = 0;
         g["accessors"][4]["componentType"] = 5125;
       }),
       "no triangles"},
      {"nothing.gltf", changed([](json& g) { g["scenes"][0]["nodes"] = json::array(); }),
       "no triangles"},
      {"text.gltf", "this is not json", "not a readable glTF file"},
      {"cut.glb", std::string("glTF\x02\0\0\0\xff\0\0\0", 12), "not a readable glTF file"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    // An empty text marks draco.glb, built here as a binary file.
    if (text.empty()) {
      // A Draco file as exporters write it: the accessors have no buffer view.
      json draco = quadScene();
      draco["extensionsUsed"] = draco["extensionsRequired"] = {"KHR_draco_mesh_compression"};
      for (auto& accessor : draco["accessors"]) accessor.erase("bufferView");
      std::string chunk = draco.dump();
      // GLB chunks must be 4-byte aligned; the JSON chunk is padded with spaces.
      chunk.resize((chunk.size() + 3) / 4 * 4, ' ');
      auto word = [](std::uint32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); };
      // The header's total length is 12 bytes of header plus 8 of chunk header plus the chunk,
      // hence 20 + size.
      text = "glTF" + word(2) + word(static_cast<std::uint32_t>(20 + chunk.size())) +
             word(static_cast<std::uint32_t>(chunk.size())) + "JSON" + chunk;
    }
    const std::string path = write(c.name, text);
    try {
      // readDesign is called without options.
      readDesign(path);
      ADD_FAILURE() << c.name << " was read";
    } catch (const DesignError& error) {
      const std::string message = error.what();
      // rfind from 0 tests that the message starts with the path and a colon.
      EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(c.said), std::string::npos) << message;
    }
  }
  // A missing file is refused with the same error type.
  EXPECT_THROW(readDesign(file("missing.glb")), DesignError);
}

// What the reduced material cannot show, and triangles that cannot be drawn,
// are left out with one warning each, naming what and how many.
TEST_F(GltfTest, WhatIsLeftOutIsNamedOnce) {
  json gltf = quadScene();
  // KHR_mesh_quantization is listed to show that a supported extension draws no warning.
  gltf["extensionsUsed"] = {"KHR_texture_transform", "KHR_mesh_quantization"};
  // The strip's first index points past the four positions, and one of the
  // fan's corners lies at infinity (a float's largest value, times 100).
  std::string buffer;
  {
    std::ifstream in(file("quad.bin"), std::ios::binary);
    buffer.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Byte 94 is the strip's second index, changed from 1 to 9; both strip triangles use it.
  const std::uint16_t far = 9;
  std::memcpy(&buffer[94], &far, 2);
  // Pads to a multiple of 4 so the appended floats are aligned: 108 + 25 image bytes = 133 becomes
  // 136, where the new positions start.
  buffer.resize((buffer.size() + 3) / 4 * 4, '\0');
  const std::size_t farCorner = buffer.size();
  // Times 100 for centimetres this is 3e40, above a float's largest value of about 3.4e38, so it
  // overflows to infinity.
  const float huge = 3e38f;
  buffer.append(reinterpret_cast<const char*>(&huge), 4);
  // With the huge value first, the four corners are (3e38,0,0), (1,0,0), (1,1,0) and (0,1,0): the
  // quad with corner 0 pushed far along x.
  for (float v : {0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.f}) {
    buffer.append(reinterpret_cast<const char*>(&v), 4);
  }
  std::ofstream(dir() / "quad.bin", std::ios::binary) << buffer;
  // The buffer grew, so its declared length must follow.
  gltf["buffers"][0]["byteLength"] = buffer.size();
  gltf["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", farCorner}, {"byteLength", 48}});
  gltf["accessors"].push_back(
      {{"bufferView", 6}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"}});
  // The fan now reads the new positions with the far corner.
  gltf["meshes"][0]["primitives"][2]["attributes"]["POSITION"] = 5;
  // Mode 0 without indices adds a primitive the reader does not draw.
  gltf["meshes"][0]["primitives"].push_back({{"attributes", {{"POSITION", 0}}}, {"mode", 0}});

  std::vector<std::string> warnings;
  host::readers::ReadOptions options;
  options.imageFolder = file("out");
  options.warning = [&warnings](const std::string& message) { warnings.push_back(message); };
  const HostData host = readDesign(write("quad.gltf", gltf.dump()), options);
  auto said = [&warnings](const std::string& part) {
    return std::count_if(warnings.begin(), warnings.end(),
                         [&](const std::string& w) { return w.find(part) != std::string::npos; });
  };
  EXPECT_EQ(said("what these extensions add is left out: KHR_texture_transform"), 1)
      << ::testing::PrintToString(warnings);
  EXPECT_EQ(said("KHR_mesh_quantization"), 0);
  // Three placements of the mesh, one warning.
  EXPECT_EQ(said("material \"Painted\" tints its texture"), 1);
  // Strip: both triangles use node 9. Fan: both use the far corner. In the
  // plain and the reflected body: one warning for the file.
  EXPECT_EQ(said("8 triangles with an index out of range or a corner that is not finite"), 1);
  // Summed like the triangles over the plain and reflected bodies, one such primitive each.
  EXPECT_EQ(said("2 primitives of points or lines are left out"), 1);
  // Nothing else is warned about.
  EXPECT_EQ(warnings.size(), 4u) << ::testing::PrintToString(warnings);

  const BodyData& body = component(*host.document->products.at(0).design, "Quad")->bodies.at(0);
  // Strip, fan and points primitives are all dropped, leaving only the first face.
  ASSERT_EQ(body.faces.size(), 1u) << "only the indexed triangles are left";
  for (float v : body.faces[0].meshes[0].coordinates) EXPECT_TRUE(std::isfinite(v));
}

// Builds without the CAD kernel say so for its formats; builds with it read them.
TEST_F(GltfTest, CadFormatsAreReadOrRefusedPlainly) {
  // Only a STEP header, with no content.
  const std::string path = write("part.step", "ISO-10303-21;\n");
  try {
    readDesign(path);
    ADD_FAILURE() << "an empty STEP file was read";
  } catch (const DesignError& error) {
    const std::string message = error.what();
    // With the kernel the file reaches it and fails there, still naming the file; without, the
    // message lists the formats this build reads.
    if (host::readers::readsCadFormats()) {
      EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
    } else {
      EXPECT_EQ(message, path + ": this build reads .json and .gltf/.glb designs");
    }
  }
}

}  // namespace
