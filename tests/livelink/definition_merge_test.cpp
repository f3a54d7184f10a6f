// Updates of instanced scenes merged into the held scene: parts written once
// as object definitions and placed by instances, materials written once and
// used by name. Whatever an update brings, the held scene must draw what a
// full Render of the current design draws, define each thing once before
// its first use, and number its definitions as a writer of the whole scene
// would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "livelink/SceneStore.h"
#include "sceneapi/text/RecordedScene.h"
#include "sceneapi/text/SceneTextReader.h"
#include "support/scene_capture.h"

namespace {

using livelink::Op;
using livelink::SceneCall;
using livelink::SceneNode;
using livelink::SceneNodes;

const char* const kPartNames[] = {"Bolt", "Nut", "Washer"};
const char* const kMaterialNames[] = {"Steel", "Brass", "Red paint"};

// One placement of a part under the root component.
struct Placement {
  int part = 0;
  double x = 0;
  int material = 0;
};

struct Design {
  std::vector<Placement> placements;
  int part_version[3] = {0, 0, 0};  // a part's mesh changes with its version
};

// What a placement's bodies are, as the renderer would compare them.
struct BodyState {
  int part, version, material;
  bool operator==(const BodyState&) const = default;
};

BodyState body_state(const Design& d, const Placement& p) {
  return {p.part, d.part_version[p.part], p.material};
}

// The place of a placement: its part's name and its position among the
// placements of the same part.
std::vector<std::pair<int, int>> places(const Design& d) {
  std::vector<std::pair<int, int>> out;
  int seen[3] = {0, 0, 0};
  for (const Placement& p : d.placements) out.emplace_back(p.part, seen[p.part]++);
  return out;
}

void write_header(orvScene_api& api) {
  api.write_text("//---orvane:dal:7---\n");
  api.write_text("//---import:dal:1---\n");
  api.write_text("//---id:1---\n");
  api.write_text("// This is a LumiVex scene file\n\n");
}

void write_part_definition(orvScene_api& api, const Design& d, int part, unsigned id) {
  api.begin_object(kPartNames[part], false);
  api.id(id);
  api.begin_geometry("triangles");
  const float size = static_cast<float>(part + 1) + 0.5f * static_cast<float>(d.part_version[part]);
  const float vertices[9] = {0, 0, 0, size, 0, 0, 0, size, 0};
  orvArray vertex_array{vertices, 3};
  api.parameter("vertices", ORV_ARRAY + ORV_FLOAT3, &vertex_array);
  const int32_t triangles[3] = {0, 1, 2};
  orvArray triangle_array{triangles, 3};
  api.parameter("triangles", ORV_ARRAY + ORV_INT, &triangle_array);
  api.end_geometry();
  api.end_object();
}

void write_material_definition(orvScene_api& api, int material) {
  api.begin_material(kMaterialNames[material], false);
  api.begin_shader(nullptr, "orv_diffuse");
  const float diffuse[3] = {0.25f * static_cast<float>(material + 1), 0.5f, 0.125f};
  api.parameter("diffuse", ORV_FLOAT3, diffuse);
  api.end_shader();
  api.assign_shader(ORV_SURFACE, api.current_shader());
  api.flags(4096);
  api.end_material();
}

// A Render press: full[i] says whether placement i goes with its bodies.
// Definitions come first, each once, in the order the bodies sent need
// them, numbered from 1 in the stream; unchanged placements go as
// skeletons.
// in_tree: each definition goes into the placement group that first needs
// it, in front of its bodies, instead of in front of the document group.
std::string render(const Design& d, const std::vector<bool>& full, bool header,
                   unsigned first_id = 1, bool in_tree = false) {
  return capture_scene(
      [&](orvScene_api& api) {
        if (header) write_header(api);
        api.print("LumiVex SceneApi oo 9.1.3  (built Tue Apr 30 15:11:26 2019)");
        api.version(9);
        std::map<int, unsigned> ids;
        std::set<int> materials;
        auto define_for = [&](const Placement& p) {
          if (!ids.count(p.part)) {
            const unsigned id = static_cast<unsigned>(ids.size()) + first_id;
            ids[p.part] = id;
            write_part_definition(api, d, p.part, id);
          }
          if (materials.insert(p.material).second) write_material_definition(api, p.material);
        };
        for (size_t i = 0; i < d.placements.size() && !in_tree; ++i) {
          if (full[i]) define_for(d.placements[i]);
        }
        api.begin_group("Assembly", true);
        api.begin_group("Assembly", true);
        api.flags(32769);
        for (size_t i = 0; i < d.placements.size(); ++i) {
          const Placement& p = d.placements[i];
          api.begin_group(kPartNames[p.part], true);
          api.flags(full[i] ? 32769u : 1u);
          const double placement[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, p.x, 0, 0, 1};
          api.transform(placement);
          if (full[i]) {
            if (in_tree) define_for(p);
            api.begin_group("Body1", true);
            api.flags(1024);
            api.begin_group("Body1", true);
            api.flags(65536);
            api.begin_object("Body1", true);
            api.begin_geometry("instance");
            const int32_t id = static_cast<int32_t>(ids.at(p.part));
            api.parameter("id", ORV_INT, &id);
            api.end_geometry();
            api.use_material(kMaterialNames[p.material]);
            api.end_object();
            api.end_group();
            api.end_group();
          }
          api.end_group();
        }
        api.end_group();
        api.end_group();
      },
      true);
}

std::string full_file(const Design& d) {
  return render(d, std::vector<bool>(d.placements.size(), true), true);
}

// Which placements an update sends in full: those whose place held other
// bodies, or none.
std::vector<bool> changed_placements(const Design& before, const Design& now) {
  std::map<std::pair<int, int>, BodyState> held;
  const auto before_places = places(before);
  for (size_t i = 0; i < before.placements.size(); ++i) {
    held.emplace(before_places[i], body_state(before, before.placements[i]));
  }
  std::vector<bool> full;
  const auto now_places = places(now);
  for (size_t i = 0; i < now.placements.size(); ++i) {
    auto at = held.find(now_places[i]);
    full.push_back(at == held.end() || !(at->second == body_state(now, now.placements[i])));
  }
  return full;
}

SceneNodes record(const std::string& text) {
  livelink::SceneRecorder recorder;
  livelink::ReadError error;
  EXPECT_TRUE(livelink::read_scene_text(text, recorder, &error)) << livelink::describe(error);
  return recorder.take();
}

bool is_definition(const SceneNode& n) {
  return n.is_block && !n.call.in_place &&
         (n.call.op == Op::begin_object || n.call.op == Op::begin_material);
}

int64_t definition_id(const SceneNode& definition) {
  for (const SceneNode& child : definition.children) {
    if (child.call.op == Op::id) return child.call.number;
  }
  return -1;
}

bool is_instance(const SceneNode& n) {
  return n.is_block && n.call.op == Op::begin_geometry && n.call.texts.at(0) == "instance";
}

int32_t instance_id(const SceneNode& instance) {
  for (const SceneNode& child : instance.children) {
    if (child.call.op == Op::parameter && child.call.texts.at(0) == "id") {
      int32_t id = 0;
      std::memcpy(&id, child.call.bytes.data(), sizeof id);
      return id;
    }
  }
  return -1;
}

// Walks the scene in stream order and says what is wrong with its
// definitions: a reference before (or without) its definition, a thing
// defined twice, a definition nothing refers to, numbers not counted 1, 2,
// 3 in order. Empty when nothing is.
struct DefinitionCheck {
  std::map<int64_t, const SceneNode*> objects;
  std::map<std::string, const SceneNode*> materials;
  std::set<int64_t> objects_used;
  std::set<std::string> materials_used;
  std::string problems;
  bool numbered_in_order = true;

