// Export with the "instances" setting: a part placed more than once is
// written once as definitions, each placement refers to them, and each
// material is written once; and the settings file that turns it on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "addin/AddinSettings.h"
#include "addin/FusionSceneConverter.h"
#include "addin/PressReport.h"
#include "platform/env.h"
#include "support/FakeHost.h"
#include "support/files.h"

namespace {

using addin::FusionSceneConverter;

using test_support::EnvironmentSetting;

host::Ptr<fake::Appearance> coloured(const std::string& name, int r, int g, int b) {
  return fake::appearance(
      name, {fake::colorProperty("generic_diffuse", std::make_shared<fake::Color>(r, g, b))});
}

struct InstancesFixture : ::testing::Test {
  InstancesFixture() : converter(app->ui, app) {}
  std::string exportWith(const std::string& instances, const host::Ptr<host::Document>& doc) {
    const EnvironmentSetting setting(addin::kInstancesVariable, instances);
    app->ui->dialog->chosen = dir.file(instances + ".lvs");
    converter.exportScene(doc);
    return test_support::readFile(dir.file(instances + ".lvs"));
  }
  host::Ptr<fake::Application> app = std::make_shared<fake::Application>();
  FusionSceneConverter converter;
  test_support::ScratchFolder dir;
};

TEST_F(InstancesFixture, APartPlacedTwiceIsDefinedOnceAndEachPlacementRefersToIt) {
  auto red = coloured("Red", 255, 0, 0);
  auto part = fake::component("Part", {fake::body("Body1", {fake::face(red)})});
  auto root = fake::component("Box");
  fake::place(root, part, fake::translation(0.5, 0, 0));
  fake::place(root, part, fake::translation(0, 0.5, 0));
  converter.setClock([] { return uint64_t{0}; });
  const std::string text = exportWith("on", fake::document("Box v2", {fake::design(root, "mm")}));
  const std::string afterOptions = text.substr(text.find("\n}\n") + 3);
  EXPECT_EQ(afterOptions, R"lvs(
#define material "Red-id" {
 #define shader 1 orv_diffuse {
  "diffuse" 1 0 0,
 }
 surface 1
}
#define object "Body1" {
 id 1
 geometry "triangles" {
  "vertices" [ 0 0 0,10 0 0,0 10 0 ] ,
  "triangles" [ 0,1,2 ] ,
  "uv_tex" [ 0,0,1,0,0,1 ] ,
  "normals" [ 0 0 1,0 0 1,0 0 1 ] ,
 }
}

group "Box" {

 group "Box" {
  flags 32769

  group "Part" {
   flags 32769
   transform 1 0 0 0 0 1 0 0 0 0 1 0 5 0 0 1

   group "Body1" {
    flags 1024

    group "Body1" {
     flags 65536
     object "Body1" {
      geometry "instance" {
       "id" 1,
      }
      material "Red-id"
     }
    }
   }
  }

  group "Part" {
   flags 32769
   transform 1 0 0 0 0 1 0 0 0 0 1 0 0 5 0 1

   group "Body1" {
    flags 1024

    group "Body1" {
     flags 65536
     object "Body1" {
      geometry "instance" {
       "id" 1,
      }
      material "Red-id"
     }
    }
   }
  }
 }
}
)lvs");
  EXPECT_TRUE(converter.lastPressInstanced());
  // The report counts the triangles written, and says how they are used.
  ASSERT_EQ(app->ui->reports().size(), 1u);
  EXPECT_EQ(app->ui->reports()[0], "Export to " + dir.file("on.lvs") +
                                       ": 2 objects, 2 instances of 1 definition, 1 triangle, " +
                                       addin::groupedNumber(text.size()) + " bytes in 0.0 s.\n");
}

// What a scene file says about definitions, read line by line.
struct Definitions {
  std::vector<std::string> objectsDefined;          // names, in order
  std::map<int, std::size_t> idLine;                // id -> line where it is defined
  std::vector<std::pair<int, std::size_t>> usedAt;  // instance id and its line
  std::map<std::string, int> materialsDefined;      // name -> how often
  std::map<std::string, int> materialsInline;
  std::vector<std::string> materialsUsed;  // names of references, in order
  std::size_t triangleGeometries = 0;      // written in full outside definitions
  std::size_t errors = 0;
};

