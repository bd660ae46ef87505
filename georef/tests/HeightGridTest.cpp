/*
 * Checks HeightGrid and HeightGridWithNormalAndColor through their public members: the bracketing
 * rows and columns used for interpolation, reset, fill and valid-cell counts, the running mean and
 * separable smoothing, triangle rasterisation into cells, grid geometry derived from points, and
 * per-cell accumulation of points. Most grids come from emptyGrid, which sets the geometry on a
 * scratch grid and lets reset copy it and fill every cell with kNoData. The expectations read
 * storage row 0 as the northern row and column 0 as the western one, so y runs against the row
 * index and x runs with the column index.
 */
#include "georef/HeightGrid.h"
#include "georef/HeightGridWithNormalAndColor.h"

#include "core/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Height that marks an empty cell; getNumValidCells counts only cells that differ from it, so a
// height of 0 counts as valid.
constexpr double kNoData = -2000;

// A grid of `rows` x `cols` unit cells at (x0, y0), every cell empty.
HeightGrid emptyGrid(size_t rows, size_t cols, double x0 = 0, double y0 = 0, bool centred = false) {
  // setGeometry only records the layout; reset then copies it and allocates rows x cols cells
  // filled with kNoData.
  HeightGrid geometry;
  geometry.setGeometry(x0, y0, cols, rows, 1.0, centred);
  HeightGrid grid;
  grid.reset(geometry, kNoData);
  return grid;
}

// Expected output of getRowInterpolation or getColInterpolation: two bracketing indices whose
// weights sum to 1, and when the coordinate is clamped both indices are the same and one weight is
// 0.
struct InterpolationCase {
  std::string name;
  bool rows;  // row interpolation, else columns
  bool centred;
  double coordinate;
  size_t index1;
  double weight1;
  size_t index2;
  double weight2;
};

}  // namespace

// A 4 x 5 grid of unit cells at the origin.
TEST(HeightGridInterpolation, BracketingIndicesAndWeights) {
  // Worked case: with 4 centred rows the storage rows' centres lie at y = 3.5, 2.5, 1.5, 0.5, so y
  // = 1.75 sits 0.25 above row 2's centre, giving row 2 weight 0.75 and row 1 weight 0.25.
  // Edge-aligned rows sample at y = 3, 2, 1, 0 instead, so 2.5 splits evenly between rows 1 and 0.
  const std::vector<InterpolationCase> cases{
      {"centred y on the southern centre gives the last storage row", true, true, 0.5, 3, 1, 2, 0},
      {"centred y below the southern centre clamps to the last row", true, true, 0.2, 3, 0, 3, 1},
      {"centred y above the northern centre clamps to row 0", true, true, 3.9, 0, 1, 0, 0},
      {"centred y between centres", true, true, 1.75, 2, 0.75, 1, 0.25},
      {"edge y at the south edge", true, false, 0.0, 3, 1, 2, 0},
      {"edge y below the grid", true, false, -1.0, 3, 0, 3, 1},
      {"edge y on the last sample", true, false, 3.0, 0, 1, 0, 0},
      {"edge y inside", true, false, 2.5, 1, 0.5, 0, 0.5},
      {"centred x on column 0's centre", false, true, 0.5, 0, 1, 1, 0},
      {"centred x left of the grid", false, true, -3.0, 0, 0, 0, 1},
      {"centred x beyond the eastern centre", false, true, 4.6, 4, 1, 4, 0},
      {"edge x inside, columns not flipped", false, false, 1.25, 1, 0.75, 2, 0.25},
  };
  for (const InterpolationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const HeightGrid grid = emptyGrid(4, 5, 0, 0, c.centred);
    // Out-of-range starting values, so an output the method leaves unwritten fails the
    // expectations.
    size_t i1 = 99, i2 = 99;
    double w1 = -1, w2 = -1;
    if (c.rows)
      grid.getRowInterpolation(c.coordinate, i1, w1, i2, w2);
    else
      grid.getColInterpolation(c.coordinate, i1, w1, i2, w2);
    EXPECT_EQ(i1, c.index1);
    EXPECT_DOUBLE_EQ(w1, c.weight1);
    EXPECT_EQ(i2, c.index2);
    EXPECT_DOUBLE_EQ(w2, c.weight2);
  }
}

