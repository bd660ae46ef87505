/*
 * Tests how the batch saves its scene and builds its display layers. saveScene writes to
 * getSceneFile() or a given path, creating missing parent folders, and fails without a scene.
 * updateSfmLayer first adds a cameras layer, then an SfM layer once the scene has tie points, each
 * made current through the point-cloud host. callSlotInMainThreadBlocking carries such a call from
 * a worker thread to the GUI thread and waits for it. Saving also keeps or removes the round-state
 * file beside the scene file, depending on the bytes written.
 */
#include "batch/Batch.h"
#include "batch/MainThreadCall.h"
#include "batch/SfmRoundState.h"

#include "FakeBatchHost.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "layers/results/LayerCameras.h"
#include "layers/results/LayerFeaturePoints.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Records the thread each layer was added on.
class ThreadRecordingPointCloudHost : public FakePointCloudHost {
 public:
  using FakePointCloudHost::FakePointCloudHost;
  // Records the calling thread before forwarding, so a test can check which thread each layer was
  // added on.
  void addLayer(std::shared_ptr<Layer> layer, bool makeCurrent) override {
    addThreads.push_back(QThread::currentThread());
    FakePointCloudHost::addLayer(std::move(layer), makeCurrent);
  }
  std::vector<QThread*> addThreads;
};

class BatchSceneSaving : public TempFolderTest {
 protected:
  // The generator's true scene (estimated photos with tie points) or, with
  // `withTiePoints` false, its starting scene (photos only).
  void useSyntheticScene(bool withTiePoints) {
    const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
    // The chosen scene is copied into a new shared Scene, so each call replaces the batch's scene
    // rather than changing the generator's output.
    batch.scene = std::make_shared<Scene>(withTiePoints ? survey.trueScene : survey.startingScene);
  }

  FakeLayerModelHost model;
  ThreadRecordingPointCloudHost pointCloud{model};
  FakeBatchHost host;
  Batch batch;
};

TEST_F(BatchSceneSaving, SavingIntoAMissingFolderCreatesItAndReadsBack) {
  useSyntheticScene(true);
  batch.projectFolder = path("project");
  // The default scene path lies inside a project folder that does not exist yet; a successful save
  // also clears the modified flag.
  ASSERT_TRUE(batch.saveScene());
  EXPECT_TRUE(std::filesystem::is_regular_file(batch.getSceneFile()));
  EXPECT_FALSE(batch.isSceneModified());

  const BPath nested = path("a") / "b" / "Copy.MivuScene";
  ASSERT_TRUE(batch.saveScene(nested));
  Scene loaded;
  ASSERT_TRUE(loaded.load(nested, path("images"), path("project")));
  EXPECT_EQ(loaded.getNumCameras(), batch.scene->getNumCameras());
  EXPECT_EQ(loaded.getNumTiePoints(), batch.scene->getNumTiePoints());
}

TEST_F(BatchSceneSaving, SavingFailsWithoutSceneOrWhereNoFolderCanBeMade) {
  write("blocker", "a file, not a folder");
  // "blocker" is a regular file, so no folder can be created at that path and the save fails.
  EXPECT_FALSE(batch.saveScene(path("blocker") / "Scene.MivuScene"));
  batch.scene.reset();
  // With no scene the save fails before writing anything, and no file is left behind.
  EXPECT_FALSE(batch.saveScene(path("Scene.MivuScene")));
  EXPECT_FALSE(std::filesystem::exists(path("Scene.MivuScene")));
}

TEST_F(BatchSceneSaving, CamerasLayerFirstThenSfmLayerOnceTiePointsExist) {
  useSyntheticScene(false);
  pointCloud.vertexBuffers = true;
  LogCapture log;
  // The starting scene has photos but no tie points, so only the cameras layer may appear.
  batch.updateSfmLayer();
  EXPECT_TRUE(log.contains("INFO - UpdateSfmLayer"));
  ASSERT_NE(batch.camerasLayer, nullptr);
  EXPECT_EQ(batch.camerasLayer->getName(), "CamerasLayer");
  EXPECT_EQ(batch.sfmLayer, nullptr);
  ASSERT_EQ(pointCloud.addedLayers.size(), 1u);
  EXPECT_EQ(pointCloud.addedLayers[0].first, batch.camerasLayer);
  EXPECT_TRUE(pointCloud.addedLayers[0].second);  // as the current layer

  const std::shared_ptr<LayerCameras> cameras = batch.camerasLayer;
  // Swapping in the scene with tie points lets the next call add the SfM layer while keeping the
  // same cameras layer object.
  useSyntheticScene(true);
  batch.updateSfmLayer();
  EXPECT_EQ(batch.camerasLayer, cameras);
  ASSERT_NE(batch.sfmLayer, nullptr);
  EXPECT_EQ(batch.sfmLayer->getName(), "SfmLayer");
  EXPECT_EQ(batch.sfmLayer->getScene(), batch.scene);
  ASSERT_EQ(pointCloud.addedLayers.size(), 2u);
  EXPECT_EQ(pointCloud.addedLayers[1].first, batch.sfmLayer);
  EXPECT_TRUE(pointCloud.addedLayers[1].second);

  // A second call makes nothing new.
  const std::shared_ptr<LayerFeaturePoints> tiePoints = batch.sfmLayer;
  batch.updateSfmLayer();
  EXPECT_EQ(batch.sfmLayer, tiePoints);
  EXPECT_EQ(batch.camerasLayer, cameras);
  EXPECT_EQ(pointCloud.addedLayers.size(), 2u);
}

