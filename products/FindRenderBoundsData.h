#pragma once
// Which part of a mesh's ground area projects into one photo: the question
// the ortho renderer asks before it builds a height map for that photo.
//
// The mesh is rasterised over a north-aligned search grid (origin at the
// area's south-west corner, `cellSize` cells, nCols x nRows) exactly as
// HeightMap::renderTriangle does; every cell a triangle reaches gives the
// surface point (cell centre x, y; height interpolated along the span) and
// counts as seen when that point lies in front of the camera (depth above 0)
// and its pixel position, truncated toward zero, lies inside the photo. The
// result is the ground extent of the seen cells, whole cells, in the area's
// coordinates; it stays invalid (all zero) when nothing is seen.
//
// Triangles, and whole runs of them, whose reachable cells lie in front of
// the camera and project more than a pixel beyond one image edge are
// skipped without visiting their cells, and those whose reachable cells all
// project inside the photo count as seen without projecting each cell; the
// result is the same as a search of every cell. With TriangleBuckets built
// once for the mesh and the search grid, whole buckets are skipped or taken
// at once, so the cost per photo follows its footprint, not the mesh.

#include "camera/Bounds.h"

#include <Eigen/Core>

#include <cstddef>
#include <mutex>

class TriangleBuckets;

class FindRenderBoundsData {
 public:
  // `vertices`: x y z floats per vertex, `vertexCount` vertices;
  // `triangles`: three vertex indices per triangle, `indexCount` indices.
  // `projection` maps a world point (x, y, z, 1) to homogeneous pixel
  // coordinates with w = -depth (camera/ProjectionMatrix.h). The arrays must
  // outlive the object.
  FindRenderBoundsData(const float* vertices, size_t vertexCount, const unsigned* triangles, size_t indexCount,
                       const Bounds& area, double cellSize, int nCols, int nRows, const Eigen::Matrix4d& projection,
                       int imageWidth, int imageHeight);

  // Searches all triangles on the shared parallel-for pool, then logs
  // "FindRenderBoundsData:" and the result at INFO.
  void run();
  // The same search and result through buckets built for these arrays and
  // this search grid (area.minX, area.minY, cellSize, nCols, nRows); other
  // buckets fall back to run().
  void run(const TriangleBuckets& buckets);
  // The job of run over the triangles [first, end); widens renderBounds
  // under the mutex once at its end. A triangle with an index beyond the
  // vertices or a non-finite corner is skipped.
  void processRange(size_t first, size_t end);

  const float* vertices;
  size_t vertexCount;
  const unsigned* triangles;
  size_t indexCount;
  Bounds area;
  double cellSize;
  int nCols;
  int nRows;
  Eigen::Matrix4d projection;
  int imageWidth;
  int imageHeight;
  Bounds renderBounds;  // the result; invalid until a cell is seen
  std::mutex mutex;     // guards renderBounds

 private:
  // Widens renderBounds, under the mutex, by the cells of rows [minRow,
  // maxRow] and columns [minCol, maxCol]; nothing when maxCol < 0.
  void extendRenderBounds(long long minCol, long long maxCol, long long minRow, long long maxRow);
  void logResult();
};
