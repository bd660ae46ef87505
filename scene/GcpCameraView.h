#pragma once
// One observation of a ground control point in one photo: where the scene
// projects the point and where the user marked it. The scene fills the list
// (Scene::projectGcpsToCameras, ordered by control point, then camera) and
// reads the marks back (Scene::updateGcpViews); the batch holds the list and
// the index of its current entry.

#include <Eigen/Core>

#include <cstdint>

struct GcpCameraView {
  int32_t controlPoint = 0;  // index into the GroundControl list
  int32_t camera = 0;        // index into the scene's cameras
  Eigen::Vector2d projectedPx = Eigen::Vector2d::Zero();  // the scene's pixel, lens distortion included
  Eigen::Vector2d measuredPx = Eigen::Vector2d::Zero();   // the user's mark, or projectedPx without one
  bool measured = false;     // measuredPx is a mark of the user
};
