#include "bundle/GpsZBundleOptimizer.h"
#include "bundle/SimpleBundleAdjust.h"
#include "camera/Intrinsics.h"
#include "camera/SceneCamera.h"
#include "core/testing/LogCapture.h"
#include "SyntheticBundleScene.h"

#include <gtest/gtest.h>

namespace {

using namespace V3D;

Intrinsics toIntrinsics(const bundle_test::SceneIntrinsics& in) {
  Intrinsics out;
  out.focalX = in.fx, out.focalY = in.fy, out.skew = in.skew, out.principalX = in.cx, out.principalY = in.cy;
  out.k1 = in.distortion.k1, out.k2 = in.distortion.k2, out.p1 = in.distortion.p1, out.p2 = in.distortion.p2;
  out.width = in.width, out.height = in.height;
  return out;
}

SceneCamera toSceneCamera(const CameraMatrix& camera) {
  SceneCamera out;
  out.rotation = camera.rotation();
  out.translation = camera.translation();
  return out;
}

// Two cameras 30 m apart, 100 m above 300 ground points.
struct Pair {
  bundle_test::SceneIntrinsics intrinsics;
  CameraMatrix camera1, camera2;
  std::vector<Vec3> points;
  std::vector<Vec2> pixels1, pixels2;

  explicit Pair(double noisePx, unsigned seed = 7) {
    std::mt19937 rng(seed);
    intrinsics.fx = 600;  // a wide lens: 90 degrees across
    intrinsics.fy = 606;
    intrinsics.distortion = {-0.05, 0.01, 0.001, -0.0005};
    // A convergent pair 60 m above ground with strong relief; the optical
    // axes do not meet (meeting axes leave the focal length undetermined).
    const V3D::Mat3 toward1 = Eigen::AngleAxisd(-0.45, Eigen::Vector3d::UnitY()).toRotationMatrix();
    const V3D::Mat3 toward2 = (Eigen::AngleAxisd(0.45, Eigen::Vector3d::UnitY()) * Eigen::AngleAxisd(0.35, Eigen::Vector3d::UnitX())).toRotationMatrix();
    camera1 = bundle_test::lookingDown(Vec3(0, 0, 60), rng, 0.02);
    camera2 = bundle_test::lookingDown(Vec3(50, 0, 60), rng, 0.02);
    camera1 = CameraMatrix(Mat3::Identity(), toward1 * camera1.rotation(), -(toward1 * camera1.rotation()) * Vec3(0, 0, 60));
    camera2 = CameraMatrix(Mat3::Identity(), toward2 * camera2.rotation(), -(toward2 * camera2.rotation()) * Vec3(50, 0, 60));
    points = bundle_test::groundPoints(300, 20, 20, 30, rng);
    for (Vec3& p : points) p.x() += 25;
    std::normal_distribution<double> noise(0, noisePx);
    for (const Vec3& p : points) {
      pixels1.push_back(bundle_test::projectPixel(camera1, intrinsics, p) + Vec2{noise(rng), noise(rng)});
      pixels2.push_back(bundle_test::projectPixel(camera2, intrinsics, p) + Vec2{noise(rng), noise(rng)});
    }
  }
};

double rmsPx(const Pair& pair, const Intrinsics& in, const SceneCamera& c1, const SceneCamera& c2,
             const std::vector<Vec3>& points) {
  bundle_test::SceneIntrinsics si;
  si.fx = in.focalX, si.fy = in.focalY, si.skew = in.skew, si.cx = in.principalX, si.cy = in.principalY;
  si.distortion = {in.k1, in.k2, in.p1, in.p2};
  const CameraMatrix m1(Mat3::Identity(), c1.rotation, c1.translation);
  const CameraMatrix m2(Mat3::Identity(), c2.rotation, c2.translation);
  double sum = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    sum += (bundle_test::projectPixel(m1, si, points[i]) - pair.pixels1[i]).squaredNorm();
    sum += (bundle_test::projectPixel(m2, si, points[i]) - pair.pixels2[i]).squaredNorm();
  }
  return std::sqrt(sum / (4.0 * points.size()));  // per coordinate
}

// Two views fix five intrinsics only loosely: with 300 points and 0.3 px of
// noise the least-squares focal length itself lies a percent or two from the
// truth. The adjustment must reach that optimum from a perturbed start, as
// from the true one, at the noise level.
TEST(SimpleBundleAdjust, NoisyPairGoesDownToTheNoise) {
  const Pair pair(0.3);
  const Intrinsics exact = toIntrinsics(pair.intrinsics);

  // From the true poses and points: the least-squares optimum.
  Intrinsics optimum = exact;
  SceneCamera o1 = toSceneCamera(pair.camera1), o2 = toSceneCamera(pair.camera2);
  std::vector<Vec3> optimumPoints = pair.points;
  ASSERT_TRUE(simpleBundleAdjust(pair.pixels1, pair.pixels2, optimum, exact, o1, o2, optimumPoints, 100));

  std::mt19937 rng(99);
  CameraMatrix start1 = pair.camera1, start2 = pair.camera2;
  bundle_test::perturbPose(start1, 0.005, 0.5, rng);
  bundle_test::perturbPose(start2, 0.005, 0.5, rng);
  std::vector<Vec3> points = pair.points;
  std::normal_distribution<double> n(0, 0.5);
  for (Vec3& p : points) p += Vec3{n(rng), n(rng), n(rng)};

  Intrinsics intrinsics1 = exact;
  const Intrinsics intrinsics2 = exact;
  SceneCamera c1 = toSceneCamera(start1), c2 = toSceneCamera(start2);
  EXPECT_GT(rmsPx(pair, intrinsics1, c1, c2, points), 3.0);
  ASSERT_TRUE(simpleBundleAdjust(pair.pixels1, pair.pixels2, intrinsics1, intrinsics2, c1, c2, points, 100));
  EXPECT_LT(rmsPx(pair, intrinsics1, c1, c2, points), 0.3);

  EXPECT_NEAR(intrinsics1.focalX, optimum.focalX, 1e-6 * exact.focalX);
  EXPECT_NEAR(intrinsics1.principalX, optimum.principalX, 1e-6 * exact.focalX);
  EXPECT_NEAR(intrinsics1.k1, optimum.k1, 1e-6);
  EXPECT_NEAR(intrinsics1.focalX, exact.focalX, 0.02 * exact.focalX);
  EXPECT_NEAR(intrinsics1.principalX, exact.principalX, 0.01 * exact.principalX);
  EXPECT_NEAR(intrinsics1.principalY, exact.principalY, 0.01 * exact.principalY);

  // fy / fx, the skew, p1, p2 and the image size are kept.
  EXPECT_NEAR(intrinsics1.focalY / intrinsics1.focalX, exact.focalY / exact.focalX, 1e-12);
  EXPECT_EQ(intrinsics1.p1, exact.p1);
  EXPECT_EQ(intrinsics1.p2, exact.p2);
  EXPECT_EQ(intrinsics1.skew, exact.skew);
  EXPECT_EQ(intrinsics1.width, exact.width);
}

