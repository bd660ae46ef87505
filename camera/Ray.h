#pragma once
// A 3D line with an origin and a direction, built through an image point of a
// camera; two rays are intersected to triangulate a point from two views.

#include <Eigen/Core>

struct Ray {
  Eigen::Vector3d origin = Eigen::Vector3d::Zero();
  // Not normalised: its length carries no meaning. Never zero for rays built here.
  Eigen::Vector3d direction = Eigen::Vector3d::UnitZ();

  // The viewing line of a screen (pixel) point: `inverseProjection` is the
  // inverse of a makeCameraProjectionMatrix() matrix. The origin is the line's
  // point at the near plane (camera depth 1), the direction leads to its point
  // at the far plane (camera depth 1000), into the scene.
  static Ray fromScreenPoint(const Eigen::Matrix4d& inverseProjection, const Eigen::Vector2d& screenPoint);

  // Origin = the matrix's translation column; direction = its upper-left 3x3
  // block times (a, b, 1).
  static Ray fromCamera(const Eigen::Matrix4d& cameraToWorld, const Eigen::Vector2d& normalisedPoint);

  // Parameters of the mutually closest points origin + t * direction of this
  // ray and of `other`. False, parameters untouched, when the rays are
  // parallel: every component of other.direction x direction is at most 1e-12
  // in magnitude (an absolute bound on the unnormalised directions).
  bool closestPointParameters(const Ray& other, double& thisParameter, double& otherParameter) const;

  // The midpoint of the two closest points. Parallel rays: false, and the
  // point is this ray's origin.
  bool intersect(const Ray& other, Eigen::Vector3d& point) const;
};
