/*
 * Tests checkInlierProjections on synthetic nadir photo pairs with known outliers. The function
 * takes two posed cameras, their intrinsics, two N x 2 CV_64F pixel arrays and a flag vector, plus
 * a pixel threshold and a bound on the cosine of the angle between the two viewing rays; it writes
 * 0 or 1 per match and returns the count of 1s. makePairScene builds the matches by projecting
 * random ground points and displaces a chosen fraction, so the expected flags are known exactly. A
 * cosine bound of 1.0 lets any angle pass.
 */
#include "camera/InlierCheck.h"

#include "camera/Intrinsics.h"
#include "camera/SceneCamera.h"
#include "core/testing/LogCapture.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Two nadir photos 40 m apart at 100 m over ground points; a fraction of the
// matches is replaced by wrong partners far off in the second photo.
struct PairScene {
  SceneCamera camera1, camera2;
  Intrinsics intrinsics1, intrinsics2;
  cv::Mat points1, points2;
  // One entry per match: 1 where the second pixel is the true projection, 0 where it was
  // displaced.
  std::vector<uint8_t> isTrueInlier;
};

// Overrides only the focal lengths and keeps the principal point and distortion that the (width,
// height) constructor sets.
Intrinsics pinholeOfSize(double focal, int width, int height) {
  Intrinsics in(width, height);
  in.focalX = focal;
  in.focalY = focal;
  return in;
}

// A plain pinhole with no skew and no distortion; the camera frame is rotation * x + translation,
// then each coordinate is divided by depth.
Eigen::Vector2d pixelOf(const SceneCamera& camera, const Intrinsics& in, const Eigen::Vector3d& x) {
  const Eigen::Vector3d c = camera.rotation * x + camera.translation;
  return Eigen::Vector2d(in.focalX * c.x() / c.z() + in.principalX, in.focalY * c.y() / c.z() + in.principalY);
}

