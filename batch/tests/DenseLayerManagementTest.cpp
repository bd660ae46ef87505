/*
 * Tests how a Batch handles its dense point cloud layer and related layers: saving in the format
 * that matches the layer's class, replacing the slot with a blank patch layer, finishing a dense
 * run, the precondition for smoothing, exports, and the dense dialog with its name checks. The
 * fixture registers the file writers and creates a project folder. Fakes for the app controller,
 * layer model, point cloud host, batch host and prompts record what the batch does, and the tests
 * assert against those records and the files on disk.
 */
#include "batch/Batch.h"

#include "FakeBatchHost.h"
#include "batch/DensePointCloudRequest.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "core/widgets/BackgroundProcess.h"
#include "layers/results/LayerMvsPoints.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudFileWriters.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// Builds a plain cloud of the given number of vertices at (i, 1, 2), so layers of different sizes
// can be told apart.
std::shared_ptr<LayerPointCloud> cloudOf(int points) {
  auto layer = std::make_shared<LayerPointCloud>(true, false, false, true);
  for (int i = 0; i < points; ++i) layer->addVertex(osg::Vec3(float(i), 1, 2), false);
  return layer;
}

class DenseLayers : public TempFolderTest {
 protected:
  DenseLayers() {
    // Writers are registered before any save, so saving and exporting can find a format.
    registerPointCloudFileWriters();
    project = path("proj");
    // The project's point cloud folder exists before the tests write into it.
    fs::create_directories(project / "PointCloudsAndMeshes");
    batch.projectFolder = project;
  }

  FakeAppController controller{1};
  FakeLayerModelHost model;
  FakePointCloudHost pointCloud{model};
  FakeBatchHost host;
  ScriptedPromptService prompts;
  BPath project;
  // Declared last, so it is built after the fakes and destroyed before them.
  Batch batch;
};

TEST_F(DenseLayers, SavingPicksTheFormatOfTheLayersClass) {
  // Returns false when there is no dense layer to save.
  EXPECT_FALSE(batch.saveDensePointCloudLayer());

  struct Case {
    const char* name;
    bool patchLayer;
    const char* optionBefore;
    const char* optionAfter;
  };
  // The option's extension follows the layer's class: a patch layer gets .patch, a plain layer
  // gets .ply.
  const Case cases[] = {
      {"patch layer over a .ply option", true, "Dense.ply", "Dense.patch"},
      {"plain layer over a .patch option", false, "Dense.patch", "Dense.ply"},
      {"plain layer keeps .ply", false, "Dense.ply", "Dense.ply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project / "PointCloudsAndMeshes");
    fs::create_directories(project / "PointCloudsAndMeshes");
    batch.options.mvs.DensePointCloudFile = BPath("PointCloudsAndMeshes") / c.optionBefore;
    if (c.patchLayer) {
      batch.createBlankMvsPointLayer();
      batch.denseLayer->addVertex(osg::Vec3(1, 2, 3), false);
    } else {
      batch.denseLayer = cloudOf(2);
    }
    EXPECT_TRUE(batch.saveDensePointCloudLayer());
    EXPECT_EQ(batch.options.mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes") / c.optionAfter);
    EXPECT_TRUE(fs::exists(project / "PointCloudsAndMeshes" / c.optionAfter));
    // The old file exists only when the name did not change, so saving never writes under the old
    // extension.
    EXPECT_EQ(fs::exists(project / "PointCloudsAndMeshes" / c.optionBefore), std::string(c.optionBefore) == c.optionAfter);
  }
}

TEST_F(DenseLayers, BlankPatchLayerReplacesTheSlot) {
  const std::shared_ptr<LayerPointCloud> old = cloudOf(3);
  batch.denseLayer = old;
  batch.createBlankMvsPointLayer();
  // The slot now holds an empty patch layer tied to the batch's scene.
  auto blank = std::dynamic_pointer_cast<LayerMvsPoints>(batch.denseLayer);
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->getScene(), batch.scene);
  EXPECT_EQ(blank->getVertices()->size(), 0u);
  EXPECT_TRUE(host.removedLayers.empty());  // the old layer stays listed
}

TEST_F(DenseLayers, FinishingADenseRun) {
  struct Case {
    bool cancelled;
    int sideBar;
    size_t hidden;
  };
  // A cancelled run sets side bar state 3 and hides nothing; a finished one sets state 4 and
  // leaves only the dense layer visible.
  const Case cases[] = {{true, 3, 0}, {false, 4, 1}};
  batch.denseLayer = cloudOf(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancelled);
    host.sideBarStates.clear();
    host.onlyVisibleLayers.clear();
    pointCloud.addedLayers.clear();
    // A process is held again in each case because finishing deletes it, as the delete count and
    // the null held process show.
    controller.holdBackgroundProcess(new BackgroundProcess);
    const int deletes = controller.deleteCalls;
    LogCapture log;
    batch.finishDensePointCloud(c.cancelled);
    EXPECT_TRUE(log.contains("INFO - Making MvsLayer visible"));
    ASSERT_EQ(pointCloud.addedLayers.size(), 1u);
    EXPECT_EQ(pointCloud.addedLayers[0].first, batch.denseLayer);
    EXPECT_TRUE(pointCloud.addedLayers[0].second);
    EXPECT_EQ(controller.deleteCalls, deletes + 1);
    EXPECT_EQ(controller.heldBackgroundProcess(), nullptr);
    EXPECT_EQ(host.sideBarStates, std::vector<int>{c.sideBar});
    ASSERT_EQ(host.onlyVisibleLayers.size(), c.hidden);
    if (c.hidden) {
      // Neither owner_before is true, so both pointers share one control block, meaning they refer
      // to the same layer.
      EXPECT_TRUE(!host.onlyVisibleLayers[0].owner_before(batch.denseLayer) &&
                  !batch.denseLayer.owner_before(host.onlyVisibleLayers[0]));
    }
  }
  // One quitting check per finish call.
  EXPECT_EQ(host.quittingChecks, 2);
}

