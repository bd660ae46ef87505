#pragma once
// Quality of a dense result against the truth of a synthetic part: accuracy
// against the distance to the reference camera (the first visible image),
// completeness over the 2 m ground cells that two photos at least
// `maxAngleDeg` apart see, density per filled cell, normal and colour errors;
// and at the matcher's own density (ReferenceCells.h): the reference cells
// holding a point, and the points closer than a quarter of a cell's ground
// size to another.

#include "PatchFileReading.h"
#include "SyntheticPart.h"

#include <vector>

struct DenseAccuracy {
  size_t points = 0;
  double withinHalfPercent = 0;   // share within 0.5 % of the distance from the true surface
  double beyondFivePercent = 0;   // share beyond 5 %
  double completeness = 0;        // share of the seen cells that hold a point
  double pointsPerFilledCell = 0;
  double expectedPerCell = 0;     // one point per csize^2 pixels at the working level
  double medianNormalErrorDeg = 0;
  double meanColourError = 0;     // levels, mean over the channels
  ReferenceCellCoverage referenceCells;
  PointSpacing spacing;
};

DenseAccuracy measureDenseAccuracy(const SyntheticPart& part, const std::vector<PatchRecord>& points, int csize = 4,
                                   double maxAngleDeg = 8, int minImageNum = 2);
