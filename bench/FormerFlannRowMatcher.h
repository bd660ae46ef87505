#pragma once
// The matcher's former row core, kept in the benchmark as the reference for
// speed and recall: Debian's FLANN k-d forest (4 randomised trees, 32 checks,
// 2 nearest neighbours), whose trees are shuffled from std::random_device,
// so its matches change from run to run. Same ratio test and first-query
// rule as AnnFeatureMatcher::matchRow; no pre-filters, identity index maps.

#include "features/FeatureMatcher.h"
#include "features/ImageFeature.h"

#include <vector>

void formerFlannMatchRow(const std::vector<ImageFeaturesPtr>& features, size_t r, float ratio, MatchRow& rowMatches);
