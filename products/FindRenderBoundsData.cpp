#include "products/FindRenderBoundsData.h"

#include "camera/ProjectionMatrix.h"
#include "core/Log.h"
#include "core/ParallelFor.h"
#include "georef/TriangleRowSpans.h"
#include "products/TriangleBuckets.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <sstream>

namespace {

// Triangles tested together against the photo before each is tested alone.
constexpr size_t kTrianglesPerGroup = 64;
// How far inside the seen pixel range the corners of a box must project for
// all of the box to count as seen: far more than the rounding of a
// projection, far less than a pixel.
constexpr double kInsideMarginPx = 1e-3;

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

// The seen cells' extent in whole rows and columns; maxColumn < 0 when none.
struct CellExtent {
  long long minColumn = LLONG_MAX, maxColumn = -1, minRow = LLONG_MAX, maxRow = -1;
  void add(long long column, long long row) {
    minColumn = std::min(minColumn, column);
    maxColumn = std::max(maxColumn, column);
    minRow = std::min(minRow, row);
    maxRow = std::max(maxRow, row);
  }
  void add(const CellExtent& other) {
    if (other.maxColumn < 0) return;
    add(other.minColumn, other.minRow);
    add(other.maxColumn, other.maxRow);
  }
};

enum class BoxView { Outside, Inside, Partly };

// One photo's view of the mesh over the search grid.
struct PhotoSearch {
  const FindRenderBoundsData& data;

  // The cells a triangle reaches have centres within its x-y box widened by
  // one cell towards the west and south, and heights within its z range. A
  // box wholly in front of the camera projects into the convex hull of its
  // corners' projections: when all eight land more than a pixel beyond one
  // edge (u in (-1, 0) still truncates to column 0) no cell is seen; when
  // all eight land inside the seen pixel range, every cell is seen.
  BoxView view(const Box& box) const {
    if (box.empty()) return BoxView::Outside;
    const double width = data.imageWidth, height = data.imageHeight, cell = data.cellSize;
    bool allLeft = true, allRight = true, allAbove = true, allBelow = true, allInside = true;
    for (int c = 0; c < 8; ++c) {
      const Eigen::Vector3d corner((c & 1) ? box.maxX : box.minX - cell, (c & 2) ? box.maxY : box.minY - cell,
                                   (c & 4) ? box.maxZ : box.minZ);
      const Eigen::Vector3d q = projectPointWithDepth(data.projection, corner);
      if (!(q.z() < 0)) return BoxView::Partly;  // a corner on or behind the camera plane
      allLeft = allLeft && q.x() <= -1.0;
      allRight = allRight && q.x() >= width;
      allAbove = allAbove && q.y() <= -1.0;
      allBelow = allBelow && q.y() >= height;
      allInside = allInside && q.x() >= -1.0 + kInsideMarginPx && q.x() <= width - kInsideMarginPx &&
                  q.y() >= -1.0 + kInsideMarginPx && q.y() <= height - kInsideMarginPx;
    }
    if (allLeft || allRight || allAbove || allBelow) return BoxView::Outside;
    return allInside ? BoxView::Inside : BoxView::Partly;
  }

  // Corner c of triangle t, or null for an index beyond the vertices or a
  // non-finite corner.
  const float* corner(size_t t, int c) const {
    const unsigned index = data.triangles[3 * t + size_t(c)];
    if (index >= data.vertexCount) return nullptr;
    const float* v = data.vertices + 3 * size_t(index);
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) ? v : nullptr;
  }

  Box triangleBox(size_t t) const {
    Box box;
    const float* v[3] = {corner(t, 0), corner(t, 1), corner(t, 2)};
    if (!v[0] || !v[1] || !v[2]) return box;
    for (const float* p : v) box.extend(p);
    return box;
  }

  // Adds the seen cells of triangle t, whose box is `box` and not wholly
  // outside the photo.
  void searchTriangle(size_t t, const Box& box, BoxView boxView, CellExtent& seen) const {
    const Bounds& area = data.area;
    const double cellSize = data.cellSize;
    GridCorner corners[3];
    for (int c = 0; c < 3; ++c) {
      const float* v = corner(t, c);
      corners[c] = {(v[0] - area.minX) / cellSize, (v[1] - area.minY) / cellSize, v[2]};
    }
    if (boxView == BoxView::Partly) boxView = view(box);
    if (boxView == BoxView::Outside) return;
    const double width = data.imageWidth, height = data.imageHeight;
    forEachTriangleRowSpan(corners, data.nRows, data.nCols, [&](const TriangleRowSpan& span) {
      const long long i = static_cast<long long>(span.row);
      if (boxView == BoxView::Inside) {
        seen.add(static_cast<long long>(span.firstColumn), i);
        seen.add(static_cast<long long>(span.columnEnd - 1), i);
        return;
      }
      const double y = area.minY + (span.row + 0.5) * cellSize;
      for (double column = span.firstColumn; column < span.columnEnd; ++column) {
        const float z =
            static_cast<float>(lerpClamped(span.left, span.zLeft, span.right, span.zRight, column + 0.5));
        const Eigen::Vector3d q =
            projectPointWithDepth(data.projection, Eigen::Vector3d(area.minX + (column + 0.5) * cellSize, y, z));
        // w = -depth: a point on or behind the camera plane is not seen
        // (dividing by its w would mirror it into the photo).
        if (!(q.z() < 0)) continue;
        // Truncation toward zero puts u in (-1, 0) on column 0.
        if (!(q.x() > -1.0 && q.x() < width && q.y() > -1.0 && q.y() < height)) continue;
        seen.add(static_cast<long long>(column), i);
      }
    });
  }

