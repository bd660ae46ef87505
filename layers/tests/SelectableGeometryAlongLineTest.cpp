// Filtering in a corridor along the polylines of a line layer.
#include "layers/SelectableGeometry.h"

#include "core/testing/LogCapture.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "layers/tests/TestSelectableLayer.h"

#include <gtest/gtest.h>

namespace {

// Only the vertices are set; the rest of LineArrays keeps its defaults.
LineArrays lineOf(const std::vector<osg::Vec3>& points) {
  LineArrays line;
  line.vertices->assign(points.begin(), points.end());
  return line;
}

class AlongLine : public ::testing::Test {
 protected:
  // The line layer the host answers `lines` for (never dereferenced).
  LayerLines* lines(const std::vector<LineArrays>& polylines) {
    // The address of a member int is a pointer no other fixture shares; it serves only as the
    // host's key.
    LayerLines* layer = reinterpret_cast<LayerLines*>(&lineLayerToken_);
    // Calling again replaces the polylines for the same key.
    host.lineLayers[layer] = polylines;
    return layer;
  }
  std::unique_ptr<TestSelectableLayer> layerWith(const std::vector<osg::Vec3>& points) {
    auto layer = std::make_unique<TestSelectableLayer>();
    // Every vertex starts unselected.
    for (const osg::Vec3& p : points) layer->addVertex(p, false);
    return layer;
  }
  // A grid of spacing 0.25 over x -1 .. 5 and y -3 .. 3 at height `z`.
  std::unique_ptr<TestSelectableLayer> denseGrid(float z) {
    std::vector<osg::Vec3> points;
    // i from -4 to 20 gives x -1 to 5 and j from -12 to 12 gives y -3 to 3, 25 by 25 points.
    for (int i = -4; i <= 20; ++i)
      for (int j = -12; j <= 12; ++j) points.emplace_back(0.25f * float(i), 0.25f * float(j), z);
    return layerWith(points);
  }

  FakeLayerModelHost host;

