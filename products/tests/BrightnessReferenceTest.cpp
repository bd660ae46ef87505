// The brightness reference of a combination, from the bits' thumbnails.

#include "products/CombineOrthosData.h"

#include "OrthoBitFixtures.h"
#include "camera/GdalRaster.h"
#include "core/StringConversions.h"
#include "core/SystemInfo.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <limits>
#include <optional>

namespace {

// Tests that write files put them under path(), the fixture's folder.
class BrightnessReference : public TempFolderTest {};

// A canvas whose thumbnail is already loaded: pixel size 0.1 (thumbnail
// pixels of 3.2), south-west corner (x0, y0).
OrthoBlockCanvas canvasWithThumbnail(const cv::Mat& thumbnail, double x0, double y0, double pixelSize = 0.1) {
  OrthoBlockCanvas canvas;
  canvas.pixelSize = pixelSize;
  canvas.thumbnail = thumbnail;
  // A thumbnail pixel stands for 32 bit pixels, so a 1 x 1 thumbnail at pixel size 0.1 covers a
  // 3.2 m square from (x0, y0).
  canvas.bounds = makeBounds(x0, y0, x0 + thumbnail.cols * 32 * pixelSize, y0 + thumbnail.rows * 32 * pixelSize);
  return canvas;
}

// The reference image is indexed row first.
float cell(const GeoImage& reference, int column, int row) { return reference.image.at<float>(row, column); }

}  // namespace

TEST_F(BrightnessReference, MeanGreyPerCellOfTheThumbnails) {
  struct Case {
    const char* name;
    std::vector<OrthoBlockCanvas> canvases;
    int column, row;
    float expected;
  };
  // oneAndThree holds 100 in its south-west pixel (row 0) and 200 in the other three.
  const cv::Mat grey100(1, 1, CV_8UC3, cv::Scalar(100, 100, 100));
  const cv::Mat grey200(1, 1, CV_8UC3, cv::Scalar(200, 200, 200));
  cv::Mat oneAndThree(2, 2, CV_8UC3, cv::Scalar(200, 200, 200));
  oneAndThree.at<cv::Vec3b>(0, 0) = cv::Vec3b(100, 100, 100);
  // Thumbnail pixels of 1.6 m (bit pixel size 0.05) are placed with the
  // first bit's step of 3.2 m: the four fall into four cells (at their own
  // step all four would land in cell 2, giving 175).
  const Case cases[] = {
      {"two bits of 100 and 200 over one cell", {canvasWithThumbnail(grey100, 0, 0), canvasWithThumbnail(grey200, 0, 0)},
       0, 0, 150},
      {"counts weigh the mean", {canvasWithThumbnail(grey100, 0, 0), canvasWithThumbnail(grey200, 0, 0),
                                 canvasWithThumbnail(grey200, 1, 1), canvasWithThumbnail(grey200, 1.5, 1.5)},
       0, 0, 175},
      {"colour to grey", {canvasWithThumbnail(cv::Mat(1, 1, CV_8UC3, cv::Scalar(10, 100, 200)), 0, 0)}, 0, 0,
       float(0.299 * 200 + 0.587 * 100 + 0.114 * 10)},
      {"a pixel with a zero channel adds nothing",
       {canvasWithThumbnail(grey100, 0, 0), canvasWithThumbnail(cv::Mat(1, 1, CV_8UC3, cv::Scalar(0, 250, 250)), 0, 0)},
       0, 0, 100},
      {"a cell that nothing reaches stays 0", {canvasWithThumbnail(grey100, 0, 0)}, 1, 0, 0},
      {"placed with the first bit's step", {canvasWithThumbnail(grey100, 0, 0), canvasWithThumbnail(oneAndThree, 6.4, 0, 0.05)},
       2, 0, 100},
      {"placed with the first bit's step: the north-east pixel", {canvasWithThumbnail(grey100, 0, 0), canvasWithThumbnail(oneAndThree, 6.4, 0, 0.05)},
       3, 1, 200},
  };
  // The bounds of 32 x 16 m at a step of 3.2 give 10 x 5 cells. Means are taken over thumbnail
  // pixels, not over bits: three pixels of 200 and one of 100 make 175. Colour turns to grey with
  // 0.299 red, 0.587 green and 0.114 blue, where the Scalar is in blue-green-red order.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CombineOrthosData data;
    data.images = c.canvases;
    GeoImage reference;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(data.normaliseBrightness(makeBounds(0, 0, 32, 16), reference));
    ::testing::internal::GetCapturedStdout();
    // The reference holds one float per cell.
    EXPECT_EQ(reference.image.type(), CV_32FC1);
    EXPECT_FLOAT_EQ(cell(reference, c.column, c.row), c.expected);
  }
}