TEST(HeightGridCells, ResetFillAndCountValidCells) {
  HeightGrid geometry;
  geometry.setGeometry(2, 3, 4, 2, 0.5, true);
  HeightGrid grid;
  // Seven stale rows show that reset replaces the old heights rather than keeping them.
  grid.heights.assign(7, std::vector<double>(1, 1.0));
  grid.reset(geometry, kNoData);
  EXPECT_EQ(grid.x0, 2);
  EXPECT_EQ(grid.y0, 3);
  EXPECT_EQ(grid.cellSize, 0.5);
  EXPECT_TRUE(grid.cellCentred);
  EXPECT_EQ(grid.noDataValue, kNoData);
  ASSERT_EQ(grid.heights.size(), 2u);
  for (const auto& row : grid.heights) EXPECT_EQ(row, std::vector<double>(4, kNoData));
  EXPECT_EQ(grid.getNumValidCells(), 0u);
  grid.heights[1][3] = 5;
  grid.heights[0][0] = 0;
  EXPECT_EQ(grid.getNumValidCells(), 2u);
  // fill writes every cell but keeps noDataValue, so all 8 cells now count as valid.
  grid.fill(7);
  EXPECT_EQ(grid.noDataValue, kNoData);
  EXPECT_EQ(grid.getNumValidCells(), 8u);
  HeightGrid copy;
  // copyGeometry takes the layout only; the copy's heights stay unallocated.
  copy.copyGeometry(grid);
  EXPECT_EQ(copy.nRows, 2u);
  EXPECT_EQ(copy.nCols, 4u);
  EXPECT_TRUE(copy.heights.empty());
}

