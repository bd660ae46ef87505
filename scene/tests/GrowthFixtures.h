#pragma once
// Helpers of the tests that grow a reconstruction from a synthetic survey.

#include "scene/Scene.h"
#include "scene/testing/SyntheticFeatureMatcher.h"

#include <algorithm>
#include <functional>
#include <memory>

// The cameras for which `keep` is false leave the solution: not estimated,
// identity pose, no views in the tie points (points left with fewer than two
// views go). The scene ends unmodified.
inline void keepOnlyCameras(Scene& scene, const std::function<bool(size_t)>& keep) {
  for (size_t i = 0; i < scene.cameras().size(); ++i) {
    if (keep(i)) continue;
    scene.cameras()[i].estimated = false;
    scene.cameras()[i].rotation.setIdentity();
    scene.cameras()[i].translation.setZero();
  }
  for (TiePoint& point : scene.tiePoints()) {
    auto& views = point.views;
    views.erase(std::remove_if(views.begin(), views.end(), [&](const TiePointView& view) { return !keep(view.camera); }),
                views.end());
  }
  scene.removeTiePointsWithFewViews(2);
  scene.setModified(false);
}

// A copy of the match table that tests may change.
inline std::shared_ptr<SyntheticFeatureMatcher> copyMatchTable(const FeatureMatcher& matcher) {
  auto table = std::make_shared<SyntheticFeatureMatcher>();
  const size_t n = matcher.getNumImages();
  table->setNumImages(n);
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b < n; ++b) table->getPairMatches(a, b) = matcher.getPairMatches(a, b);
  return table;
}
