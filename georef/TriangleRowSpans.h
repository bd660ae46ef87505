#pragma once
// The cells of a regular grid that a triangle reaches, row by row: the walk
// the height map's rasteriser and the ortho footprint search share.
//
// Grid coordinates are in cells: cell (column, row) spans [column, column + 1)
// x [row, row + 1). A row is visited when its centre line y = row + 0.5 lies
// within half a cell of the triangle's y range; on it the two edges are read
// at s, the centre line clamped into that range, and the columns whose
// centres lie within half a cell of the span [left, right] are visited.

#include "georef/HeightMap.h"  // lerpClamped

#include <algorithm>
#include <cmath>
#include <utility>

// A triangle corner in grid coordinates, with its height.
struct GridCorner {
  double gx, gy, z;
};

// One visited row: the span's ends (x in cells) and their heights at y = s,
// and the columns [firstColumn, columnEnd) to visit, never empty. Rows and
// columns are whole numbers held in double, so corners far outside the grid
// cannot overflow an integer.
struct TriangleRowSpan {
  double row, s;
  double left, zLeft, right, zRight;
  double firstColumn, columnEnd;
};

// Calls visit(span) for every row in [rowBegin, rowLimit) of the triangle
// with at least one column in [0, columnLimit), bottom row first; a row's
// span does not depend on rowBegin. Sorts `corners` by y.
template <class Visit>
void forEachTriangleRowSpan(GridCorner (&corners)[3], double rowBegin, double rowLimit, double columnLimit,
                            Visit&& visit) {
  std::sort(corners, corners + 3, [](const GridCorner& a, const GridCorner& b) { return a.gy < b.gy; });
  const GridCorner& bottom = corners[0];
  const GridCorner& middle = corners[1];
  const GridCorner& top = corners[2];
  const double firstRow = std::max({0.0, rowBegin, std::floor(bottom.gy - 0.5)});
  const double rowEnd = std::min(rowLimit, std::floor(top.gy - 0.5) + 1);
  for (double row = firstRow; row < rowEnd; ++row) {
    TriangleRowSpan span;
    span.row = row;
    span.s = std::clamp(row + 0.5, bottom.gy, top.gy);
    double xLong = lerpClamped(top.gy, top.gx, bottom.gy, bottom.gx, span.s);
    double zLong = lerpClamped(top.gy, top.z, bottom.gy, bottom.z, span.s);
    // The short edge that holds s. (By the row's lower boundary, a row whose
    // centre lies above the middle corner would read the edge below it,
    // clamped to the middle corner: a flat bottom edge just below the row
    // centre would shrink the row's span to a point, and the triangles on
    // both sides of that edge would leave the row empty.)
    const bool belowMiddle = span.s < middle.gy;
    const GridCorner& shortFrom = belowMiddle ? bottom : middle;
    const GridCorner& shortTo = belowMiddle ? middle : top;
    double xShort = lerpClamped(shortFrom.gy, shortFrom.gx, shortTo.gy, shortTo.gx, span.s);
    double zShort = lerpClamped(shortFrom.gy, shortFrom.z, shortTo.gy, shortTo.z, span.s);
    if (xShort < xLong) {
      std::swap(xShort, xLong);
      std::swap(zShort, zLong);
    }
    span.left = xLong;
    span.zLeft = zLong;
    span.right = xShort;
    span.zRight = zShort;
    span.firstColumn = std::max(0.0, std::floor(xLong - 0.5));
    span.columnEnd = std::min(columnLimit, std::floor(xShort - 0.5) + 1);
    if (span.firstColumn >= span.columnEnd) continue;
    visit(span);
  }
}

// Every row from row 0.
template <class Visit>
void forEachTriangleRowSpan(GridCorner (&corners)[3], double rowLimit, double columnLimit, Visit&& visit) {
  forEachTriangleRowSpan(corners, 0.0, rowLimit, columnLimit, std::forward<Visit>(visit));
}
