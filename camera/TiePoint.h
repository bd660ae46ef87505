#pragma once
// A reconstructed 3D point of the sparse scene with its observations.

#include <Eigen/Core>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// One observation of a tie point: a feature of one photo. Every field is
// copied from the observed feature when the view is made.
struct TiePointView {
  size_t camera = 0;   // index into the scene's cameras
  size_t feature = 0;  // index in that photo's feature list
  Eigen::Vector2d imagePoint = Eigen::Vector2d::Zero();  // pixels
  std::array<uint8_t, 3> colour{{0, 0, 0}};  // red, green, blue; not saved in the scene file
  float scale = 1;        // 1 where the source has none
  float orientation = 0;  // radians; 0 where the source has none
  float contrast = 1;     // 1 where the source has none; weights the observation
};

struct TiePoint {
  Eigen::Vector3d position = Eigen::Vector3d::Zero();  // relative to the scene's offset
  std::vector<TiePointView> views;
  std::array<uint8_t, 3> colour{{0, 0, 0}};  // red, green, blue

  // Whether one of the views belongs to `camera`.
  bool hasCamera(size_t camera) const {
    for (const TiePointView& view : views)
      if (view.camera == camera) return true;
    return false;
  }
  // Appends copies of `more`, in order (duplicates are not looked for).
  void addViews(const std::vector<TiePointView>& more) { views.insert(views.end(), more.begin(), more.end()); }
};
