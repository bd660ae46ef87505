#pragma once
// The plane geometry of cutting a triangle mesh to an axis-aligned
// rectangle (LayerPointCloud::assignFromCrop): texture coordinates across
// the rectangle, where an edge leaves it, whether a point lies over a
// triangle, and the height of a rectangle corner on a triangle's plane.
//
// Positions are doubles. Rectangle sides are numbered: 0 left (x = minX),
// 1 top (y = maxY), 2 right (x = maxX), 3 bottom (y = minY).

#include "camera/Bounds.h"

#include <Eigen/Core>

// The point's place in the rectangle, each coordinate clamped to [0, 1]:
// ((x - minX) / (maxX - minX), (y - minY) / (maxY - minY)); (0, 0) at the
// lower-left corner, (1, 1) at the upper-right. Bounds that are not valid
// give (0, 0), and so does a rectangle without width (u) or height (v).
Eigen::Vector2d cropTexCoord(const Bounds& bounds, double x, double y);

// Where the segment from `inside` to `outside` first leaves the rectangle:
// of the sides that `outside` lies beyond, the one crossed at the smallest
// fraction t of the segment (ties: left, right, bottom, top in this order
// of testing). `crossing` = inside + (outside - inside) t in x, y and z, so
// its height lies on the segment. False, the outputs unchanged, when
// `outside` lies within the rectangle.
bool findBorderCrossing(const Bounds& bounds, const Eigen::Vector3d& inside, const Eigen::Vector3d& outside,
                        Eigen::Vector3d& crossing, int& side);

// Whether p lies over the triangle (a, b, c) in x and y: the dot products
// (p - a).(b - a), (p - b).(c - b) and (p - c).(a - c) all greater than 0
// or all less than 0.
bool projectsIntoTriangle(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c,
                          const Eigen::Vector3d& p);

// The point at (cornerX, cornerY) on the plane through p0, p1 and p2. A
// plane that stands vertical gives no height there: the corner then takes
// the mean height of the three points.
Eigen::Vector3d findCropCorner(const Eigen::Vector3d& p0, const Eigen::Vector3d& p1, const Eigen::Vector3d& p2,
                               double cornerX, double cornerY);
