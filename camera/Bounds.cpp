/*
 * Holds an axis-aligned rectangle that grows to cover each added point; extend turns an invalid
 * (empty) rectangle into the first point. intersects treats an invalid side as overlapping
 * anything, but intersection then returns an invalid result.
 */
#include "camera/Bounds.h"

#include <algorithm>

void Bounds::extend(double x, double y) {
  if (!valid) {
    minX = maxX = x;
    minY = maxY = y;
    valid = true;
    return;
  }
  minX = std::min(minX, x);
  minY = std::min(minY, y);
  maxX = std::max(maxX, x);
  maxY = std::max(maxY, y);
}

bool Bounds::intersects(const Bounds& other) const {
  if (!valid || !other.valid) return true;
  // The comparisons are strict, so rectangles that only share an edge do not intersect.
  return !(other.minX >= maxX || other.maxX <= minX || other.minY >= maxY || other.maxY <= minY);
}

Bounds Bounds::intersection(const Bounds& other) const {
  if (!valid || !other.valid || !intersects(other)) return Bounds();
  Bounds common;
  common.minX = std::max(minX, other.minX);
  common.minY = std::max(minY, other.minY);
  common.maxX = std::min(maxX, other.maxX);
  common.maxY = std::min(maxY, other.maxY);
  common.valid = true;
  return common;
}

std::ostream& operator<<(std::ostream& os, const Bounds& bounds) {
  os.precision(12);
  return os << "(" << bounds.minX << ", " << bounds.minY << " - " << bounds.maxX << ", " << bounds.maxY << ")";
}
