/*
 * Builds and fills a height raster from a triangle mesh. setBounds aligns and allocates the grid.
 * renderTriangles stores the mesh pointers, bins triangles into row bands and rasterises each band
 * through renderTriangleRows, which keeps the highest height per cell. The coverage flags exist
 * only while renderTriangles runs; they let surface heights at cell centres win over edge heights.
 * getGeoTransform, saveGeotiff and toImage then export the result, flipped to north up.
 */
#include "georef/HeightMap.h"

#include "camera/GeotiffWriter.h"
#include "core/Log.h"
#include "core/ParallelFor.h"
#include "core/SystemInfo.h"
#include "georef/TriangleRowSpans.h"

#include <opencv2/core/mat.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace {

// Row bands of the parallel rasterisation per pool thread: more bands than
// threads, so a thread slowed by other work holds the pass up little.
constexpr size_t kBandsPerThread = 4;
// Rows per block when the coverage flags are cleared.
constexpr int kRowsPerClearBlock = 64;

// The largest map the machine can hold: its cells may take at most half the
// physical memory (a quarter of 2^40 cells when the memory is unknown).
double maxCellCount() {
  const std::uint64_t memoryMB = totalPhysicalMemoryMB();
  // Zero memory means the size is unknown, and the fixed fallback from the comment above applies.
  if (memoryMB == 0) return double(std::uint64_t(1) << 38);
  // Half the bytes divided by the four bytes of a float cell: 16384 MB gives 16384 * 1048576 / 2 /
  // 4 = 2^31 cells.
  return double(memoryMB) * 1024.0 * 1024.0 / 2.0 / sizeof(float);
}

}  // namespace

Bounds getVertexBounds(const float* vertices, size_t vertexCount, float& minZ, float& maxZ) {
  Bounds bounds;
  minZ = maxZ = 0;
  if (!vertices || vertexCount == 0) return bounds;
  // Seeded from vertex 0, so the loop can start at vertex 1.
  float minX = vertices[0], maxX = vertices[0], minY = vertices[1], maxY = vertices[1];
  minZ = maxZ = vertices[2];
  for (size_t i = 1; i < vertexCount; ++i) {
    const float* v = vertices + 3 * i;
    minX = std::min(minX, v[0]);
    maxX = std::max(maxX, v[0]);
    minY = std::min(minY, v[1]);
    maxY = std::max(maxY, v[1]);
    minZ = std::min(minZ, v[2]);
    maxZ = std::max(maxZ, v[2]);
  }
  bounds.extend(minX, minY);
  bounds.extend(maxX, maxY);
  return bounds;
}

bool HeightMap::setBounds(const Bounds& bounds, float minZ, float maxZ, double size, const Eigen::Vector3d* offset) {
  // Cleared first, so that every failing return leaves the map with no rows.
  heights.clear();
  nRows = nCols = 0;
  if (!std::isfinite(size) || size <= 0) {
    LOG_WARN("Height map: the cell size " << size << " is not a positive number");
    return false;
  }
  const double ox = offset ? offset->x() : 0.0;
  const double oy = offset ? offset->y() : 0.0;
  // With ox = 500000, minX = -12.3 and size 1: floor(499987.7) = 499987, so originX = -13 and the
  // west edge falls on the whole world coordinate 499987.
  const double originX = std::floor((ox + bounds.minX) / size) * size - ox;
  const double originY = std::floor((oy + bounds.minY) / size) * size - oy;
  // Continuing that example, maxX = 10.2 gives ceil(23.2) = 24 columns.
  const double columns = std::ceil((bounds.maxX - originX) / size);
  const double rows = std::ceil((bounds.maxY - originY) / size);
  if (!std::isfinite(originX) || !std::isfinite(originY) || !std::isfinite(columns) || !std::isfinite(rows) ||
      columns < 0 || rows < 0) {
    LOG_WARN("Height map: the extent " << bounds << " with cell size " << size << " is not finite");
    return false;
  }
  // Compared in double before any cast to size_t, so a huge product cannot wrap around.
  if (columns * rows > maxCellCount()) {
    LOG_WARN("Height map: " << columns << " x " << rows << " cells of size " << size << " are too many");
    return false;
  }
  x0 = originX;
  y0 = originY;
  minHeight = minZ;
  maxHeight = maxZ;
  cellSize = size;
  const size_t newCols = static_cast<size_t>(columns);
  const size_t newRows = static_cast<size_t>(rows);
  LOG_INFO("Height map size = (" << newCols << ", " << newRows << ")");
  try {
    heights.assign(newRows, std::vector<float>(newCols, kHeightMapEmpty));
  } catch (const std::bad_alloc&) {
    heights.clear();
    LOG_WARN("Height map: not enough memory for " << newCols << " x " << newRows << " cells");
    return false;
  }
  // The dimensions are set only after the allocation has succeeded, so a failed assign leaves
  // nRows = nCols = 0.
  nCols = newCols;
  nRows = newRows;
  return true;
}

