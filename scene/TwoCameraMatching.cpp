/*
 * Links the RANSAC-consistent matches of a photo pair into the scene's tie points, using a
 * per-photo index from feature number to tie point. buildFeatureTiePointIndex fills that index
 * from the current tie points. findRobustInlierMatchesBetweenTwoCameras estimates the pair's
 * geometry, checks that the index fits the feature lists and names existing tie points, then walks
 * the flagged matches to create, extend or merge tie points, keeping the index in step. Each
 * touched point with two or more views is re-triangulated and recoloured. The index must describe
 * the same feature lists and tie points when the second method runs.
 */
#include "core/Log.h"
#include "scene/FeatureView.h"
#include "scene/Scene.h"

#include <exception>

namespace {

// The index entry of (photo, feature), or null when the index has none.
size_t* indexEntry(FeatureTiePointIndex& index, size_t photo, size_t feature) {
  // Out-of-range (photo, feature) pairs give null, so callers can skip views the index does not
  // cover.
  if (photo >= index.size() || feature >= index[photo].size()) return nullptr;
  return &index[photo][feature];
}

TiePointView makeView(const std::vector<ImageFeaturesPtr>& features, size_t photo, size_t feature) {
  // features[photo] is dereferenced, so that photo's feature list must not be null.
  return makeFeatureView(*features[photo], photo, feature);
}

void setCounts(int* matchCount, int* inlierCount, int* essentialMatrixInliers, int matches, int kept, int ransac) {
  // Each output is optional; a null pointer is skipped.
  if (matchCount) *matchCount = matches;
  if (inlierCount) *inlierCount = kept;
  if (essentialMatrixInliers) *essentialMatrixInliers = ransac;
}

}  // namespace

void Scene::buildFeatureTiePointIndex(const std::vector<ImageFeaturesPtr>& features,
                                      FeatureTiePointIndex& index) const {
  // A (camera, feature) seen by several tie points ends up naming the last of them, since later
  // points overwrite earlier ones.
  makeEmptyFeatureTiePointIndex(features, index);
  for (size_t i = 0; i < tiePoints_.size(); ++i)
    for (const TiePointView& view : tiePoints_[i].views)
      if (size_t* entry = indexEntry(index, view.camera, view.feature)) *entry = i;
}

bool Scene::findRobustInlierMatchesBetweenTwoCameras(const std::vector<ImageFeaturesPtr>& features,
                                                     const PairMatches& matches, size_t a, size_t b,
                                                     FeatureTiePointIndex& index, int* matchCount,
                                                     int* inlierCount, int* essentialMatrixInliers) {
  // Zeroed first, so every early false return leaves all three counts at zero.
  setCounts(matchCount, inlierCount, essentialMatrixInliers, 0, 0, 0);
  CameraPose12 relativePose{};
  std::vector<uint8_t> flags;
  int ransacInliers = 0;
  try {
    if (!estimateTwoCameraGeometry(features, matches, a, b, relativePose, flags, &ransacInliers)) return false;
  } catch (...) {
    LOG_ERROR("Crashed in findRobustInlierMatchesBetweenTwoCameras");
    return false;
  }

  // The estimation checked the feature lists; the index must fit them, and
  // every entry a kept match reads must name an existing tie point, before
  // anything changes.
  for (const size_t photo : {a, b}) {
    if (photo >= index.size() || index[photo].size() != features[photo]->size()) {
      LOG_ERROR("Photo pair (" << a << ", " << b << "): the feature-to-tie-point index does not fit photo "
                               << photo << "'s " << features[photo]->size() << " features");
      return false;
    }
  }
  size_t m = 0;
  for (const auto& [featureA, match] : matches) {
    // flags has one entry per match, in the same order as the map walk, so m pairs each match with
    // its RANSAC verdict.
    if (!flags[m++]) continue;
    for (const size_t entry : {index[a][featureA], index[b][match.matched]}) {
      if (entry != NoTiePoint && entry >= tiePoints_.size()) {
        LOG_ERROR("Photo pair (" << a << ", " << b << "): the feature-to-tie-point index names tie point "
                                 << entry << " of " << tiePoints_.size());
        return false;
      }
    }
  }

  int kept = 0;
  try {
    m = 0;
    for (const auto& [featureA, match] : matches) {
      if (!flags[m++]) continue;
      ++kept;
      const size_t featureB = match.matched;
      size_t& entryA = index[a][featureA];
      size_t& entryB = index[b][featureB];
      size_t p = entryA;
      // Neither side is in a tie point yet, so a new two-view point is made.
      if (entryA == NoTiePoint && entryB == NoTiePoint) {
        p = tiePoints_.size();
        tiePoints_.emplace_back();
        tiePoints_[p].views = {makeView(features, a, featureA), makeView(features, b, featureB)};
        entryA = entryB = p;
      } else if (entryA == NoTiePoint) {
        p = entryB;
        tiePoints_[p].views.push_back(makeView(features, a, featureA));
        entryA = p;
      } else if (entryB == NoTiePoint) {
        tiePoints_[p].views.push_back(makeView(features, b, featureB));
        entryB = p;
      } else if (entryA != entryB) {
        // The second tie point joins the first and keeps no views; it is
        // removed with the other emptied points later.
        std::vector<TiePointView>& moved = tiePoints_[entryB].views;
        for (const TiePointView& view : moved)
          if (size_t* entry = indexEntry(index, view.camera, view.feature)) *entry = p;
        tiePoints_[p].addViews(moved);
        moved.clear();
      }
      // Reached too when both entries already named the same point, so that point is
      // re-triangulated as well.
      if (tiePoints_[p].views.size() >= 2) {
        triangulatePoint(p);
        computeTiePointColour(p, features);
      }
    }
  } catch (...) {
    LOG_ERROR("Error creating features: " << a << ", " << b);
    return false;
  }
  // matchCount is every match of the pair, inlierCount the flagged ones linked here,
  // essentialMatrixInliers the estimation's own count.
  setCounts(matchCount, inlierCount, essentialMatrixInliers, int(matches.size()), kept, ransacInliers);
  return true;
}