TEST_F(DenseLayers, SmoothingNeedsADenseLayer) {
  prompts.answerQuestion(PromptButton::Ok);
  EXPECT_FALSE(batch.applySmart3dSmoothing());
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Can't Smart 3D Smooth");
  EXPECT_EQ(prompts.questions[0].text, "No Dense Point Cloud layer loaded");
  EXPECT_EQ(prompts.questions[0].icon, PromptQuestion::Icon::Warning);

  batch.denseLayer = cloudOf(4);
  LogCapture log;
  EXPECT_TRUE(batch.applySmart3dSmoothing());
  // The plain cloud has no normals, so the command returns true but logs this instead of
  // smoothing; no new question box is shown.
  EXPECT_TRUE(log.contains("INFO - Layer need normals to perform smart3dSmoothing"));
  EXPECT_EQ(prompts.questions.size(), 1u);
}

TEST_F(DenseLayers, ExportsAskForTheirOwnLayer) {
  // With no layers, both exports return false without asking for a file name.
  EXPECT_FALSE(batch.exportDensePointCloudLayer());
  EXPECT_FALSE(batch.exportGridMeshLayer());
  EXPECT_TRUE(prompts.saveFileRequests.empty());

  batch.mHeightGridLayer = cloudOf(2);
  batch.mHeightGridLayer->setFilename(project / "PointCloudsAndMeshes" / "GridPointCloud.ply");
  batch.mFinalMeshLayer = cloudOf(3);
  batch.mFinalMeshLayer->setFilename(project / "PointCloudsAndMeshes" / "FinalMesh.ply");
  batch.denseLayer = cloudOf(4);
  batch.denseLayer->setFilename(project / "PointCloudsAndMeshes" / "DensePointCloud.ply");

  prompts.cancelSaveFileName();
  EXPECT_FALSE(batch.exportGridMeshLayer());
  ASSERT_EQ(prompts.saveFileRequests.size(), 1u);
  // The grid mesh export starts at the final mesh layer's file, not the height grid's.
  EXPECT_EQ(prompts.saveFileRequests[0].startPath,
            QString::fromStdString((project / "PointCloudsAndMeshes" / "FinalMesh.ply").string()));

  // The mesh itself is written.
  std::vector<std::pair<QString, std::string>> types;
  batch.mFinalMeshLayer->getSaveTypes(types);
  // Picks the .tin type from the layer's own save types and answers with its filter label, so the
  // mesh is written in that format.
  const auto tin = std::find_if(types.begin(), types.end(), [](const auto& t) { return t.second == ".tin"; });
  ASSERT_NE(tin, types.end());
  prompts.answerSaveFileName(QString::fromStdString(path("mesh.tin").string()), tin->first);
  EXPECT_TRUE(batch.exportGridMeshLayer());
  EXPECT_TRUE(fs::exists(path("mesh.tin")));
  // A successful export renames the exported layer to the new path; the height grid keeps its own.
  EXPECT_EQ(batch.mFinalMeshLayer->getFilename(), path("mesh.tin"));
  EXPECT_EQ(batch.mHeightGridLayer->getFilename(), project / "PointCloudsAndMeshes" / "GridPointCloud.ply");

  prompts.cancelSaveFileName();
  EXPECT_FALSE(batch.exportDensePointCloudLayer());
  EXPECT_EQ(prompts.saveFileRequests.back().startPath,
            QString::fromStdString((project / "PointCloudsAndMeshes" / "DensePointCloud.ply").string()));
}

