#pragma once
// Walks the pixels covered by one triangle in screen space, row by row, and
// interpolates one value (a depth) linearly across each row.
//
//   TriangleScanline scan;
//   scan.vertices = {corner0, corner1, corner2};  // (x, y, value), pixels
//   scan.width = image.cols;
//   scan.height = image.rows;
//   scan.setup();
//   for (; scan.row < scan.rowEnd; scan.nextRow())
//     for (int c = scan.spanBegin; c < scan.spanEnd; ++c) use(c, scan.row, scan.valueAt(c));
//
// Sampling: rows and columns are sampled at their integer coordinates (no
// half-pixel offset). Row r is covered when top.y <= r <= bottom.y; its span
// runs from floor(left) to ceil(right) - 1, where left and right are the x at
// which the row meets the triangle's edges, so the span is conservative: it
// holds every pixel that the row's segment touches, and the value at its
// outer columns is extrapolated. Rows are clamped to [0, height] and columns
// to [0, width].
//
// Degenerate input covers nothing and divides by no zero: a triangle of zero
// height (all corners on one y), and one with a non-finite coordinate or
// value. A flat top or bottom edge is met along its whole length; a span of
// zero width takes the value at its left end.

#include <Eigen/Core>

#include <array>

struct TriangleScanline {
  // The corners as (x, y, value), pixel coordinates; setup sorts them by y.
  std::array<Eigen::Vector3d, 3> vertices;
  int rowBegin = 0;  // rows covered: rowBegin to rowEnd - 1
  int rowEnd = 0;
  int row = 0;       // the current row
  int width = 0;     // the image size in pixels
  int height = 0;
  int spanBegin = 0;  // columns covered in the current row: spanBegin to spanEnd - 1
  int spanEnd = 0;
  double left = 0.0;  // x where the current row meets the edges, left <= right
  double right = 0.0;
  double leftValue = 0.0;  // the value interpolated at left and at right
  double rightValue = 0.0;

  // After `vertices`, `width` and `height` are filled: sorts the corners by y
  // (compare-and-swap of corners 0 and 1, 0 and 2, then 1 and 2), sets the
  // row range, row = rowBegin and, when a row is covered, its span.
  void setup();
  // The span of `row`; the caller has advanced it within [rowBegin, rowEnd).
  void computeSpan();
  // Advances to the next row and computes its span; false once past the last.
  bool nextRow();
  // The value at `column` of the current row (extrapolated outside left..right).
  double valueAt(int column) const {
    if (right == left) return leftValue;
    return leftValue + (column - left) * (rightValue - leftValue) / (right - left);
  }
};
