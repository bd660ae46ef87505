#pragma once
// A mesh's triangles sorted once into a uniform x-y grid of buckets, so that
// the per-photo searches of the ortho renderer (FindRenderBoundsData,
// trianglesReaching) visit the buckets a photo can see instead of every
// triangle of the mesh.
//
// The buckets cut the search grid's extent (below) into squares of about
// equal count; a triangle goes into the bucket holding the centre of its
// x-y box, or the nearest one when the centre lies beyond the extent; a
// bucket keeps its triangle numbers (index list position / 3) in increasing
// order, the box of their corners (which may reach beyond the bucket's own
// square) and the cells of one search grid that its triangles reach, walked
// as the height map's rasteriser walks them (georef/TriangleRowSpans.h).
// Triangles with an index beyond the vertices are in no bucket; those with
// valid indices but a non-finite corner are listed apart, unbucketed.
//
// The search grid is the one of FindRenderBoundsData: origin (originX,
// originY) at the south-west corner, square cells of `cellSize`, nCols x
// nRows. The vertex and index arrays must outlive the buckets and not change.

#include <cstddef>
#include <memory>
#include <vector>

struct TriangleBucket {
  size_t first = 0, end = 0;  // the bucket's triangle numbers: triangleNumbers[first, end)
  // Box of the triangles' corners, in the mesh's coordinates.
  double minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
  // Search-grid cells reached by the triangles, whole numbers; maxColumn < 0
  // when they reach none.
  double minColumn = 0, maxColumn = -1, minRow = 0, maxRow = -1;
};

class TriangleBuckets {
 public:
  // `vertices`: x y z floats per vertex, `vertexCount` vertices;
  // `triangles`: three vertex indices per triangle, `indexCount` indices.
  // Sorts on the shared parallel-for pool. A mesh of more triangles than the
  // parallel-for counts (2^31 - 1) gets no buckets (usable() is false).
  TriangleBuckets(const float* vertices, size_t vertexCount, const unsigned* triangles, size_t indexCount,
                  double originX, double originY, double cellSize, int nCols, int nRows);

  // Whether the buckets were built, for these arrays and this search grid.
  bool builtFor(const float* vertices, size_t vertexCount, const unsigned* triangles, size_t indexCount,
                double originX, double originY, double cellSize, int nCols, int nRows) const;
  bool usable() const { return built; }

  const float* vertices;
  size_t vertexCount;
  const unsigned* triangles;
  size_t indexCount;
  double originX, originY, cellSize;
  int nCols, nRows;

  std::vector<TriangleBucket> buckets;
  std::unique_ptr<unsigned[]> triangleNumbers;  // bucket after bucket
  size_t triangleNumberCount = 0;
  std::vector<unsigned> nonFinite;        // valid indices, a non-finite corner; increasing

 private:
  bool built = false;
};
