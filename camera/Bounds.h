#pragma once
// The extent of a point set or raster in x and y: the south-west and
// north-east corners. Areas travel between the layers and the raster
// products in this form.

#include <ostream>

struct Bounds {
  double minX = 0;  // south-west corner
  double minY = 0;
  double maxX = 0;  // north-east corner
  double maxY = 0;
  bool valid = false;  // false for an empty bounds (all four values 0)

  // Widens the box to hold (x, y); an invalid bounds takes the point as both
  // corners and becomes valid.
  void extend(double x, double y);

  // False only when both are valid and one lies wholly at or beyond an edge
  // of the other (edges that merely touch do not intersect); true otherwise,
  // also when either is not valid, so callers test validity first.
  bool intersects(const Bounds& other) const;
  // The common part (maximum of the minima, minimum of the maxima), valid,
  // when both are valid and intersect; otherwise an empty bounds (all zero,
  // not valid).
  Bounds intersection(const Bounds& other) const;
};

// "(minX, minY - maxX, maxY)"; sets the stream's precision to 12 (it stays
// so) and prints in the stream's default floating notation; `valid` is not
// printed.
std::ostream& operator<<(std::ostream& os, const Bounds& bounds);
