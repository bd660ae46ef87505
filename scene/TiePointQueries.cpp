// Read-only questions about the tie points: the camera-to-view lookup,
// poorly triangulated points, points with a badly fitting view, and the
// per-camera summary for the log.

#include "core/Log.h"
#include "core/Timer.h"
#include "scene/Scene.h"

#include <cmath>

namespace {

// Unit ray from `point` to the camera centre; zero for a point at the centre.
Eigen::Vector3d unitRay(const SceneCamera& camera, const Eigen::Vector3d& point) {
  const Eigen::Vector3d ray = camera.getCentre() - point;
  const double length = ray.norm();
  return length > 0 ? Eigen::Vector3d(ray / length) : Eigen::Vector3d::Zero();
}

}  // namespace

double Scene::reprojectionErrorPx(const TiePointView& view, const Eigen::Vector3d& point) const {
  // Distance in pixels between the camera's projection of the point and the observed image point
  // of the view.
  return (projectPoint(int(view.camera), point, true) - view.imagePoint).norm();
}

// out[c] lists a (tie point index, view index) pair for each view in camera c, in tie-point order.
// Views naming a camera index beyond the scene are dropped.
void Scene::buildCameraToFeatureViewLookup(CameraToFeatureViewLookup& out) const {
  Timer timer;
  out.assign(cameras_.size(), {});
  for (size_t i = 0; i < tiePoints_.size(); ++i) {
    const std::vector<TiePointView>& views = tiePoints_[i].views;
    for (size_t j = 0; j < views.size(); ++j)
      if (views[j].camera < out.size()) out[views[j].camera].emplace_back(i, j);
  }
  LOG_INFO("buildCameraToFeatureViewLookup took " << formatDuration(timer.elapsed()));
}

void Scene::getLowAngleFeatures(std::vector<size_t>& out, double minAngleDegrees) const {
  out.clear();
  // A point is listed when even its widest pair of rays is narrower than the minimum. With 2
  // degrees, limit is about 0.99939, and a widest pair at 1 degree has |cos| of about 0.99985, so
  // that point is listed. A point with fewer than two usable rays keeps smallest at 1 and is
  // listed for any positive minimum below 180.
  const double limit = std::cos(minAngleDegrees * M_PI / 180.0);
  std::vector<Eigen::Vector3d> rays;
  for (size_t i = 0; i < tiePoints_.size(); ++i) {
    const TiePoint& point = tiePoints_[i];
    rays.clear();
    for (const TiePointView& view : point.views)
      if (view.camera < cameras_.size()) rays.push_back(unitRay(cameras_[view.camera], point.position));
    double smallest = 1;
    for (size_t a = 0; a < rays.size(); ++a)
      for (size_t b = a + 1; b < rays.size(); ++b) {
        // A ray of length zero makes no angle.
        if (rays[a].isZero() || rays[b].isZero()) continue;
        // The absolute value makes an angle and its supplement count the same.
        smallest = std::min(smallest, std::abs(rays[a].dot(rays[b])));
      }
    if (limit < smallest) out.push_back(i);
  }
}

void Scene::getHighErrorFeatures(std::vector<size_t>& out, double maxErrorPx) const {
  // out is not cleared: indices are appended, each point at most once because of the break at its
  // first bad view.
  for (size_t i = 0; i < tiePoints_.size(); ++i) {
    const TiePoint& point = tiePoints_[i];
    for (const TiePointView& view : point.views) {
      if (view.camera >= cameras_.size()) continue;
      if (reprojectionErrorPx(view, point.position) > maxErrorPx) {
        out.push_back(i);
        break;
      }
    }
  }
}

// Each entry holds the mean reprojection error over that camera's views, and counts holds the
// number of views. Views naming an unknown camera are ignored.
void Scene::getCameraErrorStats(std::vector<double>& errors, std::vector<size_t>& counts) const {
  errors.assign(cameras_.size(), 0.0);
  counts.assign(cameras_.size(), 0);
  for (const TiePoint& point : tiePoints_) {
    for (const TiePointView& view : point.views) {
      if (view.camera >= cameras_.size()) continue;
      errors[view.camera] += reprojectionErrorPx(view, point.position);
      ++counts[view.camera];
    }
  }
  // A camera without views has no error to average: it shows 0.
  for (size_t i = 0; i < cameras_.size(); ++i)
    if (counts[i] > 0) errors[i] /= double(counts[i]);
}

void Scene::printCameraStats() const {
  // Skipped unless the log level admits Debug output, which avoids the full pass over all views.
  if (currentLogLevel > static_cast<int>(LogLevel::Debug)) return;
  std::vector<double> meanError;
  std::vector<size_t> views;
  getCameraErrorStats(meanError, views);
  std::vector<size_t> behind(cameras_.size(), 0);
  for (const TiePoint& point : tiePoints_) {
    for (const TiePointView& view : point.views) {
      if (view.camera >= cameras_.size()) continue;
      const SceneCamera& camera = cameras_[view.camera];
      // The negated test counts a depth of zero or NaN as behind the camera too.
      if (!((camera.rotation * point.position + camera.translation).z() > 0)) ++behind[view.camera];
    }
  }
  for (size_t i = 0; i < cameras_.size(); ++i) {
    if (!cameras_[i].estimated) continue;
    LOG_DEBUG("Camera " << i << " can see " << views[i] << " points, mean error = " << meanError[i] << " and "
                        << behind[i] << " are behind the camera");
  }
}