TEST_F(DenseLayers, DenseDialogWritesItsAnswers) {
  batch.options.mvs.DensePointCloudFile = BPath("PointCloudsAndMeshes") / "First.ply";
  prompts.answerDialog<DensePointCloudRequest>([](DensePointCloudRequest& request) {
    EXPECT_EQ(request.answer.layerName, "DensePointCloud");  // a free name, whatever the current file
    EXPECT_EQ(request.answer.wsize, 7u);
    request.answer.minNumImages = 3;
    request.answer.level = 9;  // beyond the choice: the last level
    request.answer.csize = 2;
    request.answer.threshold = 0.6;
    request.answer.wsize = 8;  // not offered: 7
    request.answer.maxAngle = 10;
    request.answer.useNoiseReduction = false;
    request.answer.useSparse = true;
    request.answer.useOnlySelectedCameras = true;
    request.answer.layerName = "My cloud";
    return true;
  });
  EXPECT_TRUE(batch.doDensePointCloudDialog());
  EXPECT_EQ(prompts.dialogNames, QStringList{"DensePointCloudDialog"});
  const MvsOptions& mvs = batch.options.mvs;
  EXPECT_EQ(mvs.minNumImages, 3u);
  // The level of 9 is beyond the choices, so it is stored as 5, the last level.
  EXPECT_EQ(mvs.level, 5u);
  EXPECT_EQ(mvs.csize, 2u);
  EXPECT_EQ(mvs.threshold, 0.6);
  EXPECT_EQ(mvs.wsize, 7u);
  EXPECT_EQ(mvs.maxAngle, 10);
  EXPECT_FALSE(mvs.useNoiseReduction);
  EXPECT_TRUE(mvs.useSparse);
  EXPECT_TRUE(mvs.useOnlySelectedCameras);
  // The layer name becomes the file stem, with .patch added.
  EXPECT_EQ(mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes") / "My cloud.patch");
  EXPECT_TRUE(fs::exists(project / "Project.pelimbra"));
  EXPECT_EQ(batch.getDensePointCloudStem(), "My cloud");

  // Refused names, a cancel, and a running step change nothing.
  for (const char* name : {"../out", "a/b", "", "x..y"}) {
    SCOPED_TRACE(name);
    prompts.answerDialog<DensePointCloudRequest>([name](DensePointCloudRequest& request) {
      request.answer.layerName = name;
      request.answer.minNumImages = 9;
      return true;
    });
    LogCapture log;
    EXPECT_FALSE(batch.doDensePointCloudDialog());
    EXPECT_TRUE(log.containsPart("is not a plain file name"));
    EXPECT_EQ(mvs.minNumImages, 3u);
    EXPECT_EQ(mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes") / "My cloud.patch");
  }
  prompts.cancelDialog();
  EXPECT_FALSE(batch.doDensePointCloudDialog());
  prompts.cancelDialog();
  // A cancelled dialog stops the combined command before any undistorted images are written.
  EXPECT_FALSE(batch.undistortImagesAndDoDensePointCloud());
  EXPECT_FALSE(fs::exists(project / "undistorted"));

  controller.holdBackgroundProcess(new BackgroundProcess);
  const int asked = prompts.dialogNames.size();
  LogCapture log;
  // With a process held, the dialog is not opened and nothing is logged.
  EXPECT_FALSE(batch.doDensePointCloudDialog());
  EXPECT_EQ(prompts.dialogNames.size(), asked);
  EXPECT_TRUE(log.lines().isEmpty());
  // Releases the held process at the end of the test.
  controller.deleteBackgroundProcess(true);
}

}  // namespace
