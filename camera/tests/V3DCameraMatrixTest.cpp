/*
 * Tests V3D::CameraMatrix, which holds the intrinsics K, rotation R and translation t together
 * with cached values derived from them: the inverse of K, the transpose of R and the centre -Rᵀt.
 * The setters must refresh these caches, while the mutable accessors leave them stale until
 * updateTranslationFromCenter or refreshCachedValues runs. Copies and assignments must recompute
 * the caches, and invertMatrix3x3 must give non-finite entries for a singular matrix.
 */
#include "camera/V3DCameraMatrix.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

V3D::Mat3 someV3dRotation() {
  // A fixed, general rotation of 0.7 radians about the normalised axis (1, -2, 0.5), so that no
  // entry is trivially zero.
  return Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, -2, 0.5).normalized()).toRotationMatrix();
}

TEST(V3DCameraMatrix, DefaultHasIdentityCachesAndZeroCentre) {
  const V3D::CameraMatrix camera;
  EXPECT_EQ(camera.intrinsics(), V3D::Mat3::Identity());
  EXPECT_EQ(camera.rotation(), V3D::Mat3::Identity());
  EXPECT_EQ(camera.inverseIntrinsics(), V3D::Mat3::Identity());
  EXPECT_EQ(camera.rotationTransposed(), V3D::Mat3::Identity());
  EXPECT_EQ(camera.translation(), V3D::Vec3::Zero());
  EXPECT_EQ(camera.cameraCenter(), V3D::Vec3::Zero());
}

TEST(V3DCameraMatrix, SettersKeepCachesConsistent) {
  V3D::CameraMatrix camera;
  V3D::Mat3 k;
  k << 1200, 0.5, 640, 0, 1180, 480, 0, 0, 1;
  const V3D::Mat3 r = someV3dRotation();
  const V3D::Vec3 t(1, -2, 30);
  camera.setRotationMatrix(r);
  camera.setTranslationVector(t);
  camera.setIntrinsicMatrix(k);
  EXPECT_TRUE((camera.inverseIntrinsics() * k).isApprox(V3D::Mat3::Identity(), 1e-14));
  EXPECT_EQ(camera.rotationTransposed(), r.transpose());
  // With c = -Rᵀt, R c + t = 0, which the next check confirms by projecting c.
  EXPECT_TRUE(camera.cameraCenter().isApprox(-(r.transpose() * t), 1e-15));
  // The centre projects to the camera origin.
  EXPECT_LT(camera.transformPointIntoCameraSpace(camera.cameraCenter()).norm(), 1e-12);
}

TEST(V3DCameraMatrix, TranslationFromCentreRoundTrips) {
  V3D::CameraMatrix camera;
  camera.setRotationMatrix(someV3dRotation());
  const V3D::Vec3 centre(5, 6, -7);
  camera.mutableCameraCenter() = centre;
  // Derives t = -R c from the centre just written.
  camera.updateTranslationFromCenter();
  EXPECT_TRUE(camera.translation().isApprox(-(camera.rotation() * centre), 1e-15));
  // The test expects this refresh to recompute the centre from t, returning the written centre to
  // within 1e-13.
  camera.refreshCachedValues(false, true);
  EXPECT_NEAR((camera.cameraCenter() - centre).norm(), 0.0, 1e-13);

  // Setting the rotation while keeping the centre leaves the centre exact.
  camera.mutableCameraCenter() = centre;
  camera.setRotationKeepingCenter(V3D::Mat3::Identity());
  EXPECT_EQ(camera.cameraCenter(), centre);
  // With R = I, t = -I c is exactly -c.
  EXPECT_EQ(camera.translation(), -centre);
  EXPECT_EQ(camera.rotationTransposed(), V3D::Mat3::Identity());
}

TEST(V3DCameraMatrix, CopiesRecomputeStaleCaches) {
  V3D::CameraMatrix camera;
  camera.setRotationMatrix(someV3dRotation());
  // Writing t directly leaves the cached centre describing the old t.
  camera.mutableTranslation() = V3D::Vec3(3, 2, 1);  // caches now stale
  const V3D::CameraMatrix copy(camera);
  EXPECT_TRUE(copy.cameraCenter().isApprox(-(copy.rotation().transpose() * V3D::Vec3(3, 2, 1)), 1e-15));

  std::vector<V3D::CameraMatrix> cameras(1, camera);
  // Growing the vector copies or moves the element, and cameras[0] must still have the fresh
  // centre afterwards.
  cameras.resize(5);  // the vector grows by copying
  EXPECT_TRUE(cameras[0].cameraCenter().isApprox(copy.cameraCenter(), 1e-15));
  V3D::CameraMatrix assigned;
  assigned = camera;
  EXPECT_TRUE(assigned.cameraCenter().isApprox(copy.cameraCenter(), 1e-15));
}

TEST(V3DCameraMatrix, InvertsGeneralAndSingularMatrices) {
  V3D::Mat3 a;
  a << 2, -1, 0.5, 0.3, 4, 1, -2, 0.7, 3;
  EXPECT_TRUE(V3D::invertMatrix3x3(a).isApprox(a.inverse(), 1e-14));

  V3D::Mat3 singular;
  // The second row is twice the first, so the determinant is 0.
  singular << 1, 2, 3, 2, 4, 6, 1, 0, 1;
  const V3D::Mat3 inverse = V3D::invertMatrix3x3(singular);
  EXPECT_FALSE(inverse.allFinite());
}

}  // namespace
