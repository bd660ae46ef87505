// The dense step with the real dense matcher: a small block of rendered,
// distortion-free photos of a known terrain goes through the step (image
// list, part folder, tools/mmvs from the bin folder, reading back with the
// part's offset, saving), and the dense cloud lies on the terrain.

#include "SyntheticPart.h"
#include "batch/tests/DenseProjectTest.h"
#include "camera/ImageFile.h"
#include "batch/DensePointCloud.h"
#include "core/FileUtils.h"
#include "core/LogPath.h"
#include "core/MadeFrom.h"
#include "core/testing/LogCapture.h"
#include "layers/results/LayerMvsPoints.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PlyFiles.h"
#include "scene/Scene.h"

#include <osg/Geode>
#include <osg/Geometry>

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class DenseStepWithMmvs : public DenseProjectTest {
 protected:
  DenseStepWithMmvs() : DenseProjectTest(PELIMBRA_MMVS) { batch.options.mvs.level = 1; }

  // The rendered part's photos in the project's undistorted folder and a
  // scene of its cameras (offset (1000, 2000, 0), which is also the world
  // offset, as when the project is opened).
  SyntheticPart makeProject() {
    SyntheticPart part = makeSyntheticPart(project.string(), smallPartOptions(640, 1));
    fs::remove_all(project / "mvs");  // the step prepares its own work folder
    Scene& scene = *batch.scene;
    const Eigen::Vector3d sceneOffset(1000, 2000, 0);
    scene.setOffset(sceneOffset);
    model.setOffset(sceneOffset);
    Intrinsics lens(part.options.width, part.options.height);
    lens.focalX = lens.focalY = part.options.focalPx;
    scene.intrinsicsGroups().emplace_back(QStringLiteral("Lens"), lens, lens);
    for (size_t i = 0; i < part.centres.size(); ++i) {
      SceneCamera camera;
      camera.imagePath = "photo " + std::to_string(i + 1) + ".jpg";
      camera.imageWidth = part.options.width;
      camera.imageHeight = part.options.height;
      camera.rotation = part.rotations[i];
      camera.setCentre(part.centres[i] - sceneOffset);
      camera.estimated = true;
      scene.cameras().push_back(camera);
    }
    return part;
  }

  // The share of the dense layer's points within `tolerance` metres
  // (vertically) of the terrain.
  double shareOnTerrain(const SyntheticPart& part, double tolerance) const {
    const osg::Vec3Array& vertices = *batch.denseLayer->getVertices();
    size_t near = 0;
    for (const osg::Vec3& v : vertices) {
      const Eigen::Vector3d world = Eigen::Vector3d(v.x(), v.y(), v.z()) + model.offset;
      if (std::abs(world.z() - part.terrain.height(world.x(), world.y())) < tolerance) ++near;
    }
    return vertices.empty() ? 0 : double(near) / double(vertices.size());
  }

};

// The matcher's lines say which program wrote them and carry no log level of
// their own: the program's log gives each its level once ("INFO - mmvs: ..."),
// never "INFO - INFO - ...".
void expectMatcherLinesWithoutLevel(const std::string& output) {
  size_t matcherLines = 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    for (const char* level : {"TRACE - ", "DEBUG - ", "INFO - ", "WARN - ", "ERROR - ", "FATAL - "})
      EXPECT_EQ(line.find(level), std::string::npos);
    if (line.rfind("mmvs: ", 0) == 0) ++matcherLines;
  }
  EXPECT_NE(output.find("mmvs: Reference 1 of "), std::string::npos) << output;
  EXPECT_GE(matcherLines, 4u) << output;
}

TEST_F(DenseStepWithMmvs, PlyAndPatchResultsLieOnTheTerrain) {
  const SyntheticPart part = makeProject();
  for (bool patch : {false, true}) {
    SCOPED_TRACE(patch ? "patch files" : "PLY files");
    fs::remove_all(project / "mvs");
    batch.denseLayer.reset();
    batch.options.mvs.usePatchFile = patch;
    LogCapture log;
    // The runner copies the matcher's output to our standard output, which
    // the program logs line by line at INFO.
    testing::internal::CaptureStdout();
    const bool ran = batch.doDensePointCloud();
    const std::string matcherOutput = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ran);
    expectMatcherLinesWithoutLevel(matcherOutput);
    EXPECT_EQ(std::dynamic_pointer_cast<LayerMvsPoints>(batch.denseLayer) != nullptr, patch);
    ASSERT_GT(batch.denseLayer->getVertices()->size(), 1000u);
    EXPECT_GT(shareOnTerrain(part, 0.5), 0.95);

    // Saved in world coordinates.
    const BPath file = batch.getDensePointCloudFile();
    EXPECT_EQ(file.extension(), patch ? ".patch" : ".ply");
    ASSERT_TRUE(fs::exists(file));
    if (!patch) {
      const osg::ref_ptr<osg::Geode> saved = readPlyGeode(file, false, nullptr, false, nullptr);
      ASSERT_TRUE(saved);
      const osg::Vec3Array* vertices =
          dynamic_cast<const osg::Vec3Array*>(saved->getDrawable(0)->asGeometry()->getVertexArray());
      ASSERT_TRUE(vertices);
      EXPECT_EQ(vertices->size(), batch.denseLayer->getVertices()->size());
    }
  }
}

