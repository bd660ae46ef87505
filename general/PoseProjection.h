#pragma once
// Projection of 3D points through a posed camera with OpenCV's lens model
// (pinhole, radial k1-k6 in the rational form, tangential p1, p2), with the
// derivatives of the pixels by the pose. The same numbers as
// cv::projectPoints, without its per-call allocations: the PnP refinement and
// the RANSAC scoring call it thousands of times per photo.

#include <opencv2/core.hpp>

struct PoseProjection {
  // K: 3 x 3 (skew ignored, as OpenCV does). distortion: empty, or 4, 5 or 8
  // coefficients (k1, k2, p1, p2[, k3[, k4, k5, k6]]). Other lengths (thin
  // prism and tilt terms) are not handled here: isSupported() is false.
  PoseProjection(const cv::Mat& K, const cv::Mat& distortion);

  bool isSupported() const { return supported_; }

  // pixels[i] for points[i], i < count; with `jacobian` (2 * count x 6,
  // row-major) also d(u, v) / d(rvec, tvec).
  void project(const cv::Vec3d* points, int count, const cv::Vec3d& rvec, const cv::Vec3d& tvec, cv::Vec2d* pixels,
               double* jacobian = nullptr) const;

 private:
  double fx_ = 1, fy_ = 1, cx_ = 0, cy_ = 0;
  double k_[8] = {};  // k1, k2, p1, p2, k3, k4, k5, k6
  bool supported_ = true;
};
