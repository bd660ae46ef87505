// Scene: ground control points projected into the cameras, their marks, the
// reprojection error, and fitting the scene onto the control points.

#include "scene/Scene.h"

#include "camera/Transform.h"
#include "camera/Triangulation.h"
#include "core/Log.h"
#include "core/Median.h"
#include "georef/GroundControl.h"
#include "scene/NavigationAlignment.h"

#include <Eigen/Geometry>

#include <cmath>
#include <iostream>
#include <limits>
#include <set>
#include <utility>

namespace {

// The projection matrices (current intrinsics of each camera's group) and
// the undistorted homogeneous pixels of the marks whose camera exists; the
// others are skipped with a WARN.
void collectMarkRays(const Scene& scene, const std::vector<TiePointView>& marks, ProjectionMatrices& projections,
                     std::vector<Eigen::Vector3d>& pixels) {
  // Marks whose camera index is past the scene's camera list are dropped before anything is
  // pushed, so projections and pixels stay paired index by index and the triangulation matches
  // each ray to its own matrix.
  const std::vector<SceneCamera>& cameras = scene.cameras();
  for (const TiePointView& mark : marks) {
    if (mark.camera >= cameras.size()) {
      LOG_WARN("GCP mark in camera " << mark.camera << " skipped: the scene has " << cameras.size() << " cameras");
      continue;
    }
    const SceneCamera& camera = cameras[mark.camera];
    const Intrinsics intrinsics = scene.getCameraIntrinsics(mark.camera, true);
    projections.push_back(camera.getProjectionMatrix(intrinsics.getK()));
    // The mark is undistorted so that it fits the linear pinhole matrix built from K on the line
    // above; homogeneous() appends 1 to make it a 3-vector ray.
    pixels.push_back(intrinsics.undistortPixel(mark.imagePoint).homogeneous());
  }
}

}  // namespace

// The result lists visible (point, camera) pairs ordered by control point, then camera; any
// earlier contents of out are discarded.
void Scene::projectGcpsToCameras(const std::shared_ptr<GroundControl>& gcp, std::vector<GcpCameraView>& out) const {
  if (!gcp) return;
  // Points just outside the photo may be pulled inside by the distortion.
  constexpr double coarseMarginPx = 100;
  out.clear();
  for (size_t i = 0; i < gcp->points.size(); ++i) {
    const GroundControlPoint& point = gcp->points[i];
    // Surveyed positions are moved into the scene's local frame by subtracting offset_, the same
    // frame the camera matrices use.
    const Eigen::Vector3d x = point.position - offset_;
    for (size_t k = 0; k < cameras_.size(); ++k) {
      const SceneCamera& camera = cameras_[k];
      // Cameras not yet estimated have no usable pose and are never listed.
      if (!camera.estimated) continue;
      const Intrinsics intrinsics = getCameraIntrinsics(k, true);
      const Eigen::Vector3d q = camera.getProjectionMatrix(intrinsics.getK()) * x.homogeneous();
      // A point at or behind the camera has no pixel in it (its division
      // would mirror it into the photo).
      if (!(q.z() > 0)) continue;
      const Eigen::Vector2d ideal = q.head<2>() / q.z();
      const double width = camera.imageWidth, height = camera.imageHeight;
      // A cheap box test on the undistorted pixel, widened by the margin, runs before the
      // distortion model. With width 4000, ideal x = -50 passes to the next step and x = -150 is
      // rejected.
      if (!(ideal.x() >= -coarseMarginPx && ideal.x() <= width + coarseMarginPx && ideal.y() >= -coarseMarginPx &&
            ideal.y() <= height + coarseMarginPx))
        continue;
      const Eigen::Vector2d distorted = intrinsics.distortPixel(ideal);
      // The distorted pixel must lie strictly inside the image, so a pixel exactly on the border
      // (x = 0 or x = width) is rejected.
      if (!(distorted.x() > 0 && distorted.x() < width && distorted.y() > 0 && distorted.y() < height)) continue;
      GcpCameraView view;
      view.controlPoint = int32_t(i);
      view.camera = int32_t(k);
      view.projectedPx = distorted;
      // Without a mark, measuredPx equals the projection and measured stays false; with several
      // marks in this camera, the first one found wins.
      view.measuredPx = distorted;
      for (const TiePointView& mark : point.views) {
        if (mark.camera != k) continue;
        view.measuredPx = mark.imagePoint;
        view.measured = true;
        break;
      }
      out.push_back(view);
    }
  }
}

