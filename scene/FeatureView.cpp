/*
 * Copies a feature's raw pixel position, three colour channels, scale, orientation and contrast
 * into a view tagged with its photo and feature index.
 */
#include "scene/FeatureView.h"

TiePointView makeFeatureView(const ImageFeatures& features, size_t photo, size_t feature) {
  const ImageFeature& f = features[feature];
  TiePointView view;
  view.camera = photo;
  view.feature = feature;
  view.imagePoint = Eigen::Vector2d(f.x, f.y);
  view.colour = {{f.color[0], f.color[1], f.color[2]}};
  view.scale = f.scale;
  view.orientation = f.orientation;
  view.contrast = f.contrast;
  return view;
}
