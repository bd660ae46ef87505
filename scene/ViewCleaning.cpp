// Removal of bad and outlier views: each operation marks views by one test,
// removes them and deletes the tie points left with too few views.

#include "core/Configuration.h"
#include "core/Log.h"
#include "core/Median.h"
#include "scene/Scene.h"
#include "scene/SceneHost.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRadiansPerDegree = M_PI / 180.0;
// A view of camera b is inconsistent when its point's error in the reference
// camera exceeds this many times the median of b's recorded errors.
constexpr double inconsistencyFactor = 5.0;

// The point's z in the camera frame; removeViewsBehindCameras treats z <= 0 as behind the camera.
double depthIn(const SceneCamera& camera, const Eigen::Vector3d& point) {
  return (camera.rotation * point + camera.translation).z();
}

// Removes the views at the listed positions (repeats count once), keeping
// the order of the rest.
void eraseViews(std::vector<TiePointView>& views, std::vector<size_t> positions) {
  // positions is a copy, so sorting it leaves the caller's list alone. Example: five views v0..v4
  // with positions {3, 1, 3} become {1, 3} and leave [v0, v2, v4].
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  size_t next = 0, kept = 0;
  for (size_t j = 0; j < views.size(); ++j) {
    if (next < positions.size() && positions[next] == j) {
      ++next;
      continue;
    }
    if (kept != j) views[kept] = views[j];
    ++kept;
  }
  views.resize(kept);
}

}  // namespace

// Erases each point's marked views, empties the points left with fewer than two views and deletes
// them together; returns how many were deleted, and sets removed to the marked entries, where a
// repeated position counts each time.
size_t Scene::removeMarkedViews(const std::vector<std::vector<size_t>>& marked, size_t& removed) {
  std::vector<size_t> deleted;
  removed = 0;
  // Only points present in both lists are visited, so extra marks are ignored.
  for (size_t i = 0; i < marked.size() && i < tiePoints_.size(); ++i) {
    if (marked[i].empty()) continue;
    removed += marked[i].size();
    std::vector<TiePointView>& views = tiePoints_[i].views;
    eraseViews(views, marked[i]);
    if (views.size() < 2) {
      views.clear();
      deleted.push_back(i);
    }
  }
  deleteTiePoints(deleted);
  return deleted.size();
}

// do_median_clipping chooses the depth-band test; otherwise only views at or behind their camera
// are removed.
void Scene::removeBadViews(const Configuration& config, const CameraMask& cameras) {
  // The views the poses explain stay whatever their depth: an oblique photo
  // that shares only distant ground with its neighbours would otherwise lose
  // every tie point that links it to them.
  if (config.sfm.do_median_clipping)
    removeBadViewsWithThresholds(config.sfm.median_near_ratio, config.sfm.median_far_ratio, cameras,
                                 config.sfm.inlier_threshold);
  else
    removeViewsBehindCameras();
}

// Per selected camera, marks views whose depth lies outside [nearRatio, farRatio] times the median
// depth of that camera's views. Example: median 10, ratios 0.5 and 2 keep depths 5 to 20, so a
// view at depth 25 is marked unless the exception below keeps it.
void Scene::removeBadViewsWithThresholds(double nearRatio, double farRatio, const CameraMask& cameras,
                                         double keepExplainedPx) {
  LOG_INFO("Removing bad views");
  CameraToFeatureViewLookup lookup;
  buildCameraToFeatureViewLookup(lookup);
  std::vector<std::vector<size_t>> marked(tiePoints_.size());
  std::vector<double> depths;
  size_t explained = 0;
  for (size_t c = 0; c < lookup.size(); ++c) {
    // An empty mask selects every camera; otherwise a camera beyond the mask counts as not
    // selected.
    if (!cameras.empty() && !(c < cameras.size() && cameras[c])) continue;
    depths.clear();
    for (const auto& [point, view] : lookup[c]) depths.push_back(depthIn(cameras_[c], tiePoints_[point].position));
    const double middle = median(depths);
    for (size_t k = 0; k < depths.size(); ++k) {
      // A depth that is not a number fails both comparisons, so the view is kept.
      if (!(depths[k] > middle * farRatio || depths[k] < middle * nearRatio)) continue;
      const auto [point, view] = lookup[c][k];
      // A negative keepExplainedPx turns the exception off; only estimated cameras, points in
      // front, and errors at or below the threshold qualify.
      if (keepExplainedPx >= 0 && cameras_[c].estimated && depths[k] > 0 &&
          reprojectionErrorPx(tiePoints_[point].views[view], tiePoints_[point].position) <= keepExplainedPx) {
        ++explained;
        continue;
      }
      marked[point].push_back(view);
    }
  }
  if (explained > 0) LOG_INFO("Kept " << explained << " views outside the depth band that the poses explain");
  size_t removed = 0;
  std::vector<size_t> deleted;
  // Unlike removeMarkedViews, removed counts the views actually erased, so repeated marks count
  // once.
  for (size_t i = 0; i < tiePoints_.size(); ++i) {
    std::vector<TiePointView>& views = tiePoints_[i].views;
    const size_t before = views.size();
    eraseViews(views, marked[i]);
    removed += before - views.size();
    // Points with fewer than two views are handed to deleteTiePoints whether or not any of their
    // views were marked here.
    if (views.size() < 2) deleted.push_back(i);
  }
  deleteTiePoints(deleted);
  LOG_INFO("totalViewsRemoved: " << removed);
  LOG_INFO("featuresRemoved: " << deleted.size());
  modified_ = true;
}

