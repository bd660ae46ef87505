/*
 * Implements the screen searches on one pattern: decide which vertices are candidates, reject most
 * of them cheaply, then apply the exact test. forEachCandidate is the only place that applies the
 * index set, so every search that takes one filters it the same way. Vertex picks first compare
 * homogeneous coordinates with a square around the click and only then divide. Polygon searches
 * prepare the outline's edges once in ScreenPolygon and test each projected vertex by winding;
 * their one- or two-corner case hands off to findClosestVertexOnScreen. Nothing is kept between
 * calls; only the depth and outputs passed by reference carry over.
 */
#include "layers/ScreenSearch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// p = v × M with the homogeneous division, in single precision.
inline osg::Vec3 projectFloat(const osg::Vec3& v, const osg::Matrixf& M) { return v * M; }

// The comparison is strict, so a point exactly on the far plane (z = -1) is not usable, and a NaN
// z fails it as well.
inline bool usable(const osg::Vec3& p) { return p.z() > -1.0f; }

// The squared distance spares a square root; callers compare it with squared radii.
inline float screenDistanceSquared(const osg::Vec2& point2d, const osg::Vec3& p) {
  const float dx = point2d.x() - p.x();
  const float dy = point2d.y() - p.y();
  return dx * dx + dy * dy;
}

// Visits the candidate vertices (index set entries in range, or all).
template <typename Visit>
void forEachCandidate(const osg::Vec3Array& vertices, const osg::DrawElementsUInt* indexSet, Visit&& visit) {
  // Index set entries at or beyond the vertex count are dropped silently; an entry listed twice is
  // visited twice.
  const size_t count = vertices.size();
  if (indexSet) {
    for (unsigned i : *indexSet)
      if (i < count) visit(size_t(i));
  } else {
    for (size_t i = 0; i < count; ++i) visit(i);
  }
}

}  // namespace

bool findClosestVertexOnScreen(const osg::Vec2& point2d, const osg::Matrixd& M, const osg::Vec3Array& vertices,
                               const osg::DrawElementsUInt* indexSet, size_t& index, float closenessSquared,
                               float& depth, const std::vector<bool>* skipFlags) {
  const osg::Matrixf Mf(M);
  // Most vertices project far from the point: they are passed over before
  // the division of the projection, by their homogeneous coordinates (the
  // same sums the projection forms) against the square around the point. The
  // square is widened by far more than the rounding of either test, so no
  // vertex that the exact test below would take is passed over; a NaN or
  // infinite closeness passes every vertex on to it.
  const float px = point2d.x(), py = point2d.y();
  // A negative closeness is clamped to 0 so the root stays defined; the exact test then takes
  // nothing.
  const float radius = std::sqrt(std::max(closenessSquared, 0.0f));
  // Example: click (0.5, -0.2), closenessSquared 0.0002 → radius ≈ 0.014142, reach ≈ 0.014142 +
  // 1e-5 × 1.714 ≈ 0.014159.
  const float reach = radius + 1e-5f * (1.0f + std::fabs(px) + std::fabs(py) + radius);
  bool found = false;
  forEachCandidate(vertices, indexSet, [&](size_t i) {
    // A flag vector shorter than the vertices skips none of the vertices past its end.
    if (skipFlags && i < skipFlags->size() && (*skipFlags)[i]) return;
    const osg::Vec3& v = vertices[i];
    // This is column 3 of M, the w of v × M in osg's row-vector convention; columns 0 and 1 below
    // give x and y.
    const float w = Mf(0, 3) * v.x() + Mf(1, 3) * v.y() + Mf(2, 3) * v.z() + Mf(3, 3);
    // |cx/w − px| > reach becomes |cx − px·w| > reach·w only when w is positive, so vertices with
    // w ≤ 0 bypass the cull and go straight to the exact test.
    if (w > 0.0f) {
      const float cx = Mf(0, 0) * v.x() + Mf(1, 0) * v.y() + Mf(2, 0) * v.z() + Mf(3, 0);
      if (std::fabs(cx - px * w) > reach * w) return;
      const float cy = Mf(0, 1) * v.x() + Mf(1, 1) * v.y() + Mf(2, 1) * v.z() + Mf(3, 1);
      if (std::fabs(cy - py * w) > reach * w) return;
    }
    // The cull only passed this vertex on; the division and the true distance decide.
    const osg::Vec3 p = projectFloat(v, Mf);
    if (!usable(p)) return;
    // Depth tightens as the search goes on: once a match at depth 0.3 is found, later matches must
    // be nearer than 0.3.
    if (screenDistanceSquared(point2d, p) <= closenessSquared && -p.z() < depth) {
      depth = -p.z();
      index = i;
      found = true;
    }
  });
  return found;
}

