/*
 * Tests the GeoTIFF writers by reading each file back through the GDAL API. It covers mapping
 * OpenCV depths to GDAL types, and the writer that takes optional no-data, offset, scale and
 * coordinate-system arguments. It also covers the Byte overload used for ortho blocks, which
 * reorders colour channels and uses PACKBITS. folderEntries checks that no temporary or partial
 * file stays behind after a success or a failure. The files live in TempFolderTest's folder, and
 * LogCapture collects the log lines the writers emit.
 */
#include "camera/GeotiffWriter.h"

#include "camera/tests/GeotiffReadBack.h"
#include "core/testing/FullDisk.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <ogr_srs_api.h>

#include <opencv2/core.hpp>

#include <filesystem>

namespace {

class GeotiffWriter : public TempFolderTest {};

// Each value is r * 100 + c + 0.25, so (2, 3) holds 203.25. The quarter shows the values are
// stored as floats, not rounded.
cv::Mat rampImage(int rows, int cols) {
  cv::Mat image(rows, cols, CV_32FC1);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) image.at<float>(r, c) = float(r * 100 + c) + 0.25f;
  return image;
}

// Returns the sorted file names in a folder, so tests can compare the listing exactly against the
// files they expect.
std::vector<std::string> folderEntries(const BPath& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(GeotiffTypes, FromOpenCvDepths) {
  EXPECT_EQ(cvDepthToGdalType(CV_8U), GDT_Byte);
  // A signed 8-bit depth is written as GDT_Byte as well.
  EXPECT_EQ(cvDepthToGdalType(CV_8S), GDT_Byte);
  EXPECT_EQ(cvDepthToGdalType(CV_16U), GDT_UInt16);
  EXPECT_EQ(cvDepthToGdalType(CV_16S), GDT_Int16);
  EXPECT_EQ(cvDepthToGdalType(CV_32S), GDT_Int32);
  EXPECT_EQ(cvDepthToGdalType(CV_32F), GDT_Float32);
  EXPECT_EQ(cvDepthToGdalType(CV_64F), GDT_Float64);
  // A depth with no mapping gives GDT_Unknown.
  EXPECT_EQ(cvDepthToGdalType(7), GDT_Unknown);
}

TEST_F(GeotiffWriter, WritesFloatBandWithGeoreferenceAndNoData) {
  LogCapture log;
  const cv::Mat image = rampImage(3, 4);
  // This is GDAL's order: left x, pixel width, row rotation, top y, column rotation, and a
  // negative pixel height for north-up.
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
  // The writer sets the band's unit to metres.
  EXPECT_EQ(file.unit, "m");
  EXPECT_EQ(file.at(0, 0), 0.25f);  // first image row at the top
  EXPECT_EQ(file.at(2, 3), 203.25f);
  EXPECT_EQ(folderEntries(path("")), std::vector<std::string>{"h.tif"});  // no temporary left
}

// The log shows the georeference as written: a UTM corner keeps its
// centimetres (six digits gave "576646 ... 5.18822e+06").
TEST_F(GeotiffWriter, TheLoggedGeoTransformKeepsEveryDigit) {
  LogCapture log;
  const double transform[6] = {576646.05, 0.1, 0, 5188220.25, 0, -0.1};
  ASSERT_TRUE(saveGeotiff(path("utm.tif"), rampImage(2, 2), transform, nullptr, nullptr, nullptr));
  EXPECT_TRUE(log.contains("INFO - GeoTransform: 576646.05 0.1 0 5188220.25 0 -0.1"))
      << log.lines().join("\n").toStdString();
}

TEST_F(GeotiffWriter, OneBandPerChannelWithOffsetAndScale) {
  // Two channels become two UInt16 bands. Channel 0 holds 7 everywhere and channel 1 holds 9.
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
  // The flag starts at 1, so reading 0 shows that no no-data value was stored when the pointer was
  // null.
  int hasNoData = 1;
  GDALGetRasterNoDataValue(second, &hasNoData);
  EXPECT_EQ(hasNoData, 0);
  GDALClose(dataset);
}

TEST_F(GeotiffWriter, FailuresLeaveNothingAndKeepTheOldFile) {
  LogCapture log;
  EXPECT_FALSE(saveGeotiff(path("missing/h.tif"), rampImage(2, 2), nullptr, nullptr, nullptr, nullptr));
  // A failed write into a folder that does not exist also does not create that folder.
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
  EXPECT_FALSE(saveGeotiff(path("empty.tif"), cv::Mat(), nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(log.containsPart("ERROR - saveGeotiff:"));

  // Under FullDisk, a 200-by-200 float image cannot be written. The existing file must keep its
  // content, and no temporary may remain beside it.
  const BPath old = write("old.tif", "old content");
  {
    FullDisk full(1024);
    ASSERT_TRUE(full.active());
    EXPECT_FALSE(saveGeotiff(old, rampImage(200, 200), nullptr, nullptr, nullptr, nullptr));
  }
  EXPECT_EQ(readFileText(old), "old content");
  EXPECT_EQ(folderEntries(path("")), std::vector<std::string>{"old.tif"});
}

// The ortho-block writer: blue-green-red becomes red-green-blue, a fourth
// channel stays band 4, every band is Byte with no-data 0, PACKBITS.
TEST_F(GeotiffWriter, OrthoBlocksSwapTheFirstAndThirdChannel) {
  for (int channels : {1, 3, 4}) {
    SCOPED_TRACE(channels);
    cv::Mat image(2, 3, CV_MAKETYPE(CV_8U, channels));
    std::vector<cv::Mat> planes;
    for (int c = 0; c < channels; ++c) planes.push_back(cv::Mat(2, 3, CV_8UC1, cv::Scalar(10 * (c + 1))));
    cv::merge(planes, image);
    const std::array<double, 6> transform{500, 2, 0, 900, 0, -2};
    const BPath file = path("block" + std::to_string(channels) + ".tif");
    // This is the Byte overload for ortho blocks: a type code instead of no-data, offset and
    // scale.
    ASSERT_TRUE(saveGeotiff(file, image, transform.data(), int(GDT_Byte)));

    GDALDatasetH dataset = GDALOpen(file.c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    ASSERT_EQ(GDALGetRasterCount(dataset), channels);
    const char* compression = GDALGetMetadataItem(dataset, "COMPRESSION", "IMAGE_STRUCTURE");
    EXPECT_STREQ(compression, "PACKBITS");
    std::array<double, 6> back{};
    GDALGetGeoTransform(dataset, back.data());
    EXPECT_EQ(back, transform);
    for (int band = 1; band <= channels; ++band) {
      SCOPED_TRACE(band);
      GDALRasterBandH rasterBand = GDALGetRasterBand(dataset, band);
      EXPECT_EQ(GDALGetRasterDataType(rasterBand), GDT_Byte);
      int hasNoData = 0;
      EXPECT_EQ(GDALGetRasterNoDataValue(rasterBand, &hasNoData), 0);
      EXPECT_TRUE(hasNoData);
      unsigned char value = 0;
      // Reads column 2, row 1, the last pixel of the 3-by-2 block.
      ASSERT_EQ(GDALRasterIO(rasterBand, GF_Read, 2, 1, 1, 1, &value, 1, 1, GDT_Byte, 0, 0), CE_None);
      // Plane c holds 10 * (c + 1). With 3 or 4 channels, band 1 reads channel 2 and band 3 reads
      // channel 0, so band 1 expects 30. With 1 channel, band 1 reads channel 0 and expects 10.
      const int channel = channels > 2 && band == 1 ? 2 : channels > 2 && band == 3 ? 0 : band - 1;
      EXPECT_EQ(value, 10 * (channel + 1));
    }
    GDALClose(dataset);
  }
  // Float sums are converted to the file's type by GDAL.
  cv::Mat sums(1, 1, CV_32FC3, cv::Scalar(1.4f, 2.6f, 300.f));
  ASSERT_TRUE(saveGeotiff(path("sums.tif"), sums, nullptr, int(GDT_Byte)));
  const GeotiffReadBack file = GeotiffReadBack::read(path("sums.tif").string());
  EXPECT_EQ(file.type, GDT_Byte);
  // The channels are 1.4, 2.6 and 300. The swap puts 300 into band 1, which GeotiffReadBack reads,
  // and the conversion to Byte clamps it to 255.
  EXPECT_EQ(file.values.at(0), 255);  // the third channel, clamped

  LogCapture log;
  // An unknown target type fails the write and leaves no file.
  EXPECT_FALSE(saveGeotiff(path("unknown.tif"), sums, nullptr, int(GDT_Unknown)));
  EXPECT_FALSE(std::filesystem::exists(path("unknown.tif")));
}

namespace {

// The WKT of an EPSG system, as the coordinate frames give it.
std::string wktOfEpsg(int code) {
  // Returns an empty string when the code does not import or does not export. The exported text is
  // allocated by GDAL and released with CPLFree.
  OGRSpatialReferenceH reference = OSRNewSpatialReference(nullptr);
  std::string wkt;
  char* text = nullptr;
  if (OSRImportFromEPSG(reference, code) == OGRERR_NONE && OSRExportToWkt(reference, &text) == OGRERR_NONE) wkt = text;
  CPLFree(text);
  OSRDestroySpatialReference(reference);
  return wkt;
}

}  // namespace

// Both writers set a given coordinate system, and only a given one; a WKT
// that does not read fails the write and leaves nothing.
TEST_F(GeotiffWriter, WritesTheCoordinateSystemItIsGiven) {
  // One EPSG system is written, and another EPSG code must not compare equal to it.
  const std::string utm = wktOfEpsg(32633);
  ASSERT_FALSE(utm.empty());
  const double transform[6] = {500000, 1, 0, 6000000, 0, -1};
  const double noData = -2000;
  ASSERT_TRUE(saveGeotiff(path("height.tif"), rampImage(2, 2), transform, &noData, nullptr, nullptr, utm));
  ASSERT_TRUE(saveGeotiff(path("block.tif"), cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3)), transform, int(GDT_Byte), utm));
  ASSERT_TRUE(saveGeotiff(path("plain.tif"), rampImage(2, 2), transform, &noData, nullptr, nullptr));
  for (const char* name : {"height.tif", "block.tif"}) {
    SCOPED_TRACE(name);
    const GeotiffReadBack file = GeotiffReadBack::read(path(name).string());
    ASSERT_TRUE(file.ok);
    EXPECT_TRUE(file.hasSpatialReference(utm)) << file.spatialReferenceWkt;
    EXPECT_FALSE(file.hasSpatialReference(wktOfEpsg(32733)));
  }
  // When no system is given, the file holds no spatial reference at all.
  EXPECT_EQ(GeotiffReadBack::read(path("plain.tif").string()).spatialReferenceWkt, "");

  LogCapture log;
  // WKT that does not parse fails the write, leaves no file, and logs a write error.
  EXPECT_FALSE(saveGeotiff(path("bad.tif"), rampImage(2, 2), transform, &noData, nullptr, nullptr, "not a system"));
  EXPECT_FALSE(std::filesystem::exists(path("bad.tif")));
  EXPECT_TRUE(log.containsPart("ERROR - saveGeotiff: Can not write "));
  EXPECT_EQ(folderEntries(path("")), (std::vector<std::string>{"block.tif", "height.tif", "plain.tif"}));
}
