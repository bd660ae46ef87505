/*
 * Runs the two-view inlier test. checkInlierProjections validates the pixel matrices and builds
 * both projection matrices and their inverses once. It packs them with the flags into a shared job
 * record and hands index ranges to one of two range bodies, chosen by whether the angle test is
 * on. Each body rebuilds rays from the inverses, triangulates and reprojects.
 */
#include "camera/InlierCheck.h"

#include "camera/Intrinsics.h"
#include "camera/ProjectionMatrix.h"
#include "camera/Ray.h"
#include "camera/SceneCamera.h"
#include "core/Log.h"
#include "core/ParallelFor.h"

#include <Eigen/LU>

#include <algorithm>

namespace {

// Reads row `row` of an N x 2 CV_64F matrix as (x, y); the caller has already checked the type.
Eigen::Vector2d pointAt(const cv::Mat& points, int row) {
  return Eigen::Vector2d(points.at<double>(row, 0), points.at<double>(row, 1));
}

template <bool withAngle>
void checkRange(const CheckInlierProjectionsData2& data, int begin, int end) {
  for (int i = begin; i < end; ++i) {
    const Eigen::Vector2d pixel1 = pointAt(data.points1, i);
    const Eigen::Vector2d pixel2 = pointAt(data.points2, i);
    const Ray ray1 = Ray::fromScreenPoint(data.inverseProjections[0], pixel1);
    const Ray ray2 = Ray::fromScreenPoint(data.inverseProjections[1], pixel2);
    // For parallel rays the point is ray1's origin; the reprojection decides.
    Eigen::Vector3d point;
    ray1.intersect(ray2, point);
    // The flag is cleared first, so every early exit leaves the match marked as an outlier.
    data.inlierFlags[i] = 0;
    // A cosine at or above the bound means the rays are too close to parallel. With the bound
    // cos(1 degree), for example, rays within 1 degree of each other are rejected.
    if (withAngle && ray1.direction.normalized().dot(ray2.direction.normalized()) >= data.maxCosAngle) continue;
    const Eigen::Vector3d projected1 = projectPointWithDepth(data.projections[0], point);
    // The comparison is written as a negated less-than so that a NaN error also rejects. Camera 2
    // is projected only when camera 1 passes.
    if (!((projected1.head<2>() - pixel1).squaredNorm() < data.maxErrorSquared)) continue;
    const Eigen::Vector3d projected2 = projectPointWithDepth(data.projections[1], point);
    if ((projected2.head<2>() - pixel2).squaredNorm() < data.maxErrorSquared) data.inlierFlags[i] = 1;
  }
}

bool isPixelMatrix(const cv::Mat& points) {
  return points.type() == CV_64FC1 && points.dims == 2 && points.cols == 2;
}

}  // namespace

void checkInlierRangeWithAngle(const CheckInlierProjectionsData2& data, int begin, int end) {
  checkRange<true>(data, begin, end);
}

void checkInlierRange(const CheckInlierProjectionsData2& data, int begin, int end) {
  checkRange<false>(data, begin, end);
}

unsigned checkInlierProjections(const SceneCamera& camera1, const SceneCamera& camera2,
                                const Intrinsics& intrinsics1, const Intrinsics& intrinsics2,
                                const cv::Mat& points1, const cv::Mat& points2,
                                std::vector<uint8_t>& inlierFlags, double maxReprojectionError,
                                double maxCosAngle) {
  const int count = points1.rows;
  // No matches returns 0 before the matrices are validated.
  if (count == 0) return 0;
  if (!isPixelMatrix(points1) || !isPixelMatrix(points2) || points2.rows != count ||
      inlierFlags.size() < static_cast<size_t>(count)) {
    LOG_ERROR("checkInlierProjections: expected two N x 2 matrices of doubles and N flags, got "
              << points1.rows << " x " << points1.cols << ", " << points2.rows << " x " << points2.cols << " and "
              << inlierFlags.size() << " flags");
    return 0;
  }
  const std::vector<Eigen::Matrix4d> projections = {makeCameraProjectionMatrix(camera1, intrinsics1),
                                                    makeCameraProjectionMatrix(camera2, intrinsics2)};
  const std::vector<Eigen::Matrix4d> inverses = {projections[0].inverse(), projections[1].inverse()};
  const CheckInlierProjectionsData2 data{projections, inverses, points1, points2, inlierFlags,
                                         maxReprojectionError * maxReprojectionError, maxCosAngle};
  // With a bound of 1 or more, the body without the angle test runs, so not even rays with cosine
  // 1 are rejected by angle.
  if (maxCosAngle < 1.0) {
    parallelForRange(0, count, [&data](int begin, int end) { checkInlierRangeWithAngle(data, begin, end); });
  } else {
    parallelForRange(0, count, [&data](int begin, int end) { checkInlierRange(data, begin, end); });
  }
  // Only the first N flags are counted, so extra entries in a longer vector do not affect the
  // result.
  return static_cast<unsigned>(std::count(inlierFlags.begin(), inlierFlags.begin() + count, uint8_t(1)));
}
