// The camera the stand-in host fits to a design that brings none: the whole
// visible design in view, from the front-right-top, upright for its up axis.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "host/sim/CameraFit.h"

namespace {

using namespace host::sim;

using Vec = std::array<double, 3>;

Vec minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const Vec& a) { return std::sqrt(dot(a, a)); }

// A box from the origin to size as twelve triangles (the corners are what count).
MeshData box(const Vec& size) {
  MeshData mesh;
  for (int corner = 0; corner < 8; ++corner) {
    for (int k = 0; k < 3; ++k) {
      mesh.coordinates.push_back((corner >> k) & 1 ? static_cast<float>(size[k]) : 0.0f);
    }
  }
  mesh.indices = {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                  2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 3, 7, 1, 7, 5};
  return mesh;
}

// Root places Part at `at` and, hidden, far away; Part holds the box.
DocumentData design(const Vec& size, const Vec& at) {
  ComponentData part;
  part.name = "Part";
  FaceData face;
  face.meshes.push_back(box(size));
  BodyData body;
  body.name = "Body";
  body.faces.push_back(face);
  part.bodies.push_back(body);
  ComponentData root;
  root.name = "Root";
  OccurrenceData placed;
  placed.name = "Part:1";
  placed.component = "Part";
  placed.transform[3] = at[0], placed.transform[7] = at[1], placed.transform[11] = at[2];
  OccurrenceData hidden = placed;
  hidden.name = "Part:2";
  hidden.visible = false;
  hidden.transform[3] = 1e6;
  root.occurrences = {placed, hidden};
  DesignData data;
  data.units = "mm";
  data.rootComponent = "Root";
  data.components = {root, part};
  DocumentData document;
  document.name = "Fit";
  document.products.emplace_back().design = data;
  return document;
}

TEST(CameraFit, TheWholeDesignIsInViewFromThreeQuartersUpright) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> sizes(0.01, 500), places(-1000, 1000);
  for (int round = 0; round < 20; ++round) {
    const Vec size = {sizes(random), sizes(random), sizes(random)};
    const Vec at = {places(random), places(random), places(random)};
    for (int orientation : {0, 1}) {
      const CameraData camera = fitCamera(design(size, at), orientation);
      const Vec centre = {at[0] + size[0] / 2, at[1] + size[1] / 2, at[2] + size[2] / 2};
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(camera.target[k], centre[k],
                    1e-6 * (length(size) + length(at)));  // float meshes
      const Vec up = orientation == 1 ? Vec{0, 0, 1} : Vec{0, 1, 0};
      EXPECT_EQ(camera.up, up);
      const Vec view = minus(camera.target, camera.eye);
      // Looking down at the front-right: from +x, from above, from the front.
      const Vec front = orientation == 1 ? Vec{0, -1, 0} : Vec{0, 0, 1};
      EXPECT_LT(view[0], 0);
      EXPECT_LT(dot(view, up), 0);
      EXPECT_LT(dot(view, front), 0);
      // Every corner within the view angle, and the design not lost in it.
      double widest = 0;
      for (int corner = 0; corner < 8; ++corner) {
        Vec p;
        for (int k = 0; k < 3; ++k) p[k] = at[k] + ((corner >> k) & 1 ? size[k] : 0);
        const Vec ray = minus(p, camera.eye);
        widest =
            std::max(widest, std::acos(std::min(1.0, dot(ray, view) / length(ray) / length(view))));
      }
      EXPECT_LE(widest, camera.viewAngle / 2) << "round " << round;
      EXPECT_GE(widest, camera.viewAngle / 8) << "round " << round;
    }
  }
}

TEST(CameraFit, NothingToShowKeepsTheDefaultCamera) {
  DocumentData empty = design({1, 1, 1}, {0, 0, 0});
  empty.products[0].design->components[0].occurrences[0].visible = false;
  const CameraData camera = fitCamera(empty, 0);
  const CameraData standard;
  EXPECT_EQ(camera.eye, standard.eye);
  EXPECT_EQ(camera.target, standard.target);
  EXPECT_EQ(fitCamera(DocumentData{}, 1).eye, standard.eye);
}

}  // namespace

namespace {

// Components that each place the next twice, 60 levels deep: 2^60
// placements, fitted from each component's bounds worked out once. (The host
// refuses such a design later; the fit comes first and must not hang.)
TEST(CameraFit, ADesignThatDoublesAtEveryLevelIsFittedWithoutExpandingIt) {
  DocumentData document = design({1, 1, 1}, {0, 0, 0});
  DesignData& d = *document.products[0].design;
  const std::string leaf = d.components[0].occurrences[0].component;
  std::vector<ComponentData> levels;
  for (int level = 0; level < 60; ++level) {
    ComponentData c;
    c.name = "Level " + std::to_string(level);
    for (int copy = 0; copy < 2; ++copy) {
      OccurrenceData o;
      o.component = level == 0 ? leaf : "Level " + std::to_string(level - 1);
      o.transform[3] = copy;  // one unit along x apart
      c.occurrences.push_back(o);
    }
    levels.push_back(c);
  }
  d.components[0].occurrences[0].component = levels.back().name;
  d.components.insert(d.components.end(), levels.begin(), levels.end());
  const CameraData camera = fitCamera(document, 0);
  // Copies one unit apart at every level: the design spans 60 units along x.
  EXPECT_NEAR(camera.target[0], 30.5, 1e-6);
}

}  // namespace
