#pragma once
// Searches of layer vertices and triangles in the overlay coordinates of the
// 3D view: x and y from -1 to 1 across the view (left to right, bottom to
// top), z +1 at the near plane and -1 at the far plane.
//
// `M` maps layer coordinates to overlay coordinates: a vertex v projects to
// p = v × M with the homogeneous division (row vector, as osg multiplies).
// Vertex searches project in single precision, triangle picks in double.
// A projected point is usable only when p.z > -1 (strictly before the far
// plane); its depth is -p.z, smaller is nearer. Screen distances are squared
// distances in x and y.
//
// A search that finds nothing leaves its outputs (index, point, depth) as
// they were; `depth` is read and written, so one depth carries a search over
// several layers and world matrices.

#include "layers/LineArrays.h"

#include <osg/Array>
#include <osg/Matrixd>
#include <osg/PrimitiveSet>
#include <osg/Vec2>

#include <cstddef>
#include <functional>
#include <vector>

// The squared click radius of a one- or two-corner region (about 0.0141
// overlay units, 0.7 % of the view's width).
constexpr float kClickClosenessSquared = 0.0002f;

// The nearest usable candidate within `closenessSquared` (inclusive) whose
// depth is below `depth` (strictly); of equal depths the first visited wins.
// Candidates: the entries of `indexSet` in order (entries outside the
// vertices are passed over), or every vertex from 0 when null. A vertex
// whose flag in `skipFlags` is set is passed over.
bool findClosestVertexOnScreen(const osg::Vec2& point2d, const osg::Matrixd& M, const osg::Vec3Array& vertices,
                               const osg::DrawElementsUInt* indexSet, size_t& index, float closenessSquared,
                               float& depth, const std::vector<bool>* skipFlags);

// The same over every vertex, writing the position of the vertex found.
bool findClosestVertexPosition(const osg::Vec2& point2d, const osg::Matrixd& M, const osg::Vec3Array& vertices,
                               osg::Vec3& outputPoint, float closenessSquared, float& depth,
                               const std::vector<bool>* skipFlags);

// The nearest point of a triangle (consecutive triples of `triangles`) under
// the screen point, interpolated in layer coordinates with the screen
// weights; the point must lie inside a triangle (no closeness). Triangles
// with a corner at or beyond the far plane, or with an out-of-range corner,
// are passed over.
bool pickTriangleAtScreenPos(const osg::Vec2& point2d, const osg::Matrixd& M, const osg::Vec3Array& vertices,
                             const osg::DrawElementsUInt& triangles, osg::Vec3& outputPoint, float& depth);

// True when (x, y) lies inside the polygon by the non-zero winding rule or
// exactly on its outline. Fewer than three corners contain nothing.
bool screenPolygonContains(const osg::Vec3Array& polygon, float x, float y);

// More than two corners: `indices` is replaced by the usable candidates
// whose images fall inside the polygon (bounding rectangle first, edges
// included), in candidate order. One or two corners: a click at the first
// corner; the nearest vertex within kClickClosenessSquared is appended to
// `indices` (not cleared first). No corner: nothing is appended.
void findVerticesInScreenPolygon(const osg::Vec3Array& region2d, const osg::Matrixd& M,
                                 const osg::Vec3Array& vertices, const osg::DrawElementsUInt* indexSet,
                                 std::vector<size_t>& indices);

// The same search handing each vertex found to `visit`, in candidate order.
void forEachVertexInScreenPolygon(const osg::Vec3Array& region2d, const osg::Matrixd& M,
                                  const osg::Vec3Array& vertices, const osg::DrawElementsUInt* indexSet,
                                  const std::function<void(size_t)>& visit);

// Where the screen image of the edge va → vb first crosses the polygon's
// outline (the polygon's edges in order, the last closing back to corner
// 0): t is the parameter along va → vb, in [0, 1]. Projects in single
// precision; parallel edges do not cross. False, t unchanged, when no edge
// crosses.
bool segmentCrossesScreenPolygon(const osg::Vec3& va, const osg::Vec3& vb, const osg::Vec3Array& region2d,
                                 const osg::Matrixd& M, float& t);

// Sets the flag of every vertex whose x-y distance to a segment of one of
// the lines (lines of fewer than two points have none) is below
// width / 2 (strictly). No flag is cleared; `selection` must have one flag
// per vertex. Heights play no part.
void selectVerticesAlongLines(const osg::Vec3Array& vertices, const std::vector<LineArrays>& lines, float width,
                              std::vector<bool>& selection);
