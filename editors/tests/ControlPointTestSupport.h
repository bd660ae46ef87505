#pragma once
// The batch the control-point widget tests share: a project folder under
// `root` with its images and data folders, and three 640 x 480 photos
// "p0.<ext>" ... "p2.<ext>", each looking straight down from 10 m, so that
// a stored point (X, Y, 0) projects to (64 X + 320, 64 Y + 240).

#include <filesystem>
#include <memory>
#include <string>

#include "batch/Batch.h"
#include "camera/CameraIntrinsics.h"
#include "scene/Scene.h"

inline std::shared_ptr<Batch> makeDownLookingBatch(const BPath& root, const std::string& extension) {
  auto batch = std::make_shared<Batch>();
  batch->projectFolder = root / "project";
  std::filesystem::create_directories(batch->getImagesFolder());
  std::filesystem::create_directories(batch->getDataFolder());
  Scene& scene = *batch->scene;
  scene.intrinsicsGroups().push_back(CameraIntrinsics(640, 480));
  scene.cameras().resize(3);
  for (size_t i = 0; i < 3; ++i) {
    SceneCamera& camera = scene.cameras()[i];
    camera.translation = Eigen::Vector3d(0, 0, 10);
    camera.imageWidth = 640;
    camera.imageHeight = 480;
    camera.estimated = true;
    camera.imagePath = "p" + std::to_string(i) + extension;
  }
  return batch;
}
