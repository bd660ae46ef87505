/*
 * Sizes the index to the feature lists and refills every entry, so nothing from an earlier use of
 * the same index survives.
 */
#include "scene/FeatureTiePointIndex.h"

void makeEmptyFeatureTiePointIndex(const std::vector<ImageFeaturesPtr>& features, FeatureTiePointIndex& index) {
  index.resize(features.size());
  for (size_t photo = 0; photo < features.size(); ++photo) {
    if (features[photo])
      index[photo].assign(features[photo]->size(), NoTiePoint);
    else
      index[photo].clear();
  }
}
