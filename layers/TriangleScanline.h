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

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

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
  // False: rows and spans only, for callers that interpolate no value
  // (leftValue and rightValue are then left as they are).
  bool interpolatesValues = true;

  // After `vertices`, `width` and `height` are filled: sorts the corners by y
  // (compare-and-swap of corners 0 and 1, 0 and 2, then 1 and 2), sets the
  // row range, row = rowBegin and, when a row is covered, its span.
  void setup() { setup(0, height); }
  // The same for one band [bandBegin, bandEnd) of the image's rows (within
  // [0, height]): the rows of the whole triangle that lie in the band, with
  // the spans the whole triangle has there. Bands that split the image
  // share its rows out without change, so they can be drawn in parallel.
  void setup(int bandBegin, int bandEnd);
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

// Inline: called once per triangle and row of meshes with millions of them.
namespace triangle_scanline_detail {

// A whole-numbered coordinate clamped to [0, limit]: a negative value (and a
// NaN) becomes 0, one above the limit the limit. Clamped as a double, so a
// coordinate far beyond the int range never reaches the conversion.
inline int clampToLimit(double value, int limit) {
  if (!(value > 0.0)) return 0;
  if (value > limit) return limit;
  return static_cast<int>(value);
}


}  // namespace triangle_scanline_detail

inline void TriangleScanline::setup(int bandBegin, int bandEnd) {
  using triangle_scanline_detail::clampToLimit;
  auto sortPair = [this](int i, int j) {
    if (vertices[i].y() > vertices[j].y()) std::swap(vertices[i], vertices[j]);
  };
  sortPair(0, 1);
  sortPair(0, 2);
  sortPair(1, 2);
  const Eigen::Vector3d& top = vertices[0];
  const Eigen::Vector3d& bottom = vertices[2];

  spanBegin = spanEnd = 0;
  if (!vertices[0].allFinite() || !vertices[1].allFinite() || !vertices[2].allFinite() || top.y() == bottom.y()) {
    rowBegin = rowEnd = row = 0;
    return;
  }
  rowBegin = std::max(clampToLimit(std::ceil(top.y()), height), bandBegin);
  rowEnd = std::max(std::min(clampToLimit(std::floor(bottom.y()) + 1.0, height), bandEnd), rowBegin);
  row = rowBegin;
  if (rowBegin < rowEnd) computeSpan();
}

inline void TriangleScanline::computeSpan() {
  using triangle_scanline_detail::clampToLimit;
  const Eigen::Vector3d& top = vertices[0];
  const Eigen::Vector3d& middle = vertices[1];
  const Eigen::Vector3d& bottom = vertices[2];
  const double r = row;

  // The long edge, top to bottom (setup ensures it is not flat).
  const double xA = bottom.x() + (top.x() - bottom.x()) * (r - bottom.y()) / (top.y() - bottom.y());
  const double vA =
      interpolatesValues ? bottom.z() + (top.z() - bottom.z()) * (r - bottom.y()) / (top.y() - bottom.y()) : 0.0;

  // The short edge on the row's side of the middle corner. A flat short edge
  // is met only at the middle corner's y, and there the row holds the whole
  // edge: the long edge gives its far end, the middle corner its near end.
  const Eigen::Vector3d& other = r >= middle.y() ? bottom : top;
  double xB = middle.x();
  double vB = middle.z();
  if (other.y() != middle.y()) {
    xB = middle.x() + (r - middle.y()) * (other.x() - middle.x()) / (other.y() - middle.y());
    if (interpolatesValues) vB = middle.z() + (r - middle.y()) * (other.z() - middle.z()) / (other.y() - middle.y());
  }

  if (xA <= xB) {
    left = xA, right = xB;
    if (interpolatesValues) leftValue = vA, rightValue = vB;
  } else {
    left = xB, right = xA;
    if (interpolatesValues) leftValue = vB, rightValue = vA;
  }
  spanBegin = clampToLimit(std::floor(left), width);
  spanEnd = clampToLimit(std::ceil(right), width);
}

inline bool TriangleScanline::nextRow() {
  if (++row >= rowEnd) return false;
  computeSpan();
  return true;
}
