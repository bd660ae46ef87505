/*
 * Exercises conversions between point layers and height grids. Points are averaged into a grid's
 * height, position, colour and normal sums, weighted or not, and triangles are rasterised. Layer
 * vertices are rebuilt from grids as cell centres, corners or a triangle mesh, and cell sizes that
 * cannot make a grid are refused. Most tests are tables of cases run under SCOPED_TRACE, each with
 * fresh FakeHosts and a LogCapture for checking the exact log lines. Grids come from emptyGrid or
 * gridOf with no-data -2000, and rebuilt layers are checked with expectConsistent.
 */
#include "pointcloud/LayerPointCloud.h"

#include "camera/Bounds.h"
#include "core/SystemInfo.h"
#include "core/testing/LogCapture.h"
#include "georef/GeographicCoordinateFrame.h"
#include "georef/HeightGridWithNormalAndColor.h"
#include "pointcloud/PointCloudHost.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/TestPointClouds.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// Every grid here is reset with this no-data height. Cells still holding it do not count as valid.
constexpr double kNoData = -2000;

// A grid of rows x cols unit cells at the origin, heights -2000, sums zero.
HeightGridWithNormalAndColor emptyGrid(size_t rows, size_t cols) {
  HeightGrid geometry;
  // setGeometry takes the column count before the row count, then the cell size and the
  // cell-centred flag.
  geometry.setGeometry(0, 0, cols, rows, 1.0, false);
  HeightGridWithNormalAndColor grid;
  grid.reset(geometry, kNoData);
  return grid;
}

// A point layer with normals and the given points, colours and normals.
std::unique_ptr<TestCloud> cloudOf(const std::vector<osg::Vec3>& points, const std::vector<osg::Vec4ub>& colors,
                                   const std::vector<osg::Vec3>& normals) {
  auto cloud = std::make_unique<TestCloud>(true, true, false, true);
  // Each point is added with its flag false, together with its colour and normal.
  for (size_t i = 0; i < points.size(); ++i) cloud->addVertex(points[i], false, colors[i], normals[i]);
  return cloud;
}

using Sum3 = HeightGridWithNormalAndColor::Sum3;

}  // namespace

