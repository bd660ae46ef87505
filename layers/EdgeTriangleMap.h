#pragma once
// Edge bookkeeping of triangle meshes (a GL_TRIANGLES index set, triangle t
// using indices 3t, 3t + 1 and 3t + 2): which triangles use each edge, the
// corner opposite an edge, and the circle test that decides whether a
// boundary triangle is too large. Shared by the mesh refinement of the
// geometry layers and the point-cloud operations.
//
// An edge is an ordered pair of vertex indices, the smaller first; every
// edge stored, looked up or reported here is in that form (makeEdge).

#include <osg/Array>
#include <osg/PrimitiveSet>

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

using Edge = std::pair<uint32_t, uint32_t>;

inline Edge makeEdge(uint32_t a, uint32_t b) { return a < b ? Edge(a, b) : Edge(b, a); }

// Edge -> the numbers of the triangles that use it, in the order they were
// added; ordered by the first index, then the second. A closed two-manifold
// mesh lists two triangles under every edge, a boundary edge one.
using EdgeTriangleMap = std::map<Edge, std::vector<uint32_t>>;

// For each triangle t in order, with corners (a, b, c), appends t to the
// lists of {a, b}, {a, c} and {b, c} in this order. Adds to what the map
// holds; a trailing incomplete triangle is ignored.
void buildEdgeTriangleMap(const osg::DrawElementsUInt& triangles, EdgeTriangleMap& map);

// The corner opposite `edge` in the first triangle that has the edge and
// whose opposite corner is not `excludedVertex` (corner pairs tried in the
// order (c0, c1), (c0, c2), (c1, c2)). False, `vertex` unchanged, when no
// triangle qualifies.
bool findOppositeVertex(size_t excludedVertex, const Edge& edge, const osg::DrawElementsUInt& triangles,
                        size_t& vertex);

// The circle test of a triangle against one of its edges (b, c), in the x-y
// plane: true when the edge is at least as long as the circle's diameter
// (radius <= half the edge), or when the apex (the first corner that is
// neither b nor c) lies strictly inside both circles of `radius` through b
// and c. False for a degenerate triangle without such an apex and for
// indices outside the vertex array.
bool testEdgeTriangle(const osg::Vec3Array& vertices, const Edge& edge, const int corners[3], double radius);