void Scene::removeViewsBehindCameras() {
  LOG_INFO("Removing views behind cameras");
  std::vector<std::vector<size_t>> marked(tiePoints_.size());
  for (size_t i = 0; i < tiePoints_.size(); ++i) {
    const TiePoint& point = tiePoints_[i];
    for (size_t j = 0; j < point.views.size(); ++j) {
      const size_t c = point.views[j].camera;
      // Views naming a camera beyond the scene are left alone.
      if (c >= cameras_.size()) continue;
      if (!cameras_[c].estimated) {
        LOG_WARN("Feature for a camera which is not estimated yet!!!");
        continue;
      }
      // A depth that is not a number marks nothing.
      if (depthIn(cameras_[c], point.position) <= 0) marked[i].push_back(j);
    }
  }
  size_t removed = 0;
  const size_t deleted = removeMarkedViews(marked, removed);
  LOG_INFO("Removed " << removed << " bad views");
  if (deleted > 0) LOG_INFO("Removing " << deleted << " bad features");
  modified_ = true;
}

// For each point seen by the reference camera a, a's reprojection error is recorded against every
// other camera b in that point. Per camera b, a view is marked when its recorded error exceeds
// five times the median of b's records. Example: records 1, 2, 12 give median 2 and limit 10, so
// b's view of the third point is marked.
void Scene::removeInconsistantViews(int referenceCamera) {
  LOG_INFO("Removing inconsistant views");
  struct Record {
    double error;
    size_t point;
    size_t view;
  };
  std::vector<std::vector<Record>> records(cameras_.size());
  const size_t a = size_t(referenceCamera);
  // An invalid reference leaves every list empty, so nothing is marked.
  if (referenceCamera >= 0 && a < cameras_.size()) {
    for (size_t i = 0; i < tiePoints_.size(); ++i) {
      const TiePoint& point = tiePoints_[i];
      // Only the first view of camera a in a point serves as its reference.
      const auto reference = std::find_if(point.views.begin(), point.views.end(),
                                          [a](const TiePointView& view) { return view.camera == a; });
      if (reference == point.views.end()) continue;
      const double error = reprojectionErrorPx(*reference, point.position);
      for (size_t j = 0; j < point.views.size(); ++j) {
        const size_t b = point.views[j].camera;
        if (b != a && b < cameras_.size()) records[b].push_back({error, i, j});
      }
    }
  }
  std::vector<std::vector<size_t>> marked(tiePoints_.size());
  std::vector<double> errors;
  for (const std::vector<Record>& list : records) {
    errors.clear();
    for (const Record& record : list) errors.push_back(record.error);
    const double middle = median(errors);
    for (const Record& record : list)
      if (record.error > inconsistencyFactor * middle) marked[record.point].push_back(record.view);
  }
  size_t removed = 0;
  const size_t deleted = removeMarkedViews(marked, removed);
  LOG_INFO("removeInconsistantViews: Removed " << removed << " outlier views");
  if (deleted > 0) LOG_INFO("********************Removing " << deleted << " outlier features");
  modified_ = true;
}

// Runs the single-reference removal once per estimated selected camera, each run seeing the views
// the earlier ones left.
void Scene::removeInconsistantViewsInSet(const CameraMask& cameras) {
  for (size_t c = 0; c < cameras_.size(); ++c) {
    if (!cameras.empty() && !(c < cameras.size() && cameras[c])) continue;
    if (cameras_[c].estimated) removeInconsistantViews(int(c));
  }
  modified_ = true;
}

