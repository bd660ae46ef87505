/*
 * Tests the Intrinsics camera model: conversions between pixel and normalised coordinates, radial
 * (k1, k2) and tangential (p1, p2) distortion and its iterative inverse, projection with skew, the
 * K matrix in Eigen, V3D and OpenCV form, the text calibration file and the logged summary. Pixel
 * conversions treat y as growing upwards, while project() works in OpenCV's y-down frame.
 * distortedCamera gives every test a camera with an off-centre principal point, unequal focal
 * lengths, skew and all four distortion terms, so swapped or dropped terms change the results.
 */
#include "camera/Intrinsics.h"

#include "core/testing/LogCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <fstream>
#include <sstream>

namespace {

Intrinsics distortedCamera() {
  Intrinsics in(4000, 3000);
  in.focalX = 3000;
  in.focalY = 3010;
  in.principalX = 2010.5;
  in.principalY = 1490.25;
  in.skew = 0.5;
  in.k1 = -0.1;
  in.k2 = 0.02;
  in.p1 = 0.001;
  in.p2 = -0.0015;
  return in;
}

TEST(IntrinsicsModel, ZeroDistortionIsTheIdentity) {
  Intrinsics in(4000, 3000);
  for (const Eigen::Vector2d& p : {Eigen::Vector2d(0.3, -0.2), Eigen::Vector2d(1.5, 2.5)}) {
    // With all distortion terms zero, the outputs are bit-for-bit equal to the inputs.
    EXPECT_EQ(in.distortNormalised(p), p);
    EXPECT_EQ(in.undistortNormalised(p), p);
  }
  EXPECT_EQ(in.undistortPixel(Eigen::Vector2d(123.5, 456.25)), Eigen::Vector2d(123.5, 456.25));
}

TEST(IntrinsicsModel, FramesOfPixelsAndProjection) {
  Intrinsics in = distortedCamera();
  // Pixel operations: y grows upwards.
  EXPECT_EQ(in.pixelToNormalised(Eigen::Vector2d(in.principalX, in.principalY + in.focalY)), Eigen::Vector2d(0, -1));
  // project: y grows downwards, skew applied.
  const Eigen::Vector2d projected = in.project(Eigen::Vector3d(0, 1, 1), false);
  // The normalised point is (0, 1), so skew adds skew * 1 to x and y moves down by focalY.
  EXPECT_EQ(projected, Eigen::Vector2d(in.principalX + in.skew, in.principalY + in.focalY));
  // With distortion, project applies the model to the y-down point.
  const Eigen::Vector3d point(0.2, 0.3, 2);
  const Eigen::Vector2d distorted = in.project(point, true);
  // The point (0.2, 0.3, 2) divided by its depth gives (0.1, 0.15), which is distorted and then
  // mapped through K with skew.
  const Eigen::Vector2d d = in.distortNormalised(Eigen::Vector2d(0.1, 0.15));
  EXPECT_NEAR(distorted.x(), in.focalX * d.x() + in.skew * d.y() + in.principalX, 1e-9);
  EXPECT_NEAR(distorted.y(), in.focalY * d.y() + in.principalY, 1e-9);
}

TEST(IntrinsicsModel, UndistortIsFiveFixedPointIterations) {
  const Intrinsics in = distortedCamera();
  const double xd = 0.6, yd = -0.45;
  double x = xd, y = yd;
  for (int i = 0; i < 5; ++i) {  // written out from the model, independently of the code
    const double r2 = x * x + y * y;
    const double f = 1.0 / (1.0 + in.k1 * r2 + in.k2 * r2 * r2);
    const double nx = (xd - (in.p2 * (2 * x * x + r2) + 2 * in.p1 * x * y)) * f;
    const double ny = (yd - (in.p1 * (2 * y * y + r2) + 2 * in.p2 * x * y)) * f;
    x = nx;
    y = ny;
  }
  const Eigen::Vector2d u = in.undistortNormalised(Eigen::Vector2d(xd, yd));
  // Exact equality means the code must run the same five iterations in the same arithmetic order;
  // more iterations or reordered terms would break this test.
  EXPECT_EQ(u, Eigen::Vector2d(x, y));
}

TEST(IntrinsicsModel, DistortThenUndistortRoundTrips) {
  const Intrinsics in = distortedCamera();
  for (double x = -0.7; x <= 0.7; x += 0.35)
    for (double y = -0.7; y <= 0.7; y += 0.35) {
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      const Eigen::Vector2d p(x, y);
      // The 1e-4 tolerance allows for the residual left by only five iterations at up to 0.7 from
      // the centre.
      EXPECT_LT((in.undistortNormalised(in.distortNormalised(p)) - p).norm(), 1e-4);
      // Built in the y-up pixel frame that pixelToNormalised expects.
      const Eigen::Vector2d pixel(in.principalX + in.focalX * x, in.principalY - in.focalY * y);
      const Eigen::Vector2d back = in.undistortPixel(in.distortPixel(pixel));
      EXPECT_LT((in.pixelToNormalised(back) - p).norm(), 1e-4);
    }
}

TEST(IntrinsicsModel, AgreesWithOpenCvInTheYDownFrame) {
  // OpenCV distorts in the y-down frame, as project() does.
  const Intrinsics in = distortedCamera();
  std::vector<cv::Point3d> points = {{0.2, 0.3, 1}, {-0.5, 0.1, 1}, {0.4, -0.6, 1}};
  std::vector<cv::Point2d> cvPixels;
  // Zero rotation and translation vectors make OpenCV project the points in camera coordinates, as
  // project() does.
  cv::projectPoints(points, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), in.getCvK(), in.getCvDistortion(), cvPixels);
  for (size_t i = 0; i < points.size(); ++i) {
    const Eigen::Vector2d ours = in.project(Eigen::Vector3d(points[i].x, points[i].y, points[i].z), true);
    // OpenCV's projectPoints ignores the skew; compare without it.
    const Eigen::Vector2d d = (ours - Eigen::Vector2d(in.principalX, in.principalY));
    // d.y() / focalY recovers the distorted normalised y, and skew times that is the shift that
    // skew adds to x.
    const double skewPart = in.skew * (d.y() / in.focalY);
    EXPECT_NEAR(ours.x() - skewPart, cvPixels[i].x, 1e-6);
    EXPECT_NEAR(ours.y(), cvPixels[i].y, 1e-6);
  }
}

