// Adding one camera to the reconstruction by resection against the tie points.

#include "core/Log.h"
#include "core/LoggingOptions.h"
#include "core/SfmOptions.h"
#include "core/Timer.h"
#include "scene/ResectionSupport.h"

#include <algorithm>
#include <cstdint>
#include <limits>

// Every pose change goes through here so the scene is marked modified.
void Scene::setCameraPose(size_t camera, const CameraPose12& pose) {
  cameras_[camera].setPose(pose);
  modified_ = true;
}

// Lists the unestimated cameras, inside the mask when given, whose match counts to all estimated
// cameras sum to at least `minimum`. They are sorted by that sum, largest first; stable_sort keeps
// equal sums in index order. Example: 40 and 25 matches to two estimated cameras sum to 65, listed
// for a minimum of 50. Size mismatches are only logged; the scan covers the smallest size.
void Scene::findResectionCandidates(std::vector<ResectionCandidate>& out, const FeatureMatcher& matcher,
                                    size_t minimum, const CameraMask* mask) const {
  out.clear();
  const size_t rows = matcher.getNumImages();
  if (rows != cameras_.size())
    LOG_ERROR("matches.size() != cameras_.size(). " << rows << " != " << cameras_.size());
  if (mask && mask->size() != rows)
    LOG_ERROR("matches.size() != selected->size(). " << rows << " != " << mask->size());
  size_t n = std::min(rows, cameras_.size());
  if (mask) n = std::min(n, mask->size());

  std::vector<size_t> estimated;
  // The estimated cameras are gathered first so each candidate's sum visits only them.
  for (size_t j = 0; j < n; ++j)
    if (cameras_[j].estimated) estimated.push_back(j);
  for (size_t i = 0; i < n; ++i) {
    if ((mask && !(*mask)[i]) || cameras_[i].estimated) continue;
    size_t sum = 0;
    for (const size_t j : estimated) sum += matcher.getPairMatches(i, j).size();
    if (sum >= minimum) out.push_back({i, sum});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ResectionCandidate& x, const ResectionCandidate& y) { return x.matchSum > y.matchSum; });
}

// For each view of the tie point, asks the matcher which feature of `camera` matches that view's
// feature. Returns the one feature all answering views agree on. Returns noFeatureMatch when none
// answers, when two views name different features, or when camera or tie point is out of range.
// Views of cameras beyond the matcher's images are skipped.
FeatureMatch Scene::findTiePointMatchInCamera(size_t camera, size_t tiePoint, const FeatureMatcher& matcher) const {
  FeatureMatch result = noFeatureMatch;
  const size_t rows = matcher.getNumImages();
  if (camera >= rows || tiePoint >= tiePoints_.size()) return result;
  for (const TiePointView& view : tiePoints_[tiePoint].views) {
    if (view.camera >= rows) continue;
    const FeatureMatch match = matcher.findMatch(camera, view.camera, view.feature);
    if (match.matched == noFeatureMatch.matched) continue;
    // The first match found is kept whole; later ones are compared only by feature.
    if (result.matched == noFeatureMatch.matched) {
      result = match;
    } else if (result.matched != match.matched) {
      return noFeatureMatch;  // the views disagree on the feature
    }
  }
  return result;
}

void Scene::findCameraTiePointMatches(size_t camera, std::vector<CameraTiePointMatch>& out,
                                      const FeatureMatcher& matcher) const {
  // Builds a fresh lookup on each call, while the multi-camera loops build one and reuse it.
  findCameraTiePointMatchesIndexed(*this, CameraViewLookup(*this), camera, matcher, out);
}

namespace {

// The Part's cut of the minimum: w times 0.6667 in single precision, truncated.
size_t reducedMinimum(size_t minInliers, bool fastMode) {
  // Example: 30 in fast mode gives 30 * 0.6667 = 20.001, truncated to 20.
  if (!fastMode) return minInliers;
  return size_t(float(minInliers) * 0.6667f);
}

}  // namespace