 private:
  int lineLayerToken_ = 0;
};

TEST_F(AlongLine, SmoothingSelectsTheCorridorAndAveragesAcrossIt) {
  LayerLines* line = lines({lineOf({{0, 0, 0}, {10, 0, 0}})});
  struct Case {
    const char* name;
    osg::Vec3 point;
    bool inCorridor;
  };
  // With width 4 the corridor reaches 2 either side, and a vertex exactly 2 across is outside. The
  // two inside vertices share a place, so they weigh equally and both become (1 + 3) / 2 = 2. A
  // vertex projecting exactly onto the first point, or beyond either end, is left out.
  const Case cases[] = {
      {"inside", {5, 0.5f, 1}, true},
      {"inside, same place", {5, 0.5f, 3}, true},
      {"exactly half the width across", {5, 2, 7}, false},
      {"projected onto the first point", {0, 1, 4}, false},
      {"before the start", {-0.5f, 0, 4}, false},
      {"beyond the end", {10.5f, 0, 4}, false},
  };
  std::vector<osg::Vec3> points;
  for (const Case& c : cases) points.push_back(c.point);
  auto layer = layerWith(points);
  // Arguments: the line layer, the corridor width 4, then the radius across and the radius along.
  layer->smoothAlongLine(line, 4, 1, 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Afterwards the selection marks exactly the corridor, and vertices outside keep their z.
    EXPECT_EQ(layer->getSelection()[i], cases[i].inCorridor);
    EXPECT_FLOAT_EQ((*layer->getVertices())[i].z(), cases[i].inCorridor ? 2.0f : cases[i].point.z());
  }
  EXPECT_TRUE(layer->isModified());
  EXPECT_EQ(layer->colorRefreshes, 1);
}

TEST_F(AlongLine, AVertexNearTwoLinesKeepsTheLaterResult) {
  // Two parallel lines 1 apart; vertex 0 lies between them, its neighbour
  // 1 only near the second line.
  LayerLines* line = lines({lineOf({{0, 0, 0}, {10, 0, 0}}), lineOf({{0, 1, 0}, {10, 1, 0}})});
  auto layer = layerWith({{5, 0.5f, 0}, {5, 1.5f, 4}});
  // Radius across 1.2; vertex 0 lies in both corridors and is smoothed once per line, the second
  // result replacing the first.
  layer->smoothAlongLine(line, 4, 1.2f, 1);
  // The later entry of vertex 0 (0.5 right of the second line) sees itself,
  // vertex 0 from the first line (0.5 left of it) and vertex 1 from the
  // second (0.5 left of it), both 1 away in line coordinates.
  const double w = std::exp(-1.0 / (1.2 * 0.6));
  // With w = exp(-1 / 0.72) ≈ 0.249, the weighted mean (0·1 + 0·w + 4·w) / (1 + 2w) comes to about
  // 0.67.
  EXPECT_NEAR((*layer->getVertices())[0].z(), 4 * w / (1 + 2 * w), 1e-5);
}

TEST_F(AlongLine, ResamplingRowsStationsAndLabels) {
  LayerLines* line = lines({lineOf({{0, 0, 0}, {3.5f, 0, 0}}),     // stations 0 to 3
                            lineOf({{0, 100, 0}, {1.5f, 100, 0}}),  // no neighbours: counters 4 and 5
                            lineOf({{0, -1, 0}, {0.5f, -1, 0}})});  // station 6
  auto source = denseGrid(5);
  TestSelectableLayer output;
  LogCapture log;
  // After the line come width 2, radius across 1, radius along 1 and two rows; the 1 that follows
  // matches the unit spacing of the stations, then the output layer and labels on.
  source->smoothAlongLine2(line, 2, 1, 1, 2, 1, &output, true);
  const osg::Vec3Array& v = *output.getVertices();
  // Four stations on the first line and one on the third, two rows each: ten vertices. The second
  // line at y 100 lies off the grid, so its two stations give no vertices but still use up the
  // counters 4 and 5.
  ASSERT_EQ(v.size(), 10u);
  for (size_t s = 0; s < 4; ++s) {
    // Row 0 on the left of the travel, row 1 on the right.
    EXPECT_EQ(v[2 * s], osg::Vec3(float(s), 1, 5));
    EXPECT_EQ(v[2 * s + 1], osg::Vec3(float(s), -1, 5));
  }
  // The third line at y -1 puts its rows at y 0 and -2.
  EXPECT_EQ(v[8], osg::Vec3(0, 0, 5));
  EXPECT_EQ(v[9], osg::Vec3(0, -2, 5));
  std::vector<std::string> labels;
  for (const VertexLabel& label : output.getLabels()) labels.push_back(label.text);
  // Each label is P and the station counter, shared by both rows of a station.
  EXPECT_EQ(labels, (std::vector<std::string>{"P0", "P0", "P1", "P1", "P2", "P2", "P3", "P3", "P6", "P6"}));
  EXPECT_EQ(output.getLabelTexts().size(), 10u);
  EXPECT_EQ(output.getNumSelected(), 0u);
  EXPECT_TRUE(log.contains("INFO - outputLayer: 10"));
  EXPECT_TRUE(log.contains("INFO - Added label: 6"));
  EXPECT_EQ(source->getNumSelected(), 0u);  // the source is not changed
}

TEST_F(AlongLine, TenRowsAreTenNinthsApart) {
  LayerLines* line = lines({lineOf({{0, 0, 0}, {0.5f, 0, 0}})});
  std::vector<osg::Vec3> points;
  for (int i = -40; i <= 40; ++i)
    for (int j = -40; j <= 40; ++j) points.emplace_back(0.25f * float(i), 0.25f * float(j), 1);
  auto source = layerWith(points);
  TestSelectableLayer output;
  // Width 10 and ten rows: the rows run from +5 to -5 in nine equal steps of 10/9.
  source->smoothAlongLine2(line, 10, 2.5f, 15, 10, 1, &output, false);
  const osg::Vec3Array& v = *output.getVertices();
  ASSERT_EQ(v.size(), 10u);
  for (size_t m = 0; m < 10; ++m) EXPECT_NEAR(v[m].y(), 5 - float(m) * 10 / 9, 1e-5);
  // Labels off: the output has none.
  EXPECT_TRUE(output.getLabels().empty());
}

TEST_F(AlongLine, ALineStartingWithARepeatedPoint) {
  // The repeated first point makes the first segment zero length.
  LayerLines* line = lines({lineOf({{0, 0, 0}, {0, 0, 0}, {2, 0, 0}})});
  auto source = denseGrid(5);
  TestSelectableLayer output;
  LogCapture log;
  source->smoothAlongLine2(line, 2, 1, 1, 2, 1, &output, false);
  EXPECT_TRUE(log.contains("WARN - Duplicate polyline point"));
  const osg::Vec3Array& v = *output.getVertices();
  ASSERT_GE(v.size(), 2u);
  EXPECT_EQ(v[0], osg::Vec3(0, 0, 5));  // the first station at the line's first point
  // Both rows of the first station come out on the point itself, without a sideways offset.
  EXPECT_EQ(v[1], osg::Vec3(0, 0, 5));
}

TEST_F(AlongLine, MedianNoiseKeepsTheSpikeSelected) {
  LayerLines* line = lines({lineOf({{0, 0, 0}, {10, 0, 0}})});
  std::vector<osg::Vec3> points;
  // Nine vertices at x 1 to 9 alternate 0.5 either side of the line; vertex 4 at x 5 rises to z 3
  // while the rest lie at 0.
  for (int i = 1; i < 10; ++i) points.emplace_back(float(i), i % 2 ? 0.5f : -0.5f, i == 5 ? 3.0f : 0.0f);
  points.emplace_back(5, 8, 0);  // outside, selected before
  auto layer = layerWith(points);
  layer->selectOne(9);
  // Inside the corridor the selection becomes the vertices far from the median, here only the
  // spike, and its z is left at 3.
  layer->reduceSelectionToMedianNoiseAlongLine(line, 4, 1, 1);  // threshold 0.75
  std::vector<bool> expected(10, false);
  expected[4] = true;  // the spike
  expected[9] = true;  // outside every corridor: as it was
  EXPECT_EQ(layer->getSelection(), expected);
  EXPECT_EQ((*layer->getVertices())[4].z(), 3);
}

TEST_F(AlongLine, ParametersOutOfRangeChangeNothing) {
  LayerLines* line = lines({lineOf({{0, 0, 0}, {10, 0, 0}})});
  struct Case {
    const char* name;
    float radiusPerp, radiusAlong;
    int rows;
  };
  // A zero radius either way, or a single row, is out of range.
  const Case cases[] = {{"radius across 0", 0, 1, 2}, {"radius along 0", 1, 0, 2}, {"one row", 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto layer = layerWith({{5, 0.5f, 1}, {5, 0.5f, 3}});
    TestSelectableLayer output;
    // The row count matters only to smoothAlongLine2, so the other two are run only for the
    // zero-radius cases.
    if (c.rows >= 2) {
      layer->smoothAlongLine(line, 4, c.radiusPerp, c.radiusAlong);
      layer->reduceSelectionToMedianNoiseAlongLine(line, 4, c.radiusPerp, c.radiusAlong, 0.5f);
    }
    layer->smoothAlongLine2(line, 4, c.radiusPerp, c.radiusAlong, c.rows, 1, &output, false);
    EXPECT_EQ((*layer->getVertices())[0].z(), 1);
    EXPECT_EQ(layer->getNumSelected(), 0u);
    EXPECT_TRUE(output.getVertices()->empty());
    // Each refusal must log a warning.
    EXPECT_TRUE(log.containsPart("WARN - "));
  }
}

}  // namespace
