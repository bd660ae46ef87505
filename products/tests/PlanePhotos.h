#pragma once
// Test helper: photos of a textured ground plane z = 0, made by warping the
// texture through the plane's homography, and the cameras that take them.

#include "camera/SceneCamera.h"

#include <Eigen/Geometry>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

// A camera of width x height pixels above `centre`, looking down, tilted
// by tiltDeg about the x axis.
inline SceneCamera downLookingCamera(const Eigen::Vector3d& centre, double tiltDeg, int width, int height) {
  SceneCamera camera;
  const Eigen::Matrix3d down = Eigen::Vector3d(1, -1, -1).asDiagonal();
  camera.rotation = Eigen::AngleAxisd(tiltDeg * M_PI / 180, Eigen::Vector3d::UnitX()).toRotationMatrix() * down;
  camera.setCentre(centre);
  camera.imageWidth = width;
  camera.imageHeight = height;
  camera.estimated = true;
  return camera;
}

// The photo of the plane z = 0 covered by `texture` from the origin (row 0
// at the south, texels of texelM): texture pixel (tx, ty) maps to photo
// pixel (u, v) through K [r1 r2 t] diag(texel, texel, 1), both with pixel
// centres at half-integers; OpenCV counts from the centre of the first
// pixel, hence the half-pixel shifts. The principal point is the photo's
// centre.
inline cv::Mat photographPlane(const cv::Mat& texture, double texelM, const SceneCamera& camera, double focalPx) {
  const int width = camera.imageWidth, height = camera.imageHeight;
  Eigen::Matrix3d k;
  k << focalPx, 0, width / 2.0, 0, focalPx, height / 2.0, 0, 0, 1;
  Eigen::Matrix3d plane;
  plane << camera.rotation.col(0), camera.rotation.col(1), camera.translation;
  Eigen::Matrix3d shiftToCentres, shiftFromCentres;
  shiftToCentres << 1, 0, 0.5, 0, 1, 0.5, 0, 0, 1;
  shiftFromCentres << 1, 0, -0.5, 0, 1, -0.5, 0, 0, 1;
  const Eigen::Matrix3d homography =
      shiftFromCentres * k * plane * Eigen::Vector3d(texelM, texelM, 1).asDiagonal() * shiftToCentres;
  cv::Mat h(3, 3, CV_64F);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) h.at<double>(r, c) = homography(r, c);
  cv::Mat photo;
  cv::warpPerspective(texture, photo, h, cv::Size(width, height), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  return photo;
}
