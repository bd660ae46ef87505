// Two-camera stereo on the synthetic flight's photos: two photos two apart
// in one strip (60 % overlap) at their true poses, checked against the
// flight's true terrain.

#include "batch/Batch.h"
#include "batch/testing/ProjectRunner.h"
#include "batch/testing/SharedFlight.h"
#include "camera/CameraIntrinsics.h"
#include "core/testing/TempFolderTest.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using FileStates = std::map<std::string, std::pair<uintmax_t, fs::file_time_type>>;

// Every file under `folder` but those in `skipped` (files, or folders with
// everything in them), with its size and time, by path relative to `folder`.
FileStates filesOutside(const BPath& folder, const std::vector<BPath>& skipped) {
  FileStates files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (std::find(skipped.begin(), skipped.end(), it->path()) != skipped.end()) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file())
      files[fs::relative(it->path(), folder).string()] = {it->file_size(), it->last_write_time()};
  }
  return files;
}

class FlightStereo : public TempFolderTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sharedFlightProject().empty()) << sharedFlightError();
    project = path("flight");
    ASSERT_TRUE(copyProjectFolder(sharedFlightProject(), project));
    // The process's own folder: nothing may be written there.
    previousFolder = fs::current_path();
    fs::create_directories(path("cwd"));
    fs::current_path(path("cwd"));
  }
  void TearDown() override { fs::current_path(previousFolder); }

  BPath project;
  fs::path previousFolder;
};

TEST_F(FlightStereo, TwoPhotosTwoApartInAStripAtTheirTruePosesMatchTheTerrain) {
  const SyntheticFlight& flight = sharedFlight();
  // Photos 1 and 3 of the first strip: 60 % overlap, a 30 m baseline. The
  // matcher searches positive disparities only, which in this flight needs
  // the later photo as the left camera; given the other way round the
  // command exchanges them, so both orders meet the bar.
  struct Order {
    size_t left, right;
  };
  for (const Order order : {Order{3, 1}, Order{1, 3}}) {
    const size_t left = order.left, right = order.right;
    SCOPED_TRACE("left " + std::to_string(left) + ", right " + std::to_string(right));
    ASSERT_GT(size_t(flight.options().photosPerStrip), std::max(left, right));
    EXPECT_NEAR(flight.footprintOverlap(left, right), 0.6, 0.1);

    HeadlessProject runner(2);
    FakeLayerModelHost model;
    FakePointCloudHost pointCloud{model};
    std::string error;
    ASSERT_TRUE(runner.open(project, error)) << error;
    Scene& scene = *runner.batch().scene;
    ASSERT_EQ(scene.cameras().size(), flight.photoCount());
    ASSERT_EQ(scene.offset(), flight.sceneOffset());

    // The true lens and the true poses, in the project's frame: no structure
    // from motion needed. The stereo command undistorts the photos itself
    // (the rectifying maps hold the lens distortion), from the images folder.
    for (CameraIntrinsics& group : scene.intrinsicsGroups()) group.intrinsics = flight.intrinsics();
    for (size_t photo : {left, right}) {
      SceneCamera& camera = scene.cameras()[photo];
      ASSERT_EQ(camera.imagePath, flight.photo(photo).fileName);
      camera.rotation = flight.photo(photo).rotation;
      camera.setCentre(flight.photo(photo).centre - flight.sceneOffset());
      camera.estimated = true;
    }

    // The log of this opening grows with the command's lines.
    const BPath temp = runner.batch().getTempFolder();
    const std::vector<BPath> skipped = {temp, runner.logFile()};
    const FileStates before = filesOutside(project, skipped);
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(runner.batch().doStereoFromTwoCams(int(right), int(left)));

    // One "Stereo" layer, made current.
    std::shared_ptr<LayerPointCloud> layer;
    for (const auto& [added, current] : pointCloud.addedLayers)
      if (auto cloud = std::dynamic_pointer_cast<LayerPointCloud>(added); cloud && cloud->getName() == "Stereo") {
        EXPECT_FALSE(layer);
        EXPECT_TRUE(current);
        layer = cloud;
      }
    ASSERT_TRUE(layer);
    const osg::Vec3Array& vertices = *layer->getVertices();
    const int halfWidth = flight.options().widthPx / 2, halfHeight = flight.options().heightPx / 2;
    // The common part of the two photos is about 60 % of the halved photo.
    EXPECT_GT(vertices.size(), size_t(halfWidth * halfHeight / 4));

    // At half size a pixel of disparity is about 1 m of depth here: at least
    // 90 % of the points within 1.5 m of the true terrain.
    std::vector<double> errors;
    errors.reserve(vertices.size());
    for (const osg::Vec3& v : vertices) {
      const Eigen::Vector3d point = Eigen::Vector3d(v.x(), v.y(), v.z()) + flight.sceneOffset();
      errors.push_back(std::abs(point.z() - flight.terrainHeight(point.x(), point.y())));
    }
    const size_t near = size_t(std::count_if(errors.begin(), errors.end(), [](double e) { return e <= 1.5; }));
    const double share = errors.empty() ? 0 : double(near) / double(errors.size());
    std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
    const double median = errors.empty() ? 0 : errors[errors.size() / 2];
    std::cout << "Stereo on photos " << left << " and " << right << ": " << vertices.size() << " points, "
              << 100 * share << " % within 1.5 m of the terrain, median height error " << median << " m\n";
    EXPECT_GE(share, 0.9);

    // Nothing written outside the project's temp folder.
    for (const char* file : {"rimg1.png", "rimg2.png", "disp.png", "disp16.tif"})
      EXPECT_TRUE(fs::exists(temp / file)) << file;
    EXPECT_EQ(filesOutside(project, skipped), before);
    EXPECT_TRUE(fs::is_empty(path("cwd")));
  }
}

}  // namespace
