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
// half-pixel offset). Fill rule: a pixel is covered when its sample lies
// inside the triangle, or on an edge that is a top edge (flat, with the
// triangle below it) or a left edge (the triangle to its right): row r is
// covered when top.y <= r < bottom.y, and in it the columns with left <= c <
// right, where left and right are the x at which the row meets the
// triangle's edges. An edge is evaluated the same way in every triangle that
// has it (from its upper end, by its slope), so triangles that share an edge
// cover each pixel along it exactly once, and a mesh's triangles leave no
// pixel between them. Rows are clamped to [0, height] and columns to
// [0, width].
//
// Degenerate input covers nothing and divides by no zero: a triangle of zero
// height (all corners on one y), and one with a non-finite coordinate or
// value.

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
  // The value at `column` of the current row, linear between left and right.
  double valueAt(int column) const {
    if (right == left) return leftValue;
    return leftValue + (column - left) * (rightValue - leftValue) / (right - left);
  }

 private:
  // Per edge, from its upper corner: x and value per unit of y. Edge 0 runs
  // from the top corner to the bottom one, edge 1 from the top to the
  // middle, edge 2 from the middle to the bottom; a flat edge (never read)
  // has 0.
  double xSlope_[3] = {0, 0, 0};
  double valueSlope_[3] = {0, 0, 0};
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
  const Eigen::Vector3d& middle = vertices[1];
  const Eigen::Vector3d& bottom = vertices[2];

  spanBegin = spanEnd = 0;
  if (!vertices[0].allFinite() || !vertices[1].allFinite() || !vertices[2].allFinite() || top.y() == bottom.y()) {
    rowBegin = rowEnd = row = 0;
    return;
  }
  // The slopes depend on the edge's two corners alone, so every triangle
  // that has the edge gets the same bits, and the same x on every row.
  const Eigen::Vector3d* ends[3][2] = {{&top, &bottom}, {&top, &middle}, {&middle, &bottom}};
  for (int e = 0; e < 3; ++e) {
    const Eigen::Vector3d& upper = *ends[e][0];
    const Eigen::Vector3d& lower = *ends[e][1];
    const double dy = lower.y() - upper.y();
    xSlope_[e] = dy != 0.0 ? (lower.x() - upper.x()) / dy : 0.0;
    if (interpolatesValues) valueSlope_[e] = dy != 0.0 ? (lower.z() - upper.z()) / dy : 0.0;
  }
  rowBegin = std::max(clampToLimit(std::ceil(top.y()), height), bandBegin);
  rowEnd = std::max(std::min(clampToLimit(std::ceil(bottom.y()), height), bandEnd), rowBegin);
  row = rowBegin;
  if (rowBegin < rowEnd) computeSpan();
}

inline void TriangleScanline::computeSpan() {
  using triangle_scanline_detail::clampToLimit;
  const Eigen::Vector3d& top = vertices[0];
  const Eigen::Vector3d& middle = vertices[1];
  const double r = row;

  // The long edge, and the short edge on the row's side of the middle
  // corner (a row on the middle corner's y takes the lower one), each from
  // its upper corner. Rows lie in [top.y, bottom.y), so neither edge read is
  // flat.
  const double fromTop = r - top.y();
  const double xA = top.x() + fromTop * xSlope_[0];
  const double vA = interpolatesValues ? top.z() + fromTop * valueSlope_[0] : 0.0;
  const bool upperShort = r < middle.y();
  const Eigen::Vector3d& shortUpper = upperShort ? top : middle;
  const int shortEdge = upperShort ? 1 : 2;
  const double fromShortUpper = r - shortUpper.y();
  const double xB = shortUpper.x() + fromShortUpper * xSlope_[shortEdge];
  const double vB = interpolatesValues ? shortUpper.z() + fromShortUpper * valueSlope_[shortEdge] : 0.0;

  if (xA <= xB) {
    left = xA, right = xB;
    if (interpolatesValues) leftValue = vA, rightValue = vB;
  } else {
    left = xB, right = xA;
    if (interpolatesValues) leftValue = vB, rightValue = vA;
  }
  spanBegin = clampToLimit(std::ceil(left), width);
  spanEnd = clampToLimit(std::ceil(right), width);
}

inline bool TriangleScanline::nextRow() {
  if (++row >= rowEnd) return false;
  computeSpan();
  return true;
}