bool findClosestVertexPosition(const osg::Vec2& point2d, const osg::Matrixd& M, const osg::Vec3Array& vertices,
                               osg::Vec3& outputPoint, float closenessSquared, float& depth,
                               const std::vector<bool>* skipFlags) {
  // A local index keeps the caller's point untouched when nothing is found; a null index set means
  // every vertex is a candidate.
  size_t index = 0;
  if (!findClosestVertexOnScreen(point2d, M, vertices, nullptr, index, closenessSquared, depth, skipFlags))
    return false;
  outputPoint = vertices[index];
  return true;
}

bool pickTriangleAtScreenPos(const osg::Vec2& point2d, const osg::Matrixd& M, const osg::Vec3Array& vertices,
                             const osg::DrawElementsUInt& triangles, osg::Vec3& outputPoint, float& depth) {
  const size_t count = vertices.size();
  const osg::Vec2d q0(point2d.x(), point2d.y());
  bool found = false;
  // t + 2 < size ignores one or two trailing indices that do not make a whole triple.
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const unsigned i0 = triangles[t], i1 = triangles[t + 1], i2 = triangles[t + 2];
    if (i0 >= count || i1 >= count || i2 >= count) continue;
    const osg::Vec3d P0(vertices[i0]), P1(vertices[i1]), P2(vertices[i2]);
    const osg::Vec3d S0 = P0 * M, S1 = P1 * M, S2 = P2 * M;
    // All three corners must lie before the far plane, or the triangle is passed over.
    if (!(S0.z() > -1.0 && S1.z() > -1.0 && S2.z() > -1.0)) continue;
    // A triangle whose every corner is at or beyond the current depth is skipped before the solve
    // below.
    if (!(depth > -S0.z() || depth > -S1.z() || depth > -S2.z())) continue;
    const osg::Vec2d e1(S1.x() - S0.x(), S1.y() - S0.y());
    const osg::Vec2d e2(S2.x() - S0.x(), S2.y() - S0.y());
    const osg::Vec2d q(q0.x() - S0.x(), q0.y() - S0.y());
    // q = alpha·e1 + beta·e2 is solved through the 2×2 system of dot products; w is its
    // determinant, and it is 0 when the screen triangle has no area.
    const double a = e1 * e1, b = e1 * e2, c = e2 * e2;
    const double w = a * c - b * b;
    // A zero determinant, or one above 1e11 in magnitude (so that |1/w| < 1e-11), skips the
    // triangle.
    if (w == 0.0 || std::fabs(1.0 / w) < 1e-11) continue;
    const double beta = (a * (q * e2) - b * (q * e1)) / w;
    const double alpha = (c * (q * e1) - b * (q * e2)) / w;
    // Corner S0 and edges S0S1 and S0S2 count as inside, but the edge S1S2 does not: a click
    // exactly at S1 gives alpha = 1, beta = 0, and alpha + beta < 1 fails.
    if (!(alpha >= 0.0 && beta >= 0.0 && alpha + beta < 1.0)) continue;
    const osg::Vec3d H = P0 + (P1 - P0) * alpha + (P2 - P0) * beta;
    // The depth is taken from the interpolated point projected again, not from the corners'
    // depths.
    const float D = float(-(H * M).z());
    if (depth > D) {
      depth = D;
      outputPoint = osg::Vec3(H);
      found = true;
    }
  }
  return found;
}

namespace {

// The outline's edges prepared once for many point tests.
class ScreenPolygon {
 public:
  // With fewer than three corners the edge list stays empty, so contains always returns false.
  explicit ScreenPolygon(const osg::Vec3Array& polygon) {
    const size_t n = polygon.size();
    if (n < 3) return;
    edges.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const osg::Vec3& c = polygon[i];
      // The last edge wraps back to corner 0, which closes the outline.
      const osg::Vec3& d = polygon[i + 1 == n ? 0 : i + 1];
      // Edge vectors are formed in double from float corners so that the cross product in contains
      // keeps full precision.
      edges.push_back({c.x(), c.y(), double(d.x()) - c.x(), double(d.y()) - c.y(), std::min(c.x(), d.x()),
                       std::max(c.x(), d.x()), std::min(c.y(), d.y()), std::max(c.y(), d.y()), d.y()});
    }
  }