// Case one: on a 2x2 grid, (-1,-1,2) and (0.5,0.5,6) both land in south-west cell (1,0), giving
// height 4, position (-0.25,-0.25,4), colour (100,0,50) and normal (0.5,0,0.5). (5,5,4) clamps
// into (0,1).
TEST(LayerPointCloudGrids, AveragingCases) {
  struct Cell {
    size_t row, col;
    double height;
    Sum3 position, color, normal;
  };
  struct Case {
    std::string name;
    size_t rows, cols;
    bool weighted;
    std::vector<osg::Vec3> points;
    std::vector<osg::Vec4ub> colors;
    std::vector<osg::Vec3> normals;
    std::vector<Cell> valid;  // every other cell no-data
  };
  const osg::Vec4ub red(200, 0, 0, 255), blue(0, 0, 100, 7);
  const osg::Vec3 up(0, 0, 1), east(1, 0, 0);
  // Case two puts the point exactly on a corner, at the centre of cell (1,1) in 3x3. Case three
  // expects both cells of the 1x2 row to hold the whole point's values.
  const std::vector<Case> cases{
      {"unweighted: outside points clamp into the border cells, means of position, colour and normal",
       2, 2, false,
       {{-1, -1, 2}, {0.5f, 0.5f, 6}, {5, 5, 4}},
       {red, blue, red},
       {up, east, up},
       {{1, 0, 4, {-0.25f, -0.25f, 4}, {100, 0, 50}, {0.5f, 0, 0.5f}}, {0, 1, 4, {5, 5, 4}, {200, 0, 0}, {0, 0, 1}}}},
      {"weighted: a point on a cell corner goes whole into one cell", 3, 3, true,
       {{1, 1, 3}}, {red}, {up},
       {{1, 1, 3, {1, 1, 3}, {200, 0, 0}, {0, 0, 1}}}},
      {"weighted: a point between centres is split", 1, 2, true,
       {{0.25f, 0, 8}}, {red}, {up},
       {{0, 0, 8, {0.25f, 0, 8}, {200, 0, 0}, {0, 0, 1}}, {0, 1, 8, {0.25f, 0, 8}, {200, 0, 0}, {0, 0, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cloud = cloudOf(c.points, c.colors, c.normals);
    HeightGridWithNormalAndColor grid = emptyGrid(c.rows, c.cols);
    LogCapture log;
    cloud->toHeightGrid(grid, c.weighted);
    EXPECT_TRUE(log.contains("INFO - converting PointCloud to HeightGrid"));
    // Only the cells listed in a case may be valid. Each listed cell is compared on height and all
    // three components of every sum.
    EXPECT_EQ(grid.getNumValidCells(), c.valid.size());
    for (const Cell& cell : c.valid) {
      SCOPED_TRACE("cell " + std::to_string(cell.row) + ", " + std::to_string(cell.col));
      EXPECT_DOUBLE_EQ(grid.heights[cell.row][cell.col], cell.height);
      for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(grid.positionSums[cell.row][cell.col][k], cell.position[k]);
        EXPECT_FLOAT_EQ(grid.colorSums[cell.row][cell.col][k], cell.color[k]);
        EXPECT_FLOAT_EQ(grid.normalSums[cell.row][cell.col][k], cell.normal[k]);
      }
    }
    // Only the HeightGrid part of emptyGrid is kept here. toHeightGridA must produce the same
    // heights as the full conversion.
    HeightGrid heightsOnly = emptyGrid(c.rows, c.cols);
    cloud->toHeightGridA(heightsOnly, c.weighted);
    EXPECT_EQ(heightsOnly.heights, grid.heights);
  }
}

TEST(LayerPointCloudGrids, DisplayedColoursGoIntoTheGrid) {
  auto cloud = cloudOf({{0.5f, 0.5f, 1}}, {osg::Vec4ub(10, 20, 30, 255)}, {osg::Vec3(0, 0, 1)});
  // Selecting the point changes its displayed colour. The grid must take that shown colour, not
  // the true colour (10, 20, 30).
  cloud->selectedOne(0);  // shown with the selection tint
  HeightGridWithNormalAndColor grid = emptyGrid(1, 1);
  cloud->toHeightGrid(grid, false);
  const osg::Vec4ub shown = (*cloud->getColorArray())[0];
  EXPECT_EQ(grid.colorSums[0][0], (Sum3{float(shown.r()), float(shown.g()), float(shown.b())}));
}

TEST(LayerPointCloudGrids, NoVerticesOrNoPoints) {
  {
    auto cloud = cloudOf({}, {}, {});
    HeightGridWithNormalAndColor grid = emptyGrid(2, 2);
    cloud->toHeightGrid(grid, true);
    EXPECT_EQ(grid.getNumValidCells(), 0u);  // an empty vertex array: all no-data
  }
}

TEST(LayerPointCloudGrids, TrianglesRasteriseOnceIntoEmptyCells) {
  // Three corners of a 4x4 grid, at cell centres (0,0), (3,0) and (0,3) counted in x. Without a
  // triangle set nothing is drawn and a warning is logged.
  auto cloud = cloudOf({{0.5f, 0.5f, 1}, {3.5f, 0.5f, 1}, {0.5f, 3.5f, 1}},
                       std::vector<osg::Vec4ub>(3, osg::Vec4ub(0, 0, 0, 255)), std::vector<osg::Vec3>(3));
  {
    HeightGridWithNormalAndColor grid = emptyGrid(4, 4);
    LogCapture log;
    cloud->trianglesToHeightGrid(grid);
    EXPECT_TRUE(log.contains("WARN - No trianges in layer"));
    EXPECT_EQ(grid.getNumValidCells(), 0u);
  }
  cloud->getOrCreateTriangles();
  cloud->addTriangle(0, 1, 2);
  HeightGridWithNormalAndColor grid = emptyGrid(4, 4);
  LogCapture log;
  cloud->trianglesToHeightGrid(grid);
  EXPECT_TRUE(log.contains("INFO - trianglesToHeightGrid, Tris: 1 vertices: 3"));
  // The triangle covers the 3 + 2 + 1 cells on or below its diagonal.
  EXPECT_EQ(grid.getNumValidCells(), 6u);
  const std::vector<std::vector<double>> once = grid.heights;
  // A second pass leaves the heights as they are, since it only fills cells still at no-data.
  cloud->trianglesToHeightGrid(grid);
  EXPECT_EQ(grid.heights, once);
}

// --- Rebuilding layers from grids ---------------------------------------------

namespace {

// A grid of the given heights (row 0 first, the north row), no-data -2000.
HeightGrid gridOf(const std::vector<std::vector<double>>& heights, bool cellCentred, double x0 = 0, double y0 = 0,
                  double cellSize = 1) {
  HeightGrid grid;
  const size_t cols = heights.empty() ? 0 : heights[0].size();
  grid.setGeometry(x0, y0, cols, heights.size(), cellSize, cellCentred);
  // The grid is reset with its own geometry and then given the caller's heights. With no rows,
  // cols is 0.
  grid.reset(grid, kNoData);
  grid.heights = heights;
  return grid;
}

// Geodetic (lon, lat, h) to (1000 lon, 2000 lat, h); a negative longitude
// cannot be converted.
class ScaledFrame : public GeographicCoordinateFrame {
 public:
  Eigen::Vector3d toFrame(const Eigen::Vector3d& g) const override {
    // Returning invalidPosition marks the conversion as failed. This is what makes the
    // left-out-cell warning appear.
    return g.x() < 0 ? invalidPosition : Eigen::Vector3d(1000 * g.x(), 2000 * g.y(), g.z());
  }
  Eigen::Vector3d toGeodetic(const Eigen::Vector3d& p) const override {
    // The inverse of toFrame, with no invalid case.
    return {p.x() / 1000, p.y() / 2000, p.z()};
  }
  std::string getName() const override { return "Scaled"; }
};

const osg::Vec4ub kWhite(255, 255, 255, 255);

// A target with everything the rebuilds replace or keep in step: true
// colours, normals, texture coordinates, a "Class" attribute, labels, a
// selected vertex and (optionally) triangles.
std::unique_ptr<TestCloud> busyTarget(bool triangles) {
  CloudOptions options;
  options.normals = options.texCoords = options.classes = options.labels = true;
  options.triangles = triangles;
  auto target = makeCloud(9, options);
  // The last of the 9 vertices is selected, so each rebuild can be checked for clearing the
  // selection.
  target->selectedOne(8);
  return target;
}

std::vector<unsigned> gridTrianglesOf(const LayerSimpleGeometry& layer) {
  const osg::DrawElementsUInt* triangles = layer.getPrimitiveSet(GL_TRIANGLES);
  // Returns the triangle indices, or an empty vector when the layer has no triangle set.
  return triangles ? std::vector<unsigned>(triangles->begin(), triangles->end()) : std::vector<unsigned>();
}

}  // namespace

TEST(LayerPointCloudGrids, RebuildCases) {
  struct Case {
    std::string name;
    bool targetHasTriangles;
    std::function<void(LayerPointCloud&)> rebuild;
    std::vector<osg::Vec3> vertices;
    std::vector<osg::Vec4ub> trueColors;  // empty: not checked
    std::vector<unsigned> triangles;
    std::vector<osg::Vec3> normals = {};  // empty: not checked
  };
  // Source points: two in cell (0, 0), none in cell (0, 1), one in (0, 2);
  // shown in their true colours.
  auto source = cloudOf({{0.2f, 0.2f, 1}, {0.6f, 0.4f, 3}, {2.5f, 0.5f, 5}},
                        {osg::Vec4ub(100, 0, 9, 255), osg::Vec4ub(201, 50, 0, 255), osg::Vec4ub(7, 7, 7, 255)},
                        {osg::Vec3(0, 0, 1), osg::Vec3(0, 1, 0), osg::Vec3(1, 0, 0)});
  // Passing a zero offset keeps the grid in layer coordinates.
  const Eigen::Vector3d noOffset = Eigen::Vector3d::Zero();
  // The same points shown by height, one of them selected: the grid takes
  // what is shown.
  auto shownByHeight = cloudOf({{0.5f, 0.5f, 1}, {1.5f, 0.5f, 2}, {2.5f, 0.5f, 9}},
                               std::vector<osg::Vec4ub>(3, osg::Vec4ub(1, 2, 3, 255)), std::vector<osg::Vec3>(3));
  shownByHeight->setDisplayType("Height");
  shownByHeight->selectedOne(1);
  // The grid keeps the shown colours but makes them opaque, so alpha is forced to 255 in the
  // expectation.
  std::vector<osg::Vec4ub> shown = shownColorsOf(*shownByHeight);
  for (osg::Vec4ub& color : shown) color.a() = 255;

  HeightGridWithNormalAndColor sums;
  // 2x2 cells of size 2 from (10, 20), not cell-centred. Row 0 is the north row, so cell (0,0) has
  // centre (11, 23) and (1,1) has centre (13, 21).
  sums.reset(gridOf({{4, kNoData}, {kNoData, 6}}, false, 10, 20, 2), kNoData);
  sums.heights = {{4, kNoData}, {kNoData, 6}};
  sums.positionSums[0][0] = {1, 2, 3};
  // 10.9 and 20.5 become 10 and 20 in the rebuilt colours, because the colours are truncated. The
  // position sums are not used for the vertices.
  sums.colorSums[0][0] = {10.9f, 20.5f, 255.0f};
  sums.colorSums[1][1] = {0, 1, 2};

  // The same heights with corners or edges. Plain rebuilds place cell-centred grids at centres and
  // the others at lower-left corners. The mesh rebuild uses centres for edges too.
  const HeightGrid corners = gridOf({{1, 2}, {3, 4}}, true, 0, 0, 1);
  const HeightGrid edges = gridOf({{1, 2}, {3, 4}}, false, 0, 0, 1);
  const HeightGrid oneCornerEmpty = gridOf({{1, 2}, {kNoData, 4}}, false, 0, 0, 1);
  ScaledFrame frame;
  const Eigen::Vector3d offset(100, 200, 1);
  const Bounds unset{0, 0, 0.5, 0.5, false};
  // With offset (100, 200, 1), the kept corners (0,0,3) and (1,0,4) become (-100,-200,2) and
  // (-99,-200,3).
  const Bounds oneEdge{0, 0, 1, 0.5, true};  // holds (0, 0) and (1, 0) on its edges
  const Bounds convertedBounds{1000, 2000, 1000, 2000, true};

  const std::vector<Case> cases{
      {"grid from a layer: an empty cell gives no vertex, points at the mean positions, mean colours", false,
       [&](LayerPointCloud& t) { ASSERT_TRUE(source->makeGridFromLayer(&t, 1.0, &noOffset)); },
       {{0.4f, 0.3f, 2}, {2.5f, 0.5f, 5}},
       {osg::Vec4ub(150, 25, 4, 255), osg::Vec4ub(7, 7, 7, 255)},
       {},
       {{0, 0.5f, 0.5f}, {1, 0, 0}}},
      {"grid from a layer: displayed colours become true colours", false,
       [&](LayerPointCloud& t) { ASSERT_TRUE(shownByHeight->makeGridFromLayer(&t, 1.0, &noOffset)); },
       {{0.5f, 0.5f, 1}, {1.5f, 0.5f, 2}, {2.5f, 0.5f, 9}},
       shown,
       {}},
      {"keeping the grid: cell centres with the cell heights, mean colours truncated", false,
       [&](LayerPointCloud& t) { t.updateFrom(sums, true); },
       {{11, 23, 4}, {13, 21, 6}},
       {osg::Vec4ub(10, 20, 255, 255), osg::Vec4ub(0, 1, 2, 255)},
       {}},
      {"plain grid, cell-centred: cell centres", false,
       [&](LayerPointCloud& t) { t.updateFromHeightGrid(corners); },
       {{0.5f, 1.5f, 1}, {1.5f, 1.5f, 2}, {0.5f, 0.5f, 3}, {1.5f, 0.5f, 4}},
       std::vector<osg::Vec4ub>(4, kWhite),
       {},
       std::vector<osg::Vec3>(4)},
      {"plain grid, not cell-centred: lower-left corners; unset bounds keep every cell", false,
       [&](LayerPointCloud& t) { t.updateFromHeightGrid(edges, nullptr, nullptr, &unset); },
       {{0, 1, 1}, {1, 1, 2}, {0, 0, 3}, {1, 0, 4}},
       std::vector<osg::Vec4ub>(4, kWhite),
       {}},
      {"plain grid: set bounds keep the cells on their edges, before the offset is taken off", false,
       [&](LayerPointCloud& t) { t.updateFromHeightGrid(edges, &offset, nullptr, &oneEdge); },
       {{-100, -200, 2}, {-99, -200, 3}},
       {},
       {}},
      {"plain grid in geodetic positions: converted, clipped in the frame, cells failing to convert left out",
       false,
       [&](LayerPointCloud& t) {
         LogCapture log;
         // Corners at longitudes -1, 0 and 1. Longitude -1 fails, 0 maps to x 0 outside the
         // bounds, and 1 with height 7 maps to (1000, 2000). Less the offset, that is (900, 1800,
         // 6).
         t.updateFromHeightGrid(gridOf({{5, 6, 7}}, false, -1, 1), &offset, &frame, &convertedBounds);
         EXPECT_TRUE(
             log.contains("WARN - 1 grid cells could not be converted into the coordinate frame and were left out"));
       },
       {{900, 1800, 6}},
       {},
       {}},
      {"grid mesh of 2 x 2 cells", true, [&](LayerPointCloud& t) { t.updateFromWithTris(edges); },
       {{0.5f, 1.5f, 1}, {1.5f, 1.5f, 2}, {0.5f, 0.5f, 3}, {1.5f, 0.5f, 4}},
       std::vector<osg::Vec4ub>(4, kWhite),
       {0, 2, 1, 1, 2, 3}},
      {"grid mesh with one corner empty: three vertices, no triangles", true,
       [&](LayerPointCloud& t) { t.updateFromWithTris(oneCornerEmpty); },
       {{0.5f, 1.5f, 1}, {1.5f, 1.5f, 2}, {1.5f, 0.5f, 4}},
       std::vector<osg::Vec4ub>(3, kWhite),
       {}},
      {"grid without rows: updateFrom", true,
       [&](LayerPointCloud& t) { t.updateFrom(HeightGridWithNormalAndColor(), true); }, {}, {}, {}},
      {"grid without rows: updateFromHeightGrid", true,
       [&](LayerPointCloud& t) { t.updateFromHeightGrid(gridOf({}, true)); }, {}, {}, {}},
      {"grid without columns: updateFromWithTris", true,
       [&](LayerPointCloud& t) { t.updateFromWithTris(gridOf({{}, {}}, true)); }, {}, {}, {}},
  };
  // Each case starts from a new busy target. Vertices, triangles, a cleared selection and
  // consistency are always checked. Colours and normals are checked only when the case gives them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHosts hosts;
    auto target = busyTarget(c.targetHasTriangles);
    c.rebuild(*target);
    EXPECT_EQ(verticesOf(*target), c.vertices);
    if (!c.trueColors.empty()) {
      EXPECT_EQ(trueColorsOf(*target), c.trueColors);
    }
    EXPECT_EQ(gridTrianglesOf(*target), c.triangles);
    EXPECT_EQ(target->getNumSelected(), 0u);
    if (!c.normals.empty()) {
      const osg::Vec3Array* normals = target->getNormals();
      EXPECT_EQ(std::vector<osg::Vec3>(normals->begin(), normals->end()), c.normals);
    }
    expectConsistent(*target);
  }
}

TEST(LayerPointCloudGrids, RefusedGridsMakeNothing) {
  struct Case {
    std::string name;
    double cellSize;
    std::optional<std::uint64_t> memoryMB;
    std::string warning;
  };
  // The cases are NaN and infinity, so a size that fails a plain comparison is refused too.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases{
      {"zero cell size", 0, {}, "WARN - Grid cell size 0 is not a positive number: no grid made"},
      {"negative cell size", -2, {}, "WARN - Grid cell size -2 is not a positive number: no grid made"},
      {"cell size not a number", nan, {}, "WARN - Grid cell size nan is not a positive number: no grid made"},
      {"infinite cell size", inf, {}, "WARN - Grid cell size inf is not a positive number: no grid made"},
      {"more cells on an axis than a grid holds", 1e-7, {},
       "WARN - Grid of 1e+10 x 1e+10 cells of size 1e-07 refused: the grid is left as it was"},
      // The coordinates over the cell size overflow: counts, never "nan".
      {"cells too small for the coordinates", 1e-320, {},
       "WARN - Grid of inf x inf cells of size 9.99989e-321 refused: the grid is left as it was"},
      {"a grid larger than the memory", 0.5, 1,
       "ERROR - Grid of 2000 x 2000 cells of size 0.5 refused: it does not fit in memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHosts hosts;
    // An empty optional leaves the real system memory value in place.
    ScopedSystemInfoOverride memory(c.memoryMB, std::nullopt);
    auto source = cloudOf({{0, 0, 1}, {1000, 1000, 2}}, std::vector<osg::Vec4ub>(2), std::vector<osg::Vec3>(2));
    HeightGridWithNormalAndColor grid = emptyGrid(2, 3);
    grid.fill(7);
    // Each refused size must leave every part of the grid as it was.
    const HeightGridWithNormalAndColor before = grid;
    LogCapture log;
    EXPECT_FALSE(source->createHeightGrid(grid, c.cellSize, nullptr));
    EXPECT_TRUE(log.contains(QString::fromStdString(c.warning))) << log.lines().join("\n").toStdString();
    EXPECT_EQ(grid.nRows, before.nRows);
    EXPECT_EQ(grid.nCols, before.nCols);
    EXPECT_EQ(grid.heights, before.heights);

    // The smoothing and grid-from-layer paths refuse the same sizes. They add no host layer and
    // leave the target's 3 vertices in place.
    EXPECT_FALSE(source->smoothGridCurrentLayer(c.cellSize, 4));
    EXPECT_TRUE(hosts.pointCloud.addedLayers.empty());

    auto target = makeCloud(3);
    EXPECT_FALSE(source->makeGridFromLayer(target.get(), c.cellSize, nullptr));
    EXPECT_EQ(verticesOf(*target).size(), 3u);
  }
}

TEST(LayerPointCloudGrids, GridsOfLayersWithoutPointsOrTargets) {
  FakeHosts hosts;
  auto empty = cloudOf({}, {}, {});
  HeightGridWithNormalAndColor grid = emptyGrid(2, 2);
  // An empty layer still succeeds, with a grid of zero cells and no height rows.
  EXPECT_TRUE(empty->createHeightGrid(grid, 1.0, nullptr));
  EXPECT_EQ(grid.nRows * grid.nCols, 0u);
  EXPECT_TRUE(grid.heights.empty());

  auto target = makeCloud(3);
  // Making a grid from an empty layer also succeeds and empties the target.
  EXPECT_TRUE(empty->makeGridFromLayer(target.get(), 1.0, nullptr));
  EXPECT_TRUE(verticesOf(*target).empty());
  expectConsistent(*target);

  LogCapture log;
  // A null target is refused with an INFO line, not a warning.
  EXPECT_FALSE(empty->makeGridFromLayer(nullptr, 1.0, nullptr));
  EXPECT_TRUE(log.contains("INFO - You need to have a layer to make a grid"));
}

TEST(LayerPointCloudGrids, GridsAlignOnTheWorldOffset) {
  FakeHosts hosts;
  hosts.model.setOffset(Eigen::Vector3d(0.25, 0.5, 0));
  // World x 0.75 .. 2.25, y 1.75: cells of 1 from world 0 .. 3 and 1 .. 2.
  auto source = cloudOf({{0.5f, 1.25f, 1}, {2, 1.25f, 3}}, std::vector<osg::Vec4ub>(2), std::vector<osg::Vec3>(2));
  HeightGridWithNormalAndColor grid;
  ASSERT_TRUE(source->createHeightGrid(grid, 1.0, nullptr));
  // Cells start at world 0 and world 1. In layer coordinates that is x0 0 - 0.25 and y0 1 - 0.5.
  // Three columns cover world 0 to 3, and the middle one is empty.
  EXPECT_DOUBLE_EQ(grid.x0, -0.25);
  EXPECT_DOUBLE_EQ(grid.y0, 0.5);
  EXPECT_EQ(grid.nCols, 3u);
  EXPECT_EQ(grid.nRows, 1u);
  EXPECT_EQ(grid.noDataValue, kNoData);
  EXPECT_EQ(grid.heights, (std::vector<std::vector<double>>{{1, kNoData, 3}}));
  const Eigen::Vector3d own(0, 0, 0);
  // With an explicit zero offset, cells align on layer coordinates and start at layer x 0.
  ASSERT_TRUE(source->createHeightGrid(grid, 1.0, &own));
  EXPECT_DOUBLE_EQ(grid.x0, 0);
  EXPECT_EQ(grid.nCols, 2u);  // x 2 lies on the last cell's outer edge
  EXPECT_EQ(grid.heights, (std::vector<std::vector<double>>{{1, 3}}));
}

TEST(LayerPointCloudGrids, SmoothingRadiusRoundsUpToWholeCells) {
  // Heights along one row of cells of 2: a step the radius smears by its
  // own width.
  std::vector<osg::Vec3> points;
  // Twelve points at x 1, 3, ..., 23, one per cell of size 2. The height steps from 0 to 12 after
  // the sixth.
  for (int c = 0; c < 12; ++c) points.emplace_back(2.0f * float(c) + 1, 1, c < 6 ? 0.0f : 12.0f);
  auto source = cloudOf(points, std::vector<osg::Vec4ub>(points.size(), osg::Vec4ub(9, 9, 9, 255)),
                        std::vector<osg::Vec3>(points.size(), osg::Vec3(0, 0, 1)));
  const auto smoothedHeights = [&](int radius) {
    HeightGridWithNormalAndColor grid;
    EXPECT_TRUE(source->createHeightGrid(grid, 2.0, nullptr));
    grid.smooth(radius);
    return grid.heights[0];
  };
  // These checks make sure radii 2, 3 and 4 really give different rows, so the match below depends
  // on rounding.
  ASSERT_NE(smoothedHeights(3), smoothedHeights(2));
  ASSERT_NE(smoothedHeights(3), smoothedHeights(4));
  // Radius 6 is 3 cells. Radius 5 is 2.5 cells and rounds up to 3, so both must match smooth(3).
  for (double smoothingRadius : {6.0, 5.0}) {
    SCOPED_TRACE(smoothingRadius);
    FakeHosts hosts;
    ASSERT_TRUE(source->smoothGridCurrentLayer(2.0, smoothingRadius));
    ASSERT_EQ(hosts.pointCloud.addedLayers.size(), 1u);
    // The smoothed layer must be added through the host once and made current.
    const auto& [layer, makeCurrent] = hosts.pointCloud.addedLayers[0];
    EXPECT_TRUE(makeCurrent);
    auto* finalMesh = dynamic_cast<LayerPointCloud*>(layer.get());
    ASSERT_NE(finalMesh, nullptr);
    EXPECT_EQ(finalMesh->getName(), "FinalMesh");
    EXPECT_TRUE(finalMesh->isEditable());
    std::vector<double> heights;
    // Both sides are rounded to float, because the layer vertices hold only floats.
    for (const osg::Vec3& v : verticesOf(*finalMesh)) heights.push_back(double(float(v.z())));
    std::vector<double> expected;
    for (double h : smoothedHeights(3)) expected.push_back(double(float(h)));
    EXPECT_EQ(heights, expected);
    EXPECT_EQ(verticesOf(*finalMesh)[0], osg::Vec3(1, 1, 0));  // cell centres
    EXPECT_EQ(trueColorsOf(*finalMesh)[0], osg::Vec4ub(9, 9, 9, 255));
    expectConsistent(*finalMesh);
  }
}

TEST(LayerPointCloudGrids, GridMeshIndexSets) {
  const HeightGrid grid = gridOf({{1, 2}, {3, 4}}, false);
  {
    // makeCloud's point set becomes the triangle set, and no point set remains.
    SCOPED_TRACE("only a point set: it becomes the triangle set");
    auto target = makeCloud(5);
    target->updateFromWithTris(grid);
    EXPECT_EQ(gridTrianglesOf(*target), (std::vector<unsigned>{0, 2, 1, 1, 2, 3}));
    EXPECT_EQ(target->getPrimitiveSet(GL_POINTS), nullptr);
    expectConsistent(*target);
  }
  {
    SCOPED_TRACE("neither set: nothing changes");
    auto target = makeCloud(5);
    osg::Geometry* geometry = target->getGeometry();
    // With every primitive set removed, the mesh rebuild has no set to use and leaves the 5
    // vertices alone.
    geometry->removePrimitiveSet(0, geometry->getNumPrimitiveSets());
    target->updateFromWithTris(grid);
    EXPECT_EQ(verticesOf(*target).size(), 5u);
  }
}

TEST(LayerPointCloudGrids, ResultLayersThroughTheHost) {
  for (bool vertexBuffers : {false, true}) {
    FakeHosts hosts;
    hosts.pointCloud.vertexBuffers = vertexBuffers;
    // The second argument sets isEditable, and a true third argument makes the host add the layer
    // and make it current. The vertexBuffers setting of the host decides isDynamic.
    const std::shared_ptr<LayerPointCloud> added = pointCloudHost().createPointCloudLayer("Grid", false, true);
    ASSERT_EQ(hosts.pointCloud.addedLayers.size(), 1u);
    EXPECT_EQ(hosts.pointCloud.addedLayers[0].first, added);
    EXPECT_TRUE(hosts.pointCloud.addedLayers[0].second);
    EXPECT_EQ(added->getName(), "Grid");
    EXPECT_FALSE(added->isEditable());
    EXPECT_EQ(added->isDynamic(), vertexBuffers);
    EXPECT_NE(added->getBackupColors(), nullptr);
    EXPECT_NE(added->getNormals(), nullptr);
    EXPECT_TRUE(verticesOf(*added).empty());

    // A false third argument creates the layer without adding it to the host's list.
    const std::shared_ptr<LayerPointCloud> apart = pointCloudHost().createPointCloudLayer("Apart", true, false);
    EXPECT_TRUE(apart->isEditable());
    EXPECT_EQ(hosts.pointCloud.addedLayers.size(), 1u);
  }
  // Without a controller: a layer all the same.
  EXPECT_NE(pointCloudHost().createPointCloudLayer("Alone", true, true), nullptr);
}

// A step whose cell size is one of its options names the option: each
// refusal fails the step, so it is one ERROR line with what to change.
TEST(LayerPointCloudGrids, AStepsRefusedGridNamesItsOption) {
  struct Case {
    std::string name;
    double cellSize;
    std::optional<std::uint64_t> memoryMB;
    std::string error;
  };
  const std::vector<Case> cases{
      {"zero cell size", 0, {},
       "ERROR - Grid cell size 0 is not a positive number: no grid made; set the option output.gridCellSize to more "
       "than 0"},
      {"more cells on an axis than a grid holds", 1e-12, {},
       "ERROR - Grid of 1e+15 x 1e+15 cells of size 1e-12 refused: no grid made; the option output.gridCellSize is "
       "too small for this point cloud"},
      {"cells too small for the coordinates", 1e-320, {},
       "ERROR - Grid of inf x inf cells of size 9.99989e-321 refused: no grid made; the option output.gridCellSize "
       "is too small for this point cloud"},
      {"a grid larger than the memory", 0.5, 1,
       "ERROR - Grid of 2000 x 2000 cells of size 0.5 refused: it does not fit in memory; the option "
       "output.gridCellSize is too small for this point cloud"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHosts hosts;
    ScopedSystemInfoOverride memory(c.memoryMB, std::nullopt);
    auto source = cloudOf({{0, 0, 1}, {1000, 1000, 2}}, std::vector<osg::Vec4ub>(2), std::vector<osg::Vec3>(2));
    HeightGridWithNormalAndColor grid = emptyGrid(2, 3);
    LogCapture log;
    // The last argument names the option. Each refusal then becomes an ERROR line ending with
    // advice about that option.
    EXPECT_FALSE(source->createHeightGrid(grid, c.cellSize, nullptr, "output.gridCellSize"));
    // Exactly one WARN or ERROR line may appear. A plain warning alongside the named error would
    // fail this check.
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")), QStringList{QString::fromStdString(c.error)});
    EXPECT_EQ(grid.nCols, 3u);  // as it was
  }
}
