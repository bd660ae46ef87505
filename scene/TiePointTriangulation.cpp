/*
 * Recomputes tie-point positions from their views and the current camera poses. triangulatePoint
 * takes the midpoint of two undistorted viewing rays for a point with two views, and a homogeneous
 * multi-view solution for more. reTriangulateFeaturePoints applies it to every point whose view
 * count lies in [minViews, maxViews).
 */
#include "camera/Intrinsics.h"
#include "camera/ProjectionMatrix.h"
#include "camera/Ray.h"
#include "camera/Triangulation.h"
#include "core/Log.h"
#include "scene/Scene.h"

#include <Eigen/Geometry>
#include <Eigen/LU>

void Scene::triangulatePoint(size_t tiePoint) {
  TiePoint& point = tiePoints_[tiePoint];
  const std::vector<TiePointView>& views = point.views;
  // With fewer than two views the position is left unchanged.
  if (views.size() < 2) {
    LOG_WARN("Cannot triangulate a point from " << views.size() << " views");
    return;
  }
  const auto lensOf = [this](const TiePointView& view) -> const Intrinsics& {
    return intrinsics_[size_t(cameras_[view.camera].intrinsicsGroup)].intrinsics;
  };

  if (views.size() == 2) {
    // The midpoint of the two viewing rays, each through its undistorted pixel.
    Ray rays[2];
    for (size_t i = 0; i < 2; ++i) {
      const Intrinsics& lens = lensOf(views[i]);
      const Eigen::Matrix4d inverse = makeCameraProjectionMatrix(cameras_[views[i].camera], lens).inverse();
      rays[i] = Ray::fromScreenPoint(inverse, lens.undistortPixel(views[i].imagePoint));
    }
    // The midpoint is written straight into the point's position.
    rays[0].intersect(rays[1], point.position);
    return;
  }

  ProjectionMatrices projections;
  std::vector<Eigen::Vector3d> imagePoints;
  projections.reserve(views.size());
  imagePoints.reserve(views.size());
  for (const TiePointView& view : views) {
    const Intrinsics& lens = lensOf(view);
    projections.push_back(cameras_[view.camera].getProjectionMatrix(lens.getK()));
    imagePoints.push_back(lens.undistortPixel(view.imagePoint).homogeneous());
  }
  const Eigen::Vector4d homogeneous = triangulateHomogeneous(projections, imagePoints);
  // Dividing by w turns the homogeneous solution into scene coordinates.
  point.position = homogeneous.head<3>() / homogeneous.w();
}

size_t Scene::reTriangulateFeaturePoints(size_t minViews, size_t maxViews) {
  for (size_t i = 0; i < tiePoints_.size(); ++i) {
    const size_t views = tiePoints_[i].views.size();
    if (views >= minViews && views < maxViews) triangulatePoint(i);
  }
  modified_ = true;
  // Returns the total number of tie points, not the number re-triangulated.
  return tiePoints_.size();
}
