// Averaging a point layer into height grids and rasterising its triangles
// into them; rebuilding point layers and grid meshes from height grids.

#include "camera/Bounds.h"
#include "core/Log.h"
#include "core/SystemInfo.h"
#include "georef/GeographicCoordinateFrame.h"
#include "georef/HeightGridWithNormalAndColor.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudHost.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Averages the layer's points into `grid` (heights, and with `sums` the
// normal, colour and position sums): unweighted into the cell holding each
// point, weighted split bilinearly over the four cells around it. Cells no
// point reaches get the no-data value.
void averagePoints(const LayerSimpleGeometry& layer, HeightGrid& grid, HeightGridWithNormalAndColor* sums,
                   bool weighted) {
  // Clears the heights so they can be summed, and gives the weights grid the same geometry with
  // every weight 0. Each cell ends as its summed value divided by its summed weight.
  LOG_INFO("converting PointCloud to HeightGrid");
  grid.fill(0);
  HeightGrid weights;
  weights.reset(grid, 0);
  const osg::Vec3Array* vertices = layer.getVertices();
  // With no vertex array, or on the zero-sized grid below, the function returns before the final
  // pass, so the grid keeps the 0 filled in above rather than the no-data value.
  if (!vertices) return;
  const osg::Vec3Array* normals = layer.getNormals();
  const osg::Vec4ubArray* colors = layer.getColorArray();
  // A normal or colour array whose length differs from the vertices' is ignored, so index i never
  // reads past it.
  if (normals && normals->size() != vertices->size()) normals = nullptr;
  if (colors && colors->size() != vertices->size()) colors = nullptr;
  if (grid.nRows == 0 || grid.nCols == 0) return;

  // Adds one point's share to cell (row, col). With `sums` the point's position, normal and colour
  // go into the sum arrays; without it only its height goes into the height grid. In both cases
  // the weight goes into `weights`, the divisor of the final pass.
  const auto add = [&](size_t row, size_t col, size_t i, double weight) {
    const float* vertex = (*vertices)[i].ptr();
    const float* normal = normals ? (*normals)[i].ptr() : nullptr;
    const unsigned char* rgba = colors ? (*colors)[i].ptr() : nullptr;
    if (sums)
      sums->addPointWeighted(row, col, vertex, normal, rgba, weight);
    else
      grid.heights[row][col] += static_cast<double>(vertex[2]) * weight;
    weights.heights[row][col] += weight;
  };
  for (size_t i = 0; i < vertices->size(); ++i) {
    const osg::Vec3& v = (*vertices)[i];
    if (!weighted) {
      // The row comes from y and the column from x. Each point counts fully in the one cell
      // holding it.
      const size_t row = grid.getRow(v.y()), col = grid.getCol(v.x());
      if (sums) {
        // The unweighted sums path calls addPoint, not the weighted add, and counts the point as
        // weight 1 itself.
        sums->addPoint(row, col, v.ptr(), normals ? (*normals)[i].ptr() : nullptr, colors ? (*colors)[i].ptr() : nullptr);
        weights.heights[row][col] += 1;
      } else {
        add(row, col, i, 1.0);
      }
      continue;
    }
    size_t rows[2], cols[2];
    double rowWeights[2], colWeights[2];
    // Each point is spread over the 2 x 2 cells around it, with the product of its row and column
    // weights. For example, row weights 0.4/0.6 and column weights 0.25/0.75 give 0.1, 0.3, 0.15
    // and 0.45.
    grid.getRowInterpolation(v.y(), rows[0], rowWeights[0], rows[1], rowWeights[1]);
    grid.getColInterpolation(v.x(), cols[0], colWeights[0], cols[1], colWeights[1]);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) add(rows[r], cols[c], i, colWeights[c] * rowWeights[r]);
  }

  // Turns sums into means. Two unweighted points of height 10 and 14 in one cell give 24 / 2 = 12.
  // A cell of weight 0 has no point and gets the no-data value, so it is never divided by 0.
  for (size_t r = 0; r < grid.nRows; ++r)
    for (size_t c = 0; c < grid.nCols; ++c) {
      const double weight = weights.heights[r][c];
      if (weight == 0) {
        grid.heights[r][c] = grid.noDataValue;
        continue;
      }
      grid.heights[r][c] /= weight;
      if (!sums) continue;
      // One float reciprocal scales the normal, colour and position sums into means. The mean
      // normal is not rescaled to unit length, and the mean colour stays a 0-255 float until
      // colorByte.
      const float scale = 1.0f / static_cast<float>(weight);
      for (auto* sum : {&sums->normalSums[r][c], &sums->colorSums[r][c], &sums->positionSums[r][c]})
        for (float& component : *sum) component *= scale;
    }
}

}  // namespace

