#pragma once
// The points that earlier references wrote, as one reference sees them: each
// point's pixel and depth at the reference's working level, binned by the
// reference's `csize` x `csize` cells (whole cells only; a point outside
// them is not kept).
//
// A reference leaves a cell to an earlier reference only when that
// reference's point lies in the cell and the reference's own depth map
// agrees with the point's depth: a cell whose earlier owner never wrote a
// point there is tested again. The index is built before a reference is
// matched, from the points written so far in writing order, and only read
// while its cells are tested, so the result does not depend on the number of
// workers.

#include <opencv2/core/mat.hpp>

#include <cstddef>
#include <vector>

class WrittenPointIndex {
 public:
  struct Entry {
    size_t point = 0;  // number of the written point
    double x = 0, y = 0;  // pixel at the working level (pixel k spans k - 0.5 to k + 0.5)
    double depth = 0;     // camera z, > 0
  };

  // Cells of `cellSize` pixels over a `width` x `height` working-level
  // photo; `entries` in writing order (entries of one cell keep it).
  WrittenPointIndex(int width, int height, int cellSize, const std::vector<Entry>& entries);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  size_t size() const { return entries_.size(); }

  // The entries of cell (column, row); none outside the grid.
  const Entry* begin(int column, int row) const;
  const Entry* end(int column, int row) const;

  // True when a written point lies in the cell with a depth that agrees,
  // within `relativeTolerance` of the point's depth, with the reference's
  // depth map at the point's pixel, or, where the map holds none there, with
  // `cellDepth` (the depth of the pixel the reference tests in the cell).
  bool ownsCell(int column, int row, const cv::Mat& depthMap, double cellDepth, double relativeTolerance) const;

 private:
  int columns_ = 0, rows_ = 0, cellSize_ = 1;
  std::vector<size_t> firstOfCell_;  // columns_ * rows_ + 1 offsets into entries_
  std::vector<Entry> entries_;
};
