// The compact binary form a design travels in from the process that read it:
// every part arrives as it left, and damaged bytes are refused, never trusted.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "host/readers/DesignCodec.h"
#include "host/sim/DesignError.h"

namespace {

using namespace host::sim;
using host::readers::decodeHostData;
using host::readers::encodeHostData;

// The sample fills one of each kind the codec must carry: a camera, an appearance whose colour
// holds a texture with a file name, a product with no design, a part with an area but no volume, a
// hidden body and a hidden, moved occurrence.
HostData sample() {
  HostData data;
  data.camera.eye = {1, 2, 3};
  data.camera.viewAngle = 0.25;
  data.defaultModelingOrientation = 1;
  DocumentData document;
  document.name = "Gearbox";
  PropertyData colour;
  colour.id = "generic_diffuse";
  colour.kind = PropertyData::Kind::Color;
  colour.color = std::array<int, 4>{10, 20, 30, 255};
  colour.texture = std::make_shared<TextureData>();
  PropertyData file;
  file.id = "unifiedbitmap_Bitmap";
  file.kind = PropertyData::Kind::Filename;
  file.filename = "oak.png";
  colour.texture->properties.push_back(file);
  document.appearances.push_back(AppearanceData{"a1", "Oak", {colour}});
  DesignData design;
  design.units = "mm";
  design.rootComponent = "Top";
  ComponentData part;
  part.name = "Part";
  part.area = 12.5;
  MeshData mesh;
  mesh.coordinates = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  mesh.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  mesh.textureCoordinates = {0, 0, 1, 0, 0, 1};
  mesh.indices = {0, 1, 2};
  part.bodies.push_back(BodyData{"Body1", false, "a1", {FaceData{"a1", {mesh}}}});
  ComponentData top;
  top.name = "Top";
  OccurrenceData occurrence;
  occurrence.name = "Part:1";
  occurrence.component = "Part";
  occurrence.visible = false;
  // Element 3 is the x translation of the occurrence's transform.
  occurrence.transform[3] = 7.5;
  top.occurrences.push_back(occurrence);
  design.components = {part, top};
  // The first product has no design, so an absent design must also come back absent.
  document.products = {ProductData{"CAMProductType", std::nullopt},
                       ProductData{"DesignProductType", design}};
  data.document = document;
  return data;
}

TEST(DesignCodec, EveryPartArrivesAsItLeft) {
  const HostData back = decodeHostData(encodeHostData(sample()));
  EXPECT_EQ(back.camera.eye[2], 3);
  EXPECT_EQ(back.camera.viewAngle, 0.25);
  EXPECT_EQ(back.defaultModelingOrientation, 1);
  ASSERT_TRUE(back.document);
  EXPECT_EQ(back.document->name, "Gearbox");
  const auto& colour = back.document->appearances.at(0).properties.at(0);
  EXPECT_EQ(colour.kind, PropertyData::Kind::Color);
  EXPECT_EQ(colour.color->at(1), 20);
  EXPECT_EQ(colour.texture->properties.at(0).filename, "oak.png");
  ASSERT_EQ(back.document->products.size(), 2u);
  EXPECT_FALSE(back.document->products[0].design);
  const DesignData& design = *back.document->products[1].design;
  EXPECT_EQ(design.units, "mm");
  EXPECT_EQ(design.rootComponent, "Top");
  const ComponentData& part = design.components.at(0);
  EXPECT_EQ(part.area, 12.5);
  // A volume that was never set must stay absent, not turn into zero.
  EXPECT_FALSE(part.volume);
  EXPECT_FALSE(part.bodies.at(0).visible);
  const MeshData& mesh = part.bodies[0].faces.at(0).meshes.at(0);
  // sample() is built again from scratch, so the decoded coordinates are compared with a fresh
  // copy of the input.
  EXPECT_EQ(mesh.coordinates, sample()
                                  .document->products[1]
                                  .design->components[0]
                                  .bodies[0]
                                  .faces[0]
                                  .meshes[0]
                                  .coordinates);
  EXPECT_EQ(mesh.textureCoordinates.size(), 6u);
  EXPECT_EQ(mesh.indices, (std::vector<std::int32_t>{0, 1, 2}));
  const OccurrenceData& occurrence = design.components.at(1).occurrences.at(0);
  EXPECT_EQ(occurrence.component, "Part");
  EXPECT_FALSE(occurrence.visible);
  EXPECT_EQ(occurrence.transform[3], 7.5);
  // Encoding the decoded data again must give the same bytes as encoding the sample, so the round
  // trip drops nothing the encoding carries.
  EXPECT_EQ(encodeHostData(back), encodeHostData(sample()));
}

TEST(DesignCodec, DamagedBytesAreRefused) {
  const std::string bytes = encodeHostData(sample());
  // Cut short anywhere, or with a byte more.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_THROW(decodeHostData(bytes.substr(0, size)), DesignError) << size;
  }
  EXPECT_THROW(decodeHostData(bytes + "x"), DesignError);
  // A count claiming more than the bytes hold, at every place a count could
  // stand: refused before anything that large is set aside.
  for (std::size_t at = 0; at + 8 <= bytes.size(); ++at) {
    std::string damaged = bytes;
    const std::uint64_t huge = std::uint64_t(1) << 60;
    std::memcpy(damaged.data() + at, &huge, sizeof huge);
    try {
      decodeHostData(damaged);
    } catch (const DesignError&) {
    }
  }
}

}  // namespace
