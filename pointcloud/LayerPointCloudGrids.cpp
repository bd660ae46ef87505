// Averaging a point layer into height grids and rasterising its triangles
// into them.

#include "core/Log.h"
#include "georef/HeightGridWithNormalAndColor.h"
#include "pointcloud/LayerPointCloud.h"

namespace {

// Averages the layer's points into `grid` (heights, and with `sums` the
// normal, colour and position sums): unweighted into the cell holding each
// point, weighted split bilinearly over the four cells around it. Cells no
// point reaches get the no-data value.
void averagePoints(const LayerSimpleGeometry& layer, HeightGrid& grid, HeightGridWithNormalAndColor* sums,
                   bool weighted) {
  LOG_INFO("converting PointCloud to HeightGrid");
  grid.fill(0);
  HeightGrid weights;
  weights.reset(grid, 0);
  const osg::Vec3Array* vertices = layer.getVertices();
  if (!vertices) return;
  const osg::Vec3Array* normals = layer.getNormals();
  const osg::Vec4ubArray* colors = layer.getColorArray();
  if (normals && normals->size() != vertices->size()) normals = nullptr;
  if (colors && colors->size() != vertices->size()) colors = nullptr;
  if (grid.nRows == 0 || grid.nCols == 0) return;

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
      const size_t row = grid.getRow(v.y()), col = grid.getCol(v.x());
      if (sums) {
        sums->addPoint(row, col, v.ptr(), normals ? (*normals)[i].ptr() : nullptr, colors ? (*colors)[i].ptr() : nullptr);
        weights.heights[row][col] += 1;
      } else {
        add(row, col, i, 1.0);
      }
      continue;
    }
    size_t rows[2], cols[2];
    double rowWeights[2], colWeights[2];
    grid.getRowInterpolation(v.y(), rows[0], rowWeights[0], rows[1], rowWeights[1]);
    grid.getColInterpolation(v.x(), cols[0], colWeights[0], cols[1], colWeights[1]);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) add(rows[r], cols[c], i, colWeights[c] * rowWeights[r]);
  }

  for (size_t r = 0; r < grid.nRows; ++r)
    for (size_t c = 0; c < grid.nCols; ++c) {
      const double weight = weights.heights[r][c];
      if (weight == 0) {
        grid.heights[r][c] = grid.noDataValue;
        continue;
      }
      grid.heights[r][c] /= weight;
      if (!sums) continue;
      const float scale = 1.0f / static_cast<float>(weight);
      for (auto* sum : {&sums->normalSums[r][c], &sums->colorSums[r][c], &sums->positionSums[r][c]})
        for (float& component : *sum) component *= scale;
    }
}

}  // namespace

void LayerPointCloud::toHeightGrid(HeightGridWithNormalAndColor& grid, bool weighted) {
  averagePoints(*this, grid, &grid, weighted);
}

void LayerPointCloud::toHeightGridA(HeightGrid& grid, bool weighted) { averagePoints(*this, grid, nullptr, weighted); }

void LayerPointCloud::trianglesToHeightGrid(HeightGrid& grid) {
  const osg::DrawElementsUInt* triangles = getPrimitiveSet(GL_TRIANGLES);
  if (!triangles) {
    LOG_WARN("No trianges in layer");
    return;
  }
  const osg::Vec3Array* vertices = getVertices();
  const size_t vertexCount = vertices ? vertices->size() : 0;
  LOG_INFO("trianglesToHeightGrid, Tris: " << triangles->size() / 3 << " vertices: " << vertexCount);
  for (size_t t = 0; t + 2 < triangles->size(); t += 3) {
    const unsigned a = (*triangles)[t], b = (*triangles)[t + 1], c = (*triangles)[t + 2];
    if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
    grid.addTriangle((*vertices)[a].ptr(), (*vertices)[b].ptr(), (*vertices)[c].ptr());
  }
}