// The same object is both the height grid and the holder of the sums, so the heights and the
// normal, colour and position means land in one grid.
void LayerPointCloud::toHeightGrid(HeightGridWithNormalAndColor& grid, bool weighted) {
  averagePoints(*this, grid, &grid, weighted);
}

// Passes no sums, so only the heights are averaged.
void LayerPointCloud::toHeightGridA(HeightGrid& grid, bool weighted) { averagePoints(*this, grid, nullptr, weighted); }

// Hands each complete index triple to grid.addTriangle; how the triangle is rasterised is up to
// the grid.
void LayerPointCloud::trianglesToHeightGrid(HeightGrid& grid) {
  const osg::DrawElementsUInt* triangles = getPrimitiveSet(GL_TRIANGLES);
  if (!triangles) {
    LOG_WARN("No trianges in layer");
    return;
  }
  const osg::Vec3Array* vertices = getVertices();
  const size_t vertexCount = vertices ? vertices->size() : 0;
  LOG_INFO("trianglesToHeightGrid, Tris: " << triangles->size() / 3 << " vertices: " << vertexCount);
  // Writing `t + 2 < size` instead of `t < size - 2` avoids unsigned underflow when the list has
  // fewer than 3 indices. Any trailing 1 or 2 indices are ignored.
  for (size_t t = 0; t + 2 < triangles->size(); t += 3) {
    const unsigned a = (*triangles)[t], b = (*triangles)[t + 1], c = (*triangles)[t + 2];
    // A triangle that refers past the vertex array is skipped. Without vertices the count is 0, so
    // every triangle is skipped.
    if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
    grid.addTriangle((*vertices)[a].ptr(), (*vertices)[b].ptr(), (*vertices)[c].ptr());
  }
}

// --- Grids from the layer ----------------------------------------------------

namespace {

// The no-data height of the grids made here.
constexpr double kGridNoData = -2000;

// Bytes a cell of an averaging grid takes while it is filled: its height,
// the three sums and the weight of the averaging.
constexpr double kBytesPerAveragingCell =
    sizeof(double) + 3 * sizeof(HeightGridWithNormalAndColor::Sum3) + sizeof(double);

// A mean colour component (0-255 as a float) truncated to a byte.
unsigned char colorByte(float mean) {
  // The negated test also sends NaN to 0, along with negatives and 0. For example, 254.9 becomes
  // 254 and 300 becomes 255.
  if (!(mean > 0)) return 0;
  return mean >= 255.0f ? 255 : static_cast<unsigned char>(mean);
}

}  // namespace

double LayerPointCloud::bytesPerAveragingCell() { return kBytesPerAveragingCell; }

