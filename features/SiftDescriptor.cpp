// The SIFT descriptor (Lowe 2004, section 6): gradients of a rotated 4 x 4
// cell patch around the keypoint, each sample weighted by a Gaussian of 2
// cells and spread trilinearly over neighbouring cells and orientation bins.

#include "features/SiftDetector.h"
#include "features/SiftMath.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr int kCells = 4;
constexpr int kBins = 8;

}  // namespace

void SiftDetector::computeDescriptor(KeypointRecord& key, const SiftImage& magnitude,
                                     const SiftImage& orientation, float sigma, float row,
                                     float col) {
  float* values = key.descriptorValues;
  std::fill(values, values + 128, 0.0f);

  const float cellWidth = 3.0f * sigma;
  // Half diagonal of the 4 x 4 patch plus one cell for the interpolation.
  const int radius = int(cellWidth * 1.4142137f * 5.0f * 0.5f + 0.5f);
  const int centreRow = int(row + 0.5f);
  const int centreCol = int(col + 0.5f);
  const float cosA = std::cos(key.angle);
  const float sinA = std::sin(key.angle);
  const float rowFraction = row - float(centreRow);
  const float colFraction = col - float(centreCol);
  const float inverseWidth = 1.0f / cellWidth;

  // Pixels outside the image add nothing; limit the loops to those inside.
  const int iBegin = std::max(-radius, -centreRow);
  const int iEnd = std::min(radius, magnitude.height - 1 - centreRow);
  const int jBegin = std::max(-radius, -centreCol);
  const int jEnd = std::min(radius, magnitude.width - 1 - centreCol);
  if (iBegin > iEnd || jBegin > jEnd) {
    normaliseSiftDescriptor(values);
    return;
  }

  // (u, v) is a rotation of (i, j) minus the centre's fraction, so
  // u^2 + v^2 = ((i - a)^2 + (j - b)^2) / w^2 with (a, b) the fraction turned
  // back: the Gaussian weight is a row factor times a column factor.
  const float a = cosA * rowFraction - sinA * colFraction;
  const float b = sinA * rowFraction + cosA * colFraction;
  const float weightFactor = 0.125f * inverseWidth * inverseWidth;
  float* rowWeights = scratch(3, size_t(iEnd - iBegin + 1 + jEnd - jBegin + 1) * sizeof(float));
  float* colWeights = rowWeights + (iEnd - iBegin + 1);
  for (int i = iBegin; i <= iEnd; ++i)
    rowWeights[i - iBegin] = std::exp(-(float(i) - a) * (float(i) - a) * weightFactor);
  for (int j = jBegin; j <= jEnd; ++j)
    colWeights[j - jBegin] = std::exp(-(float(j) - b) * (float(j) - b) * weightFactor);

  for (int i = iBegin; i <= iEnd; ++i) {
    const float* m = magnitude.row(centreRow + i) + centreCol;
    const float* theta = orientation.row(centreRow + i) + centreCol;
    const float rowWeight = rowWeights[i - iBegin];
    for (int j = jBegin; j <= jEnd; ++j) {
      // Position in the keypoint's frame, in cells; 0..3 are the cell centres.
      const float u = (cosA * float(i) + sinA * float(j) - rowFraction) * inverseWidth;
      const float v = (-sinA * float(i) + cosA * float(j) - colFraction) * inverseWidth;
      const float cu = u + 1.5f;
      const float cv = v + 1.5f;
      if (!(cu > -0.9999f && cu < 3.9999f && cv > -0.9999f && cv < 3.9999f)) continue;

      const float mag = rowWeight * colWeights[j - jBegin] * m[j];
      float o = theta[j] - key.angle;
      while (o > kTwoPi) o -= kTwoPi;
      while (o < 0.0f) o += kTwoPi;

      // floor() by truncation: cu + 1, cv + 1 and ob are never negative here.
      const float ob = o * 1.2732395f;  // 8 / 2 pi
      const int ku = int(cu + 1.0f) - 1;
      const int kv = int(cv + 1.0f) - 1;
      const int ko = int(ob);
      const float fu = cu - float(ku);
      const float fv = cv - float(kv);
      const float fo = ob - float(ko);
      for (int up = 0; up < 2; ++up) {
        const int cellRow = ku + up;
        if (cellRow < 0 || cellRow >= kCells) continue;
        const float rowShare = mag * (up == 0 ? 1.0f - fu : fu);
        for (int right = 0; right < 2; ++right) {
          const int cellCol = kv + right;
          if (cellCol < 0 || cellCol >= kCells) continue;
          const float cellWeight = rowShare * (right == 0 ? 1.0f - fv : fv);
          float* cell = values + (cellRow * kCells + cellCol) * kBins;
          cell[ko % kBins] += cellWeight * (1.0f - fo);
          cell[(ko + 1) % kBins] += cellWeight * fo;
        }
      }
    }
  }
  normaliseSiftDescriptor(values);
}

void normaliseSiftDescriptor(float values[128]) {
  float total = 0.0f;
  for (int i = 0; i < 128; ++i) total += values[i] * values[i];
  // Clip at 0.2 of the unit-normalised vector without normalising first:
  // each clipped value's share of the squared length is corrected in place.
  const float limit = 0.2f * std::sqrt(total);
  for (int i = 0; i < 128; ++i) {
    if (values[i] > limit) {
      total += limit * limit - values[i] * values[i];
      values[i] = limit;
    }
  }
  const float scale = 1.0f / std::sqrt(total);
  for (int i = 0; i < 128; ++i) values[i] *= scale;
}
