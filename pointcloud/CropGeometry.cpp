/*
 * Implements the plane helpers for cutting a mesh to an axis-aligned rectangle. The functions
 * share no state; only findCropCorner logs.
 */
#include "pointcloud/CropGeometry.h"

#include "core/Log.h"
#include "core/StringConversions.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <limits>

namespace {

// (value - low) / extent clamped to [0, 1]; 0 without an extent.
double unitPlace(double value, double low, double extent) {
  // This also returns 0 for a NaN extent. Example: value 15, low 10, extent 10 gives 0.5.
  if (!(extent > 0)) return 0;
  return std::clamp((value - low) / extent, 0.0, 1.0);
}

}  // namespace

Eigen::Vector2d cropTexCoord(const Bounds& bounds, double x, double y) {
  if (!bounds.valid) return Eigen::Vector2d::Zero();
  return {unitPlace(x, bounds.minX, bounds.maxX - bounds.minX), unitPlace(y, bounds.minY, bounds.maxY - bounds.minY)};
}

bool findBorderCrossing(const Bounds& bounds, const Eigen::Vector3d& inside, const Eigen::Vector3d& outside,
                        Eigen::Vector3d& crossing, int& side) {
  const Eigen::Vector3d& p = inside;
  const Eigen::Vector3d& q = outside;
  double t = std::numeric_limits<double>::max();
  int found = -1;
  // For a side that outside lies beyond, u is where the segment meets that side's line, and the
  // strict < keeps the first side tested on a tie. Example: bounds [0, 10] in x and y, inside (5,
  // 5), outside (15, 20). Right gives u = 0.5 and top gives u = 1/3, so the result is side 1 with
  // crossing (8.33, 10).
  const auto consider = [&](bool beyond, double limit, double from, double to, int number) {
    if (!beyond) return;
    const double u = (limit - from) / (to - from);
    if (u < t) {
      t = u;
      found = number;
    }
  };
  consider(bounds.minX > q.x(), bounds.minX, p.x(), q.x(), 0);
  consider(bounds.maxX < q.x(), bounds.maxX, p.x(), q.x(), 2);
  consider(bounds.minY > q.y(), bounds.minY, p.y(), q.y(), 3);
  consider(bounds.maxY < q.y(), bounds.maxY, p.y(), q.y(), 1);
  if (found < 0) return false;
  crossing = p + (q - p) * t;
  side = found;
  return true;
}

bool projectsIntoTriangle(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c,
                          const Eigen::Vector3d& p) {
  // Only x and y count, so the test is made in plan view.
  const auto dot2 = [](const Eigen::Vector3d& u, const Eigen::Vector3d& v) { return u.x() * v.x() + u.y() * v.y(); };
  const double d0 = dot2(p - a, b - a);
  const double d1 = dot2(p - b, c - b);
  const double d2 = dot2(p - c, a - c);
  // Each dot product is positive when p projects ahead of the edge's start along that edge. A zero
  // on any edge gives false.
  return (d0 > 0 && d1 > 0 && d2 > 0) || (d0 < 0 && d1 < 0 && d2 < 0);
}

Eigen::Vector3d findCropCorner(const Eigen::Vector3d& p0, const Eigen::Vector3d& p1, const Eigen::Vector3d& p2,
                               double cornerX, double cornerY) {
  // n is the plane's normal, and solving n . (r - p0) = 0 for z gives the corner height. Example:
  // p0 (0,0,0), p1 (1,0,1), p2 (0,1,0) give n = (-1, 0, 1). A corner at (2, 3) then gets z = 0 -
  // (-1 * 2) / 1 = 2.
  const Eigen::Vector3d n = (p1 - p0).cross(p2 - p0);
  Eigen::Vector3d result(cornerX, cornerY, 0);
  // Only an exactly zero n.z() takes the mean; a nearly vertical plane still divides.
  if (n.z() != 0) {
    result.z() = p0.z() - (n.x() * (cornerX - p0.x()) + n.y() * (cornerY - p0.y())) / n.z();
  } else {
    result.z() = (p0.z() + p1.z() + p2.z()) / 3;
  }
  LOG_INFO("Find corner: ");
  LOG_INFO("p0 = " << vectorToString(p0, 16));
  LOG_INFO("p1 = " << vectorToString(p1, 16));
  LOG_INFO("p2 = " << vectorToString(p2, 16));
  LOG_INFO("result = " << vectorToString(result, 16));
  return result;
}