  // Non-zero winding, with the outline itself inside.
  bool contains(float x, float y) const {
    int winding = 0;
    for (const Edge& e : edges) {
      // Orientation of (x, y) against the edge, in double so that a point on
      // the outline gives exactly 0.
      const double cross = e.ex * (double(y) - e.cy) - (double(x) - e.cx) * e.ey;
      // The point is on the outline when it is collinear with the edge and lies within the edge's
      // bounding box.
      if (cross == 0.0 && x >= e.minX && x <= e.maxX && y >= e.minY && y <= e.maxY) return true;
      // The crossing counts are half-open in y, so a corner shared by two edges is counted once.
      // For the counter-clockwise unit square and (0.5, 0.5), edge (1,0)→(1,1) rises with cross
      // 0.5 > 0, which adds 1. Edge (0,1)→(0,0) falls but has cross 0.5, so it adds nothing. The
      // winding is 1, so the point is inside.
      const bool startBelow = e.cy <= y;
      const bool endBelow = e.dy <= y;
      winding += int(startBelow && !endBelow && cross > 0.0) - int(!startBelow && endBelow && cross < 0.0);
    }
    return winding != 0;
  }

 private:
  // cx, cy is the start corner, ex, ey the vector to the end, and min/max the edge's bounding box;
  // dy is the end's y, used for the half-open crossing rule.
  struct Edge {
    float cx, cy;
    double ex, ey;
    float minX, maxX, minY, maxY;
    float dy;
  };
  std::vector<Edge> edges;
};

}  // namespace

bool screenPolygonContains(const osg::Vec3Array& polygon, float x, float y) {
  // The edges are built anew for each call; many tests against one outline should share one
  // ScreenPolygon, as forEachVertexInScreenPolygon does.
  return ScreenPolygon(polygon).contains(x, y);
}

void findVerticesInScreenPolygon(const osg::Vec3Array& region2d, const osg::Matrixd& M,
                                 const osg::Vec3Array& vertices, const osg::DrawElementsUInt* indexSet,
                                 std::vector<size_t>& indices) {
  if (region2d.size() > 2) indices.clear();
  forEachVertexInScreenPolygon(region2d, M, vertices, indexSet, [&](size_t i) { indices.push_back(i); });
}

void forEachVertexInScreenPolygon(const osg::Vec3Array& region2d, const osg::Matrixd& M,
                                  const osg::Vec3Array& vertices, const osg::DrawElementsUInt* indexSet,
                                  const std::function<void(size_t)>& visit) {
  if (region2d.empty()) return;
  if (region2d.size() <= 2) {
    // The click starts from the largest depth, so the nearest usable vertex within the click
    // radius wins; no skip flags are used.
    float depth = std::numeric_limits<float>::max();
    size_t index = 0;
    const osg::Vec2 click(region2d[0].x(), region2d[0].y());
    if (findClosestVertexOnScreen(click, M, vertices, indexSet, index, kClickClosenessSquared, depth, nullptr))
      visit(index);
    return;
  }
  // The bounding rectangle lets most vertices be rejected before the winding test.
  float minX = region2d[0].x(), maxX = minX, minY = region2d[0].y(), maxY = minY;
  for (const osg::Vec3& c : region2d) {
    minX = std::min(minX, c.x());
    maxX = std::max(maxX, c.x());
    minY = std::min(minY, c.y());
    maxY = std::max(maxY, c.y());
  }
  const ScreenPolygon polygon(region2d);
  const osg::Matrixf Mf(M);
  const float* m = Mf.ptr();
  // The bounds are pushed outwards in proportion to their size: widen(0.5, 1) = 0.5 + 1e-5 × 1.5 =
  // 0.500015.
  const auto widen = [](float value, float sign) { return value + sign * 1e-5f * (1.0f + std::fabs(value)); };
  const float loX = widen(minX, -1), hiX = widen(maxX, 1), loY = widen(minY, -1), hiY = widen(maxY, 1);
  forEachCandidate(vertices, indexSet, [&](size_t i) {
    // v × M written out, so that the rectangle test needs one division.
    const osg::Vec3& v = vertices[i];
    // Matrixf::ptr is stored row by row, so m[3], m[7], m[11] and m[15] are column 3 (w); m[0..12
    // step 4] give x and m[1..13 step 4] give y.
    const float hw = m[3] * v.x() + m[7] * v.y() + m[11] * v.z() + m[15];
    const float hx = m[0] * v.x() + m[4] * v.y() + m[8] * v.z() + m[12];
    const float hy = m[1] * v.x() + m[5] * v.y() + m[9] * v.z() + m[13];
    // In front of the eye the rectangle is tested before the division,
    // widened a little so that rounding never rejects a point on its edge.
    // Bitwise, not short-circuit: one well-predicted branch per vertex.
    const bool outside = (hx < loX * hw) | (hx > hiX * hw) | (hy < loY * hw) | (hy > hiY * hw);
    if (outside & (hw > 0.0f)) return;
    // A zero hw gives infinite or NaN coordinates; infinite ones fail the rectangle test, and NaN
    // ones are rejected by the negated depth test or by contains.
    const float w = 1.0f / hw;
    const float px = hx * w;
    const float py = hy * w;
    // This is the exact rectangle test after the division, without the widening.
    if (px < minX || px > maxX || py < minY || py > maxY) return;
    const float pz = (m[2] * v.x() + m[6] * v.y() + m[10] * v.z() + m[14]) * w;
    // The test is negated so that a NaN depth is rejected too.
    if (!(pz > -1.0f)) return;
    if (polygon.contains(px, py)) visit(i);
  });
}

