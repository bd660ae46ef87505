#pragma once
// Small geometry shared by the block passes: bounds grown by a margin and
// the number of steps of a walk over block pixel centres.

#include "camera/Bounds.h"

#include <cmath>

// `bounds` with `margin` added on every side (the valid flag kept).
inline Bounds grownBy(const Bounds& bounds, double margin) {
  Bounds grown = bounds;
  grown.minX -= margin;
  grown.minY -= margin;
  grown.maxX += margin;
  grown.maxY += margin;
  return grown;
}

// How many of start, start + step, start + 2 step, ... lie below `limit`:
// the walk "from start while below limit" counted, each position taken as
// start + i step so that a walk split into parts visits the same positions.
inline int stepsBelow(double start, double limit, double step) {
  if (!(step > 0) || !(start < limit)) return 0;
  const double estimate = std::floor((limit - start) / step);
  if (!(estimate < 1e9)) return 0;
  int count = estimate > 1 ? int(estimate) - 1 : 0;
  while (start + count * step < limit) ++count;
  return count;
}
