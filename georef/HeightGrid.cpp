#include "georef/HeightGrid.h"

#include "core/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Bracketing sample indices along one axis of `count` samples, counted from
// the grid's origin.
void interpolate(double origin, double cellSize, bool cellCentred, size_t count, double coordinate, size_t& index1,
                 double& weight1, size_t& index2, double& weight2) {
  double a = (coordinate - origin) / cellSize;
  if (cellCentred) a -= 0.5;
  const size_t last = count > 0 ? count - 1 : 0;
  if (!(a >= 0)) {  // below the first sample (or not a number)
    index1 = index2 = 0;
    weight1 = 0;
    weight2 = 1;
  } else if (a >= static_cast<double>(last)) {
    index1 = index2 = last;
    weight1 = 1;
    weight2 = 0;
  } else {
    const double k = std::floor(a);
    index1 = static_cast<size_t>(k);
    index2 = index1 + 1;
    weight2 = a - k;
    weight1 = 1 - weight2;
  }
}

struct GridVertex {
  double gx, gy, z;
};

// Position and height on the edge from `a` to `b` at grid-y `gy`. Every
// triangle that has the edge passes its corners in the same order (the
// lower gy first), so all of them get the same x on every row.
void along(const GridVertex& a, const GridVertex& b, double gy, double& x, double& z) {
  const double t = (gy - a.gy) / (b.gy - a.gy);
  x = a.gx + (b.gx - a.gx) * t;
  z = a.z + (b.z - a.z) * t;
}

}  // namespace

void HeightGrid::setGeometry(double originX, double originY, size_t columns, size_t rows, double size,
                             bool centred) {
  x0 = originX;
  y0 = originY;
  nCols = columns;
  nRows = rows;
  cellSize = size;
  cellCentred = centred;
}

void HeightGrid::copyGeometry(const HeightGrid& other) {
  setGeometry(other.x0, other.y0, other.nCols, other.nRows, other.cellSize, other.cellCentred);
}

void HeightGrid::reset(const HeightGrid& geometry, double value) {
  copyGeometry(geometry);
  noDataValue = value;
  heights.assign(nRows, std::vector<double>(nCols, value));
}

void HeightGrid::fill(double value) {
  for (std::vector<double>& row : heights) std::fill(row.begin(), row.end(), value);
}

size_t HeightGrid::getNumValidCells() const {
  size_t valid = 0;
  for (const std::vector<double>& row : heights)
    valid += static_cast<size_t>(std::count_if(row.begin(), row.end(), [&](double h) { return h != noDataValue; }));
  return valid;
}

void HeightGrid::getRowInterpolation(double y, size_t& row1, double& weight1, size_t& row2, double& weight2) const {
  interpolate(y0, cellSize, cellCentred, nRows, y, row1, weight1, row2, weight2);
  if (nRows == 0) return;
  row1 = nRows - 1 - row1;
  row2 = nRows - 1 - row2;
}

void HeightGrid::getColInterpolation(double x, size_t& col1, double& weight1, size_t& col2, double& weight2) const {
  interpolate(x0, cellSize, cellCentred, nCols, x, col1, weight1, col2, weight2);
}

namespace {

// floor((coordinate - origin) / cellSize) clamped into [0, count - 1].
size_t clampedCell(double coordinate, double origin, double cellSize, size_t count) {
  const double k = std::floor((coordinate - origin) / cellSize);
  if (count == 0 || !(k > 0)) return 0;
  return k >= static_cast<double>(count - 1) ? count - 1 : static_cast<size_t>(k);
}

}  // namespace

double HeightGrid::getInterpolatedHeight(double x, double y) const {
  if (nRows == 0 || nCols == 0 || heights.size() < nRows || heights.front().size() < nCols) return noDataValue;
  size_t r1 = 0, r2 = 0, c1 = 0, c2 = 0;
  double wr1 = 0, wr2 = 0, wc1 = 0, wc2 = 0;
  getRowInterpolation(y, r1, wr1, r2, wr2);
  getColInterpolation(x, c1, wc1, c2, wc2);
  return wc2 * (wr2 * heights[r2][c2] + wr1 * heights[r1][c2]) + wc1 * (wr2 * heights[r2][c1] + wr1 * heights[r1][c1]);
}

size_t HeightGrid::getRow(double y) const {
  return nRows == 0 ? 0 : nRows - 1 - clampedCell(y, y0, cellSize, nRows);
}

size_t HeightGrid::getCol(double x) const { return clampedCell(x, x0, cellSize, nCols); }