TEST_F(BrightnessReference, SizeFollowsTheFirstBitsThumbnailStep) {
  CombineOrthosData data;
  data.images = {canvasWithThumbnail(cv::Mat(1, 1, CV_8UC3, cv::Scalar(9, 9, 9)), 1000, 2000)};
  GeoImage reference;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(data.normaliseBrightness(makeBounds(1000, 2000, 2000, 2500), reference));
  // 1000 x 500 m at 3.2 m gives ceil(312.5) = 313 columns and ceil(156.25) = 157 rows; the printed
  // lines are checked exactly as they stand.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "worldStep = 3.2\nbrigntness image size = 313, 157\n");
  EXPECT_DOUBLE_EQ(reference.pixelSizeX, 3.2);
  EXPECT_DOUBLE_EQ(reference.pixelSizeY, 3.2);
  EXPECT_EQ(reference.x0, 1000);
  EXPECT_EQ(reference.y0, 2000);
  EXPECT_EQ(reference.nCols, 313);
  EXPECT_EQ(reference.nRows, 157);
  EXPECT_EQ(reference.image.size(), cv::Size(313, 157));
}

TEST_F(BrightnessReference, PixelsBeyondTheRoundedExtentAreIgnored) {
  // 4 x 1 thumbnail pixels of 3.2 from x = 0 over a total extent of 7 m:
  // ceil(7 / 3.2) = 3 cells; the fourth pixel falls beyond.
  CombineOrthosData data;
  cv::Mat thumbnail(1, 4, CV_8UC3, cv::Scalar(50, 50, 50));
  thumbnail.at<cv::Vec3b>(0, 3) = cv::Vec3b(250, 250, 250);
  // From x = -3.2, the dark first pixel lies west of x = 0 and is dropped, while the bright fourth
  // pixel, over [6.4, 9.6], lands in cell 2.
  data.images = {canvasWithThumbnail(thumbnail, -3.2, 0)};
  GeoImage reference;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(data.normaliseBrightness(makeBounds(0, 0, 7, 3), reference));
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(reference.image.size(), cv::Size(3, 1));
  EXPECT_EQ(cell(reference, 0, 0), 50);
  EXPECT_EQ(cell(reference, 1, 0), 50);
  EXPECT_EQ(cell(reference, 2, 0), 250);
  // Shifted one cell further east, the bright pixel lies beyond the extent.
  data.images = {canvasWithThumbnail(thumbnail, 0, 0)};
  ::testing::internal::CaptureStdout();
  // From x = 0 the four pixels map to cells 0 to 3, and cell 3 lies past the three cells.
  ASSERT_TRUE(data.normaliseBrightness(makeBounds(0, 0, 7, 3), reference));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(cell(reference, 2, 0), 50);
}

TEST_F(BrightnessReference, MissingThumbnailIsMadeFromTheBit) {
  // A 64 x 64 bit of grey 80 at 0.1 m whose canvas has no thumbnail loaded; normaliseBrightness
  // has to make one and write it under bits/thumbnails.
  const BPath tif = writeBit(path("bits"), "photo", cv::Mat(64, 64, CV_8UC3, cv::Scalar(80, 80, 80)), 0, 0, 0.1,
                             {true, true, false});
  CombineOrthosData data;
  data.images = {bitCanvas(tif, nadirCamera(3, 3, 50))};
  GeoImage reference;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(data.normaliseBrightness(data.images[0].bounds, reference));
  ::testing::internal::GetCapturedStdout();
  // The bit spans 64 x 0.1 = 6.4 m, which is two cells of 3.2 m each way.
  EXPECT_EQ(reference.image.size(), cv::Size(2, 2));
  EXPECT_EQ(cell(reference, 1, 1), 80);
  EXPECT_TRUE(std::filesystem::exists(path("bits") / "thumbnails" / "photo.tif"));
  EXPECT_FALSE(data.images[0].thumbnail.empty());  // stays loaded
}

