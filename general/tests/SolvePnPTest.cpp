/*
 * Tests MyCvSolvePnP and MyCvFindExtrinsicCameraParams2 on makePnpScene data. It covers exact
 * recovery for planar and spread points, with and without distortion, over five seeds. It checks
 * that outputs keep the caller's shape and type, that refinement works from a given pose, and that
 * a NaN start pose is left untouched. Each failed input check must raise a cv::Exception whose
 * function and position identify it.
 */
#include "general/SolvePnP.h"
#include "general/tests/PnpScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct ExactCase {
  const char* name;
  int count;
  bool planar;
  bool withDistortion;
};

TEST(SolvePnP, RecoversNoiseFreePosesOnBothBranches) {
  // Counts 4, 5, 6 and 50 cover both planar and spread scenes; every case runs seeds 1 to 5.
  const ExactCase cases[] = {
      {"planar, 4 points (homography)", 4, true, false},
      {"planar, 30 points (homography)", 30, true, false},
      {"spread, 4 points (three-point start)", 4, false, false},
      {"spread, 5 points with distortion (three-point start)", 5, false, true},
      {"spread, 6 points (DLT)", 6, false, false},
      {"spread, 50 points (DLT)", 50, false, false},
      {"spread, 50 points with distortion", 50, false, true},
  };
  for (const ExactCase& c : cases) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
      // Coefficients in OpenCV order k1, k2, p1, p2, k3; the last is 0.
      const cv::Mat distortion = c.withDistortion ? (cv::Mat_<double>(1, 5) << -0.12, 0.03, 0.001, -0.0005, 0)
                                                  : cv::Mat();
      PnpScene scene = makePnpScene(c.count, seed, c.planar, 0.0, 0.0, distortion);
      // Double-precision pixels, so the data are exact.
      std::vector<cv::Point3d> object(scene.objectPoints.begin(), scene.objectPoints.end());
      std::vector<cv::Point2d> image;
      // The float points widened to double are reprojected with the same distortion, so pixels and
      // points agree to double precision and the 1e-7 bounds can hold.
      cv::projectPoints(object, scene.rvec, scene.tvec, scene.K, distortion, image);
      cv::Mat rvec, tvec;
      MyCvSolvePnP(object, image, scene.K, distortion, rvec, tvec, false);
      EXPECT_LT(cv::norm(cv::Vec3d(rvec) - scene.rvec), 1e-7);
      EXPECT_LT(cv::norm(cv::Vec3d(tvec) - scene.tvec), 1e-7);
    }
  }
}

TEST(SolvePnP, OutputsKeepTheirShapeAndDepth) {
  const PnpScene scene = makePnpScene(20, 3, false);
  // A 1×N array of 3-channel points and a 1×N array of 2-channel pixels, instead of column
  // vectors.
  cv::Mat object = cv::Mat(scene.objectPoints).reshape(3, 1);
  cv::Mat image = cv::Mat(scene.imagePoints).reshape(2, 1);
  // A float 1×3 row and a double 3×1 column; both must come back with that shape and type.
  cv::Mat rvec(1, 3, CV_32F, cv::Scalar(0)), tvec(3, 1, CV_64F, cv::Scalar(0));
  MyCvFindExtrinsicCameraParams2(object, image, cv::Mat(scene.K), cv::Mat(), rvec, tvec, 0);
  ASSERT_EQ(rvec.size(), cv::Size(3, 1));
  EXPECT_EQ(rvec.type(), CV_32F);
  ASSERT_EQ(tvec.size(), cv::Size(1, 3));
  EXPECT_EQ(tvec.type(), CV_64F);
  for (int k = 0; k < 3; ++k) {
    // Pixels in float limit the pose to about 1e-5.
    EXPECT_NEAR(rvec.at<float>(k), scene.rvec[k], 1e-4);
    EXPECT_NEAR(tvec.at<double>(k), scene.tvec[k], 1e-3);
  }
}

TEST(SolvePnP, StartsFromTheGivenPose) {
  const PnpScene scene = makePnpScene(12, 8, false, 0.2);
  // The start pose is off by up to 0.02 rad and 0.2 units. The looser bounds allow for the
  // 0.2-pixel noise.
  cv::Mat rvec = cv::Mat(scene.rvec + cv::Vec3d(0.02, -0.01, 0.01)).clone();
  cv::Mat tvec = cv::Mat(scene.tvec + cv::Vec3d(0.1, 0.1, -0.2)).clone();
  double* const rvecData = rvec.ptr<double>();
  MyCvSolvePnP(scene.objectPoints, scene.imagePoints, scene.K, cv::Mat(), rvec, tvec, true);
  // The same data pointer shows the result was written into the caller's buffer, not a newly
  // allocated one.
  EXPECT_EQ(rvec.ptr<double>(), rvecData);  // an existing 3 x 1 double is kept
  EXPECT_LT(cv::norm(cv::Vec3d(rvec) - scene.rvec), 1e-2);
  EXPECT_LT(cv::norm(cv::Vec3d(tvec) - scene.tvec), 5e-2);
}