PairScene makePairScene(int matches, double outlierFraction, unsigned seed) {
  PairScene scene;
  // Flipping y and z makes the camera look down, so ground points near z = 0 lie about 100 in
  // front of a camera centred at height 100.
  const Eigen::Matrix3d nadir = Eigen::Vector3d(1, -1, -1).asDiagonal();
  scene.camera1.rotation = nadir;
  scene.camera1.setCentre({0, 0, 100});
  // Yawing the second camera by 0.02 rad, with a different focal length, keeps the two projections
  // from being a plain shift of each other.
  scene.camera2.rotation = Eigen::AngleAxisd(0.02, Eigen::Vector3d::UnitZ()).toRotationMatrix() * nadir;
  scene.camera2.setCentre({40, 2, 101});
  scene.intrinsics1 = pinholeOfSize(4000, 6000, 4000);
  scene.intrinsics2 = pinholeOfSize(4100, 6000, 4000);
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> ground(-20.0, 60.0);
  std::uniform_real_distribution<double> height(-3.0, 3.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Each outlier moves 30 to 400 px in x, to either side, and 30 to 400 px down in y, so it always
  // lands far outside the 2 px threshold.
  std::uniform_real_distribution<double> offset(30.0, 400.0);
  scene.points1.create(matches, 2, CV_64F);
  scene.points2.create(matches, 2, CV_64F);
  for (int i = 0; i < matches; ++i) {
    // Halving y keeps the points in a strip that both photos can see.
    const Eigen::Vector3d x{ground(generator), ground(generator) * 0.5, height(generator)};
    const Eigen::Vector2d p1 = pixelOf(scene.camera1, scene.intrinsics1, x);
    Eigen::Vector2d p2 = pixelOf(scene.camera2, scene.intrinsics2, x);
    // The outlier draw and its offsets come from the same generator, so a seed always gives the
    // same scene and the same expected flags.
    const bool outlier = unit(generator) < outlierFraction;
    if (outlier) p2 += Eigen::Vector2d{unit(generator) < 0.5 ? offset(generator) : -offset(generator), offset(generator)};
    scene.isTrueInlier.push_back(outlier ? 0 : 1);
    scene.points1.at<double>(i, 0) = p1.x();
    scene.points1.at<double>(i, 1) = p1.y();
    scene.points2.at<double>(i, 0) = p2.x();
    scene.points2.at<double>(i, 1) = p2.y();
  }
  return scene;
}

TEST(InlierCheck, CountsExactlyTheTrueInliers) {
  const PairScene scene = makePairScene(1000, 0.3, 17);
  const unsigned expected = std::count(scene.isTrueInlier.begin(), scene.isTrueInlier.end(), uint8_t(1));
  // These bounds make sure that seed 17 gives a real mix of the two kinds at a 0.3 outlier
  // fraction.
  ASSERT_GT(expected, 600u);
  ASSERT_LT(expected, 800u);
  // A 40 m baseline at 100 m height gives rays that meet at roughly 20 degrees, so the 1-degree
  // bound must not drop any true inlier.
  for (double cosBound : {1.0, std::cos(M_PI / 180.0)}) {
    SCOPED_TRACE(cosBound);
    // Filling with 7 shows that every flag is overwritten with 0 or 1.
    std::vector<uint8_t> flags(1000, 7);
    EXPECT_EQ(checkInlierProjections(scene.camera1, scene.camera2, scene.intrinsics1, scene.intrinsics2,
                                     scene.points1, scene.points2, flags, 2.0, cosBound),
              expected);
    EXPECT_EQ(flags, scene.isTrueInlier);
  }
}

TEST(InlierCheck, AngleBoundRejectsNarrowlyIntersectingRays) {
  // A second photo 1 cm beside the first: its rays meet the first's at far
  // below 1 degree, and nearly parallel ones reproject fine.
  PairScene scene = makePairScene(50, 0.0, 3);
  scene.camera2 = scene.camera1;
  scene.camera2.setCentre({0.01, 0, 100});
  scene.intrinsics2 = scene.intrinsics1;
  for (int i = 0; i < scene.points1.rows; ++i) {
    // Back-projects the first photo's pixel into a world direction so that a point exactly 100 m
    // along that ray can be placed. Projecting it into the second photo gives an exact match.
    const Eigen::Vector3d ray = scene.camera1.rotation.transpose() *
                                Eigen::Vector3d((scene.points1.at<double>(i, 0) - scene.intrinsics1.principalX) /
                                                    scene.intrinsics1.focalX,
                                                (scene.points1.at<double>(i, 1) - scene.intrinsics1.principalY) /
                                                    scene.intrinsics1.focalY,
                                                1.0);
    const Eigen::Vector3d x = scene.camera1.getCentre() + 100.0 * ray;
    const Eigen::Vector2d p2 = pixelOf(scene.camera2, scene.intrinsics2, x);
    scene.points2.at<double>(i, 0) = p2.x();
    scene.points2.at<double>(i, 1) = p2.y();
  }
  std::vector<uint8_t> flags(50, 7);
  // With a cosine bound of 1.0, all 50 exact matches reproject within 1 px.
  EXPECT_EQ(checkInlierProjections(scene.camera1, scene.camera2, scene.intrinsics1, scene.intrinsics2, scene.points1,
                                   scene.points2, flags, 1.0, 1.0),
            50u);
  // A 1 cm baseline at 100 m gives an angle of about 0.006 degrees, far below the 1-degree bound.
  EXPECT_EQ(checkInlierProjections(scene.camera1, scene.camera2, scene.intrinsics1, scene.intrinsics2, scene.points1,
                                   scene.points2, flags, 1.0, std::cos(M_PI / 180.0)),
            0u);
  EXPECT_EQ(flags, std::vector<uint8_t>(50, 0));
}

TEST(InlierCheck, ParallelRaysAreJudgedByReprojection) {
  // Same centre, same pixel: the rays coincide, the point is the first ray's
  // origin, and it reprojects exactly into both photos.
  PairScene scene = makePairScene(10, 0.0, 5);
  scene.camera2 = scene.camera1;
  scene.intrinsics2 = scene.intrinsics1;
  scene.points2 = scene.points1.clone();
  std::vector<uint8_t> flags(10, 7);
  EXPECT_EQ(checkInlierProjections(scene.camera1, scene.camera2, scene.intrinsics1, scene.intrinsics2, scene.points1,
                                   scene.points2, flags, 0.5, 1.0),
            10u);
  // Identical rays have a cosine of 1, above 0.9999, so every match is rejected even though each
  // one reprojects exactly.
  EXPECT_EQ(checkInlierProjections(scene.camera1, scene.camera2, scene.intrinsics1, scene.intrinsics2, scene.points1,
                                   scene.points2, flags, 0.5, 0.9999),
            0u);
}

TEST(InlierCheck, EmptyOrMismatchedInputTouchesNoFlag) {
  const PairScene scene = makePairScene(10, 0.0, 9);
  std::vector<uint8_t> flags(10, 7);
  const cv::Mat none(0, 2, CV_64F);
  EXPECT_EQ(checkInlierProjections(scene.camera1, scene.camera2, scene.intrinsics1, scene.intrinsics2, none, none,
                                   flags, 1.0, 1.0),
            0u);
  LogCapture log;
  // One flag short for ten matches.
  std::vector<uint8_t> tooFew(9, 7);
  EXPECT_EQ(checkInlierProjections(scene.camera1, scene.camera2, scene.intrinsics1, scene.intrinsics2, scene.points1,
                                   scene.points2, tooFew, 1.0, 1.0),
            0u);
  // Five rows against ten rows in the first array.
  EXPECT_EQ(checkInlierProjections(scene.camera1, scene.camera2, scene.intrinsics1, scene.intrinsics2, scene.points1,
                                   scene.points2.rowRange(0, 5), flags, 1.0, 1.0),
            0u);
  EXPECT_EQ(flags, std::vector<uint8_t>(10, 7));
  EXPECT_EQ(tooFew, std::vector<uint8_t>(9, 7));
  // The two mismatched calls leave one log line each.
  EXPECT_EQ(log.lines().size(), 2);
}

}  // namespace
