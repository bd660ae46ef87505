/*
 * Checks a scene's tie points against a synthetic survey's truth, and checks a
 * feature-to-tie-point index against those tie points. Each view maps through featureGroundPoints
 * to the ground point it shows. Voting over a tie point's views picks the ground point it stands
 * for, and the purity count uses that vote. The index check runs in both directions and stops at
 * the first disagreement, which it reports as text.
 */
#include "scene/testing/TiePointChecks.h"

#include <algorithm>
#include <map>

std::vector<std::vector<std::pair<size_t, size_t>>> tiePointViewSets(const Scene& scene) {
  std::vector<std::vector<std::pair<size_t, size_t>>> sets;
  for (const TiePoint& point : scene.tiePoints()) {
    if (point.views.empty()) continue;
    std::vector<std::pair<size_t, size_t>> views;
    for (const TiePointView& view : point.views) views.emplace_back(view.camera, view.feature);
    // Sorting each view list here, and the whole list at the end, makes the result independent of
    // view order and of tie point order.
    std::sort(views.begin(), views.end());
    sets.push_back(std::move(views));
  }
  std::sort(sets.begin(), sets.end());
  return sets;
}

size_t majorityGroundPoint(const SyntheticScene& survey, const TiePoint& point) {
  std::map<size_t, size_t> votes;
  for (const TiePointView& view : point.views) {
    const size_t g = survey.featureGroundPoints[view.camera][view.feature];
    if (g != invalidIndex) ++votes[g];
  }
  size_t best = invalidIndex, bestVotes = 0;
  // std::map visits ground points in ascending order, and only a strictly larger count replaces
  // the best. A tie therefore goes to the smaller index: votes {3: 2, 7: 2} give 3.
  for (const auto& [g, count] : votes)
    if (count > bestVotes) {
      best = g;
      bestVotes = count;
    }
  return best;
}

TiePointPurity measureTiePointPurity(const SyntheticScene& survey, const Scene& scene) {
  TiePointPurity purity;
  for (const TiePoint& point : scene.tiePoints()) {
    const size_t majority = majorityGroundPoint(survey, point);
    for (const TiePointView& view : point.views) {
      ++purity.views;
      const size_t g = survey.featureGroundPoints[view.camera][view.feature];
      // When every view is a distractor, majority is invalidIndex, so all of that tie point's
      // views count as off majority.
      if (g == invalidIndex || g != majority) ++purity.viewsOffMajority;
    }
  }
  return purity;
}

std::string featureTiePointIndexMismatch(const Scene& scene, const FeatureTiePointIndex& index) {
  const std::vector<TiePoint>& points = scene.tiePoints();
  for (size_t i = 0; i < points.size(); ++i) {
    for (const TiePointView& view : points[i].views) {
      if (view.camera >= index.size() || view.feature >= index[view.camera].size())
        return "view (" + std::to_string(view.camera) + ", " + std::to_string(view.feature) + ") of tie point " +
               std::to_string(i) + " is outside the index";
      if (index[view.camera][view.feature] != i)
        return "view (" + std::to_string(view.camera) + ", " + std::to_string(view.feature) + ") of tie point " +
               std::to_string(i) + " has the entry " + std::to_string(index[view.camera][view.feature]);
    }
  }
  // This reverse pass catches entries that name a tie point without that view, which the first
  // pass cannot see because it visits only views.
  for (size_t photo = 0; photo < index.size(); ++photo) {
    for (size_t feature = 0; feature < index[photo].size(); ++feature) {
      const size_t entry = index[photo][feature];
      if (entry == NoTiePoint) continue;
      const auto holds = [&](const TiePointView& v) { return v.camera == photo && v.feature == feature; };
      // The range test comes first, so points[entry] is read only for an existing tie point.
      if (entry >= points.size() || std::none_of(points[entry].views.begin(), points[entry].views.end(), holds))
        return "entry (" + std::to_string(photo) + ", " + std::to_string(feature) + ") names tie point " +
               std::to_string(entry) + ", which has no such view";
    }
  }
  return {};
}
