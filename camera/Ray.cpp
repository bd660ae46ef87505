#include "camera/Ray.h"

#include "camera/ProjectionMatrix.h"

#include <Eigen/Geometry>

#include <cmath>

Ray Ray::fromScreenPoint(const Eigen::Matrix4d& inverseProjection, const Eigen::Vector2d& screenPoint) {
  const Eigen::Vector3d nearPoint =
      unprojectPoint(inverseProjection, Eigen::Vector3d(screenPoint.x(), screenPoint.y(), -1.0));
  const Eigen::Vector3d farPoint =
      unprojectPoint(inverseProjection, Eigen::Vector3d(screenPoint.x(), screenPoint.y(), 1.0));
  return Ray{nearPoint, farPoint - nearPoint};
}

Ray Ray::fromCamera(const Eigen::Matrix4d& cameraToWorld, const Eigen::Vector2d& normalisedPoint) {
  return Ray{cameraToWorld.block<3, 1>(0, 3),
             cameraToWorld.block<3, 3>(0, 0) * Eigen::Vector3d(normalisedPoint.x(), normalisedPoint.y(), 1.0)};
}

bool Ray::closestPointParameters(const Ray& other, double& thisParameter, double& otherParameter) const {
  // Closest points of two lines o1 + t1 d1, o2 + t2 d2: with n = d2 x d1 and
  // w = o2 - o1, t1 = ((w x n) . d2) / |n|^2 and t2 = ((w x n) . d1) / |n|^2.
  const Eigen::Vector3d n = other.direction.cross(direction);
  if (std::abs(n.x()) <= 1e-12 && std::abs(n.y()) <= 1e-12 && std::abs(n.z()) <= 1e-12) return false;
  const Eigen::Vector3d m = n / n.squaredNorm();
  const Eigen::Vector3d q = (other.origin - origin).cross(m);
  thisParameter = q.dot(other.direction);
  otherParameter = q.dot(direction);
  return true;
}

bool Ray::intersect(const Ray& other, Eigen::Vector3d& point) const {
  double thisParameter = 0;
  double otherParameter = 0;
  if (!closestPointParameters(other, thisParameter, otherParameter)) {
    point = origin;
    return false;
  }
  point = 0.5 * ((origin + thisParameter * direction) + (other.origin + otherParameter * other.direction));
  return true;
}
