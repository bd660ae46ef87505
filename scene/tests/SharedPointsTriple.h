#pragma once
// Test scene: three photos of a noise-free strip whose pairs keep only the
// matches of ground points that all three photos see, so that every pair
// holds the same points.

#include "scene/Scene.h"
#include "scene/testing/SyntheticFeatureMatcher.h"
#include "scene/testing/SyntheticScene.h"

#include <memory>
#include <vector>

struct SharedPointsTriple {
  SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  std::vector<ImageFeaturesPtr> features = survey.features;
  PairMatches pairs[3][3];  // both halves
  size_t sharedPoints = 0;  // matches of every pair

  SharedPointsTriple() {
    std::vector<int> seen(survey.groundPoints.size(), 0);
    for (size_t p = 0; p < 3; ++p)
      for (const size_t g : survey.featureGroundPoints[p])
        if (g != invalidIndex) ++seen[g];
    for (size_t a = 0; a < 3; ++a)
      for (size_t b = 0; b < 3; ++b)
        for (const auto& [feature, match] : survey.matcher->getPairMatches(a, b)) {
          const size_t g = survey.featureGroundPoints[a][feature];
          if (a != b && g != invalidIndex && seen[g] == 3) pairs[a][b][feature] = match;
        }
    sharedPoints = pairs[0][1].size();
  }
  // The true poses and lenses without tie points, not modified.
  Scene emptyScene() const {
    Scene scene = survey.trueScene;
    scene.tiePoints().clear();
    scene.setModified(false);
    return scene;
  }
  // The pairs as a match table.
  std::shared_ptr<SyntheticFeatureMatcher> matcher() const {
    auto table = std::make_shared<SyntheticFeatureMatcher>();
    table->setNumImages(3);
    for (size_t a = 0; a < 3; ++a)
      for (size_t b = 0; b < 3; ++b) table->getPairMatches(a, b) = pairs[a][b];
    return table;
  }
  // Photo 1's list twice over: feature f + n is a copy of f.
  void duplicatePhoto1() {
    auto doubled = std::make_shared<ImageFeatures>(*features[1]);
    doubled->insert(doubled->end(), features[1]->begin(), features[1]->end());
    features[1] = doubled;
    std::vector<size_t>& grounds = survey.featureGroundPoints[1];
    grounds.insert(grounds.end(), grounds.begin(), grounds.end());
  }
};