TEST(SolvePnP, NonFiniteStartPoseTakesNoStep) {
  // Every refinement step from a NaN pose meets a system that is not finite:
  // each is rejected like a step that raises the error, and the pose stays.
  const PnpScene scene = makePnpScene(10, 2, false);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Only the first rotation component is NaN; the exact equalities below show that no component of
  // either vector changed.
  cv::Mat rvec = (cv::Mat_<double>(3, 1) << nan, 0.1, 0.2), tvec = cv::Mat(scene.tvec).clone();
  MyCvFindExtrinsicCameraParams2(cv::Mat(scene.objectPoints), cv::Mat(scene.imagePoints), cv::Mat(scene.K), cv::Mat(),
                                 rvec, tvec, 1);
  EXPECT_TRUE(std::isnan(rvec.at<double>(0)));
  EXPECT_EQ(rvec.at<double>(1), 0.1);
  EXPECT_EQ(rvec.at<double>(2), 0.2);
  EXPECT_EQ(cv::norm(cv::Vec3d(tvec) - scene.tvec), 0.0);
}

TEST(SolvePnP, ChecksRaiseTheirLines) {
  const PnpScene scene = makePnpScene(10, 2, false);
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* function;
    int line;
  };
  // Nine pixels for ten points.
  const std::vector<cv::Point2f> fewer(scene.imagePoints.begin(), scene.imagePoints.end() - 1);
  // 3D points passed as pixels must fail the same assertion as the unequal counts.
  const std::vector<cv::Point3f> notPixels(scene.objectPoints);
  const Case cases[] = {
      {"unequal counts",
       [&] {
         cv::Mat r, t;
         MyCvSolvePnP(scene.objectPoints, fewer, scene.K, cv::Mat(), r, t, false);
       },
       "MyCvSolvePnP", 228},
      {"image points not 2-channel",
       [&] {
         cv::Mat r, t;
         MyCvSolvePnP(scene.objectPoints, notPixels, scene.K, cv::Mat(), r, t, false);
       },
       "MyCvSolvePnP", 228},
      {"rvec of four values",
       [&] {
         cv::Mat r(4, 1, CV_64F, cv::Scalar(0)), t(3, 1, CV_64F, cv::Scalar(0));
         MyCvFindExtrinsicCameraParams2(cv::Mat(scene.objectPoints), cv::Mat(scene.imagePoints), cv::Mat(scene.K),
                                        cv::Mat(), r, t, 0);
       },
       "MyCvFindExtrinsicCameraParams2", 46},
      {"integer tvec",
       [&] {
         // A 32-bit integer translation is rejected, unlike the float and double outputs accepted
         // above.
         cv::Mat r(3, 1, CV_64F, cv::Scalar(0)), t(3, 1, CV_32S, cv::Scalar(0));
         MyCvFindExtrinsicCameraParams2(cv::Mat(scene.objectPoints), cv::Mat(scene.imagePoints), cv::Mat(scene.K),
                                        cv::Mat(), r, t, 0);
       },
       "MyCvFindExtrinsicCameraParams2", 49},
      {"no intrinsics",
       [&] {
         cv::Mat r(3, 1, CV_64F, cv::Scalar(0)), t(3, 1, CV_64F, cv::Scalar(0));
         MyCvFindExtrinsicCameraParams2(cv::Mat(scene.objectPoints), cv::Mat(scene.imagePoints), cv::Mat(),
                                        cv::Mat(), r, t, 0);
       },
       "MyCvFindExtrinsicCameraParams2", 35},
      {"NaN object point",
       [&] {
         std::vector<cv::Point3f> object(scene.objectPoints);
         object[3].y = std::numeric_limits<float>::quiet_NaN();
         cv::Mat r, t;
         MyCvSolvePnP(object, scene.imagePoints, scene.K, cv::Mat(), r, t, false);
       },
       "MyCvFindExtrinsicCameraParams2", 50},
      {"infinite pixel, four points",
       [&] {
         // Four points, the smallest set, still have their finiteness checked.
         std::vector<cv::Point2f> image(scene.imagePoints.begin(), scene.imagePoints.begin() + 4);
         image[0].x = std::numeric_limits<float>::infinity();
         const std::vector<cv::Point3f> object(scene.objectPoints.begin(), scene.objectPoints.begin() + 4);
         cv::Mat r, t;
         MyCvSolvePnP(object, image, scene.K, cv::Mat(), r, t, false);
       },
       "MyCvFindExtrinsicCameraParams2", 50},
      {"NaN pixel with a start pose",
       [&] {
         std::vector<cv::Point2f> image(scene.imagePoints);
         image[9].y = std::numeric_limits<float>::quiet_NaN();
         // A start pose does not skip the finiteness check on pixels.
         cv::Mat r = cv::Mat(scene.rvec).clone(), t = cv::Mat(scene.tvec).clone();
         MyCvSolvePnP(scene.objectPoints, image, scene.K, cv::Mat(), r, t, true);
       },
       "MyCvFindExtrinsicCameraParams2", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const cv::Exception& e) {
      // Checks the assertion code, function name, file string and reported position against the
      // values given in each case.
      EXPECT_EQ(e.code, cv::Error::StsAssert);
      EXPECT_EQ(e.func, c.function);
      EXPECT_EQ(e.file, "general\\myOpenCv");
      EXPECT_EQ(e.line, c.line);
    }
  }
}

}  // namespace