// Checks the cell size, sizes a grid to the layer's vertices, then checks memory, in that order.
// `geometry` is written only when every step passes and is left as it was otherwise. With an
// option name the failures are ERRORs that name the option; without one they are WARNs. The memory
// refusal is always an ERROR.
bool LayerPointCloud::gridGeometryThatFits(HeightGrid& geometry, double cellSize, const Eigen::Vector3d* offset,
                                           double bytesPerCell, const char* cellSizeOption) const {
  // The option the cell size came from, for the advice of a step's ERROR.
  const std::string tooSmall =
      cellSizeOption ? std::string("; the option ") + cellSizeOption + " is too small for this point cloud" : "";
  // Rejects NaN, infinities, 0 and negatives before any grid arithmetic divides by the cell size.
  if (!std::isfinite(cellSize) || cellSize <= 0) {
    if (cellSizeOption)
      LOG_ERROR("Grid cell size " << cellSize << " is not a positive number: no grid made; set the option "
                                  << cellSizeOption << " to more than 0");
    else
      LOG_WARN("Grid cell size " << cellSize << " is not a positive number: no grid made");
    return false;
  }
  HeightGrid sized;
  const osg::Vec3Array* vertices = getVertices();
  if (vertices && !vertices->empty()) {
    std::string why;
    if (!fitGrid(sized, cellSize, offset, why)) {
      if (cellSizeOption)
        LOG_ERROR(why << ": no grid made" << tooSmall);
      else
        LOG_WARN(why << ": the grid is left as it was");
      return false;
    }
  } else {
    // A layer with no points gets a zero-sized grid with the requested cell size, which then
    // passes the memory check with 0 bytes.
    sized.setGeometry(0, 0, 0, 0, cellSize, false);
  }
  // The cell count is multiplied in double so that huge row and column counts cannot overflow
  // size_t before the memory check sees them.
  if (!fitsInHalfPhysicalMemory(double(sized.nRows) * double(sized.nCols) * bytesPerCell)) {
    LOG_ERROR("Grid of " << sized.nCols << " x " << sized.nRows << " cells of size " << cellSize
                         << " refused: it does not fit in memory" << tooSmall);
    return false;
  }
  geometry.copyGeometry(sized);
  return true;
}

bool LayerPointCloud::createHeightGrid(HeightGridWithNormalAndColor& grid, double cellSize,
                                       const Eigen::Vector3d* offset, const char* cellSizeOption) {
  HeightGrid geometry;
  if (!gridGeometryThatFits(geometry, cellSize, offset, kBytesPerAveragingCell, cellSizeOption)) return false;
  // Every cell starts at kGridNoData. Averaging without weights then fills each cell that holds a
  // point.
  grid.reset(geometry, kGridNoData);
  toHeightGrid(grid, false);
  return true;
}

// Averages this layer into a grid and rebuilds `target` from it with each cell's mean position
// (keepGrid false). A null target or a refused grid leaves everything unchanged.
bool LayerPointCloud::makeGridFromLayer(LayerPointCloud* target, double cellSize, const Eigen::Vector3d* offset) {
  if (!target) {
    LOG_INFO("You need to have a layer to make a grid");
    return false;
  }
  HeightGridWithNormalAndColor grid;
  if (!createHeightGrid(grid, cellSize, offset)) return false;
  target->updateFrom(grid, false);
  return true;
}

bool LayerPointCloud::smoothGridCurrentLayer(double cellSize, double smoothingRadius) {
  // The grid comes first, so that a refused one leaves no new layer behind.
  HeightGridWithNormalAndColor grid;
  if (!createHeightGrid(grid, cellSize, nullptr)) return false;
  // The new layer takes this layer's coordinate system before it receives the grid's vertices.
  const std::shared_ptr<LayerPointCloud> finalMesh = pointCloudHost().createPointCloudLayer("FinalMesh", true, true);
  finalMesh->takeCoordinateSystemOf({this});
  // The smoothing radius is converted into a cell count, and the heights are smoothed before the
  // layer is rebuilt at the cell centres (keepGrid true).
  grid.smooth(smoothingRadiusInCells(smoothingRadius, cellSize));
  finalMesh->updateFrom(grid, true);
  return true;
}

// --- The layer from grids ----------------------------------------------------

void LayerPointCloud::endGridRebuild(size_t n, GLenum mode) {
  // Texture coordinates, if present, are padded with (0, 0) or cut to n only when their count
  // differs. The callers must already have sized the other vertex arrays to n. Displayed colours
  // are refreshed last, after every array has its new length.
  if (osg::Vec2Array* texCoords = getTexCoords(); texCoords && texCoords->size() != n) {
    texCoords->resize(n, osg::Vec2(0, 0));
    dirtyTexCoords();
  }
  vertexAttributes.resize(n);
  dropPastVertexCount(n);
  dirtyVertices();
  dirtyNormals();
  dirtyPrimitives(mode);
  dirtyBound();
  updateDisplayedColors();
}

