// A project whose dense cloud was made, closed and opened again through the
// controller: the project file names the file the dense step wrote, so the
// reopened project finds its dense cloud and offers the grid step; also when
// a later dense run did not finish.
#include "ControllerTestSupport.h"

#include "batch/Batch.h"
#include "batch/DensePointCloud.h"
#include "batch/DensePointCloudRequest.h"
#include "camera/ImageFile.h"
#include "camera/Undistorter.h"
#include "core/Configuration.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "layers/LayerUnloaded.h"
#include "pointcloud/PointCloudFileWriters.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

class DenseProjectReopening : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
    registerPointCloudFileWriters();
    denseStepRunnerSettings().matcher = PELIMBRA_FAKE_MMVS;
    denseStepRunnerSettings().completionPoll = std::chrono::milliseconds(20);
  }
  void TearDown() override {
    denseStepRunnerSettings() = MvsRunnerSettings();
    ControllerTest::TearDown();
  }
};

}  // namespace

TEST_F(DenseProjectReopening, TheDenseCloudIsThereAfterReopening) {
  struct Case {
    const char* name;
    bool usePatchFile;
    bool useSparse;
    const char* written;  // the dense file the step writes
  };
  const Case cases[] = {
      {"the matcher's PLY files", false, false, "DensePointCloud.ply"},
      {"the matcher's patch files", true, false, "DensePointCloud.patch"},
      {"the sparse points", false, true, "DensePointCloud.ply"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetGlobalsForTests();
    ScriptedPromptService prompts;
    Globals* g = getGlobals();
    AttachedMainWindow window;
    const BPath folder = root() / "projects" / ("p" + std::to_string(++n));

    // A new project with an estimated block of photos.
    ASSERT_TRUE(g->createBatchFolder(folder, BPath()));
    const std::shared_ptr<Batch> batch = g->getCurrentBatch();
    SyntheticSceneOptions block = flightBlockOptions(2, 12);
    block.groundPointsPerPhoto = 60;
    batch->scene = std::make_shared<Scene>(makeSyntheticScene(block).trueScene);
    batch->options.mvs.usePatchFile = c.usePatchFile;
    ASSERT_TRUE(batch->saveScene());

    // The dense dialog accepted as it proposes (its name gets ".patch"),
    // then the dense step.
    prompts.answerDialog<DensePointCloudRequest>([&](DensePointCloudRequest& request) {
      request.answer.useNoiseReduction = false;
      request.answer.useSparse = c.useSparse;
      return true;
    });
    ASSERT_TRUE(batch->doDensePointCloudDialog());
    EXPECT_EQ(batch->options.mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes") / "DensePointCloud.patch");
    LogCapture log;
    ASSERT_TRUE(batch->doDensePointCloud()) << log.lines().join("\n").toStdString();
    const BPath written = folder / "PointCloudsAndMeshes" / c.written;
    ASSERT_TRUE(fs::is_regular_file(written));

    // Exit, then open the project again.
    ASSERT_TRUE(g->closeAll());
    window.calls.clear();
    Batch* reopened = g->openBatchYmlFile(folder / "Project.pelimbra");
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->getDensePointCloudFile(), written);
    EXPECT_TRUE(reopened->densePointCloudFileExists());
    // Stage 4: the dense side bar, whose grid step is open once the dense
    // file exists.
    EXPECT_EQ(reopened->getDenseStage(), 4);
    EXPECT_NE(std::find(window.calls.begin(), window.calls.end(), "setSideBarState 4"), window.calls.end());
    // The dense cloud is listed, to be loaded when asked for.
    const bool listed = std::any_of(g->layers.begin(), g->layers.end(), [&](const std::shared_ptr<Layer>& layer) {
      return dynamic_cast<LayerUnloaded*>(layer.get()) && layer->getFilename() == written;
    });
    EXPECT_TRUE(listed);
    ASSERT_TRUE(g->closeAll());
  }
}

// The program killed during a dense run started under a new name: the dense
// dialog saved the project before the run (the helpers on other machines
// find the run's work folder by it), and nothing under the new name was
// written. Opened again, the project shows the dense cloud, grid and mesh it
// has, at the dense stage, and says at WARN that the run is unfinished and
// how to resume it; done so, the run ends and its file is the project's.
TEST_F(DenseProjectReopening, AKilledRunUnderANewNameLeavesTheProjectItsProductsAndIsTold) {
  resetGlobalsForTests();
  ScriptedPromptService prompts;
  Globals* g = getGlobals();
  AttachedMainWindow window;
  const BPath folder = root() / "projects" / "killed";
  ASSERT_TRUE(g->createBatchFolder(folder, BPath()));
  const std::shared_ptr<Batch> batch = g->getCurrentBatch();
  SyntheticSceneOptions block = flightBlockOptions(2, 12);
  block.groundPointsPerPhoto = 60;
  batch->scene = std::make_shared<Scene>(makeSyntheticScene(block).trueScene);
  ASSERT_TRUE(batch->saveScene());
  // A finished undistortion: every undistorted photo and lens mask, then its marker.
  fs::create_directories(batch->getUndistortedFolder());
  std::set<int> groups;
  for (const SceneCamera& camera : batch->scene->cameras()) {
    const BPath photo = batch->getUndistortedFolder() / undistortedImageName(camera.imagePath);
    fs::create_directories(photo.parent_path());
    ASSERT_TRUE(writeImageFile(photo, cv::Mat(12, 16, CV_8UC3, cv::Scalar(40, 90, 140))));
    groups.insert(camera.intrinsicsGroup);
  }
  for (const int group : groups)
    ASSERT_TRUE(writeImageFile(batch->getUndistortedFolder() / ("mask" + std::to_string(group) + ".png"),
                               cv::Mat(12, 16, CV_8UC1, cv::Scalar(255))));
  std::ofstream(batch->getUndistortedFolder() / "UndistortionDone.txt");

  // A finished dense run, its grid and mesh.
  prompts.answerDialog<DensePointCloudRequest>([](DensePointCloudRequest& request) {
    request.answer.useNoiseReduction = false;
    return true;
  });
  ASSERT_TRUE(batch->undistortImagesAndDoDensePointCloud());
  const BPath dense = folder / "PointCloudsAndMeshes" / "DensePointCloud.ply";
  ASSERT_EQ(batch->getDensePointCloudFile(), dense);
  for (const BPath& file : {batch->getGridPointCloudFile(), batch->getFinalMeshFile()})
    std::ofstream(file) << readFileText(dense);

  // A run under a new name, killed once the dialog saved the project: the
  // program ends without a word.
  prompts.answerDialog<DensePointCloudRequest>([](DensePointCloudRequest& request) {
    request.answer.useNoiseReduction = false;
    request.answer.layerName = "Dense2";
    return true;
  });
  ASSERT_TRUE(batch->doDensePointCloudDialog());
  {
    Configuration stored;
    ASSERT_TRUE(stored.loadYaml(folder / "Project.pelimbra"));
    EXPECT_EQ(stored.mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes") / "Dense2.patch");
  }
  ASSERT_TRUE(g->closeAll());

  LogCapture log;
  window.calls.clear();
  Batch* reopened = g->openBatchYmlFile(folder / "Project.pelimbra");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->getDensePointCloudFile(), dense);
  EXPECT_TRUE(reopened->densePointCloudFileExists());
  EXPECT_TRUE(reopened->gridPointCloudFileExists());
  EXPECT_TRUE(reopened->finalMeshFileExists());
  EXPECT_EQ(reopened->getDenseStage(), 4);
  EXPECT_NE(std::find(window.calls.begin(), window.calls.end(), "setSideBarState 4"), window.calls.end());
  for (const BPath& file : {dense, reopened->getGridPointCloudFile(), reopened->getFinalMeshFile()}) {
    const bool listed = std::any_of(g->layers.begin(), g->layers.end(), [&](const std::shared_ptr<Layer>& layer) {
      return dynamic_cast<LayerUnloaded*>(layer.get()) && layer->getFilename() == file;
    });
    EXPECT_TRUE(listed) << file;
    EXPECT_FALSE(reopened->getLayerFileTag(file).isEmpty()) << file;
  }
  EXPECT_TRUE(log.containsPart("WARN - A dense point cloud run is unfinished: \"Dense2\""))
      << log.lines().join("\n").toStdString();
  EXPECT_TRUE(log.containsPart("To resume it, generate the dense point cloud again under the name \"Dense2\""));
  // The helpers on other machines still find the run's work folder.
  EXPECT_EQ(reopened->getDensePointCloudStem(), "Dense2");

  // Resumed as the message says: the dialog proposes the run's name.
  std::optional<QString> proposed;
  prompts.answerDialog<DensePointCloudRequest>([&proposed](DensePointCloudRequest& request) {
    proposed = request.answer.layerName;
    request.answer.useNoiseReduction = false;
    return true;
  });
  ASSERT_TRUE(reopened->undistortImagesAndDoDensePointCloud()) << log.lines().join("\n").toStdString();
  EXPECT_EQ(proposed, "Dense2");
  EXPECT_EQ(reopened->getDensePointCloudFile(), folder / "PointCloudsAndMeshes" / "Dense2.ply");
  EXPECT_FALSE(reopened->unfinishedDenseRun());
  EXPECT_EQ(readFileText(folder / "Project.pelimbra").find("FinishedDensePointCloudFile"), std::string::npos);
  ASSERT_TRUE(g->closeAll());
}
