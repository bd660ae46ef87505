#include "products/RenderLineData.h"

#include "core/ParallelFor.h"
#include "georef/HeightMap.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace {

// Pixel (u, v) = (x, y) of the ground, with w = -1 (in front) or +1 (behind).
Eigen::Matrix4d groundToPixel(bool behind) {
  Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
  const double w = behind ? 1.0 : -1.0;
  m(0, 0) = w;
  m(1, 1) = w;
  m(2, 2) = 1;
  m(3, 3) = w;
  return m;
}

// A 4 x 3 map of 1 m cells at the origin, filled but for cell (row 1, col 2).
void fillMap(HeightMap& map) {
  ASSERT_TRUE(map.setBounds(Bounds{0, 0, 4, 3, true}, 0, 1, 1.0, nullptr));
  for (auto& row : map.heights) std::fill(row.begin(), row.end(), 0.5f);
  map.heights[1][2] = kHeightMapEmpty;
}

cv::Mat render(const HeightMap& map, const cv::Mat& photo, const Eigen::Matrix4d& projection, const cv::Mat& mask) {
  RenderLineData job;
  job.projection = &projection;
  job.heightMap = &map;
  job.photo = photo;
  job.mask = mask;
  job.pixelSize = map.cellSize;
  job.rowCount = map.nRows;
  job.ortho = cv::Mat::zeros(int(map.nRows), int(map.nCols), CV_8UC3);
  parallelForRange(0, int(map.nCols), [&job](int first, int end) { job.processRange(first, end); });
  return job.ortho;
}

}  // namespace

TEST(RenderLineData, ColoursFilledCellsFromThePhoto) {
  HeightMap map;
  fillMap(map);
  cv::Mat photo(3, 4, CV_8UC3, cv::Scalar(10, 20, 30));
  photo.at<cv::Vec3b>(2, 0) = cv::Vec3b(0, 0, 0);  // black: stored as (0, 1, 0)
  const cv::Mat ortho = render(map, photo, groundToPixel(false), cv::Mat());
  EXPECT_EQ(ortho.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(ortho.at<cv::Vec3b>(0, 3), cv::Vec3b(10, 20, 30));  // last column: both neighbours on it
  EXPECT_EQ(ortho.at<cv::Vec3b>(2, 0), cv::Vec3b(0, 1, 0));
  EXPECT_EQ(ortho.at<cv::Vec3b>(1, 2), cv::Vec3b(0, 0, 0));  // empty cell
}

TEST(RenderLineData, MaskHolesAndPointsBehindTheCameraStayEmpty) {
  HeightMap map;
  fillMap(map);
  const cv::Mat photo(3, 4, CV_8UC3, cv::Scalar(10, 20, 30));
  cv::Mat mask(3, 4, CV_8UC1, cv::Scalar(255));
  mask.at<uchar>(0, 1) = 0;
  const cv::Mat masked = render(map, photo, groundToPixel(false), mask);
  // Cells (0, 0) and (0, 1) have the hole among their four neighbours.
  EXPECT_EQ(masked.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(masked.at<cv::Vec3b>(0, 1), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(masked.at<cv::Vec3b>(0, 2), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(masked.at<cv::Vec3b>(1, 0), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(masked.at<cv::Vec3b>(1, 1), cv::Vec3b(10, 20, 30));

  const cv::Mat behind = render(map, photo, groundToPixel(true), cv::Mat());
  EXPECT_EQ(cv::countNonZero(behind.reshape(1)), 0);
}
