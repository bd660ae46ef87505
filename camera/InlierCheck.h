#pragma once
// Which matches of a camera pair triangulate to a point that reprojects close
// to both image points: the viewing rays of each match are intersected
// (midpoint of their closest points) and the point is projected back into
// both photos. Runs on the parallel-for pool.

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <vector>

struct Intrinsics;
struct SceneCamera;

// The job record of one check, shared by all chunks; each chunk writes only
// the flags of its own indices.
struct CheckInlierProjectionsData2 {
  const std::vector<Eigen::Matrix4d>& projections;         // both cameras, world to pixel
  const std::vector<Eigen::Matrix4d>& inverseProjections;  // their inverses
  const cv::Mat& points1;                                  // N x 2 CV_64F pixels in camera 1
  const cv::Mat& points2;                                  // N x 2 CV_64F pixels in camera 2
  std::vector<uint8_t>& inlierFlags;                       // 1 inlier, 0 otherwise
  double maxErrorSquared;                                  // pixels^2
  double maxCosAngle;                                      // cosine bound on the angle between the rays
};

// Range bodies over the matches [begin, end): a match is an inlier (flag 1)
// when the reprojection of the intersection is strictly within the bound in
// both photos; with the angle test its rays must also meet at an angle whose
// cosine is below maxCosAngle.
void checkInlierRangeWithAngle(const CheckInlierProjectionsData2& data, int begin, int end);
void checkInlierRange(const CheckInlierProjectionsData2& data, int begin, int end);

// Flags every match (row of the two N x 2 CV_64F pixel matrices, distortion
// already removed) and returns the number of inliers. The projections are
// makeCameraProjectionMatrix of each camera with its intrinsics. A cosine bound
// of 1 or more switches the angle test off. `inlierFlags` holds N entries,
// sized by the caller. Mismatched matrices or too few flags: an ERROR line, 0,
// and no flag touched.
unsigned checkInlierProjections(const SceneCamera& camera1, const SceneCamera& camera2,
                                const Intrinsics& intrinsics1, const Intrinsics& intrinsics2,
                                const cv::Mat& points1, const cv::Mat& points2,
                                std::vector<uint8_t>& inlierFlags, double maxReprojectionError,
                                double maxCosAngle);
