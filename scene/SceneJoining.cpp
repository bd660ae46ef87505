// Joining reconstructions that were computed apart: adopting the cameras of
// a partial scene over the same photos, and control points that tie this
// scene to another batch's scene through the photos both contain.

#include "scene/Scene.h"

#include "core/Log.h"
#include "georef/GroundControl.h"
#include "scene/SceneHost.h"

#include <cmath>
#include <map>
#include <string>
#include <utility>

bool Scene::mergePartialScene(const Scene& other) {
  if (other.cameras_.size() != cameras_.size()) return false;

  std::vector<bool> adopted(cameras_.size(), false);
  for (size_t j = 0; j < cameras_.size(); ++j) {
    if (!other.cameras_[j].estimated || cameras_[j].estimated) continue;
    // The copy keeps its group index, which must name one of our groups.
    const int group = other.cameras_[j].intrinsicsGroup;
    if (group < 0 || size_t(group) >= intrinsics_.size()) {
      LOG_WARN("Can not merge the partial scene: camera " << j << " names intrinsics group " << group << " of "
                                                          << intrinsics_.size());
      return false;
    }
    adopted[j] = true;
  }

  LOG_INFO("Merging " << getNumEstimatedCameras() << " cameras with " << other.getNumEstimatedCameras());
  // Stored coordinates are relative to each scene's offset.
  const Eigen::Vector3d shift = other.offset_ - offset_;
  size_t mergedCameras = 0;
  for (size_t j = 0; j < cameras_.size(); ++j) {
    if (!adopted[j]) continue;
    cameras_[j] = other.cameras_[j];
    cameras_[j].estimated = true;
    if (!shift.isZero(0)) cameras_[j].setCentre(cameras_[j].getCentre() + shift);
    ++mergedCameras;
  }
  LOG_INFO("Merged " << mergedCameras << " of " << cameras_.size() << " cameras");

  size_t mergedPoints = 0;
  for (const TiePoint& point : other.tiePoints_) {
    bool seenByAdopted = false;
    for (const TiePointView& view : point.views)
      seenByAdopted = seenByAdopted || (view.camera < adopted.size() && adopted[view.camera]);
    if (!seenByAdopted) continue;
    tiePoints_.push_back(point);
    tiePoints_.back().position += shift;
    ++mergedPoints;
  }
  LOG_INFO("Merged " << mergedPoints << " tie points");
  LOG_INFO("After merge: " << getNumEstimatedCameras() << " cameras");
  modified_ = true;
  return true;
}

namespace {

// For every feature of `theirs`, the index of the feature of `ours` at
// exactly the same pixel position (the last one when several share it), or
// -1. A position that is not a number matches nothing.
std::vector<long long> featuresAtSamePosition(const ImageFeatures& ours, const ImageFeatures& theirs) {
  std::map<std::pair<double, double>, size_t> byPosition;
  for (size_t i = 0; i < ours.size(); ++i)
    if (!std::isnan(ours[i].x) && !std::isnan(ours[i].y)) byPosition[{ours[i].x, ours[i].y}] = i;
  std::vector<long long> found(theirs.size(), -1);
  for (size_t i = 0; i < theirs.size(); ++i) {
    if (std::isnan(theirs[i].x) || std::isnan(theirs[i].y)) continue;
    const auto it = byPosition.find({theirs[i].x, theirs[i].y});
    if (it != byPosition.end()) found[i] = static_cast<long long>(it->second);
  }
  return found;
}

}  // namespace

bool Scene::addSharedCameraFeaturesToGcp(const std::shared_ptr<GroundControl>& groundControl,
                                         const SharedCameraPairs& sharedCameras,
                                         const std::vector<ImageFeaturesPtr>& features, const Scene* other,
                                         const std::vector<ImageFeaturesPtr>& otherFeatures, float markScale) const {
  if (!groundControl || !other) return false;

  LOG_INFO(sharedCameras.size() << " shared cams");
  for (const auto& [ours, theirs] : sharedCameras) LOG_INFO(ours << " <-> " << theirs);

  // Everything is checked before anything is added.
  for (const auto& [ours, theirs] : sharedCameras) {
    if (ours >= cameras_.size() || theirs >= other->cameras_.size() || ours >= features.size() ||
        theirs >= otherFeatures.size()) {
      LOG_WARN("Shared camera pair " << ours << " <-> " << theirs << " lies beyond the cameras ("
                                     << cameras_.size() << " and " << other->cameras_.size()
                                     << ") or feature lists (" << features.size() << " and "
                                     << otherFeatures.size()
                                     << ") of the two batches. Can not perform addSharedCameraFeaturesToGcp");
      return false;
    }
    if (!features[ours] || !otherFeatures[theirs]) {
      LOG_WARN("We don't have features loaded. Can not perform addSharedCameraFeaturesToGcp");
      return false;
    }
  }

  // The pair of every camera of the other scene (the last pair naming it), or -1.
  std::vector<long long> pairOfCamera(other->cameras_.size(), -1);
  for (size_t p = 0; p < sharedCameras.size(); ++p) pairOfCamera[sharedCameras[p].second] = static_cast<long long>(p);
  // Per pair, our feature for each feature of the other batch's photo.
  std::vector<std::vector<long long>> ourFeature(sharedCameras.size());
  for (size_t p = 0; p < sharedCameras.size(); ++p)
    ourFeature[p] = featuresAtSamePosition(*features[sharedCameras[p].first], *otherFeatures[sharedCameras[p].second]);

  std::vector<Eigen::Vector3d> layerPoints;
  double errorSum = 0;
  size_t added = 0;
  for (size_t i = 0; i < other->tiePoints_.size(); ++i) {
    const TiePoint& point = other->tiePoints_[i];
    GroundControlPoint join(other->offset_ + point.position, "Auto_" + std::to_string(i), true);
    for (const TiePointView& view : point.views) {
      if (view.camera >= pairOfCamera.size() || pairOfCamera[view.camera] < 0) continue;
      const size_t pair = size_t(pairOfCamera[view.camera]);
      if (view.feature >= ourFeature[pair].size() || ourFeature[pair][view.feature] < 0) continue;
      TiePointView mark = view;
      mark.camera = sharedCameras[pair].first;
      mark.feature = size_t(ourFeature[pair][view.feature]);
      mark.scale = markScale;
      join.views.push_back(mark);
    }
    if (join.views.size() <= 2) continue;

    const Eigen::Vector3d stored = join.position - offset_;
    double markErrorSum = 0;
    for (const TiePointView& mark : join.views) {
      const Intrinsics& lens = intrinsics_[size_t(cameras_[mark.camera].intrinsicsGroup)].intrinsics;
      markErrorSum += (lens.undistortPixel(mark.imagePoint) - projectPoint(int(mark.camera), stored, false)).norm();
    }
    errorSum += markErrorSum / double(join.views.size());
    layerPoints.push_back(stored);
    groundControl->points.push_back(std::move(join));
    ++added;
  }
  groundControl->rebuildNameIndex();
  if (SceneHost* host = sceneHost()) host->showPointLayer("Join Points", layerPoints);

  LOG_INFO("Added " << added << " control points (from overlapping batches). Avg reprojection error = "
                    << (added ? errorSum / double(added) : 0.0));
  return true;
}
