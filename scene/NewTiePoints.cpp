// Adding several cameras in one call once the reconstruction is established.

#include "core/Log.h"
#include "core/LoggingOptions.h"
#include "core/SfmOptions.h"
#include "core/Timer.h"
#include "scene/ResectionSupport.h"

#include <algorithm>

namespace {

// Candidates whose match sum falls below this share of the first placed
// camera's are not tried once a camera has been placed.
constexpr double matchSumCutOffShare = 0.3;
// The PnP's random samples come from the best-matched correspondences.
constexpr uint64_t newCameraSamplePool = 200;

}  // namespace

// Places, in one walk over the ranked candidates, every camera that passes the PnP and parallax
// checks. It then adds new tie points for all placed cameras at once. Returns the number placed,
// with `placed` marking them. When no candidate exists it returns 0 early, before modified_ is set
// and before the timed tie-point step.
int Scene::findNewTiePoints(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher,
                            CameraMask& placed, int iterations, const SfmOptions& options,
                            const LoggingOptions& logging, const CameraMask* mask, double* tiePointSeconds) {
  placed.assign(cameras_.size(), false);
  if (tiePointSeconds) *tiePointSeconds = 0;
  // g is both the candidate minimum and the inlier bar: a camera needs strictly more than g
  // inliers.
  const size_t g = options.min_inliers;
  std::vector<ResectionCandidate> candidates;
  findResectionCandidates(candidates, matcher, g, mask);
  if (candidates.empty()) return 0;

  modified_ = true;
  auto cutOff = [](size_t matchSum) { return size_t(double(matchSum) * matchSumCutOffShare); };
  // Candidates come sorted by match sum, largest first, so once the cut-off bites the rest are
  // lower too. Example: a top sum of 1000 gives 300. If the first placed camera had 800, the
  // cut-off becomes 240.
  size_t s = cutOff(candidates.front().matchSum);
  int placedCount = 0;
  CameraViewLookup lookup(*this);
  std::vector<std::vector<CameraTiePointMatch>> matchLists(cameras_.size());
  for (const ResectionCandidate& candidate : candidates) {
    // The cut-off applies only after a camera is placed; until then every candidate is tried.
    if (placedCount > 0 && candidate.matchSum < s) break;
    const size_t L = candidate.camera;
    std::vector<CameraTiePointMatch>& list = matchLists[L];
    if (list.empty()) findCameraTiePointMatchesIndexed(*this, lookup, L, matcher, list);
    if (list.size() < g) continue;
    ResectionArrays arrays;
    if (!makeResectionArrays(*this, features, L, list, arrays)) continue;
    // Example: 500 correspondences with g 30 gives m = 250.
    const int m = int(std::max(g, arrays.size() / 2));
    const PnpOutcome outcome =
        runResectionPnp(arrays, iterations, options.ransacThreshold, m, logging.log_pnp_ransac_data, newCameraSamplePool);
    LOG_INFO("Camera " << L << " has " << outcome.inliers.size() << " inliers from " << list.size() << " matches");
    if (outcome.inliers.size() <= g) continue;
    const CameraPose12 pose = poseFromPnp(outcome);
    std::vector<int> inliers = outcome.inliers;
    // Low-parallax inliers are dropped, so the count is checked against g again.
    dropLowParallaxInliers(*this, pose, options.minFeatureAngle, arrays, inliers);
    if (inliers.size() <= g) continue;

    setCameraPose(L, pose);
    placed[L] = true;
    ++placedCount;
    // The new views join their tie points. lookup.add keeps the lookup in step for the candidates
    // still to come.
    for (const int inlier : inliers) {
      const ResectionCorrespondence& c = arrays.correspondences[size_t(inlier)];
      tiePoints_[c.tiePoint].views.push_back(c.view);
      lookup.add(c.view, c.tiePoint);
    }
    if (placedCount == 1) s = cutOff(candidate.matchSum);
  }

  LOG_INFO("Find new tie points");
  Timer timer;
  // Runs even when no camera was placed, with `placed` all false.
  addTiePointsForCameras(features, matcher, placed);
  const double elapsed = timer.elapsed();
  if (tiePointSeconds) *tiePointSeconds = elapsed;
  LOG_INFO("Find new tie points - Done: " << elapsed);
  return placedCount;
}