TEST_F(BatchSceneSaving, RefreshWithoutItsLayerOrSceneDoesNothing) {
  useSyntheticScene(true);
  // updateFeaturesDisplay does not create the SfM layer when it is missing; only updateSfmLayer
  // does that.
  batch.updateFeaturesDisplay();
  EXPECT_EQ(batch.sfmLayer, nullptr);
  EXPECT_TRUE(pointCloud.addedLayers.empty());

  batch.scene.reset();
  LogCapture log;
  batch.updateSfmLayer();
  EXPECT_FALSE(log.contains("INFO - UpdateSfmLayer"));
  EXPECT_EQ(batch.camerasLayer, nullptr);
  EXPECT_TRUE(pointCloud.addedLayers.empty());
}

TEST_F(BatchSceneSaving, AWorkThreadReachesTheRefreshOnTheGuiThreadAndWaitsForIt) {
  useSyntheticScene(true);
  std::atomic<bool> returned{false};
  std::atomic<bool> layersSeenOnReturn{false};
  // The worker's call blocks until the GUI thread has run the slot. layersSeenOnReturn shows that
  // both layers already existed when the call returned.
  std::unique_ptr<QThread> worker(QThread::create([&] {
    const bool called = callSlotInMainThreadBlocking(&batch, "updateSfmLayer");
    layersSeenOnReturn = called && pointCloud.addThreads.size() == 2;
    returned = true;
  }));
  worker->start();
  while (!returned) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker->wait();
  EXPECT_TRUE(layersSeenOnReturn);
  ASSERT_EQ(pointCloud.addThreads.size(), 2u);
  // Both layers were added on the application's main thread, not on the worker.
  for (QThread* thread : pointCloud.addThreads) EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST_F(BatchSceneSaving, ACallOnTheGuiThreadRunsDirectly) {
  useSyntheticScene(false);
  // Called on the GUI thread itself, the slot runs at once without any event loop.
  EXPECT_TRUE(callSlotInMainThreadBlocking(&batch, "updateSfmLayer"));
  EXPECT_NE(batch.camerasLayer, nullptr);
  LogCapture log;
  // An unknown slot and a null object each fail and log one line, hence exactly two lines.
  EXPECT_FALSE(callSlotInMainThreadBlocking(&batch, "noSuchSlot"));
  EXPECT_FALSE(callSlotInMainThreadBlocking(nullptr, "updateSfmLayer"));
  EXPECT_EQ(log.lines().size(), 2);
}

// A save of the scene file that writes the very bytes a round state names
// (a paused run's scene saved by Start Processing) keeps that state; a save
// of other bytes removes it; a save elsewhere leaves it.
TEST_F(BatchSceneSaving, ASaveKeepsOnlyTheRoundStateOfTheBytesItWrites) {
  useSyntheticScene(true);
  batch.projectFolder = path("project");
  std::filesystem::create_directories(batch.getSceneFile().parent_path());
  // The state's values only need to survive the round trip, since the checks compare whole states
  // for equality.
  const SfmRoundState round = {"full", 2, true, 987654321ull, 48271u, {2}};
  ASSERT_TRUE(saveSceneWithRoundState(*batch.scene, batch.getSceneFile(), round));
  const BPath stateFile = sfmRoundStateFile(batch.getSceneFile());

  LogCapture log;
  ASSERT_TRUE(batch.saveScene());
  EXPECT_EQ(sfmRoundStateOfSceneFile(batch.getSceneFile()), round);
  ASSERT_TRUE(batch.saveScene(path("elsewhere.MivuScene")));
  EXPECT_EQ(sfmRoundStateOfSceneFile(batch.getSceneFile()), round);
  // Removing a camera's views changes the scene, so the next save writes different bytes and the
  // state file must go.
  batch.scene->removeViewsOfCameras({0});
  ASSERT_TRUE(batch.saveScene());
  EXPECT_FALSE(std::filesystem::exists(stateFile));
  EXPECT_TRUE(log.lines().filter("WARN").isEmpty());
}

}  // namespace
