#pragma once
// Test helper: the ortho combination that two processes share in the block
// race test: four bits of 20 m x 20 m (400 x 400 pixels of 0.05 m) side by
// side over [0, 40] x [0, 40], cut into 16 tiles of 10 m at 0.05 m.

#include "camera/SceneCamera.h"
#include "core/BPath.h"
#include "products/CombineOrthos.h"

#include <Eigen/Core>

#include <string>

constexpr int kRaceBitPixels = 400;
constexpr double kRacePixelM = 0.05;

// The south-west corner of race bit k (0 to 3).
inline Eigen::Vector2d raceBitCorner(int k) { return {20.0 * (k % 2), 20.0 * (k / 2)}; }

inline BPath raceBitPath(const BPath& folder, int k) { return folder / "bits" / ("b" + std::to_string(k) + ".tif"); }

inline CombineOrthosInputs blockRaceInputs(const BPath& folder) {
  CombineOrthosInputs inputs;
  for (int k = 0; k < 4; ++k) {
    inputs.orthoPaths.push_back(raceBitPath(folder, k));
    SceneCamera camera;
    camera.rotation = Eigen::Vector3d(1, -1, -1).asDiagonal();
    const Eigen::Vector2d corner = raceBitCorner(k);
    camera.setCentre(Eigen::Vector3d(corner.x() + 10, corner.y() + 10, 100));
    inputs.cameras.push_back(camera);
    inputs.sceneOffsets.push_back(Eigen::Vector3d::Zero());
  }
  inputs.outputFolder = folder / "tiles";
  inputs.tilePixelSize = kRacePixelM;
  inputs.tileSize = 10;
  inputs.blendRadius = 2;
  return inputs;
}
