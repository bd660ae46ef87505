// The first two cameras of a reconstruction: photo pairs tried in the order
// of their match counts until one keeps enough tie points.

#include "batch/Batch.h"
#include "batch/SfmCandidateMask.h"
#include "batch/SfmTiePointViews.h"
#include "core/Log.h"
#include "features/FeatureMatcher.h"
#include "georef/NavigationLogGps.h"
#include "scene/ReconstructionGrowth.h"
#include "scene/Scene.h"

namespace {

// A re-estimated pair needs more tie points than this.
constexpr size_t minReestimatedTiePoints = 8;

}  // namespace

// Tries the candidate pairs from sfm.init_pair_index onward. A pair is kept only when its tie
// points exceed sfm.min_inliers twice: once after the low-angle views are removed, and again after
// reestimateInitialPair. Otherwise both of its cameras are unestimated and the next candidate is
// tried.
bool Batch::findInitialPair() {
  const std::shared_ptr<CameraMask> mask =
      sfmCandidateMask(*scene, options.general.processSelectedImagesOnly, false);
  std::vector<InitialPairCandidate> candidates;
  listInitialPairCandidates(candidates, *featureMatcher, mask.get());

  const SfmOptions& sfm = options.sfm;
  // An init_pair_index at or past the candidate count tries nothing: with 5 candidates and index
  // 2, only pairs 2, 3 and 4 are tried.
  for (size_t i = size_t(sfm.init_pair_index); i < candidates.size(); ++i) {
    const size_t a = candidates[i].a, b = candidates[i].b;
    if (!scene->estimateInitialPair(imageFeatures, *featureMatcher, a, b)) continue;
    scene->removeLowAngleViews(sfm.minFeatureAngle);
    // The count is checked twice because re-estimation removes bad and low-angle views. The
    // short-circuit skips re-estimation for a pair that is already too thin.
    if (scene->tiePoints().size() > sfm.min_inliers && reestimateInitialPair(a, b) &&
        scene->tiePoints().size() > sfm.min_inliers)
      return true;
    // Out of the solution again; the scene's host tells the controller.
    scene->unestimateCameras({a, b});
  }
  LOG_ERROR("Structure from motion failed to find photos with enough matches");
  return false;
}

bool Batch::reestimateInitialPair(size_t a, size_t b) {
  LOG_INFO("reestimateInitialPair " << a << ", " << b);
  const SfmOptions& sfm = options.sfm;
  const auto refine = [&] {
    scene->refineEstimatedCameras(options, sfm.inlier_threshold, int(sfm.iterations), CalibrationOptions::Metric,
                                  groundControl, false, true, true, minViewsPerTiePoint, nullptr);
  };
  refine();
  // The second refinement adjusts what reestimateInitialCameras yields once the pair's own views
  // are gone.
  scene->removeViewsOfCameras({a, b});
  scene->reestimateInitialCameras(imageFeatures, *featureMatcher, sfm);
  refine();

  const std::shared_ptr<NavigationLogGps> navigationLog = scene->createNavigationLogFromCameras();
  scene->alignToNavigationLog(navigationLog.get(), true);
  if (options.output.intermediate) saveSceneOfSfm(getSceneFile());

  scene->removeBadViews(options, CameraMask());
  scene->removeLowAngleViews(sfm.minFeatureAngle);
  scene->printCameraStats();
  // More than 8 is needed: a scene left with exactly 8 tie points fails here.
  if (scene->tiePoints().size() > minReestimatedTiePoints) return true;
  LOG_INFO("Too few high-angle views. Skip initial pair " << a << ", " << b);
  return false;
}
