// The dense layer after (or during) its creation: the blank patch layer,
// saving it in the format of its class, the end of a dense run in the user
// interface, smoothing, exports, and the dense dialog.

#include "batch/Batch.h"

#include "core/FileUtils.h"
#include "batch/BatchHost.h"
#include "batch/DensePointCloud.h"
#include "batch/DensePointCloudRequest.h"
#include "batch/ProcessingStep.h"
#include "core/AppController.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/MadeFrom.h"
#include "core/PlainName.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "layers/LayerModelHost.h"
#include "layers/results/LayerMvsPoints.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudHost.h"

#include <algorithm>
#include <optional>
#include <sstream>

void Batch::createBlankMvsPointLayer() {
  denseLayer = std::make_shared<LayerMvsPoints>(scene, pointCloudHost().enableVertexBuffers(), true);
}

bool Batch::saveDensePointCloudLayer() {
  if (!denseLayer) return false;
  const Eigen::Vector3d offset = globalOffsetOrZero();
  const auto patchLayer = std::dynamic_pointer_cast<LayerMvsPoints>(denseLayer);
  // The file in the layer's format becomes the project's once written.
  BPath file = getDensePointCloudFile();
  file.replace_extension(patchLayer ? ".patch" : ".ply");
  if (file.has_parent_path()) ensureDirectoryExists(file.parent_path());
  const bool saved = patchLayer ? patchLayer->savePatchFile(file, &offset) : denseLayer->savePly(file, &offset);
  if (saved) setDensePointCloudFile(file);
  return saved;
}

void Batch::finishDensePointCloud(bool cancelled) {
  BatchHost& host = batchHost();
  if (denseLayer && host.showDenseCloud()) {
    LOG_INFO("Making MvsLayer visible");
    const std::vector<std::shared_ptr<Layer>> listed = pointCloudHost().layers();
    if (std::find(listed.begin(), listed.end(), denseLayer) == listed.end()) pointCloudHost().addLayer(denseLayer, true);
  }
  if (AppController* controller = appController()) controller->deleteBackgroundProcess(cancelled);
  if (cancelled) {
    host.setSideBarState(3);
  } else {
    host.setSideBarState(4);
    host.hideAllLayersExcept(denseLayer);
  }
  host.checkForQuitting();
}

bool Batch::applySmart3dSmoothing() {
  if (denseLayer) {
    denseLayer->smart3dSmoothing(10, 1.0, false, nullptr);
    return true;
  }
  showWarningBox("Can't Smart 3D Smooth", "No Dense Point Cloud layer loaded");
  return false;
}

bool Batch::exportDensePointCloudLayer() { return denseLayer && denseLayer->saveAsk(); }

bool Batch::exportGridMeshLayer() { return mFinalMeshLayer && mFinalMeshLayer->saveAsk(); }

QString Batch::proposedDensePointCloudName() const {
  // An unfinished run is resumed under its own name (its work folder keeps
  // the parts it finished), unless it goes on elsewhere: then a free name
  // other than its own.
  const std::optional<BPath> unfinished = unfinishedDenseRun();
  if (unfinished && !unfinishedDenseRunHolder()) return pathToQString(unfinished->stem());
  const QString runningElsewhere = unfinished ? pathToQString(unfinished->stem()) : QString();
  // The run writes ".ply" or ".patch": a name free under both, so that OK
  // never replaces a finished cloud (as the grid and mesh dialogs).
  const auto taken = [this, &runningElsewhere](const QString& name) {
    return entryExists(getPointCloudsAndMeshesFile(name, ".patch")) ||
           entryExists(getPointCloudsAndMeshesFile(name, ".ply")) || name == runningElsewhere;
  };
  QString proposed = QStringLiteral("DensePointCloud");
  for (int n = 2; taken(proposed); ++n) proposed = QString("DensePointCloud_%1").arg(n);
  return proposed;
}

bool Batch::tellDenseCloudOfEarlierScene(const QString& proposed, std::string* told) const {
  const std::vector<std::string> changed = densePointCloudChanges();
  if (changed.empty()) return false;
  const QString name = proposed.isEmpty() ? proposedDensePointCloudName() : proposed;
  std::ostringstream message;
  if (const std::string fault = densePointCloudRecordFault(*this); !fault.empty())
    message << "The dense point cloud " << quotedPathForLog(getDensePointCloudFile()) << " is not used (" << fault
            << "): generate it again (the dense dialog proposes \"" << qStringToStdString(name) << "\")";
  else
    message << "The dense point cloud " << quotedPathForLog(getDensePointCloudFile()) << " was made from other "
            << describeInputs(changed) << " than today's scene: generate it again (the dense dialog proposes \""
            << qStringToStdString(name) << "\")";
  LOG_WARN(message.str());
  if (told) *told = message.str();
  return true;
}

bool Batch::doDensePointCloudDialog() {
  if (isBackgroundProcessRunning()) return false;
  const QString proposed = proposedDensePointCloudName();
  // A cloud of an earlier scene (the side bar stands at the dense step for
  // it) is told once, as the dialog comes to make it again.
  // The dialog is of the window (side bar and menu): the message shows in
  // a box before it, not only in the log.
  std::string told;
  if (tellDenseCloudOfEarlierScene(proposed, &told))
    showWarningBox(kDenseCloudOfEarlierSceneTitle, QString::fromStdString(told));
  DensePointCloudRequest request(options.mvs, proposed);
  if (!promptService().askDialog(request)) return false;
  const DensePointCloudAnswer& answer = request.answer;
  const std::string name = qStringToStdString(answer.layerName);
  if (name.empty() || name == "." || !isPlainName(name)) {
    LOG_WARN("The dense point cloud name \"" << name << "\" is not a plain file name; nothing changed");
    return false;
  }
  MvsOptions& mvs = options.mvs;
  mvs.minNumImages = answer.minNumImages;
  mvs.level = uint64_t(std::clamp(answer.level, 0, 5));
  mvs.csize = answer.csize;
  mvs.threshold = answer.threshold;
  const uint64_t windowSizes[] = {5, 7, 9, 11, 13};
  mvs.wsize = std::find(std::begin(windowSizes), std::end(windowSizes), answer.wsize) != std::end(windowSizes)
                  ? answer.wsize
                  : 7;
  mvs.maxAngle = answer.maxAngle;
  mvs.useNoiseReduction = answer.useNoiseReduction;
  mvs.useSparse = answer.useSparse;
  mvs.useOnlySelectedCameras = answer.useOnlySelectedCameras;
  startDenseRun(getPointCloudsAndMeshesFolder() / (name + ".patch"));
  saveProjectFile();
  return true;
}
