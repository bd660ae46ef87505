#pragma once
// A height grid that averages points into cells: beside the heights (which
// here hold sums of z until the owner divides by its own per-cell counts) it
// keeps per cell the sums of the points' normals, colours (red, green, blue,
// 0-255 each as floats) and positions. The point-cloud layer fills it and
// keeps the counts.

#include "georef/HeightGrid.h"

#include <array>
#include <vector>

class HeightGridWithNormalAndColor : public HeightGrid {
 public:
  using Sum3 = std::array<float, 3>;

  // As HeightGrid::reset, and every entry of the three sum grids (0, 0, 0).
  void reset(const HeightGrid& geometry, double value);

  // Adds one point to storage cell (row, col): its z to the height sum, its
  // position (x, y, z floats) to the position sum, its normal (three floats,
  // none when the points have no normals) to the normal sum and the red,
  // green and blue of its displayed RGBA colour (none when the points have
  // no colours) to the colour sum.
  void addPoint(size_t row, size_t col, const float* vertex, const float* normal, const unsigned char* rgba);
  // The same contribution multiplied by `weight` (the height in double
  // precision, the sums in single precision).
  void addPointWeighted(size_t row, size_t col, const float* vertex, const float* normal, const unsigned char* rgba,
                        double weight);

  std::vector<std::vector<Sum3>> normalSums;    // nRows rows of nCols
  std::vector<std::vector<Sum3>> colorSums;     // nRows rows of nCols
  std::vector<std::vector<Sum3>> positionSums;  // nRows rows of nCols
};
