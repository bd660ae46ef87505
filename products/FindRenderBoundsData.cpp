#include "products/FindRenderBoundsData.h"

#include "camera/ProjectionMatrix.h"
#include "core/Log.h"
#include "core/ParallelFor.h"
#include "georef/TriangleRowSpans.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <sstream>

namespace {

// Triangles tested together against the photo before each is tested alone.
constexpr size_t kTrianglesPerGroup = 64;

struct Box {
  double minX = std::numeric_limits<double>::infinity();
  double minY = minX, minZ = minX;
  double maxX = -minX, maxY = -minX, maxZ = -minX;
  void extend(const float* v) {
    minX = std::min(minX, double(v[0]));
    maxX = std::max(maxX, double(v[0]));
    minY = std::min(minY, double(v[1]));
    maxY = std::max(maxY, double(v[1]));
    minZ = std::min(minZ, double(v[2]));
    maxZ = std::max(maxZ, double(v[2]));
  }
  void extend(const Box& b) {
    minX = std::min(minX, b.minX);
    maxX = std::max(maxX, b.maxX);
    minY = std::min(minY, b.minY);
    maxY = std::max(maxY, b.maxY);
    minZ = std::min(minZ, b.minZ);
    maxZ = std::max(maxZ, b.maxZ);
  }
  bool empty() const { return !(minX <= maxX); }
};

}  // namespace

FindRenderBoundsData::FindRenderBoundsData(const float* vertices_, size_t vertexCount_, const unsigned* triangles_,
                                           size_t indexCount_, const Bounds& area_, double cellSize_, int nCols_,
                                           int nRows_, const Eigen::Matrix4d& projection_, int imageWidth_,
                                           int imageHeight_)
    : vertices(vertices_),
      vertexCount(vertexCount_),
      triangles(triangles_),
      indexCount(indexCount_),
      area(area_),
      cellSize(cellSize_),
      nCols(nCols_),
      nRows(nRows_),
      projection(projection_),
      imageWidth(imageWidth_),
      imageHeight(imageHeight_) {}

void FindRenderBoundsData::run() {
  const size_t triangleCount = triangles ? indexCount / 3 : 0;
  // The parallel-for counts in int; a larger mesh is searched in slices.
  const size_t slice = size_t(INT_MAX);
  for (size_t begin = 0; begin < triangleCount; begin += slice) {
    const size_t count = std::min(slice, triangleCount - begin);
    parallelForRange(0, int(count), [this, begin](int first, int end) {
      processRange(begin + size_t(first), begin + size_t(end));
    });
  }
  std::ostringstream text;
  text << renderBounds;
  LOG_INFO("FindRenderBoundsData:");
  LOG_INFO(text.str());
}

void FindRenderBoundsData::processRange(size_t first, size_t end) {
  if (!vertices || !triangles || !(cellSize > 0) || nCols <= 0 || nRows <= 0 || imageWidth <= 0 ||
      imageHeight <= 0)
    return;
  end = std::min(end, indexCount / 3);

  // The cells a triangle reaches have centres within its x-y box widened by
  // one cell towards the west and south, and heights within its z range. A
  // box wholly in front of the camera projects into the convex hull of its
  // corners' projections, so when all eight land more than a pixel beyond
  // one edge (u in (-1, 0) still truncates to column 0) no cell is seen.
  const double width = imageWidth, height = imageHeight;
  const auto outsidePhoto = [&](const Box& box) {
    if (box.empty()) return true;
    bool allLeft = true, allRight = true, allAbove = true, allBelow = true;
    for (int c = 0; c < 8; ++c) {
      const Eigen::Vector3d corner((c & 1) ? box.maxX : box.minX - cellSize,
                                   (c & 2) ? box.maxY : box.minY - cellSize, (c & 4) ? box.maxZ : box.minZ);
      const Eigen::Vector3d q = projectPointWithDepth(projection, corner);
      if (!(q.z() < 0)) return false;  // a corner on or behind the camera plane
      allLeft = allLeft && q.x() <= -1.0;
      allRight = allRight && q.x() >= width;
      allAbove = allAbove && q.y() <= -1.0;
      allBelow = allBelow && q.y() >= height;
    }
    return allLeft || allRight || allAbove || allBelow;
  };
  const auto corner = [&](size_t t, int c) -> const float* {
    const unsigned index = triangles[3 * t + size_t(c)];
    if (index >= vertexCount) return nullptr;
    const float* v = vertices + 3 * size_t(index);
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) ? v : nullptr;
  };
  const auto triangleBox = [&](size_t t) {
    Box box;
    const float* v[3] = {corner(t, 0), corner(t, 1), corner(t, 2)};
    if (!v[0] || !v[1] || !v[2]) return box;
    for (const float* p : v) box.extend(p);
    return box;
  };

  long long minCol = LLONG_MAX, maxCol = -1, minRow = LLONG_MAX, maxRow = -1;
  const double columnLimit = nCols, rowLimit = nRows;
  std::vector<Box> boxes;
  for (size_t groupBegin = first; groupBegin < end; groupBegin += kTrianglesPerGroup) {
    const size_t groupEnd = std::min(end, groupBegin + kTrianglesPerGroup);
    boxes.clear();
    Box groupBox;
    for (size_t t = groupBegin; t < groupEnd; ++t) {
      boxes.push_back(triangleBox(t));
      groupBox.extend(boxes.back());
    }
    if (outsidePhoto(groupBox)) continue;

    for (size_t t = groupBegin; t < groupEnd; ++t) {
      if (outsidePhoto(boxes[t - groupBegin])) continue;
      GridCorner corners[3];
      for (int c = 0; c < 3; ++c) {
        const float* v = corner(t, c);
        corners[c] = {(v[0] - area.minX) / cellSize, (v[1] - area.minY) / cellSize, v[2]};
      }
      forEachTriangleRowSpan(corners, rowLimit, columnLimit, [&](const TriangleRowSpan& span) {
        const double row = span.row;
        const double y = area.minY + (row + 0.5) * cellSize;
        for (double column = span.firstColumn; column < span.columnEnd; ++column) {
          const float z =
              static_cast<float>(lerpClamped(span.left, span.zLeft, span.right, span.zRight, column + 0.5));
          const Eigen::Vector3d q =
              projectPointWithDepth(projection, Eigen::Vector3d(area.minX + (column + 0.5) * cellSize, y, z));
          // w = -depth: a point on or behind the camera plane is not seen
          // (dividing by its w would mirror it into the photo).
          if (!(q.z() < 0)) continue;
          // Truncation toward zero puts u in (-1, 0) on column 0.
          if (!(q.x() > -1.0 && q.x() < width && q.y() > -1.0 && q.y() < height)) continue;
          const long long k = static_cast<long long>(column), i = static_cast<long long>(row);
          minCol = std::min(minCol, k);
          maxCol = std::max(maxCol, k);
          minRow = std::min(minRow, i);
          maxRow = std::max(maxRow, i);
        }
      });
    }
  }
  if (maxCol < 0) return;
  std::lock_guard<std::mutex> lock(mutex);
  renderBounds.extend(area.minX + double(minCol) * cellSize, area.minY + double(minRow) * cellSize);
  renderBounds.extend(area.minX + double(maxCol + 1) * cellSize, area.minY + double(maxRow + 1) * cellSize);
}
