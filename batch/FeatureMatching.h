#pragma once
// The rules of the feature matching step (Batch::doFeatureMatching) that do
// not need a batch.

#include "features/ImageFeature.h"

#include <cstddef>
#include <vector>

// Fast mode hands the matcher only the features of the preferred sizes: the
// features of `all` whose scale (detector sigma, full-resolution pixels)
// lies within [minScale, maxScale], both bounds included, copied with their
// descriptors in list order. A scale that is not a number is dropped.
// `fullIndices` is replaced by the index in `all` of each kept feature.
ImageFeaturesPtr selectFeaturesByScale(const ImageFeatures& all, float minScale, float maxScale,
                                       std::vector<size_t>& fullIndices);