TEST(IntrinsicsModel, Matrices) {
  Intrinsics in = distortedCamera();
  const Eigen::Matrix3d k = in.getK();
  EXPECT_EQ(k(0, 0), in.focalX);
  EXPECT_EQ(k(0, 1), in.skew);
  EXPECT_EQ(k(0, 2), in.principalX);
  EXPECT_EQ(k(1, 1), in.focalY);
  EXPECT_EQ(k(1, 2), in.principalY);
  EXPECT_EQ(k(2, 2), 1);
  EXPECT_EQ(k(1, 0), 0);
  const V3D::Mat3 v3d = in.getV3DK();
  EXPECT_EQ(v3d, V3D::Mat3(k));
  // Element (0, 2) stored third shows row-major layout.
  EXPECT_EQ(v3d.data()[2], in.principalX);  // row-major storage
  const V3D::Mat3 normalised = in.getNormalisedV3DK();
  EXPECT_EQ(normalised(0, 0), 1);
  // The normalised V3D matrix is K divided by focalX.
  EXPECT_DOUBLE_EQ(normalised(1, 1), in.focalY / in.focalX);
  EXPECT_DOUBLE_EQ(normalised(0, 2), in.principalX / in.focalX);
  EXPECT_EQ(normalised(2, 2), 1);

  const cv::Mat cvK = in.getCvK();
  ASSERT_EQ(cvK.type(), CV_64F);
  EXPECT_EQ(cvK.at<double>(0, 1), in.skew);
  EXPECT_EQ(cvK.at<double>(1, 2), in.principalY);
  const cv::Mat dist = in.getCvDistortion();
  ASSERT_EQ(dist.rows, 4);
  // Coefficients run k1, k2, p1, p2, so index 2 is p1.
  EXPECT_EQ(dist.at<double>(2), in.p1);
  for (bool centred : {true, false}) {
    const cv::Mat u = in.getUndistortedCvK(centred);
    EXPECT_EQ(u.at<double>(0, 0), in.focalX);
    EXPECT_EQ(u.at<double>(1, 1), in.focalX);  // fx on both diagonal entries
    EXPECT_EQ(u.at<double>(0, 1), 0);
    // The centred form uses width / 2 and height / 2 instead of the principal point.
    EXPECT_EQ(u.at<double>(0, 2), centred ? 2000 : in.principalX);
    EXPECT_EQ(u.at<double>(1, 2), centred ? 1500 : in.principalY);
  }

  Intrinsics other;
  // Rebuilding from the V3D matrix and the distortion vector must give back the same K and
  // coefficients.
  other.setFromK(in.getV3DK());
  other.setDistortion(in.getDistortion());
  EXPECT_EQ(other.getK(), in.getK());
  EXPECT_EQ(other.getDistortion(), Eigen::Vector4d(-0.1, 0.02, 0.001, -0.0015));
}

