/*
 * Menu commands of Globals that act on the current project's Batch. Most go through
 * forwardToBatch, which gets the batch from batchForCommand with a choice for when no batch exists
 * (Silent or NeedABatch) and for when a step runs (Proceed, Skip or Refuse). It then calls a Batch
 * slot by name through Qt's meta-object system while a StepCall is held. A few commands call a
 * Batch method directly, pass an argument or read a return value. The result-layer commands store
 * the current point cloud layer through a Batch setter and save the project file, and
 * saveCurrentBatchAsTemplate writes the project file to a user-chosen YAML path under the settings
 * templates folder.
 */
#include "controller/CommandPrompts.h"
#include "controller/Globals.h"

#include "batch/Batch.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PromptService.h"
#include "core/StepCall.h"
#include "core/StringConversions.h"
#include "pointcloud/LayerPointCloud.h"

#include <QMetaObject>
#include <QStandardPaths>

namespace {

// Calls the slot `slot` (its plain name, no arguments) of the current batch,
// so that every menu reaches whatever batch is current through one object;
// the batch is held and the call is a step call (core/StepCall.h) until it
// returns.
void forwardToBatch(const Globals& globals, const char* slot, WithoutBatch without,
                    WhileStepRuns running = WhileStepRuns::Proceed) {
  // An empty pointer from batchForCommand means no call is made.
  if (const std::shared_ptr<Batch> batch = batchForCommand(globals, without, running)) {
    const StepCall call;
    // A direct connection runs the slot on this thread before invokeMethod returns, so the
    // StepCall above spans the whole slot.
    QMetaObject::invokeMethod(batch.get(), slot, Qt::DirectConnection);
  }
}

// Which result slot of the batch the current layer is to fill.
struct ResultSlot {
  // Pointer to the Batch setter that stores the layer.
  void (Batch::*assign)(const std::shared_ptr<LayerPointCloud>&);
  const char* refusal;  // logged for a layer of another kind
  // This is set for the final mesh only: a point cloud without triangles is refused.
  bool needsTriangles;
};

// The current layer made a result layer of the current batch; the project
// file is written so that the choice lasts.
void setCurrentLayerAsResult(const Globals& globals, const ResultSlot& slot) {
  const std::shared_ptr<Batch> batch = batchForCommand(globals, WithoutBatch::NeedABatch);
  if (!batch) return;
  const auto layer = std::dynamic_pointer_cast<LayerPointCloud>(globals.getCurrentLayer());
  // For example, setCurrentLayerAsFinalMesh on a point cloud without triangles logs "Need a mesh
  // layer" and changes nothing.
  if (!layer || (slot.needsTriangles && !layer->hasTriangles())) {
    LOG_ERROR(slot.refusal);
    return;
  }
  ((*batch).*slot.assign)(layer);
  std::string why;
  // The box shows the reason the write failed, as returned in why.
  if (!batch->saveProjectFile(&why))
    showWriteFailedBox("Error saving project", pathToQString(batch->getProjectFolder() / "Project.pelimbra"), why,
                       "The choice holds until the project is closed.");
}

}  // namespace

// --- Forwarders -----------------------------------------------------------------------

void Globals::bundleAdjustAsk() { forwardToBatch(*this, "bundleAdjustAsk", WithoutBatch::Silent, WhileStepRuns::Skip); }

// Like bundleAdjustAsk and alignSceneToGcp, this passes Skip while a step runs, where the other
// Silent forwarders take the default Proceed.
void Globals::alignSceneToNavigationLog() {
  forwardToBatch(*this, "alignSceneToNavigationLog", WithoutBatch::Silent, WhileStepRuns::Skip);
}

void Globals::alignSceneToGcp() { forwardToBatch(*this, "alignSceneToGcp", WithoutBatch::Silent, WhileStepRuns::Skip); }

void Globals::updateFeaturesDisplay() { forwardToBatch(*this, "updateFeaturesDisplay", WithoutBatch::Silent); }

void Globals::recalcAllTiePoints() { forwardToBatch(*this, "recalcAllTiePoints", WithoutBatch::Silent); }

void Globals::recalcAllIntrinsics() { forwardToBatch(*this, "recalcAllIntrinsics", WithoutBatch::Silent); }

void Globals::resetCamerasToLocationEstimate() {
  forwardToBatch(*this, "resetCamerasToLocationEstimate", WithoutBatch::Silent);
}

void Globals::showAverageCameraToGroundDistance() {
  forwardToBatch(*this, "showAverageCameraToGroundDistance", WithoutBatch::Silent);
}

// No StepCall is held around this call, unlike the forwarders.
void Globals::matchSelectedSFMPointToGCP() {
  // Not a slot of the batch: called directly.
  if (const std::shared_ptr<Batch> batch = batchForCommand(*this, WithoutBatch::Silent))
    batch->addGcpViewsFromSfmPoints();
}

