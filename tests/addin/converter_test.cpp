// The design traversal: names, units, tree shape and flags, change tracking,
// face-appearance signatures, mesh conversion and missing host objects.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "addin/FusionSceneConverter.h"
#include "support/FakeHost.h"
#include "support/SceneOutline.h"

namespace {

using addin::FusionSceneConverter;

// The cases expect a cut only when the text after the last blank is a lowercase v followed by one
// or more digits, and only when some name is left before that blank; " v3" stays whole because
// cutting it would leave nothing.
TEST(StripVersionSuffix, CutsOnlyATrailingLowercaseVAndDigitsMarker) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"Bracket v3", "Bracket"},
      {"Bracket v12", "Bracket"},
      {"Bracket V12", "Bracket V12"},  // only a lowercase v marks a version
      {"Part A1", "Part A1"},          // a name of its own: Part A2 is another document
      {"Room B12", "Room B12"},
      {"Left Bracket v3", "Left Bracket"},
      {"My Bracket", "My Bracket"},    // a word, not a marker
      {"Bracket v", "Bracket v"},      // a single character after the blank
      {"Bracket vv3", "Bracket vv3"},  // two letters
      {"Bracket v3a", "Bracket v3a"},  // not only digits after the letter
      {"Bracket 33", "Bracket 33"},    // no letter
      {"Bracket v3 ", "Bracket v3 "},  // nothing after the last blank
      {"Bracket", "Bracket"},
      {"", ""},
      {" v3", " v3"},  // cutting would leave no name at all
  };
  for (const auto& c : cases) {
    // The input name is streamed into the failure message, so a failing case names itself among
    // the many checked in this loop.
    EXPECT_EQ(FusionSceneConverter::stripVersionSuffix(c.name), c.expected) << c.name;
  }
}

