#include "scene/testing/IncrementalReconstruction.h"

#include "camera/Transform.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "scene/ReconstructionGrowth.h"

#include <algorithm>

namespace {

// Groups reach this many estimated cameras before several cameras are
// added per step.
constexpr size_t bootstrapCameras = 6;
// At most this many estimated cameras and a failed resection is retried
// after recalculating the tie points.
constexpr size_t retryBelowCameras = 5;

void reTriangulateNewViews(Scene& scene, const CameraMask& newCameras) {
  const std::vector<TiePoint>& points = scene.tiePoints();
  for (size_t i = 0; i < points.size(); ++i) {
    if (points[i].views.size() < 2) continue;
    for (const TiePointView& view : points[i].views)
      if (view.camera < newCameras.size() && newCameras[view.camera]) {
        scene.triangulatePoint(i);
        break;
      }
  }
}

bool findInitialPair(Scene& scene, const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher,
                     const SfmOptions& sfm) {
  std::vector<InitialPairCandidate> candidates;
  listInitialPairCandidates(candidates, matcher, nullptr);
  for (size_t i = size_t(sfm.init_pair_index); i < candidates.size(); ++i)
    if (scene.estimateInitialPair(features, matcher, candidates[i].a, candidates[i].b)) return true;
  return false;
}

}  // namespace

IncrementalResult runIncrementalReconstruction(Scene& scene, const std::vector<ImageFeaturesPtr>& features,
                                               const FeatureMatcher& matcher, const SfmOptions& sfm,
                                               const LoggingOptions& logging) {
  IncrementalResult result;
  IncrementalStageSeconds& seconds = result.seconds;
  {
    Timer timer;
    result.initialPairFound = findInitialPair(scene, features, matcher, sfm);
    seconds.initialPair += timer.elapsed();
  }
  if (!result.initialPairFound) return result;

  const int iterations = sfm.num_ransac_iterations;
  bool retried = false;
  std::vector<std::vector<int>> byGroup;
  while (scene.getEstimatedCamerasByIntrinsicsGroup(byGroup) < bootstrapCameras) {
    CameraPose12 pose{};
    Timer resection;
    int camera = scene.addCamerasByResection(features, matcher, scene.getNumEstimatedCameras(), pose, iterations, sfm,
                                             logging, nullptr);
    seconds.resection += resection.elapsed();
    if (camera < 0 && !retried && scene.getNumEstimatedCameras() <= retryBelowCameras) {
      retried = true;
      LOG_INFO("Failed to find next camera. Recalc all tie points, and try again");
      Timer matching;
      scene.recalcAllTiePoints(features, matcher);
      seconds.tiePointMatching += matching.elapsed();
      Timer again;
      camera = scene.addCamerasByResection(features, matcher, scene.getNumEstimatedCameras(), pose, iterations, sfm,
                                           logging, nullptr);
      seconds.resection += again.elapsed();
    }
    if (camera < 0) break;
    scene.setCameraPose(size_t(camera), pose);
    Timer matching;
    scene.addTiePointsForNewCamera(size_t(camera), features, matcher, sfm.matchExistingFeatureRadius,
                                   sfm.matchNewFeatureRadius);
    seconds.tiePointMatching += matching.elapsed();
    Timer triangulation;
    CameraMask added(scene.cameras().size(), false);
    added[size_t(camera)] = true;
    reTriangulateNewViews(scene, added);
    seconds.triangulation += triangulation.elapsed();
  }

  for (;;) {
    CameraMask placed;
    double matchingSeconds = 0;
    Timer step;
    const int count = scene.findNewTiePoints(features, matcher, placed, iterations, sfm, logging, nullptr,
                                             &matchingSeconds);
    seconds.resection += step.elapsed() - matchingSeconds;
    seconds.tiePointMatching += matchingSeconds;
    if (count == 0) break;
    Timer triangulation;
    reTriangulateNewViews(scene, placed);
    seconds.triangulation += triangulation.elapsed();
  }
  result.registeredCameras = scene.getNumEstimatedCameras();
  return result;
}

double alignedCentreErrorM(const Scene& scene, const SyntheticScene& survey) {
  std::vector<Eigen::Vector3d> found, truth;
  for (size_t i = 0; i < scene.cameras().size(); ++i) {
    if (!scene.cameras()[i].estimated) continue;
    found.push_back(scene.cameras()[i].getCentre());
    truth.push_back(survey.trueCentres[i]);
  }
  if (found.size() < 3) return 0;
  Transform transform;
  transform.compute(found, truth);
  double worst = 0;
  for (size_t i = 0; i < found.size(); ++i) worst = std::max(worst, (transform.apply(found[i]) - truth[i]).norm());
  return worst;
}

double cameraBlockExtentM(const SyntheticScene& survey) {
  Eigen::Vector3d low = survey.trueCentres.front(), high = low;
  for (const Eigen::Vector3d& centre : survey.trueCentres) {
    low = low.cwiseMin(centre);
    high = high.cwiseMax(centre);
  }
  return (high - low).norm();
}
