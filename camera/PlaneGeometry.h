#pragma once
// Small point, segment and triangle tests: the 2D ones (floats) for
// screen-space selection and editing, barycentric coordinates for 3D triangles.

#include <Eigen/Core>

// Parameter t of p's projection onto the segment a-b,
// ((p - a) . (b - a)) / |b - a|^2 clamped to [0, 1]; 0 for a degenerate segment.
float segmentProjectionParameter2d(const Eigen::Vector2f& p, const Eigen::Vector2f& a, const Eigen::Vector2f& b);

// The point of the segment a-b closest to p: a for a degenerate segment or
// t <= 0, b exactly for t >= 1, otherwise a + t (b - a).
Eigen::Vector2f closestPointOnSegment2d(const Eigen::Vector2f& p, const Eigen::Vector2f& a, const Eigen::Vector2f& b);

// Euclidean distance from p to closestPointOnSegment2d(p, a, b).
float distanceToSegment2d(const Eigen::Vector2f& p, const Eigen::Vector2f& a, const Eigen::Vector2f& b);

// True when p lies strictly left of the directed line a -> b (y up); a point on
// the line is not left.
bool isLeftOfLine2d(const Eigen::Vector2f& p, const Eigen::Vector2f& a, const Eigen::Vector2f& b);

// True when the segments a-b and c-d intersect, end points included. `u`
// receives the parameter of the crossing along a -> b whatever the result.
// Parallel and collinear segments give false.
bool intersectSegments2d(const Eigen::Vector2f& a, const Eigen::Vector2f& b, const Eigen::Vector2f& c,
                         const Eigen::Vector2f& d, float& u);

// Barycentric coordinates (u, v, w) of p in the triangle a, b, c (weights of a,
// b and c; p is projected onto the triangle's plane implicitly). A triangle of
// zero area gives non-finite values.
Eigen::Vector3d barycentricCoordinates(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c,
                                       const Eigen::Vector3d& p);

// The barycentric coordinates of one triangle as affine functions of the
// point, set up once for evaluating them at many points (two dot products
// each): the values of barycentricCoordinates.
class TriangleBarycentrics {
 public:
  TriangleBarycentrics(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c);

  // False for a triangle of zero area or with a non-finite corner: every
  // point then gets non-finite coordinates.
  bool isValid() const { return gradientB_.allFinite() && gradientC_.allFinite(); }

  // The affine functions themselves, for callers that evaluate them along
  // rows of points: v = gradientB . (p - origin), w = gradientC . (p - origin).
  const Eigen::Vector3d& origin() const { return a_; }
  const Eigen::Vector3d& gradientB() const { return gradientB_; }
  const Eigen::Vector3d& gradientC() const { return gradientC_; }

  Eigen::Vector3d operator()(const Eigen::Vector3d& p) const {
    const Eigen::Vector3d fromA = p - a_;
    const double v = gradientB_.dot(fromA);
    const double w = gradientC_.dot(fromA);
    return Eigen::Vector3d(1.0 - v - w, v, w);
  }

 private:
  Eigen::Vector3d a_;
  Eigen::Vector3d gradientB_;  // v = gradientB . (p - a)
  Eigen::Vector3d gradientC_;  // w = gradientC . (p - a)
};
