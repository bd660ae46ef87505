#pragma once
// Small hand-made scenes for the export, mesh and ground-distance tests:
// cameras with given poses, tie points with given views.

#include "scene/Scene.h"

#include <Eigen/Geometry>

#include <string>
#include <vector>

namespace exports {

// A camera of group `group`, 4000 x 3000 pixels.
inline SceneCamera camera(const std::string& path, const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation,
                          bool estimated, int group = 0) {
  SceneCamera c;
  c.imagePath = path;
  c.rotation = rotation;
  c.translation = translation;
  c.estimated = estimated;
  c.intrinsicsGroup = group;
  c.imageWidth = 4000;
  c.imageHeight = 3000;
  return c;
}

inline TiePointView view(size_t camera, size_t feature, double x, double y) {
  TiePointView v;
  v.camera = camera;
  v.feature = feature;
  v.imagePoint = {x, y};
  return v;
}

inline TiePoint tiePoint(const Eigen::Vector3d& position, std::vector<TiePointView> views,
                         std::array<uint8_t, 3> colour = {0, 0, 0}) {
  TiePoint p;
  p.position = position;
  p.views = std::move(views);
  p.colour = colour;
  return p;
}

// fx, fy, cx, cy, k1, k2 as given; 4000 x 3000.
inline CameraIntrinsics lens(double fx, double fy, double k1 = 0, double k2 = 0) {
  Intrinsics in(4000, 3000);
  in.focalX = fx;
  in.focalY = fy;
  in.k1 = k1;
  in.k2 = k2;
  return CameraIntrinsics(QStringLiteral("lens"), in, in);
}

// A rotation of `degrees` about z.
inline Eigen::Matrix3d yaw(double degrees) {
  return Eigen::AngleAxisd(degrees * EIGEN_PI / 180, Eigen::Vector3d::UnitZ()).toRotationMatrix();
}

// Looking straight down (x east, y south, z down).
inline Eigen::Matrix3d nadir() { return Eigen::Vector3d(1, -1, -1).asDiagonal(); }

// Nine tie points on the ground around the origin; three estimated cameras
// 50 m up looking down: camera 0 sees points 0-4, camera 1 only points 5 and
// 6 (too few to triangulate), camera 2 points 3-8; camera 3 sees all but is
// not estimated.
inline Scene meshScene() {
  Scene scene;
  scene.setOffset({500000, 6000000, 100});
  scene.intrinsicsGroups().push_back(lens(1000, 1000));
  for (int i = 0; i < 4; ++i)
    scene.cameras().push_back(
        camera("p" + std::to_string(i) + ".jpg", nadir(), -nadir() * Eigen::Vector3d(i, 0.5 * i, 50), i != 3));
  const double xy[9][2] = {{-10, -9}, {0, -10.5}, {10.5, -10}, {-9.5, 0.5}, {0.3, 0}, {10, 1}, {-10, 9.5}, {1, 10}, {9, 11}};
  for (int k = 0; k < 9; ++k) {
    std::vector<TiePointView> views{view(3, size_t(k), 0, 0)};
    if (k <= 4) views.push_back(view(0, size_t(k), 0, 0));
    if (k == 5 || k == 6) views.push_back(view(1, size_t(k), 0, 0));
    if (k >= 3) views.push_back(view(2, size_t(k), 0, 0));
    scene.tiePoints().push_back(tiePoint({xy[k][0], xy[k][1], 0.25 * k}, views));
  }
  return scene;
}

}  // namespace exports