// Row 0 of the grid is the north row, so y = y0 + (nRows - r - 0.5) * cellSize. For example, with
// y0 100, cellSize 2 and 4 rows, row 0 lies at y 107. keepGrid puts each vertex at its cell centre
// with the cell's height; otherwise the cell's mean position is used.
void LayerPointCloud::updateFrom(const HeightGridWithNormalAndColor& grid, bool keepGrid) {
  osg::Vec3Array* vertices = getVertices();
  if (!vertices) return;
  // The k-th kept cell in row-major order becomes vertex k. The arrays are sized to n up front, so
  // n must equal the number of cells the loop below keeps.
  const size_t n = grid.getNumValidCells();
  osg::Vec3Array* normals = getNormals();
  osg::DrawElementsUInt* points = getOrCreatePoints();
  vertices->resize(n);
  if (normals) normals->resize(n);
  if (mBackupColors) mBackupColors->resize(n);
  if (points) points->resize(n);
  selection.assign(n, false);

  size_t k = 0;
  for (size_t r = 0; r < grid.nRows; ++r)
    for (size_t c = 0; c < grid.nCols; ++c) {
      const double height = grid.heights[r][c];
      // An exact comparison, matching the no-data value written by averagePoints.
      if (height == grid.noDataValue) continue;
      const HeightGridWithNormalAndColor::Sum3& position = grid.positionSums[r][c];
      (*vertices)[k] = keepGrid ? osg::Vec3(float(grid.x0 + (double(c) + 0.5) * grid.cellSize),
                                            float(grid.y0 + (double(grid.nRows - r - 1) + 0.5) * grid.cellSize),
                                            float(height))
                                : osg::Vec3(position[0], position[1], position[2]);
      if (normals) {
        const HeightGridWithNormalAndColor::Sum3& normal = grid.normalSums[r][c];
        (*normals)[k] = osg::Vec3(normal[0], normal[1], normal[2]);
      }
      if (mBackupColors) {
        const HeightGridWithNormalAndColor::Sum3& color = grid.colorSums[r][c];
        (*mBackupColors)[k] = osg::Vec4ub(colorByte(color[0]), colorByte(color[1]), colorByte(color[2]), 255);
      }
      // The point list is the identity 0..n-1, so every vertex is drawn.
      if (points) (*points)[k] = static_cast<GLuint>(k);
      ++k;
    }
  if (mBackupColors) mBackupColors->dirty();
  endGridRebuild(n, GL_POINTS);
}

// Rebuilds the layer by appending one vertex per kept cell, so its count is known only at the end.
// Each cell is converted into `frame` if one is given, clipped to `bounds` in those coordinates,
// and only then shifted by `offset`.
void LayerPointCloud::updateFromHeightGrid(const HeightGrid& grid, const Eigen::Vector3d* offset,
                                           GeographicCoordinateFrame* frame, const Bounds* bounds) {
  osg::Vec3Array* vertices = getVertices();
  if (!vertices) return;
  osg::Vec3Array* normals = getNormals();
  osg::DrawElementsUInt* points = getOrCreatePoints();
  vertices->clear();
  if (normals) normals->clear();
  if (mBackupColors) mBackupColors->clear();
  if (points) points->clear();
  selection.clear();

  const bool clip = bounds && bounds->valid;
  size_t unconverted = 0;
  // A cell-centred grid puts vertex c at x0 + (c + 0.5) * cellSize; otherwise the vertex sits on
  // the cell's corner, at x0 + c * cellSize.
  const double centre = grid.cellCentred ? 0.5 : 0.0;
  for (size_t r = 0; r < grid.nRows; ++r)
    for (size_t c = 0; c < grid.nCols; ++c) {
      const double height = grid.heights[r][c];
      if (height == grid.noDataValue) continue;
      Eigen::Vector3d position(grid.x0 + (double(c) + centre) * grid.cellSize,
                               grid.y0 + (double(grid.nRows - r - 1) + centre) * grid.cellSize, height);
      if (frame) {
        position = frame->toFrame(position);
        // Positions the frame cannot convert are counted and left out, and reported in one WARN
        // line after the loop.
        if (position == invalidPosition) {
          ++unconverted;
          continue;
        }
      }
      // The inclusive box test is negated as a whole, so a position with a NaN coordinate fails it
      // and is dropped.
      if (clip && !(bounds->minX <= position.x() && position.x() <= bounds->maxX && bounds->minY <= position.y() &&
                    position.y() <= bounds->maxY))
        continue;
      if (offset) position -= *offset;
      // The point index is pushed before the vertex, so it equals the new vertex's number.
      if (points) points->push_back(static_cast<GLuint>(vertices->size()));
      vertices->push_back(osg::Vec3(float(position.x()), float(position.y()), float(position.z())));
      if (normals) normals->push_back(osg::Vec3(0, 0, 0));
      if (mBackupColors) mBackupColors->push_back(osg::Vec4ub(255, 255, 255, 255));
      selection.push_back(false);
    }
  if (unconverted > 0)
    LOG_WARN(unconverted << " grid cells could not be converted into the coordinate frame and were left out");
  if (mBackupColors) mBackupColors->dirty();
  endGridRebuild(vertices->size(), GL_POINTS);
}

