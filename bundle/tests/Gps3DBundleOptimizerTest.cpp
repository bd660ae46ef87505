#include "bundle/Gps3DBundleOptimizer.h"
#include "SyntheticBundleScene.h"

#include <gtest/gtest.h>

namespace {

using namespace V3D;
using bundle_test::SceneIntrinsics;

// Twelve cameras on a 4 x 3 grid 100 m above ground with relief, in two
// intrinsics groups; three fixed ground control points first in the point
// list, then the tie points; one GPS measurement per camera last.
struct GroupedScene {
  SceneIntrinsics truth[2];
  std::vector<CameraMatrix> trueCameras;
  std::vector<Vec3> truePoints;
  std::vector<int> groups;
  std::vector<Vec2> pixels;          // one per image measurement
  std::vector<int> cams, pts;
  std::vector<Vec3> gpsPositions, gpsDeviations;
  static constexpr int kFixedPoints = 3;

  GroupedScene(double noisePx, double gpsNoiseM, unsigned seed = 5) {
    std::mt19937 rng(seed);
    truth[0].distortion = {-0.06, 0.02, 0, 0};
    truth[1].fx = 1150, truth[1].fy = 1140, truth[1].cx = 610, truth[1].cy = 440;
    truth[1].distortion = {0.03, -0.01, 0, 0};
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 4; ++col) {
        trueCameras.push_back(bundle_test::lookingDown(Vec3(20.0 * col - 30, 20.0 * row - 20, 100), rng, 0.05));
        groups.push_back((row + col) % 2);
      }
    truePoints = bundle_test::groundPoints(kFixedPoints + 300, 80, 60, 15, rng);
    std::normal_distribution<double> noise(0, noisePx), gpsNoise(0, gpsNoiseM);
    for (int j = 0; j < int(truePoints.size()); ++j)
      for (int i = 0; i < int(trueCameras.size()); ++i) {
        const SceneIntrinsics& in = truth[groups[i]];
        if (trueCameras[i].transformPointIntoCameraSpace(truePoints[j]).z() <= 0) continue;
        const Vec2 p = bundle_test::projectPixel(trueCameras[i], in, truePoints[j]);
        if (p.x() < 0 || p.y() < 0 || p.x() > in.width || p.y() > in.height) continue;
        pixels.push_back(p + Vec2{noise(rng), noise(rng)});
        cams.push_back(i);
        pts.push_back(j);
      }
    for (const CameraMatrix& c : trueCameras) {
      gpsPositions.push_back(c.cameraCenter() + Vec3{gpsNoise(rng), gpsNoise(rng), gpsNoise(rng)});
      gpsDeviations.push_back(Vec3::Constant(0.1 * truth[0].fx));  // 0.1 m weighs like one pixel
    }
  }
};

// What the scene refinement hands the optimizer: K divided by each group's
// current fx, measurements divided by that fx, GPS measurements last.
struct Adjustment {
  std::vector<Mat3> Ks;
  std::vector<double> fxPx;  // the current fx of each group, the unit of its K
  std::vector<bool> keepAspect = {true, false};
  std::vector<LensDistortion> distortions;
  std::vector<CameraMatrix> cameras;
  std::vector<Vec3> points;
  std::vector<Vec2> measurements;
  std::vector<float> scales;
  std::vector<int> cams, pts;

  Adjustment(const GroupedScene& scene, const SceneIntrinsics start[2], bool useGps) {
    for (int g = 0; g < 2; ++g) {
      Ks.push_back(start[g].normalisedK());
      fxPx.push_back(start[g].fx);
      distortions.push_back(start[g].distortion);
    }
    cameras = scene.trueCameras;
    points = scene.truePoints;
    cams = scene.cams;
    pts = scene.pts;
    for (size_t k = 0; k < scene.pixels.size(); ++k) {
      measurements.push_back(scene.pixels[k] / fxPx[scene.groups[scene.cams[k]]]);
      scales.push_back(1.0f);
    }
    if (useGps)
      for (int c = 0; c < int(cameras.size()); ++c) {
        cams.push_back(c);
        pts.push_back(c);
        measurements.emplace_back(0, 0);
        scales.push_back(1.0f);
      }
  }