TEST(HeightGridMean, RunningMeanCases) {
  const double n = kNoData;
  struct Case {
    std::string name;
    std::vector<double> input;
    int radius;
    std::vector<double> expected;
  };
  // Each output is the mean of the valid inputs within radius positions, the window clipped at
  // both ends. For {2, n, 4, n} with radius 1, position 1 averages 2 and 4 to 3 and position 3
  // sees only 4; a window with no valid input yields kNoData.
  const std::vector<Case> cases{
      {"radius 0 keeps the input and its holes", {1, n, 3}, 0, {1, n, 3}},
      {"window clipped at the ends", {1, 2, 3, 4}, 1, {1.5, 2, 3, 3.5}},
      {"holes left out of the mean", {2, n, 4, n}, 1, {2, 3, 4, 4}},
      {"an all-empty window gives no data", {n, n, n, 6}, 1, {n, n, 6, 6}},
      {"empty sequence", {}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Prefilled with 123 so every position must be overwritten.
    std::vector<double> output(c.input.size(), 123);
    mean1d(c.input, output, c.radius, kNoData);
    EXPECT_EQ(output, c.expected);
  }
}

TEST(HeightGridMean, SizeMismatchIsLoggedAndLeavesTheOutput) {
  LogCapture log;
  std::vector<double> output{9, 9};
  // A 3-element input against a 2-element output is only logged; the output keeps its 9s.
  mean1d({1, 2, 3}, output, 1, kNoData);
  EXPECT_TRUE(log.contains("INFO - Error: mean1d size mismatch: 3 != 2"));
  EXPECT_EQ(output, (std::vector<double>{9, 9}));
}

TEST(HeightGridSmooth, MeansOverValidNeighboursAndKeepsHoles) {
  {
    SCOPED_TRACE("a lone valid cell keeps its value, the rest stays empty");
    HeightGrid grid = emptyGrid(5, 5);
    grid.heights[2][2] = 7;
    LogCapture log;
    // With radius 1 the lone cell's windows hold only itself, so its value stays and its empty
    // neighbours stay empty.
    grid.smooth(1);
    EXPECT_TRUE(log.contains("INFO - Smoothing Grid"));
    EXPECT_EQ(grid.heights[2][2], 7);
    EXPECT_EQ(grid.getNumValidCells(), 1u);
  }
  {
    SCOPED_TRACE("separable mean, row pass then column pass");
    HeightGrid grid = emptyGrid(2, 3);
    grid.heights = {{0, 3, kNoData}, {6, 9, 12}};
    // Column pass: (1.5 + 7.5) / 2 = 4.5 and (1.5 + 9) / 2 = 5.25; the hole at row 0, column 2
    // stays kNoData although the row pass produced 3 there.
    grid.smooth(1);
    // Row pass: {1.5, 1.5, 3}, {7.5, 9, 10.5}; column pass averages the two rows.
    EXPECT_EQ(grid.heights[0][0], 4.5);
    EXPECT_EQ(grid.heights[0][1], 5.25);
    EXPECT_EQ(grid.heights[0][2], kNoData);
    EXPECT_EQ(grid.heights[1][2], 6.75);
  }
}

TEST(HeightGridRaster, TriangleCases) {
  struct Case {
    std::string name;
    std::vector<std::array<float, 3>> triangles;  // three vertices per triangle
    // Expected cells as (storage row, column, height); every other cell empty.
    std::vector<std::array<double, 3>> cells;
  };
  // Unit cells on a 4 x 4 grid at the origin: cell centres at 0.5, 1.5, ...
  const std::vector<Case> cases{
      {"a plane covers the centres inside, right ends on a centre excluded",
       {{0.5f, 0.5f, 0}, {3.5f, 0.5f, 3}, {0.5f, 3.5f, 0}},
       {{3, 0, 0}, {3, 1, 1}, {3, 2, 2}, {2, 0, 0}, {2, 1, 1}, {1, 0, 0}}},
      // The shared edge runs from (2, 0.5) to (2, 2.5), between centres:
      // column 1 belongs to the first triangle, column 2 to the second, and
      // the centres west of the first one's sloping edge to neither.
      {"two triangles sharing an edge: each cell from the one holding its centre",
       {{0.5f, 0.5f, 1}, {2, 0.5f, 1}, {2, 2.5f, 1}, {2, 0.5f, 5}, {3.5f, 0.5f, 5}, {2, 2.5f, 5}},
       {{3, 0, 1}, {3, 1, 1}, {3, 2, 5}, {2, 1, 1}, {2, 2, 5}}},
      {"the same two the other way round",
       {{2, 0.5f, 5}, {3.5f, 0.5f, 5}, {2, 2.5f, 5}, {0.5f, 0.5f, 1}, {2, 0.5f, 1}, {2, 2.5f, 1}},
       {{3, 0, 1}, {3, 1, 1}, {3, 2, 5}, {2, 1, 1}, {2, 2, 5}}},
      {"a triangle south of the grid writes nothing", {{0.5f, -3, 1}, {3, -2, 1}, {1, -0.7f, 1}}, {}},
      {"a triangle north of the grid writes nothing", {{0.5f, 4.2f, 1}, {3, 5, 1}, {1, 6, 1}}, {}},
      {"past the west edge: written from column 0 on its true span",
       {{-1.5f, 0.5f, 0}, {1.5f, 0.5f, 3}, {1.5f, 0.6f, 3}},
       {{3, 0, 2}}},
      // The edge from (0.5, 1.5) to (2.5, 1.5) lies on the centres of grid
      // row 1: they belong to the triangle north of it.
      {"centres on a horizontal edge belong to the triangle north of it",
       {{0.5f, 0.5f, 0}, {0.5f, 1.5f, 2}, {2.5f, 1.5f, 6}, {0.5f, 1.5f, 2}, {2.5f, 1.5f, 6}, {0.5f, 3.5f, 2}},
       {{2, 0, 2}, {2, 1, 4}, {1, 0, 2}}},
      {"a triangle of zero area along a row covers nothing", {{0.5f, 2.5f, 1}, {2.5f, 2.5f, 3}, {1.5f, 2.5f, 9}}, {}},
      {"a triangle of zero area along a column covers nothing", {{1.2f, 0.5f, 4}, {1.2f, 2.5f, 8}, {1.2f, 1.5f, 6}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeightGrid grid = emptyGrid(4, 4);
    // Triangles are read three vertices at a time; a trailing incomplete triple is skipped.
    for (size_t t = 0; t + 2 < c.triangles.size(); t += 3)
      grid.addTriangle(c.triangles[t].data(), c.triangles[t + 1].data(), c.triangles[t + 2].data());
    HeightGrid expected = emptyGrid(4, 4);
    // Expected cells are in storage coordinates, so row 3 is the southern row with centres at y =
    // 0.5.
    for (const auto& cell : c.cells) expected.heights[size_t(cell[0])][size_t(cell[1])] = cell[2];
    for (size_t r = 0; r < 4; ++r)
      for (size_t col = 0; col < 4; ++col) {
        SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(col));
        // A tolerance because the vertices are floats while the heights are doubles.
        EXPECT_NEAR(grid.heights[r][col], expected.heights[r][col], 1e-6);
      }
  }
}

TEST(HeightGridGeometry, ComputeGridGeometryCases) {
  struct Case {
    std::string name;
    std::vector<double> xyz;
    double cellSize;
    double x0, y0;
    size_t nCols, nRows;
  };
  // Worked case: x from 0.5 to 3.2 with cell size 1 gives x0 = 0 and 4 columns; y from -1.5 to 2.1
  // gives y0 = -2 and 5 rows. A maximum already on a multiple adds no cell, so x from -1 to 3 at
  // 0.5 gives 8 columns.
  const std::vector<Case> cases{
      {"no points: a grid at the origin without cells", {}, 2, 0, 0, 0, 0},
      {"a point on a cell multiple lies on the last cell's edge", {2, 4, 9}, 2, 2, 4, 0, 0},
      {"points between multiples", {0.5, -1.5, 0, 3.2, 2.1, 5}, 1, 0, -2, 4, 5},
      {"a maximum on a multiple ends the grid there", {-1, 0, 0, 3, 1, 0}, 0.5, -1, 0, 8, 2},
      {"a cell size that is not positive gives no cells", {0, 0, 0, 5, 5, 0}, 0, std::nan(""), std::nan(""), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flat array holds x, y, z per point, so its size over 3 is the point count.
    const HeightGrid grid = computeGridGeometry(c.xyz.data(), c.xyz.size() / 3, c.cellSize);
    // For a non-positive cell size the origin is left unchecked; only the zero cell counts are
    // expected.
    if (!std::isnan(c.x0)) {
      EXPECT_EQ(grid.x0, c.x0);
      EXPECT_EQ(grid.y0, c.y0);
    }
    EXPECT_EQ(grid.nCols, c.nCols);
    EXPECT_EQ(grid.nRows, c.nRows);
    EXPECT_EQ(grid.cellSize, c.cellSize);
    EXPECT_FALSE(grid.cellCentred);
    EXPECT_TRUE(grid.heights.empty());
  }
}

TEST(HeightGridWithNormalAndColorSums, ResetAndAddPoints) {
  HeightGrid geometry;
  geometry.setGeometry(0, 0, 3, 2, 1, false);
  HeightGridWithNormalAndColor grid;
  // reset also sizes the normal, colour and position sums to the 2 x 3 cells, all zero.
  grid.reset(geometry, 0);
  ASSERT_EQ(grid.normalSums.size(), 2u);
  ASSERT_EQ(grid.colorSums[1].size(), 3u);
  EXPECT_EQ(grid.positionSums[1][2], (HeightGridWithNormalAndColor::Sum3{0, 0, 0}));

  const float vertex[3] = {1.5f, 0.5f, 4}, normal[3] = {0, 0, 1};
  const unsigned char rgba[4] = {10, 20, 30, 255};
  grid.addPoint(1, 1, vertex, normal, rgba);
  grid.addPointWeighted(1, 1, vertex, normal, rgba, 0.5);
  grid.addPoint(0, 2, vertex, nullptr, nullptr);
  // Heights sum each point's z times its weight: 4 from addPoint plus 0.5 x 4 from
  // addPointWeighted gives 6, and the other sums grow the same way, e.g. colour 10 + 5 = 15.
  EXPECT_DOUBLE_EQ(grid.heights[1][1], 6);
  EXPECT_EQ(grid.normalSums[1][1], (HeightGridWithNormalAndColor::Sum3{0, 0, 1.5f}));
  EXPECT_EQ(grid.colorSums[1][1], (HeightGridWithNormalAndColor::Sum3{15, 30, 45}));
  EXPECT_EQ(grid.positionSums[1][1], (HeightGridWithNormalAndColor::Sum3{2.25f, 0.75f, 6}));
  // Null normal and colour leave those sums at zero while height and position still accumulate.
  EXPECT_DOUBLE_EQ(grid.heights[0][2], 4);
  EXPECT_EQ(grid.normalSums[0][2], (HeightGridWithNormalAndColor::Sum3{0, 0, 0}));
  EXPECT_EQ(grid.colorSums[0][2], (HeightGridWithNormalAndColor::Sum3{0, 0, 0}));
  EXPECT_EQ(grid.positionSums[0][2], (HeightGridWithNormalAndColor::Sum3{1.5f, 0.5f, 4}));
}
