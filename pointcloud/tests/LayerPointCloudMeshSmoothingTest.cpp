// Spike removal and height smoothing of mesh layers.
#include "pointcloud/LayerPointCloud.h"

#include "core/testing/LogCapture.h"
#include "pointcloud/PointCloudMetaTypes.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/TestPointClouds.h"
#include "scene/testing/FakeSceneHost.h"

#include <gtest/gtest.h>

#include <QMetaObject>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Triangle = std::array<unsigned, 3>;

std::unique_ptr<TestCloud> smoothingMeshOf(const std::vector<osg::Vec3>& vertices, const std::vector<Triangle>& triangles) {
  auto mesh = std::make_unique<TestCloud>(true, false, false, true);
  mesh->getOrCreateTriangles();
  for (const osg::Vec3& v : vertices) mesh->addVertex(v, false, osg::Vec4ub(10, 20, 30, 255));
  for (const Triangle& t : triangles) mesh->addTriangle(t[0], t[1], t[2]);
  mesh->setModified(false);
  return mesh;
}

// A grid of nx x ny vertices (index j nx + i at (i dx, j dy)) with the given
// heights (0 where none is given), every cell split along the diagonal from
// its lower-left to its upper-right corner: (a, b, d) and (a, d, c).
std::unique_ptr<TestCloud> smoothingGridOf(int nx, int ny, float dx, float dy, const std::vector<float>& heights) {
  std::vector<osg::Vec3> vertices;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const size_t k = vertices.size();
      vertices.emplace_back(float(i) * dx, float(j) * dy, k < heights.size() ? heights[k] : 0.0f);
    }
  std::vector<Triangle> triangles;
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i) {
      const unsigned a = unsigned(j * nx + i), b = a + 1, c = a + unsigned(nx), d = c + 1;
      triangles.push_back({a, b, d});
      triangles.push_back({a, d, c});
    }
  return smoothingMeshOf(vertices, triangles);
}

std::vector<float> heightsOf(const LayerSimpleGeometry& layer) {
  std::vector<float> heights;
  for (const osg::Vec3& v : verticesOf(layer)) heights.push_back(v.z());
  return heights;
}

// A centre with four neighbours one unit away, in four triangles.
std::unique_ptr<TestCloud> fanOf(float centreHeight) {
  return smoothingMeshOf({{0, 0, centreHeight}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}});
}

}  // namespace

