/*
 * Tests that a scene undistorts its photos group by group into an output folder, with one mask per
 * intrinsics group. Its files must match, image for image, what a separate Undistorter gives for
 * each group. The tests also cover a rerun with some outputs gone, photo paths outside the images
 * folder, cancellation and a missing photo. The fixture writes random PNG photos under ".jpg"
 * names into a temporary images folder. Outputs come out as ".png", with the space in "b 1" turned
 * into an underscore.
 */
#include "camera/ImageFile.h"
#include "camera/Undistorter.h"
#include "core/testing/FakeTaskProgress.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "scene/Scene.h"

#include "ExportFixtures.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>

namespace {

using namespace exports;

constexpr int kWidth = 80, kHeight = 60;

// Builds an 80x60 lens with equal focal lengths and the given k1. Its principal point is moved
// sideways from the value Intrinsics(width, height) sets.
Intrinsics smallLens(double focal, double k1, double principalShift) {
  Intrinsics in(kWidth, kHeight);
  in.focalX = in.focalY = focal;
  in.k1 = k1;
  in.principalX += principalShift;
  return in;
}

class SceneUndistortion : public TempFolderTest {
 protected:
  // Photos a and b in group 0, c in group 1, each a PNG under a ".jpg" name.
  Scene scene(const std::vector<std::string>& paths = {"a.jpg", "sub/b 1.jpg", "c.jpg"}) {
    Scene s;
    // The two groups differ in focal length, in the sign of k1 and in principal shift, so their
    // masks come out different.
    s.intrinsicsGroups() = {CameraIntrinsics("one", smallLens(60, -0.2, 3), smallLens(60, -0.2, 3)),
                            CameraIntrinsics("two", smallLens(90, 0.1, -2), smallLens(90, 0.1, -2))};
    const int groups[] = {0, 0, 1};
    for (size_t i = 0; i < paths.size(); ++i) {
      SceneCamera c = camera(paths[i], Eigen::Matrix3d::Identity(), {0, 0, 0}, i != 1, groups[i]);
      s.cameras().push_back(c);
      // An absolute path is written where it points; a relative one, even with "..", is joined to
      // the images folder.
      writePhoto(BPath(paths[i]).is_absolute() ? BPath(paths[i]) : images() / paths[i], unsigned(i + 1));
    }
    return s;
  }
  static void writePhoto(const BPath& file, unsigned seed) {
    cv::Mat photo(kHeight, kWidth, CV_8UC3);
    // Each photo has its own seed, so the photos differ and an output swapped between photos fails
    // sameImage.
    cv::RNG(seed).fill(photo, cv::RNG::UNIFORM, 0, 256);
    std::vector<uchar> bytes;
    ASSERT_TRUE(cv::imencode(".png", photo, bytes));
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  BPath images() const { return path("images"); }
  BPath output() const { return path("undistorted"); }
  static bool sameImage(const BPath& a, const BPath& b) {
    const cv::Mat x = readImageFile(a, cv::IMREAD_UNCHANGED), y = readImageFile(b, cv::IMREAD_UNCHANGED);
    // A missing or unreadable first file fails the check. A NORM_INF of zero means every channel
    // of every pixel is equal.
    return !x.empty() && x.size() == y.size() && x.type() == y.type() && cv::norm(x, y, cv::NORM_INF) == 0;
  }
};

TEST_F(SceneUndistortion, EachGroupUsesItsOwnLensAndMask) {
  const Scene s = scene();
  std::vector<std::vector<BPath>> groups;
  s.getImagePathsByIntrinsicsGroup(groups);
  EXPECT_EQ(groups, (std::vector<std::vector<BPath>>{{"a.jpg", "sub/b 1.jpg"}, {"c.jpg"}}));

  FakeTaskProgress progress;
  LogCapture log;
  ASSERT_TRUE(s.undistortImages(&progress, images(), output()));
  EXPECT_TRUE(log.contains("INFO - Undistort images"));
  // One progress step per photo: three photos give a count and a maximum of 3.
  EXPECT_EQ(progress.count(), 3);
  EXPECT_EQ(progress.maximum(), 3);

  // Each group alone through the undistorter gives the same files.
  for (int g = 0; g < 2; ++g) {
    // Each lone run writes into "alone" under the mask name the scene uses for that group, so the
    // names can be compared one to one.
    Undistorter alone(s.intrinsicsGroups()[size_t(g)].intrinsics, path("alone") / ("mask" + std::to_string(g) + ".png"));
    ASSERT_TRUE(alone.undistortImages(nullptr, images(), groups[size_t(g)], path("alone")));
  }
  for (const char* name : {"a.png", "sub/b_1.png", "c.png", "mask0.png", "mask1.png"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(sameImage(output() / name, path("alone") / name));
  }
  EXPECT_FALSE(sameImage(output() / "mask0.png", output() / "mask1.png"));
}

// A mask that went (the ortho step removes one it can not read) is made
// again, the same, also for a group whose photos are all kept.
TEST_F(SceneUndistortion, GroupWhoseOutputsExistGetsItsMissingMaskAgain) {
  const Scene s = scene();
  ASSERT_TRUE(s.undistortImages(nullptr, images(), output()));
  std::filesystem::copy_file(output() / "mask0.png", path("mask0-first.png"));
  std::filesystem::remove(output() / "mask0.png");
  std::filesystem::remove(output() / "mask1.png");
  std::filesystem::remove(output() / "c.png");
  // Group 0 still has both photos undistorted, yet its lost mask must come back identical. Group 1
  // must get both its photo and its mask back.
  ASSERT_TRUE(s.undistortImages(nullptr, images(), output()));
  EXPECT_TRUE(sameImage(output() / "mask0.png", path("mask0-first.png")));
  EXPECT_TRUE(std::filesystem::exists(output() / "mask1.png"));
  EXPECT_TRUE(std::filesystem::exists(output() / "c.png"));
}

TEST_F(SceneUndistortion, PhotosOutsideTheImagesFolderLandInsideTheOutputFolder) {
  const BPath absolute = path("elsewhere/abs 1.jpg");
  // "../up/a.jpg" must land straight under the output folder as a.png. The absolute photo lands at
  // its own relative path below the output, never beside its source.
  const Scene s = scene({"../up/a.jpg", "sub/b.jpg", absolute.string()});
  ASSERT_TRUE(s.undistortImages(nullptr, images(), output()));
  EXPECT_TRUE(std::filesystem::exists(output() / "a.png"));
  EXPECT_TRUE(std::filesystem::exists(output() / absolute.parent_path().relative_path() / "abs_1.png"));
  EXPECT_FALSE(std::filesystem::exists(path("up/a.png")));
  EXPECT_FALSE(std::filesystem::exists(path("elsewhere/abs_1.png")));
}

TEST_F(SceneUndistortion, CancellingStopsBetweenPhotos) {
  const Scene s = scene();
  FakeTaskProgress progress;
  // Cancelling after the first photo leaves only a.png. Group 1 is never reached, so its mask is
  // not written either.
  progress.cancelAt = 1;
  EXPECT_FALSE(s.undistortImages(&progress, images(), output()));
  EXPECT_EQ(progress.count(), 1);
  EXPECT_TRUE(std::filesystem::exists(output() / "a.png"));
  EXPECT_FALSE(std::filesystem::exists(output() / "sub/b_1.png"));
  EXPECT_FALSE(std::filesystem::exists(output() / "c.png"));
  EXPECT_FALSE(std::filesystem::exists(output() / "mask1.png"));
}

TEST_F(SceneUndistortion, MissingPhotoIsReportedAndTheOthersAreDone) {
  const Scene s = scene();
  std::filesystem::remove(images() / "a.jpg");
  LogCapture log;
  // A missing photo makes the whole call return false, but only after the other photos are still
  // undistorted.
  EXPECT_FALSE(s.undistortImages(nullptr, images(), output()));
  EXPECT_TRUE(log.containsPart("ERROR - Can not undistort"));
  EXPECT_TRUE(std::filesystem::exists(output() / "sub/b_1.png"));
  EXPECT_TRUE(std::filesystem::exists(output() / "c.png"));
}

}  // namespace
