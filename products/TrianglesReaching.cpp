/*
 * Selects the triangles whose x-y box meets a height map's extent widened by one cell. It does
 * this either by testing every triangle or, given buckets, by testing only the triangles of
 * buckets whose box meets that extent. Reach holds the widened extent and tests one triangle at a
 * time. Both overloads return three indices per kept triangle, in increasing triangle order.
 */
#include "products/TrianglesReaching.h"

#include "georef/HeightMap.h"
#include "products/TriangleBuckets.h"

#include <algorithm>
#include <cmath>

namespace {

// The map's extent widened by one cell on every side.
struct Reach {
  double minX, minY, maxX, maxY;

  // Example: x0 = 0, cellSize 2 and nCols 5 give minX = -2 and maxX = 0 + 6 * 2 = 12, which is the
  // map's [0, 10] with one cell added on each side.
  explicit Reach(const HeightMap& map)
      : minX(map.x0 - map.cellSize),
        minY(map.y0 - map.cellSize),
        maxX(map.x0 + double(map.nCols + 1) * map.cellSize),
        maxY(map.y0 + double(map.nRows + 1) * map.cellSize) {}

  // Whether triangle t (first index at 3 t) has valid indices and an x-y
  // box that meets the extent.
  bool reaches(const float* vertices, size_t vertexCount, const unsigned* triangles, size_t t) const {
    double lowX = INFINITY, lowY = INFINITY, highX = -INFINITY, highY = -INFINITY;
    for (int c = 0; c < 3; ++c) {
      const unsigned index = triangles[3 * t + size_t(c)];
      // An index past the vertices drops the whole triangle before any corner is read through it.
      if (index >= vertexCount) return false;
      const float* v = vertices + 3 * size_t(index);
      lowX = std::min(lowX, double(v[0]));
      highX = std::max(highX, double(v[0]));
      lowY = std::min(lowY, double(v[1]));
      highY = std::max(highY, double(v[1]));
    }
    return highX >= minX && lowX <= maxX && highY >= minY && lowY <= maxY;
  }
};

}  // namespace

std::vector<unsigned> trianglesReaching(const HeightMap& map, const float* vertices, size_t vertexCount,
                                        const unsigned* triangles, size_t indexCount) {
  std::vector<unsigned> kept;
  if (!vertices || !triangles) return kept;
  const Reach reach(map);
  // Stops at the last whole triangle: with indexCount 7, t runs over 0 and 1 and the seventh index
  // is ignored.
  for (size_t t = 0; 3 * t + 2 < indexCount; ++t)
    if (reach.reaches(vertices, vertexCount, triangles, t))
      kept.insert(kept.end(), triangles + 3 * t, triangles + 3 * t + 3);
  return kept;
}

std::vector<unsigned> trianglesReaching(const HeightMap& map, const TriangleBuckets& buckets) {
  // Without buckets, the full scan gives the same triangles in the same order.
  if (!buckets.usable())
    return trianglesReaching(map, buckets.vertices, buckets.vertexCount, buckets.triangles, buckets.indexCount);
  const Reach reach(map);
  std::vector<unsigned> numbers;
  const auto test = [&](unsigned t) {
    if (reach.reaches(buckets.vertices, buckets.vertexCount, buckets.triangles, t)) numbers.push_back(t);
  };
  for (const TriangleBucket& bucket : buckets.buckets) {
    if (bucket.first == bucket.end || bucket.maxX < reach.minX || bucket.minX > reach.maxX ||
        bucket.maxY < reach.minY || bucket.minY > reach.maxY)
      continue;
    const auto first = buckets.triangleNumbers.get() + bucket.first;
    const auto end = buckets.triangleNumbers.get() + bucket.end;
    // When a bucket's box lies inside the extent, each of its triangles' boxes lies inside too, so
    // they are taken without testing.
    if (bucket.minX >= reach.minX && bucket.maxX <= reach.maxX && bucket.minY >= reach.minY &&
        bucket.maxY <= reach.maxY)
      numbers.insert(numbers.end(), first, end);  // every box within the extent
    else
      std::for_each(first, end, test);
  }
  // Triangles with a non-finite corner lie in no bucket, so each one is tested on its own.
  std::for_each(buckets.nonFinite.begin(), buckets.nonFinite.end(), test);
  // Buckets are read one after another, so sorting the numbers restores the input order that the
  // scanning overload yields.
  std::sort(numbers.begin(), numbers.end());

  std::vector<unsigned> kept;
  kept.reserve(3 * numbers.size());
  for (const unsigned t : numbers)
    kept.insert(kept.end(), buckets.triangles + 3 * size_t(t), buckets.triangles + 3 * size_t(t) + 3);
  return kept;
}
