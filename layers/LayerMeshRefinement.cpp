// Refinement of a layer's triangle mesh by splitting long edges at their
// midpoints.
#include "layers/LayerSimpleGeometry.h"

#include "core/Log.h"

#include <algorithm>
#include <cmath>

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

// The list of `edge`, created when missing. When `near` points at an edge
// from the same first vertex that sorts before `edge`, the place is found by
// stepping forward (a new vertex's edges sort last among their first
// vertex's, a few steps on) instead of by a search from the root: the map
// holds millions of edges, and a search there costs a cache miss a level.
EdgeTriangleMap::iterator findOrAdd(EdgeTriangleMap& map, EdgeTriangleMap::iterator near, const Edge& edge) {
  constexpr int kMaxSteps = 8;
  if (near != map.end() && near->first.first == edge.first && near->first < edge) {
    for (int step = 0; step < kMaxSteps; ++step) {
      ++near;
      if (near == map.end() || near->first.first != edge.first || !(near->first < edge))
        return map.try_emplace(near, edge);
    }
  }
  return map.try_emplace(edge).first;
}

// The split queue: the longest edge first, of equal lengths the one queued
// last, as taken from the end of an ordered multimap from squared length to
// edge. The mesh's edges are queued at once and sorted; the edges queued
// while splitting go to a heap, and each pop takes the larger of both tops.
class SplitQueue {
 public:
  // Queues the edges of the mesh, before any pop.
  void addInitial(float length2, const Edge& edge) { sorted_.push_back({length2, next_++, edge}); }
  void reserveInitial(size_t count) { sorted_.reserve(count); }
  void sortInitial() { std::sort(sorted_.begin(), sorted_.end()); }
  size_t size() const { return sorted_.size() + heap_.size(); }
  void add(float length2, const Edge& edge) {
    heap_.push_back({length2, next_++, edge});
    std::push_heap(heap_.begin(), heap_.end());
  }
  bool empty() const { return sorted_.empty() && heap_.empty(); }
  Edge pop() {
    if (heap_.empty() || (!sorted_.empty() && heap_.front() < sorted_.back())) {
      const Edge edge = sorted_.back().edge;
      sorted_.pop_back();
      return edge;
    }
    std::pop_heap(heap_.begin(), heap_.end());
    const Edge edge = heap_.back().edge;
    heap_.pop_back();
    return edge;
  }

 private:
  struct Entry {
    float length2;
    uint64_t order;
    Edge edge;
    bool operator<(const Entry& other) const {
      return length2 < other.length2 || (length2 == other.length2 && order < other.order);
    }
  };
  std::vector<Entry> sorted_;
  std::vector<Entry> heap_;
  uint64_t next_ = 0;
};

// Room for `splits` more vertices and two more triangles each, so that the
// arrays do not grow (copying themselves) step by step.
void reserveForSplits(LayerSimpleGeometry& layer, size_t splits) {
  const auto reserveMore = [&](auto* array, size_t perSplit) {
    if (array) array->reserve(array->size() + perSplit * splits);
  };
  reserveMore(layer.getVertices(), 1);
  reserveMore(layer.getColorArray(), 1);
  reserveMore(layer.getNormals(), 1);
  reserveMore(layer.getTexCoords(), 1);
  reserveMore(layer.getPrimitiveSet(GL_POINTS), 1);
  reserveMore(layer.getPrimitiveSet(GL_TRIANGLES), 6);
}

void removeFirst(TriangleList& list, uint32_t value) {
  const auto at = std::find(list.begin(), list.end(), value);
  if (at != list.end()) list.eraseAt(size_t(at - list.begin()));
}

}  // namespace

void LayerSimpleGeometry::splitEdge(const Edge& edge, EdgeTriangleMap& map, std::vector<Edge>* newEdges) {
  const auto entry = map.find(edge);
  if (entry == map.end()) return;
  osg::Vec3Array* vertices = getVertices();
  osg::DrawElementsUInt* triangles = getPrimitiveSet(GL_TRIANGLES);
  if (!vertices || !triangles) return;
  // Plain names, not a structured binding: the lambda below captures them.
  const uint32_t h = edge.first;
  const uint32_t i = edge.second;
  if (h >= vertices->size() || i >= vertices->size()) return;

  const auto w = static_cast<uint32_t>(vertices->size());
  const osg::Vec4ubArray* colors = getColorArray();
  const osg::Vec4ub color = colors && h < colors->size() && i < colors->size()
                                ? midpointColor((*colors)[h], (*colors)[i])
                                : osg::Vec4ub(0, 0, 0, 255);
  addVertex(((*vertices)[h] + (*vertices)[i]) * 0.5f, color, midpointOr(getNormals(), h, i, osg::Vec3(0, 0, 0)),
            midpointOr(getTexCoords(), h, i, osg::Vec2(0, 0)));

  TriangleList& list = entry->second;  // map insertions keep it valid
  // The new vertex's edges to the ends are shared by every triangle split.
  auto sideHW = map.end();
  auto sideIW = map.end();
  while (!list.empty()) {
    const uint32_t s = list.front();
    list.eraseAt(0);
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

    // The map follows: s now has {h, w} and {v, w}, t has {i, w}, {v, w} and
    // {i, v} in place of s; {h, v} stays with s. The edge (h, i) sorts
    // among h's edges, {i, v} among those of the smaller of i and v.
    const auto sideIV = map.try_emplace(makeEdge(i, v)).first;
    if (sideHW == map.end()) sideHW = findOrAdd(map, entry, makeEdge(h, w));
    if (sideIW == map.end()) sideIW = findOrAdd(map, i < v ? sideIV : map.end(), makeEdge(i, w));
    const auto sideVW = findOrAdd(map, v < i ? sideIV : map.end(), makeEdge(v, w));
    sideHW->second.push_back(s);
    sideIW->second.push_back(t);
    removeFirst(sideIV->second, s);
    sideIV->second.push_back(t);
    sideVW->second.push_back(s);
    sideVW->second.push_back(t);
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

  EdgeNodePool nodes;
  EdgeTriangleMap map(&nodes);
  buildEdgeTriangleMap(*triangles, map);

  SplitQueue queue;
  const double limit2 = maxEdgeSize * maxEdgeSize;
  // True for an edge to split.
  const auto isLong = [&](const Edge& e, float& length2) {
    if (e.first >= vertices->size() || e.second >= vertices->size()) return false;
    const osg::Vec3& a = (*vertices)[e.first];
    const osg::Vec3& b = (*vertices)[e.second];
    length2 = (b - a).length2();
    if (!(limit2 < double(length2))) return false;
    // Far from the origin single precision cannot always halve an edge (its
    // midpoint may fall on an end, or a half keep the edge's length), and
    // splitting it would go on for ever: such an edge stays.
    const osg::Vec3 middle = (a + b) * 0.5f;
    return std::max((middle - a).length2(), (b - middle).length2()) <= 0.5625f * length2;
  };
  float length2 = 0;
  queue.reserveInitial(map.size());
  for (const auto& entry : map)
    if (isLong(entry.first, length2)) queue.addInitial(length2, entry.first);
  queue.sortInitial();
  reserveForSplits(*this, queue.size());

  size_t splits = 0;
  std::vector<Edge> created;
  while (!queue.empty()) {
    const Edge edge = queue.pop();
    ++splits;  // also an entry whose edge was split already
    created.clear();
    splitEdge(edge, map, &created);
    for (const Edge& e : created)
      if (isLong(e, length2)) queue.add(length2, e);
  }

  dirtyVertices();
  dirtyTriangles();
  LOG_INFO("Split " << splits << " edges");
}