  void walk(const SceneNodes& nodes) {
    for (const SceneNode& n : nodes) {
      if (is_definition(n) && n.call.op == Op::begin_object) {
        const int64_t id = definition_id(n);
        if (numbered_in_order && id != static_cast<int64_t>(objects.size()) + 1)
          problems += "object definition numbered " + std::to_string(id) + " out of order; ";
        if (!objects.emplace(id, &n).second) problems += "object defined twice; ";
        continue;
      }
      if (is_definition(n)) {
        if (!materials.emplace(n.call.texts.at(0), &n).second)
          problems += "material " + n.call.texts.at(0) + " defined twice; ";
        continue;
      }
      if (is_instance(n)) {
        const int32_t id = instance_id(n);
        if (!objects.count(id)) problems += "instance of " + std::to_string(id) + " undefined; ";
        objects_used.insert(id);
        continue;
      }
      if (n.call.op == Op::use_material) {
        if (!materials.count(n.call.texts.at(0)))
          problems += "material " + n.call.texts.at(0) + " used before its definition; ";
        materials_used.insert(n.call.texts.at(0));
      }
      walk(n.children);
    }
  }

  // numbered_in_order: whether the numbers must count 1, 2, 3 (a merge that
  // kept bodies); a stream that kept nothing keeps its own.
  static std::string of(const SceneNodes& nodes, bool numbered_in_order = true) {
    DefinitionCheck check;
    check.numbered_in_order = numbered_in_order;
    check.walk(nodes);
    for (const auto& [id, node] : check.objects) {
      if (!check.objects_used.count(id))
        check.problems += "object " + std::to_string(id) + " unused; ";
    }
    for (const auto& [name, node] : check.materials) {
      if (!check.materials_used.count(name)) check.problems += "material " + name + " unused; ";
    }
    return check.problems;
  }

