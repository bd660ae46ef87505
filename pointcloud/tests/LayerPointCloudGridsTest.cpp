#include "pointcloud/LayerPointCloud.h"

#include "core/testing/LogCapture.h"
#include "georef/HeightGridWithNormalAndColor.h"
#include "pointcloud/tests/TestPointClouds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr double kNoData = -2000;

// A grid of rows x cols unit cells at the origin, heights -2000, sums zero.
HeightGridWithNormalAndColor emptyGrid(size_t rows, size_t cols) {
  HeightGrid geometry;
  geometry.setGeometry(0, 0, cols, rows, 1.0, false);
  HeightGridWithNormalAndColor grid;
  grid.reset(geometry, kNoData);
  return grid;
}

// A point layer with normals and the given points, colours and normals.
std::unique_ptr<TestCloud> cloudOf(const std::vector<osg::Vec3>& points, const std::vector<osg::Vec4ub>& colors,
                                   const std::vector<osg::Vec3>& normals) {
  auto cloud = std::make_unique<TestCloud>(true, true, false, true);
  for (size_t i = 0; i < points.size(); ++i) cloud->addVertex(points[i], false, colors[i], normals[i]);
  return cloud;
}

using Sum3 = HeightGridWithNormalAndColor::Sum3;

}  // namespace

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
    HeightGrid heightsOnly = emptyGrid(c.rows, c.cols);
    cloud->toHeightGridA(heightsOnly, c.weighted);
    EXPECT_EQ(heightsOnly.heights, grid.heights);
  }
}

TEST(LayerPointCloudGrids, DisplayedColoursGoIntoTheGrid) {
  auto cloud = cloudOf({{0.5f, 0.5f, 1}}, {osg::Vec4ub(10, 20, 30, 255)}, {osg::Vec3(0, 0, 1)});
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
  EXPECT_EQ(grid.getNumValidCells(), 6u);
  const std::vector<std::vector<double>> once = grid.heights;
  cloud->trianglesToHeightGrid(grid);
  EXPECT_EQ(grid.heights, once);
}
