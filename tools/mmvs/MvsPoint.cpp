/*
 * Merges two points that stand for one surface spot: it takes weighted means of position, normal
 * and colour, keeps the best of each score, and combines the image lists.
 */
#include "MvsPoint.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

bool holds(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// The floor of 0.01 keeps every added weight positive, so the sum in mergeMvsPoint is at least
// 0.01 even when the correlations are zero or negative.
double mergeWeight(const MvsPoint& point) { return std::max(double(point.correlation), 0.01); }

double mergeMvsPoint(MvsPoint& into, double intoWeight, const MvsPoint& added) {
  const double a = std::max(intoWeight, 0.0), b = mergeWeight(added), sum = a + b;
  into.position = (a * into.position + b * added.position) / sum;
  const Eigen::Vector3f normal = float(a) * into.normal + float(b) * added.normal;
  // Opposite normals of similar weight can cancel out. Below 1e-6 the old normal is kept rather
  // than normalising a near-zero vector.
  if (normal.norm() > 1e-6f) into.normal = normal.normalized();
  for (size_t c = 0; c < 3; ++c)
    into.colour[c] = std::uint8_t(std::clamp(std::lround((a * into.colour[c] + b * added.colour[c]) / sum), 0L, 255L));
  into.correlation = std::max(into.correlation, added.correlation);
  into.agreeingShare = std::max(into.agreeingShare, added.agreeingShare);
  into.widestAngleDeg = std::max(into.widestAngleDeg, added.widestAngleDeg);
  into.meanCorrelation = std::max(into.meanCorrelation, added.meanCorrelation);
  for (int image : added.visibleImages)
    if (!holds(into.visibleImages, image)) into.visibleImages.push_back(image);
  std::vector<int> bad;
  // The bad list is rebuilt from both lists against the already extended visible list. An image
  // that now agrees with either point, or that repeats, is dropped.
  for (const std::vector<int>* list : {&std::as_const(into.badImages), &added.badImages})
    for (int image : *list)
      if (!holds(into.visibleImages, image) && !holds(bad, image)) bad.push_back(image);
  into.badImages = std::move(bad);
  return sum;
}
