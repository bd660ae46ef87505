#pragma once
// Small hand-made scenes for the result-layer tests: cameras in a row along
// x, all looking straight along +z at tie points 50 m away, one lens.

#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <memory>
#include <vector>

// `count` estimated cameras with centres (10 i, 0, 0), rotation identity and
// the generator's lens (f 1000 px, k1 -0.05).
inline std::shared_ptr<Scene> rowOfCameras(size_t count) {
  auto scene = std::make_shared<Scene>();
  const Intrinsics lens = syntheticIntrinsics();
  scene->intrinsicsGroups().push_back(CameraIntrinsics("lens", lens, lens));
  for (size_t i = 0; i < count; ++i) {
    SceneCamera camera;
    camera.setCentre(Eigen::Vector3d(10.0 * double(i), 0, 0));
    camera.estimated = true;
    camera.imageWidth = lens.width;
    camera.imageHeight = lens.height;
    scene->cameras().push_back(camera);
  }
  return scene;
}

// Appends a tie point at `position` seen by `cameras`, each view's image
// point its distorted projection moved by (errorPx, 0), with feature scale
// `scale`. Returns its index.
inline size_t addTiePoint(Scene& scene, const Eigen::Vector3d& position, const std::vector<size_t>& cameras,
                          double errorPx = 0, float scale = 1) {
  TiePoint point;
  point.position = position;
  point.colour = {{10, 20, 30}};
  for (size_t camera : cameras) {
    TiePointView view;
    view.camera = camera;
    view.imagePoint = camera < scene.cameras().size()
                          ? scene.projectPoint(int(camera), position, true) + Eigen::Vector2d(errorPx, 0)
                          : Eigen::Vector2d(500, 375);
    view.scale = scale;
    point.views.push_back(view);
  }
  scene.tiePoints().push_back(point);
  return scene.tiePoints().size() - 1;
}
