#include "products/gui/GeotiffWindow.h"

#include "camera/GeotiffWriter.h"
#include "camera/ImageFile.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <QImage>
#include <QRect>

#include <gdal.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <filesystem>

namespace {

class GeotiffWindow : public TempFolderTest {
 protected:
  // 40 x 10 pixels with `channels` channels (blue-green-red order, as the
  // ortho blocks hold them), written by the ortho-block writer: channel k of
  // column c, row r holds c + r + 50 k.
  BPath writeRaster(const std::string& name, int channels) {
    cv::Mat image(10, 40, CV_MAKETYPE(CV_8U, channels));
    for (int r = 0; r < 10; ++r)
      for (int c = 0; c < 40; ++c)
        for (int k = 0; k < channels; ++k) image.ptr<uchar>(r)[c * channels + k] = uchar(c + 50 * k + r);
    const BPath file = path(name);
    EXPECT_TRUE(saveGeotiff(file, image, nullptr, int(GDT_Byte)));
    return file;
  }
};

}  // namespace

TEST_F(GeotiffWindow, WindowIsClippedAndBandsLandInRedGreenBlue) {
  const BPath file = writeRaster("rgb.tif", 3);
  QRect window(-10, 2, 30, 3);
  QImage image;
  ASSERT_TRUE(loadGeotiff(file, window, image));
  EXPECT_EQ(window, QRect(0, 2, 20, 3));
  ASSERT_EQ(image.size(), QSize(20, 3));
  EXPECT_EQ(image.format(), QImage::Format_RGB32);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 20; ++col) {
      const QRgb pixel = image.pixel(col, row);
      const int base = col + row + 2;
      // The image's blue-green-red channels became bands red-green-blue.
      ASSERT_EQ(qRed(pixel), base + 100) << col << ", " << row;
      ASSERT_EQ(qGreen(pixel), base + 50);
      ASSERT_EQ(qBlue(pixel), base);
      ASSERT_EQ(qAlpha(pixel), 255);
    }
}

TEST_F(GeotiffWindow, FourBandsCarryAlphaAndOneBandIsGrey) {
  QRect window(5, 1, 2, 2);
  QImage image;
  ASSERT_TRUE(loadGeotiff(writeRaster("rgba.tif", 4), window, image));
  EXPECT_EQ(image.format(), QImage::Format_ARGB32);
  const QRgb pixel = image.pixel(1, 1);  // column 6, row 2: base 8
  EXPECT_EQ(qRed(pixel), 108);
  EXPECT_EQ(qGreen(pixel), 58);
  EXPECT_EQ(qBlue(pixel), 8);
  EXPECT_EQ(qAlpha(pixel), 158);

  window = QRect(5, 1, 2, 2);
  ASSERT_TRUE(loadGeotiff(writeRaster("grey.tif", 1), window, image));
  EXPECT_EQ(image.format(), QImage::Format_RGB32);
  EXPECT_EQ(image.pixel(1, 1), qRgb(8, 8, 8));
}

TEST_F(GeotiffWindow, EmptyWindowsAndFailures) {
  const BPath file = writeRaster("rgb.tif", 3);
  struct Case {
    QRect window;
    QRect clipped;
  };
  const Case cases[] = {
      {QRect(50, 20, 5, 5), QRect(40, 10, 0, 0)},     // beyond the raster
      {QRect(3, 4, -2, -7), QRect(3, 4, 0, 0)},       // negative sizes
      {QRect(-100, -100, 50, 50), QRect(0, 0, 0, 0)}, // wholly before it
      {QRect(35, 8, 2147483000, 2147483000), QRect(35, 8, 5, 2)},
  };
  for (const Case& c : cases) {
    QRect window = c.window;
    QImage image;
    ASSERT_TRUE(loadGeotiff(file, window, image));
    EXPECT_EQ(window, c.clipped);
    EXPECT_EQ(image.size(), c.clipped.size());
  }

  LogCapture log;
  QRect window(0, 0, 5, 5);
  QImage image(3, 3, QImage::Format_RGB32);
  EXPECT_FALSE(loadGeotiff(path("missing.tif"), window, image));
  EXPECT_TRUE(image.isNull());
  EXPECT_TRUE(log.contains("ERROR - loadGeotiff: Can not open \"" + QString::fromStdString(path("missing.tif")) + "\""));

  // A raster cut short: refused when opened or when its pixels are read.
  cv::Mat noise(200, 300, CV_8UC3);
  cv::randu(noise, 0, 255);
  ASSERT_TRUE(saveGeotiff(path("cut.tif"), noise, nullptr, int(GDT_Byte)));
  std::filesystem::resize_file(path("cut.tif"), std::filesystem::file_size(path("cut.tif")) / 2);
  log.clear();
  window = QRect(0, 0, 300, 200);
  EXPECT_FALSE(loadGeotiff(path("cut.tif"), window, image));
  EXPECT_TRUE(image.isNull());
  EXPECT_TRUE(log.containsPart("ERROR - loadGeotiff: Can not"));
}

// A JPEG photo cut to half its bytes: the rows it holds are shown, the rows
// it lost are a failed read, never rows GDAL's reader made up.
TEST_F(GeotiffWindow, AJpegCutShortGivesNoMadeUpRows) {
  cv::Mat noise(480, 640, CV_8UC3);
  cv::randu(noise, 0, 255);
  const BPath file = path("photo.jpg");
  ASSERT_TRUE(writeImageFile(file, noise));
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  struct Case {
    QRect window;
    bool read;
  };
  const Case cases[] = {
      {QRect(0, 0, 64, 64), true},      // within the first half of the rows
      {QRect(0, 400, 64, 64), false},   // beyond what the file holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window.y());
    LogCapture log;
    QRect window = c.window;
    QImage image;
    EXPECT_EQ(loadGeotiff(file, window, image), c.read);
    EXPECT_EQ(image.isNull(), !c.read);
    EXPECT_EQ(log.contains("ERROR - loadGeotiff: Can not read \"" + QString::fromStdString(file) + "\""), !c.read);
  }
}
