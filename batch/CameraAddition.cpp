// One attempt to grow the reconstruction by new cameras: one at a time by
// resection while the intrinsics groups are small, then every camera that
// resection accepts at once, with partial adjustments around the new cameras
// and full ones at the checkpoints.

#include "batch/Batch.h"
#include "batch/SfmCandidateMask.h"
#include "batch/SfmTiePointViews.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "features/FeatureMatcher.h"
#include "scene/Scene.h"

#include <QString>

#include <algorithm>
#include <cstdint>

namespace {

// While the largest intrinsics group has fewer estimated cameras than this,
// cameras are added one at a time.
constexpr size_t bootstrapCameras = 6;
// Iterations of the partial adjustment around one bootstrap camera.
constexpr int partialBootstrapIterations = 30;
// Outlier threshold (pixels) of the cleaning after new cameras.
constexpr double newCameraOutlierPx = 5000.0;
// Snapshots of the growing scene are saved above this many cameras.
constexpr size_t snapshotAboveCameras = 20;

}  // namespace

// Returns true when at least one camera was added and false when none was. The bootstrap path adds
// one camera; the other path adds every camera the search accepts.
bool Batch::ConnectCams2() {
  const size_t estimatedBefore = scene->getNumEstimatedCameras();
  const std::shared_ptr<CameraMask> mask = sfmCandidateMask(*scene, options.general.processSelectedImagesOnly,
                                                            options.general.adjacentImagesOnly);
  std::vector<std::vector<int>> before;
  // The return value is the size of the largest intrinsics group. `before` keeps each group's
  // cameras for the checkpoint test after the addition.
  const size_t longest = scene->getEstimatedCamerasByIntrinsicsGroup(before);
  const SfmOptions& sfm = options.sfm;
  const FeatureMatcher& matcher = *featureMatcher;

  if (longest < bootstrapCameras) {
    // The starting value is an identity rotation with zero translation; the same variable is then
    // handed to addCameraToScene.
    CameraPose12 pose{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    int camera = scene->addCamerasByResection(imageFeatures, matcher, estimatedBefore, pose, sfm.num_ransac_iterations,
                                              sfm, options.logging, mask.get());
    if (camera == -1) {
      // The retry is skipped once the scene holds 6 estimated cameras in total, even if no group
      // has 6. For example, two groups of 3 give a longest of 3 but a total of 6, so the function
      // returns false.
      if (scene->getNumEstimatedCameras() >= bootstrapCameras) return false;
      LOG_INFO("Failed to find next camera. Recalc all tie points, and try again");
      // One retry after all tie points are recalculated and bad and low-angle views are removed.
      scene->recalcAllTiePoints(imageFeatures, matcher);
      scene->removeBadViews(options, CameraMask());
      scene->removeLowAngleViews(sfm.minFeatureAngle);
      camera = scene->addCamerasByResection(imageFeatures, matcher, estimatedBefore, pose, sfm.num_ransac_iterations,
                                            sfm, options.logging, mask.get());
    }
    if (camera < 0) return false;
    addCameraToScene(camera, pose);
    finishBootstrapAddition();
    return true;
  }

  CameraMask added;
  const int count =
      scene->findNewTiePoints(imageFeatures, matcher, added, sfm.num_ransac_iterations, sfm, options.logging, mask.get());
  // With nothing found, it returns before any cleaning or adjustment.
  if (count == 0) return false;
  LOG_INFO("Adding " << count << " camera poses");
  scene->removeLowAngleViews(sfm.minFeatureAngle);
  scene->removeOutlierViews(newCameraOutlierPx);
  scene->removeBadViews(options, CameraMask());
  scene->removeFeatureViewsWithDuplicateCameras();
  // This is computed after the cleaning and used by both the partial and the full adjustment
  // below.
  const bool use3DGps = scene->autoAlignToNavigationLog();

  CameraMask neighbours;
  scene->growCameraSet(added, neighbours, false);
  LOG_INFO("ConnectCams2: " << std::count(neighbours.begin(), neighbours.end(), true));
  // The added cameras vary while the grown neighbours stay constant; the partial run always uses
  // the Metric model, and a failure is only logged.
  if (!scene->refineInternal(options, sfm.inlier_threshold, added, neighbours, int(sfm.iterations),
                             CalibrationOptions::Metric, nullptr, true, true, use3DGps, minViewsPerTiePoint, nullptr))
    LOG_WARN("************Parital bundle adjustment failed!***************");

  // A checkpoint is passed when a group's count climbs over one of its values.
  std::vector<std::vector<int>> after;
  scene->getEstimatedCamerasByIntrinsicsGroup(after);
  bool checkpointPassed = false;
  // A group missing from `before` counts as 0 there. With a checkpoint of 10, a group going from 8
  // to 12 passes it, while one going from 10 to 12 does not.
  for (size_t group = 0; group < after.size(); ++group) {
    const int countBefore = group < before.size() ? int(before[group].size()) : 0;
    const int countAfter = int(after[group].size());
    for (const int value : fullBundleCheckpoints)
      if (countBefore < value && value <= countAfter) checkpointPassed = true;
  }
  if (checkpointPassed) {
    LOG_INFO("*** Doing full bundle adjustment ***");
    if (!scene->refineEstimatedCameras(options, sfm.inlier_threshold, int(sfm.iterations),
                                       options.calibration.main_model, nullptr, true, true, use3DGps,
                                       minViewsPerTiePoint, nullptr))
      LOG_WARN("************Full bundle adjustment failed!***************");
    scene->removeBadViews(options, CameraMask());
    scene->removeLowAngleViews(sfm.minFeatureAngle);
    const size_t estimated = scene->getNumEstimatedCameras();
    // The snapshot name is zero-padded to 4 digits: 37 cameras give "0037_Scene.MivuScene".
    if (estimated > snapshotAboveCameras) {
      const QString name = QString("%1_Scene.MivuScene").arg(qulonglong(estimated), 4, 10, QChar('0'));
      saveSceneOfSfm(getDataFolder() / name.toStdString());
    }
  }
  LOG_INFO("Align to Nav log");
  // Alignment runs after every bulk addition, whether or not a full adjustment ran.
  scene->alignSceneToNavigationLog(true);
  return true;
}

void Batch::finishBootstrapAddition() {
  // A periodic save inside addCameraToScene comes before this: a run going
  // on from that scene begins here (batch/SfmRoundState.h).
  std::vector<std::vector<int>> after;
  // The full adjustment and tie-point recalculation run once the largest group reaches 6 cameras.
  if (scene->getEstimatedCamerasByIntrinsicsGroup(after) < bootstrapCameras) return;
  adjustAllAndRecalcTiePoints();
}

void Batch::adjustAllAndRecalcTiePoints() {
  const SfmOptions& sfm = options.sfm;
  LOG_INFO("Do first full bundle adjustment of all cameras");
  scene->refineEstimatedCameras(options, sfm.inlier_threshold, int(sfm.iterations), options.calibration.main_model,
                                nullptr, true, true, false, minViewsPerTiePoint, nullptr);
  LOG_INFO("Camera went stable. Recalc all tie points");
  scene->recalcAllTiePoints(imageFeatures, *featureMatcher);
  scene->removeBadViews(options, CameraMask());
  scene->removeLowAngleViews(sfm.minFeatureAngle);
}

bool Batch::bootstrapAdditionMayBeUnfinished() const {
  std::vector<std::vector<int>> groups;
  // True only when the largest group holds exactly 6 cameras, the size at which
  // finishBootstrapAddition first runs its full adjustment.
  return scene->getEstimatedCamerasByIntrinsicsGroup(groups) == bootstrapCameras;
}

void Batch::addCameraToScene(int camera, const CameraPose12& pose) {
  // -1 means no camera was found.
  if (camera == -1) return;
  const size_t c = size_t(camera);
  scene->setCameraPose(c, pose);
  const size_t estimated = scene->getNumEstimatedCameras();
  LOG_INFO("Adding camera #" << camera << " from " << quotedPathForLog(scene->cameras()[c].imagePath));
  LOG_INFO("Num cams estimated = " << estimated);

  const SfmOptions& sfm = options.sfm;
  const CalibrationOptions& calibration = options.calibration;
  // pre_model stays in use until the estimated count reaches start_main_calibration_model_at; a
  // negative setting keeps pre_model. With 10, 9 cameras use pre_model and 10 use main_model. Only
  // the full adjustment uses it.
  int model = calibration.pre_model;
  if (calibration.start_main_calibration_model_at >= 0 &&
      estimated >= size_t(calibration.start_main_calibration_model_at))
    model = calibration.main_model;
  const bool use3DGps = scene->autoAlignToNavigationLog();
  LOG_INFO("Aligning to Navigation Log");
  scene->alignSceneToNavigationLog(true);
  scene->addTiePointsForNewCamera(c, imageFeatures, *featureMatcher, sfm.matchExistingFeatureRadius,
                                  sfm.matchNewFeatureRadius);
  scene->removeLowAngleViews(sfm.minFeatureAngle);
  scene->removeFeatureViewsWithDuplicateCameras();

  bool fullAdjustment = false;
  // The partial run is chosen once num_init_full_bundle_adjust is reached, except at a checkpoint
  // count. With 5 and checkpoints {10}: 4 cameras get a full run, 7 a partial one, 10 a full one.
  if (int64_t(estimated) >= sfm.num_init_full_bundle_adjust && fullBundleCheckpoints.count(int(estimated)) == 0) {
    LOG_INFO("Doing partial bundle adjustment");
    scene->refineCamera(options, sfm.inlier_threshold, c, partialBootstrapIterations, CalibrationOptions::Metric,
                        nullptr, true, use3DGps);
    CameraMask sharing;
    // After a partial run, bad views are removed only among the cameras that share points with the
    // new one.
    scene->getCamerasSharingPoints(c, sharing, true);
    scene->removeBadViews(options, sharing);
  } else {
    LOG_INFO("Doing full bundle adjustment");
    if (!scene->refineEstimatedCameras(options, sfm.inlier_threshold, int(sfm.iterations), model, nullptr, true, true,
                                       use3DGps, minViewsPerTiePoint, nullptr))
      LOG_WARN("************Full bundle adjustment failed!***************");
    scene->removeBadViews(options, CameraMask());
    fullAdjustment = true;
  }
  scene->alignSceneToNavigationLog(true);
  scene->printCameraStats();

  // Periodic saves; an interval of 0 or below makes none. Inside a round,
  // the scene goes with what the round needs to go on from it.
  const int interval = options.output.output_interval;
  // With an interval of 10, 20 cameras save after a partial run, 15 do not, and 12 save after a
  // full run.
  if (interval > 0 && estimated >= size_t(interval) && (fullAdjustment || estimated % size_t(interval) == 0))
    saveSceneOfSfmInRound(true);
}
