#pragma once
// A triangle mesh rasterised into a north-aligned grid of single-precision
// heights that keeps, per cell, the highest surface point: the depth buffer
// of orthophoto rendering, and the raster behind the mesh layers' height-map,
// break-line and volume exports.
//
// Rows are stored south first: row i covers y from y0 + i cellSize to
// y0 + (i + 1) cellSize (the opposite of HeightGrid); column k's centre is at
// x0 + (k + 0.5) cellSize. Every image written from a map is flipped to north
// up. Coordinates are layer coordinates, relative to the world offset that
// the callers pass where a geographic position is needed. An empty cell holds
// kHeightMapEmpty.
//
// One map per rendering; not shared between threads except inside
// renderTriangles, which locks one row at a time.

#include "camera/Bounds.h"
#include "core/BPath.h"

#include <Eigen/Core>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cv {
class Mat;
}

// The empty marker of a cell: the lowest finite float.
constexpr float kHeightMapEmpty = -std::numeric_limits<float>::max();
// What an empty cell becomes in float images and GeoTIFFs.
constexpr float kHeightMapNoData = -2000.0f;

class HeightMap {
 public:
  HeightMap() = default;
  ~HeightMap() = default;
  HeightMap(const HeightMap&) = delete;
  HeightMap& operator=(const HeightMap&) = delete;

  // Fixes the geometry and fills the map with empty cells. With an offset
  // (ox, oy, oz): x0 = floor((ox + minX) / cellSize) cellSize - ox, y0 alike,
  // so that cell edges fall on multiples of the cell size in world
  // coordinates; without one x0 = floor(minX / cellSize) cellSize. nCols =
  // ceil((maxX - x0) / cellSize), nRows alike. Logs "Height map size = (nCols,
  // nRows)" at INFO. False, after a WARN line and leaving the map without
  // rows, when the cell size is not a finite positive number, the bounds or
  // the offset are not finite, or the grid is too large to allocate.
  bool setBounds(const Bounds& bounds, float minHeight, float maxHeight, double cellSize,
                 const Eigen::Vector3d* offset);

  // Rasterises every triangle (indices 3t, 3t+1, 3t+2 of `triangles`, x y z
  // floats per vertex in `vertices`) on the shared parallel-for pool, in
  // bands of rows that each job owns whole, and returns when all are done. A cell keeps the highest height a triangle
  // gives it. A triangle with an index beyond the vertices or a non-finite
  // corner is skipped. The arrays must outlive the call.
  void renderTriangles(const float* vertices, size_t vertexCount, const unsigned* triangles, size_t indexCount);
  // One triangle: every row whose centre lies above gy_b - 1 and at or below
  // gy_t (map units, bottom and top corner), and in it every column whose
  // centre lies right of the span's left end - 1 and at or left of its right
  // end, takes the height interpolated with lerpClamped along the edges and
  // the span when it is higher. Inside renderTriangles a cell whose centre
  // some triangle covers keeps the highest such surface height, and the
  // clamped edge heights of the border cells fill only cells whose centre no
  // triangle covers (the mesh's rim), so heights are those of the surface
  // at the cell centres. True when a cell was raised.
  bool renderTriangle(size_t t);

  // GDAL's six values: [ox + x0, cellSize, 0, top, 0, step] with top = oy +
  // y0 + nRows cellSize and step = -cellSize when northUp, else top = oy + y0
  // and step = cellSize; (ox, oy) from the offset, zero without one.
  std::array<double, 6> getGeoTransform(bool northUp, const Eigen::Vector3d* offset) const;
  // One float band, north up, empty cells -2000, that geo transform with the
  // offset, no-data -2000 and the coordinate system `spatialReferenceWkt`
  // (empty: none) (camera/GeotiffWriter.h). The writer's result.
  bool saveGeotiff(const BPath& path, const Eigen::Vector3d* offset, const std::string& spatialReferenceWkt = {}) const;
  // A one-channel image of nRows x (length of row 0), output row i from map
  // row nRows - 1 - i when `flip` (north up), else map row i. CV_32F: the
  // heights, empty cells -2000. CV_16U: logs "minHeight = " and "maxHeight =
  // " at INFO, then maps minHeight to 1 and maxHeight to 65535 linearly
  // (truncated, limited to 1..65535), empty cells 0; with minHeight equal to
  // maxHeight every filled cell is 1. Another type leaves `image` as it was.
  void toImage(cv::Mat& image, int type, bool flip) const;

  const float* vertices = nullptr;      // set by renderTriangles; not owned
  size_t vertexCount = 0;
  const unsigned* triangles = nullptr;  // not owned
  size_t indexCount = 0;
  double x0 = 0;  // west edge
  double y0 = 0;  // south edge
  size_t nRows = 0;
  size_t nCols = 0;
  double cellSize = 0;
  float minHeight = 0;
  float maxHeight = 0;
  std::vector<std::vector<float>> heights;      // nRows rows, south first
  // When set, renderTriangle holds a row's lock while it raises the row's
  // cells; renderTriangles sets none, as each of its jobs owns whole rows.
  std::unique_ptr<std::mutex[]> rowMutexes;
  // Per cell, row after row of row 0's length; only inside renderTriangles.
  std::unique_ptr<unsigned char[]> centreCovered;

 private:
  // renderTriangle over the rows [rowBegin, rowEnd) only.
  bool renderTriangleRows(size_t t, double rowBegin, double rowEnd);
};

// valueA when a equals b; otherwise the linear value at x with the
// parameter clamped to [0, 1] (never extrapolates past a or b).
// Inline: the rasteriser and the footprint search call it for every cell.
inline double lerpClamped(double a, double valueA, double b, double valueB, double x) {
  if (a == b) return valueA;
  const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
  return valueA + (valueB - valueA) * t;
}

// The x-y extent (valid) of `vertexCount` vertices (x y z floats) and their
// z range; for none a zero, invalid Bounds and minZ = maxZ = 0.
Bounds getVertexBounds(const float* vertices, size_t vertexCount, float& minZ, float& maxZ);