// A design whose one occurrence is moved 2 cm along x and turned a quarter
// around z; the occurrence's transform as written tells the unit factor.
TEST(DesignUnits, ScaleTranslationButNeverRotation) {
  // The expected scales mean that the last design in product order whose unit is exactly mm, cm,
  // m, in or ft decides the scale, so mm followed by yards still gives 1000. With no recognised
  // unit, as with furlong or MM, the scale is 1.
  const struct {
    std::vector<std::string> units;  // one design per unit, in product order
    float meterScale;
    const char* transform;
  } cases[] = {
      {{"mm"}, 1000.0f, "transform 0 1 0 0 -1 0 0 0 0 0 1 0 20 0 0 1"},
      {{"cm"}, 100.0f, "transform 0 1 0 0 -1 0 0 0 0 0 1 0 2 0 0 1"},
      {{"m"}, 1.0f, "transform 0 1 0 0 -1 0 0 0 0 0 1 0 0.02 0 0 1"},
      {{"in"}, 39.370079f, "transform 0 1 0 0 -1 0 0 0 0 0 1 0 0.787402 0 0 1"},
      {{"ft"}, 3.2808399f, "transform 0 1 0 0 -1 0 0 0 0 0 1 0 0.0656168 0 0 1"},
      {{"furlong"}, 1.0f, "transform 0 1 0 0 -1 0 0 0 0 0 1 0 0.02 0 0 1"},
      {{"MM"}, 1.0f, "transform 0 1 0 0 -1 0 0 0 0 0 1 0 0.02 0 0 1"},  // exact text only
      {{"mm", "in"}, 39.370079f, "transform 0 1 0 0 -1 0 0 0 0 0 1 0 0.787402 0 0 1"},
      {{"in", "mm"}, 1000.0f, "transform 0 1 0 0 -1 0 0 0 0 0 1 0 20 0 0 1"},
      {{"mm", "yards"}, 1000.0f, "transform 0 1 0 0 -1 0 0 0 0 0 1 0 20 0 0 1"},
  };
  for (const auto& c : cases) {
    // The document's first product is not a design, so designMeterScale has to look past it to
    // find the designs appended below.
    auto doc = fake::document("Units v1", {std::make_shared<fake::OtherProduct>()});
    for (const auto& unit : c.units) {
      auto root = fake::component("Root");
      // The translation is set first; overwriting the upper-left two by two cells then adds the
      // quarter turn. The expected text shows those rotation cells written unscaled while only the
      // translation is multiplied.
      auto matrix = fake::translation(2, 0, 0);
      matrix->cells[0][0] = 0;
      matrix->cells[0][1] = -1;
      matrix->cells[1][0] = 1;
      matrix->cells[1][1] = 0;
      fake::place(root, fake::component("Part"), matrix);
      doc->productList->items.push_back(fake::design(root, unit));
    }
    // designMeterScale is static and needs only the document, so the scale can be read before any
    // converter exists.
    const float scale = FusionSceneConverter::designMeterScale(doc);
    EXPECT_EQ(scale, c.meterScale) << c.units.back();

    // The converter is built with null host pointers; building a scene in these cases needs
    // neither of them.
    FusionSceneConverter converter(nullptr, nullptr);
    converter.setMeterScale(scale);
    // unitFactor is the meter scale divided by 100, and the written translation is the 2 cm move
    // times that factor. For mm, 1000/100 = 10 gives 20; for cm the factor is 1, so 2 stays 2; for
    // in, 39.370079/100 × 2 ≈ 0.787402.
    EXPECT_EQ(converter.unitFactor(), scale / 100.0f);
    auto scene = converter.buildScene(doc);
    const std::string text = outline::textOf(*scene);
    // The last transform line is cut out up to its newline, so the whole written matrix is
    // compared as one string.
    const auto last = text.rfind("transform ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(text.substr(last, text.find('\n', last) - last), c.transform) << c.units.back();
  }
}

// Removing first the units manager and then the product list must each raise runtime_error, never
// fall back silently to a scale of 1.
TEST(DesignUnits, MissingUnitsManagerOrProductsStopsWithAReason) {
  auto doc = fake::document("D", {fake::design(fake::component("Root"))});
  std::static_pointer_cast<fake::Design>(doc->productList->items[0])->units = nullptr;
  EXPECT_THROW(FusionSceneConverter::designMeterScale(doc), std::runtime_error);
  doc->productList = nullptr;
  EXPECT_THROW(FusionSceneConverter::designMeterScale(doc), std::runtime_error);
}

// A small assembly: root "Bracket" with a body in two appearances and a
// "Bolt" placed twice (one of the two placements hidden), plus a hidden body.
struct Assembly {
  // Base's first and third faces have no appearance of their own and take the body's steel, while
  // the second face has paint. Base therefore writes one group with one object for paint and one
  // group with two objects for steel, shown as "Base/65536(o) Base/65536(o o)".
  Assembly() {
    steel = fake::appearance("Steel");
    paint = fake::appearance("Paint");
    base = fake::body("Base", {fake::face(), fake::face(paint), fake::face()}, steel);
    auto hidden = fake::body("Hidden", {fake::face()}, steel);
    // The hidden body still appears in the outline, as Hidden/33793() with no objects under it.
    hidden->visible = false;
    root = fake::component("Bracket", {base, hidden});
    bolt = fake::component("Bolt", {fake::body("Shank", {fake::face(steel)})});
    // Both occurrences place the same Bolt component object, so any edit to Bolt shows up under
    // both placements.
    first = fake::place(root, bolt, fake::translation(1, 2, 3));
    second = fake::place(root, bolt, fake::translation(4, 5, 6));
    // With mm the meter scale is 1000, so a translation of 1, 2, 3 is written as 10, 20, 30.
    design = fake::design(root, "mm");
    doc = fake::document("Bracket v3", {design});
  }
  std::string traverse(FusionSceneConverter& converter) {
    // The scale is set again before every build, so each traversal uses the design's current unit.
    // The converter itself is reused, and what it remembers between calls is what the
    // change-tracking tests rely on.
    converter.setMeterScale(FusionSceneConverter::designMeterScale(doc));
    auto scene = converter.buildScene(doc);
    return outline::of(outline::textOf(*scene));
  }
  host::Ptr<fake::Appearance> steel, paint;
  host::Ptr<fake::Body> base;
  host::Ptr<fake::Component> root, bolt;
  host::Ptr<fake::Occurrence> first, second;
  host::Ptr<fake::Design> design;
  host::Ptr<fake::Document> doc;
};

TEST(Traversal, FirstTraversalSendsEverythingWithItsFlags) {
  Assembly a;
  // A hidden placement is still written with the full flag, but as an empty group.
  a.second->visible = false;
  FusionSceneConverter converter(nullptr, nullptr);
  EXPECT_EQ(a.traverse(converter),
            "Bracket(Bracket/32769("
            "Bolt/32769@(Shank/1024(Shank/65536(o))) "
            "Bolt/32769@() "
            "Base/1024(Base/65536(o) Base/65536(o o)) "
            "Hidden/33793()))");
}

TEST(Traversal, AppearanceGroupsAreNamedAfterTheBodyAndSortedByAppearanceId) {
  Assembly a;
  FusionSceneConverter converter(nullptr, nullptr);
  converter.setMeterScale(1000.0f);
  // The body is converted on its own, outside any scene, with the scale already set above.
  auto body = converter.convertBody(a.base, nullptr, true);
  const std::string text = outline::textOf(*body);
  // Paint sorts before Steel; both groups carry the body's name.
  EXPECT_EQ(outline::of(text), "Base/1024(Base/65536(o) Base/65536(o o))");
  // The group for paint must come before the group for steel in the written text.
  EXPECT_LT(text.find("\"Paint-id\""), text.find("\"Steel-id\""));
  // Every face resolves either to its own appearance or to the body's steel, so the default
  // material must not be written here.
  EXPECT_EQ(text.find("Generic material"), std::string::npos);
}

// Nothing is shared between placements: each placement of Bolt carries its own Shank group and
// object.
TEST(Traversal, APlacedTwiceComponentGetsTwoFullCopies) {
  Assembly a;
  FusionSceneConverter converter(nullptr, nullptr);
  EXPECT_EQ(a.traverse(converter),
            "Bracket(Bracket/32769("
            "Bolt/32769@(Shank/1024(Shank/65536(o))) "
            "Bolt/32769@(Shank/1024(Shank/65536(o))) "
            "Base/1024(Base/65536(o) Base/65536(o o)) "
            "Hidden/33793()))");
}

// Plate has no body appearance, so its first and third faces resolve to nothing and are written
// together as one two-object group after Red.
TEST(Traversal, FacesWithoutAnyAppearanceGetTheDefaultMaterial) {
  FusionSceneConverter converter(nullptr, nullptr);
  auto red = fake::appearance("Red");
  auto body = fake::body("Plate", {fake::face(), fake::face(red), fake::face()});
  auto group = converter.convertBody(body, nullptr, true);
  const std::string text = outline::textOf(*group);
  EXPECT_EQ(outline::of(text), "Plate/1024(Plate/65536(o) Plate/65536(o o))");
  // The unresolved faces follow the named appearances, with a white material.
  const auto generic = text.find("material \"Generic material\"");
  ASSERT_NE(generic, std::string::npos);
  EXPECT_GT(generic, text.find("material \"Red-id\""));
  // The search for white starts at the generic material, so it finds that material's diffuse value
  // and not the diffuse of an earlier one.
  EXPECT_NE(text.find("\"diffuse\" 1 1 1,", generic), std::string::npos);
}

TEST(Traversal, SeveralMeshesOfOneFaceShareTheMaterialAndTheBodyName) {
  FusionSceneConverter converter(nullptr, nullptr);
  // The second triangle is built with a different argument, so the face holds two distinct meshes.
  auto body = fake::body(
      "Plate", {fake::face(fake::appearance("Red"), {fake::triangle(), fake::triangle(2)})});
  const std::string text = outline::textOf(*converter.convertBody(body, nullptr, true));
  EXPECT_EQ(outline::of(text), "Plate/1024(Plate/65536(o o))");
  size_t objects = 0;
  // Each match of the object header counts as one object; the search restarts one character past
  // the last hit.
  for (auto at = text.find("object \"Plate\""); at != std::string::npos;
       at = text.find("object \"Plate\"", at + 1))
    ++objects;
  EXPECT_EQ(objects, 2u);
}

TEST(ChangeTracking, UnchangedComponentsAreSentAsSkeletons) {
  Assembly a;
  FusionSceneConverter converter(nullptr, nullptr);
  a.traverse(converter);
  // A second press with no edits writes every component with flags 1 and every placement as an
  // empty group.
  EXPECT_EQ(a.traverse(converter), "Bracket(Bracket/1(Bolt/1@() Bolt/1@()))");
}

TEST(ChangeTracking, MovingAnOccurrenceChangesOnlyItsTransform) {
  Assembly a;
  FusionSceneConverter converter(nullptr, nullptr);
  a.traverse(converter);
  // The move is made on the host object between two traversals; only this placement's matrix
  // differs from the first press.
  a.first->matrix = fake::translation(7, 7, 7);
  // buildScene is called directly here, so the scale that traverse would set has to be set by
  // hand.
  converter.setMeterScale(1000.0f);
  const std::string text = outline::textOf(*converter.buildScene(a.doc));
  EXPECT_EQ(outline::of(text), "Bracket(Bracket/1(Bolt/1@() Bolt/1@()))");
  // 7 × 10 = 70 on each axis, while the outline stays all skeletons.
  EXPECT_NE(text.find("transform 1 0 0 0 0 1 0 0 0 0 1 0 70 70 70 1"), std::string::npos);
}

// The first face of the first body of a component, and its first mesh.
host::Ptr<fake::Face> firstFace(const host::Ptr<fake::Component>& component) {
  // The casts take for granted that the lists hold fake objects, and indexing at 0 requires each
  // list to be non-empty.
  auto body = std::static_pointer_cast<fake::Body>(component->bodyList->items[0]);
  return std::static_pointer_cast<fake::Face>(body->faceList->items[0]);
}
host::Ptr<fake::Mesh> firstMesh(const host::Ptr<fake::Component>& component) {
  return std::static_pointer_cast<fake::Mesh>(firstFace(component)->manager->meshes->items[0]);
}

// Every edit that changes what a full Render writes for a placement's bodies
// resends exactly the placements whose bodies it changes; edits the renderer
// never sees resend nothing.
TEST(ChangeTracking, ChangesResendOnlyThePlacementsWhoseBodiesTheyChange) {
  // kBoltsOnly resends both Bolt placements because they share one component. kBracketOnly resends
  // only the root's own bodies. kEverything resends both, and kNothing is the all-skeleton
  // outline.
  const char kBoltsOnly[] =
      "Bracket(Bracket/1(Bolt/32769@(Shank/1024(Shank/65536(o))) "
      "Bolt/32769@(Shank/1024(Shank/65536(o)))))";
  const char kBracketOnly[] =
      "Bracket(Bracket/32769(Bolt/1@() Bolt/1@() "
      "Base/1024(Base/65536(o) Base/65536(o o)) Hidden/33793()))";
  const char kEverything[] =
      "Bracket(Bracket/32769(Bolt/32769@(Shank/1024(Shank/65536(o))) "
      "Bolt/32769@(Shank/1024(Shank/65536(o))) "
      "Base/1024(Base/65536(o) Base/65536(o o)) Hidden/33793()))";
  const char kNothing[] = "Bracket(Bracket/1(Bolt/1@() Bolt/1@()))";
  const struct {
    const char* change;
    void (*apply)(Assembly&);
    const char* expected;
  } cases[] = {
      {"face appearance", [](Assembly& a) { firstFace(a.bolt)->look = a.paint; }, kBoltsOnly},
      {"body visibility", [](Assembly& a) { a.base->visible = false; },
       "Bracket(Bracket/32769(Bolt/1@() Bolt/1@() Base/33793() Hidden/33793()))"},
      {"normals flipped",
       [](Assembly& a) { firstMesh(a.bolt)->normals = {0, 0, -1, 0, 0, -1, 0, 0, -1}; },
       kBoltsOnly},
      {"texture coordinates", [](Assembly& a) { firstMesh(a.root)->uvs[0] = 0.5f; }, kBracketOnly},
      {"a triangle rewound",
       [](Assembly& a) {
         // Swapping two indices reverses the triangle's winding.
         firstMesh(a.bolt)->indices = {0, 2, 1};
       },
       kBoltsOnly},
      {"a triangle renumbered, same winding",
       [](Assembly& a) {
         // The winding is kept and only the starting vertex rotates, yet the expected outline
         // counts this as a change.
         firstMesh(a.bolt)->indices = {1, 2, 0};
       },
       kBoltsOnly},
      {"a face's mesh split in two",
       [](Assembly& a) {
         // A second mesh on the face adds a second object to Shank's group in both placements.
         firstFace(a.bolt)->manager->meshes->items.push_back(fake::triangle(0.0f));
       },
       "Bracket(Bracket/1(Bolt/32769@(Shank/1024(Shank/65536(o o))) "
       "Bolt/32769@(Shank/1024(Shank/65536(o o)))))"},
      {"faces of a body reordered",
       [](Assembly& a) {
         auto& faces = a.base->faceList->items;
         // After the two steel faces are swapped, the face now first gets a different mesh, so
         // what Base writes changes while Bolt stays a skeleton.
         std::swap(faces[0], faces[2]);
         std::static_pointer_cast<fake::Face>(faces[0])->manager->meshes->items = {
             fake::triangle(2.0f)};
       },
       kBracketOnly},
      {"bodies reordered",
       [](Assembly& a) {
         auto& bodies = a.root->bodyList->items;
         // The expected outline lists Hidden before Base, so body order in the output follows the
         // host's list.
         std::swap(bodies[0], bodies[1]);
       },
       "Bracket(Bracket/32769(Bolt/1@() Bolt/1@() Hidden/33793() "
       "Base/1024(Base/65536(o) Base/65536(o o))))"},
      {"a body renamed", [](Assembly& a) { a.base->bodyName = "Plate"; },
       "Bracket(Bracket/32769(Bolt/1@() Bolt/1@() "
       "Plate/1024(Plate/65536(o) Plate/65536(o o)) Hidden/33793()))"},
      {"colour of an appearance under the same id",
       [](Assembly& a) {
         // Steel keeps its id but its colour changes. Steel is used by Base, Hidden and Shank, so
         // both the root and Bolt are resent.
         a.steel->props->items = {
             fake::colorProperty("generic_diffuse", std::make_shared<fake::Color>(9, 9, 9))};
       },
       kEverything},
      {"the design's length unit", [](Assembly& a) { a.design->units->unit = "cm"; }, kEverything},
      {"another placement of a part added", [](Assembly& a) { fake::place(a.root, a.bolt); },
       "Bracket(Bracket/1(Bolt/1@() Bolt/1@() Bolt/32769@(Shank/1024(Shank/65536(o)))))"},
      {"one placement hidden", [](Assembly& a) { a.second->visible = false; },
       "Bracket(Bracket/1(Bolt/1@() Bolt/32769@()))"},
      {"an appearance override on one placement",
       [](Assembly& a) {
         // The face loses its own appearance while the first placement gains an override. The
         // expected outline resends both Bolt placements, not only the overridden one.
         firstFace(a.bolt)->look = nullptr;
         a.first->look = a.paint;
       },
       kBoltsOnly},
      {"measures the renderer never sees",
       [](Assembly& a) {
         // Physical measures play no part in what is written, so changing them resends nothing.
         a.bolt->physical->v = 2.5;
         a.root->physical->a = 9;
       },
       kNothing},
      {"nothing", [](Assembly&) {}, kNothing},
  };
  for (const auto& c : cases) {
    // A fresh assembly and converter for each case keep one case's tracking from leaking into the
    // next.
    Assembly a;
    FusionSceneConverter converter(nullptr, nullptr);
    // The first press records every placement as sent, so the second press shows only what the
    // edit changed.
    a.traverse(converter);
    c.apply(a);
    EXPECT_EQ(a.traverse(converter), c.expected) << c.change;
    // Pressed again: every placement is a skeleton.
    const std::string again = a.traverse(converter);
    EXPECT_EQ(again.find("/32769"), std::string::npos) << c.change << ": " << again;
    std::size_t placements = 0, skeletons = 0;
    for (std::size_t at = again.find('@'); at != std::string::npos; at = again.find('@', at + 1)) {
      ++placements;
      // compare returns 0 when the three characters at the marker are "@()".
      skeletons += again.compare(at, 3, "@()") == 0;
    }
    EXPECT_EQ(skeletons, placements) << c.change << ": " << again;
  }
}

TEST(ChangeTracking, WhatAPressDidNotMeetCountsAsNewNextTime) {
  // Deleted and brought back (undo), or under an occurrence hidden and
  // shown again: in between, the renderer dropped or never got the bodies.
  {
    Assembly a;
    FusionSceneConverter converter(nullptr, nullptr);
    a.traverse(converter);
    // With the occurrences removed, the second press writes Bracket with no children at all.
    a.root->occurrenceList->items.clear();
    EXPECT_EQ(a.traverse(converter), "Bracket(Bracket/1())");
    a.root->occurrenceList->items = {a.first, a.second};
    // Restored unchanged, the placements are still sent in full, because the previous press
    // dropped them.
    EXPECT_EQ(a.traverse(converter),
              "Bracket(Bracket/1(Bolt/32769@(Shank/1024(Shank/65536(o))) "
              "Bolt/32769@(Shank/1024(Shank/65536(o)))))");
    // Only after being sent once do they become skeletons again.
    EXPECT_EQ(a.traverse(converter), "Bracket(Bracket/1(Bolt/1@() Bolt/1@()))");
  }
  {
    // Bracket > Sub > Bolt twice.
    Assembly a;
    auto sub = fake::component("Sub");
    // The two Bolt occurrences move under Sub, so the tree becomes Bracket > Sub > Bolt twice.
    sub->occurrenceList->items = {a.first, a.second};
    a.root->occurrenceList->items.clear();
    auto subOccurrence = fake::place(a.root, sub);
    FusionSceneConverter converter(nullptr, nullptr);
    a.traverse(converter);
    // While Sub's placement is hidden, nothing below it is written, and the Bolts under it are not
    // counted as sent.
    subOccurrence->visible = false;
    // Sub has no bodies: hidden or not, it writes none.
    EXPECT_EQ(a.traverse(converter), "Bracket(Bracket/1(Sub/1@()))");
    subOccurrence->visible = true;
    // Shown again, Sub itself stays a skeleton, but both Bolts are sent in full because the hidden
    // press never delivered them.
    EXPECT_EQ(a.traverse(converter),
              "Bracket(Bracket/1(Sub/1@(Bolt/32769@(Shank/1024(Shank/65536(o))) "
              "Bolt/32769@(Shank/1024(Shank/65536(o))))))");
  }
}

// Placements are told apart by where they sit, so one that differs from the
// others costs only itself, once.
TEST(ChangeTracking, APlacementThatDiffersFromItsSiblingsIsSentOnlyWhenItChanges) {
  Assembly a;
  FusionSceneConverter converter(nullptr, nullptr);
  a.traverse(converter);
  a.first->visible = false;
  // Hiding only the first placement resends it as an empty full group and leaves its sibling a
  // skeleton.
  EXPECT_EQ(a.traverse(converter), "Bracket(Bracket/1(Bolt/32769@() Bolt/1@()))");
  EXPECT_EQ(a.traverse(converter), "Bracket(Bracket/1(Bolt/1@() Bolt/1@()))");
  a.first->visible = true;
  // Showing it again resends only that placement, now with its body; the next press makes it a
  // skeleton again.
  EXPECT_EQ(a.traverse(converter),
            "Bracket(Bracket/1(Bolt/32769@(Shank/1024(Shank/65536(o))) Bolt/1@()))");
  EXPECT_EQ(a.traverse(converter), "Bracket(Bracket/1(Bolt/1@() Bolt/1@()))");
}

TEST(ChangeTracking, AWalkDeeperThanTheLimitStopsBeforeDescending) {
  // A chain root > C1 > C2 > ... as deep as the limit allows, then one more.
  auto root = fake::component("Root");
  auto parent = root;
  // The chain gets exactly kMaxComponentDepth levels below Root, named C1 upward, and that depth
  // must still build.
  for (std::size_t depth = 1; depth <= FusionSceneConverter::kMaxComponentDepth; ++depth) {
    auto child = fake::component("C" + std::to_string(depth));
    fake::place(parent, child);
    parent = child;
  }
  FusionSceneConverter converter(nullptr, nullptr);
  auto doc = fake::document("Deep", {fake::design(root)});
  EXPECT_NO_THROW(converter.buildScene(doc));
  // One more level under the deepest component exceeds the limit. The error names that component,
  // and the message shows the limit as 256.
  fake::place(parent, fake::component("TooDeep"));
  try {
    converter.buildScene(doc);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "components nest more than 256 levels deep (below \"C256\")");
  }
}

