// The batch's commands that adjust a finished reconstruction again: one full
// bundle adjustment with its options (control points, ground reference,
// joining the other open batches through shared photos, jiggles), and the
// slots that run it with fixed or asked-for settings.

#include "batch/Batch.h"
#include "batch/BatchHost.h"
#include "batch/BundleAdjustmentParameters.h"
#include "batch/MainThreadCall.h"
#include "batch/ProcessingStep.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/OptionLimits.h"
#include "core/PromptService.h"
#include "georef/GroundControl.h"
#include "layers/LayerSimpleGeometry.h"
#include "scene/FloatIntPair.h"
#include "scene/Scene.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// The photo of a camera as one path, whatever form its stored image path
// has: the images folder joined with it (an absolute one unchanged),
// forward slashes, normalised.
BPath fullImagePath(const BPath& imagesFolder, const SceneCamera& camera) {
  std::string stored = camera.imagePath.string();
  std::replace(stored.begin(), stored.end(), '\\', '/');
  return resolvePath(imagesFolder, BPath(stored)).lexically_normal();
}

// (camera of `self`, camera of `other`) for every estimated camera of
// `other` whose photo is that of an estimated camera of `self`, in the
// order of `other`'s cameras.
SharedCameraPairs findSharedCameras(const Batch& self, const Batch& other) {
  std::map<BPath, size_t> ownByPath;
  const std::vector<SceneCamera>& own = self.scene->cameras();
  const BPath ownImages = self.getImagesFolder();
  for (size_t i = 0; i < own.size(); ++i)
    if (own[i].estimated) ownByPath.emplace(fullImagePath(ownImages, own[i]), i);
  SharedCameraPairs shared;
  const std::vector<SceneCamera>& theirs = other.scene->cameras();
  const BPath otherImages = other.getImagesFolder();
  for (size_t j = 0; j < theirs.size(); ++j) {
    if (!theirs[j].estimated) continue;
    const auto hit = ownByPath.find(fullImagePath(otherImages, theirs[j]));
    if (hit != ownByPath.end()) shared.emplace_back(hit->second, j);
  }
  return shared;
}

}  // namespace

void Batch::fullBundleAdjustment(CalibrationOptions::CalibrationModel model, bool useGcp, size_t minViews,
                                 bool align, double* cameraJiggleM, double* tiePointJiggleM, bool join) {
  // Without a scene nothing happens, and a running step also refuses the adjustment; both cases
  // return before any view is removed.
  if (!scene || refuseWhileStepRuns()) return;
  // With useGcp off, control points start out null, but joining below can still build a set from
  // the shared photos alone.
  std::shared_ptr<GroundControl> controlPoints = useGcp ? groundControl : nullptr;

  // Outlier views are dropped before the adjustment, so they carry no weight in it, and dropped
  // again after it with the same threshold.
  removeOutlierViews(options.sfm.removal_threshold);

  std::vector<floatIntPair> groundMatches;
  bool useGroundMatches = false;
  // Ground matches are passed only when the option is on, a ground reference layer exists and
  // updateGroundReferenceMatch reports true; otherwise the refinement gets null.
  if (options.sfm.useSRTMInBundleAdjustment && groundReferenceLayer)
    useGroundMatches = scene->updateGroundReferenceMatch(groundReferenceLayer->getVertices(), groundMatches, 5.0,
                                                         nullptr);

  // Both masks are taken before jiggling and joining: every estimated camera varies, and the
  // all-false mask, one entry per camera, holds none constant.
  const CameraMask variableCameras = scene->getEstimatedCameraMask();
  const CameraMask constantCameras(scene->getNumCameras(), false);

  if (join) {
    for (const std::shared_ptr<Batch>& other : batchHost().batches()) {
      if (!other || other.get() == this || !other->scene) continue;
      // A batch without matching on either side stops the whole adjustment, not only this join;
      // the outlier removal above has already run by then.
      if (!matchingDone || !other->matchingDone) {
        LOG_ERROR("Features not loaded - can not do joint feature bundle adjust");
        return;
      }
      const SharedCameraPairs shared = findSharedCameras(*this, *other);
      if (shared.empty()) {
        LOG_INFO("No shared cameras between batches");
        continue;
      }
      // Each join works on a copy, so the batch's own control points stay.
      controlPoints =
          controlPoints ? std::make_shared<GroundControl>(*controlPoints) : std::make_shared<GroundControl>();
      // Whether the shared features were added is only logged; the control-point set is passed to
      // the refinement either way.
      if (scene->addSharedCameraFeaturesToGcp(controlPoints, shared, imageFeatures, other->scene.get(),
                                              other->imageFeatures, options.sfm.joinControlPointScale))
        LOG_INFO("Using joined control points");
      else
        LOG_WARN("Not using joined control points");
    }
  }

  if (cameraJiggleM) {
    scene->jiggleCameraPositions(*cameraJiggleM);
    // Blocking, so the jiggled cameras are shown before the long refinement starts.
    callSlotInMainThreadBlocking(this, "updateCamerasDisplay");
  }
  if (tiePointJiggleM) jiggleFeaturePoints(*tiePointJiggleM);

  // A failure is only logged: outlier removal, retriangulation, alignment and the save still run.
  if (!scene->refineInternal(options, options.sfm.inlier_threshold, variableCameras, constantCameras,
                             int(options.sfm.iterations), model, controlPoints, true, true, true, minViews,
                             useGroundMatches ? &groundMatches : nullptr))
    LOG_WARN("************Full bundle adjustment failed!***************");

  removeOutlierViews(options.sfm.removal_threshold);
  // Retriangulation runs only for a minimum of 3 views or more; with the dialog's default of 2 it
  // is skipped.
  if (minViews >= 3) scene->reTriangulateFeaturePoints(2, minViews);
  // bundleAdjustAsk passes false, so only callers that ask for it align.
  if (align) scene->alignSceneToNavigationLog(true);

  LOG_INFO("Analysis after refinement:");
  scene->printCameraStats();
  updateSceneViews();
  // The scene is saved even after a failed refinement.
  saveScene();
}

