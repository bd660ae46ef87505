#include "products/TrianglesReaching.h"

#include "georef/HeightMap.h"

#include <algorithm>
#include <cmath>

std::vector<unsigned> trianglesReaching(const HeightMap& map, const float* vertices, size_t vertexCount,
                                        const unsigned* triangles, size_t indexCount) {
  const double minX = map.x0 - map.cellSize, minY = map.y0 - map.cellSize;
  const double maxX = map.x0 + double(map.nCols + 1) * map.cellSize;
  const double maxY = map.y0 + double(map.nRows + 1) * map.cellSize;
  std::vector<unsigned> kept;
  if (!vertices || !triangles) return kept;
  for (size_t t = 0; t + 2 < indexCount; t += 3) {
    double lowX = INFINITY, lowY = INFINITY, highX = -INFINITY, highY = -INFINITY;
    bool usable = true;
    for (int c = 0; c < 3 && usable; ++c) {
      const unsigned index = triangles[t + size_t(c)];
      usable = index < vertexCount;
      if (!usable) break;
      const float* v = vertices + 3 * size_t(index);
      lowX = std::min(lowX, double(v[0]));
      highX = std::max(highX, double(v[0]));
      lowY = std::min(lowY, double(v[1]));
      highY = std::max(highY, double(v[1]));
    }
    if (usable && highX >= minX && lowX <= maxX && highY >= minY && lowY <= maxY)
      kept.insert(kept.end(), triangles + t, triangles + t + 3);
  }
  return kept;
}
