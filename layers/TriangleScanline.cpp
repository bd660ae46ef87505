#include "layers/TriangleScanline.h"

#include <cmath>
#include <utility>

namespace {

// A whole-numbered coordinate clamped to [0, limit]: a negative value (and a
// NaN) becomes 0, one above the limit the limit. Clamped as a double, so a
// coordinate far beyond the int range never reaches the conversion.
int clampToLimit(double value, int limit) {
  if (!(value > 0.0)) return 0;
  if (value > limit) return limit;
  return static_cast<int>(value);
}

bool isFinite(const Eigen::Vector3d& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

}  // namespace

void TriangleScanline::setup() {
  auto sortPair = [this](int i, int j) {
    if (vertices[i].y() > vertices[j].y()) std::swap(vertices[i], vertices[j]);
  };
  sortPair(0, 1);
  sortPair(0, 2);
  sortPair(1, 2);
  const Eigen::Vector3d& top = vertices[0];
  const Eigen::Vector3d& bottom = vertices[2];

  spanBegin = spanEnd = 0;
  if (!isFinite(vertices[0]) || !isFinite(vertices[1]) || !isFinite(vertices[2]) || top.y() == bottom.y()) {
    rowBegin = rowEnd = row = 0;
    return;
  }
  rowBegin = clampToLimit(std::ceil(top.y()), height);
  rowEnd = clampToLimit(std::floor(bottom.y()) + 1.0, height);
  row = rowBegin;
  if (rowBegin < rowEnd) computeSpan();
}

void TriangleScanline::computeSpan() {
  const Eigen::Vector3d& top = vertices[0];
  const Eigen::Vector3d& middle = vertices[1];
  const Eigen::Vector3d& bottom = vertices[2];
  const double r = row;

  // The long edge, top to bottom (setup ensures it is not flat).
  const double xA = bottom.x() + (top.x() - bottom.x()) * (r - bottom.y()) / (top.y() - bottom.y());
  const double vA = bottom.z() + (top.z() - bottom.z()) * (r - bottom.y()) / (top.y() - bottom.y());

  // The short edge on the row's side of the middle corner. A flat short edge
  // is met only at the middle corner's y, and there the row holds the whole
  // edge: the long edge gives its far end, the middle corner its near end.
  const Eigen::Vector3d& other = r >= middle.y() ? bottom : top;
  double xB = middle.x();
  double vB = middle.z();
  if (other.y() != middle.y()) {
    xB = middle.x() + (r - middle.y()) * (other.x() - middle.x()) / (other.y() - middle.y());
    vB = middle.z() + (r - middle.y()) * (other.z() - middle.z()) / (other.y() - middle.y());
  }

  if (xA <= xB) {
    left = xA, leftValue = vA, right = xB, rightValue = vB;
  } else {
    left = xB, leftValue = vB, right = xA, rightValue = vA;
  }
  spanBegin = clampToLimit(std::floor(left), width);
  spanEnd = clampToLimit(std::ceil(right), width);
}

bool TriangleScanline::nextRow() {
  if (++row >= rowEnd) return false;
  computeSpan();
  return true;
}
