#include "layers/FixedRadiusSearch2d.h"

#include "core/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// The cell count near which wide arrays get larger cells, and the count no
// grid exceeds.
constexpr double kCellCap = 4194304.0;  // 2^22
constexpr double kCellLimit = 2 * kCellCap;

// ceil(span / size) in single precision; a count too large for the type
// (or not a number) reads as a very large count.
uint64_t cellCount(float span, float size) {
  const float count = std::ceil(span / size);
  return count < 1e18f ? static_cast<uint64_t>(count) : (uint64_t(1) << 62);
}

bool isFinite2d(const osg::Vec3& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

}  // namespace

bool FixedRadiusSearch2d::build(const osg::Vec3Array* points, float radius) {
  points_ = points;
  if (!points || points->empty()) return false;
  if (!(radius > 0) || !std::isfinite(radius)) {
    LOG_WARN("FixedRadiusSearch2d: the radius " << radius << " is not a positive number; nothing is indexed");
    return false;
  }

  size_t notFinite = 0;
  osg::Vec2 low;
  osg::Vec2 high;
  bool any = false;
  for (const osg::Vec3& p : *points) {
    if (!isFinite2d(p)) {
      ++notFinite;
    } else if (!any) {
      low.set(p.x(), p.y());
      high = low;
      any = true;
    } else {
      low.set(std::min(low.x(), p.x()), std::min(low.y(), p.y()));
      high.set(std::max(high.x(), p.x()), std::max(high.y(), p.y()));
    }
  }
  if (notFinite > 0) {
    LOG_WARN("FixedRadiusSearch2d: " << notFinite << " points with a coordinate that is not finite are left out");
  }
  if (!any) return false;

  // Single precision, as the cell counts derive from these extents; the
  // span of coordinates near the float range's ends is clamped to it.
  float spanX = (high.x() - low.x()) * 1.0001f;
  float spanY = (high.y() - low.y()) * 1.0001f;
  if (!std::isfinite(spanX)) spanX = FLT_MAX;
  if (!std::isfinite(spanY)) spanY = FLT_MAX;

  double cellSize = radius;
  const double trialCells = double(cellCount(spanX, radius)) * double(cellCount(spanY, radius));
  if (trialCells > kCellCap) cellSize = static_cast<float>(radius * std::sqrt(trialCells / kCellCap));
  // An extent of zero still gives one row or column, so that every point
  // is indexed.
  uint64_t rows = std::max<uint64_t>(1, cellCount(spanY, static_cast<float>(cellSize)));
  uint64_t columns = std::max<uint64_t>(1, cellCount(spanX, static_cast<float>(cellSize)));
  // The square-root growth assumes both directions shrink: a cloud that is
  // wide in one direction only (or has no extent in the other, whose trial
  // count is then 0) would keep a huge count. Such grids grow their cells
  // until the count is bounded.
  while (double(columns) * double(rows) > kCellLimit) {
    cellSize = static_cast<float>(cellSize * (double(columns) * double(rows) / kCellCap));
    rows = std::max<uint64_t>(1, cellCount(spanY, static_cast<float>(cellSize)));
    columns = std::max<uint64_t>(1, cellCount(spanX, static_cast<float>(cellSize)));
  }
  init(low.x(), low.y(), columns, rows, cellSize);

  // Counting sort of the points by cell, in index order, so that each cell
  // lists its points ascending.
  constexpr uint32_t kNoCell = std::numeric_limits<uint32_t>::max();
  const size_t count = points->size();
  std::vector<uint32_t> cellOf(count, kNoCell);
  std::vector<uint32_t> start(cellStart_.size() + 1, 0);
  for (size_t i = 0; i < count; ++i) {
    const osg::Vec3& p = (*points)[i];
    if (!isFinite2d(p)) continue;
    const double column = std::floor((double(p.x()) - originX_) / cellSize_);
    const double row = std::floor((double(p.y()) - originY_) / cellSize_);
    if (column >= 0 && column < double(columns_) && row >= 0 && row < double(rows_)) {
      cellOf[i] = static_cast<uint32_t>(uint64_t(row) * columns_ + uint64_t(column));
      ++start[cellOf[i] + 2];
    } else {
      LOG_WARN("FixedRadiusSearch2d cells are not big enough!");
    }
  }
  for (size_t k = 2; k < start.size(); ++k) start[k] += start[k - 1];
  cellPoints_.resize(start.back());
  cellPositions_.resize(start.back());
  for (size_t i = 0; i < count; ++i) {
    if (cellOf[i] == kNoCell) continue;
    const uint32_t slot = start[cellOf[i] + 1]++;
    cellPoints_[slot] = static_cast<int32_t>(i);
    cellPositions_[slot].set((*points)[i].x(), (*points)[i].y());
  }
  // start[k] now begins cell k (the cursor of cell k - 1 ended there).
  start.pop_back();
  cellStart_ = std::move(start);
  return true;
}

