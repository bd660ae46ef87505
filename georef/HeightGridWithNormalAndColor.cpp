/*
 * Collects point contributions per grid cell: reset gives the three sum grids the base grid's
 * nRows x nCols shape, filled with zeros. addPoint and addPointWeighted then add one point's z to
 * heights and its position, normal and colour to that cell's sums. Turning these sums into
 * averages is left to the caller.
 */
#include "georef/HeightGridWithNormalAndColor.h"

void HeightGridWithNormalAndColor::reset(const HeightGrid& geometry, double value) {
  HeightGrid::reset(geometry, value);
  // Built after the base reset has run, so the rows take the dimensions that call leaves.
  const std::vector<Sum3> zeroRow(nCols, Sum3{0, 0, 0});
  normalSums.assign(nRows, zeroRow);
  colorSums.assign(nRows, zeroRow);
  positionSums.assign(nRows, zeroRow);
}

void HeightGridWithNormalAndColor::addPoint(size_t row, size_t col, const float* vertex, const float* normal,
                                            const unsigned char* rgba) {
  // Nothing checks row and col here, so they must lie inside the grid that reset sized.
  heights[row][col] += vertex[2];
  if (normal) {
    Sum3& n = normalSums[row][col];
    for (int k = 0; k < 3; ++k) n[k] += normal[k];
  }
  if (rgba) {
    Sum3& c = colorSums[row][col];
    // Only the first three bytes (red, green, blue) are read, so alpha never enters the sum.
    for (int k = 0; k < 3; ++k) c[k] += static_cast<float>(rgba[k]);
  }
  Sum3& p = positionSums[row][col];
  for (int k = 0; k < 3; ++k) p[k] += vertex[k];
}

void HeightGridWithNormalAndColor::addPointWeighted(size_t row, size_t col, const float* vertex, const float* normal,
                                                    const unsigned char* rgba, double weight) {
  heights[row][col] += static_cast<double>(vertex[2]) * weight;
  // The weight is narrowed to float once for the float sums, while the height keeps double
  // precision.
  const float w = static_cast<float>(weight);
  if (normal) {
    Sum3& n = normalSums[row][col];
    for (int k = 0; k < 3; ++k) n[k] += normal[k] * w;
  }
  if (rgba) {
    Sum3& c = colorSums[row][col];
    for (int k = 0; k < 3; ++k) c[k] += static_cast<float>(rgba[k]) * w;
  }
  Sum3& p = positionSums[row][col];
  for (int k = 0; k < 3; ++k) p[k] += vertex[k] * w;
}
