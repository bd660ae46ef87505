#pragma once
// Small scenes built by hand for the cleaning and query tests: one lens
// without distortion (f = 1000 px, principal point (500, 375)), cameras
// looking along +z from chosen centres, tie points with chosen views.

#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <Eigen/Geometry>

#include <initializer_list>
#include <vector>

struct HandMadeScene {
  Scene scene;

  explicit HandMadeScene(size_t cameras) {
    const Intrinsics lens = syntheticIntrinsics(1000, 1000, 750, 0);
    scene.intrinsicsGroups().emplace_back(QStringLiteral("lens"), lens, lens);
    for (size_t i = 0; i < cameras; ++i) {
      SceneCamera camera;
      camera.estimated = true;
      scene.cameras().push_back(camera);
    }
  }
  // Camera `i` at `centre` (identity rotation unless `rotation` is given).
  void place(size_t i, const Eigen::Vector3d& centre,
             const Eigen::Matrix3d& rotation = Eigen::Matrix3d::Identity()) {
    scene.cameras()[i].rotation = rotation;
    scene.cameras()[i].setCentre(centre);
  }
  // A tie point at `position` with a view in each listed camera at its exact
  // projection (feature = the view's position in the list).
  size_t addPoint(const Eigen::Vector3d& position, std::initializer_list<size_t> cameras) {
    TiePoint point;
    point.position = position;
    for (size_t camera : cameras) {
      TiePointView view;
      view.camera = camera;
      view.feature = point.views.size();
      view.imagePoint = scene.projectPoint(int(camera), position, true);
      point.views.push_back(view);
    }
    scene.tiePoints().push_back(point);
    return scene.tiePoints().size() - 1;
  }
  // The cameras of every view of tie point `i`, in view order.
  std::vector<size_t> viewCameras(size_t i) const {
    std::vector<size_t> out;
    for (const TiePointView& view : scene.tiePoints()[i].views) out.push_back(view.camera);
    return out;
  }
};

// Rotation by `degrees` about the y axis.
inline Eigen::Matrix3d rotationAboutY(double degrees) {
  return Eigen::AngleAxisd(degrees * M_PI / 180.0, Eigen::Vector3d::UnitY()).toRotationMatrix();
}
