/*
 * Tests the 2D segment helpers (projection parameter, closest point, distance, side test, segment
 * intersection) and 3D barycentric coordinates, from both the free function and the precomputed
 * TriangleBarycentrics object. Cases are tables walked under SCOPED_TRACE, so a failure names its
 * case.
 */
#include "camera/PlaneGeometry.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using V2 = Eigen::Vector2f;

TEST(PlaneGeometry, SegmentProjectionAndDistance) {
  struct Case { const char* name; V2 p, a, b; float t; V2 closest; float distance; };
  // The projection parameter is clamped to 0..1: on (0,0)-(2,0), point (1,1) gives 0.5, (-3,4)
  // gives 0 and (5,-4) gives 1; a zero-length segment gives 0.
  const Case cases[] = {
      {"inside", {1, 1}, {0, 0}, {2, 0}, 0.5f, {1, 0}, 1.0f},
      {"before a", {-3, 4}, {0, 0}, {2, 0}, 0.0f, {0, 0}, 5.0f},
      {"beyond b", {5, -4}, {0, 0}, {2, 0}, 1.0f, {2, 0}, 5.0f},
      {"degenerate", {3, 4}, {0, 0}, {0, 0}, 0.0f, {0, 0}, 5.0f},
      {"end b exactly", {0.3f, 0.7f}, {0.1f, 0.2f}, {0.3f, 0.7f}, 1.0f, {0.3f, 0.7f}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(segmentProjectionParameter2d(c.p, c.a, c.b), c.t);
    const V2 closest = closestPointOnSegment2d(c.p, c.a, c.b);
    if (c.t == 0.0f || c.t == 1.0f) {
      EXPECT_EQ(closest, c.closest);  // the end point itself, not a rounded copy
    } else {
      EXPECT_LT((closest - c.closest).norm(), 1e-6f);
    }
    EXPECT_NEAR(distanceToSegment2d(c.p, c.a, c.b), c.distance, 1e-6f);
  }
}

TEST(PlaneGeometry, LeftOfLineIsStrict) {
  const V2 a(0, 0), b(1, 0);
  EXPECT_TRUE(isLeftOfLine2d({0, 1}, a, b));
  EXPECT_FALSE(isLeftOfLine2d({0, -1}, a, b));
  // A point on the line itself, here (5,0) beyond b, does not count as left.
  EXPECT_FALSE(isLeftOfLine2d({5, 0}, a, b));
}

TEST(PlaneGeometry, SegmentIntersection) {
  struct Case { const char* name; V2 a, b, c, d; bool hit; float u; };
  // u is the parameter along a-b at the meeting point: 0.5 at (1,0) for the crossing, 1 where c
  // touches b; the missing case returns false yet still writes u = 1.5, where the lines meet
  // beyond b; parallel and collinear pairs return false with u unchecked.
  const Case cases[] = {
      {"crossing", {0, 0}, {2, 0}, {1, -1}, {1, 1}, true, 0.5f},
      {"touching at an end", {0, 0}, {2, 0}, {2, 0}, {3, 5}, true, 1.0f},
      {"missing", {0, 0}, {2, 0}, {3, -1}, {3, 1}, false, 1.5f},
      {"parallel", {0, 0}, {2, 0}, {0, 1}, {2, 1}, false, NAN},
      {"collinear", {0, 0}, {2, 0}, {1, 0}, {3, 0}, false, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded with -7 so a case that expects a value cannot pass on a stale one.
    float u = -7.0f;
    EXPECT_EQ(intersectSegments2d(c.a, c.b, c.c, c.d, u), c.hit);
    if (!std::isnan(c.u)) {
      EXPECT_FLOAT_EQ(u, c.u);
    }
  }
}

TEST(PlaneGeometry, BarycentricCoordinates) {
  const Eigen::Vector3d a(1, 0, 0), b(0, 2, 1), c(-1, -1, 3);
  EXPECT_LT((barycentricCoordinates(a, b, c, a) - Eigen::Vector3d(1, 0, 0)).norm(), 1e-12);
  EXPECT_LT((barycentricCoordinates(a, b, c, b) - Eigen::Vector3d(0, 1, 0)).norm(), 1e-12);
  EXPECT_LT((barycentricCoordinates(a, b, c, c) - Eigen::Vector3d(0, 0, 1)).norm(), 1e-12);
  // The centroid gets one third for each corner.
  EXPECT_LT((barycentricCoordinates(a, b, c, (a + b + c) / 3) - Eigen::Vector3d::Constant(1.0 / 3)).norm(), 1e-12);
  // A point off the plane gets the coordinates of its foot.
  const Eigen::Vector3d normal = (b - a).cross(c - a).normalized();
  // Weights 0.2, 0.5 and 0.3 sum to one, so this point lies in the triangle's plane before the
  // normal offset is added.
  const Eigen::Vector3d inside = 0.2 * a + 0.5 * b + 0.3 * c;
  EXPECT_LT((barycentricCoordinates(a, b, c, inside + 4.0 * normal) - Eigen::Vector3d(0.2, 0.5, 0.3)).norm(), 1e-12);
}

TEST(PlaneGeometry, TriangleBarycentricsAreAffineInThePoint) {
  const Eigen::Vector3d a(1, 0, 0), b(0, 2, 1), c(-1, -1, 3);
  // Built once from the corners, then applied to many points.
  const TriangleBarycentrics barycentrics(a, b, c);
  EXPECT_TRUE(barycentrics.isValid());
  const Eigen::Vector3d normal = (b - a).cross(c - a).normalized();
  // Each weight set sums to one but may hold negatives, so points can lie outside the triangle;
  // they must still come back exactly, also after moving 2.5 along the normal.
  for (const Eigen::Vector3d& weights : {Eigen::Vector3d(0.2, 0.5, 0.3), Eigen::Vector3d(-0.5, 1.25, 0.25),
                                         Eigen::Vector3d(2, -3, 2)}) {
    const Eigen::Vector3d p = weights[0] * a + weights[1] * b + weights[2] * c;
    EXPECT_LT((barycentrics(p) - weights).norm(), 1e-12);
    EXPECT_LT((barycentrics(p - 2.5 * normal) - weights).norm(), 1e-12);
  }
  // Zero area, or a corner at infinity: nothing finite.
  struct Case {
    const char* name;
    Eigen::Vector3d a, b, c;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case degenerate[] = {
      {"two equal corners", a, b, b},
      {"corners on a line", a, 2 * a, 3 * a},
      {"one point", a, a, a},
      {"corner at infinity", a, b, Eigen::Vector3d(inf, 0, 0)},
  };
  for (const Case& d : degenerate) {
    SCOPED_TRACE(d.name);
    const TriangleBarycentrics flat(d.a, d.b, d.c);
    EXPECT_FALSE(flat.isValid());
    // A degenerate triangle yields non-finite coordinates rather than an error, from the object
    // and from barycentricCoordinates alike.
    EXPECT_FALSE(flat((d.a + d.b) / 2).allFinite());
    EXPECT_FALSE(barycentricCoordinates(d.a, d.b, d.c, d.a).allFinite());
  }
}

}  // namespace