void HeightMap::renderTriangles(const float* vertexData, size_t count, const unsigned* indexData, size_t indices) {
  // renderTriangleRows reads these four fields, so they must be set before any band job starts.
  vertices = vertexData;
  vertexCount = count;
  triangles = indexData;
  indexCount = indices;
  // Cleared in parallel, so that its pages are first touched in parallel.
  const size_t columns = heights.empty() ? 0 : heights[0].size();
  // At least one element, so an empty grid still gets an array.
  centreCovered.reset(new unsigned char[std::max<size_t>(heights.size() * columns, 1)]);
  parallelForBlocks(0, int(heights.size()), kRowsPerClearBlock, [this, columns](int begin, int end) {
    std::fill(centreCovered.get() + size_t(begin) * columns, centreCovered.get() + size_t(end) * columns, 0);
  });
  // Indices past the last full triple are ignored.
  const size_t triangleCount = indexData ? indices / 3 : 0;
  const size_t rows = heights.size();
  if (rows > 0 && cellSize > 0) {
    // The rows are cut into bands, each rasterised by one job from the
    // triangles that reach it, its rows only: a job owns its rows and needs
    // no lock, and a triangle across two bands gives each its own rows.
    const size_t bandCount = std::min(rows, kBandsPerThread * parallelForPool().size());
    // With 8 pool threads, 32 bands; 1000 rows then give bandRows = ceil(1000 / 32) = 32, and the
    // last band holds rows 992 to 999.
    const size_t bandRows = (rows + bandCount - 1) / bandCount;
    // The parallel-for counts in int, the band lists in 32 bits: very large
    // meshes go in slices.
    constexpr size_t kSlice = size_t(1) << 30;
    for (size_t first = 0; first < triangleCount; first += kSlice) {
      const size_t length = std::min(kSlice, triangleCount - first);
      // Each triangle's first and last band, first > last for none.
      std::vector<std::pair<uint32_t, uint32_t>> bands(length);
      parallelForRange(0, int(length), [&](int begin, int end) {
        for (int n = begin; n < end; ++n) {
          // {1, 0} means no band; the loops from first to second below skip it.
          bands[size_t(n)] = {1, 0};
          double lowY = INFINITY, highY = -INFINITY;
          bool usable = true;
          for (int c = 0; c < 3 && usable; ++c) {
            const unsigned index = triangles[3 * (first + size_t(n)) + size_t(c)];
            usable = index < vertexCount;
            if (!usable) break;
            const double gy = (vertices[3 * size_t(index) + 1] - y0) / cellSize;
            lowY = std::min(lowY, gy);
            highY = std::max(highY, gy);
          }
          if (!usable || !(lowY <= highY)) continue;
          // The row range matches renderTriangleRows: lowY = 3.7 and highY = 5.2 give firstRow = 3
          // and rowEnd = 5, so rows 3 and 4, both in band 0 when bandRows is 32.
          const double firstRow = std::max(0.0, std::floor(lowY - 0.5));
          const double rowEnd = std::min(double(rows), std::floor(highY - 0.5) + 1);
          if (!(firstRow < rowEnd)) continue;
          bands[size_t(n)] = {uint32_t(size_t(firstRow) / bandRows), uint32_t((size_t(rowEnd) - 1) / bandRows)};
        }
      });
      // A counting sort: start[b + 1] first counts band b's triangles, and the prefix sum then
      // makes start[b] the offset of band b's list in members.
      std::vector<size_t> start(bandCount + 1, 0);
      for (const auto& b : bands)
        for (uint32_t band = b.first; band <= b.second; ++band) ++start[band + 1];
      for (size_t band = 0; band < bandCount; ++band) start[band + 1] += start[band];
      std::vector<uint32_t> members(start.back());
      std::vector<size_t> fill(start.begin(), start.end() - 1);
      for (size_t n = 0; n < length; ++n)
        for (uint32_t band = bands[n].first; band <= bands[n].second; ++band) members[fill[band]++] = uint32_t(n);
      // One band per block. Bands own disjoint rows, so no lock is needed, and rowMutexes stays
      // unset.
      parallelForBlocks(0, int(bandCount), 1, [&](int begin, int end) {
        for (int band = begin; band < end; ++band) {
          const double rowBegin = double(size_t(band) * bandRows);
          const double rowEnd = double(std::min(rows, size_t(band + 1) * bandRows));
          for (size_t m = start[size_t(band)]; m < start[size_t(band) + 1]; ++m)
            renderTriangleRows(first + members[m], rowBegin, rowEnd);
        }
      });
    }
  }
  // Released, so a later renderTriangle call outside this pass runs without coverage and applies
  // the plain maximum.
  centreCovered.reset();
}

