#include "camera/PlaneGeometry.h"

namespace {

// Unclamped projection parameter; false for a degenerate segment.
bool projectionParameter(const Eigen::Vector2f& p, const Eigen::Vector2f& a, const Eigen::Vector2f& b, float& t) {
  const Eigen::Vector2f ab = b - a;
  const float lengthSquared = ab.squaredNorm();
  if (!(lengthSquared > 0.0f)) return false;
  t = (p - a).dot(ab) / lengthSquared;
  return true;
}

}  // namespace

float segmentProjectionParameter2d(const Eigen::Vector2f& p, const Eigen::Vector2f& a, const Eigen::Vector2f& b) {
  float t = 0.0f;
  if (!projectionParameter(p, a, b, t)) return 0.0f;
  return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

Eigen::Vector2f closestPointOnSegment2d(const Eigen::Vector2f& p, const Eigen::Vector2f& a, const Eigen::Vector2f& b) {
  float t = 0.0f;
  if (!projectionParameter(p, a, b, t) || t <= 0.0f) return a;
  if (t >= 1.0f) return b;
  return a + t * (b - a);
}

float distanceToSegment2d(const Eigen::Vector2f& p, const Eigen::Vector2f& a, const Eigen::Vector2f& b) {
  return (p - closestPointOnSegment2d(p, a, b)).norm();
}

bool isLeftOfLine2d(const Eigen::Vector2f& p, const Eigen::Vector2f& a, const Eigen::Vector2f& b) {
  return (p.y() - a.y()) * (b.x() - a.x()) - (b.y() - a.y()) * (p.x() - a.x()) > 0.0f;
}

bool intersectSegments2d(const Eigen::Vector2f& a, const Eigen::Vector2f& b, const Eigen::Vector2f& c,
                         const Eigen::Vector2f& d, float& u) {
  const float denominator = (b.x() - a.x()) * (d.y() - c.y()) - (d.x() - c.x()) * (b.y() - a.y());
  u = ((d.x() - c.x()) * (a.y() - c.y()) - (a.x() - c.x()) * (d.y() - c.y())) / denominator;
  if (denominator == 0.0f) return false;
  const float v = ((b.x() - a.x()) * (a.y() - c.y()) - (a.x() - c.x()) * (b.y() - a.y())) / denominator;
  return u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f;
}

Eigen::Vector3d barycentricCoordinates(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c,
                                       const Eigen::Vector3d& p) {
  // Real-Time Collision Detection (Ericson), 3.4: Cramer's rule on the
  // normal equations of p - a = v e0 + w e1.
  const Eigen::Vector3d e0 = b - a, e1 = c - a, e2 = p - a;
  const double d00 = e0.dot(e0), d01 = e0.dot(e1), d11 = e1.dot(e1);
  const double d20 = e2.dot(e0), d21 = e2.dot(e1);
  const double n = d00 * d11 - d01 * d01;
  const double v = (d11 * d20 - d01 * d21) / n;
  const double w = (d00 * d21 - d01 * d20) / n;
  return Eigen::Vector3d(1.0 - v - w, v, w);
}
