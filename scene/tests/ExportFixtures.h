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

}  // namespace exports
