/*
 * Builds tie points by robust matching of photo pairs from a FeatureMatcher table.
 * recalcAllTiePoints starts over from an empty index and matches every pair of estimated cameras.
 * The addTiePoints functions extend the existing points through an index built from them, for one
 * camera or for a set. All pair work goes through matchPair, and pair loops are capped by
 * photosInMatchTable. Each run ends by deleting tie points with fewer than two views.
 */
#include "core/Log.h"
#include "core/Timer.h"
#include "features/FeatureMatcher.h"
#include "scene/Scene.h"
#include "scene/SceneHost.h"

namespace {

void showProgress(size_t done, size_t total) {
  if (SceneHost* host = sceneHost()) host->showStatusBarProgress(int(done), int(total));
}

void clearStatusBar() {
  if (SceneHost* host = sceneHost()) host->clearStatusBarMessage();
}

bool isIn(const CameraMask& mask, size_t camera) { return camera < mask.size() && mask[camera]; }

}  // namespace

size_t Scene::photosInMatchTable(const FeatureMatcher& matcher) const {
  // The number of cameras whose pairs can be read; a table shorter than the camera list caps it,
  // with an error logged.
  if (matcher.getNumImages() >= cameras_.size()) return cameras_.size();
  LOG_ERROR("The match table holds " << matcher.getNumImages() << " photos but the scene has " << cameras_.size()
                                     << " cameras: the pairs of the others are skipped");
  return matcher.getNumImages();
}

bool Scene::matchPair(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher, size_t a,
                      size_t b, FeatureTiePointIndex& index, PairTotals* totals) {
  // False when the pre-filters reject the pair or robust matching fails; the totals grow only for
  // a pair that succeeds.
  if (!matcher.passesPreFilters(a, b)) return false;
  int matches = 0, kept = 0, ransac = 0;
  if (!findRobustInlierMatchesBetweenTwoCameras(features, matcher.getPairMatches(a, b), a, b, index, &matches, &kept,
                                                &ransac))
    return false;
  if (totals) {
    totals->matches += matches;
    totals->kept += kept;
    totals->essentialMatrixInliers += ransac;
  }
  return true;
}

bool Scene::recalcAllTiePoints(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher) {
  FeatureTiePointIndex index;
  makeEmptyFeatureTiePointIndex(features, index);
  // Cleared together with an empty index, so every point comes fresh from the pairs matched below.
  tiePoints_.clear();
  Timer timer;

  PairTotals totals;
  const size_t n = cameras_.size();
  const size_t photos = photosInMatchTable(matcher);
  for (size_t i = 0; i < n; ++i) {
    // Progress runs over all cameras, including those skipped.
    showProgress(i, n);
    if (i >= photos || !cameras_[i].estimated) continue;
    // Only pairs with i < j, so each pair is matched once; both cameras must be estimated and
    // inside the table.
    for (size_t j = i + 1; j < photos; ++j)
      if (cameras_[j].estimated) matchPair(features, matcher, i, j, index, &totals);
  }
  LOG_INFO("Total: " << totals.kept << "/" << totals.essentialMatrixInliers << " inliers from " << totals.matches
                     << " points");
  LOG_INFO("recalcAllTiePoints time: " << formatDuration(timer.elapsed()));

  // A point needs at least two views to survive.
  removeTiePointsWithFewViews(2);
  modified_ = true;
  clearStatusBar();
  return true;
}

bool Scene::addTiePointsForCamera(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher,
                                  size_t camera) {
  FeatureTiePointIndex index;
  buildFeatureTiePointIndex(features, index);
  const bool any = matchCameraWithEstimatedCameras(index, features, matcher, camera);
  removeTiePointsWithFewViews(2);
  return any;
}

bool Scene::addTiePointsForNewCamera(size_t camera, const std::vector<ImageFeaturesPtr>& features,
                                     const FeatureMatcher& matcher, double, double) {
  return addTiePointsForCamera(features, matcher, camera);
}

bool Scene::matchCameraWithEstimatedCameras(FeatureTiePointIndex& index,
                                            const std::vector<ImageFeaturesPtr>& features,
                                            const FeatureMatcher& matcher, size_t camera) {
  bool any = false;
  const size_t photos = photosInMatchTable(matcher);
  // A camera outside the table gets no pairs and the result is false. The error is logged here
  // only when the table covers every camera, because otherwise photosInMatchTable has already
  // logged one. modified_ is set either way.
  if (camera < photos) {
    for (size_t j = 0; j < photos; ++j)
      if (j != camera && cameras_[j].estimated && matchPair(features, matcher, camera, j, index)) any = true;
  } else if (photos == cameras_.size()) {
    LOG_ERROR("Camera " << camera << " is not a camera of the scene (" << cameras_.size() << " cameras)");
  }
  modified_ = true;
  return any;
}

bool Scene::addTiePointsForCameras(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher,
                                   const CameraMask& cameras) {
  FeatureTiePointIndex index;
  buildFeatureTiePointIndex(features, index);
  const size_t photos = photosInMatchTable(matcher);
  for (size_t i = 0; i < photos; ++i) {
    if (!isIn(cameras, i) || !cameras_[i].estimated) continue;
    showProgress(i, cameras_.size());
    for (size_t k = 0; k < photos; ++k) {
      if (k == i || !cameras_[k].estimated) continue;
      // A pair of two cameras of the set runs once, as (lower, higher).
      if (k < i && isIn(cameras, k)) continue;
      matchPair(features, matcher, i, k, index);
    }
  }
  removeTiePointsWithFewViews(2);
  modified_ = true;
  clearStatusBar();
  return true;
}

void Scene::removeTiePointsWithFewViews(size_t minViews) {
  std::vector<size_t> few;
  for (size_t i = 0; i < tiePoints_.size(); ++i)
    if (tiePoints_[i].views.size() < minViews) few.push_back(i);
  if (few.empty()) return;
  // The indices are passed in ascending order.
  deleteTiePoints(few);
}