  double rmsPx(const GroupedScene& scene) const {
    double sum = 0;
    for (size_t k = 0; k < scene.pixels.size(); ++k) {
      const int g = scene.groups[cams[k]];
      SceneIntrinsics in;
      const Mat3 K = Ks[g] * fxPx[g];
      in.fx = K(0, 0), in.skew = K(0, 1), in.cx = K(0, 2), in.fy = K(1, 1), in.cy = K(1, 2);
      in.distortion = distortions[g];
      sum += (bundle_test::projectPixel(cameras[cams[k]], in, points[pts[k]]) - scene.pixels[k]).squaredNorm();
    }
    return std::sqrt(sum / (2.0 * scene.pixels.size()));
  }
};

void perturb(Adjustment& setup, double angleRad, double offsetM, double pointM, unsigned seed) {
  std::mt19937 rng(seed);
  for (CameraMatrix& c : setup.cameras) bundle_test::perturbPose(c, angleRad, offsetM, rng);
  std::normal_distribution<double> n(0, pointM);
  for (size_t j = GroupedScene::kFixedPoints; j < setup.points.size(); ++j)
    setup.points[j] += Vec3{n(rng), n(rng), n(rng)};
}

std::unique_ptr<CommonInternalsGps3DBundleNOptimizer2> makeOptimizer(Adjustment& s, const GroupedScene& scene,
                                                                    int fixedPoints, bool useGps) {
  auto optimizer = std::make_unique<CommonInternalsGps3DBundleNOptimizer2>(
      3, 2.0 / s.fxPx[0], 1.0, s.Ks, s.keepAspect, s.distortions, s.cameras, s.points, s.measurements, s.scales,
      s.cams, s.pts, scene.groups, 0, fixedPoints, true, useGps, scene.gpsPositions, scene.gpsDeviations, 1.0);
  optimizer->iterationLimit = 200;
  optimizer->gradientStopThreshold = 1e-14;
  optimizer->stepStopThreshold = 1e-14;
  return optimizer;
}

TEST(Gps3DBundleOptimizer, RecoversTwoIntrinsicsGroups) {
  const GroupedScene scene(0.3, 0.01);
  SceneIntrinsics start[2] = {scene.truth[0], scene.truth[1]};
  for (SceneIntrinsics& in : start) {
    in.fx *= 1.02, in.fy *= 1.02, in.cx += 5, in.cy -= 4;
    in.distortion = {};
  }
  Adjustment setup(scene, start, true);
  perturb(setup, 0.003, 0.5, 0.5, 3);
  makeOptimizer(setup, scene, GroupedScene::kFixedPoints, true)->minimize();

  EXPECT_LT(setup.rmsPx(scene), 0.33);
  for (int g = 0; g < 2; ++g) {
    SCOPED_TRACE(g);
    const SceneIntrinsics& truth = scene.truth[g];
    const Mat3 K = setup.Ks[g] * setup.fxPx[g];
    EXPECT_NEAR(K(0, 0), truth.fx, 0.005 * truth.fx);
    EXPECT_NEAR(K(0, 2), truth.cx, 0.005 * truth.cx);
    EXPECT_NEAR(K(1, 2), truth.cy, 0.005 * truth.cy);
    // Radial distortion at the image corner, in pixels (over 20 scene seeds
    // the median is 0.14 px).
    const double xc = -truth.cx / truth.fx, yc = -truth.cy / truth.fy;
    const Vec2 error = setup.distortions[g](xc, yc) - truth.distortion(xc, yc);
    EXPECT_LT(truth.fx * error.norm(), 0.2);
  }
  // The group with its aspect kept keeps fy / fx.
  EXPECT_NEAR(setup.Ks[0](1, 1) / setup.Ks[0](0, 0), start[0].fy / start[0].fx, 1e-12);
}

TEST(Gps3DBundleOptimizer, ShiftedAndScaledScenePulledIntoGpsFrame) {
  const GroupedScene scene(0.3, 0.01);
  Adjustment setup(scene, scene.truth, true);
  // The reconstruction sits in its own frame: scaled by 1.2 and shifted.
  const double s = 1.2;
  const Vec3 shift(40, -25, 15);
  for (CameraMatrix& c : setup.cameras) {
    const Vec3 centre = s * c.cameraCenter() + shift;
    c.setTranslationVector(-(c.rotation() * centre));
  }
  for (Vec3& p : setup.points) p = s * p + shift;
  makeOptimizer(setup, scene, 0, true)->minimize();
  for (size_t i = 0; i < setup.cameras.size(); ++i)
    EXPECT_LT((setup.cameras[i].cameraCenter() - scene.trueCameras[i].cameraCenter()).norm(), 0.2) << i;
  EXPECT_LT((setup.points[10] - scene.truePoints[10]).norm(), 0.5);
  EXPECT_LT(setup.rmsPx(scene), 0.33);
}

