/*
 * Checks two things on a 4 x 6 pair with uniform depth and disparity. First, which pixels
 * `collectStereoPoints` turns into points and colours: single pixels are altered in depth or
 * disparity, and the search rectangles are narrowed. Second, which numbers of disparities and
 * fixed matcher fields `stereoMatcherFor` returns. Each `Pair` is built afresh, so a case's edits
 * never reach the next one.
 */
#include "batch/StereoPointCollection.h"

#include "batch/StereoMatcherSettings.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <vector>

namespace {

// A 4 x 6 pair with depth 5 everywhere and disparity 1.
struct Pair {
  cv::Mat disparity = cv::Mat(4, 6, CV_32F, cv::Scalar(1.0f));
  cv::Mat xyz = cv::Mat(4, 6, CV_32FC3, cv::Scalar(1, 2, 5));
  cv::Mat left = cv::Mat(4, 6, CV_8UC1, cv::Scalar(100));
  cv::Mat right = cv::Mat(4, 6, CV_8UC1, cv::Scalar(50));
  // Both rectangles cover the whole image, so by default only the partner test and the depth
  // limits remove pixels.
  cv::Rect all{0, 0, 6, 4};
};

TEST(StereoPointCollection, WhichPixelsGivePoints) {
  struct Case {
    const char* name;
    bool vertical;
    float depthAt11;       // the 3D image's depth at (1, 1)
    float disparityAt11;
    size_t points;
  };
  // Horizontal: column 0 has no partner (x - 1 < 0); vertical: row 0 has none.
  const Case cases[] = {
      {"horizontal", false, 5, 1, 4 * 5},
      {"vertical", true, 5, 1, 3 * 6},
      {"missing depth 10000 never collected", false, 10000, 1, 4 * 5 - 1},
      {"beyond 10000", false, -10001, 1, 4 * 5 - 1},
      {"partner outside", false, 5, 3, 4 * 5 - 1},
      {"negative disparity truncated toward zero", false, 5, -0.5f, 4 * 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair;
    // Only pixel (1, 1) changes, so each case differs from the plain count by at most one;
    // disparity 3 there puts its partner at column 1 - 3 = -2, so 20 becomes 19.
    pair.xyz.at<cv::Vec3f>(1, 1)[2] = c.depthAt11;
    pair.disparity.at<float>(1, 1) = c.disparityAt11;
    std::vector<Eigen::Vector3d> points;
    std::vector<osg::Vec4ub> colours;
    collectStereoPoints(pair.disparity, pair.all, pair.all, c.vertical, pair.xyz, points, pair.left, pair.right,
                        colours);
    EXPECT_EQ(points.size(), c.points);
    EXPECT_EQ(colours.size(), points.size());
  }
}

TEST(StereoPointCollection, TheMatchOfAVerticalPairLiesAboveAndColoursAreHalvedToEven) {
  Pair pair;
  pair.right = cv::Mat(4, 6, CV_8UC3, cv::Scalar(0, 0, 0));
  // The partner of (row 2, column 3) with disparity 2 is (row 0, column 3).
  pair.right.at<cv::Vec3b>(0, 3) = cv::Vec3b(255, 0, 0);
  pair.left = cv::Mat(4, 6, CV_8UC3, cv::Scalar(0, 0, 0));
  pair.left.at<cv::Vec3b>(2, 3) = cv::Vec3b(0, 253, 10);
  // A disparity of 5 exceeds every row index of a 4-row image, so every other pixel lacks a
  // partner and only (2, 3) can give a point.
  pair.disparity.setTo(5.0f);
  // 2.9 is truncated to 2, so the partner is row 2 - 2 = 0.
  pair.disparity.at<float>(2, 3) = 2.9f;
  pair.xyz.at<cv::Vec3f>(2, 3) = cv::Vec3f(7, 8, 9);
  std::vector<Eigen::Vector3d> points;
  std::vector<osg::Vec4ub> colours;
  collectStereoPoints(pair.disparity, pair.all, pair.all, true, pair.xyz, points, pair.left, pair.right, colours);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0], Eigen::Vector3d(7, 8, 9));
  // Channel 0: 0 + 127.5 -> 128; channel 1: 126.5 -> 126 + 0; channel 2:
  // 5 + 0; stored reversed, opaque.
  EXPECT_EQ(colours[0], osg::Vec4ub(5, 126, 128, 255));
}

TEST(StereoPointCollection, OnlyTheLeftRectangleIsVisitedAndTheMatchMustLieInTheRight) {
  Pair pair;
  std::vector<Eigen::Vector3d> points;
  std::vector<osg::Vec4ub> colours;
  collectStereoPoints(pair.disparity, cv::Rect(2, 1, 3, 2), cv::Rect(2, 0, 4, 4), false, pair.xyz, points, pair.left,
                      pair.right, colours);
  // Columns 2..4 of rows 1..2; the partner of column 2 is column 1, outside.
  EXPECT_EQ(points.size(), 4u);
  // Grey 100 and 50: 50 + 25 in every channel.
  EXPECT_EQ(colours[0], osg::Vec4ub(75, 75, 75, 255));
}

TEST(StereoMatcherSettings, HalfTheWidthInStepsOf16CappedAtTheMatchersRange) {
  struct Case {
    int width, numDisparities;
  };
  // Half the width is rounded down to a multiple of 16: 330 gives 165 and so 160, and 31 gives 15
  // and so 0. From 4000 on, every width gives 2000.
  const Case cases[] = {{320, 160}, {330, 160}, {350, 160}, {352, 176}, {31, 0}, {32, 16},
                        {4000, 2000}, {4031, 2000}, {6000, 2000}, {20000, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(stereoMatcherFor(c.width, 1).numDisparities, c.numDisparities);
  }
  const mycv::StereoSGBM grey = stereoMatcherFor(320, 1);
  EXPECT_EQ(grey.minDisparity, 0);
  EXPECT_EQ(grey.blockSize, 7);
  EXPECT_EQ(grey.preFilterCap, 63);
  EXPECT_EQ(grey.uniquenessRatio, 10);
  // 392 and 1568 equal 8 and 32 times 7 squared, the block size.
  EXPECT_EQ(grey.P1, 392);
  EXPECT_EQ(grey.P2, 1568);
  EXPECT_EQ(grey.maxSpeckleSize, 200);
  EXPECT_EQ(grey.speckleRange, 1);
  EXPECT_EQ(grey.maxLeftRightDiff, 1);
  EXPECT_FALSE(grey.twoPass);
  // A second argument of 3 triples P2.
  EXPECT_EQ(stereoMatcherFor(320, 3).P2, 3 * 1568);
}

}  // namespace