// An undistorted photo that cannot be read (cut short, or not an image)
// failed the matcher on every run: the step undistorts it again from its
// photo, saying so in one WARN and nothing at ERROR, the parts left run once
// more, and the step completes; a run without that photo's original fails
// naming it.
TEST_F(DenseStepWithMmvs, ADamagedUndistortedPhotoIsUndistortedAgain) {
  const SyntheticPart part = makeProject();
  // The photos the undistorted ones come from (a lens without distortion
  // leaves them as they are), under the names the cameras store.
  const BPath undistorted = batch.getUndistortedFolder();
  for (size_t i = 0; i < part.centres.size(); ++i) {
    SceneCamera& camera = batch.scene->cameras()[i];
    camera.imagePath = "photo " + std::to_string(i + 1) + ".png";
    fs::create_directories(batch.getImagesFolder());
    fs::copy_file(undistorted / ("photo_" + std::to_string(i + 1) + ".png"), batch.getImagesFolder() / camera.imagePath);
  }
  std::ofstream(undistorted / "UndistortionDone.txt");
  struct Case {
    const char* name;
    void (*damage)(const BPath&);
  };
  const Case cases[] = {
      {"cut short", [](const BPath& file) { fs::resize_file(file, fs::file_size(file) / 2); }},
      {"not an image", [](const BPath& file) { std::ofstream(file, std::ios::binary | std::ios::trunc) << "damaged"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project / "mvs");
    batch.denseLayer.reset();
    const BPath damaged = undistorted / "photo_2.png";
    c.damage(damaged);
    LogCapture log;
    testing::internal::CaptureStdout();
    const bool ran = batch.doDensePointCloud();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ran);
    // What the step recovers from is one WARN saying what it does; the
    // matcher's own line says what it met, at INFO.
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")),
              QStringList{"WARN - Undistorting again: 1 undistorted files can not be read (1: \"photo_2.png\")"})
        << log.lines().join("\n").toStdString();
    EXPECT_TRUE(log.containsPart("INFO - mmvs: ")) << log.lines().join("\n").toStdString();
    EXPECT_TRUE(batch.isUndistortionDone());
    EXPECT_FALSE(readImageFile(damaged, cv::IMREAD_COLOR).empty());
    ASSERT_TRUE(batch.denseLayer);
    ASSERT_GT(batch.denseLayer->getVertices()->size(), 1000u);
    EXPECT_GT(shareOnTerrain(part, 0.5), 0.95);
    EXPECT_TRUE(fs::exists(batch.getDensePointCloudFile()));
  }

  // Its original gone as well: the undistortion names it, and the step fails.
  fs::remove_all(project / "mvs");
  fs::remove(batch.getImagesFolder() / "photo 2.png");
  fs::resize_file(undistorted / "photo_2.png", fs::file_size(undistorted / "photo_2.png") / 2);
  LogCapture log;
  testing::internal::CaptureStdout();
  const bool ran = batch.doDensePointCloud();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(log.contains("WARN - Undistorting again: 1 undistorted files can not be read (1: \"photo_2.png\")"));
  EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Can not undistort " +
                                                  quotedPathForLog(batch.getImagesFolder() / "photo 2.png") +
                                                  ": the file does not exist")));
  EXPECT_TRUE(log.contains("ERROR - Undistortion failed for 1 of 6 photos; see the messages above"));
  EXPECT_FALSE(batch.isUndistortionDone());
}

// A cloud made before the scene changed (a bundle adjustment moved a
// camera, a transform moved the offset) is made again when the dense step
// runs over it, with one WARN naming it and what changed, and it is byte for
// byte the cloud that a run from scratch makes on the changed scene.
TEST_F(DenseStepWithMmvs, ACloudOfAnEarlierSceneIsMadeAgainAsFromScratch) {
  makeProject();
  const auto run = [this] {
    batch.denseLayer.reset();
    testing::internal::CaptureStdout();
    const bool ran = batch.doDensePointCloud();
    testing::internal::GetCapturedStdout();
    return ran;
  };
  ASSERT_TRUE(run());
  const BPath cloud = batch.getDensePointCloudFile();
  const std::string before = readFileText(cloud);
  ASSERT_FALSE(before.empty());

  // The offset moves by (2, 0, 1) m, the cameras keeping their world
  // positions, and one camera moves by 3 cm.
  Scene& scene = *batch.scene;
  const Eigen::Vector3d shift(2, 0, 1);
  for (SceneCamera& camera : scene.cameras()) camera.setCentre(camera.getCentre() - shift);
  scene.setOffset(scene.offset() + shift);
  scene.cameras()[1].setCentre(scene.cameras()[1].getCentre() + Eigen::Vector3d(0.03, 0, 0));
  EXPECT_EQ(describeInputs(batch.densePointCloudChanges()), "cameras and offset");

  std::string remade;
  {
    LogCapture log;
    ASSERT_TRUE(run());
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
              "WARN - The dense point cloud " + quotedPathForLog(cloud) +
                  " was made from other cameras and offset than this run's: making it again");
    remade = readFileText(cloud);
  }
  EXPECT_TRUE(batch.densePointCloudChanges().empty());
  EXPECT_TRUE(remade != before);

  // From scratch on the changed scene.
  fs::remove_all(project / "mvs");
  fs::remove(cloud);
  fs::remove(densePointCloudRecordFile(cloud));
  ASSERT_TRUE(run());
  EXPECT_TRUE(readFileText(cloud) == remade) << "the cloud made again differs from one made from scratch";
}

}  // namespace