void FixedRadiusSearch2d::init(double originX, double originY, uint64_t columns, uint64_t rows, double cellSize) {
  originX_ = originX;
  originY_ = originY;
  columns_ = columns;
  rows_ = rows;
  cellSize_ = cellSize;
  LOG_INFO("FixedRadiusSearch2d: " << columns << ", " << rows << ": " << cellSize);
  cellStart_.assign(columns * rows + 1, 0);
  cellPoints_.clear();
  cellPositions_.clear();
}

FixedRadiusSearch2d::CellIndices FixedRadiusSearch2d::cell(uint64_t column, uint64_t row) const {
  const uint64_t k = row * columns_ + column;
  return {cellPoints_.data() + cellStart_[k], cellPoints_.data() + cellStart_[k + 1]};
}

template <class Visit>
void FixedRadiusSearch2d::visit(float px, float py, float radius, Visit&& visitPoint) const {
  if (cellStart_.size() < 2 || !(radius >= 0)) return;
  // The cells within `reach` of the query's cell, clipped to the grid; in
  // double precision, so that a far position cannot overflow an index.
  const double reach = std::ceil(double(radius) / cellSize_);
  const double column0 = std::floor((double(px) - originX_) / cellSize_);
  const double row0 = std::floor((double(py) - originY_) / cellSize_);
  const double rowFirst = std::max(row0 - reach, 0.0);
  const double rowLast = std::min(row0 + reach, double(rows_ - 1));
  const double columnFirst = std::max(column0 - reach, 0.0);
  const double columnLast = std::min(column0 + reach, double(columns_ - 1));
  if (!(rowFirst <= rowLast) || !(columnFirst <= columnLast)) return;

  const float radius2 = radius * radius;
  for (uint64_t row = uint64_t(rowFirst); row <= uint64_t(rowLast); ++row) {
    // The row's visited cells are consecutive in the lists.
    const uint64_t base = row * columns_;
    const uint32_t first = cellStart_[base + uint64_t(columnFirst)];
    const uint32_t last = cellStart_[base + uint64_t(columnLast) + 1];
    for (uint32_t k = first; k < last; ++k) {
      const osg::Vec2& p = cellPositions_[k];
      const float dy = p.y() - py;
      const float dx = p.x() - px;
      const float distance2 = dy * dy + dx * dx;
      if (radius2 >= distance2 && visitPoint(cellPoints_[k], distance2)) return;
    }
  }
}

int FixedRadiusSearch2d::findNeighbours(const osg::Vec3& position, float radius, std::vector<int>& indices) const {
  indices.clear();
  visit(position.x(), position.y(), radius, [&](int32_t i, float) {
    indices.push_back(i);
    return false;
  });
  return static_cast<int>(indices.size());
}

int FixedRadiusSearch2d::findNeighbours(const osg::Vec3& position, float radius, std::vector<int>& indices,
                                        std::vector<float>& squaredDistances) const {
  indices.clear();
  squaredDistances.clear();
  visit(position.x(), position.y(), radius, [&](int32_t i, float distance2) {
    indices.push_back(i);
    squaredDistances.push_back(distance2);
    return false;
  });
  return static_cast<int>(indices.size());
}

bool FixedRadiusSearch2d::hasNeighbour(const osg::Vec3& position, float radius) const {
  bool found = false;
  visit(position.x(), position.y(), radius, [&](int32_t, float) { return found = true; });
  return found;
}

int FixedRadiusSearch2d::findNearest(const osg::Vec2& position, float radius) const {
  int best = -1;
  float bestDistance2 = 0;
  visit(position.x(), position.y(), radius, [&](int32_t i, float distance2) {
    if (best < 0 || distance2 < bestDistance2) {
      best = i;
      bestDistance2 = distance2;
    }
    return false;
  });
  return best;
}

int FixedRadiusSearch2d::findNearest(const osg::Vec3& position, float radius) const {
  // A point within the radius in space is within it horizontally too, so
  // the horizontal visit sees every candidate.
  const float radius2 = radius * radius;
  int best = -1;
  float bestDistance2 = 0;
  visit(position.x(), position.y(), radius, [&](int32_t i, float horizontal2) {
    const float dz = (*points_)[size_t(i)].z() - position.z();
    const float distance2 = horizontal2 + dz * dz;
    if (radius2 >= distance2 && (best < 0 || distance2 < bestDistance2)) {
      best = i;
      bestDistance2 = distance2;
    }
    return false;
  });
  return best;
}
