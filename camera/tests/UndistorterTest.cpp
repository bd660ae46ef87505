/*
 * Tests the undistortion step: how photo entries become output file names, pixel results for an
 * identity camera, a shifted principal point and a distorted camera, and where outputs land for
 * entries outside the input folder. It also covers skipping finished photos, reporting failures
 * and cancelling. Each run test writes PNG bytes under the temporary folder's "in" with
 * writePngAs, builds an Undistorter from Intrinsics and an optional mask path, and calls
 * undistortImages with a FakeTaskProgress or nullptr. It then reads the results back from "out",
 * and LogCapture gathers log lines to match.
 */
#include "camera/Undistorter.h"

#include "camera/ImageFile.h"
#include "core/testing/FakeTaskProgress.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

// Default photo size; the failure and cancel tests expect the texts "64x48" and "66x48" derived
// from it.
constexpr int kWidth = 64, kHeight = 48;

// Uniform noise from an RNG seeded with `seed`: the same seed gives the same photo and other seeds
// give other photos. Because neighbouring pixels differ, a shift of even one pixel fails the pixel
// comparisons; the upper bound 256 is exclusive, so values run 0..255.
cv::Mat randomPhoto(int width = kWidth, int height = kHeight, unsigned seed = 1) {
  cv::Mat photo(height, width, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(photo, cv::RNG::UNIFORM, 0, 256);
  return photo;
}

// Sets focal length 50 on both axes and no distortion; the tests treat the principal point left by
// the Intrinsics constructor as the image centre.
Intrinsics centredCamera(int width = kWidth, int height = kHeight) {
  Intrinsics in(width, height);
  in.focalX = in.focalY = 50;
  return in;
}

// Each test gets a fresh QTemporaryDir, which removes itself with its contents when the fixture is
// destroyed; "in" and "out" are only paths and no test creates "out".
class UndistorterRun : public ::testing::Test {
 protected:
  BPath input() const { return BPath(dir_.path().toStdString()) / "in"; }
  BPath output() const { return BPath(dir_.path().toStdString()) / "out"; }
  QTemporaryDir dir_;
};

// Writes PNG bytes under `path` whatever its extension.
bool writePngAs(const BPath& path, const cv::Mat& image) {
  std::vector<uchar> bytes;
  // PNG is lossless, so pixel-exact comparisons hold even for files named ".JPG"; the reader has
  // to recognise the format from the bytes.
  if (!cv::imencode(".png", image, bytes)) return false;
  // Creates the missing folders, so after the first call input() exists.
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // any reader opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return true;
}

// Expected names: blanks become underscores, only the last extension is replaced by ".png" (one is
// added where none exists), and folders are kept. For example "x.tar.gz" loses only "gz", and in
// "a.b/c" the dot belongs to a folder, so "c" gets ".png" added.
TEST(UndistortedNames, BlanksAndExtensions) {
  struct Case { const char* photo; const char* name; };
  const Case cases[] = {
      {"IMG 0001.JPG", "IMG_0001.png"},
      {"scan 7", "scan_7.png"},
      {"flight 2/IMG 0012.JPG", "flight_2/IMG_0012.png"},
      {"a.b/c", "a.b/c.png"},
      {"x.tar.gz", "x.tar.png"},
      // Entries that would leave the output folder keep their file name only.
      {"../IMG 3.JPG", "IMG_3.png"},
      {"../../other flight/IMG 4.JPG", "IMG_4.png"},
      {"a/../../b/c.jpg", "c.png"},
      // An absolute entry loses its root; with a ".." step its folders too.
      {"/data/photos/IMG 5.JPG", "data/photos/IMG_5.png"},
      {"/IMG 6.JPG", "IMG_6.png"},
      {"/data/../photos/IMG 7.JPG", "IMG_7.png"},
  };
  for (const Case& c : cases) {
    // Puts the entry into any failure message from this iteration.
    SCOPED_TRACE(c.photo);
    EXPECT_EQ(undistortedImageName(c.photo), BPath(c.name));
  }
}

// With a centred, undistorted camera, the result must equal the photo and the mask must cover
// every pixel.
TEST_F(UndistorterRun, IdentityCameraReproducesThePhoto) {
  const cv::Mat photo = randomPhoto();
  std::filesystem::create_directories(input() / "flight 2");
  ASSERT_TRUE(writePngAs(input() / "flight 2/IMG 0012.JPG", photo));
  const BPath mask = output() / "mask0.png";
  Undistorter undistorter(centredCamera(), mask);
  FakeTaskProgress progress;
  // The entry is resolved against input(), and its output is renamed to "flight_2/IMG_0012.png".
  ASSERT_TRUE(undistorter.undistortImages(&progress, input(), {"flight 2/IMG 0012.JPG"}, output()));
  // One progress step per photo.
  EXPECT_EQ(progress.count(), 1);
  const cv::Mat result = readImageFile(output() / "flight_2/IMG_0012.png", cv::IMREAD_COLOR);
  ASSERT_FALSE(result.empty());
  // NORM_INF is the largest absolute difference over all channels, so 0 means every byte is equal.
  EXPECT_EQ(cv::norm(result, photo, cv::NORM_INF), 0.0);
  const cv::Mat maskImage = readImageFile(mask, cv::IMREAD_GRAYSCALE);
  ASSERT_EQ(maskImage.size(), photo.size());
  // The comparison yields 255 where it holds, so all 64 * 48 = 3072 mask pixels must be 255.
  EXPECT_EQ(cv::countNonZero(maskImage == 255), kWidth * kHeight);
}

// The undistorted camera puts the principal point on the centre, so the content moves by the
// offset.
TEST_F(UndistorterRun, OffCentrePrincipalPointShiftsOntoTheCentre) {
  const cv::Mat photo = randomPhoto();
  ASSERT_TRUE(writePngAs(input() / "p.png", photo));
  Intrinsics in = centredCamera();
  in.principalX += 5;  // the principal point lies 5 pixels right of the centre
  in.principalY -= 3;  // and 3 pixels above it
  const BPath mask = output() / "mask1.png";
  Undistorter undistorter(in, mask);
  // A null progress pointer is accepted.
  ASSERT_TRUE(undistorter.undistortImages(nullptr, input(), {"p.png"}, output()));
  const cv::Mat result = readImageFile(output() / "p.png", cv::IMREAD_COLOR);
  const cv::Mat maskImage = readImageFile(mask, cv::IMREAD_GRAYSCALE);
  ASSERT_EQ(result.size(), photo.size());
  // result(x, y) = photo(x + 5, y - 3); the uncovered strips are black and masked.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int sx = x + 5, sy = y - 3;
      // Columns 59..63 would read x 64..68 and rows 0..2 would read y -3..-1, so 59 * 45 = 2655
      // pixels stay covered.
      const bool covered = sx < kWidth && sy >= 0;
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      if (covered) {
        // ASSERT stops at the first mismatch instead of reporting thousands of pixels.
        ASSERT_EQ(result.at<cv::Vec3b>(y, x), photo.at<cv::Vec3b>(sy, sx));
        ASSERT_EQ(maskImage.at<uchar>(y, x), 255);
      } else {
        ASSERT_EQ(result.at<cv::Vec3b>(y, x), cv::Vec3b(0, 0, 0));
        ASSERT_EQ(maskImage.at<uchar>(y, x), 0);
      }
    }
}

