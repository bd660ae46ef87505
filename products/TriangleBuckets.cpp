#include "products/TriangleBuckets.h"

#include "core/ParallelFor.h"
#include "georef/TriangleRowSpans.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

namespace {

// Triangles per bucket on average: few enough that a bucket on the edge of
// a photo's footprint is cheap to search triangle by triangle, enough that
// the buckets themselves are few.
constexpr double kTrianglesPerBucket = 256;
// Bucket numbers of the triangles in no bucket.
constexpr uint32_t kNoBucket = UINT32_MAX;
constexpr uint32_t kNonFiniteCorner = UINT32_MAX - 1;

struct CentreRange {
  double minX = std::numeric_limits<double>::infinity();
  double minY = minX;
  double maxX = -minX, maxY = -minX;
};

}  // namespace

TriangleBuckets::TriangleBuckets(const float* vertices_, size_t vertexCount_, const unsigned* triangles_,
                                 size_t indexCount_, double originX_, double originY_, double cellSize_, int nCols_,
                                 int nRows_)
    : vertices(vertices_),
      vertexCount(vertexCount_),
      triangles(triangles_),
      indexCount(indexCount_),
      originX(originX_),
      originY(originY_),
      cellSize(cellSize_),
      nCols(nCols_),
      nRows(nRows_) {
  const size_t triangleCount = vertices && triangles ? indexCount / 3 : 0;
  if (triangleCount > size_t(INT_MAX)) return;
  const int count = int(triangleCount);

  // The x-y box of triangle t; false for an index beyond the vertices, and
  // `finite` false for a non-finite corner.
  const auto box = [this](size_t t, double& lowX, double& lowY, double& highX, double& highY, bool& finite) {
    lowX = lowY = INFINITY;
    highX = highY = -INFINITY;
    finite = true;
    for (int c = 0; c < 3; ++c) {
      const unsigned index = triangles[3 * t + size_t(c)];
      if (index >= vertexCount) return false;
      const float* v = vertices + 3 * size_t(index);
      finite = finite && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
      lowX = std::min(lowX, double(v[0]));
      highX = std::max(highX, double(v[0]));
      lowY = std::min(lowY, double(v[1]));
      highY = std::max(highY, double(v[1]));
    }
    return true;
  };

  // The range of the box centres fixes the bucket grid.
  CentreRange range;
  std::mutex rangeMutex;
  parallelForRange(0, count, [&](int first, int end) {
    CentreRange local;
    for (int t = first; t < end; ++t) {
      double lowX, lowY, highX, highY;
      bool finite;
      if (!box(size_t(t), lowX, lowY, highX, highY, finite) || !finite) continue;
      const double x = 0.5 * (lowX + highX), y = 0.5 * (lowY + highY);
      local.minX = std::min(local.minX, x);
      local.maxX = std::max(local.maxX, x);
      local.minY = std::min(local.minY, y);
      local.maxY = std::max(local.maxY, y);
    }
    std::lock_guard<std::mutex> lock(rangeMutex);
    range.minX = std::min(range.minX, local.minX);
    range.maxX = std::max(range.maxX, local.maxX);
    range.minY = std::min(range.minY, local.minY);
    range.maxY = std::max(range.maxY, local.maxY);
  });

  const double wanted = std::max(1.0, std::ceil(double(count) / kTrianglesPerBucket));
  const double width = range.maxX - range.minX, height = range.maxY - range.minY;
  constexpr double kMaxSide = 1 << 14;
  double columns = 1, rows = 1;
  if (width > 0 && height > 0) {
    columns = std::clamp(std::round(std::sqrt(wanted * width / height)), 1.0, kMaxSide);
    rows = std::clamp(std::ceil(wanted / columns), 1.0, kMaxSide);
  } else if (width > 0) {
    columns = std::min(wanted, kMaxSide);
  } else if (height > 0) {
    rows = std::min(wanted, kMaxSide);
  }
  const int bucketColumns = int(columns), bucketRows = int(rows);
  const double columnsPerUnit = width > 0 ? columns / width : 0, rowsPerUnit = height > 0 ? rows / height : 0;

  std::vector<uint32_t> bucketOf(triangleCount);
  parallelForRange(0, count, [&](int first, int end) {
    for (int t = first; t < end; ++t) {
      double lowX, lowY, highX, highY;
      bool finite;
      if (!box(size_t(t), lowX, lowY, highX, highY, finite)) {
        bucketOf[size_t(t)] = kNoBucket;
      } else if (!finite) {
        bucketOf[size_t(t)] = kNonFiniteCorner;
      } else {
        const double x = 0.5 * (lowX + highX), y = 0.5 * (lowY + highY);
        const int column = std::min(bucketColumns - 1, int((x - range.minX) * columnsPerUnit));
        const int row = std::min(bucketRows - 1, int((y - range.minY) * rowsPerUnit));
        bucketOf[size_t(t)] = uint32_t(row) * uint32_t(bucketColumns) + uint32_t(column);
      }
    }
  });

  // Counting sort: each bucket's numbers come out in increasing order.
  buckets.resize(size_t(bucketColumns) * size_t(bucketRows));
  std::vector<size_t> fill(buckets.size() + 1, 0);
  for (uint32_t b : bucketOf)
    if (b < buckets.size()) ++fill[b + 1];
  for (size_t b = 0; b < buckets.size(); ++b) {
    fill[b + 1] += fill[b];
    buckets[b].first = fill[b];
    buckets[b].end = fill[b + 1];
  }
  triangleNumbers.resize(fill.back());
  for (size_t t = 0; t < triangleCount; ++t) {
    const uint32_t b = bucketOf[t];
    if (b < buckets.size())
      triangleNumbers[fill[b]++] = unsigned(t);
    else if (b == kNonFiniteCorner)
      nonFinite.push_back(unsigned(t));
  }

  // Each bucket's box and the search-grid cells its triangles reach. A
  // triangle's cells lie within a cell of its box's cell range, so a
  // triangle whose widened range lies within the bucket's extent found so
  // far cannot widen it and is not walked; the triangles at the box's four
  // ends are walked first to find most of the extent at once.
  const double rowLimit = nRows, columnLimit = nCols;
  const bool gridUsable = cellSize > 0 && nCols > 0 && nRows > 0;
  const auto gridCorners = [this](size_t t, GridCorner (&corners)[3]) {
    for (int c = 0; c < 3; ++c) {
      const float* v = vertices + 3 * size_t(triangles[3 * t + size_t(c)]);
      corners[c] = {(v[0] - originX) / cellSize, (v[1] - originY) / cellSize, v[2]};
    }
  };
  parallelForBlocks(0, int(buckets.size()), 16, [&](int first, int end) {
    for (int b = first; b < end; ++b) {
      TriangleBucket& bucket = buckets[size_t(b)];
      if (bucket.first == bucket.end) continue;
      bucket.minX = bucket.minY = bucket.minZ = INFINITY;
      bucket.maxX = bucket.maxY = bucket.maxZ = -INFINITY;
      size_t ends[4] = {bucket.first, bucket.first, bucket.first, bucket.first};  // west, east, south, north
      for (size_t n = bucket.first; n < bucket.end; ++n) {
        const size_t t = triangleNumbers[n];
        for (int c = 0; c < 3; ++c) {
          const float* v = vertices + 3 * size_t(triangles[3 * t + size_t(c)]);
          if (double(v[0]) < bucket.minX) ends[0] = n;
          if (double(v[0]) > bucket.maxX) ends[1] = n;
          if (double(v[1]) < bucket.minY) ends[2] = n;
          if (double(v[1]) > bucket.maxY) ends[3] = n;
          bucket.minX = std::min(bucket.minX, double(v[0]));
          bucket.maxX = std::max(bucket.maxX, double(v[0]));
          bucket.minY = std::min(bucket.minY, double(v[1]));
          bucket.maxY = std::max(bucket.maxY, double(v[1]));
          bucket.minZ = std::min(bucket.minZ, double(v[2]));
          bucket.maxZ = std::max(bucket.maxZ, double(v[2]));
        }
      }
      if (!gridUsable) continue;
      bucket.minColumn = bucket.minRow = INFINITY;
      const auto walk = [&](size_t n, bool prune) {
        GridCorner corners[3];
        gridCorners(triangleNumbers[n], corners);
        if (prune) {
          double lowX = INFINITY, highX = -INFINITY, lowY = INFINITY, highY = -INFINITY;
          for (const GridCorner& c : corners) {
            lowX = std::min(lowX, c.gx);
            highX = std::max(highX, c.gx);
            lowY = std::min(lowY, c.gy);
            highY = std::max(highY, c.gy);
          }
          if (std::floor(lowX - 0.5) - 1 >= bucket.minColumn && std::floor(highX - 0.5) + 1 <= bucket.maxColumn &&
              std::floor(lowY - 0.5) - 1 >= bucket.minRow && std::floor(highY - 0.5) + 1 <= bucket.maxRow)
            return;
        }
        forEachTriangleRowSpan(corners, rowLimit, columnLimit, [&bucket](const TriangleRowSpan& span) {
          bucket.minRow = std::min(bucket.minRow, span.row);
          bucket.maxRow = std::max(bucket.maxRow, span.row);
          bucket.minColumn = std::min(bucket.minColumn, span.firstColumn);
          bucket.maxColumn = std::max(bucket.maxColumn, span.columnEnd - 1);
        });
      };
      for (const size_t n : ends) walk(n, false);
      for (size_t n = bucket.first; n < bucket.end; ++n) walk(n, true);
    }
  });
  built = true;
}

bool TriangleBuckets::builtFor(const float* vertices_, size_t vertexCount_, const unsigned* triangles_,
                               size_t indexCount_, double originX_, double originY_, double cellSize_, int nCols_,
                               int nRows_) const {
  return built && vertices == vertices_ && vertexCount == vertexCount_ && triangles == triangles_ &&
         indexCount == indexCount_ && originX == originX_ && originY == originY_ && cellSize == cellSize_ &&
         nCols == nCols_ && nRows == nRows_;
}