TEST(Gps3DBundleOptimizer, CameraWithoutLocationIsUnaffectedByGps) {
  GroupedScene scene(0.3, 0.01);
  // Cameras 4 and 7 have no location: their own centre, deviations 99999.
  Adjustment setup(scene, scene.truth, true);
  perturb(setup, 0.002, 0.3, 0.3, 11);
  for (int c : {4, 7}) {
    scene.gpsPositions[c] = setup.cameras[c].cameraCenter();
    scene.gpsDeviations[c] = Vec3::Constant(99999);
  }
  makeOptimizer(setup, scene, GroupedScene::kFixedPoints, true)->minimize();
  for (int c : {4, 7}) {
    const Vec3 gpsResidual = (setup.cameras[c].cameraCenter() - scene.gpsPositions[c]).cwiseQuotient(scene.gpsDeviations[c]);
    EXPECT_LT(gpsResidual.norm(), 1e-4);  // negligible next to a pixel (1e-3 here)
    EXPECT_LT((setup.cameras[c].cameraCenter() - scene.trueCameras[c].cameraCenter()).norm(), 0.2);
  }
}

// Weights, residuals and scales of single measurements.
class Gps3DProbe : public CommonInternalsGps3DBundleNOptimizer2 {
 public:
  using CommonInternalsGps3DBundleNOptimizer2::CommonInternalsGps3DBundleNOptimizer2;
  using CommonInternalsGps3DBundleNOptimizer2::computeResiduals;
  using CommonInternalsGps3DBundleNOptimizer2::computeWeights;
};

TEST(Gps3DBundleOptimizer, WeightsAndScales) {
  std::vector<CameraMatrix> cameras(2);
  cameras[1].setTranslationVector(Vec3(-1, 0, 0));
  std::vector<Vec3> points = {Vec3(0.1, 0.2, 5), Vec3(0.3, -0.1, 4), Vec3(0.3, -0.1, 4)};
  // Measurements: image on a fixed point (huge error), the same point seen
  // with scale 1 and 2 (free points), then GPS of cameras 0 and 1.
  const std::vector<Vec2> measurements = {Vec2(5, 5), Vec2(0, 0), Vec2(0, 0), Vec2(0, 0), Vec2(0, 0)};
  const std::vector<float> scales = {1, 1, 2, 4, 4};
  const std::vector<int> cams = {0, 0, 0, 0, 1}, pts = {0, 1, 2, 0, 1};
  std::vector<Mat3> Ks(1, Mat3::Identity());
  const std::vector<bool> keep = {true};
  std::vector<LensDistortion> distortions(1);
  const std::vector<int> groups = {0, 0};
  const std::vector<Vec3> gpsPositions = {Vec3(0, 0, -3), Vec3(1, 0, 0)};
  const std::vector<Vec3> gpsDeviations = {Vec3(1, 1, 2), Vec3(1, 1, 1)};
  Gps3DProbe probe(1, 0.01, 1.0, Ks, keep, distortions, cameras, points, measurements, scales, cams, pts, groups, 0, 1,
              true, true, gpsPositions, gpsDeviations, 0.25);
  VectorArray residuals(5, 5);
  probe.computeResiduals(residuals);
  DenseVector weights(5);
  probe.computeWeights(residuals, weights);

  EXPECT_EQ(weights[0], 0.25);  // fixed point: fixed-point weight, no robust test
  // Scale 2 halves the residual, so the measurement counts a quarter.
  EXPECT_DOUBLE_EQ(residuals[2][0], 0.5 * residuals[1][0]);
  EXPECT_DOUBLE_EQ(residuals[2][1], 0.5 * residuals[1][1]);
  // GPS: (C - G) ./ S, not divided by the scale 4; weight from the GPS threshold
  // on the length (1.5) even though its point is fixed.
  EXPECT_DOUBLE_EQ(residuals[3][4], 1.5);
  EXPECT_EQ(residuals[3][0], 0.0);
  EXPECT_NEAR(weights[3], std::sqrt(1.0 / 1.5), 1e-15);
  EXPECT_EQ(residuals[4][2], 0.0);  // camera 1 sits on its GPS position
  EXPECT_EQ(weights[4], 1.0);
}

}  // namespace