TEST_F(UndistorterRun, DistortedGridIsStraightened) {
  // Gaussian dots at sub-pixel grid positions in the (distorted) photo; after
  // undistortion each dot must sit where cv::undistortPoints puts its centre.
  const int width = 320, height = 240;
  // k1 and k2 are radial and p1 and p2 tangential coefficients; the principal point has fractions,
  // so the maps cannot line up on whole pixels by chance.
  Intrinsics in(width, height);
  in.focalX = in.focalY = 300;
  in.principalX = 163.5;
  in.principalY = 117.25;
  in.k1 = -0.2;
  in.k2 = 0.05;
  in.p1 = 0.002;
  in.p2 = -0.001;
  std::vector<cv::Point2d> dots;
  for (int gy = 1; gy <= 4; ++gy)
    for (int gx = 1; gx <= 5; ++gx) dots.emplace_back(gx * width / 6.0 + 0.3, gy * height / 5.0 - 0.2);
  cv::Mat photo(height, width, CV_8UC3, cv::Scalar::all(0));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double value = 0;
      // exp(-r²/4.5) is a Gaussian with 2σ² = 4.5, so σ = 1.5 pixels, peaking at 250; overlapping
      // dots are summed and clamped to 255.
      for (const cv::Point2d& d : dots) value += 250 * std::exp(-((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y)) / 4.5);
      photo.at<cv::Vec3b>(y, x) = cv::Vec3b::all(uchar(std::min(255.0, value)));
    }
  ASSERT_TRUE(writePngAs(input() / "grid.png", photo));
  // An empty mask path, so no mask is requested.
  Undistorter undistorter(in, {});
  ASSERT_TRUE(undistorter.undistortImages(nullptr, input(), {"grid.png"}, output()));
  const cv::Mat result = readImageFile(output() / "grid.png", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(result.empty());

  std::vector<cv::Point2d> expected;
  // Expected dot centres in pixels of the camera given by getUndistortedCvK(true), which the
  // undistorter's output is expected to use.
  cv::undistortPoints(dots, expected, in.getCvK(), in.getCvDistortion(), cv::noArray(), in.getUndistortedCvK(true));
  for (size_t i = 0; i < dots.size(); ++i) {
    SCOPED_TRACE(i);
    double sum = 0, sx = 0, sy = 0;
    // A 13 x 13 window around the truncated expected position; the brightness-weighted centroid
    // within it locates the dot.
    for (int y = int(expected[i].y) - 6; y <= int(expected[i].y) + 6; ++y)
      for (int x = int(expected[i].x) - 6; x <= int(expected[i].x) + 6; ++x) {
        // Pixels off the image are skipped, so windows at the border shrink.
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        const double v = result.at<uchar>(y, x);
        sum += v;
        sx += v * x;
        sy += v * y;
      }
    // Without brightness in the window the centroid would divide by zero.
    ASSERT_GT(sum, 0);
    EXPECT_NEAR(sx / sum, expected[i].x, 0.25);
    EXPECT_NEAR(sy / sum, expected[i].y, 0.25);
    // And the dot really moved: straightening is not the identity.
    if (i == 0) { EXPECT_GT(std::hypot(expected[i].x - dots[i].x, expected[i].y - dots[i].y), 1.0); }
  }
}

