/*
 * Checks RenderLineData, which fills an ortho image from a photo. Each filled height-map cell's
 * centre is projected through the job's matrix and sampled bilinearly under an optional mask. A
 * sampled black is stored as (0, 1, 0), so zero still means empty. Small hand-made maps check
 * single rules, and a random scene compares every pixel with projectPointWithDepth plus
 * sampleColourBilinear, for both column-chunked and row-wise runs.
 */
#include "products/RenderLineData.h"

#include "camera/ProjectionMatrix.h"
#include "camera/SceneCamera.h"
#include "core/ParallelFor.h"
#include "georef/HeightMap.h"
#include "products/OrthoSampling.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <Eigen/Geometry>

#include <cmath>
#include <random>
#include <string>

namespace {

// Pixel (u, v) = (x, y) of the ground, with w = -1 (in front) or +1 (behind).
Eigen::Matrix4d groundToPixel(bool behind) {
  // The ground point (x, y, z, 1) becomes (w x, w y, z, w), so after dividing by w the pixel is
  // (x, y) either way; only the sign of w separates in front from behind.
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
  // Cell (row j, column k) has its centre at (k + 0.5, j + 0.5), which groundToPixel sends to the
  // centre of photo pixel (j, k).
  ASSERT_TRUE(map.setBounds(Bounds{0, 0, 4, 3, true}, 0, 1, 1.0, nullptr));
  for (auto& row : map.heights) std::fill(row.begin(), row.end(), 0.5f);
  map.heights[1][2] = kHeightMapEmpty;
}

// Column chunks through processRange, or rows in blocks through run.
cv::Mat render(const HeightMap& map, const cv::Mat& photo, const Eigen::Matrix4d& projection, const cv::Mat& mask,
               bool byRows = false) {
  RenderLineData job;
  job.projection = &projection;
  job.heightMap = &map;
  job.photo = photo;
  job.mask = mask;
  job.pixelSize = map.cellSize;
  job.rowCount = map.nRows;
  job.ortho = cv::Mat::zeros(int(map.nRows), int(map.nCols), CV_8UC3);
  // Any 7s left in cells that stay empty would fail the tests' zero expectations.
  if (byRows) job.ortho.setTo(cv::Scalar(7, 7, 7));  // run() clears it first
  if (byRows)
    job.run();
  else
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
  // Cell (0, 2) samples between columns 2 and 3, and cell (1, 0) samples between rows 1 and 2, so
  // neither reaches the hole at row 0, column 1.
  EXPECT_EQ(masked.at<cv::Vec3b>(0, 2), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(masked.at<cv::Vec3b>(1, 0), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(masked.at<cv::Vec3b>(1, 1), cv::Vec3b(10, 20, 30));

  const cv::Mat behind = render(map, photo, groundToPixel(true), cv::Mat());
  // reshape(1) views the three channels as one, so every channel byte is counted and all must be
  // zero.
  EXPECT_EQ(cv::countNonZero(behind.reshape(1)), 0);
}

TEST(RenderLineData, EqualsProjectingAndSamplingEachCell) {
  // Random heights under a tilted camera whose photo the map overruns, a
  // random photo with black pixels and a mask with holes: every pixel is
  // what projectPointWithDepth and sampleColourBilinear give for its cell.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> height(-2.0f, 6.0f);
  std::uniform_int_distribution<int> byte(0, 255);
  HeightMap map;
  ASSERT_TRUE(map.setBounds(Bounds{-30, -25, 30, 25, true}, -2, 6, 0.37, nullptr));
  for (auto& row : map.heights)
    for (float& cell : row) cell = byte(random) < 20 ? kHeightMapEmpty : height(random);
  cv::Mat photo(150, 200, CV_8UC3);
  for (int r = 0; r < photo.rows; ++r)
    for (int c = 0; c < photo.cols; ++c)
      photo.at<cv::Vec3b>(r, c) = byte(random) < 30 ? cv::Vec3b(0, 0, 0)
                                                    : cv::Vec3b(uchar(byte(random)), uchar(byte(random)), uchar(byte(random)));
  cv::Mat mask(photo.rows, photo.cols, CV_8UC1, cv::Scalar(255));
  for (int r = 0; r < mask.rows; ++r)
    for (int c = 0; c < mask.cols; ++c)
      if (byte(random) < 8) mask.at<uchar>(r, c) = 0;

  SceneCamera camera;
  const Eigen::Matrix3d down = Eigen::Vector3d(1, -1, -1).asDiagonal();
  camera.rotation = Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitX()).toRotationMatrix() * down;
  camera.setCentre({3, -12, 20});
  const Eigen::Matrix4d projection = makeCameraViewProjectionMatrix(camera, photo.cols, photo.rows, 90, 90, 1.0, 100.0);

  // All four combinations must match the same per-cell reference.
  for (const bool masked : {false, true})
    for (const bool byRows : {false, true}) {
      SCOPED_TRACE(std::string(masked ? "masked" : "no mask") + (byRows ? ", by rows" : ", by columns"));
      const cv::Mat ortho = render(map, photo, projection, masked ? mask : cv::Mat(), byRows);
      int coloured = 0, differing = 0;
      for (size_t j = 0; j < map.nRows; ++j)
        for (size_t k = 0; k < map.nCols; ++k) {
          // expected stays black for empty cells, for points behind the camera and for refused
          // samples, because a refusal leaves the output untouched.
          cv::Vec3b expected(0, 0, 0);
          const float h = map.heights[j][k];
          if (h != kHeightMapEmpty) {
            const Eigen::Vector3d q = projectPointWithDepth(
                projection, {(double(k) + 0.5) * map.cellSize + map.x0, (double(j) + 0.5) * map.cellSize + map.y0, h});
            // A sampled black becomes (0, 1, 0), which matches how the renderer marks real black.
            if (q.z() < 0 && sampleColourBilinear(photo, q.x(), q.y(), expected.val, masked ? &mask : nullptr) &&
                expected == cv::Vec3b(0, 0, 0))
              expected[1] = 1;
          }
          const cv::Vec3b actual = ortho.at<cv::Vec3b>(int(j), int(k));
          if (actual != cv::Vec3b(0, 0, 0)) ++coloured;
          if (actual != expected) ++differing;
        }
      EXPECT_EQ(differing, 0);
      // Many cells must be coloured, yet at least a tenth must stay empty, so neither an all-empty
      // nor an all-filled render passes.
      EXPECT_GT(coloured, 1000);
      EXPECT_LT(coloured, int(map.nRows * map.nCols) * 9 / 10);
    }
}