bool HeightMap::renderTriangle(size_t t) { return renderTriangleRows(t, 0.0, double(heights.size())); }

bool HeightMap::renderTriangleRows(size_t t, double rowBegin, double rowEnd) {
  // The 3 * t + 2 check rejects a final triangle with fewer than three indices.
  if (!vertices || !triangles || 3 * t + 2 >= indexCount || cellSize <= 0) return false;
  GridCorner corners[3];
  for (int c = 0; c < 3; ++c) {
    const unsigned index = triangles[3 * t + c];
    if (index >= vertexCount) return false;
    const float* v = vertices + 3 * size_t(index);
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return false;
    // The corners are in cell units, with z left in layer units.
    corners[c] = {(v[0] - x0) / cellSize, (v[1] - y0) / cellSize, v[2]};
  }
  // Clamped to the grid, so a band range or a caller's range never passes the last row.
  const double rowLimit = std::min(rowEnd, double(heights.size()));
  const double columnLimit = heights.empty() ? 0.0 : double(heights[0].size());
  bool raised = false;
  forEachTriangleRowSpan(corners, rowBegin, rowLimit, columnLimit, [&](const TriangleRowSpan& span) {
    // Only spans where this holds can mark a cell's centre as covered in the test below.
    const bool rowCentreInside = span.s == span.row + 0.5;
    const double left = span.left, zLeft = span.zLeft, right = span.right, zRight = span.zRight;
    const double columnEnd = span.columnEnd;
    const size_t i = static_cast<size_t>(span.row);
    std::unique_lock<std::mutex> lock;
    // The lock is taken only when a caller has set rowMutexes. renderTriangles leaves it null.
    if (rowMutexes) lock = std::unique_lock<std::mutex>(rowMutexes[i]);
    std::vector<float>& cells = heights[i];
    // Row i starts i * columns into the flags, matching the layout that renderTriangles clears.
    unsigned char* covered = centreCovered ? centreCovered.get() + i * static_cast<size_t>(columnLimit) : nullptr;
    for (size_t k = static_cast<size_t>(span.firstColumn); double(k) < columnEnd; ++k) {
      const double centre = double(k) + 0.5;
      // Because lerpClamped clamps, a border cell beyond a span end takes that end's height. With
      // left 2.3 and centre 1.5, column 1 gets zLeft.
      const float z = static_cast<float>(lerpClamped(left, zLeft, right, zRight, centre));
      // A cell whose centre the triangle covers takes the surface height
      // there; the edge heights of the border cells only fill cells whose
      // centre no triangle covers (else a slope rising east or north would
      // read up to one cell's rise too high).
      const bool inside = rowCentreInside && left <= centre && centre <= right;
      // Empty cells hold the lowest float, so the first z always wins. With coverage, the result
      // does not depend on triangle order. A cell some triangle covers ends with the highest
      // covering height, because the first cover overwrites edge values and later ones compete by
      // height. An uncovered cell ends with the highest edge height.
      bool take = z > cells[k];
      if (covered) {
        if (inside && !covered[k]) take = true;
        else if (!inside && covered[k]) take = false;
        if (inside) covered[k] = 1;
      }
      if (take) {
        cells[k] = z;
        raised = true;
      }
    }
  });
  return raised;
}