void Scene::removeLowAngleViews(double minAngleDegrees) {
  // Comparing cosines avoids acos: a view is narrow when its widest angle to any other view has a
  // cosine above cos(minAngle). With minAngleDegrees 0 the limit is 1 and nothing is removed.
  const double limit = std::cos(minAngleDegrees * kRadiansPerDegree);
  std::vector<size_t> deleted;
  bool changed = false;
  std::vector<Eigen::Vector3d> rays;
  std::vector<double> widest;
  std::vector<size_t> narrow;
  for (size_t i = 0; i < tiePoints_.size(); ++i) {
    TiePoint& point = tiePoints_[i];
    rays.clear();
    for (const TiePointView& view : point.views) {
      Eigen::Vector3d ray = Eigen::Vector3d::Zero();
      // A view whose camera is beyond the scene keeps a zero ray, which makes no angle, so it is
      // erased whenever the limit is below 1.
      if (view.camera < cameras_.size()) ray = cameras_[view.camera].getCentre() - point.position;
      const double length = ray.norm();
      rays.push_back(length > 0 ? Eigen::Vector3d(ray / length) : Eigen::Vector3d::Zero());
    }
    // Per view the cosine of its widest angle to another view; a ray of
    // length zero makes no angle (cosine 1).
    widest.assign(rays.size(), 1.0);
    // Each pair is checked once and updates both views' widest angles.
    for (size_t a = 0; a < rays.size(); ++a)
      for (size_t b = a + 1; b < rays.size(); ++b) {
        if (rays[a].isZero() || rays[b].isZero()) continue;
        const double cosine = rays[a].dot(rays[b]);
        widest[a] = std::min(widest[a], cosine);
        widest[b] = std::min(widest[b], cosine);
      }
    narrow.clear();
    // All narrow views go at once; in a two-view point with a small angle both views are narrow,
    // so the point empties and is deleted.
    for (size_t j = 0; j < widest.size(); ++j)
      if (widest[j] > limit) narrow.push_back(j);
    if (!narrow.empty()) {
      eraseViews(point.views, narrow);
      changed = true;
    }
    if (point.views.size() < 2) deleted.push_back(i);
  }
  if (!deleted.empty()) {
    deleteTiePoints(deleted);
    changed = true;
  }
  if (changed) modified_ = true;
}

void Scene::removeOutlierViews(double thresholdPx) {
  LOG_INFO("Removing outlier views");
  std::vector<std::vector<size_t>> marked(tiePoints_.size());
  for (size_t i = 0; i < tiePoints_.size(); ++i) {
    const TiePoint& point = tiePoints_[i];
    for (size_t j = 0; j < point.views.size(); ++j)
      if (point.views[j].camera < cameras_.size() && reprojectionErrorPx(point.views[j], point.position) > thresholdPx)
        marked[i].push_back(j);
  }
  size_t removed = 0;
  const size_t deleted = removeMarkedViews(marked, removed);
  LOG_INFO("Removed " << removed << " outlier views");
  if (deleted > 0) LOG_INFO("********************Removing " << deleted << " outlier features");
  modified_ = true;
}

void Scene::removeFeatureViewsWithDuplicateCameras() {
  size_t removed = 0;
  std::vector<size_t> seen, duplicates;
  for (TiePoint& point : tiePoints_) {
    seen.clear();
    duplicates.clear();
    for (size_t j = 0; j < point.views.size(); ++j) {
      const size_t camera = point.views[j].camera;
      // The first view of each camera is kept and later ones are erased.
      if (std::find(seen.begin(), seen.end(), camera) != seen.end())
        duplicates.push_back(j);
      else
        seen.push_back(camera);
    }
    if (duplicates.empty()) continue;
    removed += duplicates.size();
    eraseViews(point.views, duplicates);
  }
  LOG_INFO("Num of views removed: " << removed);
  // Points dropped below two views by the erasures are removed here.
  removeTiePointsWithFewViews(2);
  modified_ = true;
}

// Marks every view whose camera appears in the list, then erases them through removeMarkedViews.
void Scene::removeViewsOfCameras(const std::vector<size_t>& cameras) {
  std::vector<std::vector<size_t>> marked(tiePoints_.size());
  for (size_t i = 0; i < tiePoints_.size(); ++i) {
    const TiePoint& point = tiePoints_[i];
    for (size_t j = 0; j < point.views.size(); ++j)
      for (size_t camera : cameras)
        if (point.views[j].camera == camera) marked[i].push_back(j);  // a camera listed twice counts twice
  }
  size_t removed = 0;
  const size_t deleted = removeMarkedViews(marked, removed);
  LOG_INFO("Removed " << removed << " views");
  if (deleted > 0) LOG_INFO("Removing " << deleted << " features");
  modified_ = true;
}

void Scene::unestimateCameras(const std::vector<size_t>& cameras) {
  // Views go first, while the cameras are still marked estimated; the host, when one is
  // registered, is told the batches changed.
  removeViewsOfCameras(cameras);
  for (size_t camera : cameras)
    if (camera < cameras_.size()) cameras_[camera].estimated = false;
  modified_ = true;
  if (SceneHost* host = sceneHost()) host->batchesChanged();
}
