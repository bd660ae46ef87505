// The main window's processing commands: one slot per step of the current
// batch, the mesh and combined-orthophoto commands, cancelling the running
// step and the refresh of the Processing menu.
#include "app/MainWindow.h"

#include "batch/Batch.h"
#include "batch/OrthoImageType.h"
#include "batch/OrthoStep.h"
#include "controller/Globals.h"
#include "core/Log.h"
#include "core/PromptService.h"
#include "core/StepCall.h"
#include "core/widgets/ActionFactory.h"
#include "core/widgets/BackgroundProcess.h"

#include <QAction>

bool MainWindow::runStepOnCurrentBatch(const std::function<bool(Batch&)>& step) {
  // The batch stays alive until its step has returned, and a close asked
  // meanwhile waits for that.
  const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (!batch) {
    LOG_WARN("No batch selected");
    return false;
  }
  const StepCall call;
  return step(*batch);
}

bool MainWindow::doFeatureDetection() {
  return runStepOnCurrentBatch([](Batch& batch) {
    if (!batch.checkPhotosBeforeProcessing()) return false;
    return batch.doFeatureDetection();
  });
}

void MainWindow::doFeatureMatching() {
  runStepOnCurrentBatch([](Batch& batch) { return batch.doFeatureMatching(); });
}

void MainWindow::doStructureFromMotion() {
  runStepOnCurrentBatch([](Batch& batch) {
    batch.options.general.processSelectedImagesOnly = false;
    batch.options.general.adjacentImagesOnly = false;
    return batch.doStructureFromMotion();
  });
}

void MainWindow::doStructureFromMotionSelection() {
  runStepOnCurrentBatch([](Batch& batch) {
    batch.options.general.processSelectedImagesOnly = true;
    return batch.doStructureFromMotionMinimal();
  });
}

void MainWindow::doStructureFromMotionAdjacent() {
  runStepOnCurrentBatch([](Batch& batch) {
    batch.options.general.adjacentImagesOnly = true;
    return batch.doStructureFromMotionMinimal();
  });
}

void MainWindow::doStructureFromMotion2() {
  runStepOnCurrentBatch([](Batch& batch) { return batch.doStructureFromMotion2(); });
}

void MainWindow::undistortImages() {
  runStepOnCurrentBatch([](Batch& batch) { return batch.undistortImages(); });
}

void MainWindow::undistortImagesAndDoDensePointCloud() {
  runStepOnCurrentBatch([](Batch& batch) { return batch.undistortImagesAndDoDensePointCloud(); });
}

void MainWindow::doDensePointCloud() {
  runStepOnCurrentBatch([](Batch& batch) { return batch.doDensePointCloud(); });
}

void MainWindow::doDenseToGrid() {
  runStepOnCurrentBatch([](Batch& batch) { return batch.doDenseToGrid(); });
}

void MainWindow::doGridToSmoothMesh() {
  runStepOnCurrentBatch([](Batch& batch) { return batch.doGridToSmoothMesh(); });
}

void MainWindow::doOrthos() {
  runStepOnCurrentBatch([](Batch& batch) { return batch.doOrthos(); });
}

void MainWindow::doCombineOrthos() {
  runStepOnCurrentBatch([](Batch& batch) {
    // The step refuses an image type the scene does not have, or without a
    // placed photo, in the log; the window shows it in a box too.
    std::string refusal;
    if (batch.scene && !isImageTypeOfScene(*batch.scene, batch.options.output.currentRenderType, &refusal)) {
      showWarningBox(kOrthosRefusedTitle, QString::fromStdString(refusal));
      return false;
    }
    return batch.doCombineOrthos();
  });
}

bool MainWindow::generateCombinedBatchOrthos() {
  const StepCall call;
  return Batch::doCombinedBatchOrthos();
}

void MainWindow::generate3DMesh() {
  if (const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch()) {
    const StepCall call;
    batch->generate3DMesh();
  }
}

void MainWindow::cancelBackgroundProcessing() {
  if (BackgroundProcess* process = getGlobals()->heldBackgroundProcess()) process->cancel();
}

void MainWindow::updateProcessingMenu() {
  Globals* globals = getGlobals();
  const bool running = globals->getCurrentBatch() && globals->heldBackgroundProcess() != nullptr;
  if (cancelProcessingAction) cancelProcessingAction->setEnabled(running);
}
