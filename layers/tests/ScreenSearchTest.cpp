/*
 * Tests the screen-space searches of the layers: findClosestVertexOnScreen and
 * screenPolygonContains directly, then picking, region selection and line selection through a
 * TestSelectableLayer whose world-to-overlay matrix and line layers come from a
 * FakeLayerModelHost. Positions are compared in overlay coordinates, x and y from -1 to 1 and z
 * from 1 at the near plane to -1 at the far plane; a hit's depth is minus its overlay z, so a
 * nearer hit has the smaller depth. The depth argument goes in and out: a search takes only a hit
 * strictly nearer than the depth it was given, which is why tests reset it to kFar before each new
 * search.
 */
#include "core/testing/LogCapture.h"
#include "layers/ScreenSearch.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "layers/tests/TestSelectableLayer.h"

#include <gtest/gtest.h>

#include <osg/MatrixTransform>

#include <cmath>
#include <limits>
#include <random>

namespace {

// The starting depth, farther than any hit; a search that finds nothing leaves it in place.
constexpr float kFar = std::numeric_limits<float>::max();

// A perspective view from (0, 0, 10) down the -z axis, near 1, far 100,
// into overlay coordinates (the overlay's orthographic box flips z).
osg::Matrixd perspectiveWorldToOverlay() {
  // The product maps a world point through view, projection and the inverse of the unit
  // orthographic box, which turns clip z around so the near plane lands at overlay z 1 and the far
  // plane at -1.
  return osg::Matrixd::lookAt(osg::Vec3d(0, 0, 10), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0)) *
         osg::Matrixd::perspective(60.0, 1.0, 1.0, 100.0) *
         osg::Matrixd::inverse(osg::Matrixd::ortho(-1, 1, -1, 1, -1, 1));
}

// The corners in order, as the outline or click points a selection receives.
osg::ref_ptr<osg::Vec3Array> region(std::initializer_list<osg::Vec3> corners) { return new osg::Vec3Array(corners.begin(), corners.end()); }

// An axis-aligned square centred on the origin, corners running counter-clockwise.
osg::ref_ptr<osg::Vec3Array> square(float half) {
  return region({{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}});
}

}  // namespace

TEST(ScreenSearch, OverlayDepthRunsFromNearToFar) {
  // Multiplying a Vec3d by an osg matrix divides by w, so these products are projected positions.
  const osg::Matrixd M = perspectiveWorldToOverlay();
  EXPECT_NEAR((osg::Vec3d(0, 0, 9) * M).z(), 1.0, 1e-9);    // near plane
  EXPECT_NEAR((osg::Vec3d(0, 0, -90) * M).z(), -1.0, 1e-9);  // far plane
  // At distance 10 the half-height of a 60 degree view is 10 tan 30 ≈ 5.7735, so that height maps
  // to the top edge, y 1.
  EXPECT_NEAR((osg::Vec3d(0, 5.77350269, 0) * M).y(), 1.0, 1e-6);
}