Definitions readDefinitions(const std::string& text) {
  Definitions found;
  static const std::regex objectDefinition(R"re(^#define object "([^"]*)" \{$)re");
  static const std::regex id(R"re(^ id (\d+)$)re");
  static const std::regex instanceId(R"re(^ *"id" (\d+),$)re");
  static const std::regex materialDefinition(R"re(^#define material "([^"]*)" \{$)re");
  static const std::regex materialBlock(R"re(^ +material "([^"]*)" \{$)re");
  static const std::regex materialUse(R"re(^ +material "([^"]*)"$)re");
  std::size_t lineNumber = 0;
  bool inDefinition = false;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    ++lineNumber;
    std::smatch match;
    if (std::regex_match(line, match, objectDefinition)) {
      found.objectsDefined.push_back(match[1]);
      inDefinition = true;
    } else if (inDefinition && std::regex_match(line, match, id)) {
      found.idLine[std::stoi(match[1])] = lineNumber;
    } else if (line == "}") {
      inDefinition = false;
    } else if (std::regex_match(line, match, instanceId)) {
      found.usedAt.push_back({std::stoi(match[1]), lineNumber});
    } else if (std::regex_match(line, match, materialDefinition)) {
      ++found.materialsDefined[match[1]];
    } else if (std::regex_match(line, match, materialBlock)) {
      ++found.materialsInline[match[1]];
    } else if (std::regex_match(line, match, materialUse)) {
      found.materialsUsed.push_back(match[1]);
    } else if (!inDefinition && line.find("geometry \"triangles\"") != std::string::npos) {
      ++found.triangleGeometries;
    } else if (line.find("#error") != std::string::npos) {
      ++found.errors;
    }
  }
  return found;
}

// A board with one LED part placed four times (one of them with an
// appearance override, one hidden), a chip placed once, and what a part
// may hold besides clean meshes: a face without appearance, a mesh without
// triangles, a hidden body.
host::Ptr<fake::Document> board() {
  auto red = coloured("Red", 255, 0, 0);
  auto blue = coloured("Blue", 0, 0, 255);
  auto grey = coloured("Grey", 90, 90, 90);
  auto empty = std::make_shared<fake::Mesh>();
  auto led = fake::component(
      "Led", {fake::body("Lens", {fake::face(red), fake::face(nullptr, {fake::triangle(2)})}),
              fake::body("Leg", {fake::face(grey), fake::face(grey, {empty})})});
  auto hiddenBody = fake::body("Spare", {fake::face(grey, {fake::triangle(5)})});
  hiddenBody->visible = false;
  led->bodyList->items.push_back(hiddenBody);
  auto chip = fake::component("Chip", {fake::body("Die", {fake::face(grey)})});
  auto root = fake::component("Board");
  for (int i = 0; i < 4; ++i) {
    auto placed = fake::place(root, led, fake::translation(i, 0, 0));
    if (i == 1) placed->look = blue;
    if (i == 3) placed->visible = false;
  }
  fake::place(root, chip, fake::translation(0, 2, 0));
  return fake::document("Board", {fake::design(root, "mm")});
}

TEST_F(InstancesFixture, EveryPlacementOfARepeatedPartRefersToDefinitionsWrittenBeforeIt) {
  const Definitions plain = readDefinitions(exportWith("off", board()));
  const Definitions found = readDefinitions(exportWith("on", board()));

  // The lens's two appearance groups, defined once each; not the leg, whose
  // one group holds a mesh without triangles, nor the chip placed once, nor
  // the hidden body.
  EXPECT_EQ(found.objectsDefined, (std::vector<std::string>{"Lens", "Lens"}));
  // Three visible LEDs refer to the two definitions, each after it.
  std::map<int, int> uses;
  for (const auto& [id, line] : found.usedAt) {
    ASSERT_TRUE(found.idLine.count(id)) << "instance of undefined id " << id;
    EXPECT_LT(found.idLine.at(id), line) << "id " << id << " used before its definition";
    ++uses[id];
  }
  EXPECT_EQ(uses, (std::map<int, int>{{1, 3}, {2, 3}}));
  // Written in full: the chip's mesh, and the leg's clean mesh at each
  // visible LED; its mesh without triangles writes no object, only its
  // error, as without instances.
  EXPECT_EQ(found.triangleGeometries, 4u);
  EXPECT_EQ(found.errors, plain.errors);
  EXPECT_EQ(found.errors, 3u);

  // Each material once, referred to wherever used; none inline.
  EXPECT_EQ(found.materialsDefined,
            (std::map<std::string, int>{
                {"Red-id", 1}, {"Blue-id", 1}, {"Grey-id", 1}, {"Generic material", 1}}));
  EXPECT_TRUE(found.materialsInline.empty());
  EXPECT_EQ(plain.materialsUsed.size(), 0u);
  // Without instances every object carries its material inline; with them
  // the same objects carry the same materials by name.
  std::map<std::string, int> plainUses = plain.materialsInline;
  std::map<std::string, int> references;
  for (const auto& name : found.materialsUsed) ++references[name];
  EXPECT_EQ(references, plainUses);
  // The overridden LED shares the meshes and differs in material: the
  // override reaches the faces that have none of their own.
  EXPECT_EQ(references.at("Blue-id"), 1);
}

// The meshes of an appearance group's faces are joined into one definition:
// each mesh's indices count on from where its vertices start.
TEST_F(InstancesFixture, TheMeshesOfAnAppearanceGroupAreJoinedIntoOneDefinition) {
  auto red = coloured("Red", 255, 0, 0);
  auto bare = std::make_shared<fake::Mesh>(*fake::triangle(2));
  bare->normals.clear();
  bare->uvs.clear();
  auto outside = std::make_shared<fake::Mesh>(*fake::triangle(3));
  outside->indices = {0, 1, 3};  // reaches past its own three nodes
  auto part = fake::component(
      "Part", {fake::body("Joined", {fake::face(red), fake::face(red, {fake::triangle(2)})}),
               fake::body("Mixed", {fake::face(red), fake::face(red, {bare})}),
               fake::body("Outside", {fake::face(red), fake::face(red, {outside})})});
  auto root = fake::component("Root");
  fake::place(root, part);
  fake::place(root, part);
  const std::string text = exportWith("on", fake::document("D", {fake::design(root)}));
  EXPECT_NE(text.find(R"lvs(#define object "Joined" {
 id 1
 geometry "triangles" {
  "vertices" [ 0 0 0,1 0 0,0 1 0,0 0 0,2 0 0,0 2 0 ] ,
  "triangles" [ 0,1,2,3,4,5 ] ,
  "uv_tex" [ 0,0,1,0,0,1,0,0,1,
  0,0,1 ] ,
  "normals" [ 0 0 1,0 0 1,0 0 1,0 0 1,0 0 1,0 0 1 ] ,
 }
}
)lvs"),
            std::string::npos)
      << text;
  // Meshes that differ in what they carry, or an index beyond its own
  // mesh, are written in full as they are, at each placement.
  const Definitions found = readDefinitions(text);
  EXPECT_EQ(found.objectsDefined, std::vector<std::string>{"Joined"});
  EXPECT_EQ(found.triangleGeometries, 8u);
  EXPECT_NE(text.find("\"triangles\" [ 0,1,3 ]"), std::string::npos);
}

TEST_F(InstancesFixture, AMaterialWhoseNameIsTakenStaysInline) {
  // An appearance whose id is the name of the material of faces without any.
  auto impostor = fake::appearance(
      "x", {fake::colorProperty("generic_diffuse", std::make_shared<fake::Color>(0, 255, 0))});
  impostor->identifier = "Generic material";
  auto part =
      fake::component("Part", {fake::body("B", {fake::face(nullptr), fake::face(impostor)})});
  auto root = fake::component("Root");
  fake::place(root, part);
  fake::place(root, part);
  const Definitions found =
      readDefinitions(exportWith("on", fake::document("D", {fake::design(root)})));
  EXPECT_EQ(found.materialsDefined.at("Generic material"), 1);
  // The one not defined is written in full at each of its two uses.
  EXPECT_EQ(found.materialsInline.at("Generic material"), 2);
}

TEST_F(InstancesFixture, TheSettingIsReadAtEachPress) {
  auto part = fake::component("Part", {fake::body("B", {fake::face()})});
  auto root = fake::component("Root");
  fake::place(root, part);
  fake::place(root, part);
  auto doc = fake::document("D", {fake::design(root)});
  platform::unset_environment(addin::kInstancesVariable);
  test_support::ScratchFolder config;
  const EnvironmentSetting folder("XDG_CONFIG_HOME", config.file("config"));
  const EnvironmentSetting appData("APPDATA", config.file("config"));
  const auto settingsFile = platform::user_settings_file(addin::kSettingsFileName);
  ASSERT_TRUE(settingsFile.has_value());
  std::filesystem::create_directories(std::filesystem::path(*settingsFile).parent_path());
  struct Case {
    const char* file;  // nullptr: no settings file
    const char* variable;
    bool instanced;
  };
  const Case cases[] = {
      {nullptr, nullptr, false},
      {"instances = on\n", nullptr, true},
      {"# a comment\n\n  instances=off  \n", nullptr, false},
      {"instances = on\n", "off", false},
      {"instances = off\n", "on", true},
      {"instances = maybe\n", nullptr, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(*settingsFile);
    if (c.file) {
      std::ofstream(*settingsFile) << c.file;
    }
    std::optional<EnvironmentSetting> variable;
    if (c.variable) variable.emplace(addin::kInstancesVariable, c.variable);
    app->ui->dialog->chosen = dir.file("setting.lvs");
    converter.exportScene(doc);
    const std::string text = test_support::readFile(dir.file("setting.lvs"));
    EXPECT_EQ(text.find("#define object") != std::string::npos, c.instanced)
        << (c.file ? c.file : "no file") << ", variable " << (c.variable ? c.variable : "unset");
    EXPECT_EQ(converter.lastPressInstanced(), c.instanced);
  }
}

TEST(AddinSettings, ReadsSwitchesAndNamesTheLinesItCannotTake) {
  struct Case {
    const char* text;
    bool instances;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"", false, {}},
      {"instances = on", true, {}},
      {"instances=yes\r\n", true, {}},
      {"\tinstances =  1 \n", true, {}},
      {"instances = true\ninstances = no\n", false, {}},
      {"# instances = on\n", false, {}},
      {"instances = On\n", false, {"line 1: \"instances\" takes on or off, not \"On\""}},
      {"instances\n", false, {"line 1: \"instances\" takes on or off, not \"\""}},
      {"\ncolour = red\ninstances = on\n", true, {"line 2: unknown setting \"colour\""}},
  };
  for (const Case& c : cases) {
    const addin::AddinSettings settings = addin::parseAddinSettings(c.text);
    EXPECT_EQ(settings.instances, c.instances) << c.text;
    EXPECT_EQ(settings.problems, c.problems) << c.text;
  }
}

}  // namespace