// A relative entry climbing out of input() and an absolute entry must both be written inside
// output(), never beside the source photos.
TEST_F(UndistorterRun, EntriesOutsideTheInputFolderAreWrittenInsideTheOutputFolder) {
  const BPath elsewhere = BPath(dir_.path().toStdString()) / "elsewhere";
  ASSERT_TRUE(writePngAs(elsewhere / "IMG 1.jpg", randomPhoto(kWidth, kHeight, 4)));
  ASSERT_TRUE(writePngAs(elsewhere / "IMG 2.jpg", randomPhoto(kWidth, kHeight, 5)));
  std::filesystem::create_directories(input());
  Undistorter undistorter(centredCamera(), output() / "mask0.png");
  // "../elsewhere/IMG 1.jpg" resolves from input() to the first photo, and the second entry is
  // absolute.
  ASSERT_TRUE(undistorter.undistortImages(nullptr, input(), {"../elsewhere/IMG 1.jpg", elsewhere / "IMG 2.jpg"},
                                          output()));
  EXPECT_TRUE(std::filesystem::exists(output() / "IMG_1.png"));
  // The absolute entry keeps its folders below the output folder.
  EXPECT_TRUE(std::filesystem::exists(output() / elsewhere.relative_path() / "IMG_2.png"));
  // Nothing beside the source photos or above the output folder.
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "IMG_1.png"));
  // Names are checked in the source folder and in the temporary root, where an output path that
  // escaped would land.
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "IMG_2.png"));
  EXPECT_FALSE(std::filesystem::exists(BPath(dir_.path().toStdString()) / "IMG_1.png"));
}

// A second run over the same photos must leave the finished results untouched but still report
// progress and rebuild a mask that is gone.
TEST_F(UndistorterRun, SecondRunSkipsFinishedPhotos) {
  ASSERT_TRUE(writePngAs(input() / "a 1.jpg", randomPhoto(kWidth, kHeight, 1)));
  ASSERT_TRUE(writePngAs(input() / "b.jpg", randomPhoto(kWidth, kHeight, 2)));
  const BPath mask = output() / "mask0.png";
  {
    // The block destroys the first Undistorter before the second one is made.
    Undistorter first(centredCamera(), mask);
    ASSERT_TRUE(first.undistortImages(nullptr, input(), {"a 1.jpg", "b.jpg"}, output()));
  }
  // The modification time shows whether the second run rewrites the file.
  const auto stamp = std::filesystem::last_write_time(output() / "a_1.png");
  const std::string firstMask = readFileText(mask);
  // Removing the mask forces the second run to make it again without undistorting any photo.
  std::filesystem::remove(mask);
  LogCapture log;
  Undistorter second(centredCamera(), mask);
  FakeTaskProgress progress;
  ASSERT_TRUE(second.undistortImages(&progress, input(), {"a 1.jpg", "b.jpg"}, output()));
  // Skipped photos still count as progress steps.
  EXPECT_EQ(progress.count(), 2);
  EXPECT_TRUE(log.containsPart("INFO - Skipping: \""));
  // The skip message quotes the output path, not the input path.
  EXPECT_TRUE(log.contains("INFO - Skipping: \"" + QString::fromStdString((output() / "a_1.png").string()) + "\""));
  EXPECT_EQ(std::filesystem::last_write_time(output() / "a_1.png"), stamp);
  // Nothing undistorted, but the mask that went (one that could not be
  // read is removed for this) is made again, as the photos made it.
  EXPECT_TRUE(second.mapsBuilt);
  // The remade mask must equal the first one byte for byte.
  EXPECT_EQ(readFileText(mask), firstMask);
}