TEST(IntrinsicsModel, CalFiles) {
  QTemporaryDir dir;
  const BPath path = dir.filePath("camera.cal").toStdString();
  Intrinsics in = distortedCamera();
  in.focalX = 3500;
  in.k2 = 1.0 / 3;
  ASSERT_TRUE(in.save(path));
  std::ifstream file(path);
  const std::string text((std::istreambuf_iterator<char>(file)), {});
  // The order is focalX, skew, principalX, focalY, principalY, k1, k2, p1, p2, width, height,
  // written at 18 significant digits with single spaces and no trailing newline.
  EXPECT_EQ(text, "3500 0.5 2010.5 3010 1490.25 -0.100000000000000006 0.333333333333333315 0.00100000000000000002 "
                  "-0.00150000000000000003 4000 3000");
  std::ostringstream stream;
  stream << in;
  EXPECT_EQ(stream.str(), text);
  // The stream's precision stays at 18 after writing.
  EXPECT_EQ(stream.precision(), 18);

  Intrinsics back;
  ASSERT_TRUE(back.load(path));
  // A tolerance of 1e-300 makes this a check for exact values after the round trip.
  EXPECT_TRUE(back.approxEqual(in, 1e-300));

  // Five values, any whitespace: the rest keeps its values.
  const BPath partial = dir.filePath("partial.txt").toStdString();
  // Five values across a newline and a tab fill the first five fields; k1 onwards keep their
  // distortedCamera values.
  std::ofstream(partial) << "100\n0 50\t60 70\n";
  Intrinsics loaded = distortedCamera();
  ASSERT_TRUE(loaded.load(partial));
  EXPECT_EQ(loaded.focalX, 100);
  EXPECT_EQ(loaded.skew, 0);
  EXPECT_EQ(loaded.principalX, 50);
  EXPECT_EQ(loaded.focalY, 60);
  EXPECT_EQ(loaded.principalY, 70);
  EXPECT_EQ(loaded.k1, -0.1);
  EXPECT_EQ(loaded.width, 4000);

  // A value that does not parse stops the reading there.
  const BPath bad = dir.filePath("bad.cal").toStdString();
  std::ofstream(bad) << "100 1 50 x 70";
  loaded = distortedCamera();
  // Loading still succeeds, with only focalX, skew and principalX set before the parse stops.
  ASSERT_TRUE(loaded.load(bad));
  EXPECT_EQ(loaded.principalX, 50);
  EXPECT_EQ(loaded.focalY, 3010);
  EXPECT_EQ(loaded.principalY, 1490.25);

  EXPECT_FALSE(loaded.load(dir.filePath("missing.cal").toStdString()));
  // Saving into a folder that does not exist returns false.
  EXPECT_FALSE(in.save(dir.filePath("no/folder/x.cal").toStdString()));
}

TEST(IntrinsicsModel, PrintLogsTwelveLines) {
  LogCapture log;
  Intrinsics in(4000, 3000);
  in.k1 = 1.0 / 3;
  in.print();
  ASSERT_EQ(log.lines().size(), 1);
  // Everything goes out as one log entry of twelve newline-ended lines, and k1 prints at the
  // stream's default six significant digits.
  EXPECT_EQ(log.lines()[0],
            "INFO - Using Calibration values: \nFOCAL_X     = 4000\nSKEW        = 0\nPRINCIPAL_X = 2000\n"
            "FOCAL_Y     = 4000\nPRINCIPAL_Y = 1500\nK_1         = 0.333333\nK_2         = 0\nP_1         = 0\n"
            "P_2         = 0\nWidth       = 4000\nHeight      = 3000\n");
}

}  // namespace
