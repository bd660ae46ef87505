#pragma once
// Test support for the controller's commands on the current batch: a
// fixture that makes a batch current (a plain one, or one whose scene has
// cameras in a row and tie points, in a project folder of the test), holds
// a background process on request, and releases the batches afterwards.

#include "EditingCommandTestSupport.h"

#include "batch/Batch.h"
#include "core/widgets/BackgroundProcess.h"
#include "layers/results/LayerCameras.h"
#include "layers/results/tests/TestScenes.h"
#include "scene/Scene.h"

#include <QMetaObject>

#include <memory>
#include <vector>

class BatchCommandTest : public EditingCommandTest {
 protected:
  void SetUp() override {
    EditingCommandTest::SetUp();
    log.clear();  // the controller's start-up lines
  }
  void TearDown() override {
    releaseProcess();
    g->batches.clear();
    g->currentBatchIndex = -1;
    EditingCommandTest::TearDown();
  }

  // Makes `batch` the one current batch, its project folder <root>/project.
  template <class B>
  std::shared_ptr<B> makeCurrent(std::shared_ptr<B> batch) {
    batch->projectFolder = root() / "project";
    std::filesystem::create_directories(batch->projectFolder);
    g->batches = {batch};
    g->currentBatchIndex = 0;
    return batch;
  }

  // A current batch whose scene has `cameras` estimated cameras 10 m apart
  // along x and one tie point per camera pair below them, with its
  // structure-from-motion layer.
  std::shared_ptr<Batch> useSceneBatch(size_t cameras = 3) {
    const std::shared_ptr<Batch> batch = makeCurrent(std::make_shared<Batch>());
    batch->scene = rowOfCameras(cameras);
    for (size_t i = 0; i + 1 < cameras; ++i)
      addTiePoint(*batch->scene, Eigen::Vector3d(10.0 * double(i) + 5, 1, 50), {i, i + 1});
    batch->updateSfmLayer();
    return batch;
  }

  static std::vector<Eigen::Vector3d> tiePointsOf(const Batch& batch) {
    std::vector<Eigen::Vector3d> points;
    for (const TiePoint& point : batch.scene->tiePoints()) points.push_back(point.position);
    return points;
  }

  // The controller holds a background process until the test ends.
  void holdProcess() {
    g->holdBackgroundProcess(new BackgroundProcess);
    processHeld_ = true;
  }
  void releaseProcess() {
    if (processHeld_) g->deleteBackgroundProcess(true);
    processHeld_ = false;
  }

  void run(const char* command) { ASSERT_TRUE(QMetaObject::invokeMethod(g, command)) << command; }

  static constexpr const char* kRefusal = "WARN - Another background process is already running";

 private:
  bool processHeld_ = false;
};
