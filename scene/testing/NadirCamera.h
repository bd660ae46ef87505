#pragma once
// Test helper: a camera straight above a point, looking down.

#include "camera/SceneCamera.h"

#include <Eigen/Core>

#include <string>

// An estimated camera at `centre` looking straight down (view direction
// z = -1): image x along east, image y along south. `imagePath`, `widthPx`
// and `heightPx` name its photo; left out, they keep the camera's defaults.
inline SceneCamera nadirSceneCamera(const Eigen::Vector3d& centre, const std::string& imagePath = {}, int widthPx = 0,
                                    int heightPx = 0) {
  SceneCamera camera;
  camera.rotation = Eigen::Vector3d(1, -1, -1).asDiagonal();
  camera.setCentre(centre);
  camera.imagePath = imagePath;
  camera.imageWidth = widthPx;
  camera.imageHeight = heightPx;
  camera.estimated = true;
  return camera;
}
