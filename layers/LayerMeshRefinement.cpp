// Refinement of a layer's triangle mesh by splitting long edges at their
// midpoints.
#include "layers/LayerSimpleGeometry.h"

#include "core/Log.h"

#include <algorithm>
#include <cmath>
#include <queue>

namespace {

// trunc(a / 2) + trunc(b / 2) per channel, halves in single precision: two
// 255s give 254, two 1s give 0.
osg::Vec4ub midpointColor(const osg::Vec4ub& a, const osg::Vec4ub& b) {
  osg::Vec4ub mid;
  for (int c = 0; c < 4; ++c) mid[c] = static_cast<unsigned char>(int(float(a[c]) * 0.5f) + int(float(b[c]) * 0.5f));
  return mid;
}

template <class ArrayT, class T>
T midpointOr(const ArrayT* array, size_t a, size_t b, const T& fallback) {
  return array && a < array->size() && b < array->size() ? ((*array)[a] + (*array)[b]) * 0.5f : fallback;
}

void removeFirst(std::vector<uint32_t>& list, uint32_t value) {
  const auto at = std::find(list.begin(), list.end(), value);
  if (at != list.end()) list.erase(at);
}

}  // namespace

void LayerSimpleGeometry::splitEdge(const Edge& edge, EdgeTriangleMap& map, std::vector<Edge>* newEdges) {
  const auto entry = map.find(edge);
  if (entry == map.end()) return;
  osg::Vec3Array* vertices = getVertices();
  osg::DrawElementsUInt* triangles = getPrimitiveSet(GL_TRIANGLES);
  if (!vertices || !triangles) return;
  const auto [h, i] = edge;
  if (h >= vertices->size() || i >= vertices->size()) return;

  const auto w = static_cast<uint32_t>(vertices->size());
  const osg::Vec4ubArray* colors = getColorArray();
  const osg::Vec4ub color = colors && h < colors->size() && i < colors->size()
                                ? midpointColor((*colors)[h], (*colors)[i])
                                : osg::Vec4ub(0, 0, 0, 255);
  addVertex(((*vertices)[h] + (*vertices)[i]) * 0.5f, color, midpointOr(getNormals(), h, i, osg::Vec3(0, 0, 0)),
            midpointOr(getTexCoords(), h, i, osg::Vec2(0, 0)));

  std::vector<uint32_t>& list = entry->second;  // map insertions keep it valid
  while (!list.empty()) {
    const uint32_t s = list.front();
    list.erase(list.begin());
    if (size_t(s) * 3 + 2 >= triangles->size()) continue;  // not a triangle of the set
    GLuint* corners = &(*triangles)[size_t(s) * 3];
    GLuint* const endOfCorners = corners + 3;
    // The opposite corner; a degenerate triangle (an end repeated, or the
    // edge missing) has none and is left as it is.
    const GLuint* opposite = std::find_if(corners, endOfCorners, [&](GLuint c) { return c != h && c != i; });
    GLuint* cornerI = std::find(corners, endOfCorners, i);
    const GLuint* cornerH = std::find(corners, endOfCorners, h);
    if (opposite == endOfCorners || cornerI == endOfCorners || cornerH == endOfCorners) continue;
    const uint32_t v = *opposite;

    // (h, i, v) keeps its slots as (h, w, v); the new (w, i, v) keeps the
    // corner order, and so the winding.
    GLuint added[3] = {corners[0], corners[1], corners[2]};
    added[cornerH - corners] = w;
    *cornerI = w;
    const auto t = static_cast<uint32_t>(triangles->size() / 3);
    addTriangle(added[0], added[1], added[2]);

    map[makeEdge(h, w)].push_back(s);
    map[makeEdge(i, w)].push_back(t);
    std::vector<uint32_t>& sideIV = map[makeEdge(i, v)];
    removeFirst(sideIV, s);
    sideIV.push_back(t);
    std::vector<uint32_t>& sideVW = map[makeEdge(v, w)];
    sideVW.push_back(s);
    sideVW.push_back(t);
    if (newEdges) {
      newEdges->push_back(makeEdge(h, w));
      newEdges->push_back(makeEdge(i, w));
      newEdges->push_back(makeEdge(v, w));
    }
  }
  map.erase(entry);
}

void LayerSimpleGeometry::splitLargeTriangles(double maxEdgeSize) {
  if (!(maxEdgeSize > 0)) return;
  const osg::Vec3Array* vertices = getVertices();
  const osg::DrawElementsUInt* triangles = getPrimitiveSet(GL_TRIANGLES);
  if (!vertices || !triangles) return;

  EdgeTriangleMap map;
  buildEdgeTriangleMap(*triangles, map);

  // The queue pops the longest edge, of equal lengths the one queued last
  // (an ordered multimap's last entry), in O(log n) without a node per
  // entry.
  struct Queued {
    float length2;
    uint64_t order;
    Edge edge;
    bool operator<(const Queued& other) const {
      return length2 < other.length2 || (length2 == other.length2 && order < other.order);
    }
  };
  std::priority_queue<Queued> queue;
  uint64_t queued = 0;
  const double limit2 = maxEdgeSize * maxEdgeSize;
  const auto enqueueIfLong = [&](const Edge& e) {
    if (e.first >= vertices->size() || e.second >= vertices->size()) return;
    const osg::Vec3& a = (*vertices)[e.first];
    const osg::Vec3& b = (*vertices)[e.second];
    const float length2 = (b - a).length2();
    if (!(limit2 < double(length2))) return;
    // Far from the origin single precision cannot always halve an edge (its
    // midpoint may fall on an end, or a half keep the edge's length), and
    // splitting it would go on for ever: such an edge stays.
    const osg::Vec3 middle = (a + b) * 0.5f;
    if (std::max((middle - a).length2(), (b - middle).length2()) > 0.5625f * length2) return;
    queue.push({length2, queued++, e});
  };
  for (const auto& entry : map) enqueueIfLong(entry.first);

  size_t splits = 0;
  std::vector<Edge> created;
  while (!queue.empty()) {
    const Edge edge = queue.top().edge;
    queue.pop();
    ++splits;  // also an entry whose edge was split already
    created.clear();
    splitEdge(edge, map, &created);
    for (const Edge& e : created) enqueueIfLong(e);
  }

  dirtyVertices();
  dirtyTriangles();
  LOG_INFO("Split " << splits << " edges");
}
