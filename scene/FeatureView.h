#pragma once
// The tie-point view a photo's feature makes.

#include "camera/TiePoint.h"
#include "features/ImageFeature.h"

#include <cstddef>

// The view of feature `feature` (which must lie in `features`) of photo
// `photo`: its raw pixel position, colour, scale, orientation and contrast.
TiePointView makeFeatureView(const ImageFeatures& features, size_t photo, size_t feature);