bool segmentCrossesScreenPolygon(const osg::Vec3& va, const osg::Vec3& vb, const osg::Vec3Array& region2d,
                                 const osg::Matrixd& M, float& t) {
  // Both ends are divided by their own w, so an edge with an end behind the eye gives a screen
  // segment that is not the true image.
  const osg::Matrixf Mf(M);
  const osg::Vec3 A = va * Mf;
  const osg::Vec3 B = vb * Mf;
  const size_t n = region2d.size();
  for (size_t i = 0; i < n; ++i) {
    const osg::Vec3& C = region2d[i];
    const osg::Vec3& D = region2d[(i + 1) % n];
    // s is the parameter along A→B and u along C→D; den, their 2D cross product, is 0 for parallel
    // edges.
    const float den = (B.x() - A.x()) * (D.y() - C.y()) - (D.x() - C.x()) * (B.y() - A.y());
    if (den == 0.0f) continue;
    const float s = ((D.x() - C.x()) * (A.y() - C.y()) - (A.x() - C.x()) * (D.y() - C.y())) / den;
    const float u = ((B.x() - A.x()) * (A.y() - C.y()) - (A.x() - C.x()) * (B.y() - A.y())) / den;
    // The first polygon edge in order that crosses decides t, which need not be the crossing
    // nearest to va.
    if (s >= 0.0f && s <= 1.0f && u >= 0.0f && u <= 1.0f) {
      t = s;
      return true;
    }
  }
  return false;
}

void selectVerticesAlongLines(const osg::Vec3Array& vertices, const std::vector<LineArrays>& lines, float width,
                              std::vector<bool>& selection) {
  const float halfWidth = width * 0.5f;
  // Only the common length is visited: vertices without a flag are ignored, and flags past the
  // vertices stay as they are.
  const size_t count = std::min(vertices.size(), selection.size());
  for (size_t i = 0; i < count; ++i) {
    const osg::Vec2 v(vertices[i].x(), vertices[i].y());
    for (const LineArrays& line : lines) {
      if (!line.vertices || line.vertices->size() < 2) continue;
      const osg::Vec3Array& points = *line.vertices;
      // A flag that is already set, from before or from an earlier line, ends the search for that
      // vertex.
      for (size_t k = 0; k + 1 < points.size() && !selection[i]; ++k) {
        const osg::Vec2 a(points[k].x(), points[k].y());
        const osg::Vec2 b(points[k + 1].x(), points[k + 1].y());
        const osg::Vec2 ab = b - a;
        const float lengthSquared = ab * ab;
        float s = 0.0f;
        // The projection onto the segment is clamped to its ends; a zero-length segment leaves s =
        // 0, so its distance is measured to the point a.
        if (lengthSquared > 0.0f) s = std::clamp(((v - a) * ab) / lengthSquared, 0.0f, 1.0f);
        const float distance = (v - (a + ab * s)).length();
        // Example: width 2, vertex (0, 1), segment (-1, 0)→(1, 0): the distance is 1, not below 1,
        // so the vertex stays unselected.
        if (halfWidth > distance) selection[i] = true;
      }
      if (selection[i]) break;
    }
  }
}