  bool usable() const {
    return data.vertices && data.triangles && data.cellSize > 0 && data.nCols > 0 && data.nRows > 0 &&
           data.imageWidth > 0 && data.imageHeight > 0;
  }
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
  logResult();
}

void FindRenderBoundsData::run(const TriangleBuckets& buckets) {
  if (!buckets.builtFor(vertices, vertexCount, triangles, indexCount, area.minX, area.minY, cellSize, nCols,
                        nRows)) {
    run();
    return;
  }
  const PhotoSearch photo{*this};
  if (photo.usable()) {
    // First each bucket as a whole, then the triangles of the buckets the
    // photo sees in part; triangles with a non-finite corner are never seen.
    const std::vector<TriangleBucket>& all = buckets.buckets;
    std::vector<BoxView> views(all.size(), BoxView::Outside);
    parallelForRange(0, int(all.size()), [&](int first, int end) {
      for (int b = first; b < end; ++b) {
        const TriangleBucket& bucket = all[size_t(b)];
        if (bucket.first == bucket.end || bucket.maxColumn < 0) continue;
        Box box;
        box.minX = bucket.minX, box.minY = bucket.minY, box.minZ = bucket.minZ;
        box.maxX = bucket.maxX, box.maxY = bucket.maxY, box.maxZ = bucket.maxZ;
        views[size_t(b)] = photo.view(box);
      }
    });
    CellExtent seen;
    std::vector<int> partly;
    for (size_t b = 0; b < all.size(); ++b) {
      if (views[b] == BoxView::Inside) {
        seen.add(static_cast<long long>(all[b].minColumn), static_cast<long long>(all[b].minRow));
        seen.add(static_cast<long long>(all[b].maxColumn), static_cast<long long>(all[b].maxRow));
      } else if (views[b] == BoxView::Partly) {
        partly.push_back(int(b));
      }
    }
    std::mutex seenMutex;
    parallelForBlocks(0, int(partly.size()), 1, [&](int first, int end) {
      CellExtent local;
      for (int p = first; p < end; ++p) {
        const TriangleBucket& bucket = all[size_t(partly[size_t(p)])];
        for (size_t n = bucket.first; n < bucket.end; ++n) {
          const size_t t = buckets.triangleNumbers[n];
          photo.searchTriangle(t, photo.triangleBox(t), BoxView::Partly, local);
        }
      }
      std::lock_guard<std::mutex> lock(seenMutex);
      seen.add(local);
    });
    extendRenderBounds(seen.minColumn, seen.maxColumn, seen.minRow, seen.maxRow);
  }
  logResult();
}

void FindRenderBoundsData::logResult() {
  std::ostringstream text;
  text << renderBounds;
  LOG_INFO("FindRenderBoundsData:");
  LOG_INFO(text.str());
}

void FindRenderBoundsData::extendRenderBounds(long long minCol, long long maxCol, long long minRow,
                                              long long maxRow) {
  if (maxCol < 0) return;
  std::lock_guard<std::mutex> lock(mutex);
  renderBounds.extend(area.minX + double(minCol) * cellSize, area.minY + double(minRow) * cellSize);
  renderBounds.extend(area.minX + double(maxCol + 1) * cellSize, area.minY + double(maxRow + 1) * cellSize);
}

void FindRenderBoundsData::processRange(size_t first, size_t end) {
  const PhotoSearch photo{*this};
  if (!photo.usable()) return;
  end = std::min(end, indexCount / 3);

  CellExtent seen;
  std::vector<Box> boxes;
  for (size_t groupBegin = first; groupBegin < end; groupBegin += kTrianglesPerGroup) {
    const size_t groupEnd = std::min(end, groupBegin + kTrianglesPerGroup);
    boxes.clear();
    Box groupBox;
    for (size_t t = groupBegin; t < groupEnd; ++t) {
      boxes.push_back(photo.triangleBox(t));
      groupBox.extend(boxes.back());
    }
    const BoxView groupView = photo.view(groupBox);
    if (groupView == BoxView::Outside) continue;
    for (size_t t = groupBegin; t < groupEnd; ++t) {
      const Box& box = boxes[t - groupBegin];
      if (box.empty()) continue;
      photo.searchTriangle(t, box, groupView, seen);
    }
  }
  extendRenderBounds(seen.minColumn, seen.maxColumn, seen.minRow, seen.maxRow);
}
