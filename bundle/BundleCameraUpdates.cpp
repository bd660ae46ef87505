/*
 * Implements the per-camera and per-point building blocks that the bundle adjusters share.
 * poseDerivatives gives the derivatives of a camera-space point. projectCameraPoint carries that
 * point through perspective division, distortion and the pixel matrix, and projectionJacobian
 * chains the matching derivatives. Multiplying the two Jacobians gives the pixel rows per camera
 * and per point. Solver deltas then move cameras (in parallel) and points in place. A fixed
 * parameter length and a SavedPoses snapshot support undoing a step.
 */
#include "bundle/BundleCameraUpdates.h"

#include "bundle/V3DMatrix3x3.h"
#include "core/ParallelFor.h"

namespace V3D {

PoseDerivatives poseDerivatives(const CameraMatrix& camera, const Vec3& point, bool byCenter, bool holdPosition) {
  PoseDerivatives d;
  // rotated is kept apart from cameraPoint because the translation form's rotation columns need R
  // X without T.
  const Vec3 rotated = camera.rotation() * point;
  d.cameraPoint = rotated + camera.translation();
  d.wrtPoint = camera.rotation();
  if (holdPosition) {
    d.wrtCamera.leftCols<3>().setZero();
  } else if (byCenter) {
    d.wrtCamera.leftCols<3>() = -camera.rotation();  // XX = R (X - C)
  } else {
    d.wrtCamera.leftCols<3>().setIdentity();
  }
  // d (rot(w) R X + T) / dw at w = 0 is -[R X]x; in the centre form
  // XX = rot(w) R (X - C), so v = XX.
  const Vec3 v = byCenter ? d.cameraPoint : rotated;
  // Filling row by row gives [[0, vz, -vy], [-vz, 0, vx], [vy, -vx, 0]], which is -[v]x. For
  // example, v = (1, 2, 3) makes the first row (0, 3, -2).
  d.wrtCamera.rightCols<3>() << 0, v.z(), -v.y(), -v.z(), 0, v.x(), v.y(), -v.x(), 0;
  return d;
}

Projection projectCameraPoint(const Vec3& xx, const LensDistortion& distortion, double fx, double skew, double fy,
                              double cx, double cy) {
  Projection p;
  p.x = xx.x() / xx.z();
  p.y = xx.y() / xx.z();
  p.r2 = p.x * p.x + p.y * p.y;
  p.distorted = distortion(p.x, p.y);
  p.pixel = Vec2(fx * p.distorted.x() + skew * p.distorted.y() + cx, fy * p.distorted.y() + cy);
  return p;
}

Eigen::Matrix<double, 2, 3> projectionJacobian(const Vec3& xx, const Projection& p, const LensDistortion& distortion,
                                               double fx, double skew, double fy) {
  Eigen::Matrix2d pixelFromDistorted;
  pixelFromDistorted << fx, skew, 0, fy;
  const double invZ = 1.0 / xx.z();
  Eigen::Matrix<double, 2, 3> q;
  // Q is d(x/z, y/z) / dXX. For example, XX = (2, 4, 2) gives invZ = 0.5 and rows (0.5, 0, -0.5)
  // and (0, 0.5, -1).
  q << invZ, 0, -xx.x() * invZ * invZ, 0, invZ, -xx.y() * invZ * invZ;
  // The distortion Jacobian is taken at p's undistorted point, so p must come from
  // projectCameraPoint on the same XX.
  return pixelFromDistorted * distortion.jacobianWrtUndistortedPoint(p.x, p.y) * q;
}

void updateCameraRangeByCenter(std::vector<CameraMatrix>& cameras, const VectorArray& deltas, int first, int end) {
  for (int i = first; i < end; ++i) {
    const DenseVector& d = deltas[i];
    CameraMatrix& camera = cameras[i];
    camera.mutableCameraCenter() += Vec3(d[0], d[1], d[2]);
    // The rotation delta is multiplied on the left, matching the rotation columns of
    // poseDerivatives. Orthonormalizing keeps the product a rotation after repeated steps.
    Mat3 rotation = rotationFromRotationVector(Vec3(d[3], d[4], d[5])) * camera.rotation();
    orthonormalizeMatrix3x3(rotation);
    // The centre has already moved, so the rotation is set without disturbing it.
    camera.setRotationKeepingCenter(rotation);
  }
}

void updateCameraRangeByTranslation(std::vector<CameraMatrix>& cameras, const VectorArray& deltas, int first,
                                    int end) {
  for (int i = first; i < end; ++i) {
    const DenseVector& d = deltas[i];
    CameraMatrix& camera = cameras[i];
    // T takes its delta before the new R is set. Both use the same delta entry i as the camera.
    camera.setTranslationVector(camera.translation() + Vec3(d[0], d[1], d[2]));
    Mat3 rotation = rotationFromRotationVector(Vec3(d[3], d[4], d[5])) * camera.rotation();
    orthonormalizeMatrix3x3(rotation);
    camera.setRotationMatrix(rotation);
  }
}

void updateCamerasInParallel(std::vector<CameraMatrix>& cameras, const VectorArray& deltas, int first,
                             bool byCenter) {
  const int count = int(cameras.size());
  // With no varying cameras there is nothing to dispatch.
  if (first >= count) return;
  if (byCenter) {
    // Each chunk [begin, end) writes only its own cameras and only reads deltas, so chunks never
    // touch the same camera.
    parallelForRange(first, count, [&](int begin, int end) { updateCameraRangeByCenter(cameras, deltas, begin, end); });
  } else {
    parallelForRange(first, count,
                     [&](int begin, int end) { updateCameraRangeByTranslation(cameras, deltas, begin, end); });
  }
}

// deltas needs an entry for each point index. Points below first keep their values.
void updatePoints(std::vector<Vec3>& points, const VectorArray& deltas, int first) {
  for (int j = first; j < int(points.size()); ++j) {
    const DenseVector& d = deltas[j];
    points[j] += Vec3(d[0], d[1], d[2]);
  }
}

double parameterLength(const std::vector<CameraMatrix>& cameras, const std::vector<Vec3>& points,
                       int fixedCameraCount, int fixedPointCount) {
  double sum = 0;
  // Each varying camera adds |T|^2 plus 3 for its rotation. For example, one camera with T = (0,
  // 0, 4) and one point (3, 0, 0) give sqrt(16 + 3 + 9) ≈ 5.29.
  for (size_t i = size_t(fixedCameraCount); i < cameras.size(); ++i) sum += cameras[i].translation().squaredNorm() + 3;
  for (size_t j = size_t(fixedPointCount); j < points.size(); ++j) sum += points[j].squaredNorm();
  return std::sqrt(sum);
}

void SavedPoses::save(const std::vector<CameraMatrix>& cameras, const std::vector<Vec3>& points,
                      int fixedCameraCount) {
  // Fixed cameras are neither saved nor restored. The arrays were sized at construction, so the
  // camera count must stay within that size.
  for (size_t i = size_t(fixedCameraCount); i < cameras.size(); ++i) {
    translations_[i] = cameras[i].translation();
    rotations_[i] = cameras[i].rotation();
    centres_[i] = cameras[i].cameraCenter();
  }
  // Every point is copied, fixed ones included, so restore can assign the whole vector back.
  points_ = points;
}

void SavedPoses::restore(std::vector<CameraMatrix>& cameras, std::vector<Vec3>& points, int fixedCameraCount) const {
  for (size_t i = size_t(fixedCameraCount); i < cameras.size(); ++i) {
    cameras[i].setTranslationVector(translations_[i]);
    cameras[i].setRotationMatrix(rotations_[i]);
    // The centre parameterisation keeps its centre exactly, not as -R^T T.
    cameras[i].mutableCameraCenter() = centres_[i];
  }
  points = points_;
}

}  // namespace V3D
