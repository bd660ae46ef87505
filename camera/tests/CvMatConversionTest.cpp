/*
 * Tests the conversions between Eigen 3x3 matrices or 3-vectors and double cv::Mat, and what
 * cvMatToMatrix3d does with a shape or type that does not fit.
 */
#include "camera/CvMatConversion.h"

#include "core/testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(CvMatConversion, RoundTripKeepsElementPositions) {
  Eigen::Matrix3d m;
  m << 1, 2, 3, 4, 5, 6, 7, 8, 9;
  const cv::Mat cv = matrix3dToCvMat(m);
  ASSERT_EQ(cv.type(), CV_64FC1);
  EXPECT_EQ(cv.at<double>(0, 1), 2.0);
  EXPECT_EQ(cv.at<double>(1, 0), 4.0);
  Eigen::Matrix3d back = Eigen::Matrix3d::Zero();
  cvMatToMatrix3d(cv, back);
  EXPECT_EQ(back, m);

  const cv::Mat v = vector3dToCvMat({7, 8, 9});
  ASSERT_EQ(v.rows, 3);
  ASSERT_EQ(v.cols, 1);
  EXPECT_EQ(v.at<double>(2, 0), 9.0);
}

// A 3x1 input writes only the first column; the other two keep their -1 entries.
TEST(CvMatConversion, ColumnVectorFillsOnlyFirstColumn) {
  Eigen::Matrix3d m = Eigen::Matrix3d::Constant(-1);
  cvMatToMatrix3d(vector3dToCvMat({1, 2, 3}), m);
  EXPECT_EQ(m.col(0), Eigen::Vector3d(1, 2, 3));
  EXPECT_EQ(m.col(1), Eigen::Vector3d::Constant(-1));
  EXPECT_EQ(m.col(2), Eigen::Vector3d::Constant(-1));
}

// A wrong column count, size or element type each log one line and leave the matrix unchanged.
TEST(CvMatConversion, RefusesShapesThatDoNotFit) {
  LogCapture log;
  Eigen::Matrix3d m = Eigen::Matrix3d::Identity();
  cvMatToMatrix3d(cv::Mat::zeros(3, 4, CV_64F), m);
  cvMatToMatrix3d(cv::Mat::zeros(2, 2, CV_64F), m);
  cvMatToMatrix3d(cv::Mat::zeros(3, 3, CV_32F), m);
  EXPECT_EQ(m, Eigen::Matrix3d::Identity());
  EXPECT_EQ(log.lines().size(), 3);
}

}  // namespace
