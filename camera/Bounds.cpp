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

std::ostream& operator<<(std::ostream& os, const Bounds& bounds) {
  os.precision(12);
  return os << "(" << bounds.minX << ", " << bounds.minY << " - " << bounds.maxX << ", " << bounds.maxY << ")";
}