TEST(ReduceMeshNoise, Cases) {
  struct Case {
    std::string name;
    std::function<std::unique_ptr<TestCloud>()> make;
    float maxSteepness;
    std::vector<float> heights;  // after
    std::vector<bool> selected;
    size_t spikes;
  };
  std::vector<float> flatWithSpike(25, 0.0f);
  flatWithSpike[12] = 5;
  std::vector<bool> spikeSelected(25, false);
  spikeSelected[12] = true;
  const std::vector<Case> cases{
      {"a spike on a flat mesh goes back to its neighbours' mean",
       [&] { return smoothingGridOf(5, 5, 1, 1, flatWithSpike); }, 1.0f, std::vector<float>(25, 0.0f), spikeSelected, 1},
      {"a slope equal to the limit stays", [] { return fanOf(1.0f); }, 1.0f, {1, 0, 0, 0, 0},
       {false, false, false, false, false}, 0},
      {"a slope just above the limit is a spike", [] { return fanOf(1.0001f); }, 1.0f, {0, 0, 0, 0, 0},
       {true, false, false, false, false}, 1},
      // Vertex 4 (height 2) is visited first and sees 5 still at 4: it goes
      // to 8/12 (5 is listed twice among its twelve entries); then 5 sees 4
      // already lowered: (2 x 8/12) / 6.
      {"the vertex visited second sees the first already lowered",
       [] { return smoothingGridOf(3, 3, 1, 1, {0, 0, 0, 0, 2, 4, 0, 0, 0}); }, 1.0f,
       {0, 0, 0, 0, 8.0f / 12, float(2 * (8.0 / 12) / 6), 0, 0, 0},
       {false, false, false, false, true, true, false, false, false}, 2},
      // Three vertices on one vertical: every slope infinite, all spikes.
      {"infinite slopes make a spike", [] { return smoothingMeshOf({{0, 0, 5}, {0, 0, 0}, {0, 0, 1}}, {{0, 1, 2}}); }, 1.0f,
       {0.5f, 0.75f, 0.625f}, {true, true, true}, 3},
      // Vertex 0's first entry is 1 at the same place and height: the slope
      // is not a number and stays the smallest.
      {"a first slope that is not a number keeps the vertex",
       [] { return smoothingMeshOf({{0, 0, 5}, {0, 0, 5}, {1, 0, 0}}, {{0, 1, 2}}); }, 1.0f, {5, 5, 5},
       {false, false, true}, 1},
      // Vertex 0 lists 2 (slope 5), then 1 (not a number): a spike at 2.5;
      // then 1 (infinite to 0, 5 to 2) and 2 (2.5 and 1.25) follow.
      {"a later slope that is not a number does not lower the smallest",
       [] { return smoothingMeshOf({{0, 0, 5}, {0, 0, 5}, {1, 0, 0}}, {{0, 2, 1}}); }, 1.0f, {2.5f, 1.25f, 1.875f},
       {true, true, true}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHosts hosts;
    LogCapture log;
    auto mesh = c.make();
    mesh->reduceMeshNoise(c.maxSteepness);
    const std::vector<float> heights = heightsOf(*mesh);
    ASSERT_EQ(heights.size(), c.heights.size());
    for (size_t i = 0; i < heights.size(); ++i) EXPECT_FLOAT_EQ(heights[i], c.heights[i]) << i;
    EXPECT_EQ(mesh->getSelection(), c.selected);
    EXPECT_TRUE(log.contains("INFO - Reducing mesh noise "));
    EXPECT_TRUE(log.contains(QString("INFO - Reduced %1 spike points").arg(c.spikes)));
    EXPECT_TRUE(mesh->isModified());
    // Recoloured: the selected tinted.
    const std::vector<osg::Vec4ub> shown = shownColorsOf(*mesh);
    for (size_t i = 0; i < shown.size(); ++i)
      EXPECT_EQ(shown[i], c.selected[i] ? osg::Vec4ub(132, 10, 15, 255) : osg::Vec4ub(10, 20, 30, 255)) << i;
  }
}

TEST(MeshSmoothing, Cases) {
  // Cells one wide and three high: vertex 4 has 3 and 5 (each in two of its
  // triangles) within 1.2, and 0, 1, 7, 8 beyond. Heights before: 4 at 1, 3
  // at 2, 5 at 7, 1 at 6, others 0.
  const std::vector<float> before{0, 6, 0, 2, 1, 7, 0, 0, 0};
  struct Case {
    std::string name;
    std::function<void(LayerPointCloud&)> run;
    std::vector<std::pair<size_t, float>> heights;  // (vertex, height after)
  };
  const std::vector<Case> cases{
      {"quick mean: the vertex once and each neighbour per shared triangle",
       [](LayerPointCloud& m) { m.quickMeshSmooth(1.2f, false); },
       {{4, (1 + 2 * 2 + 2 * 7) / 5.0f}, {3, (2 + 2 * 1) / 3.0f}, {0, (0 + 6) / 2.0f}}},
      {"quick median of the neighbours within the radius",
       [](LayerPointCloud& m) { m.quickMeshSmooth(1.2f, true); },
       {{4, 4.5f}, {0, 6}, {1, 0}}},
      {"quick median without a neighbour within keeps the height",
       [](LayerPointCloud& m) { m.quickMeshSmooth(0.5f, true); }, {{4, 1}, {5, 7}, {1, 6}}},
      {"quick mean with a radius that is not positive keeps every height",
       [](LayerPointCloud& m) { m.quickMeshSmooth(0, false); }, {{4, 1}, {5, 7}, {1, 6}}},
      {"patch mean over the walk within the radius",
       [](LayerPointCloud& m) { m.meshSmooth(1.2f, false); }, {{4, (1 + 2 + 7) / 3.0f}, {0, 3}, {2, 3}}},
      {"patch median", [](LayerPointCloud& m) { m.meshSmooth(1.2f, true); }, {{4, 2}, {5, 4}, {0, 3}}},
      // Vertex 5 is no neighbour of 3 but lies within 2.5 of it, reached
      // through 4; the quick smoothing sees only 4.
      {"patch reached through a neighbour", [](LayerPointCloud& m) { m.meshSmooth(2.5f, false); },
       {{3, (2 + 1 + 7) / 3.0f}}},
      {"quick smoothing stops at the direct neighbours", [](LayerPointCloud& m) { m.quickMeshSmooth(2.5f, false); },
       {{3, (2 + 2 * 1) / 3.0f}}},
      {"patch walk reaching the whole grid",
       [](LayerPointCloud& m) { m.meshSmooth(100, false); }, {{0, 16 / 9.0f}, {8, 16 / 9.0f}}},
      {"patch mean with a radius that is not positive keeps every height",
       [](LayerPointCloud& m) { m.meshSmooth(-1, true); }, {{4, 1}, {5, 7}, {1, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHosts hosts;
    FakeSceneHost scene;
    auto mesh = smoothingGridOf(3, 3, 1, 3, before);
    const std::vector<osg::Vec3> verticesBefore = verticesOf(*mesh);
    c.run(*mesh);
    const std::vector<osg::Vec3> vertices = verticesOf(*mesh);
    for (const auto& [vertex, height] : c.heights) EXPECT_FLOAT_EQ(vertices[vertex].z(), height) << vertex;
    for (size_t i = 0; i < vertices.size(); ++i) {
      EXPECT_EQ(vertices[i].x(), verticesBefore[i].x());
      EXPECT_EQ(vertices[i].y(), verticesBefore[i].y());
    }
    EXPECT_TRUE(mesh->isModified());
    EXPECT_EQ(mesh->getSelection(), std::vector<bool>(9, false));
    EXPECT_EQ(trueColorsOf(*mesh), std::vector<osg::Vec4ub>(9, osg::Vec4ub(10, 20, 30, 255)));
  }
}

TEST(MeshSmoothing, LogsProgressAndTheLargestPatch) {
  FakeHosts hosts;
  FakeSceneHost scene;
  LogCapture log;
  // 25000 vertices and an empty triangle set: each vertex its own patch.
  auto mesh = std::make_unique<TestCloud>(true, false, false, true);
  mesh->getOrCreateTriangles();
  for (int i = 0; i < 25000; ++i) mesh->addVertex(osg::Vec3(float(i), 0, float(i % 7)), false);
  mesh->setModified(false);
  mesh->meshSmooth(3, false);
  EXPECT_EQ(scene.progress, (std::vector<std::pair<int, int>>{{0, 25000}, {10000, 25000}, {20000, 25000}}));
  EXPECT_EQ(scene.clearCount, 1);
  EXPECT_EQ(heightsOf(*mesh)[8], 1.0f);
  EXPECT_TRUE(mesh->isModified());
  EXPECT_TRUE(log.contains("INFO - Mesh smooth"));
  EXPECT_TRUE(log.contains("INFO - maxNeighbourCount = 1" + QString(25, ' ')));

  // One triangle, all of it within the radius: three vertices touched.
  log.clear();
  auto triangle = smoothingMeshOf({{0, 0, 0}, {1, 0, 3}, {0, 1, 6}}, {{0, 1, 2}});
  triangle->meshSmooth(3, false);
  EXPECT_EQ(heightsOf(*triangle), std::vector<float>(3, 3.0f));
  EXPECT_TRUE(log.contains("INFO - maxNeighbourCount = 3" + QString(25, ' ')));
  EXPECT_EQ(scene.clearCount, 2);
}

TEST(MeshSmoothing, PointsOnlyLayerIsLeftAlone) {
  const std::vector<std::pair<std::string, std::function<void(LayerPointCloud&)>>> operations{
      {"reduceMeshNoise", [](LayerPointCloud& m) { m.reduceMeshNoise(); }},
      {"quickMeshSmooth", [](LayerPointCloud& m) { m.quickMeshSmooth(); }},
      {"meshSmooth", [](LayerPointCloud& m) { m.meshSmooth(); }},
  };
  for (const auto& [name, run] : operations) {
    SCOPED_TRACE(name);
    FakeHosts hosts;
    FakeSceneHost scene;
    LogCapture log;
    auto cloud = makeCloud(5);
    const std::vector<osg::Vec3> before = verticesOf(*cloud);
    run(*cloud);
    EXPECT_EQ(verticesOf(*cloud), before);
    EXPECT_FALSE(cloud->isModified());
    EXPECT_EQ(log.lines(), QStringList{"INFO - No mesh to reducing mesh noise on"});
    EXPECT_TRUE(scene.progress.empty());
  }
}

TEST(MeshSmoothing, SlotsReachedByNameWithTheirDefaults) {
  FakeHosts hosts;
  FakeSceneHost scene;
  registerPointCloudMetaTypes();
  std::vector<float> spike(25, 0.0f);
  spike[12] = 5;
  auto mesh = smoothingGridOf(5, 5, 1, 1, spike);
  ASSERT_TRUE(QMetaObject::invokeMethod(mesh.get(), "reduceMeshNoise"));
  EXPECT_EQ(heightsOf(*mesh)[12], 0.0f);
  ASSERT_TRUE(QMetaObject::invokeMethod(mesh.get(), "reduceMeshNoise", Q_ARG(float, 1.0f)));
  for (const char* slot : {"quickMeshSmooth", "meshSmooth"}) {
    SCOPED_TRACE(slot);
    ASSERT_TRUE(QMetaObject::invokeMethod(mesh.get(), slot));
    ASSERT_TRUE(QMetaObject::invokeMethod(mesh.get(), slot, Q_ARG(float, 2.0f)));
    ASSERT_TRUE(QMetaObject::invokeMethod(mesh.get(), slot, Q_ARG(float, 2.0f), Q_ARG(bool, true)));
  }
}
