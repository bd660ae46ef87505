#pragma once
// Per photo, the tie point that each of its features belongs to.
//
// The two-camera matching keeps the index in step with the scene's tie
// points, so that matches of different photo pairs that share a feature end
// up in one tie point. A caller that processes many pairs builds one index
// before the first pair (empty when it starts from no tie points, from the
// scene's tie points otherwise) and passes it to every pair. Removing tie
// points shifts their indices: an index built before a removal is stale.

#include "features/ImageFeature.h"

#include <cstddef>
#include <limits>
#include <vector>

// The entry of a feature that belongs to no tie point (all bits set).
constexpr size_t NoTiePoint = std::numeric_limits<size_t>::max();

// index[photo][feature]: an index into the scene's tie points, or
// NoTiePoint. A photo without a feature list has an empty list.
using FeatureTiePointIndex = std::vector<std::vector<size_t>>;

// One list per feature list: NoTiePoint for every feature, empty for a photo
// whose list is null.
void makeEmptyFeatureTiePointIndex(const std::vector<ImageFeaturesPtr>& features, FeatureTiePointIndex& index);
