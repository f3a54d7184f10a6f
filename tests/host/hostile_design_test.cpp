// Designs made to hurt the host: names that a NUL byte would cut short, and
// small files whose placements multiply past any memory.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/readers/DesignFile.h"
#include "host/sim/SimHost.h"
#include "host/sim/SimState.h"

namespace host::sim {

using namespace host::readers;

namespace {

std::string errorOf(const std::function<void()>& load) {
  try {
    load();
  } catch (const DesignError& error) {
    return error.what();
  }
  return "(accepted)";
}

TEST(HostileDesign, NulBytesInTextsAreRefusedWithTheirPlace) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"{\"document\": {\"products\": [{\"components\": [{\"name\": \"P\\u0000one\"}]}]}}",
       "n.json: not valid JSON: line 1, column 55: a text holds a NUL byte (\\u0000)"},
      {"{\"document\": {\"name\": \"\\u0000\"}}",
       "n.json: not valid JSON: line 1, column 24: a text holds a NUL byte (\\u0000)"},
      // In a key, and in a part that is read as a tree.
      {"{\"camera\": {\"ty\\u0000pe\": 1}}",
       "n.json: not valid JSON: line 1, column 16: a text holds a NUL byte (\\u0000)"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf([&] { parseDesign(c.text, "n.json"); }), c.message);

  // Readers other than the JSON one hand the host their names as they found
  // them: the host refuses the NUL there, naming what holds it.
  const std::string nul("P\0one", 5);
  const auto design = [](const std::string& component, const std::string& body) {
    ComponentData part;
    part.name = component;
    part.bodies.push_back(BodyData{body, true, {}, {}});
    HostData data;
    data.document =
        DocumentData{"Doc", {}, {ProductData{"DesignProductType", DesignData{"cm", "", {part}}}}};
    return data;
  };
  EXPECT_EQ(errorOf([&] { SimHost host(design(nul, "B")); }),
            "component \"P\\x00one\": its name holds a NUL byte at byte 1");
  EXPECT_EQ(errorOf([&] { SimHost host(design("P", "Bo" + nul)); }),
            "component \"P\": body \"BoP\\x00one\" holds a NUL byte at byte 3");
}

// Component i places component i + 1 `copies` times; the last one holds a
// part of `triangles` triangles.
HostData fanOut(int levels, int copies, int triangles) {
  DesignData design;
  for (int i = 0; i <= levels; ++i) {
    ComponentData component;
    component.name = "C" + std::to_string(i);
    for (int c = 0; i < levels && c < copies; ++c) {
      OccurrenceData occurrence;
      occurrence.name = component.name + ":" + std::to_string(c);
      occurrence.component = "C" + std::to_string(i + 1);
      occurrence.transform[3] = c;
      component.occurrences.push_back(occurrence);
    }
    if (i == levels && triangles > 0) {
      MeshData mesh;
      mesh.coordinates = {0, 0, 0, 1, 0, 0, 0, 1, 0};
      mesh.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
      for (int t = 0; t < triangles; ++t) mesh.indices.insert(mesh.indices.end(), {0, 1, 2});
      component.bodies.push_back(BodyData{"Part", true, {}, {FaceData{{}, {mesh}}}});
    }
    design.components.push_back(component);
  }
  HostData data;
  data.document = DocumentData{"Fan", {}, {ProductData{"DesignProductType", design}}};
  return data;
}

TEST(HostileDesign, ExpansionIsCountedBeforeAnythingExpandsAndRefusedWithTheNumbers) {
  static_assert(ExpansionBudget::kMaxPlacements == 10'000'000);
  static_assert(ExpansionBudget::kMaxTriangles == 200'000'000);
  const struct {
    int levels, copies, triangles;
    const char* message;
  } cases[] = {
      // 40 levels of two: 2 + 4 + ... + 2^40 placements.
      {40, 2, 1,
       "the design expands to 2199023255550 placements of components, more than the 10000000 a "
       "design may hold"},
      // So many that the count itself would wrap round.
      {100, 2, 1,
       "the design expands to more than 18446744073709551615 placements of components, more "
       "than the 10000000 a design may hold"},
      // A million placements of a part of 250 triangles.
      {2, 1000, 250,
       "the design expands to 250000000 triangles once every placement is counted, more than the "
       "200000000 a design may hold"},
      // Just over the placements allowed: 3162 + 3162 * 3162.
      {2, 3162, 0,
       "the design expands to 10001406 placements of components, more than the 10000000 a design "
       "may hold"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf([&] { SimHost host(fanOut(c.levels, c.copies, c.triangles)); }), c.message);
  }
}

TEST(HostileDesign, AMillionPlacementsOfSmallPartsAreTaken) {
  SimHost host(fanOut(2, 1000, 12));  // 1,001,000 placements, 12,000,000 triangles
  const auto design = host.application()->activeDocument()->products()->item(0)->asDesign();
  EXPECT_EQ(design->rootComponent()->occurrences()->count(), 1000u);
}

}  // namespace
}  // namespace host::sim
