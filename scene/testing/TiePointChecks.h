#pragma once
// Measures of a scene's tie points against a synthetic survey's truth,
// shared by the tests and benchmarks that build tie points.

#include "scene/FeatureTiePointIndex.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Per tie point its views as sorted (camera, feature) pairs; the list sorted
// too, so that two scenes with the same tie points in another order compare
// equal. Tie points without views are left out.
std::vector<std::vector<std::pair<size_t, size_t>>> tiePointViewSets(const Scene& scene);

// The ground point most of a tie point's views show (distractor views count
// for none), or invalidIndex when none does.
size_t majorityGroundPoint(const SyntheticScene& survey, const TiePoint& point);

struct TiePointPurity {
  size_t views = 0;            // all views of all tie points
  size_t viewsOffMajority = 0;  // views of another ground point (or a distractor) than their tie point's majority
  double share() const { return views ? double(viewsOffMajority) / double(views) : 0.0; }
};
TiePointPurity measureTiePointPurity(const SyntheticScene& survey, const Scene& scene);

// Empty when the index agrees with the tie points: every view's entry names
// its tie point, and every set entry names a tie point holding that view.
// Otherwise a description of the first disagreement.
std::string featureTiePointIndexMismatch(const Scene& scene, const FeatureTiePointIndex& index);