// Tries the ranked candidates and returns the index of the first camera accepted, or -1. The
// accepted pose goes only into `pose`; the camera's own pose is not set here. Its inlier views are
// added to the tie points.
int Scene::addCamerasByResection(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher,
                                 size_t /*estimatedCount*/, CameraPose12& pose, int iterations,
                                 const SfmOptions& options, const LoggingOptions& logging, const CameraMask* mask) {
  const size_t w = reducedMinimum(options.min_inliers, options.fast_mode);
  const double t = options.ransacThreshold;
  const bool refine = logging.log_pnp_ransac_data;

  Timer timer;
  LOG_INFO("Finding camera matches");
  std::vector<std::vector<CameraTiePointMatch>> matchLists(cameras_.size());
  std::vector<ResectionCandidate> candidates;
  findResectionCandidates(candidates, matcher, w, mask);
  LOG_INFO("Finding camera matches finished. " << formatDuration(timer.elapsed()));
  LOG_INFO("Trying RANSAC on " << candidates.size() << " cameras");
  if (candidates.empty()) return -1;

  // A single lookup suffices because the first accepted camera ends the call.
  const CameraViewLookup lookup(*this);
  // Accepts the PnP's pose when enough inliers add parallax: their views join
  // their tie points.
  auto accept = [&](const ResectionArrays& arrays, const PnpOutcome& outcome) {
    const CameraPose12 found = poseFromPnp(outcome);
    std::vector<int> inliers = outcome.inliers;
    dropLowParallaxInliers(*this, found, options.minFeatureAngle, arrays, inliers);
    // Fewer parallax-giving inliers than w + 1 rejects the pose, and the next candidate is tried.
    if (inliers.size() <= w) return false;
    for (const int inlier : inliers) {
      const ResectionCorrespondence& c = arrays.correspondences[size_t(inlier)];
      tiePoints_[c.tiePoint].views.push_back(c.view);
    }
    pose = found;
    modified_ = true;
    return true;
  };

  // Pass 0 narrows the threshold from 2.5t to 1.5t to t, each run on the survivors of the last;
  // for t = 2 that is 5, 3, 2. Pass 1 retries every candidate once with 6000 iterations at t on
  // freshly built arrays. The match lists are cached across both passes.
  for (int pass = 0; pass < 2; ++pass) {
    for (const ResectionCandidate& candidate : candidates) {
      const size_t L = candidate.camera;
      std::vector<CameraTiePointMatch>& list = matchLists[L];
      if (list.empty()) findCameraTiePointMatchesIndexed(*this, lookup, L, matcher, list);
      if (list.size() < w) continue;
      const size_t M = list.size();
      ResectionArrays arrays;
      if (!makeResectionArrays(*this, features, L, list, arrays)) continue;
      // Example: w 20 and 100 correspondences gives max(40, 50) = 50.
      const int m = int(std::max(2 * w, arrays.size() / 2));
      // The largest value lets every correspondence enter the sample pool, unlike the pool of 200
      // in findNewTiePoints.
      const uint64_t all = std::numeric_limits<uint64_t>::max();

      PnpOutcome outcome;
      if (pass == 0) {
        outcome = runResectionPnp(arrays, iterations, 2.5 * t, m, refine, all);
        // keep shrinks the arrays to the inliers. Later inlier indices, including those accept
        // reads, refer to the shrunk arrays.
        arrays.keep(outcome.inliers);
        if (outcome.inliers.size() <= w) {
          LOG_INFO("Camera " << L << " has too few inliers (first test). " << outcome.inliers.size() << " inliers");
          continue;
        }
        outcome = runResectionPnp(arrays, iterations, 1.5 * t, m, refine, all);
        arrays.keep(outcome.inliers);
        if (outcome.inliers.size() <= w) {
          LOG_INFO("Camera " << L << " has too few inliers (second test). " << outcome.inliers.size()
                             << " inliers");
          continue;
        }
        outcome = runResectionPnp(arrays, iterations, t, m, refine, all);
        LOG_INFO("Camera " << L << " has " << outcome.inliers.size() << " inliers from " << M << " matches");
        if (outcome.inliers.size() > w && !options.fast_mode) {
          // Three times the iterations and a very large m; the result replaces the current one
          // only when it has more inliers.
          PnpOutcome harder = runResectionPnp(arrays, 3 * iterations, t, 999999, refine, all);
          if (harder.inliers.size() > outcome.inliers.size()) {
            outcome = std::move(harder);
            LOG_INFO("Camera " << L << " has " << outcome.inliers.size() << " inliers from " << M
                               << " matches [trying harder]");
          }
        }
      } else {
        outcome = runResectionPnp(arrays, 6000, t, m, refine, all);
        LOG_INFO("Camera " << L << " has " << outcome.inliers.size() << " inliers from " << M
                           << " matches (2nd try)");
      }
      // The first accepted candidate ends both passes.
      if (outcome.inliers.size() > w && accept(arrays, outcome)) return int(L);
    }
  }
  return -1;
}