TEST(MeshConversion, ScalesPositionsOnlyAndKeepsEveryArray) {
  auto mesh = std::make_shared<fake::Mesh>();
  // A single vertex with matching one-vertex normals, uvs and indices is enough to check that
  // every array is carried over.
  mesh->coordinates = {1.0f, 2.5f, -3.0f};
  mesh->normals = {0, 0, 1};
  mesh->uvs = {0.25f, 0.75f};
  mesh->indices = {0, 0, 0};
  for (const auto& [factor, expected] : std::vector<std::pair<float, std::vector<float>>>{
           {10.0f, {10, 25, -30}},
           // single-precision products, as the host's floats are scaled
           {0.01f, {1.0f * 0.01f, 2.5f * 0.01f, -3.0f * 0.01f}}}) {
    // convertMesh is static and gives the node no name; only the vertices are multiplied by the
    // factor.
    auto node = FusionSceneConverter::convertMesh(mesh, factor);
    EXPECT_EQ(node->getName(), "");
    EXPECT_EQ(node->vertices(), expected);
    EXPECT_EQ(node->normals(), mesh->normals);
    EXPECT_EQ(node->uvs(), mesh->uvs);
    EXPECT_EQ(node->triangles(), mesh->indices);
  }
}

TEST(MeshConversion, EmptyArraysStayEmptyAndANullMeshStops) {
  auto bare = std::make_shared<fake::Mesh>();
  // The mesh has three vertices but no normals, uvs or indices, so the converted arrays stay empty
  // rather than being filled.
  bare->coordinates = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  auto node = FusionSceneConverter::convertMesh(bare, 1.0f);
  EXPECT_TRUE(node->normals().empty());
  EXPECT_TRUE(node->uvs().empty());
  // Emitted, a mesh without triangles writes only its error.
  const std::string text = outline::textOf(*node);
  EXPECT_EQ(text.find("object"), std::string::npos);
  // With no triangles, the emitted text carries an error line in place of an object.
  EXPECT_NE(text.find("#error \"No triangles defined\""), std::string::npos);

  // A null mesh raises runtime_error instead of yielding an empty node.
  EXPECT_THROW(FusionSceneConverter::convertMesh(nullptr, 1.0f), std::runtime_error);
}

