#include "camera/GeotiffWriter.h"

#include "camera/tests/GeotiffReadBack.h"
#include "core/testing/FullDisk.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <filesystem>

namespace {

class GeotiffWriter : public TempFolderTest {};

cv::Mat rampImage(int rows, int cols) {
  cv::Mat image(rows, cols, CV_32FC1);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) image.at<float>(r, c) = float(r * 100 + c) + 0.25f;
  return image;
}

std::vector<std::string> folderEntries(const BPath& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(GeotiffTypes, FromOpenCvDepths) {
  EXPECT_EQ(cvDepthToGdalType(CV_8U), GDT_Byte);
  EXPECT_EQ(cvDepthToGdalType(CV_8S), GDT_Byte);
  EXPECT_EQ(cvDepthToGdalType(CV_16U), GDT_UInt16);
  EXPECT_EQ(cvDepthToGdalType(CV_16S), GDT_Int16);
  EXPECT_EQ(cvDepthToGdalType(CV_32S), GDT_Int32);
  EXPECT_EQ(cvDepthToGdalType(CV_32F), GDT_Float32);
  EXPECT_EQ(cvDepthToGdalType(CV_64F), GDT_Float64);
  EXPECT_EQ(cvDepthToGdalType(7), GDT_Unknown);
}

TEST_F(GeotiffWriter, WritesFloatBandWithGeoreferenceAndNoData) {
  LogCapture log;
  const cv::Mat image = rampImage(3, 4);
  const double transform[6] = {1000, 0.5, 0, 2001.5, 0, -0.5};
  const double noData = -2000;
  ASSERT_TRUE(saveGeotiff(path("h.tif"), image, transform, &noData, nullptr, nullptr));
  EXPECT_TRUE(log.contains("INFO - GeoTransform: 1000 0.5 0 2001.5 0 -0.5"));

  const GeotiffReadBack file = GeotiffReadBack::read(path("h.tif").string());
  ASSERT_TRUE(file.ok);
  EXPECT_EQ(file.width, 4);
  EXPECT_EQ(file.height, 3);
  EXPECT_EQ(file.bands, 1);
  EXPECT_EQ(file.type, GDT_Float32);
  EXPECT_EQ(file.geoTransform, (std::array<double, 6>{1000, 0.5, 0, 2001.5, 0, -0.5}));
  EXPECT_TRUE(file.hasNoData);
  EXPECT_EQ(file.noData, -2000);
  EXPECT_EQ(file.unit, "m");
  EXPECT_EQ(file.at(0, 0), 0.25f);  // first image row at the top
  EXPECT_EQ(file.at(2, 3), 203.25f);
  EXPECT_EQ(folderEntries(path("")), std::vector<std::string>{"h.tif"});  // no temporary left
}

TEST_F(GeotiffWriter, OneBandPerChannelWithOffsetAndScale) {
  cv::Mat image(2, 2, CV_16UC2, cv::Scalar(7, 9));
  const double offset = 10, scale = 0.1;
  ASSERT_TRUE(saveGeotiff(path("two.tif"), image, nullptr, nullptr, &offset, &scale));
  GDALAllRegister();
  GDALDatasetH dataset = GDALOpen(path("two.tif").c_str(), GA_ReadOnly);
  ASSERT_NE(dataset, nullptr);
  EXPECT_EQ(GDALGetRasterCount(dataset), 2);
  GDALRasterBandH second = GDALGetRasterBand(dataset, 2);
  EXPECT_EQ(GDALGetRasterDataType(second), GDT_UInt16);
  std::uint16_t value = 0;
  ASSERT_EQ(GDALRasterIO(second, GF_Read, 1, 1, 1, 1, &value, 1, 1, GDT_UInt16, 0, 0), CE_None);
  EXPECT_EQ(value, 9);
  EXPECT_EQ(GDALGetRasterOffset(second, nullptr), 10);
  EXPECT_EQ(GDALGetRasterScale(second, nullptr), 0.1);
  int hasNoData = 1;
  GDALGetRasterNoDataValue(second, &hasNoData);
  EXPECT_EQ(hasNoData, 0);
  GDALClose(dataset);
}

TEST_F(GeotiffWriter, FailuresLeaveNothingAndKeepTheOldFile) {
  LogCapture log;
  EXPECT_FALSE(saveGeotiff(path("missing/h.tif"), rampImage(2, 2), nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
  EXPECT_FALSE(saveGeotiff(path("empty.tif"), cv::Mat(), nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(log.containsPart("ERROR - saveGeotiff:"));

  const BPath old = write("old.tif", "old content");
  {
    FullDisk full(1024);
    ASSERT_TRUE(full.active());
    EXPECT_FALSE(saveGeotiff(old, rampImage(200, 200), nullptr, nullptr, nullptr, nullptr));
  }
  EXPECT_EQ(readFileText(old), "old content");
  EXPECT_EQ(folderEntries(path("")), std::vector<std::string>{"old.tif"});
}