std::array<double, 6> HeightMap::getGeoTransform(bool northUp, const Eigen::Vector3d* offset) const {
  const double ox = offset ? offset->x() : 0.0;
  const double oy = offset ? offset->y() : 0.0;
  // With ox = 500000, x0 = -13, oy = 4000000, y0 = -5, nRows = 100 and cell size 1, this gives
  // [499987, 1, 0, 4000095, 0, -1].
  if (northUp) return {ox + x0, cellSize, 0, oy + y0 + double(nRows) * cellSize, 0, -cellSize};
  return {ox + x0, cellSize, 0, oy + y0, 0, cellSize};
}

bool HeightMap::saveGeotiff(const BPath& path, const Eigen::Vector3d* offset,
                            const std::string& spatialReferenceWkt) const {
  cv::Mat image;
  // Flipped, so the image's first row is the northernmost, matching the north-up transform from
  // the next line.
  toImage(image, CV_32F, true);
  const std::array<double, 6> transform = getGeoTransform(true, offset);
  const double noData = kHeightMapNoData;
  return ::saveGeotiff(path, image, transform.data(), &noData, nullptr, nullptr, spatialReferenceWkt);
}

void HeightMap::toImage(cv::Mat& image, int type, bool flip) const {
  const int rows = static_cast<int>(heights.size());
  const int cols = heights.empty() ? 0 : static_cast<int>(heights[0].size());
  // When flip is set, output row 0 reads map row rows - 1.
  const auto sourceRow = [&](int i) -> const std::vector<float>& { return heights[flip ? rows - 1 - i : i]; };
  if (type == CV_32F) {
    image.create(rows, cols, CV_32FC1);
    for (int i = 0; i < rows; ++i) {
      const std::vector<float>& source = sourceRow(i);
      float* out = image.ptr<float>(i);
      for (int k = 0; k < cols; ++k) out[k] = source[k] == kHeightMapEmpty ? kHeightMapNoData : source[k];
    }
  } else if (type == CV_16U) {
    LOG_INFO("minHeight = " << minHeight);
    LOG_INFO("maxHeight = " << maxHeight);
    // With minHeight 100 and maxHeight 165.534, the scale is 0.001 and the base is 99.999. 100
    // then maps to level 1 and 165.534 to level 65535, and level 0 stays for empty cells.
    const double scale = (double(maxHeight) - double(minHeight)) / 65534.0;
    const double base = double(minHeight) - scale;
    image.create(rows, cols, CV_16UC1);
    for (int i = 0; i < rows; ++i) {
      const std::vector<float>& source = sourceRow(i);
      auto* out = image.ptr<std::uint16_t>(i);
      for (int k = 0; k < cols; ++k) {
        if (source[k] == kHeightMapEmpty) {
          out[k] = 0;
          continue;
        }
        // A flat surface (zero scale) has every filled cell at the bottom
        // of the range.
        const double level = scale > 0 ? std::trunc((double(source[k]) - base) / scale) : 1.0;
        // A non-finite level becomes 1. Clamping also keeps rounding just below 1 off the empty
        // value 0.
        out[k] = static_cast<std::uint16_t>(std::clamp(std::isfinite(level) ? level : 1.0, 1.0, 65535.0));
      }
    }
  }
}
