// The batch's commands that clean and inspect its scene outside the
// processing steps: each calls one scene or tie-point layer operation and
// refreshes what shows the result.

#include "batch/Batch.h"
#include "batch/MainThreadCall.h"
#include "batch/ProcessingStep.h"
#include "core/Log.h"
#include "core/PromptService.h"
#include "layers/results/LayerFeaturePoints.h"
#include "scene/CameraToGroundDistance.h"
#include "scene/Scene.h"

#include <optional>
#include <vector>

namespace {

// Tie points with this many views or more are never re-triangulated by the
// cleaning commands (in effect: no upper limit).
constexpr size_t kAnyViewCount = 9999999;

}  // namespace

// Each scene command here starts by checking for a scene and refuseWhileStepRuns, so no command
// changes the scene while a processing step is working on it; this one passes the angle in degrees
// through and refreshes only the feature display.
void Batch::removeLowAngleViews(double angleDeg) {
  if (!scene || refuseWhileStepRuns()) return;
  scene->removeLowAngleViews(angleDeg);
  updateFeaturesDisplay();
}

void Batch::removeBadViews() {
  if (!scene || refuseWhileStepRuns()) return;
  // Bad views are judged with the batch options and a default-constructed CameraMask.
  scene->removeBadViews(options, CameraMask());
  updateFeaturesDisplay();
}

void Batch::removeFeatureViewsWithDuplicateCameras() {
  if (!scene || refuseWhileStepRuns()) return;
  scene->removeFeatureViewsWithDuplicateCameras();
  updateFeaturesDisplay();
}

void Batch::removeInconsistentViews() {
  if (!scene || refuseWhileStepRuns()) return;
  // The estimated camera indices are collected once, before any removal, and the inconsistent
  // views are then removed for each of those cameras in turn.
  std::vector<size_t> estimated;
  scene->getEstimatedCameraIndices(estimated);
  for (const size_t camera : estimated) scene->removeInconsistantViews(int(camera));
  updateFeaturesDisplay();
}

void Batch::removeOutlierViews(double thresholdPx) {
  if (!scene || refuseWhileStepRuns()) return;
  scene->removeOutlierViews(thresholdPx);
  // Unlike the view removals above, this refreshes every scene view rather than only the feature
  // display.
  updateSceneViews();
}

bool Batch::recalcAllTiePoints() {
  if (!scene || refuseWhileStepRuns()) return false;
  // Recalculating tie points needs the matcher left by feature matching; without one it warns and
  // returns false before touching the scene.
  if (!featureMatcher) {
    LOG_WARN("Need to do feature matching first");
    return false;
  }
  scene->recalcAllTiePoints(imageFeatures, *featureMatcher);
  updateSfmLayer();
  return true;
}

void Batch::reTriangulateAllFeaturePoints() {
  if (!scene || refuseWhileStepRuns()) return;
  // kAnyViewCount is passed as the upper view bound, so no tie point is skipped for having too
  // many views.
  scene->reTriangulateFeaturePoints(2, kAnyViewCount);
  updateSceneViews();
}

bool Batch::resetCamerasToLocationEstimate() {
  if (!scene || refuseWhileStepRuns()) return false;
  // The tie points are re-triangulated only when the reset succeeds; a failed reset returns false
  // without re-triangulating or refreshing.
  if (!scene->resetCamerasToLocationEstimate()) return false;
  scene->reTriangulateFeaturePoints(2, kAnyViewCount);
  updateSceneViews();
  return true;
}

void Batch::clearScene() {
  if (!scene || refuseWhileStepRuns()) return;
  scene->clearScene();
  updateSceneViews();
}

bool Batch::initialiseFromEstimatedCameraPoses() {
  if (!scene || refuseWhileStepRuns()) return false;
  // With no camera estimated yet, the intrinsics go back to their initial values before the scene
  // is initialised from the estimated poses.
  if (scene->getNumEstimatedCameras() == 0) scene->resetIntrinsicsToInitial();
  if (!scene->initialiseFromEstimatedCameraPoses()) return false;
  // The layer refresh is requested by slot name through callSlotInMainThreadBlocking rather than
  // called directly.
  callSlotInMainThreadBlocking(this, "updateSfmLayer");
  return true;
}

bool Batch::recalcAllIntrinsics() {
  if (!scene || refuseWhileStepRuns()) return false;
  if (!featureMatcher) {
    LOG_WARN("Need to do feature matching first");
    return false;
  }
  return scene->recalcAllIntrinsics(imageFeatures, *featureMatcher);
}

void Batch::jiggleFeaturePoints(double amountM) {
  if (!scene || refuseWhileStepRuns()) return;
  scene->jiggleFeaturePoints(amountM);
  // As in the other jiggle command, the display refresh is requested by slot name through
  // callSlotInMainThreadBlocking.
  callSlotInMainThreadBlocking(this, "updateCamerasDisplay");
}

void Batch::jiggleCameraPositions(double amountM) {
  if (!scene || refuseWhileStepRuns()) return;
  scene->jiggleCameraPositions(amountM);
  callSlotInMainThreadBlocking(this, "updateCamerasDisplay");
}

void Batch::pushPullCameraHeight() {
  if (!scene || refuseWhileStepRuns()) return;
  // The offset may be negative or positive, from -2147483647 to 2147483647 with one decimal, and
  // starts at 0; a cancelled prompt returns no value and leaves the cameras where they are.
  NumberRequest request;
  request.title = "Move cameras up by";
  request.label = "Move cameras up by";
  request.value = 0;
  request.minimum = -2147483647;
  request.maximum = 2147483647;
  request.decimals = 1;
  const std::optional<double> dz = promptService().askNumber(request);
  if (!dz) return;
  scene->pushPullCameraHeight(*dz);
  updateSfmLayer();
}

void Batch::pushPullFocalLength() {
  if (!scene) return;
  LOG_ERROR("Not supported at the moment");
}

void Batch::showAverageCameraToGroundDistance() {
  if (!scene) return;
  CameraToGroundDistance distance;
  scene->calcCameraToGroundDistance(distance);
}

bool Batch::showReprojectionError() {
  // The marks of the control points are rewritten from the views.
  if (!scene || refuseWhileStepRuns()) return false;
  scene->updateGcpViews(groundControl, gcpCameraViews);
  // The refinement uses the batch's structure-from-motion inlier threshold, the post-processor
  // iteration count (converted to int) and model, and the ground control just updated.
  scene->refineEstimatedCameras(options, options.sfm.inlier_threshold, int(options.postProcessor.iterations),
                                options.postProcessor.model, groundControl, true, false, true, 2, nullptr);
  return true;
}

void Batch::selectFeaturesWith2SelectedCams() {
  // Without a structure-from-motion layer there is nothing to select and the call does nothing.
  if (sfmLayer) sfmLayer->selectFeaturesWith2SelectedCams();
}

void Batch::selectFeaturesWithHighScale() {
  if (sfmLayer) sfmLayer->selectFeaturesWithHighScale();
}
