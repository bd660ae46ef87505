#pragma once
// Synthetic 2D-3D correspondences for the PnP tests: a known camera pose,
// 3D points in front of it (spread in depth or on one plane) and their
// pixels, with optional noise and outliers. Deterministic for a seed; braced
// lists draw their values in the order written, so every compiler builds the
// same scene.

#include "five-point-nister/tests/TwoViewScene.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <random>
#include <vector>

struct PnpScene {
  cv::Matx33d K{800, 0, 320, 0, 800, 240, 0, 0, 1};
  cv::Vec3d rvec, tvec;  // world to camera
  std::vector<cv::Point3f> objectPoints;
  std::vector<cv::Point2f> imagePoints;
  std::vector<bool> isOutlier;
};

inline PnpScene makePnpScene(int count, unsigned seed, bool planar, double noisePx = 0.0, double outlierRatio = 0.0,
                             cv::Mat distortion = cv::Mat()) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  PnpScene scene;
  scene.rvec = cv::Vec3d{0.3 * unit(rng), 0.3 * unit(rng), 0.3 * unit(rng)};
  scene.tvec = cv::Vec3d{0.5 * unit(rng), 0.5 * unit(rng), 8.0 + unit(rng)};
  for (int i = 0; i < count; ++i) {
    const double z = planar ? 0.0 : 2.0 * unit(rng);
    scene.objectPoints.push_back(cv::Point3f{float(3.0 * unit(rng)), float(2.5 * unit(rng)), float(z)});
  }
  std::vector<cv::Point2d> projected;
  std::vector<cv::Point3d> points(scene.objectPoints.begin(), scene.objectPoints.end());
  cv::projectPoints(points, scene.rvec, scene.tvec, scene.K, distortion, projected);
  for (int i = 0; i < count; ++i) {
    cv::Point2d p = projected[size_t(i)] + cv::Point2d{noise(rng), noise(rng)} * noisePx;
    const bool outlier = (unit(rng) + 1.0) / 2.0 < outlierRatio;
    if (outlier) p = cv::Point2d{320 + 300 * unit(rng), 240 + 220 * unit(rng)};
    scene.imagePoints.emplace_back(float(p.x), float(p.y));
    scene.isOutlier.push_back(outlier);
  }
  return scene;
}

// Angle between the rotations of two rotation vectors, in radians. Vectors
// whose lengths differ by 2 pi give the same rotation: compare rotations, not
// vectors.
inline double rotationErrorRad(const cv::Vec3d& rvec1, const cv::Vec3d& rvec2) {
  cv::Matx33d R1, R2;
  cv::Rodrigues(rvec1, R1);
  cv::Rodrigues(rvec2, R2);
  return rotationErrorRad(R1, R2);
}