TEST(ScreenSearch, NearestVertexRules) {
  // With the identity matrix vertex coordinates are overlay coordinates, so each vertex's depth is
  // simply minus its z.
  const osg::Matrixd identity;
  struct Case {
    const char* name;
    std::vector<osg::Vec3> vertices;
    float closenessSquared;
    bool found;
    size_t index;
  };
  // Z -1 is the far plane and is already refused. Two vertices at the same depth keep the first,
  // since only a strictly nearer one replaces it; in the nearer case vertex 1 at z 0.5 has depth
  // -0.5 against -0.25. A vertex 0.5 off gives 0.25 squared, accepted at 0.25 and refused at
  // 0.2499.
  const Case cases[] = {
      {"at the far plane", {{0, 0, -1}}, 1.0f, false, 0},
      {"beyond the far plane", {{0, 0, -2}}, 1.0f, false, 0},
      {"equal depth: the lower index", {{0.1f, 0, 0.5f}, {-0.1f, 0, 0.5f}}, 1.0f, true, 0},
      {"the nearer", {{0.1f, 0, 0.25f}, {-0.1f, 0, 0.5f}}, 1.0f, true, 1},
      {"exactly at the closeness", {{0.5f, 0, 0}}, 0.25f, true, 0},
      {"just beyond the closeness", {{0.5f, 0, 0}}, 0.2499f, false, 0},
  };
  for (const Case& c : cases) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(c.vertices.begin(), c.vertices.end());
    // 77 marks an index the search must leave untouched when it finds nothing.
    size_t index = 77;
    float depth = kFar;
    EXPECT_EQ(findClosestVertexOnScreen(osg::Vec2(0, 0), identity, *vertices, nullptr, index, c.closenessSquared,
                                        depth, nullptr),
              c.found)
        << c.name;
    EXPECT_EQ(index, c.found ? c.index : 77u) << c.name;
    if (!c.found) {
      EXPECT_EQ(depth, kFar) << c.name;
    }
  }
  // Skip flags and index sets.
  const std::vector<osg::Vec3> points{{0, 0, 0.5f}, {0, 0, 0.0f}, {0, 0, 0.25f}};
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(points.begin(), points.end());
  // A skip list of one entry skips vertex 0 only; vertices past its end are still searched, so
  // vertex 2 at depth -0.25 wins over vertex 1 at depth 0.
  std::vector<bool> skip{true};
  size_t index = 0;
  float depth = kFar;
  ASSERT_TRUE(findClosestVertexOnScreen(osg::Vec2(0, 0), identity, *vertices, nullptr, index, 1, depth, &skip));
  EXPECT_EQ(index, 2u);
  // The index set limits the search to its entries: vertex 1 wins though vertices 0 and 2 are
  // nearer, and index 9, past the three vertices, is passed over.
  osg::ref_ptr<osg::DrawElementsUInt> set = new osg::DrawElementsUInt(GL_POINTS);
  set->push_back(1);
  set->push_back(9);
  // Reset, since the previous hit at depth -0.25 is nearer than vertex 1 would be.
  depth = kFar;
  ASSERT_TRUE(findClosestVertexOnScreen(osg::Vec2(0, 0), identity, *vertices, set.get(), index, 1, depth, nullptr));
  EXPECT_EQ(index, 1u);
}

// The search passes most vertices over before projecting them; it must take
// exactly what projecting every vertex takes, also for a vertex right at the
// closeness (on an axis through the point, where the circle touches the
// square the search first tests against), far from the origin or behind the
// eye.
TEST(ScreenSearch, NearestVertexAgreesWithProjectingEveryVertex) {
  std::mt19937 random(17);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  int trialsWithTheEdgeVertex = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    // Eyes up to 3000 units from the origin and 50 to 250 above it put the vertices far from the
    // origin.
    const osg::Vec3d eye(3000 * unit(random), 3000 * unit(random), 50 + 200 * std::fabs(unit(random)));
    const osg::Matrixd M = osg::Matrixd::lookAt(eye, eye + osg::Vec3d(unit(random), unit(random), -1), osg::Vec3d(0, 1, 0)) *
                           osg::Matrixd::perspective(50.0, 1.3, 1.0, 5000.0) *
                           osg::Matrixd::inverse(osg::Matrixd::ortho(-1, 1, -1, 1, -1, 1));
    // The inverse places vertices at chosen overlay positions.
    const osg::Matrixd inverse = osg::Matrixd::inverse(M);
    // The reference projects with this float copy and depths are compared with EXPECT_EQ, so the
    // search must reach the same float results as Mf.
    const osg::Matrixf Mf(M);
    const osg::Vec2 point(0.8f * unit(random), 0.8f * unit(random));
    // Overlay position back to world, then rounded to float as a stored vertex is.
    const auto vertexAt = [&](double x, double y, double z) { return osg::Vec3(osg::Vec3d(x, y, z) * inverse); };

    // The edge vertex, nearest the eye, on one of the four axis directions;
    // the closeness is its projected distance, or just below it.
    const double r = 0.003 + 0.03 * std::fabs(unit(random));
    // Trials cycle the edge vertex through +x, -x, +y and -y of the point.
    const int side = trial % 4;
    const osg::Vec3 edge = vertexAt(point.x() + (side == 0 ? r : side == 1 ? -r : 0),
                                    point.y() + (side == 2 ? r : side == 3 ? -r : 0), 0.98);
    // The closeness comes from the float-projected position rather than r, since rounding the
    // vertex to float moves its projection.
    const osg::Vec3 projected = edge * Mf;
    const float dx = point.x() - projected.x(), dy = point.y() - projected.y();
    float closenessSquared = dx * dx + dy * dy;
    // In trials 4 to 7 of every 8 the closeness is one float step below the edge vertex's
    // distance, so that vertex must be refused.
    if (trial % 8 >= 4) closenessSquared = std::nextafter(closenessSquared, 0.0f);

    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    // 300 vertices scattered up to 0.05 around the point in x and y, some inside the circle and
    // some outside it.
    for (int k = 0; k < 300; ++k)
      vertices->push_back(vertexAt(point.x() + 0.05 * unit(random), point.y() + 0.05 * unit(random),
                                   0.95 * unit(random)));
    vertices->push_back(edge);

    size_t expectedIndex = 0;
    float expectedDepth = kFar;
    bool expectedFound = false;
    // Reference: project every vertex, keep those in front of the far plane and within the
    // closeness, and take the strictly nearest.
    for (size_t i = 0; i < vertices->size(); ++i) {
      const osg::Vec3 p = (*vertices)[i] * Mf;
      const float ex = point.x() - p.x(), ey = point.y() - p.y();
      if (p.z() > -1.0f && ex * ex + ey * ey <= closenessSquared && -p.z() < expectedDepth) {
        expectedDepth = -p.z();
        expectedIndex = i;
        expectedFound = true;
      }
    }
    size_t index = 0;
    float depth = kFar;
    EXPECT_EQ(findClosestVertexOnScreen(point, M, *vertices, nullptr, index, closenessSquared, depth, nullptr),
              expectedFound);
    EXPECT_EQ(index, expectedIndex);
    EXPECT_EQ(depth, expectedDepth);
    trialsWithTheEdgeVertex += expectedFound && expectedIndex + 1 == vertices->size();
  }
  // Half of the 80 trials use the exact closeness, so at least 30 edge-vertex wins shows the
  // boundary case really came up.
  EXPECT_GE(trialsWithTheEdgeVertex, 30);
}

