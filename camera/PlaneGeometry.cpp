/*
 * Implements the 2D segment and line tests and the set-up of per-triangle barycentric functions.
 * Both segment-projection functions share projectionParameter and clamp its t differently: one
 * returns t in [0, 1], the other returns an end point exactly. distanceToSegment2d builds on
 * closestPointOnSegment2d. barycentricCoordinates builds a TriangleBarycentrics for one point.
 */
#include "camera/PlaneGeometry.h"

namespace {

// Unclamped projection parameter; false for a degenerate segment.
bool projectionParameter(const Eigen::Vector2f& p, const Eigen::Vector2f& a, const Eigen::Vector2f& b, float& t) {
  const Eigen::Vector2f ab = b - a;
  const float lengthSquared = ab.squaredNorm();
  // Written as !(> 0) so that a NaN length is rejected as well as zero.
  if (!(lengthSquared > 0.0f)) return false;
  t = (p - a).dot(ab) / lengthSquared;
  return true;
}

}  // namespace

float segmentProjectionParameter2d(const Eigen::Vector2f& p, const Eigen::Vector2f& a, const Eigen::Vector2f& b) {
  float t = 0.0f;
  if (!projectionParameter(p, a, b, t)) return 0.0f;
  // Example: a = (0, 0), b = (2, 0), p = (3, 1) gives t = 6 / 4 = 1.5, clamped to 1.
  return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

Eigen::Vector2f closestPointOnSegment2d(const Eigen::Vector2f& p, const Eigen::Vector2f& a, const Eigen::Vector2f& b) {
  float t = 0.0f;
  // The end points are returned as given rather than computed as a + t (b - a), so there is no
  // rounding at the ends.
  if (!projectionParameter(p, a, b, t) || t <= 0.0f) return a;
  if (t >= 1.0f) return b;
  return a + t * (b - a);
}

float distanceToSegment2d(const Eigen::Vector2f& p, const Eigen::Vector2f& a, const Eigen::Vector2f& b) {
  return (p - closestPointOnSegment2d(p, a, b)).norm();
}

bool isLeftOfLine2d(const Eigen::Vector2f& p, const Eigen::Vector2f& a, const Eigen::Vector2f& b) {
  // Cross product of (b - a) and (p - a); positive means counter-clockwise with y up. Example: a =
  // (0, 0), b = (1, 0), p = (0, 1) gives 1 > 0, so p is left.
  return (p.y() - a.y()) * (b.x() - a.x()) - (b.y() - a.y()) * (p.x() - a.x()) > 0.0f;
}

bool intersectSegments2d(const Eigen::Vector2f& a, const Eigen::Vector2f& b, const Eigen::Vector2f& c,
                         const Eigen::Vector2f& d, float& u) {
  const float denominator = (b.x() - a.x()) * (d.y() - c.y()) - (d.x() - c.x()) * (b.y() - a.y());
  // u is the crossing parameter along a -> b and v the one along c -> d, both by Cramer's rule;
  // both in [0, 1] puts the crossing within both segments.
  u = ((d.x() - c.x()) * (a.y() - c.y()) - (a.x() - c.x()) * (d.y() - c.y())) / denominator;
  if (denominator == 0.0f) return false;
  const float v = ((b.x() - a.x()) * (a.y() - c.y()) - (a.x() - c.x()) * (b.y() - a.y())) / denominator;
  return u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f;
}

TriangleBarycentrics::TriangleBarycentrics(const Eigen::Vector3d& a, const Eigen::Vector3d& b,
                                           const Eigen::Vector3d& c)
    : a_(a) {
  // Real-Time Collision Detection (Ericson), 3.4: Cramer's rule on the
  // normal equations of p - a = v e0 + w e1, with the terms that do not
  // depend on p gathered into the two gradients.
  const Eigen::Vector3d e0 = b - a, e1 = c - a;
  const double d00 = e0.dot(e0), d01 = e0.dot(e1), d11 = e1.dot(e1);
  const double n = d00 * d11 - d01 * d01;
  // n is the Gram determinant of the two edges, 0 for a triangle of zero area, which makes the
  // gradients non-finite as isValid detects.
  gradientB_ = (d11 * e0 - d01 * e1) / n;
  gradientC_ = (d00 * e1 - d01 * e0) / n;
}

Eigen::Vector3d barycentricCoordinates(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c,
                                       const Eigen::Vector3d& p) {
  return TriangleBarycentrics(a, b, c)(p);
}