// The slot called is exportCameraPosesAsk, whose name differs from this command's.
void Globals::exportCameraPoses() { forwardToBatch(*this, "exportCameraPosesAsk", WithoutBatch::Silent); }

void Globals::exportCameraIntrinsics() { forwardToBatch(*this, "exportCameraIntrinsicsAsk", WithoutBatch::Silent); }

// Returns false when there is no batch; otherwise the slot's bool is written into result through
// Q_RETURN_ARG.
bool Globals::initialiseFromEstimatedCameraPoses() {
  const std::shared_ptr<Batch> batch = batchForCommand(*this, WithoutBatch::Silent);
  bool result = false;
  if (batch)
    QMetaObject::invokeMethod(batch.get(), "initialiseFromEstimatedCameraPoses", Qt::DirectConnection,
                              Q_RETURN_ARG(bool, result));
  return result;
}

void Globals::calcMatchingInfo() { forwardToBatch(*this, "calcMatchingInfo", WithoutBatch::Silent); }

void Globals::removeBadViews() { forwardToBatch(*this, "removeBadViews", WithoutBatch::Silent); }

void Globals::removeInconsistentViews() { forwardToBatch(*this, "removeInconsistentViews", WithoutBatch::Silent); }

void Globals::doStereoFromTwoCams() { forwardToBatch(*this, "doStereoFromTwoCams", WithoutBatch::Silent); }

void Globals::calcAverageGpsHeightOffset() {
  forwardToBatch(*this, "calcAverageGpsHeightOffset", WithoutBatch::Silent);
}

void Globals::calc3DGcpError() { forwardToBatch(*this, "calc3DGcpError", WithoutBatch::Silent); }

// currentCameraIndex is passed to the slot as its int argument.
void Globals::selectCurrentImageCamera() {
  if (const std::shared_ptr<Batch> batch = batchForCommand(*this, WithoutBatch::NeedABatch))
    QMetaObject::invokeMethod(batch.get(), "selectCurrentImageCamera", Qt::DirectConnection,
                              Q_ARG(int, currentCameraIndex));
}

void Globals::exportDensePointCloudLayer() {
  forwardToBatch(*this, "exportDensePointCloudLayer", WithoutBatch::NeedABatch);
}

void Globals::exportGridMeshLayer() { forwardToBatch(*this, "exportGridMeshLayer", WithoutBatch::NeedABatch); }

void Globals::reTriangulateAllFeaturePoints() {
  // Passes Refuse while a step runs, as clearScene does.
  forwardToBatch(*this, "reTriangulateAllFeaturePoints", WithoutBatch::NeedABatch, WhileStepRuns::Refuse);
}

void Globals::clearScene() { forwardToBatch(*this, "clearScene", WithoutBatch::NeedABatch, WhileStepRuns::Refuse); }

// --- Result layers ----------------------------------------------------------------------

void Globals::setCurrentLayerAsDensePointCloud() {
  // A point cloud with or without triangles is accepted here and for the grid point cloud.
  setCurrentLayerAsResult(*this, {&Batch::setDensePointCloud, "Need a point cloud layer", false});
}

void Globals::setCurrentLayerAsGridPointCloud() {
  setCurrentLayerAsResult(*this, {&Batch::setGridPointCloud, "Need a point cloud layer", false});
}

void Globals::setCurrentLayerAsFinalMesh() {
  setCurrentLayerAsResult(*this, {&Batch::setFinalMesh, "Need a mesh layer", true});
}

// --- Settings templates ------------------------------------------------------------------

BPath getSettingsTemplatesFolder() {
  // The per-user writable application data folder, with a SettingsTemplates subfolder.
  return qStringToPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)) / "SettingsTemplates";
}

bool Globals::saveCurrentBatchAsTemplate() {
  const std::shared_ptr<Batch> batch = batchForCommand(*this, WithoutBatch::NeedABatch);
  if (!batch) return false;
  const BPath folder = getSettingsTemplatesFolder();
  // A folder that cannot be made is only logged; the dialog still opens with it as start path.
  if (!ensureDirectoryExists(folder)) LOG_ERROR("Can not create the folder " << quotedPathForLog(folder));
  SaveFileRequest request;
  request.caption = "Save template file";
  request.startPath = pathToQString(folder);
  request.filters = QStringList{"Yaml file (*.yml)"};
  const std::optional<SaveFileAnswer> answer = promptService().askSaveFileName(request);
  // A cancelled dialog or an empty path writes nothing and returns false.
  if (!answer || answer->path.isEmpty()) return false;
  std::string why;
  // The project file is written to the chosen path, which becomes the template.
  if (batch->saveProjectFileAs(qStringToPath(answer->path), &why)) return true;
  // On failure, the box names the chosen path and the reason in why.
  showWriteFailedBox("Error saving template", answer->path, why);
  return false;
}