void LayerPointCloud::updateFromWithTris(const HeightGrid& grid) {
  osg::DrawElementsUInt* triangles = getPrimitiveSet(GL_TRIANGLES);
  osg::DrawElementsUInt* points = getPrimitiveSet(GL_POINTS);
  // A layer with only a points set has that set turned into the triangle list. After the swap
  // `points` is null, so no point list is kept.
  if (!triangles && points) {
    points->setMode(GL_TRIANGLES);
    std::swap(triangles, points);
  }
  osg::Vec3Array* vertices = getVertices();
  if (!triangles || !vertices) return;

  const size_t n = grid.getNumValidCells();
  osg::Vec3Array* normals = getNormals();
  vertices->resize(n);
  if (normals) normals->assign(n, osg::Vec3(0, 0, 0));
  if (mBackupColors) mBackupColors->assign(n, osg::Vec4ub(255, 255, 255, 255));
  selection.assign(n, false);
  triangles->clear();
  // Each interior cell starts one square of two triangles, which is 6 indices, so 6n is an upper
  // bound.
  triangles->reserve(6 * n);  // at most one square, two triangles, per vertex
  if (points) {
    points->resize(n);
    for (size_t i = 0; i < n; ++i) (*points)[i] = static_cast<GLuint>(i);
    dirtyPrimitives(GL_POINTS);
  }

  // Vertex numbers of the row above and of this row (kNone: no vertex); a
  // square whose four corners have vertices becomes two triangles, the row
  // above lying north of this one.
  constexpr GLuint kNone = std::numeric_limits<GLuint>::max();
  // Two rolling rows of vertex numbers. Every entry of `here` is rewritten on each row, valid or
  // not, so the swap at the end never leaves stale numbers behind.
  std::vector<GLuint> above(grid.nCols, kNone), here(grid.nCols, kNone);
  GLuint k = 0;
  for (size_t r = 0; r < grid.nRows; ++r) {
    const double y = grid.y0 + (double(grid.nRows - r - 1) + 0.5) * grid.cellSize;
    for (size_t c = 0; c < grid.nCols; ++c) {
      const double height = grid.heights[r][c];
      if (height == grid.noDataValue) {
        here[c] = kNone;
        continue;
      }
      (*vertices)[k] = osg::Vec3(float(grid.x0 + (double(c) + 0.5) * grid.cellSize), float(y), float(height));
      here[c] = k++;
    }
    // Only pairs of adjacent cells in both rows whose four corners all have vertices make
    // triangles.
    if (r > 0)
      for (size_t c = 0; c + 1 < grid.nCols; ++c) {
        const GLuint northWest = above[c], northEast = above[c + 1], southWest = here[c], southEast = here[c + 1];
        if (northWest == kNone || northEast == kNone || southWest == kNone || southEast == kNone) continue;
        // Square NW, NE, SW, SE becomes triangles (NW, SW, NE) and (NE, SW, SE). For example,
        // vertices 5 and 6 above and 9 and 10 here give 5, 9, 6, 6, 9, 10.
        for (GLuint index : {northWest, southWest, northEast, northEast, southWest, southEast})
          triangles->push_back(index);
      }
    std::swap(above, here);
  }
  if (mBackupColors) mBackupColors->dirty();
  endGridRebuild(n, GL_TRIANGLES);
}