void Scene::updateGcpViews(const std::shared_ptr<GroundControl>& gcp, const std::vector<GcpCameraView>& views) const {
  if (!gcp) return;
  const size_t count = gcp->points.size();
  // The cameras the list covers per control point: only their marks are
  // replaced, so marks in cameras the list could not show survive.
  std::vector<std::set<size_t>> covered(count);
  for (const GcpCameraView& view : views) {
    // Views with a negative camera or an out-of-range control point are skipped here and in the
    // re-adding loop below.
    if (view.controlPoint < 0 || size_t(view.controlPoint) >= count || view.camera < 0) {
      LOG_WARN("GCP view of control point " << view.controlPoint << " in camera " << view.camera
                                            << " skipped: there are " << count << " control points");
      continue;
    }
    covered[size_t(view.controlPoint)].insert(size_t(view.camera));
  }
  // Every mark in a covered camera is removed, including cameras whose view has measured false. So
  // a view in camera 3 that comes back unmeasured deletes the point's mark in camera 3, while a
  // mark in camera 5 with no view in the list is kept.
  for (size_t i = 0; i < count; ++i) {
    std::vector<TiePointView>& marks = gcp->points[i].views;
    std::vector<TiePointView> kept;
    for (const TiePointView& mark : marks)
      if (!covered[i].count(mark.camera)) kept.push_back(mark);
    marks.swap(kept);
  }
  // Only measured views are added back. Two measured views of the same point and camera would both
  // be appended.
  for (const GcpCameraView& view : views) {
    if (!view.measured || view.controlPoint < 0 || size_t(view.controlPoint) >= count || view.camera < 0) continue;
    gcp->points[size_t(view.controlPoint)].views.push_back(makeGcpMark(size_t(view.camera), view.measuredPx));
  }
}

// Compares each tie point view's observed pixel with the projection of the point's position into
// that camera. The histogram has 40 bins of 0.05 px, covering 0 to 2 px: d = 0.12 falls in bin 2.
// Errors of 2 px or more still count toward mean, rms and worst, but they fall outside the
// histogram.
void Scene::calcReprojectionError(double& mean, double& rms, double& worst, bool histogram) const {
  constexpr int bins = 40;
  constexpr double binWidthPx = 0.05;
  std::vector<int> counts(bins, 0);
  worst = 0;
  size_t count = 0;
  double sum = 0, sumOfSquares = 0;
  for (const TiePoint& point : tiePoints_) {
    for (const TiePointView& view : point.views) {
      const double d = (view.imagePoint - projectPoint(int(view.camera), point.position, true)).norm();
      worst = std::max(worst, d);
      const double bin = std::floor(d / binWidthPx);
      if (bin >= 0 && bin < bins) ++counts[size_t(bin)];
      ++count;
      sum += d;
      sumOfSquares += d * d;
    }
  }
  // With no views at all, mean and rms come out as 0, and worst stays 0.
  mean = count > 0 ? sum / double(count) : 0.0;
  rms = count > 0 ? std::sqrt(sumOfSquares / double(count)) : 0.0;
  if (histogram) {
    for (int b = 0; b < bins; ++b) std::cout << (b > 0 ? " " : "") << counts[size_t(b)];
    std::cout << std::endl;
  }
}

