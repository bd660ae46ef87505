#pragma once
// Synthetic two-view scenes for the relative-pose tests: a random rotation,
// a unit baseline and points in front of both cameras, with optional pixel
// noise and outliers. Deterministic for a seed; braced lists draw their
// values in the order written, so every compiler builds the same scene.

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <random>
#include <vector>

struct TwoViewScene {
  cv::Matx33d R;  // second camera from first: x2 = R x1 + t
  cv::Vec3d t;    // unit length
  std::vector<cv::Point2d> points1, points2;  // pixels: focal * (x / z), principal point 0
  std::vector<bool> isOutlier;

  cv::Matx33d essential() const {
    const cv::Matx33d tx(0, -t[2], t[1], t[2], 0, -t[0], -t[1], t[0], 0);
    return tx * R;
  }
};

inline TwoViewScene makeTwoViewScene(int count, unsigned seed, double focal = 1.0, double noisePx = 0.0,
                                     double outlierRatio = 0.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  TwoViewScene scene;

  cv::Vec3d axis{unit(rng), unit(rng), unit(rng)};
  axis *= 0.4 / cv::norm(axis) * unit(rng);  // up to about 23 degrees
  cv::Mat R;
  cv::Rodrigues(axis, R);
  scene.R = cv::Matx33d(R);
  cv::Vec3d t{unit(rng), unit(rng), 0.3 * unit(rng)};
  scene.t = t / cv::norm(t);

  while (static_cast<int>(scene.points1.size()) < count) {
    const double depth = 4.0 + 6.0 * (unit(rng) + 1.0) / 2.0;
    const cv::Vec3d X{unit(rng) * 0.5 * depth, unit(rng) * 0.4 * depth, depth};
    const cv::Vec3d X2 = scene.R * X + scene.t;
    if (X2[2] < 1.0) continue;
    cv::Point2d p1(focal * X[0] / X[2], focal * X[1] / X[2]);
    cv::Point2d p2(focal * X2[0] / X2[2], focal * X2[1] / X2[2]);
    if (noisePx > 0) {
      p1 += cv::Point2d{noise(rng), noise(rng)} * noisePx;
      p2 += cv::Point2d{noise(rng), noise(rng)} * noisePx;
    }
    const bool outlier = (unit(rng) + 1.0) / 2.0 < outlierRatio;
    if (outlier) p2 = cv::Point2d{unit(rng) * 0.6 * focal, unit(rng) * 0.5 * focal};
    scene.points1.push_back(p1);
    scene.points2.push_back(p2);
    scene.isOutlier.push_back(outlier);
  }
  return scene;
}

// Angle of R1^T R2 in radians.
inline double rotationErrorRad(const cv::Matx33d& R1, const cv::Matx33d& R2) {
  const double c = (cv::trace(R1.t() * R2) - 1.0) / 2.0;
  return std::acos(std::max(-1.0, std::min(1.0, c)));
}
