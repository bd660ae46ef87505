/*
 * Builds a fixed grid of cells over the working-level photo and stores the written points' entries
 * grouped by cell in one array, with firstOfCell_ giving each cell's range. ownsCell then scans
 * only the range of the cell being tested.
 */
#include "WrittenPointIndex.h"

#include <algorithm>
#include <cmath>

// Integer division drops a partial last column or row, and a cell size below 1 counts as 1. The
// grid can be empty, but it never divides by zero.
WrittenPointIndex::WrittenPointIndex(int width, int height, int cellSize, const std::vector<Entry>& entries)
    : columns_(std::max(0, width / std::max(1, cellSize))),
      rows_(std::max(0, height / std::max(1, cellSize))),
      cellSize_(std::max(1, cellSize)) {
  const size_t cells = size_t(columns_) * size_t(rows_);
  firstOfCell_.assign(cells + 1, 0);
  auto cellOf = [&](const Entry& entry) -> long {
    // Pixel k spans [k - 0.5, k + 0.5).
    if (!(entry.x >= -0.5 && entry.y >= -0.5)) return -1;  // NaN too
    // With 4 px cells, x = 7.4 gives floor(7.9 / 4) = 1, while x = 7.6 gives floor(8.1 / 4) = 2,
    // the next cell.
    const double column = std::floor((entry.x + 0.5) / cellSize_), row = std::floor((entry.y + 0.5) / cellSize_);
    if (column >= columns_ || row >= rows_) return -1;
    return long(row) * columns_ + long(column);
  };
  // Counting sort by cell: entries of one cell stay in their given order.
  std::vector<long> cellOfEntry(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    cellOfEntry[i] = cellOf(entries[i]);
    if (cellOfEntry[i] >= 0) ++firstOfCell_[size_t(cellOfEntry[i]) + 1];
  }
  // Counts were stored one slot up, so this prefix sum turns firstOfCell_[c] into the start of
  // cell c and firstOfCell_[cells] into the number of kept entries.
  for (size_t c = 0; c < cells; ++c) firstOfCell_[c + 1] += firstOfCell_[c];
  entries_.resize(firstOfCell_[cells]);
  // These are insertion cursors, one per cell, starting at each cell's first slot. Filling in
  // input order keeps each cell's entries in writing order.
  std::vector<size_t> next(firstOfCell_.begin(), firstOfCell_.end() - 1);
  for (size_t i = 0; i < entries.size(); ++i)
    if (cellOfEntry[i] >= 0) entries_[next[size_t(cellOfEntry[i])]++] = entries[i];
}

const WrittenPointIndex::Entry* WrittenPointIndex::begin(int column, int row) const {
  // Both begin and end are null outside the grid, so a loop from begin to end runs zero times
  // there.
  if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return nullptr;
  return entries_.data() + firstOfCell_[size_t(row) * size_t(columns_) + size_t(column)];
}

const WrittenPointIndex::Entry* WrittenPointIndex::end(int column, int row) const {
  if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return nullptr;
  return entries_.data() + firstOfCell_[size_t(row) * size_t(columns_) + size_t(column) + 1];
}

bool WrittenPointIndex::ownsCell(int column, int row, const cv::Mat& depthMap, double cellDepth,
                                 double relativeTolerance) const {
  for (const Entry* entry = begin(column, row); entry != end(column, row); ++entry) {
    double depth = cellDepth;
    const int x = int(std::lround(entry->x)), y = int(std::lround(entry->y));
    // The point's pixel is rounded to the nearest whole pixel. A map value of 0 or less counts as
    // no depth, and then the cell's tested depth is used.
    if (x >= 0 && y >= 0 && x < depthMap.cols && y < depthMap.rows && depthMap.at<float>(y, x) > 0)
      depth = depthMap.at<float>(y, x);
    // The tolerance scales with the point's depth. A point at 100.45 against 100 passes, since
    // 0.45 <= 0.005 * 100.45 ≈ 0.502. A point at 100.6 fails, since 0.6 > 0.503.
    if (depth > 0 && std::abs(depth - entry->depth) <= relativeTolerance * entry->depth) return true;
  }
  return false;
}
