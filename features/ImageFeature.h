#pragma once
// One feature point of one photo, and the per-photo feature list.
//
// Positions are in pixels of the full-resolution photo: integer values are
// pixel centres, (0, 0) is the centre of the top-left pixel, rows grow
// downwards. Index i of a list is the feature's number within its photo; match
// tables refer to features by it, so a built list is never reordered. A list
// is shared (never copied) by the matcher, the filters and the batch; an
// empty list is a photo without features, a null list a failed photo.

#include <cstdint>
#include <memory>
#include <vector>

struct ImageFeature {
  double x = 0;                        // column, pixels
  double y = 0;                        // row, pixels
  std::vector<uint8_t> descriptor;     // 128 bytes from the detector; one length per list
  float scale = 0;                     // detector sigma in full-resolution pixels
  float orientation = 0;               // radians in [-pi, pi], counter-clockwise with y up
  float contrast = 1.0f;               // |difference of Gaussians| / 0.04; 1 when unknown
  uint8_t color[3] = {0, 0, 0};        // red, green, blue of the nearest pixel
};

using ImageFeatures = std::vector<ImageFeature>;
using ImageFeaturesPtr = std::shared_ptr<ImageFeatures>;
