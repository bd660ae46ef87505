/*
 * Tests the batch's two-photo stereo, doStereoFromTwoCams. It renders synthetic nadir photos of a
 * flat, textured ground at z = 0 from known poses and writes them into the project's images
 * folder. It then checks that each resulting "Stereo" layer lies near that ground, which working
 * images were written, and which pairs are refused. SetUp moves the current folder into an empty
 * "cwd" folder and TearDown restores it, so any file written relative to the current folder fails
 * the is_empty checks.
 */
#include "batch/Batch.h"

#include "FakeBatchHosts.h"
#include "camera/CameraIntrinsics.h"
#include "camera/ImageFile.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "scene/Scene.h"
#include "scene/testing/NadirCamera.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kFlyingHeightM = 100;

// A smooth grey and colour texture on the ground plane z = 0: value noise on
// a 0.8 m lattice, fixed by a hash, so any camera sees the same ground.
double latticeValue(int64_t i, int64_t j, int channel) {
  // Mixes the lattice coordinates and the channel into one hash, so a lattice corner always gets
  // the same value, from 0 to 255, in every render.
  uint64_t h = uint64_t(i) * 0x9E3779B97F4A7C15ull ^ (uint64_t(j) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
  h ^= uint64_t(channel) * 0x165667B19E3779F9ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return double(h % 256);
}

double groundValue(double x, double y, int channel) {
  const double u = x / 0.8, v = y / 0.8;
  // floor rather than truncation keeps the fractions a and b in [0, 1) for negative coordinates: x
  // = -0.4 gives u = -0.5, i = -1 and a = 0.5.
  const double fu = std::floor(u), fv = std::floor(v);
  const int64_t i = int64_t(fu), j = int64_t(fv);
  const double a = u - fu, b = v - fv;
  // Bilinear blend of the four corners around the point. For x = 1.2, u = 1.5, so the value lies
  // halfway between lattice columns 1 and 2.
  return (1 - a) * (1 - b) * latticeValue(i, j, channel) + a * (1 - b) * latticeValue(i + 1, j, channel) +
         (1 - a) * b * latticeValue(i, j + 1, channel) + a * b * latticeValue(i + 1, j + 1, channel);
}

// A nadir camera at `centre`: x right along east, y down along south.
SceneCamera nadirCamera(const Eigen::Vector3d& centre, const std::string& file) {
  return nadirSceneCamera(centre, file, kWidth, kHeight);
}

// The ground as the camera sees it through a lens without distortion.
cv::Mat render(const SceneCamera& camera, const Intrinsics& lens) {
  cv::Mat image(kHeight, kWidth, CV_8UC3);
  const Eigen::Vector3d centre = camera.getCentre();
  for (int v = 0; v < kHeight; ++v)
    for (int u = 0; u < kWidth; ++u) {
      // Pinhole back-projection with the lens's focal lengths and principal point only, rotated
      // into world axes by the transposed camera rotation.
      const Eigen::Vector3d ray = camera.rotation.transpose() *
                                  Eigen::Vector3d((u - lens.principalX) / lens.focalX, (v - lens.principalY) / lens.focalY, 1);
      // s scales the ray so that the z of centre + s * ray is 0, which puts the point on the
      // ground plane.
      const double s = -centre.z() / ray.z();
      const Eigen::Vector3d ground = centre + s * ray;
      for (int c = 0; c < 3; ++c) image.at<cv::Vec3b>(v, u)[c] = cv::saturate_cast<uchar>(groundValue(ground.x(), ground.y(), c));
    }
  return image;
}

class Stereo : public TempFolderTest, protected FakeBatchHosts {
 protected:
  void SetUp() override {
    batch.projectFolder = path("project");
    batch.setImagesFolder(path("project") / "images");
    std::filesystem::create_directories(batch.getImagesFolder());
    scene = std::make_shared<Scene>();
    // One lens group the size of the rendered photos; RefusedPairs adds a second group.
    scene->intrinsicsGroups().push_back(CameraIntrinsics(kWidth, kHeight));
    batch.scene = scene;
    // The process's own folder: nothing may be written there.
    previousFolder = std::filesystem::current_path();
    std::filesystem::create_directories(path("cwd"));
    std::filesystem::current_path(path("cwd"));
  }
  void TearDown() override { std::filesystem::current_path(previousFolder); }

  // Cameras along a line, rendered into the images folder.
  void addCameras(const std::vector<Eigen::Vector3d>& centres) {
    const Intrinsics lens = scene->intrinsicsGroups()[0].getIntrinsics(1);
    for (const Eigen::Vector3d& centre : centres) {
      // Names come from the camera count, so photoN belongs to camera N, which the refusal checks
      // rely on.
      const std::string file = "photo" + std::to_string(scene->cameras().size()) + ".png";
      SceneCamera camera = nadirCamera(centre, file);
      ASSERT_TRUE(writeImageFile(batch.getImagesFolder() / file, render(camera, lens)));
      scene->cameras().push_back(camera);
    }
  }

  std::vector<std::shared_ptr<LayerPointCloud>> stereoLayers() const {
    std::vector<std::shared_ptr<LayerPointCloud>> layers;
    for (const auto& [layer, current] : pointCloud.addedLayers) {
      auto cloud = std::dynamic_pointer_cast<LayerPointCloud>(layer);
      // Only layers named "Stereo" and added as current count, so other layers the host received
      // are ignored.
      if (cloud && cloud->getName() == "Stereo" && current) layers.push_back(cloud);
    }
    return layers;
  }

  // Share of the layer's points within `tolerance` of the ground plane.
  static double shareOnGround(const LayerPointCloud& layer, double tolerance) {
    const osg::Vec3Array& vertices = *layer.getVertices();
    size_t near = 0;
    for (const osg::Vec3& v : vertices) near += std::abs(v.z()) <= tolerance ? 1 : 0;
    // An empty layer yields 0 rather than dividing by zero.
    return vertices.empty() ? 0 : double(near) / double(vertices.size());
  }

  Batch batch;
  std::shared_ptr<Scene> scene;
  std::filesystem::path previousFolder;
};

TEST_F(Stereo, PairsAcrossAndAlongTheBaselineLieOnTheGround) {
  struct Case {
    const char* name;
    Eigen::Vector3d rightCentre;
    const char* orientation;
  };
  const Case cases[] = {
      {"horizontal baseline", {30, 0, kFlyingHeightM}, "INFO - Horizontal"},
      {"vertical baseline, matched transposed", {0, -25, kFlyingHeightM}, "INFO - Vertical"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene->cameras().clear();
    pointCloud.addedLayers.clear();
    addCameras({{0, 0, kFlyingHeightM}, c.rightCentre});
    LogCapture log;
    ASSERT_TRUE(batch.doStereoFromTwoCams(1, 0));
    EXPECT_TRUE(log.contains(c.orientation)) << log.lines().join("\n").toStdString();
    const auto layers = stereoLayers();
    ASSERT_EQ(layers.size(), 1u);
    // More than 320 * 240 / 4 = 19200 points, a quarter of a half-size image.
    EXPECT_GT(layers[0]->getVertices()->size(), size_t(kWidth / 2 * kHeight / 2 / 4));
    // At half size a pixel of disparity is about a metre of depth here.
    EXPECT_GE(shareOnGround(*layers[0], 1.5), 0.9);
    for (const char* file : {"rimg1.png", "rimg2.png", "disp.png", "disp16.tif"})
      EXPECT_TRUE(std::filesystem::exists(batch.getTempFolder() / file)) << file;
    // Every working file went into the temp folder and nothing into the current folder.
    EXPECT_TRUE(std::filesystem::is_empty(path("cwd")));
    // No disparity (the border the right photo does not see) is 0 in the
    // 16-bit file.
    const cv::Mat disparity16 = readImageFile(batch.getTempFolder() / "disp16.tif", -1);
    ASSERT_EQ(disparity16.type(), CV_16UC1);
    // At least one pixel of the 16-bit disparity is 0, the value written where no disparity was
    // found.
    EXPECT_GT(disparity16.total() - size_t(cv::countNonZero(disparity16)), 0u);
  }
}

TEST_F(Stereo, ThreeSelectedPhotosGiveTwoLayersInOrder) {
  std::vector<Eigen::Vector3d> centres;
  // Ten cameras 10 m apart along x; selecting 2, 5 and 9 pairs neighbours in order, giving (2, 5)
  // and (5, 9).
  for (int i = 0; i < 10; ++i) centres.emplace_back(10.0 * i, 0, kFlyingHeightM);
  addCameras(centres);
  for (int i : {2, 5, 9}) scene->cameras()[size_t(i)].selected = true;
  LogCapture log;
  batch.doStereoFromTwoCams();
  EXPECT_EQ(stereoLayers().size(), 2u);
  EXPECT_FALSE(log.containsPart("Selection incides"));
  // The left camera of each pair is named first in the log ("r1" its pose):
  // photo 2 with 5, then 5 with 9; the files hold the second pair's images.
  const std::string second = readFileText(batch.getTempFolder() / "rimg1.png");
  ASSERT_TRUE(batch.doStereoFromTwoCams(9, 5));
  EXPECT_EQ(readFileText(batch.getTempFolder() / "rimg1.png"), second);
  ASSERT_TRUE(batch.doStereoFromTwoCams(5, 2));
  EXPECT_NE(readFileText(batch.getTempFolder() / "rimg1.png"), second);

  // Two selected: the lower-numbered photo is the left camera.
  for (SceneCamera& camera : scene->cameras()) camera.selected = false;
  // With exactly two selected photos, the log names them as "6, 3", the same order the explicit
  // calls use.
  scene->cameras()[3].selected = scene->cameras()[6].selected = true;
  LogCapture two;
  batch.doStereoFromTwoCams();
  EXPECT_TRUE(two.contains("INFO - doStereoFromTwoCams: Selection incides: 6, 3"));
}

TEST_F(Stereo, RefusedPairs) {
  addCameras({{0, 0, kFlyingHeightM}, {30, 0, kFlyingHeightM}, {60, 0, kFlyingHeightM}});
  {
    SCOPED_TRACE("a pose not estimated: nothing, no message");
    // A pose that is not estimated is refused silently, and the flag is restored for the cases
    // below.
    scene->cameras()[1].estimated = false;
    LogCapture log;
    EXPECT_FALSE(batch.doStereoFromTwoCams(1, 0));
    EXPECT_EQ(log.lines().filter("WARN").size(), 0);
    scene->cameras()[1].estimated = true;
  }
  {
    SCOPED_TRACE("a photo that cannot be read");
    std::filesystem::remove(batch.getImagesFolder() / "photo2.png");
    LogCapture log;
    EXPECT_FALSE(batch.doStereoFromTwoCams(2, 1));
    const QStringList warnings = log.lines().filter("WARN");
    // One heading line followed by one line per photo: both files of the pair are named even
    // though only photo2 is missing.
    ASSERT_EQ(warnings.size(), 3);
    EXPECT_EQ(warnings[0], "WARN - Can not load images:");
    EXPECT_TRUE(warnings[1].endsWith("photo1.png\""));
    EXPECT_TRUE(warnings[2].endsWith("photo2.png\""));
  }
  {
    SCOPED_TRACE("photos of different sizes");
    // photo2 is rewritten at half size, so it loads but cannot be matched against photo1.
    ASSERT_TRUE(writeImageFile(batch.getImagesFolder() / "photo2.png", cv::Mat(240, 320, CV_8UC3, cv::Scalar(9, 9, 9))));
    LogCapture log;
    EXPECT_FALSE(batch.doStereoFromTwoCams(2, 1));
    EXPECT_TRUE(log.contains("WARN - Can not match photos of different sizes:"));
  }
  {
    SCOPED_TRACE("a right photo of another lens group takes its own intrinsics");
    scene->intrinsicsGroups().push_back(CameraIntrinsics(kWidth, kHeight));
    // The second group's focal length is 2 * 640 = 1280, twice that of group 0.
    scene->intrinsicsGroups()[1].intrinsics.focalX = scene->intrinsicsGroups()[1].intrinsics.focalY = 2 * kWidth;
    scene->cameras()[1].intrinsicsGroup = 1;
    // Photo 1 rendered through the longer lens.
    const Intrinsics lens = scene->intrinsicsGroups()[1].getIntrinsics(1);
    // Camera 1 moves to a 15 m baseline and is re-rendered through the longer lens. Its result
    // only has to reach a share of 0.8 near the ground instead of 0.9.
    scene->cameras()[1].setCentre({15, 0, kFlyingHeightM});
    ASSERT_TRUE(writeImageFile(batch.getImagesFolder() / "photo1.png", render(scene->cameras()[1], lens)));
    pointCloud.addedLayers.clear();
    ASSERT_TRUE(batch.doStereoFromTwoCams(1, 0));
    ASSERT_EQ(stereoLayers().size(), 1u);
    EXPECT_GE(shareOnGround(*stereoLayers()[0], 1.5), 0.8);
  }
  EXPECT_TRUE(std::filesystem::is_empty(path("cwd")));
}

TEST_F(Stereo, ABatchWithoutAProjectFolderWritesNoImages) {
  addCameras({{0, 0, kFlyingHeightM}, {30, 0, kFlyingHeightM}});
  // With the project folder cleared, the photos are found through the image_folder option, and the
  // run still succeeds without writing into the current folder.
  batch.options.input.image_folder = batch.getImagesFolder();
  batch.projectFolder.clear();
  ASSERT_TRUE(batch.doStereoFromTwoCams(1, 0));
  EXPECT_EQ(stereoLayers().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(path("cwd")));
}

}  // namespace
