/*
 * Tests for the files written beside each ortho bit: the world file text in pixel-centre form, the
 * size file, the 1-bit mask, the thumbnail made by five halvings, and failure when a folder holds
 * a target's name.
 */
#include "products/OrthoBitFiles.h"

#include "camera/GdalRaster.h"
#include "camera/ImageFile.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <filesystem>

class OrthoBitFiles : public TempFolderTest {};

TEST_F(OrthoBitFiles, WorldFileHoldsTheFirstPixelCentreInMapCoordinates) {
  ASSERT_TRUE(writeOrthoWorldFile(path("bit.tfw"), 100.0, 200.0, 0.1, Eigen::Vector3d(5000, 6000, 0)));
  // The first centre is the offset plus the bit's origin plus half a pixel: 5000 + 100 + 0.05 =
  // 5100.05. The fourth line is positive because a bit's row 0 is its south edge.
  EXPECT_EQ(readFileText(path("bit.tfw")), "0.100000\n0\n0\n0.100000\n5100.050000\n6200.050000\n");
}

TEST_F(OrthoBitFiles, SizeFileHoldsColumnsAndRows) {
  ASSERT_TRUE(writeOrthoSizeFile(path("bit.size"), 20, 3));
  EXPECT_EQ(readFileText(path("bit.size")), "20 3\n");
}

TEST_F(OrthoBitFiles, WritersFailOnAFolderInTheirPlace) {
  std::filesystem::create_directory(path("bit.tfw"));
  std::filesystem::create_directory(path("mask.tif"));
  LogCapture log;
  EXPECT_FALSE(writeOrthoWorldFile(path("bit.tfw"), 0, 0, 1, Eigen::Vector3d::Zero()));
  EXPECT_FALSE(write1BitMaskImage(cv::Mat(2, 2, CV_8UC1, cv::Scalar(1)), path("mask.tif")));
  EXPECT_TRUE(std::filesystem::is_directory(path("bit.tfw")));
  // Only the two folders remain, so a failed write leaves no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("")), {}), 2);  // no temporary left
}

TEST_F(OrthoBitFiles, ThumbnailHalvesFiveTimes) {
  struct Case {
    int cols, rows, thumbCols, thumbRows;
  };
  // Five halvings divide by 32, with at least one pixel: 64 x 96 becomes 2 x 3, 20 x 3 becomes 1 x
  // 1, and 100 x 20 becomes 3 x 1.
  const Case cases[] = {{64, 96, 2, 3}, {20, 3, 1, 1}, {100, 20, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    const cv::Mat image(c.rows, c.cols, CV_8UC3, cv::Scalar(50, 60, 70));
    const BPath file = path("thumbnails") / ("t" + std::to_string(c.cols) + ".tif");
    ASSERT_TRUE(writeThumbnail(image, file));
    const cv::Mat thumbnail = readImageFile(file, -1);
    ASSERT_EQ(thumbnail.cols, c.thumbCols);
    ASSERT_EQ(thumbnail.rows, c.thumbRows);
    // Only when both sides reach 32 pixels does a thumbnail pixel hold the image's colour;
    // otherwise it is black.
    const cv::Vec3b expected = (c.cols >> 5) && (c.rows >> 5) ? cv::Vec3b(50, 60, 70) : cv::Vec3b(0, 0, 0);
    EXPECT_EQ(thumbnail.at<cv::Vec3b>(0, 0), expected);
  }
  // A float image is refused.
  EXPECT_FALSE(writeThumbnail(cv::Mat(64, 64, CV_32FC1), path("f.tif")));
}

TEST_F(OrthoBitFiles, MaskIsOneBitWhereTheBitHoldsData) {
  cv::Mat bit(3, 5, CV_8UC3, cv::Scalar(0, 0, 0));
  bit.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 1, 0);
  // Any non-zero channel, even a 1, marks data.
  bit.at<cv::Vec3b>(2, 4) = cv::Vec3b(0, 0, 9);
  bit.at<cv::Vec3b>(1, 2) = cv::Vec3b(200, 0, 0);
  ASSERT_TRUE(write1BitMaskImage(bit, path("mask.tif")));

  registerGdalDrivers();
  GDALDatasetH dataset = GDALOpen(path("mask.tif").c_str(), GA_ReadOnly);
  ASSERT_NE(dataset, nullptr);
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  // GDAL reports one bit per sample, and the raw read gives exactly 0 or 1 per pixel.
  EXPECT_STREQ(GDALGetMetadataItem(band, "NBITS", "IMAGE_STRUCTURE"), "1");
  std::vector<unsigned char> values(15);
  ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, 0, 5, 3, values.data(), 5, 3, GDT_Byte, 0, 0), CE_None);
  GDALClose(dataset);

  const cv::Mat read = readImageFile(path("mask.tif"), 0);
  ASSERT_EQ(read.cols, 5);
  ASSERT_EQ(read.rows, 3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) {
      const cv::Vec3b p = bit.at<cv::Vec3b>(r, c);
      const bool data = p[0] || p[1] || p[2];
      EXPECT_EQ(values[size_t(r * 5 + c)], data ? 1 : 0) << r << "," << c;
      EXPECT_EQ(read.at<uchar>(r, c) != 0, data) << r << "," << c;
    }

  LogCapture log;
  // Only 8-bit three-channel input is shown to work; 16-bit input is refused with a logged error.
  EXPECT_FALSE(write1BitMaskImage(cv::Mat(2, 2, CV_16UC1), path("m16.tif")));
  EXPECT_TRUE(log.contains("ERROR - write1BitMaskImage: mat image type not supported"));
}
