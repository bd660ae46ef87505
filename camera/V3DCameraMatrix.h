#pragma once
// The pinhole camera of the bundle adjuster.
//
// A camera is an intrinsic matrix K = [[fx, s, cx], [0, fy, cy], [0, 0, 1]],
// a rotation R from world to camera coordinates and a translation T, so that
// a world point X lies at R X + T in camera coordinates. Three derived values
// are cached because the optimizers read them for every measurement in every
// iteration: the inverse of K, R^T and the camera centre C = -R^T T.
//
// Invariants: after setIntrinsicMatrix the cached inverse is the inverse of K;
// after setRotationMatrix or setTranslationVector the cached transpose is R^T
// and the centre is -R^T T. Code that writes R, T or the centre through the
// mutable accessors restores them itself (refreshCachedValues,
// updateTranslationFromCenter or setRotationKeepingCenter).
//
// Copies (also inside a growing or copied std::vector) take K, R and T and
// recompute the caches; stale caches are never copied.

#include "camera/V3DTypes.h"

namespace V3D {

// Inverse of a 3x3 matrix as its adjugate divided by the determinant. The
// determinant is not tested: a singular matrix gives non-finite entries and
// no error.
inline Mat3 invertMatrix3x3(const Mat3& a) {
  const double det = a(0, 0) * a(1, 1) * a(2, 2) + a(0, 1) * a(1, 2) * a(2, 0) +
                     a(0, 2) * a(1, 0) * a(2, 1) - a(0, 2) * a(1, 1) * a(2, 0) -
                     a(0, 1) * a(1, 0) * a(2, 2) - a(0, 0) * a(1, 2) * a(2, 1);
  const double inv = 1.0 / det;
  Mat3 r;
  r(0, 0) = (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) * inv;
  r(0, 1) = (a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2)) * inv;
  r(0, 2) = (a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1)) * inv;
  r(1, 0) = (a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2)) * inv;
  r(1, 1) = (a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0)) * inv;
  r(1, 2) = (a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2)) * inv;
  r(2, 0) = (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0)) * inv;
  r(2, 1) = (a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1)) * inv;
  r(2, 2) = (a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0)) * inv;
  return r;
}

class CameraMatrix {
 public:
  // K = R = identity, T = 0; caches: identity inverse and transpose, centre 0.
  CameraMatrix()
      : intrinsics_(Mat3::Identity()), rotation_(Mat3::Identity()), translation_(Vec3::Zero()) {
    refreshCachedValues(true, true);
  }
  CameraMatrix(const Mat3& intrinsics, const Mat3& rotation, const Vec3& translation)
      : intrinsics_(intrinsics), rotation_(rotation), translation_(translation) {
    refreshCachedValues(true, true);
  }
  CameraMatrix(const CameraMatrix& other)
      : intrinsics_(other.intrinsics_), rotation_(other.rotation_), translation_(other.translation_) {
    refreshCachedValues(true, true);
  }
  CameraMatrix& operator=(const CameraMatrix& other) {
    intrinsics_ = other.intrinsics_;
    rotation_ = other.rotation_;
    translation_ = other.translation_;
    refreshCachedValues(true, true);
    return *this;
  }

  const Mat3& intrinsics() const { return intrinsics_; }
  const Mat3& rotation() const { return rotation_; }
  const Vec3& translation() const { return translation_; }
  const Mat3& inverseIntrinsics() const { return inverseIntrinsics_; }
  const Mat3& rotationTransposed() const { return rotationTransposed_; }
  const Vec3& cameraCenter() const { return cameraCenter_; }

  void setIntrinsicMatrix(const Mat3& intrinsics) {
    intrinsics_ = intrinsics;
    refreshCachedValues(true, false);
  }
  void setRotationMatrix(const Mat3& rotation) {
    rotation_ = rotation;
    refreshCachedValues(false, true);
  }
  void setTranslationVector(const Vec3& translation) {
    translation_ = translation;
    refreshCachedValues(false, true);
  }

  // Direct write access for the optimizers' update workers; the caller
  // restores the invariants afterwards.
  Mat3& mutableRotation() { return rotation_; }
  Vec3& mutableTranslation() { return translation_; }
  Vec3& mutableCameraCenter() { return cameraCenter_; }

  // intrinsic: inverse of K. orientation: R^T, then the centre -R^T T.
  void refreshCachedValues(bool intrinsic, bool orientation) {
    if (intrinsic) inverseIntrinsics_ = invertMatrix3x3(intrinsics_);
    if (orientation) {
      rotationTransposed_ = rotation_.transpose();
      cameraCenter_ = -(rotationTransposed_ * translation_);
    }
  }

  // T = -R C from the stored R and centre. Refreshes no cache: the caller has
  // set the centre and keeps the cached transpose consistent with R.
  void updateTranslationFromCenter() { translation_ = -(rotation_ * cameraCenter_); }

  // Sets R and its cached transpose and moves T so that the centre stays
  // exactly where it is (T = -R C).
  void setRotationKeepingCenter(const Mat3& rotation) {
    rotation_ = rotation;
    rotationTransposed_ = rotation_.transpose();
    updateTranslationFromCenter();
  }

  // Camera coordinates R X + T of a world point.
  Vec3 transformPointIntoCameraSpace(const Vec3& worldPoint) const {
    return rotation_ * worldPoint + translation_;
  }

 private:
  Mat3 intrinsics_;
  Mat3 rotation_;
  Vec3 translation_;
  Mat3 inverseIntrinsics_;
  Mat3 rotationTransposed_;
  Vec3 cameraCenter_;
};

}  // namespace V3D