TEST(SimpleBundleAdjust, PerfectDataStaysPut) {
  const Pair pair(0.0);
  Intrinsics intrinsics1 = toIntrinsics(pair.intrinsics);
  // Camera 2's observations are read as pixels / f2 but projected with
  // camera 1's K: with another f2 they agree when scaled by f2 / f1.
  Intrinsics intrinsics2 = intrinsics1;
  intrinsics2.focalX = 2 * intrinsics1.focalX;
  std::vector<Vec2> pixels2;
  for (const Vec2& p : pair.pixels2) pixels2.push_back(p * 2.0);
  SceneCamera c1 = toSceneCamera(pair.camera1), c2 = toSceneCamera(pair.camera2);
  std::vector<Vec3> points = pair.points;
  ASSERT_TRUE(simpleBundleAdjust(pair.pixels1, pixels2, intrinsics1, intrinsics2, c1, c2, points, 100));
  EXPECT_LT((c1.rotation - pair.camera1.rotation()).norm(), 1e-9);
  EXPECT_LT((c2.translation - pair.camera2.translation()).norm(), 1e-7);
  EXPECT_LT((points[17] - pair.points[17]).norm(), 1e-7);
  EXPECT_NEAR(intrinsics1.focalX, pair.intrinsics.fx, 1e-6);
  EXPECT_NEAR(intrinsics1.k1, pair.intrinsics.distortion.k1, 1e-9);
}

TEST(SimpleBundleAdjust, RefusesImageListsOfDifferentLengths) {
  LogCapture log;
  Intrinsics intrinsics1(1200, 900), intrinsics2(1200, 900);
  SceneCamera c1, c2;
  c2.translation = Eigen::Vector3d(1, 2, 3);
  std::vector<Vec3> points(10, Vec3(1, 1, 5));
  const std::vector<Vec2> p1(10, Vec2(1, 2)), p2(12, Vec2(3, 4));
  EXPECT_FALSE(simpleBundleAdjust(p1, p2, intrinsics1, intrinsics2, c1, c2, points, 100));
  EXPECT_TRUE(log.contains("ERROR - simpleBundleAdjust: Point arrays need to be the same size. 10 != 12"));
  EXPECT_EQ(c2.translation, Eigen::Vector3d(1, 2, 3));
  EXPECT_EQ(points[3], Vec3(1, 1, 5));
  EXPECT_EQ(intrinsics1.focalX, 1200.0);
}

// The robust weights of the GPS-height optimizer.
class WeightProbe : public CommonInternalsGpsZBundleOptimizer {
 public:
  using CommonInternalsGpsZBundleOptimizer::CommonInternalsGpsZBundleOptimizer;
  using CommonInternalsGpsZBundleOptimizer::computeWeights;
};

TEST(GpsZBundleOptimizer, RobustAndFixedPointWeights) {
  const double f1 = 1000;
  std::vector<CameraMatrix> cameras(2);
  std::vector<Vec3> points(3, Vec3(0, 0, 10));
  const std::vector<Vec2> measurements(6, Vec2(0, 0));
  const std::vector<int> cams = {0, 0, 0, 1, 0, 1};  // last two: height measurements of cameras 0 and 1
  const std::vector<int> pts = {1, 2, 2, 2, 0, 1};
  Mat3 K = Mat3::Identity();
  LensDistortion distortion;
  const std::vector<double> heights = {0, 0};
  WeightProbe probe(3, 2.0 / f1, K, distortion, cameras, points, measurements, cams, pts, 0, 1, true, true, 0.25,
                    heights, 0.005);
  VectorArray residuals(6, 3);
  const double errorsPx[] = {8, 2, 0.5, 20, 50, 50};
  for (int k = 0; k < 6; ++k) residuals[k][0] = errorsPx[k] / f1, residuals[k][1] = 0, residuals[k][2] = 0;
  DenseVector weights(6);
  probe.computeWeights(residuals, weights);
  EXPECT_NEAR(weights[0], 0.5, 1e-12);   // 8 px against 2 px: sqrt(2 / 8)
  EXPECT_EQ(weights[1], 1.0);            // at the threshold
  EXPECT_EQ(weights[2], 1.0);
  EXPECT_NEAR(weights[3], std::sqrt(0.1), 1e-12);
  EXPECT_EQ(weights[4], 0.25);           // height measurement on a fixed point: fixed-point weight
  EXPECT_EQ(weights[5], 1.0);            // height measurement: 1
}

}  // namespace