TEST_F(BrightnessReference, SavedReferenceLiesWhereTheBitsLie) {
  CombineOrthosData data;
  // 3 x 2 thumbnail pixels of 3.2 m give 3 x 2 cells; thumbnail row 1 is the north row.
  data.images = {canvasWithThumbnail(cv::Mat(2, 3, CV_8UC3, cv::Scalar(40, 40, 40)), 5000, 6000)};
  data.images[0].thumbnail.at<cv::Vec3b>(1, 0) = cv::Vec3b(200, 200, 200);  // the north-west pixel
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(data.normaliseBrightness(data.images[0].bounds, *data.brightnessImage));
  ::testing::internal::GetCapturedStdout();
  const BPath file = path("bits") / "brightnessImage.tif";
  std::filesystem::create_directories(path("bits"));
  // save writes the raster and a .tfw world file beside it.
  ASSERT_TRUE(data.brightnessImage->save(file, false));
  EXPECT_TRUE(std::filesystem::exists(path("bits") / "brightnessImage.tfw"));

  // GDAL drivers must be registered before GDALOpen can read the file.
  registerGdalDrivers();
  GDALDatasetH dataset = GDALOpen(pathToString(file).c_str(), GA_ReadOnly);
  ASSERT_NE(dataset, nullptr);
  double transform[6] = {};
  ASSERT_EQ(GDALGetGeoTransform(dataset, transform), CE_None);
  EXPECT_NEAR(transform[0], 5000, 1e-9);
  EXPECT_NEAR(transform[1], 3.2, 1e-12);
  EXPECT_NEAR(transform[3], 6000, 1e-9);  // south-up: the first row is the south edge
  EXPECT_NEAR(transform[5], 3.2, 1e-12);
  const GeoImage& reference = *data.brightnessImage;
  ASSERT_EQ(GDALGetRasterXSize(dataset), reference.nCols);
  ASSERT_EQ(GDALGetRasterYSize(dataset), reference.nRows);
  ASSERT_GE(reference.nRows, 2);
  // Rows are read as they are stored, row 0 first, so values[nCols] is file row 1, column 0.
  std::vector<float> values(size_t(reference.nCols) * size_t(reference.nRows));
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, 0, 0, reference.nCols, reference.nRows,
                         values.data(), reference.nCols, reference.nRows, GDT_Float32, 0, 0),
            CE_None);
  GDALClose(dataset);
  // File row 1 (the north row, as the geo transform places it) holds the
  // bright north-west pixel.
  EXPECT_EQ(values[size_t(reference.nCols)], 200);
  EXPECT_EQ(values[0], 40);
}

TEST_F(BrightnessReference, RefusesStepsAndSizesItCanNotHold) {
  struct Case {
    const char* name;
    double bitPixelSize;
    Bounds bounds;
    std::optional<std::uint64_t> memoryMB;
  };
  const Case cases[] = {
      {"a first bit of pixel size 0", 0, makeBounds(0, 0, 100, 100), std::nullopt},
      {"a first bit of pixel size NaN", std::numeric_limits<double>::quiet_NaN(), makeBounds(0, 0, 100, 100),
       std::nullopt},
      {"more than the machine holds", 1e-6, makeBounds(0, 0, 1e6, 1e6), std::nullopt},
      {"more than half of 16 MB", 0.01, makeBounds(0, 0, 1000, 1000), 16},
  };
  // Each failure leaves the reference empty after exactly one ERROR line. A bit pixel size of 0 or
  // NaN gives no usable step. A size of 1e-6 gives a step of 3.2e-5 m and about 3.1e10 cells per
  // side. A size of 0.01 gives 0.32 m and 3125 x 3125 floats, about 39 MB, which is more than half
  // of the 16 MB that the override sets.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedSystemInfoOverride memory(c.memoryMB, std::nullopt);
    CombineOrthosData data;
    data.images = {canvasWithThumbnail(cv::Mat(1, 1, CV_8UC3, cv::Scalar(9, 9, 9)), 0, 0, c.bitPixelSize)};
    GeoImage reference;
    LogCapture log;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(data.normaliseBrightness(c.bounds, reference));
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reference.image.empty());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("ERROR - "));
  }
  // A combination with no bits fails too, since there is no first bit to take the step from.
  CombineOrthosData empty;
  GeoImage reference;
  EXPECT_FALSE(empty.normaliseBrightness(makeBounds(0, 0, 1, 1), reference));
}