TEST(ScreenSearch, PolygonContainsByWindingWithTheOutlineInside) {
  auto polygon = square(1.0f);
  EXPECT_TRUE(screenPolygonContains(*polygon, 0, 0));
  EXPECT_TRUE(screenPolygonContains(*polygon, 1, 0));   // on an edge
  EXPECT_TRUE(screenPolygonContains(*polygon, 1, 1));   // on a corner
  // Just outside the right edge.
  EXPECT_FALSE(screenPolygonContains(*polygon, 1.001f, 0));
  // A self-overlapping outline: the doubly wound middle counts (non-zero).
  auto twice = region({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
  EXPECT_TRUE(screenPolygonContains(*twice, 0, 0));
  // Two points enclose no area, so even a point on their segment is outside.
  EXPECT_FALSE(screenPolygonContains(*region({{0, 0, 0}, {1, 1, 0}}), 0.5f, 0.5f));
}

TEST(ScreenSearch, PickingALayerInAPerspectiveView) {
  FakeLayerModelHost host;
  // Picking below projects with this matrix held by the host.
  host.worldToOverlay = perspectiveWorldToOverlay();
  // A cloud: a selected point in front of an unselected one on the same ray.
  TestSelectableLayer cloud;
  cloud.addVertex(osg::Vec3(0, 0, 2), true);
  cloud.addVertex(osg::Vec3(0, 0, 0), false);
  osg::Vec3 point(9, 9, 9);
  float depth = kFar;
  // Closeness 1e-6 accepts only vertices projecting almost exactly onto the centre.
  ASSERT_TRUE(cloud.findScenePointAtScreenPos(osg::Vec2(0, 0), point, 1e-6f, depth, false));
  EXPECT_EQ(point, osg::Vec3(0, 0, 2));
  // Reset, because (0, 0, 0) lies behind the hit just stored and would not be strictly nearer.
  depth = kFar;
  // With the last argument true the selected front vertex is passed over and the one behind it is
  // returned.
  ASSERT_TRUE(cloud.findScenePointAtScreenPos(osg::Vec2(0, 0), point, 1e-6f, depth, true));
  EXPECT_EQ(point, osg::Vec3(0, 0, 0));
  const float found = depth;
  // Nothing projects near (0.9, 0.9), so point and depth keep the earlier hit.
  EXPECT_FALSE(cloud.findScenePointAtScreenPos(osg::Vec2(0.9f, 0.9f), point, 1e-6f, depth, true));
  EXPECT_EQ(point, osg::Vec3(0, 0, 0));
  EXPECT_EQ(depth, found);

  // A mesh: the interpolated point whatever the closeness, selected or not.
  TestSelectableLayer mesh(TestSelectableLayer::Options{true, true, false, GL_TRIANGLES});
  mesh.addVertex(osg::Vec3(-2, -2, 0), true);
  mesh.addVertex(osg::Vec3(2, -2, 0), true);
  mesh.addVertex(osg::Vec3(0, 2, 0), true);
  mesh.addTriangle(0, 1, 2);
  depth = kFar;
  // The triangle under the centre gives the point interpolated inside it, even with closeness 0.
  ASSERT_TRUE(mesh.findScenePointAtScreenPos(osg::Vec2(0, 0), point, 0.0f, depth, true));
  EXPECT_NEAR(point.x(), 0, 1e-5);
  EXPECT_NEAR(point.y(), 0, 1e-5);
  EXPECT_NEAR(point.z(), 0, 1e-5);
  // The base class's version picks a mesh the same way.
  EXPECT_FALSE(mesh.LayerSimpleGeometry::findScenePointAtScreenPos(osg::Vec2(0, 0), point, 0.0f, depth, false));
  depth = kFar;
  EXPECT_TRUE(mesh.LayerSimpleGeometry::findScenePointAtScreenPos(osg::Vec2(0, 0), point, 0.0f, depth, false));
  size_t index = 0;
  depth = kFar;
  // At distance 10 the corner (0, 2, 0) projects to y ≈ 0.35, about 0.12 squared from the centre,
  // and the other two lie farther, all far outside 0.001.
  EXPECT_FALSE(mesh.findVertexAtScreenPos(osg::Vec2(0, 0), index, 0.001f, depth));
}

TEST(ScreenSearch, ANodeUnderTwoTransformsGivesTheNearerHit) {
  FakeLayerModelHost host;
  host.worldToOverlay = perspectiveWorldToOverlay();
  TestSelectableLayer cloud;
  cloud.addVertex(osg::Vec3(0, 0, 0), false);
  // The same node under both transforms appears at world z -5 and z 3; the hit must be the nearer
  // copy at z 3.
  osg::ref_ptr<osg::MatrixTransform> back = new osg::MatrixTransform(osg::Matrixd::translate(0, 0, -5));
  osg::ref_ptr<osg::MatrixTransform> front = new osg::MatrixTransform(osg::Matrixd::translate(0, 0, 3));
  back->addChild(cloud.getNode());
  front->addChild(cloud.getNode());
  osg::Vec3 point;
  float depth = kFar;
  ASSERT_TRUE(cloud.findScenePointAtScreenPos(osg::Vec2(0, 0), point, 1e-6f, depth, false));
  EXPECT_NEAR(depth, -(osg::Vec3d(0, 0, 3) * host.worldToOverlay).z(), 1e-6);
  size_t index = 5;
  depth = kFar;
  // Index 0 names the vertex itself, whichever instance was hit.
  ASSERT_TRUE(cloud.findVertexAtScreenPos(osg::Vec2(0, 0), index, 1e-6f, depth));
  EXPECT_EQ(index, 0u);
}

TEST(ScreenSearch, SelectRegionModes) {
  FakeLayerModelHost host;
  const osg::Matrixd identity;
  // With the identity matrix region corners are overlay coordinates. A one-point region is a
  // click: 0.005 from vertex 1 picks it, while 0.02 is beyond the click radius. Square 0.25 holds
  // only x 0, square 0.75 holds x -0.5, 0 and 0.5 but not 2, and the region at (5, 5) to (6, 6)
  // holds none. Add sets the flags inside, Subtract clears them, Intersect clears every flag
  // outside, and Cut changes no flag, logs no completion and refreshes no colours.
  struct Case {
    const char* name;
    osg::ref_ptr<osg::Vec3Array> region;
    Selection::SelectionMode mode;
    std::vector<bool> expected;
    std::vector<size_t> picked;
    bool done;
  };
  // Vertices at x = -0.5, 0, 0.5, 2 (z 0); starting flags: false, true, false, true.
  const Case cases[] = {
      {"click adds the nearest", region({{0.005f, 0, 0}}), Selection::Add, {false, true, false, true}, {1}, true},
      {"click beyond the radius", region({{0.02f, 0, 0}, {0.5f, 0.5f, 0}}), Selection::Add, {false, true, false, true}, {}, true},
      {"polygon around one", square(0.25f), Selection::Add, {false, true, false, true}, {1}, true},
      {"polygon around three", square(0.75f), Selection::Add, {true, true, true, true}, {}, true},
      {"subtract", square(0.75f), Selection::Subtract, {false, false, false, true}, {}, true},
      {"subtract nothing", region({{5, 5, 0}, {6, 5, 0}, {6, 6, 0}}), Selection::Subtract, {false, true, false, true}, {}, true},
      {"intersect", square(0.75f), Selection::Intersect, {false, true, false, false}, {}, true},
      {"intersect with nothing inside", region({{5, 5, 0}, {6, 5, 0}, {6, 6, 0}}), Selection::Intersect, {false, false, false, false}, {}, true},
      {"empty polygon intersects with nothing", region({}), Selection::Intersect, {false, false, false, false}, {}, true},
      {"cut changes no flag", square(0.75f), Selection::Cut, {false, true, false, true}, {}, false},
  };
  for (const Case& c : cases) {
    TestSelectableLayer layer;
    const bool flags[] = {false, true, false, true};
    const float xs[] = {-0.5f, 0.0f, 0.5f, 2.0f};
    for (int i = 0; i < 4; ++i) layer.addVertex(osg::Vec3(xs[i], 0, 0), flags[i]);
    // Captured per case, so the done message is checked for this selection alone.
    LogCapture log;
    layer.selectRegion(c.region, identity, c.mode);
    EXPECT_EQ(layer.getSelection(), c.expected) << c.name;
    EXPECT_EQ(layer.picked, c.picked) << c.name;
    EXPECT_EQ(log.contains("INFO - selectRegion: done"), c.done) << c.name;
    // A completed selection refreshes colours exactly once.
    EXPECT_EQ(layer.colorRefreshes, c.done ? 1 : 0) << c.name;
  }
  // A selection whose length differs from the vertices: ignored silently.
  TestSelectableLayer layer;
  layer.addVertex(osg::Vec3(0, 0, 0), false);
  // The base class's addVertex adds a vertex without a flag, leaving one flag for two vertices.
  layer.LayerSimpleGeometry::addVertex(osg::Vec3(0.1f, 0, 0));
  LogCapture log;
  layer.selectRegion(square(0.5f), identity, Selection::Add);
  EXPECT_EQ(layer.getNumSelected(), 0u);
  // The mismatch is passed over without a log line.
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST(ScreenSearch, SelectRegionThroughTheWorldMatrixAndPerspective) {
  FakeLayerModelHost host;
  TestSelectableLayer layer;
  layer.addVertex(osg::Vec3(0, 0, 0), false);
  layer.addVertex(osg::Vec3(3, 0, 0), false);
  layer.addVertex(osg::Vec3(0, 0, -200), false);  // beyond the far plane
  // Shifting by -3 brings vertex (3, 0, 0) to the view's centre and moves (0, 0, 0) to x -3, which
  // projects to about -0.52, outside the square.
  osg::ref_ptr<osg::MatrixTransform> shift = new osg::MatrixTransform(osg::Matrixd::translate(-3, 0, 0));
  shift->addChild(layer.getNode());
  // Vertex (0, 0, -200), shifted to (-3, 0, -200), is 210 from the eye and would project within
  // the square at x ≈ -0.025, so only the far plane keeps it out.
  layer.selectRegion(square(0.1f), perspectiveWorldToOverlay(), Selection::Add);
  EXPECT_EQ(layer.getSelection(), (std::vector<bool>{false, true, false}));
}

TEST(ScreenSearch, SelectAlongLine) {
  FakeLayerModelHost host;
  TestSelectableLayer layer;
  layer.addVertex(osg::Vec3(0.5f, 0.999f, 7), false);
  layer.addVertex(osg::Vec3(0.5f, 1.0f, -3), false);
  layer.addVertex(osg::Vec3(-0.999f, 0, 0), false);  // beyond the first point, within reach
  layer.addVertex(osg::Vec3(5, 5, 0), false);
  // Two polylines: a unit segment along x and a single point at (5, 5).
  LineArrays line, single;
  line.vertices->push_back(osg::Vec3(0, 0, 0));
  line.vertices->push_back(osg::Vec3(1, 0, 0));
  single.vertices->push_back(osg::Vec3(5, 5, 0));
  // A made-up pointer used only as the key under which the host answers the polylines.
  const auto* lineLayer = reinterpret_cast<LayerLines*>(0x10);
  host.lineLayers[lineLayer] = {line, single};
  // 2.0 reaches 1 either side of the segment: 0.999 across is selected, 1.0 is not, and the
  // vertices' z of 7 and -3 plays no part. The vertex at (5, 5) sits on the one-point polyline yet
  // stays unselected.
  layer.selectAlongLine(const_cast<LayerLines*>(lineLayer), 2.0f);
  EXPECT_EQ(layer.getSelection(), (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(layer.colorRefreshes, 1);
  // A null line layer changes nothing, not even the colour refresh count.
  layer.selectAlongLine(nullptr, 2.0f);
  EXPECT_EQ(layer.colorRefreshes, 1);
}