  // The scene with every instance replaced by the geometry it places and
  // every use of a material by the material itself, definitions left out:
  // what the scene draws, however it was shared.
  static SceneNodes expanded(const SceneNodes& nodes) {
    DefinitionCheck check;
    check.walk(nodes);
    return check.expand(nodes);
  }

  SceneNodes expand(const SceneNodes& nodes) const {
    SceneNodes out;
    for (const SceneNode& n : nodes) {
      if (is_definition(n)) continue;
      if (is_instance(n)) {
        for (const SceneNode& part : objects.at(instance_id(n))->children) {
          if (part.is_block && part.call.op == Op::begin_geometry) out.push_back(part);
        }
        continue;
      }
      if (n.call.op == Op::use_material) {
        SceneNode material = *materials.at(n.call.texts.at(0));
        material.call.in_place = true;
        out.push_back(material);
        continue;
      }
      SceneNode copy = n;
      copy.children = expand(n.children);
      out.push_back(std::move(copy));
    }
    return out;
  }
};

std::string text_of(const SceneNodes& nodes) {
  return capture_scene([&](orvScene_api& api) { livelink::replay(nodes, api); }, true);
}

// Takes a press into the store and checks the held scene against a full
// Render of the design.
void press(livelink::SceneStore& store, const Design& before, const Design& now, bool first,
           unsigned first_id = 1, bool in_tree = false) {
  const std::vector<bool> full =
      first ? std::vector<bool>(now.placements.size(), true) : changed_placements(before, now);
  const livelink::SceneStore::Outcome outcome =
      store.take_stream(render(now, full, false, first_id, in_tree));
  ASSERT_TRUE(outcome.accepted) << outcome.problem;
  EXPECT_EQ(outcome.unmatched, 0);
  const SceneNodes held = record(store.scene_file_text("Assembly"));
  const bool kept = std::find(full.begin(), full.end(), false) != full.end();
  EXPECT_EQ(DefinitionCheck::of(held, kept || first_id == 1), "");
  EXPECT_EQ(text_of(DefinitionCheck::expanded(held)),
            text_of(DefinitionCheck::expanded(record(full_file(now)))));
}

Design three_bolts_and_a_nut() {
  Design d;
  d.placements = {{0, 1, 0}, {0, 2, 0}, {1, 3, 1}, {0, 4, 0}};
  return d;
}

TEST(DefinitionMerge, UpdatesKeepWhatUnchangedPlacementsPlace) {
  struct Press {
    const char* what;
    void (*edit)(Design&);
  };
  const Press presses[] = {
      {"one bolt moved: no definitions in the update, the held ones stay",
       [](Design& d) { d.placements[1].x = 7; }},
      {"the nut's mesh changed: the update numbers its nut 1, which the held bolt had",
       [](Design& d) { d.part_version[1] = 1; }},
      {"one bolt painted brass: the update brings brass and the bolt again, both used already",
       [](Design& d) { d.placements[3].material = 1; }},
      {"a washer added at the end: the update brings only the washer and red paint",
       [](Design& d) {
         d.placements.push_back({2, 9, 2});
       }},
      {"the nut removed: its held definition is no longer needed",
       [](Design& d) { d.placements.erase(d.placements.begin() + 2); }},
      {"every bolt removed: only the washer stays, still numbered 1",
       [](Design& d) {
         std::erase_if(d.placements, [](const Placement& p) { return p.part == 0; });
       }},
  };
  livelink::SceneStore store;
  Design design = three_bolts_and_a_nut();
  press(store, design, design, true);
  for (const Press& step : presses) {
    SCOPED_TRACE(step.what);
    Design next = design;
    step.edit(next);
    press(store, design, next, false);
    design = next;
  }
}

TEST(DefinitionMerge, NumbersAtTheTopOfTheRangeStillKeepHeldAndNewApart) {
  // Held: the bolt 2147483646 and the nut 2147483647; the update's changed
  // nut takes 2147483647, the largest number there is, and the kept bolts
  // still refer to 2147483646.
  livelink::SceneStore store;
  const Design design = three_bolts_and_a_nut();
  press(store, design, design, true, 2147483646u);
  Design changed = design;
  changed.part_version[1] = 1;
  press(store, design, changed, false, 2147483647u);
}

TEST(DefinitionMerge, AnUpdateOfSkeletonsOnlyHoldsTheSameBytesAsAFullRender) {
  livelink::SceneStore store;
  Design design = three_bolts_and_a_nut();
  ASSERT_TRUE(store.take_stream(render(design, {true, true, true, true}, false)).accepted);
  design.placements[0].x = -5;
  design.placements[2].x = -6;
  ASSERT_TRUE(store.take_stream(render(design, {false, false, false, false}, false)).accepted);
  EXPECT_EQ(store.scene_file_text("Assembly"), full_file(design));
}

TEST(DefinitionMerge, AFullStreamIsHeldAsItCame) {
  // A full stream keeps nothing, so nothing is brought or renumbered, not
  // even numbers a writer of the whole scene would not have chosen.
  livelink::SceneStore store;
  Design design = three_bolts_and_a_nut();
  ASSERT_TRUE(store.take_stream(full_file(design)).accepted);
  const std::string numbered_from_5 = [&] {
    std::string text = full_file(design);
    for (const char* from : {"id 1\n", "id 2\n"}) {
      const std::string to = std::string("id ") + (from[3] == '1' ? "5" : "6") + "\n";
      text.replace(text.find(from), std::strlen(from), to);
    }
    for (size_t at = text.find("\"id\" 1,"); at != std::string::npos;
         at = text.find("\"id\" 1,", at)) {
      text[at + 5] = '5';
    }
    for (size_t at = text.find("\"id\" 2,"); at != std::string::npos;
         at = text.find("\"id\" 2,", at)) {
      text[at + 5] = '6';
    }
    return text;
  }();
  const std::string header = capture_scene(write_header, true);
  ASSERT_TRUE(store.take_stream(numbered_from_5.substr(header.size())).accepted);
  EXPECT_EQ(store.scene_file_text("Assembly"), numbered_from_5);
}

TEST(DefinitionMerge, RandomEditsOfRandomAssemblies) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Odd seeds write each definition where it is first needed, inside the
    // tree, so that kept definitions land in front of the update's own.
    const bool in_tree = seed % 2 == 1;
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    Design design;
    const int count = 1 + below(8);
    for (int i = 0; i < count; ++i) design.placements.push_back({below(3), i * 1.5, below(3)});
    livelink::SceneStore store;
    press(store, design, design, true, 1, in_tree);
    for (int step = 0; step < 8 && !HasFailure(); ++step) {
      Design next = design;
      const int edits = 1 + below(3);
      for (int e = 0; e < edits; ++e) {
        const int which = next.placements.empty() ? 3 : below(5);
        const int at =
            next.placements.empty() ? 0 : below(static_cast<int>(next.placements.size()));
        switch (which) {
          case 0:
            next.placements[at].x += 1;
            break;
          case 1:
            next.placements[at].material = below(3);
            break;
          case 2:
            next.placements.erase(next.placements.begin() + at);
            break;
          case 3:
            next.placements.insert(next.placements.begin() + at, {below(3), -1.0 * step, below(3)});
            break;
          default:
            ++next.part_version[below(3)];
            break;
        }
      }
      if (next.placements.empty()) next.placements.push_back({0, 0, 0});
      press(store, design, next, false, 1, in_tree);
      design = next;
    }
  }
}

}  // namespace
