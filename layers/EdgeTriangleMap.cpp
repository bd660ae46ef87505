#include "layers/EdgeTriangleMap.h"

#include <osg/Vec2>

#include <algorithm>
#include <cmath>

void buildEdgeTriangleMap(const osg::DrawElementsUInt& triangles, EdgeTriangleMap& map) {
  const size_t count = triangles.size() / 3;
  for (size_t t = 0; t < count; ++t) {
    const uint32_t a = triangles[3 * t];
    const uint32_t b = triangles[3 * t + 1];
    const uint32_t c = triangles[3 * t + 2];
    const auto number = static_cast<uint32_t>(t);
    map[makeEdge(a, b)].push_back(number);
    map[makeEdge(a, c)].push_back(number);
    map[makeEdge(b, c)].push_back(number);
  }
}

bool findOppositeVertex(size_t excludedVertex, const Edge& edge, const osg::DrawElementsUInt& triangles,
                        size_t& vertex) {
  const size_t count = triangles.size() / 3;
  for (size_t t = 0; t < count; ++t) {
    const uint32_t c0 = triangles[3 * t];
    const uint32_t c1 = triangles[3 * t + 1];
    const uint32_t c2 = triangles[3 * t + 2];
    const uint32_t opposite[3] = {c2, c1, c0};
    const Edge sides[3] = {makeEdge(c0, c1), makeEdge(c0, c2), makeEdge(c1, c2)};
    for (int k = 0; k < 3; ++k) {
      if (sides[k] == edge && opposite[k] != excludedVertex) {
        vertex = opposite[k];
        return true;
      }
    }
  }
  return false;
}

bool testEdgeTriangle(const osg::Vec3Array& vertices, const Edge& edge, const int corners[3], double radius) {
  const auto [b, c] = edge;
  const int* apex = std::find_if(corners, corners + 3, [&](int corner) {
    return corner < 0 || (uint32_t(corner) != b && uint32_t(corner) != c);
  });
  const size_t count = vertices.size();
  if (apex == corners + 3 || *apex < 0 || size_t(*apex) >= count || b >= count || c >= count) return false;

  // Single precision, as the mesh; the radius test in double.
  const osg::Vec2 pointA(vertices[size_t(*apex)].x(), vertices[size_t(*apex)].y());
  const osg::Vec2 pointB(vertices[b].x(), vertices[b].y());
  const osg::Vec2 pointC(vertices[c].x(), vertices[c].y());
  const osg::Vec2 middle = (pointB + pointC) * 0.5f;
  const osg::Vec2 half = middle - pointB;
  const float halfLength = half.length();
  const double e = radius * radius - double(halfLength) * double(halfLength);
  if (e <= 0) return true;  // the edge spans the circle's diameter or more

  // The centres of the two circles of this radius through b and c lie on
  // the edge's perpendicular bisector.
  const auto s = static_cast<float>(std::sqrt(e) / halfLength);
  const osg::Vec2 across(half.y(), -half.x());
  const osg::Vec2 centre1 = middle + across * s;
  const osg::Vec2 centre2 = middle - across * s;
  const float d1 = (pointA - centre1).length();
  const float d2 = (pointA - centre2).length();
  return radius > std::max(d1, d2);
}
