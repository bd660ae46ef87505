/*
 * Tests the image file helpers. It covers lossless and JPEG round trips, and failed writes that
 * create nothing and keep an existing file. It also covers missing, unreadable or truncated files
 * that read as empty images, where a truncated JPEG is logged at WARN with libjpeg's reason.
 * Finally it covers readImageSize, which asks GDAL first and decodes when GDAL cannot open the
 * file. Each test writes into its own QTemporaryDir.
 */
#include "camera/ImageFile.h"

#include "core/LogPath.h"
#include "core/StringConversions.h"
#include "core/testing/LogCapture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fixed seed makes each image repeatable. The uniform range 0 to 256 excludes 256, so values
// cover every byte.
cv::Mat randomImage(int rows, int cols, int type, unsigned seed) {
  cv::Mat image(rows, cols, type);
  cv::RNG rng(seed);
  rng.fill(image, cv::RNG::UNIFORM, 0, 256);
  return image;
}

// The size and type are checked first because cv::norm needs matching arrays. An infinity-norm of
// zero means every element is equal.
bool sameImage(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class ImageFileTest : public ::testing::Test {
 protected:
  // file("") is the temporary folder itself.
  BPath file(const std::string& name) const { return BPath(dir_.path().toStdString()) / name; }
  QTemporaryDir dir_;
};

TEST_F(ImageFileTest, LosslessRoundTrips) {
  const cv::Mat grey = randomImage(31, 47, CV_8UC1, 1);
  const cv::Mat colour = randomImage(29, 53, CV_8UC3, 2);
  for (const char* extension : {".png", ".tif", ".bmp"}) {
    SCOPED_TRACE(extension);
    const BPath greyPath = file(std::string("grey") + extension);
    const BPath colourPath = file(std::string("colour") + extension);
    ASSERT_TRUE(writeImageFile(greyPath, grey));
    ASSERT_TRUE(writeImageFile(colourPath, colour));
    EXPECT_TRUE(sameImage(readImageFile(greyPath, cv::IMREAD_GRAYSCALE), grey));
    // A grey file read unchanged keeps its single channel.
    EXPECT_TRUE(sameImage(readImageFile(greyPath, cv::IMREAD_UNCHANGED), grey));
    EXPECT_TRUE(sameImage(readImageFile(colourPath, cv::IMREAD_COLOR), colour));
    // Grey read as colour repeats the value in every channel.
    cv::Mat expanded;
    cv::merge(std::vector<cv::Mat>{grey, grey, grey}, expanded);
    EXPECT_TRUE(sameImage(readImageFile(greyPath, cv::IMREAD_COLOR), expanded));
  }
}

TEST_F(ImageFileTest, JpegRoundTripIsClose) {
  cv::Mat colour(64, 64, CV_8UC3, cv::Scalar(40, 120, 200));
  ASSERT_TRUE(writeImageFile(file("photo.jpg"), colour));
  const cv::Mat back = readImageFile(file("photo.jpg"), cv::IMREAD_COLOR);
  ASSERT_EQ(back.size(), colour.size());
  // A flat colour survives JPEG within 4 levels per channel.
  EXPECT_LE(cv::norm(back, colour, cv::NORM_INF), 4);
}

TEST_F(ImageFileTest, FailedWritesCreateNoFile) {
  EXPECT_FALSE(writeImageFile(file("empty.png"), cv::Mat()));
  EXPECT_FALSE(writeImageFile(file("image.xyz"), randomImage(4, 4, CV_8UC1, 3)));
  EXPECT_FALSE(writeImageFile(file("noextension"), randomImage(4, 4, CV_8UC1, 3)));
  EXPECT_FALSE(writeImageFile(file("missing/folder/image.png"), randomImage(4, 4, CV_8UC1, 3)));
  // The four failed writes above must leave the folder empty.
  EXPECT_TRUE(fs::is_empty(file("")));
  // An existing image survives a failed write under its name.
  const cv::Mat original = randomImage(5, 6, CV_8UC1, 4);
  ASSERT_TRUE(writeImageFile(file("keep.png"), original));
  EXPECT_FALSE(writeImageFile(file("keep.png"), cv::Mat()));
  EXPECT_TRUE(sameImage(readImageFile(file("keep.png"), cv::IMREAD_UNCHANGED), original));
}

TEST_F(ImageFileTest, UnreadableFilesGiveEmptyImages) {
  std::ofstream(file("text.png")) << "not an image at all";
  std::ofstream(file("empty.png"));
  for (const char* name : {"missing.png", "text.png", "empty.png"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(readImageFile(file(name), cv::IMREAD_COLOR).empty());
  }
  // The folder path is not a file, so reading it yields no image.
  EXPECT_TRUE(readImageFile(file(""), cv::IMREAD_COLOR).empty());  // a folder
}

// A photo cut short (a copy cut off, a bad card) is never decoded with
// made-up rows: in every format a photo may have, the image is empty; a JPEG
// is named at WARN with libjpeg's reason.
TEST_F(ImageFileTest, ImagesCutShortAreNotUsed) {
  cv::Mat colour = randomImage(120, 160, CV_8UC3, 8);
  cv::GaussianBlur(colour, colour, cv::Size(), 1.5);
  struct Case {
    const char* name;
    std::vector<int> parameters;
    bool warned;  // a JPEG: libjpeg says why
  };
  const Case cases[] = {
      {"cut.jpg", {}, true},
      {"cut progressive.jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}, true},
      {"cut.png", {}, false},
      {"cut.tif", {cv::IMWRITE_TIFF_COMPRESSION, 1}, false},  // no compression
      {"cut lzw.tif", {cv::IMWRITE_TIFF_COMPRESSION, 5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uchar> bytes;
    ASSERT_TRUE(cv::imencode(extensionString(file(c.name)), colour, bytes, c.parameters));
    // Keeping only the first half of the encoded bytes makes every format end partway through its
    // data.
    bytes.resize(bytes.size() / 2);
    std::ofstream(file(c.name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        std::streamsize(bytes.size()));
    for (const int flags : {cv::IMREAD_COLOR, cv::IMREAD_GRAYSCALE, cv::IMREAD_UNCHANGED}) {
      // A fresh capture for each flag makes the expected warning count exactly one per JPEG read,
      // and zero for the other formats.
      LogCapture log;
      EXPECT_TRUE(readImageFile(file(c.name), flags).empty()) << flags;
      const QString warning = "WARN - The image " + QString::fromStdString(quotedPathForLog(file(c.name))) +
                              " is damaged or cut short (Premature end of JPEG file); it is not used";
      EXPECT_EQ(log.lines(), c.warned ? QStringList{warning} : QStringList{});
    }
    // readWholeImageFile also returns libjpeg's damage text. jpegFileDamage must report the same
    // text on its own.
    const ImageFileRead read = readWholeImageFile(file(c.name), cv::IMREAD_COLOR);
    EXPECT_TRUE(read.image.empty());
    EXPECT_EQ(read.damage, c.warned ? "Premature end of JPEG file" : "");
    EXPECT_EQ(jpegFileDamage(file(c.name)), read.damage);
  }
  // Whole files, and what is no JPEG, hold no damage to tell.
  ASSERT_TRUE(writeImageFile(file("whole.jpg"), colour));
  EXPECT_EQ(jpegFileDamage(file("whole.jpg")), "");
  // A missing file reports no damage, the same as a whole JPEG does.
  EXPECT_EQ(jpegFileDamage(file("missing.jpg")), "");
}

TEST_F(ImageFileTest, SizeFromGdalWithoutDecoding) {
  ASSERT_TRUE(writeImageFile(file("a.png"), randomImage(37, 61, CV_8UC3, 5)));
  ASSERT_TRUE(writeImageFile(file("b.tif"), randomImage(12, 7, CV_8UC1, 6)));
  LogCapture log;
  int width = 0, height = 0;
  ASSERT_TRUE(readImageSize(file("a.png"), width, height));
  EXPECT_EQ(width, 61);
  EXPECT_EQ(height, 37);
  ASSERT_TRUE(readImageSize(file("b.tif"), width, height));
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 12);
  // The sizes come without any log line, so GDAL opened both files.
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(ImageFileTest, SizeFallsBackToDecoding) {
  // GDAL has no Sun raster reader; the image decoder does.
  const BPath path = file("sun & \"moon\".ras");
  ASSERT_TRUE(writeImageFile(path, randomImage(9, 14, CV_8UC3, 7)));
  LogCapture log;
  int width = 0, height = 0;
  ASSERT_TRUE(readImageSize(path, width, height));
  EXPECT_EQ(width, 14);
  EXPECT_EQ(height, 9);
  // GDAL's failure is logged before decoding takes over. The quoted path escapes & as && and a
  // quote as &", so sun & "moon".ras appears as sun && &"moon&".ras.
  EXPECT_TRUE(log.contains("ERROR - loadGeotiff: Can not open \"" + QString::fromStdString(file("").string()) +
                           "sun && &\"moon&\".ras\""));

  std::ofstream(file("text.jpg")) << "text";
  // Text named .jpg fails in GDAL and in the decoder, so no size is returned.
  EXPECT_FALSE(readImageSize(file("text.jpg"), width, height));
}

}  // namespace
