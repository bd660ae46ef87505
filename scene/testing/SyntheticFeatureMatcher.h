#pragma once
// A match table filled directly, by the synthetic scene generator or by a
// test, instead of by matching descriptors.

#include "features/FeatureMatcher.h"

class SyntheticFeatureMatcher : public FeatureMatcher {
 public:
  // The table is not computed from features: it stays as it was filled.
  void computeMatches(std::vector<std::shared_ptr<std::vector<ImageFeature>>>) override {}
};
