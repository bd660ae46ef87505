// The block canvas: sizing a block, the bit canvas's files (size file,
// thumbnail), finishing a block and the helpers of the block writer.

#include "products/OrthoBlockCanvas.h"

#include "OrthoBitFixtures.h"
#include "camera/ImageFile.h"
#include "core/SystemInfo.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <fstream>
#include <limits>
#include <optional>

#include <Eigen/Geometry>

namespace {

// Tests place their files with path(), under the fixture's folder.
class OrthoBlockCanvasTest : public TempFolderTest {};

// A 64 x 40 bit of smooth colours, never black.
cv::Mat bitImage() {
  // Blue runs 10 to 73 with the column and green 20 to 59 with the row, while red stays 90. No
  // channel is ever zero, so a sampled colour can always be told apart from the black that
  // sampleImage gives outside a bit.
  cv::Mat image(40, 64, CV_8UC3);
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c) image.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(10 + c), uchar(20 + r), 90);
  return image;
}

}  // namespace

// Each case pairs a label with a lambda; SCOPED_TRACE tags any failure inside the lambda with that
// label.
TEST_F(OrthoBlockCanvasTest, CasesOfTheCanvas) {
  struct Case {
    const char* name;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"a 100 x 50 block at 0.5: 200 x 100 pixels and a 201 x 101 map of -1",
       [] {
         OrthoBlockCanvas block(BPath("out/b.tif"), BPath("out/b.tfw"), BPath());
         ASSERT_TRUE(theBounds(block, makeBounds(1000, 2000, 1100, 2050), 0.5, 25));
         // 100 m / 0.5 = 200 columns and 50 m / 0.5 = 100 rows.
         EXPECT_EQ(block.nCols, 200);
         EXPECT_EQ(block.nRows, 100);
         EXPECT_EQ(block.image.type(), CV_32FC3);
         EXPECT_EQ(block.image.size(), cv::Size(200, 100));
         EXPECT_EQ(block.weightSum.type(), CV_32FC1);
         EXPECT_EQ(cv::countNonZero(block.weightSum), 0);
         // The map of chosen bits is one cell larger than the image each way: 201 x 101 against
         // 200 x 100.
         EXPECT_EQ(block.closestCamera.nCols, 201);
         EXPECT_EQ(block.closestCamera.nRows, 101);
         // No bit reached it yet: every cell reads -1, and none was written.
         EXPECT_TRUE(block.reached.empty());
         int chosen = 0;
         for (int row = 0; row < block.closestCamera.nRows; ++row)
           for (int column = 0; column < block.closestCamera.nCols; ++column)
             chosen += block.chosenBitAt(column, row) != -1;
         EXPECT_EQ(chosen, 0);
         EXPECT_EQ(block.margin, Eigen::Vector2d(25, 25));
         EXPECT_EQ(block.worldFile.pixelSizeY, 0.5);  // south-up while it is built
         // The first pixel centre sits half a pixel inside the south-west corner: 1000 + 0.5 / 2 =
         // 1000.25.
         EXPECT_EQ(block.worldFile.firstPixelX, 1000.25);
         EXPECT_EQ(block.worldFile.firstPixelY, 2000.25);
       }},
      {"at 0.3 the same block gets 333 x 167 pixels (rounded to nearest)",
       [] {
         OrthoBlockCanvas block;
         // 100 / 0.3 = 333.3 gives 333 and 50 / 0.3 = 166.7 gives 167, so one size rounds down and
         // the other up.
         ASSERT_TRUE(theBounds(block, makeBounds(0, 0, 100, 50), 0.3, 25));
         EXPECT_EQ(block.nCols, 333);
         EXPECT_EQ(block.nRows, 167);
       }},
      {"a sum below 1 becomes 1, a pixel without weight stays black",
       [] {
         OrthoBlockCanvas block;
         ASSERT_TRUE(theBounds(block, makeBounds(0, 0, 2, 1), 1, 0));
         // The pixel is weighted by 2.
         block.accumulate(0.5, 0.5, 0.2f, 30, 9, 2);  // red, green, blue, weight
         block.normaliseWeights();
         // Colours are stored as blue, green, red. Blue 9 and green 30 come back unchanged after
         // normalising, but red 0.2 is raised to 1.
         EXPECT_EQ(block.image.at<cv::Vec3f>(0, 0), cv::Vec3f(9, 30, 1));
         // The second pixel got no weight, so it stays at zero.
         EXPECT_EQ(block.image.at<cv::Vec3f>(0, 1), cv::Vec3f(0, 0, 0));
       }},
      {"after flipToNorthUp the world file is north-up and the rows reversed",
       [] {
         OrthoBlockCanvas block;
         ASSERT_TRUE(theBounds(block, makeBounds(10, 20, 13, 22), 1, 0));
         // The block is 3 x 2. While it is south-up, (10.5, 20.5) falls in row 0, column 0.
         block.accumulate(10.5, 20.5, 7, 7, 7, 1);  // the south-west pixel
         block.flipToNorthUp();
         EXPECT_EQ(block.worldFile.pixelSizeX, 1);
         EXPECT_EQ(block.worldFile.pixelSizeY, -1);
         EXPECT_EQ(block.worldFile.firstPixelX, 10.5);
         EXPECT_EQ(block.worldFile.firstPixelY, 21.5);  // the top row's centre
         // After the flip, row 0 is the north row, so the south-west pixel moves to the last of
         // the two rows.
         EXPECT_EQ(block.image.at<cv::Vec3f>(1, 0), cv::Vec3f(7, 7, 7));
         EXPECT_EQ(block.image.at<cv::Vec3f>(0, 0), cv::Vec3f(0, 0, 0));
         const std::array<double, 6> transform = block.geoTransform();
         // The transform holds origin x, pixel width, a zero term, origin y, a zero term and pixel
         // height. Its origin is the outer corner, not the pixel centre: 10.5 - 0.5 = 10 and 21.5
         // + 0.5 = 22.
         EXPECT_EQ(transform, (std::array<double, 6>{10, 1, 0, 22, 0, -1}));
       }},
      {"indexedPathInFolder",
       [] {
         // Only the file name is kept, placed in the folder and prefixed with the index and an
         // underscore. An index of -1 adds no prefix, while 0 still does.
         EXPECT_EQ(indexedPathInFolder("a/b/c.tif", "out", 3), BPath("out/3_c.tif"));
         EXPECT_EQ(indexedPathInFolder("a/b/c.tif", "out", -1), BPath("out/c.tif"));
         EXPECT_EQ(indexedPathInFolder("c.tif", "out", 0), BPath("out/0_c.tif"));
       }},
      {"the log of theBounds and newBounds",
       [] {
         // theBounds reports through two channels: the log, caught by LogCapture, and standard
         // output, caught by gtest. Each is checked on its own.
         LogCapture log;
         OrthoBlockCanvas block;
         ::testing::internal::CaptureStdout();
         ASSERT_TRUE(theBounds(block, makeBounds(1000, 2000, 1100, 2050), 0.5, 25));
         const std::string printed = ::testing::internal::GetCapturedStdout();
         EXPECT_EQ(log.lines(), QStringList({"INFO - World bounding size = 100 50 meters",
                                             "INFO - Output image size = 200, 100 pixels",
                                             "INFO - newBounds: (1000, 2000 - 1100, 2050)",
                                             "INFO - closestCamIndex: 201, 101"}));
         // Standard output shows the bounds twice, first as given and then as set on the block,
         // each under its own label.
         EXPECT_EQ(printed, "theBounds: \n1000, 2000 - 1100, 2050\nbounds: \n1000, 2000 - 1100, 2050\n");
       }},
      {"theBounds prints 18 digits and leaves the standard output's number format as it was",
       [] {
         OrthoBlockCanvas block;
         // The stream state is saved here so it can be compared after theBounds returns.
         const std::streamsize precision = std::cout.precision();
         const std::ios_base::fmtflags flags = std::cout.flags();
         ::testing::internal::CaptureStdout();
         ASSERT_TRUE(theBounds(block, makeBounds(1000.1, 2000, 1100.1, 2050), 0.5, 25));
         // A number printed after theBounds must still come out in the default six-digit form.
         // That shows the raised precision was undone.
         std::cout << 4.5637e-05 << "\n";
         const std::string printed = ::testing::internal::GetCapturedStdout();
         EXPECT_EQ(std::cout.precision(), precision);
         EXPECT_EQ(std::cout.flags(), flags);
         // At 18 significant digits, 1000.1 and 1100.1 show their nearest binary values rather
         // than the short decimals.
         EXPECT_NE(printed.find("theBounds: \n1000.10000000000002, 2000 - 1100.09999999999991, 2050\n"),
                   std::string::npos)
             << printed;
         EXPECT_NE(printed.find("\n4.5637e-05\n"), std::string::npos) << printed;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// A well-formed pair of positive integers is taken as it stands, even when it disagrees with the
// image (7 9), and CRLF between the numbers is accepted. Missing, empty, partial, non-numeric,
// zero, negative, fractional or out-of-range content falls back to the image's 64 x 40, which is
// written back.
TEST_F(OrthoBlockCanvasTest, SizeFileIsReadOrMadeFromTheImage) {
  const cv::Mat image = bitImage();
  struct Case {
    const char* content;  // nullptr: no size file
    int expectedCols, expectedRows;
    bool rewritten;
  };
  const Case cases[] = {
      {nullptr, 64, 40, true},        {"64 40\n", 64, 40, false},   {"7 9\n", 7, 9, false},
      {"7\r\n9", 7, 9, false},        {"12 x\n", 64, 40, true},     {"0 5\n", 64, 40, true},
      {"-3 5\n", 64, 40, true},       {"99999999999 5\n", 64, 40, true}, {"", 64, 40, true},
      {"12\n", 64, 40, true},         {"1.5 2\n", 64, 40, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "(none)");
    // Each case gets its own folder, so no size file is left over from an earlier case.
    const BPath tif = writeBit(path("bits" + std::to_string(n++)), "photo", image, 0, 0, 0.1, {false, false, false});
    const BPath sizePath = BPath(tif).replace_extension(".size");
    // Binary mode keeps the CRLF bytes exactly as given.
    if (c.content) std::ofstream(sizePath, std::ios::binary) << c.content;
    OrthoBlockCanvas canvas(tif, BPath(tif).replace_extension(".tfw"), BPath());
    canvas.readSize();
    EXPECT_EQ(canvas.nCols, c.expectedCols);
    EXPECT_EQ(canvas.nRows, c.expectedRows);
    if (c.rewritten) {
      EXPECT_EQ(readFileText(sizePath), "64 40\n");
    }
    // A second run reads the file as it now stands.
    OrthoBlockCanvas again(tif, BPath(tif).replace_extension(".tfw"), BPath());
    again.readSize();
    EXPECT_EQ(again.nCols, c.expectedCols);
    EXPECT_EQ(again.nRows, c.expectedRows);
  }
}

TEST_F(OrthoBlockCanvasTest, MissingThumbnailIsMadeAndWritten) {
  const cv::Mat image = bitImage();
  const BPath tif = writeBit(path("bits"), "photo", image, 0, 0, 0.1, {true, true, false});
  // The thumbnail lives in a "thumbnails" folder beside the bit, under the bit's file name.
  OrthoBlockCanvas canvas = bitCanvas(tif, nadirCamera(3, 2, 50));
  EXPECT_EQ(canvas.getThumbnailPath(), path("bits") / "thumbnails" / "photo.tif");
  ASSERT_FALSE(std::filesystem::exists(canvas.getThumbnailPath()));
  EXPECT_TRUE(canvas.loadThumbnail());
  // Making the thumbnail loads the full bit, which is released afterwards.
  EXPECT_TRUE(canvas.image.empty());  // the image loaded for it is released
  cv::Mat expected;
  ASSERT_TRUE(reduceToThumbnail(image, expected));
  // 64 x 40 shrunk by 32, that is five halvings, gives 2 x 1.
  ASSERT_EQ(canvas.thumbnail.size(), cv::Size(2, 1));
  EXPECT_EQ(cv::norm(canvas.thumbnail, expected, cv::NORM_INF), 0);
  const cv::Mat written = readImageFile(canvas.getThumbnailPath(), 1);
  ASSERT_EQ(written.size(), cv::Size(2, 1));
  EXPECT_EQ(cv::norm(written, expected, cv::NORM_INF), 0);

  // An existing thumbnail is read, not made.
  OrthoBlockCanvas second = bitCanvas(tif, nadirCamera(3, 2, 50));
  // A colour that reduction could not produce shows that the file was read, not remade.
  writeImageFile(second.getThumbnailPath(), cv::Mat(1, 2, CV_8UC3, cv::Scalar(5, 6, 7)));
  second.loadThumbnail();
  EXPECT_EQ(second.thumbnail.at<cv::Vec3b>(0, 1), cv::Vec3b(5, 6, 7));
  // The thumbnail pixel size is the bit's 0.1 m times 32, which is 3.2 m.
  EXPECT_DOUBLE_EQ(second.getThumbnailPixelSize(), 3.2);

  // A bit too small to halve five times gets a black thumbnail of one pixel.
  const BPath small = writeBit(path("bits"), "small", cv::Mat(3, 20, CV_8UC3, cv::Scalar(9, 9, 9)), 0, 0, 0.1,
                               {true, true, false});
  // Three rows cannot be halved five times, so this bit takes the one-pixel black fallback.
  OrthoBlockCanvas smallCanvas = bitCanvas(small, nadirCamera(0, 0, 50));
  smallCanvas.loadThumbnail();
  ASSERT_EQ(smallCanvas.thumbnail.size(), cv::Size(1, 1));
  EXPECT_EQ(smallCanvas.thumbnail.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
}

TEST_F(OrthoBlockCanvasTest, BitCanvasReadsItsFilesAndSamplesNearestPixels) {
  const cv::Mat image = bitImage();
  const BPath tif = writeBit(path("bits"), "photo", image, 500, 300, 0.5);
  SceneCamera camera = nadirCamera(510, 305, 80);
  // The camera is shifted by the offset (1000, 2000, 0), so its centre becomes (1510, 2305, 80).
  // Distances are then measured in the shifted coordinates.
  OrthoBlockCanvas canvas = bitCanvas(tif, camera, Eigen::Vector3d(1000, 2000, 0));
  EXPECT_EQ(canvas.pixelSize, 0.5);
  EXPECT_EQ(canvas.nCols, 64);
  EXPECT_EQ(canvas.nRows, 40);
  EXPECT_NEAR(canvas.bounds.minX, 500, 1e-9);
  // 40 rows x 0.5 m = 20 m above the minimum y of 300.
  EXPECT_NEAR(canvas.bounds.maxY, 320, 1e-9);
  EXPECT_TRUE(canvas.bounds.valid);
  EXPECT_TRUE(canvas.centre.isApprox(Eigen::Vector3d(1510, 2305, 80)));
  EXPECT_TRUE(canvas.viewDirection.isApprox(Eigen::Vector3d(0, 0, -1)));
  EXPECT_EQ(canvas.pose.leftCols<3>(), camera.rotation);
  // The point is 3 m east and 4 m north of the centre, so 3² + 4² = 25.
  EXPECT_DOUBLE_EQ(canvas.weightedDistanceSquared(1513, 2309), 25);

  // Sampling before loadImage gives black.
  EXPECT_EQ(canvas.sampleImage(500.3, 300.2), cv::Vec3b(0, 0, 0));  // not loaded
  ASSERT_TRUE(canvas.loadImage());
  // Row 0 is the south row: (500.3, 300.2) lies in the first pixel, and (531.9, 319.9) in row 39,
  // column 63.
  EXPECT_EQ(canvas.sampleImage(500.3, 300.2), image.at<cv::Vec3b>(0, 0));
  EXPECT_EQ(canvas.sampleImage(531.9, 319.9), image.at<cv::Vec3b>(39, 63));
  // The bit spans x from 500 to 532, so points just past either edge sample black.
  EXPECT_EQ(canvas.sampleImage(532.1, 310), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(canvas.sampleImage(499.7, 310), cv::Vec3b(0, 0, 0));
  ASSERT_TRUE(canvas.loadMask());
  EXPECT_EQ(canvas.sampleMask(510, 310), cv::Vec3b(255, 255, 255));
  canvas.releaseImage();
  canvas.releaseMask();
  EXPECT_TRUE(canvas.image.empty());
  EXPECT_TRUE(canvas.mask.empty());

  // A tilted camera: its distances shrink by the cosine of the tilt.
  SceneCamera tilted = camera;
  // A 60° tilt about x halves the squared distance: 25 x cos 60° = 12.5, measured from (510, 305)
  // with a zero offset.
  tilted.rotation = Eigen::AngleAxisd(M_PI / 3, Eigen::Vector3d::UnitX()).toRotationMatrix() * camera.rotation;
  tilted.setCentre(Eigen::Vector3d(510, 305, 80));
  canvas.setCamera(tilted, Eigen::Vector3d::Zero());
  EXPECT_NEAR(canvas.weightedDistanceSquared(513, 309), 12.5, 1e-9);

  // A missing bit image: one ERROR in the log for the bit and all its
  // copies, which share the mark; nothing loaded.
  OrthoBlockCanvas missing(path("bits") / "none.tif", path("bits") / "none.tfw", path("bits") / "mask" / "none.tif");
  // The copy is taken before any load is attempted.
  const OrthoBlockCanvas copy = missing;
  {
    LogCapture log;
    EXPECT_FALSE(missing.loadImage());
    EXPECT_FALSE(missing.loadImage());
    // Two failed loads still produce only one ERROR line.
    EXPECT_EQ(log.lines().filter("ERROR - Can not read the ortho bit \"").size(), 1);
  }
  EXPECT_TRUE(missing.loadFailed);
  EXPECT_FALSE(copy.loadFailed);
  // loadFailed belongs to the object that failed, yet the copy reports itself unreadable through
  // the shared mark.
  EXPECT_TRUE(copy.isUnreadable());
  EXPECT_FALSE(canvas.isUnreadable());
  // With the files absent, the mask and the world file fail to load as well.
  EXPECT_FALSE(missing.loadMask());
  EXPECT_FALSE(missing.readWorldFile());
}

// A pixel size of zero, negative, NaN or infinity is refused, as is 1e6 / 0.01 = 1e8 pixels a
// side. So are 1e12 / 0.1 = 1e13 columns, past the int range, and 2000 x 1000 pixels under a 64 MB
// figure. In every refused case no raster is allocated and the last log line is an ERROR.
TEST_F(OrthoBlockCanvasTest, BlocksThatCanNotBeSizedAreRefusedBeforeAllocating) {
  struct Case {
    const char* name;
    Bounds bounds;
    double pixelSize;
    std::optional<std::uint64_t> memoryMB;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"pixel size 0", makeBounds(0, 0, 100, 50), 0, std::nullopt},
      {"pixel size NaN", makeBounds(0, 0, 100, 50), nan, std::nullopt},
      {"negative pixel size", makeBounds(0, 0, 100, 50), -0.5, std::nullopt},
      {"infinite pixel size", makeBounds(0, 0, 100, 50), std::numeric_limits<double>::infinity(), std::nullopt},
      {"more than the machine holds", makeBounds(0, 0, 1e6, 1e6), 0.01, std::nullopt},
      {"more than half of 64 MB", makeBounds(0, 0, 2000, 1000), 1, 64},
      {"beyond the int range", makeBounds(0, 0, 1e12, 1), 0.1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The memory figure applies only while the override is in scope; nullopt passes no figure.
    ScopedSystemInfoOverride memory(c.memoryMB, std::nullopt);
    LogCapture log;
    OrthoBlockCanvas block;
    EXPECT_FALSE(theBounds(block, c.bounds, c.pixelSize, 25));
    EXPECT_TRUE(block.image.empty());
    EXPECT_TRUE(block.weightSum.empty());
    EXPECT_TRUE(block.closestCamera.image.empty());
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.lines().last().startsWith("ERROR - "));
  }
  // Just inside the memory bound.
  ScopedSystemInfoOverride memory(64, std::nullopt);
  OrthoBlockCanvas block;
  // 1000 x 1000 pixels fits under the same 64 MB figure that refuses 2000 x 1000.
  EXPECT_TRUE(theBounds(block, makeBounds(0, 0, 1000, 1000), 1, 25));
}

TEST_F(OrthoBlockCanvasTest, ToFloat3Image) {
  const cv::Mat floats3(2, 3, CV_32FC3, cv::Scalar(1, 2, 3));
  // A three-channel float image is returned sharing its data, with no copy made.
  EXPECT_EQ(toFloat3Image(floats3).data, floats3.data);  // shared
  const cv::Mat floats1(2, 3, CV_32FC1, cv::Scalar(4));
  const cv::Mat reinterpreted = toFloat3Image(floats1);
  EXPECT_EQ(reinterpreted.data, floats1.data);
  EXPECT_EQ(reinterpreted.type(), CV_32FC3);
  // A 2 x 3 single-channel float image is read in place as 1 column of three channels per row.
  EXPECT_EQ(reinterpreted.size(), cv::Size(1, 2));
  const cv::Mat bytes(2, 2, CV_8UC3, cv::Scalar(1, 2, 250));
  const cv::Mat converted = toFloat3Image(bytes);
  EXPECT_EQ(converted.type(), CV_32FC3);
  EXPECT_EQ(converted.at<cv::Vec3f>(1, 1), cv::Vec3f(1, 2, 250));
  const cv::Mat grey(2, 2, CV_8UC1, cv::Scalar(7));
  // One grey channel is repeated into all three, and for four channels alpha is dropped.
  EXPECT_EQ(toFloat3Image(grey).at<cv::Vec3f>(0, 1), cv::Vec3f(7, 7, 7));
  const cv::Mat withAlpha(2, 2, CV_8UC4, cv::Scalar(1, 2, 3, 4));
  EXPECT_EQ(toFloat3Image(withAlpha).at<cv::Vec3f>(0, 0), cv::Vec3f(1, 2, 3));
}

// A step from 60 to 160 at column 20. Far from the step the values stay put, while next to it they
// undershoot below 55 and overshoot above 165. Only the green channel is checked.
TEST_F(OrthoBlockCanvasTest, SharpenRaisesContrastAtEdgesAndKeepsFlatAreas) {
  for (const bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "luma" : "all channels");
    OrthoBlockCanvas block;
    block.image = cv::Mat(40, 40, CV_32FC3, cv::Scalar(60, 60, 60));
    block.image(cv::Rect(20, 0, 20, 40)).setTo(cv::Scalar(160, 160, 160));
    ::testing::internal::CaptureStdout();
    block.sharpen(0.3, colour);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Sharpening image\n");
    EXPECT_NEAR(block.image.at<cv::Vec3f>(20, 2)[1], 60, 0.01);
    EXPECT_NEAR(block.image.at<cv::Vec3f>(20, 37)[1], 160, 0.01);
    EXPECT_LT(block.image.at<cv::Vec3f>(20, 19)[1], 55);
    EXPECT_GT(block.image.at<cv::Vec3f>(20, 20)[1], 165);
  }
  OrthoBlockCanvas empty;
  ::testing::internal::CaptureStdout();
  // On an empty image, sharpen still prints its message and leaves the image empty.
  empty.sharpen(0.3, true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Sharpening image\n");
  EXPECT_TRUE(empty.image.empty());
}

TEST_F(OrthoBlockCanvasTest, WorldFileOfTheBlockIsWritten) {
  OrthoBlockCanvas block(path("b.tif"), path("b.tfw"), BPath());
  ASSERT_TRUE(theBounds(block, makeBounds(100, 200, 110, 205), 0.5, 0));
  block.flipToNorthUp();
  ASSERT_TRUE(block.writeWorldFile());
  // The lines are pixel width, two zero terms, the negative pixel height, then the top-left pixel
  // centre: 100 + 0.25 and 205 - 0.25 = 204.75.
  EXPECT_EQ(readFileText(path("b.tfw")), "0.5\n0\n0\n-0.5\n100.25\n204.75\n");
  // b.tfw is a file, so a path beneath it cannot be created and writing fails.
  OrthoBlockCanvas blocked(path("b.tfw") / "x.tif", path("b.tfw") / "x.tfw", BPath());
  EXPECT_FALSE(blocked.writeWorldFile());
}