bool Batch::bundleAdjustSceneUsingGcp() {
  // Returns true whatever the adjustment did.
  fullBundleAdjustment(options.calibration.main_model, true);
  return true;
}

void Batch::fixedFocalLengthBundleAdjust() { fullBundleAdjustment(options.calibration.main_model, false); }

bool Batch::bundleAdjustSceneUsingGcpAsk() {
  // This is tested before the scene check, so a running step refuses without showing the warning
  // box.
  if (refuseWhileStepRuns()) return false;
  if (!scene || !groundControl) {
    showWarningBox("No GCP's", "You have no Ground Control Points");
    return false;
  }
  NumberRequest request;
  request.title = "GCP pull strength";
  request.label =
      "This controls how hard to pull toward the GCP's. If you pull too hard you can tear the scene apart. Too soft "
      "and the scene won't move much (range from 0.1 - 50.0) is good";
  request.value = options.sfm.gcp_pull_weight;
  // The option's own range (OptionLimits.h), as the project file keeps it.
  const NumberLimit limit = optionLimit("sfm", "gcp_pull_weight");
  request.minimum = limit.least;
  request.maximum = limit.most;
  request.decimals = 3;
  const std::optional<double> weight = promptService().askNumber(request);
  // A cancelled prompt returns false and changes neither the option nor the scene.
  if (!weight) return false;
  // The weight is stored in options before the run, which hands options to the refinement.
  options.sfm.gcp_pull_weight = *weight;
  fullBundleAdjustment(options.calibration.main_model, true);
  return true;
}

bool Batch::bundleAdjustAsk() {
  if (!scene || refuseWhileStepRuns()) return false;
  // The two flags decide what the dialog offers: the SRTM choice only with a ground reference
  // layer, joining only when more than one batch is open.
  BundleAdjustmentRequest request(groundReferenceLayer != nullptr, batchHost().batches().size() > 1);
  request.parameters.initFromConfiguration(options, groundControl != nullptr);
  if (!promptService().askDialog(request)) return false;
  const BundleAdjustmentParameters chosen = request.parameters;
  // The answers are stored and the project file saved before the adjustment, so they are kept even
  // if the adjustment fails.
  chosen.storeInConfiguration(options);
  saveProjectFile();

  // These are local copies because fullBundleAdjustment takes non-const pointers.
  double cameraJiggleM = chosen.cameraJiggleM;
  double tiePointJiggleM = chosen.tiePointJiggleM;
  // A model outside Metric..Full falls back to main_model, the same value storeInConfiguration
  // left in place for it.
  const CalibrationOptions::CalibrationModel model =
      chosen.calibrationModel >= CalibrationOptions::Metric && chosen.calibrationModel <= CalibrationOptions::Full
          ? static_cast<CalibrationOptions::CalibrationModel>(chosen.calibrationModel)
          : options.calibration.main_model;
  // A negative minViews is clamped to 0 (for example, -1 becomes 0). With jiggle off, both
  // pointers are null and nothing is perturbed.
  fullBundleAdjustment(model, chosen.useGcp, size_t(std::max(chosen.minViews, 0)), false,
                       chosen.jiggle ? &cameraJiggleM : nullptr, chosen.jiggle ? &tiePointJiggleM : nullptr,
                       chosen.joinBatches);
  return true;
}
