// The height filters and noise filters of the selection, case by case.
#include "layers/SelectableGeometry.h"

#include "core/testing/LogCapture.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "layers/tests/TestSelectableLayer.h"

#include <gtest/gtest.h>

#include <QMetaObject>

#include <cmath>

namespace {

// Test layer that can clear the modified flag, so a test can see whether a filter itself sets it.
// The default mode is a point cloud without triangles.
class FilterLayer : public TestSelectableLayer {
 public:
  explicit FilterLayer(GLenum mode = GL_POINTS) : TestSelectableLayer(Options{true, true, false, mode}) {}
  void clearModified() { modified = false; }
};

// Entries missing from selected mean unselected. The modified flag is cleared after building, so
// only the filter under test can set it.
std::unique_ptr<FilterLayer> layerWith(const std::vector<osg::Vec3>& points, const std::vector<bool>& selected,
                                       GLenum mode = GL_POINTS) {
  auto layer = std::make_unique<FilterLayer>(mode);
  for (size_t i = 0; i < points.size(); ++i) layer->addVertex(points[i], i < selected.size() && selected[i]);
  layer->clearModified();
  return layer;
}

std::vector<float> heights(SelectableGeometry& layer) {
  std::vector<float> z;
  for (const osg::Vec3& v : *layer.getVertices()) z.push_back(v.z());
  return z;
}

// A 3 x 3 grid mesh of unit spacing (vertex r * 3 + c at (c, r)), all
// heights 0 but the given ones.
std::unique_ptr<FilterLayer> gridMesh(int size = 3) {
  // Vertex r · size + c sits at (c, r). Each cell is split along the a–e diagonal into (a,b,e) and
  // (a,e,d), so an inner vertex has six triangle neighbours: its four edge neighbours plus the two
  // along that diagonal.
  auto layer = std::make_unique<FilterLayer>(GL_TRIANGLES);
  for (int r = 0; r < size; ++r)
    for (int c = 0; c < size; ++c) layer->addVertex(osg::Vec3(float(c), float(r), 0), false);
  for (int r = 0; r + 1 < size; ++r)
    for (int c = 0; c + 1 < size; ++c) {
      const unsigned a = unsigned(r * size + c), b = a + 1, d = a + unsigned(size), e = d + 1;
      layer->addTriangle(a, b, e);
      layer->addTriangle(a, e, d);
    }
  layer->clearModified();
  return layer;
}

// --- Smoothing.

TEST(SelectionSmoothing, MedianAndGaussianOfTheSelectedNeighbours) {
  struct Case {
    const char* name;
    std::vector<osg::Vec3> points;
    std::vector<bool> selected;
    std::vector<float> median, gaussian;
  };
  const float far = 100;
  const Case cases[] = {
      {"heights 1 and 3 at one place", {{0, 0, 1}, {0, 0, 3}}, {true, true}, {2, 2}, {2, 2}},
      {"a lone vertex keeps its height", {{0, 0, 1}, {far, 0, 3}}, {true, true}, {1, 3}, {1, 3}},
      {"unselected vertices neither move nor count", {{0, 0, 1}, {0, 0, 3}}, {true, false}, {1, 3}, {1, 3}},
      {"three in a row", {{0, 0, 0}, {1, 0, 3}, {2, 0, 9}}, {true, true, true}, {1.5f, 3, 6},
       // Neighbours within 1.5 of the middle one: weights exp(-1 / 0.9).
       {float(3 * std::exp(-1 / 0.9) / (1 + std::exp(-1 / 0.9))),
        float((9 * std::exp(-1 / 0.9) + 3) / (1 + 2 * std::exp(-1 / 0.9))),
        float((3 * std::exp(-1 / 0.9) + 9) / (1 + std::exp(-1 / 0.9)))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = layerWith(c.points, c.selected);
    layer->medianSmoothSelection(1.5f);
    for (size_t i = 0; i < c.median.size(); ++i) EXPECT_FLOAT_EQ(heights(*layer)[i], c.median[i]);
    // The median smoothing marks the layer modified; the Gaussian pass is expected to refresh
    // colours exactly once.
    EXPECT_TRUE(layer->isModified());
    layer = layerWith(c.points, c.selected);
    layer->gaussianSmoothSelection(1.5f);
    for (size_t i = 0; i < c.gaussian.size(); ++i) EXPECT_NEAR(heights(*layer)[i], c.gaussian[i], 1e-5);
    EXPECT_EQ(layer->colorRefreshes, 1);
  }
}

// Even with nothing selected and no height changed, median smoothing still marks the layer
// modified.
TEST(SelectionSmoothing, NothingSelectedStillMarksModified) {
  auto layer = layerWith({{0, 0, 1}, {0, 0, 3}}, {false, false});
  layer->medianSmoothSelection(1);
  EXPECT_EQ(heights(*layer), (std::vector<float>{1, 3}));
  EXPECT_TRUE(layer->isModified());
}

// Radii of 0, −1 and NaN are each expected to make both smoothings log a warning and leave heights
// and the modified flag alone. smoothSelection on a mesh still returns true for them, but the
// raised centre stays at 9.
TEST(SelectionSmoothing, RadiiThatAreNotPositiveChangeNothing) {
  for (float radius : {0.0f, -1.0f, NAN}) {
    SCOPED_TRACE(radius);
    LogCapture log;
    auto layer = layerWith({{0, 0, 1}, {0, 0, 3}}, {true, true});
    layer->medianSmoothSelection(radius);
    layer->gaussianSmoothSelection(radius);
    EXPECT_EQ(heights(*layer), (std::vector<float>{1, 3}));
    EXPECT_FALSE(layer->isModified());
    EXPECT_TRUE(log.containsPart("WARN - "));
    auto mesh = gridMesh();
    mesh->selectAll();
    (*mesh->getVertices())[4].z() = 9;
    EXPECT_TRUE(mesh->smoothSelection(radius));
    EXPECT_EQ(heights(*mesh)[4], 9);
  }
}

TEST(MeshSmoothing, MeanOverTheConnectedDisc) {
  // 5 x 5 grid; centre 12 raised to 10; radius 1.2 reaches the centre's four
  // edge neighbours, 1.5 the diagonal ones too.
  struct Case {
    const char* name;
    size_t vertex;
    float radius;
    float expected;
  };
  // smoothSelection sets the vertex to the mean height over the vertices within the radius that it
  // reaches through triangle edges. At radius 1.2, vertex 12 reaches itself and its four edge
  // neighbours, giving 10 / 5 = 2. At 1.5 it also reaches the diagonal ones (about 1.41 away),
  // giving 10 / 9. Vertex 14 is 2 away from the raised centre, so it sees no height but 0.
  const Case cases[] = {
      {"the centre and its edge neighbours", 12, 1.2f, 10.0f / 5},
      {"the whole 3 x 3 block, joined through edges", 12, 1.5f, 10.0f / 9},
      {"a neighbour sees the centre", 13, 1.2f, 10.0f / 5},
      {"beyond reach", 14, 1.2f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = gridMesh(5);
    (*mesh->getVertices())[12].z() = 10;
    mesh->selectOne(c.vertex);
    EXPECT_TRUE(mesh->smoothSelection(c.radius));
    EXPECT_FLOAT_EQ(heights(*mesh)[c.vertex], c.expected);
    EXPECT_EQ(mesh->colorRefreshes, 1);  // the selectOne's only
  }
}

TEST(MeshSmoothing, OnlyThroughVerticesInsideTheRadius) {
  // 0 - 1 - 2 in a row, and 3 right next to 0 but joined only through 2.
  auto mesh = layerWith({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0.5f, 0, 8}}, {true}, GL_TRIANGLES);
  mesh->addTriangle(0, 1, 2);
  mesh->addTriangle(1, 2, 3);
  // Vertex 3 lies 0.5 from vertex 0, but the only paths to it run through vertices 1 and 2, both 5
  // away and outside radius 2. So vertex 0 stays at 0.
  EXPECT_TRUE(mesh->smoothSelection(2));
  EXPECT_EQ(heights(*mesh)[0], 0);

  // For each vertex, this lists the other corners of every triangle it is in, in triangle order.
  // Vertex 1 gets 0, 2 from (0,1,2), then 2, 3 from (1,2,3).
  std::vector<std::vector<size_t>> neighbours;
  ASSERT_TRUE(mesh->getTriangleVertexNeighbours(neighbours));
  EXPECT_EQ(neighbours[1], (std::vector<size_t>{0, 2, 2, 3}));  // repeats stay
  std::vector<size_t> nearby;
  std::vector<float> distances;
  std::vector<bool> marked(4, false);
  // From vertex 1 with radius 6, the start comes first at distance 0, then the vertices reached
  // through its neighbour list, each only once despite the repeated 2. The marks vector is
  // expected to be all false again afterwards, so it can be reused.
  ASSERT_TRUE(mesh->getVerticesWithinHorizontalRadius(1, 6, nearby, distances, marked, neighbours));
  EXPECT_EQ(nearby, (std::vector<size_t>{1, 0, 2, 3}));
  EXPECT_FLOAT_EQ(distances[0], 0);
  EXPECT_EQ(marked, std::vector<bool>(4, false));
}

// On a point cloud, smoothSelection returns false and changes nothing, not even the modified flag.
// On a mesh, a selected vertex that is in no triangle keeps its height although the call succeeds.
TEST(MeshSmoothing, PointCloudsAndLonelyVertices) {
  auto cloud = layerWith({{0, 0, 1}, {0.1f, 0, 3}}, {true, true});
  EXPECT_FALSE(cloud->smoothSelection(5));
  EXPECT_EQ(heights(*cloud), (std::vector<float>{1, 3}));
  EXPECT_FALSE(cloud->isModified());

  auto mesh = layerWith({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.1f, 0.1f, 7}}, {false, false, false, true}, GL_TRIANGLES);
  mesh->addTriangle(0, 1, 2);
  EXPECT_TRUE(mesh->smoothSelection(5));
  EXPECT_EQ(heights(*mesh)[3], 7);  // no triangle: alone in its neighbourhood
}

// --- Flattening and growing.

TEST(Flattening, WeightsByTheInverseCubeOfTheDistance) {
  struct Case {
    const char* name;
    osg::Vec3 ringA, ringB;
    float expected;
  };
  // The selected vertex takes the mean height of its unselected triangle neighbours, each weighted
  // by 1/d³ with d measured in x and y only. In the second case the weights are 1/8 and 1, so (9/8
  // + 0) / (9/8) = 1. A neighbour at horizontal distance 0 outweighs every other, so its 5 is
  // taken. The selection itself stays as it was.
  const Case cases[] = {
      {"equal distances give the mean", {-1, 0, 2}, {1, 0, 6}, 4},
      {"twice as far weighs 1 to 8", {-2, 0, 9}, {1, 0, 0}, 1},
      {"a ring vertex straight above takes over", {0, 0, 5}, {1, 0, 0}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = layerWith({{0, 0, 100}, c.ringA, c.ringB}, {true}, GL_TRIANGLES);
    mesh->addTriangle(0, 1, 2);
    mesh->flattenSelection();
    EXPECT_FLOAT_EQ(heights(*mesh)[0], c.expected);
    EXPECT_EQ(mesh->getSelection(), (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(mesh->isModified());
  }
}

TEST(Flattening, NothingWithoutARing) {
  // A point cloud has no triangle neighbours to average, so heights stay 3 and 5.
  auto cloud = layerWith({{0, 0, 3}, {1, 0, 5}}, {true});
  cloud->flattenSelection();
  EXPECT_EQ(heights(*cloud), (std::vector<float>{3, 5}));
  auto mesh = gridMesh();
  (*mesh->getVertices())[4].z() = 5;
  mesh->clearModified();
  // With every vertex selected, no vertex has an unselected neighbour, so the raised vertex keeps
  // 5 and the layer stays unmodified.
  mesh->selectAll();
  mesh->flattenSelection();
  EXPECT_EQ(heights(*mesh)[4], 5);
  EXPECT_FALSE(mesh->isModified());
}

// Each call adds the triangle neighbours of the selected vertices: 1 → 7 → 19 around the centre of
// the 5 × 5 grid. The call with nothing selected adds nothing but still counts as one of the four
// colour refreshes.
TEST(Growing, OneRingPerCall) {
  auto mesh = gridMesh(5);
  mesh->growSelection();
  EXPECT_EQ(mesh->getNumSelected(), 0u);
  mesh->selectOne(12);
  mesh->growSelection();
  EXPECT_EQ(mesh->getNumSelected(), 7u);  // the centre and its six triangle neighbours
  mesh->growSelection();
  EXPECT_EQ(mesh->getNumSelected(), 19u);
  EXPECT_EQ(mesh->colorRefreshes, 4);  // three growths and the selectOne

  // A point cloud has no neighbours to add, so the one selected vertex stays alone and the colours
  // are refreshed once.
  auto cloud = layerWith({{0, 0, 0}, {1, 0, 0}}, {true});
  cloud->growSelection();
  EXPECT_EQ(cloud->getNumSelected(), 1u);
  EXPECT_EQ(cloud->colorRefreshes, 1);

  // The groups already in the vector stay in front, and the three given vertices come back as one
  // group in the order given.
  std::vector<std::vector<size_t>> groups{{7}};
  mesh->findConnectedGroups({4, 2, 9}, groups);
  EXPECT_EQ(groups, (std::vector<std::vector<size_t>>{{7}, {4, 2, 9}}));
}

// --- Noise.

std::vector<bool> afterNoise(const std::vector<float>& z, void (*filter)(SelectableGeometry&)) {
  // Places the heights along x at spacing 1, selects them all and returns the selection the filter
  // leaves.
  std::vector<osg::Vec3> points;
  for (size_t i = 0; i < z.size(); ++i) points.emplace_back(float(i), 0, z[i]);
  auto layer = layerWith(points, std::vector<bool>(z.size(), true));
  filter(*layer);
  return layer->getSelection();
}

// reduceSelectionToBuildings keeps only vertices more than 1 above the median height. For {0, 1,
// 2, 5} the median is 1.5 and 5 is 3.5 above it, so it stays. For {0, 1, 2, 2.5} the last vertex
// is exactly 1 above and goes.
TEST(NoiseReduction, ByHeightSpreadAndBuildings) {
  auto noise = [](SelectableGeometry& l) { l.reduceSelectionToNoise(0.5f); };
  auto buildings = [](SelectableGeometry& l) { l.reduceSelectionToBuildings(); };
  struct Case {
    const char* name;
    void (*filter)(SelectableGeometry&);
    std::vector<float> z;
    std::vector<bool> kept;
  };
  const Case cases[] = {
      {"noise 0, 0, 0, 10 keeps 10", noise, {0, 0, 0, 10}, {false, false, false, true}},
      {"equal heights keep nothing", noise, {4, 4, 4}, {false, false, false}},
      {"buildings 0, 1, 2, 5 keep 5", buildings, {0, 1, 2, 5}, {false, false, false, true}},
      {"exactly 1 above the median goes", buildings, {0, 1, 2, 2.5f}, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(afterNoise(c.z, c.filter), c.kept);
  }
  // These filters only reduce the selection: with nothing selected, nothing becomes selected.
  auto layer = layerWith({{0, 0, 0}, {1, 0, 10}}, {false, false});
  layer->reduceSelectionToNoise(0.5f);
  layer->reduceSelectionToBuildings();
  EXPECT_EQ(layer->getNumSelected(), 0u);
}

TEST(NoiseReduction, MedianNoise) {
  // A row at height 0 with a spike of 5 in the middle.
  std::vector<osg::Vec3> row;
  // With radius 1.5, each vertex is compared with the median of its neighbours. Only the spike of
  // 5 stands more than 0.75 from that median, so only it stays selected. The run is logged with
  // both parameters.
  for (int i = 0; i < 7; ++i) row.emplace_back(float(i), 0, i == 3 ? 5.0f : 0.0f);
  auto layer = layerWith(row, std::vector<bool>(7, true));
  LogCapture log;
  layer->medianNoiseRemoval(1.5f, 0.75f);
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{false, false, false, true, false, false, false}));
  EXPECT_TRUE(log.contains("INFO - Median noise removal: radius=1.5, threshold=0.75"));
  EXPECT_TRUE(layer->isModified());

  // Within the threshold of the median surface at one neighbour: deselected.
  auto low = layerWith({{0, 0, 0}, {1, 0, 0.5f}, {2, 0, 1}}, {false, true, true});
  low->medianNoiseRemoval(1.5f, 0.3f);  // median surface 0.75 at both
  EXPECT_EQ(low->getSelection(), (std::vector<bool>{false, false, false}));
}

TEST(NoiseReduction, NearestNeighboursInSpace) {
  // A square of side 0.8 around a far point; neighbours 0.8 away on average.
  const std::vector<osg::Vec3> points{{0, 0, 0}, {0.8f, 0, 0}, {0, 0.8f, 0}, {0.8f, 0.8f, 0}, {50, 50, 50}};
  auto layer = layerWith(points, std::vector<bool>(5, true));
  // With one neighbour and factor 0.75, each corner's nearest neighbour is 0.8 away, while the far
  // point is about 70 away from everything. Only the far point stays selected.
  layer->reduceSelectionToMeanPointsNoise3d(1, 0.75f);
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{false, false, false, false, true}));
  // More neighbours than points: only those that exist count.
  layer = layerWith(points, std::vector<bool>(5, true));
  // Asking for 10 neighbours among 5 points uses the 4 that exist, and with factor 1.0 all five
  // stay selected.
  layer->reduceSelectionToMeanPointsNoise3d(10, 1.0f);
  EXPECT_EQ(layer->getNumSelected(), 5u);

  struct Case {
    int neighbourIndex;
    std::vector<bool> kept;
  };
  // Three close points and one a little apart: its nearest neighbour lies
  // beyond the neighbourhood's spread.
  const std::vector<osg::Vec3> cluster{{0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, {3, 0, 0}};
  const Case cases[] = {
      {0, {false, false, false, true}}, {1, {false, false, false, true}}, {2, {false, true, true, true}}};
  // The point at (3, 0, 0) stays selected for every neighbour index. With index 2, the two points
  // 0.1 from the origin stay as well, while the origin still goes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.neighbourIndex);
    auto l = layerWith(cluster, std::vector<bool>(4, true));
    l->reduceSelectionToMeanPointsNoiseRatio3d(2, c.neighbourIndex, 2.0f);
    EXPECT_EQ(l->getSelection(), c.kept);
  }
}

// A count or radius that is not positive is rejected with a warning, and both selected vertices
// stay selected.
TEST(NoiseReduction, CountsThatAreNotPositiveChangeNothing) {
  LogCapture log;
  auto layer = layerWith({{0, 0, 0}, {1, 0, 0}}, {true, true});
  layer->reduceSelectionToMeanPointsNoise3d(0, 0.75f);
  layer->reduceSelectionToMeanPointsNoiseRatio3d(-1, 1, 1.0f);
  layer->medianNoiseRemoval(0, 0.75f);
  EXPECT_EQ(layer->getNumSelected(), 2u);
  EXPECT_TRUE(log.containsPart("WARN - "));
}

TEST(NoiseReduction, AgainstASecondLayer) {
  // The other layer covers x 0 .. 2 at height 0; nothing over x = 10.
  auto other = layerWith({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {});
  struct Case {
    const char* name;
    osg::Vec3 point;
    bool selectedBefore;
    bool combined;  // reduceNoiseByCombiningVisibleLayers(1.5, 0.75)
    bool matched;   // selectPointsThatMatchOtherVisibleLayer3d(1)
  };
  const Case cases[] = {
      {"at a similar height", {1, 0, 0.5f}, false, false, true},
      {"far above", {1, 0, 3}, false, true, false},
      {"over the hole", {10, 0, 3}, false, false, false},
      {"over the hole, selected before", {10, 0, 3}, true, true, true},
  };
  // Against the other layer, the combining filter selects a point more than 0.75 above the surface
  // below it, even if it was not selected before. The matching filter selects a point within 1 of
  // the other layer, as (1, 0, 0.5) is 0.5 from (1, 0, 0). Over x = 10 the other layer has no
  // points, so both leave the old selection as it was.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = layerWith({c.point}, {c.selectedBefore});
    layer->reduceNoiseByCombiningVisibleLayers(other.get(), 1.5, 0.75);
    EXPECT_EQ(layer->getSelection()[0], c.combined);
    layer = layerWith({c.point}, {c.selectedBefore});
    layer->selectPointsThatMatchOtherVisibleLayer3d(other.get(), 1);
    EXPECT_EQ(layer->getSelection()[0], c.matched);
  }
  auto layer = layerWith({{1, 0, 3}}, {false});
  // A null other layer leaves the selection unchanged.
  layer->reduceNoiseByCombiningVisibleLayers(nullptr, 1.5, 0.75);
  EXPECT_FALSE(layer->getSelection()[0]);
}

// --- The slots by name, with their short forms.

TEST(FilterSlots, ReachedByNameWithTheirDefaults) {
  // For slots with default arguments, Qt's moc also registers short forms without the trailing
  // parameters, so invokeMethod by name can call them with fewer arguments and the defaults fill
  // in.
  FakeLayerModelHost host;
  {
    auto layer = layerWith({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 10}}, std::vector<bool>(4, true));
    // Called with no arguments, this must behave exactly like reduceSelectionToNoise(0.5) above.
    ASSERT_TRUE(QMetaObject::invokeMethod(layer.get(), "reduceSelectionToNoise", Qt::DirectConnection));
    EXPECT_EQ(layer->getSelection(), (std::vector<bool>{false, false, false, true}));  // with 0.5
  }
  {
    // Heights 0.7 from a median surface of 0: kept only with a threshold
    // below 0.7, so the default 0.75 deselects them.
    LogCapture log;
    auto layer = layerWith({{0, 0, 0}, {0.1f, 0, 0.7f}, {0.2f, 0, 0}}, std::vector<bool>(3, true));
    ASSERT_TRUE(QMetaObject::invokeMethod(layer.get(), "medianNoiseRemoval", Qt::DirectConnection, Q_ARG(float, 1)));
    EXPECT_TRUE(log.contains("INFO - Median noise removal: radius=1, threshold=0.75"));
    EXPECT_EQ(layer->getNumSelected(), 0u);
  }
  // Every signature must be found as a slot in the static meta-object, where indexOfSlot gives −1
  // for a missing one. The reduceSelectionToMedianNoiseAlongLine slot is checked both with and
  // without its last float.
  const char* signatures[] = {"flattenSelection()", "growSelection()", "reduceSelectionToBuildings()",
                         "gaussianSmoothSelection(float)", "medianSmoothSelection(float)",
                         "reduceSelectionToMeanPointsNoise3d(int,float)",
                         "reduceSelectionToMeanPointsNoiseRatio3d(int,int,float)", "smoothSelection(float)",
                         "flipNormalsOfSelectedTrianges()", "addSingleTriangleFromSelection()",
                         "triangulateSelectionPoisson(BPath,int)",
                         "smoothAlongLine(LayerLines*,float,float,float)",
                         "smoothAlongLine2(LayerLines*,float,float,float,int,float,SelectableGeometry*,bool)",
                         "reduceSelectionToMedianNoiseAlongLine(LayerLines*,float,float,float,float)",
                         "reduceSelectionToMedianNoiseAlongLine(LayerLines*,float,float,float)"};
  for (const char* slot : signatures) {
    SCOPED_TRACE(slot);
    EXPECT_GE(SelectableGeometry::staticMetaObject.indexOfSlot(slot), 0);
  }
}

}  // namespace