void mean1d(const std::vector<double>& input, std::vector<double>& output, int radius, double noDataValue) {
  if (input.size() != output.size()) {
    LOG_INFO("Error: mean1d size mismatch: " << input.size() << " != " << output.size());
    return;
  }
  const size_t n = input.size();
  const size_t r = static_cast<size_t>(std::max(radius, 0));
  for (size_t i = 0; i < n; ++i) {
    const size_t begin = i > r ? i - r : 0;
    const size_t end = std::min(n, i + r + 1);
    double sum = 0;
    size_t valid = 0;
    for (size_t k = begin; k < end; ++k) {
      if (input[k] == noDataValue) continue;
      sum += input[k];
      ++valid;
    }
    output[i] = valid > 0 ? sum / static_cast<double>(valid) : noDataValue;
  }
}

void HeightGrid::smooth(int radius) {
  const std::vector<std::vector<double>> original = heights;
  LOG_INFO("Smoothing Grid");
  std::vector<double> line;
  for (std::vector<double>& row : heights) {
    line = row;
    mean1d(line, row, radius, noDataValue);
  }
  std::vector<double> column(heights.size()), smoothed(heights.size());
  for (size_t c = 0; c < nCols; ++c) {
    for (size_t r = 0; r < heights.size(); ++r) column[r] = heights[r][c];
    mean1d(column, smoothed, radius, noDataValue);
    for (size_t r = 0; r < heights.size(); ++r) heights[r][c] = smoothed[r];
  }
  for (size_t r = 0; r < heights.size(); ++r)
    for (size_t c = 0; c < heights[r].size(); ++c)
      if (original[r][c] == noDataValue) heights[r][c] = noDataValue;
}

void HeightGrid::addTriangle(const float* v0, const float* v1, const float* v2) {
  if (nRows == 0 || nCols == 0 || heights.size() != nRows) return;
  // Grid units whose integers fall on cell centres.
  const double centreX = x0 + cellSize / 2, centreY = y0 + cellSize / 2;
  GridVertex v[3];
  const float* source[3] = {v0, v1, v2};
  for (int k = 0; k < 3; ++k) {
    v[k] = {(source[k][0] - centreX) / cellSize, (source[k][1] - centreY) / cellSize, source[k][2]};
    if (!std::isfinite(v[k].gx) || !std::isfinite(v[k].gy) || !std::isfinite(v[k].z)) return;
  }
  std::sort(v, v + 3, [](const GridVertex& a, const GridVertex& b) { return a.gy < b.gy; });
  const GridVertex &bottom = v[0], &middle = v[1], &top = v[2];

  // Rows with bottom.gy <= i < top.gy and in them columns with xa <= j < xb:
  // a centre on an edge shared by two triangles belongs to one of them
  // (the one north or east of the edge), so the first triangle to reach a
  // cell is the one that holds its centre, and no height is extrapolated.
  const double rowBegin = std::max(0.0, std::ceil(bottom.gy));
  const double rowEnd = std::min(static_cast<double>(nRows), std::ceil(top.gy));
  for (double gi = rowBegin; gi < rowEnd; gi += 1) {
    double xa, za, xb, zb;
    along(bottom, top, gi, xa, za);
    // The short edge that holds the row; as gi < top.gy, never a flat one.
    if (gi < middle.gy)
      along(bottom, middle, gi, xb, zb);
    else
      along(middle, top, gi, xb, zb);
    if (xb < xa) {
      std::swap(xa, xb);
      std::swap(za, zb);
    }
    const double columnBegin = std::max(std::ceil(xa), 0.0);
    const double columnEnd = std::min(std::ceil(xb), static_cast<double>(nCols));
    if (!(columnBegin < columnEnd)) continue;
    std::vector<double>& row = heights[nRows - 1 - static_cast<size_t>(gi)];
    const double slope = (zb - za) / (xb - xa);  // xb > xa: the span holds a column
    for (size_t j = static_cast<size_t>(columnBegin); j < static_cast<size_t>(columnEnd); ++j)
      if (row[j] == noDataValue) row[j] = za + (static_cast<double>(j) - xa) * slope;
  }
}

HeightGrid computeGridGeometry(const double* xyz, size_t count, double cellSize) {
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (size_t i = 0; i < count; ++i) {
    const double x = xyz[3 * i], y = xyz[3 * i + 1];
    if (i == 0) {
      minX = maxX = x;
      minY = maxY = y;
      continue;
    }
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  const double x0 = std::floor(minX / cellSize) * cellSize;
  const double y0 = std::floor(minY / cellSize) * cellSize;
  const double columns = std::ceil((std::ceil(maxX / cellSize) * cellSize - x0) / cellSize);
  const double rows = std::ceil((std::ceil(maxY / cellSize) * cellSize - y0) / cellSize);
  const auto cellCount = [](double n) { return std::isfinite(n) && n > 0 ? static_cast<size_t>(n) : size_t{0}; };
  HeightGrid grid;
  grid.setGeometry(x0, y0, cellCount(columns), cellCount(rows), cellSize, false);
  return grid;
}

int smoothingRadiusInCells(double smoothingRadius, double cellSize) {
  const double cells = std::ceil(smoothingRadius / cellSize);
  if (!(cells > 0)) return 0;
  if (cells >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(cells);
}
