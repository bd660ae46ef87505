#include "products/TriangleBuckets.h"

#include "core/ParallelFor.h"
#include "georef/TriangleRowSpans.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>

namespace {

// Triangles per bucket on average: few enough that a bucket on the edge of
// a photo's footprint is cheap to search triangle by triangle, enough that
// the buckets themselves are few.
constexpr double kTrianglesPerBucket = 256;
// Bucket numbers of the triangles in no bucket.
constexpr uint32_t kNoBucket = UINT32_MAX;
constexpr uint32_t kNonFiniteCorner = UINT32_MAX - 1;
// Far more than the rounding of an interpolated span end, in cells.
constexpr double kSpanRounding = 1e-6;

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

  // The buckets cut the search grid's extent; a triangle whose centre lies
  // beyond it goes into the nearest bucket.
  const bool gridUsable = cellSize > 0 && nCols > 0 && nRows > 0;
  const double width = gridUsable ? nCols * cellSize : 0, height = gridUsable ? nRows * cellSize : 0;
  const double wanted = std::max(1.0, std::ceil(double(count) / kTrianglesPerBucket));
  constexpr double kMaxSide = 1 << 14;
  double columns = 1, rows = 1;
  if (width > 0 && height > 0) {
    columns = std::clamp(std::round(std::sqrt(wanted * width / height)), 1.0, kMaxSide);
    rows = std::clamp(std::ceil(wanted / columns), 1.0, kMaxSide);
  }
  const int bucketColumns = int(columns), bucketRows = int(rows);
  const double columnsPerUnit = width > 0 ? columns / width : 0, rowsPerUnit = height > 0 ? rows / height : 0;
  buckets.resize(size_t(bucketColumns) * size_t(bucketRows));
  const size_t bucketCount = buckets.size();

  // Not cleared: every entry is written below, in parallel.
  const std::unique_ptr<uint32_t[]> bucketOf(new uint32_t[std::max<size_t>(triangleCount, 1)]);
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
        const int column = int(std::clamp((x - originX) * columnsPerUnit, 0.0, columns - 1));
        const int row = int(std::clamp((y - originY) * rowsPerUnit, 0.0, rows - 1));
        bucketOf[size_t(t)] = uint32_t(row) * uint32_t(bucketColumns) + uint32_t(column);
      }
    }
  });

  // Counting sort in slices of the triangles, one per thread: slice k's
  // numbers follow slice k - 1's in every bucket, so each bucket's numbers
  // come out in increasing order.
  const size_t slices = parallelForPool().size();
  const auto sliceBegin = [&](size_t k) { return triangleCount * k / slices; };
  std::vector<size_t> place(slices * bucketCount, 0);
  std::vector<std::vector<unsigned>> nonFiniteOfSlice(slices);
  parallelForRange(0, int(slices), [&](int first, int end) {
    for (size_t k = size_t(first); k < size_t(end); ++k)
      for (size_t t = sliceBegin(k); t < sliceBegin(k + 1); ++t) {
        const uint32_t b = bucketOf[t];
        if (b < bucketCount)
          ++place[k * bucketCount + b];
        else if (b == kNonFiniteCorner)
          nonFiniteOfSlice[k].push_back(unsigned(t));
      }
  });
  size_t placed = 0;
  for (size_t b = 0; b < bucketCount; ++b) {
    buckets[b].first = placed;
    for (size_t k = 0; k < slices; ++k) {
      const size_t inSlice = place[k * bucketCount + b];
      place[k * bucketCount + b] = placed;
      placed += inSlice;
    }
    buckets[b].end = placed;
  }
  triangleNumbers.reset(new unsigned[std::max<size_t>(placed, 1)]);
  triangleNumberCount = placed;
  parallelForRange(0, int(slices), [&](int first, int end) {
    for (size_t k = size_t(first); k < size_t(end); ++k)
      for (size_t t = sliceBegin(k); t < sliceBegin(k + 1); ++t) {
        const uint32_t b = bucketOf[t];
        if (b < bucketCount) triangleNumbers[place[k * bucketCount + b]++] = unsigned(t);
      }
  });
  for (const std::vector<unsigned>& slice : nonFiniteOfSlice) nonFinite.insert(nonFinite.end(), slice.begin(), slice.end());

  // Each bucket's box and the search-grid cells its triangles reach. A
  // triangle's cells lie within its box's cell range, so a triangle whose
  // range lies within the bucket's extent found so far cannot widen it and
  // is not walked; the triangles at the box's four ends are walked first to
  // find most of the extent at once.
  const double rowLimit = nRows, columnLimit = nCols;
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
          // Span ends are interpolated between corners, so they lie within
          // the corners' x range up to rounding; rows come from the corners.
          if (std::floor(lowX - 0.5 - kSpanRounding) >= bucket.minColumn &&
              std::floor(highX - 0.5 + kSpanRounding) <= bucket.maxColumn && std::floor(lowY - 0.5) >= bucket.minRow &&
              std::floor(highY - 0.5) <= bucket.maxRow)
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
