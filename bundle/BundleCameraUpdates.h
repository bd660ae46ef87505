#pragma once
// Pieces shared by the GPS-constrained bundle adjusters: pose derivatives of
// a camera-space point, the projection through distortion and K, the camera
// and point updates, the parameter length and the saved poses of a step.
//
// Camera block columns: 0-2 the position (the centre C, or the translation T),
// 3-5 an incremental rotation w with R' = rotationFromRotationVector(w) R.

#include "bundle/V3DDenseMatrix.h"
#include "bundle/V3DLensDistortion.h"
#include "camera/V3DCameraMatrix.h"

#include <Eigen/Core>

#include <cmath>
#include <vector>

namespace V3D {

// Derivatives of XX = R X + T for one camera and point.
struct PoseDerivatives {
  Vec3 cameraPoint;                          // XX
  Eigen::Matrix<double, 3, 6> wrtCamera;     // G: d XX / d camera block
  Mat3 wrtPoint;                             // d XX / d X = R
};

// G columns 0-2: identity (translation) or -R (centre); columns 3-5: -[v]x
// with v = R X (translation) or v = XX (centre). holdPosition zeroes 0-2.
PoseDerivatives poseDerivatives(const CameraMatrix& camera, const Vec3& point, bool byCenter, bool holdPosition);

// A camera-space point through the normalised plane, the distortion and the
// pixel matrix [[fx, skew, cx], [0, fy, cy]].
struct Projection {
  double x = 0, y = 0;     // normalised, undistorted
  double r2 = 0;
  Vec2 distorted;          // (xd, yd)
  Vec2 pixel;              // (u, v)
};
Projection projectCameraPoint(const Vec3& cameraPoint, const LensDistortion& distortion, double fx, double skew,
                              double fy, double cx, double cy);

// d pixel / d XX = [[fx, skew], [0, fy]] D Q, with D the distortion Jacobian
// and Q the derivative of the perspective division.
Eigen::Matrix<double, 2, 3> projectionJacobian(const Vec3& cameraPoint, const Projection& projection,
                                               const LensDistortion& distortion, double fx, double skew, double fy);

// Centre += d(0..2); R = orthonormalize(rot(d(3..5)) R); T = -R C. The centre
// is kept exactly.
void updateCameraRangeByCenter(std::vector<CameraMatrix>& cameras, const VectorArray& deltas, int first, int end);
// T += d(0..2), caches refreshed; R = orthonormalize(rot(d(3..5)) R), caches
// refreshed again.
void updateCameraRangeByTranslation(std::vector<CameraMatrix>& cameras, const VectorArray& deltas, int first,
                                    int end);
// Updates cameras [first, count) on the program's parallel-for pool; each
// chunk writes only its own cameras.
void updateCamerasInParallel(std::vector<CameraMatrix>& cameras, const VectorArray& deltas, int first,
                             bool byCenter);

// X_j += delta_j for the points from `first` on.
void updatePoints(std::vector<Vec3>& points, const VectorArray& deltas, int first);

// sqrt(sum over varying cameras of |T|^2 + 3, plus sum over varying points of |X|^2).
double parameterLength(const std::vector<CameraMatrix>& cameras, const std::vector<Vec3>& points,
                       int fixedCameraCount, int fixedPointCount);

// R and T of the varying cameras and a copy of all points, for undoing a step.
class SavedPoses {
 public:
  SavedPoses(size_t cameraCount, size_t pointCount)
      : translations_(cameraCount), rotations_(cameraCount), centres_(cameraCount) {
    points_.reserve(pointCount);
  }
  void save(const std::vector<CameraMatrix>& cameras, const std::vector<Vec3>& points, int fixedCameraCount);
  // T, R and the cached centre exactly as saved; points assigned.
  void restore(std::vector<CameraMatrix>& cameras, std::vector<Vec3>& points, int fixedCameraCount) const;

 private:
  std::vector<Vec3> translations_;
  std::vector<Mat3> rotations_;
  std::vector<Vec3> centres_;
  std::vector<Vec3> points_;
};

// Robust weight of a residual of length e: 1 inside the threshold, else
// sqrt(threshold / e), so the weighted squared error grows as threshold * e.
inline double robustWeight(double threshold, double e) { return threshold > e ? 1.0 : std::sqrt(threshold / e); }

}  // namespace V3D