// Five entries: one missing, one half the size, one that does not decode and two good ones. The
// run must report failure yet write both good results and count all five steps.
TEST_F(UndistorterRun, FailuresAreReportedAndTheRestIsDone) {
  ASSERT_TRUE(writePngAs(input() / "good1.jpg", randomPhoto()));
  ASSERT_TRUE(writePngAs(input() / "small.jpg", randomPhoto(kWidth / 2, kHeight / 2)));
  std::ofstream(input() / "broken.jpg") << "not an image";  // input() exists by now
  ASSERT_TRUE(writePngAs(input() / "good2.jpg", randomPhoto(kWidth, kHeight, 3)));
  LogCapture log;
  Undistorter undistorter(centredCamera(), output() / "mask.png");
  FakeTaskProgress progress;
  // The overall result is false because at least one photo failed.
  EXPECT_FALSE(undistorter.undistortImages(&progress, input(),
                                           {"missing.jpg", "good1.jpg", "small.jpg", "broken.jpg", "good2.jpg"},
                                           output()));
  EXPECT_EQ(progress.count(), 5);
  EXPECT_TRUE(std::filesystem::exists(output() / "good1.png"));
  EXPECT_TRUE(std::filesystem::exists(output() / "good2.png"));
  EXPECT_FALSE(std::filesystem::exists(output() / "missing.png"));
  EXPECT_FALSE(std::filesystem::exists(output() / "small.png"));
  EXPECT_FALSE(std::filesystem::exists(output() / "broken.png"));
  EXPECT_TRUE(log.containsPart("ERROR - Can not undistort \"" + QString::fromStdString((input() / "missing.jpg").string())));
  EXPECT_TRUE(log.containsPart("ERROR - Can not undistort \"" + QString::fromStdString((input() / "broken.jpg").string())));
  // The first decoded photo, good1 at 64x48, fixes the group's size, so the 32x24 photo is
  // refused.
  EXPECT_TRUE(log.containsPart("its size 32x24 differs from the group's first photo 64x48"));
  // Maps and mask come from the first photo that decoded.
  EXPECT_EQ(undistorter.mapX.cols, kWidth);
  EXPECT_TRUE(std::filesystem::exists(output() / "mask.png"));
  // Only the result files stand in the output folder (no temporary leftovers).
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(output())) files += entry.is_regular_file();
  // good1.png, good2.png and mask.png; any temporary file left behind would raise the count.
  EXPECT_EQ(files, 3);
}

// The intrinsics are 66 pixels wide while the photos are 64, so a warning is expected but the work
// goes on.
TEST_F(UndistorterRun, CancelStopsAfterTheCurrentPhotoAndWarnsOnSize) {
  for (const char* name : {"1.jpg", "2.jpg", "3.jpg"}) ASSERT_TRUE(writePngAs(input() / name, randomPhoto()));
  LogCapture log;
  Intrinsics in = centredCamera(kWidth + 2, kHeight);
  Undistorter undistorter(in, {});
  FakeTaskProgress progress;
  // The test expects the run to stop once the second photo is written, leaving the third undone.
  progress.cancelAt = 2;
  EXPECT_FALSE(undistorter.undistortImages(&progress, input(), {"1.jpg", "2.jpg", "3.jpg"}, output()));
  EXPECT_TRUE(std::filesystem::exists(output() / "2.png"));
  EXPECT_FALSE(std::filesystem::exists(output() / "3.png"));
  // The photo's size comes first and the size from the intrinsics second.
  EXPECT_TRUE(log.contains("WARN - Image size does not equal intrinsics image size. 64x48 != 66x48"));
  EXPECT_TRUE(log.contains("INFO - Create undistortion map"));
  EXPECT_TRUE(log.contains("INFO - Create undistortion map - Done"));
}

}  // namespace