// For each control point, takes the median height of tie points within the search radius and
// subtracts it from the control point's height. The scene is then raised by the mean of these
// differences. For example, diffs of 1.0 and 3.0 give a shift of 2.0.
bool Scene::alignSceneHeightToGcp(const std::shared_ptr<GroundControl>& gcp) {
  constexpr double searchRadiusM = 5;
  std::vector<double> diffs;
  if (gcp) {
    for (size_t i = 0; i < gcp->points.size(); ++i) {
      const Eigen::Vector3d g = gcp->points[i].position - offset_;
      std::vector<double> heights;
      for (const TiePoint& point : tiePoints_)
        if ((point.position.head<2>() - g.head<2>()).norm() < searchRadiusM) heights.push_back(point.position.z());
      if (heights.empty()) continue;
      const double diff = g.z() - median(heights);
      LOG_INFO("GCP " << i << ": has " << heights.size() << " points within " << searchRadiusM
                      << " meters. Median diff = " << diff);
      diffs.push_back(diff);
    }
  }
  if (diffs.empty()) {
    LOG_INFO("Could not adjust scene height to GCP's. No scene points near the GCP's");
    return false;
  }
  double shift = 0;
  for (double diff : diffs) shift += diff;
  shift /= double(diffs.size());
  LOG_INFO("Shifting scene up by " << shift << " to roughly align it with the Ground Control Points.");
  const Eigen::Vector3d up(0, 0, shift);
  for (TiePoint& point : tiePoints_) point.position += up;
  // Cameras are moved by the same vector as the points, so the relative geometry and the
  // reprojection errors are unchanged.
  for (SceneCamera& camera : cameras_) camera.setCentre(camera.getCentre() + up);
  modified_ = true;
  return true;
}

// Each control point with at least two marks is triangulated from those marks and paired with its
// surveyed local position. At least three such pairs are needed before a transform from the
// triangulated points onto the surveyed ones is computed and applied.
bool Scene::alignSceneToGcp(const std::shared_ptr<GroundControl>& gcp) {
  std::vector<Eigen::Vector3d> source, target;
  if (gcp) {
    for (const GroundControlPoint& point : gcp->points) {
      if (point.views.size() < 2) continue;
      ProjectionMatrices projections;
      std::vector<Eigen::Vector3d> pixels;
      collectMarkRays(*this, point.views, projections, pixels);
      Eigen::Vector3d triangulated;
      // No limit on the reprojection error: only a point behind one of its
      // cameras is rejected.
      if (!triangulatePointChecked(projections, pixels, triangulated, std::numeric_limits<double>::max())) continue;
      source.push_back(triangulated);
      target.push_back(point.position - offset_);
    }
  }
  if (source.size() < 3) {
    LOG_INFO(source.size() << " GCP point(s) is not enough to transform the scene. At least 3 required");
    return false;
  }
  Transform transform;
  const double ratio = transform.compute(source, target);
  LOG_INFO("Transform: " << transform);
  // A ratio below minAlignmentRatio, or a NaN ratio, only produces a warning; the transform is
  // still applied.
  if (!(ratio >= minAlignmentRatio))
    LOG_WARN("GCP data is close to a line, the rotation along this axis is not well defined");
  applyTransform(transform);
  LOG_INFO(source.size() << " GCP point(s) used to transform the scene");
  modified_ = true;
  return true;
}

// Returns the triangulated scene-frame position of the marks, or nullopt when fewer than two marks
// have a valid camera or the result is not finite. Unlike alignSceneToGcp, this path has no check
// for points behind a camera.
std::optional<Eigen::Vector3d> Scene::calc3DGcpError(const std::vector<TiePointView>& marks) const {
  ProjectionMatrices projections;
  std::vector<Eigen::Vector3d> pixels;
  collectMarkRays(*this, marks, projections, pixels);
  if (projections.size() < 2) {
    LOG_WARN("Cannot triangulate a point from " << projections.size() << " views");
    return std::nullopt;
  }
  const Eigen::Vector3d point = ::triangulatePoint(projections, pixels);
  if (!point.allFinite()) return std::nullopt;
  return point;
}