// Every host object the traversal cannot do without stops it with a reason,
// never a crash.
TEST(Traversal, MissingHostObjectsStopWithAReason) {
  // Each case removes one host object on a fresh assembly, and the error it causes must begin with
  // "the host gave no ".
  const struct {
    const char* withheld;
    void (*withhold)(Assembly&);
  } cases[] = {
      {"product list", [](Assembly& a) { a.doc->productList = nullptr; }},
      {"root component",
       [](Assembly& a) {
         std::static_pointer_cast<fake::Design>(a.doc->productList->items[0])->root = nullptr;
       }},
      {"occurrences", [](Assembly& a) { a.bolt->occurrenceList = nullptr; }},
      {"bodies", [](Assembly& a) { a.bolt->bodyList = nullptr; }},
      {"an occurrence's component", [](Assembly& a) { a.second->child = nullptr; }},
      {"an occurrence's transform", [](Assembly& a) { a.second->matrix = nullptr; }},
      {"a body's faces", [](Assembly& a) { a.base->faceList = nullptr; }},
      {"a face's mesh manager",
       [](Assembly& a) {
         std::static_pointer_cast<fake::Face>(a.base->faceList->items[1])->manager = nullptr;
       }},
      {"a face's meshes",
       [](Assembly& a) {
         std::static_pointer_cast<fake::Face>(a.base->faceList->items[1])->manager->meshes =
             nullptr;
       }},
      {"a mesh",
       [](Assembly& a) {
         std::static_pointer_cast<fake::Face>(a.base->faceList->items[1])
             ->manager->meshes->items[0] = nullptr;
       }},
      {"an appearance's properties", [](Assembly& a) { a.paint->props = nullptr; }},
  };
  for (const auto& c : cases) {
    Assembly a;
    c.withhold(a);
    FusionSceneConverter converter(nullptr, nullptr);
    try {
      converter.buildScene(a.doc);
      ADD_FAILURE() << "no error without " << c.withheld;
    } catch (const std::runtime_error& error) {
      // rfind with a start position of 0 matches only at the very beginning, so this checks that
      // the message starts with the prefix.
      EXPECT_EQ(std::string(error.what()).rfind("the host gave no ", 0), 0u) << error.what();
    }
  }
}

TEST(Traversal, AComponentThatContainsItselfIsAnErrorNotAnEndlessWalk) {
  auto loop = fake::component("Loop");
  auto inner = fake::component("Inner");
  fake::place(loop, inner);
  // The placements form the loop Loop > Inner > Loop, which the walk must report by name instead
  // of descending forever.
  fake::place(inner, loop);
  FusionSceneConverter converter(nullptr, nullptr);
  try {
    converter.buildScene(fake::document("D", {fake::design(loop)}));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "the component \"Loop\" contains itself");
  }
  inner->occurrenceList->items.clear();  // the fake design's own cycle, so it can be freed
  // A component used twice side by side is no loop.
  auto twice = fake::component("Twice");
  auto part = fake::component("Part");
  fake::place(twice, part);
  fake::place(twice, part);
  // The same converter is used again after the error, so a failed build must leave it able to
  // build.
  EXPECT_NO_THROW(converter.buildScene(fake::document("D", {fake::design(twice)})));
}

}  // namespace
