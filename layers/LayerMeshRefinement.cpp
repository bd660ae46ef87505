// Refinement of a layer's triangle mesh by splitting long edges at their
// midpoints.
#include "layers/LayerSimpleGeometry.h"

#include "core/Log.h"
#include "layers/EdgePairTable.h"

#include <algorithm>
#include <cmath>
#include <memory>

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
// edge into which the mesh's edges went in edge order and then the edges
// made while splitting. The mesh's edges are queued at once and sorted (of
// equal lengths by edge, which is their order of queueing); the edges
// queued while splitting go to a heap, and each pop takes the larger of
// both tops.
class SplitQueue {
 public:
  // Queues an edge of the mesh, before any pop; in any order.
  void addInitial(float length2, const Edge& edge) { sorted_.push_back({length2, 0, edge}); }
  void reserveInitial(size_t count) { sorted_.reserve(count); }
  void sortInitial() { std::sort(sorted_.begin(), sorted_.end()); }
  size_t size() const { return sorted_.size() + heap_.size(); }
  void add(float length2, const Edge& edge) {
    heap_.push_back({length2, ++made_, edge});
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
  // The mesh's edge that comes `ahead` of its kind after the next pop (a
  // guess of a later pop, for prefetching); null when there is none.
  const Edge* initialAhead(size_t ahead) const {
    return ahead < sorted_.size() ? &sorted_[sorted_.size() - 1 - ahead].edge : nullptr;
  }

 private:
  struct Entry {
    float length2;
    uint64_t made;  // 0 for the mesh's edges, then 1, 2, ... as queued while splitting
    Edge edge;
    bool operator<(const Entry& other) const {
      if (length2 != other.length2) return length2 < other.length2;
      if (made != other.made) return made < other.made;
      return edge < other.edge;
    }
  };
  std::vector<Entry> sorted_;
  std::vector<Entry> heap_;
  uint64_t made_ = 0;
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

// Appends the midpoint of the edge (h, i) through the layer's addVertex
// (which extends the point set and the named attributes too); its index.
uint32_t addMidpointVertex(LayerSimpleGeometry& layer, const osg::Vec3Array& vertices, uint32_t h, uint32_t i) {
  const auto w = static_cast<uint32_t>(vertices.size());
  const osg::Vec4ubArray* colors = layer.getColorArray();
  const osg::Vec4ub color = colors && h < colors->size() && i < colors->size()
                                ? midpointColor((*colors)[h], (*colors)[i])
                                : osg::Vec4ub(0, 0, 0, 255);
  layer.addVertex((vertices[h] + vertices[i]) * 0.5f, color, midpointOr(layer.getNormals(), h, i, osg::Vec3(0, 0, 0)),
                  midpointOr(layer.getTexCoords(), h, i, osg::Vec2(0, 0)));
  return w;
}

// Triangle s = (h, i, v) of the edge (h, i) keeps its slots as (h, w, v);
// the new (w, i, v), numbered by the triangle count before it, is appended
// through the layer's addTriangle. Both keep the corner order, and so the
// winding. False, nothing changed, when s is no triangle of the set or
// has no corner opposite the edge (an end repeated, or the edge missing).
bool splitTriangleAt(LayerSimpleGeometry& layer, osg::DrawElementsUInt& triangles, uint32_t s, uint32_t h,
                     uint32_t i, uint32_t w, uint32_t& opposite, uint32_t& added) {
  if (size_t(s) * 3 + 2 >= triangles.size()) return false;
  GLuint* corners = &triangles[size_t(s) * 3];
  GLuint* const endOfCorners = corners + 3;
  const GLuint* cornerV = std::find_if(corners, endOfCorners, [&](GLuint c) { return c != h && c != i; });
  GLuint* cornerI = std::find(corners, endOfCorners, i);
  const GLuint* cornerH = std::find(corners, endOfCorners, h);
  if (cornerV == endOfCorners || cornerI == endOfCorners || cornerH == endOfCorners) return false;
  opposite = *cornerV;
  GLuint copy[3] = {corners[0], corners[1], corners[2]};
  copy[cornerH - corners] = w;
  *cornerI = w;
  added = static_cast<uint32_t>(triangles.size() / 3);
  layer.addTriangle(copy[0], copy[1], copy[2]);  // may move the set's storage
  return true;
}

// Whether an edge is to be split: longer than the limit (squared, `limit2`)
// and one that single precision can halve; `length2` receives its squared
// length.
class LongEdgeTest {
 public:
  LongEdgeTest(const osg::Vec3Array& vertices, double limit2) : vertices_(vertices), limit2_(limit2) {}
  bool operator()(const Edge& e, float& length2) const {
    if (e.first >= vertices_.size() || e.second >= vertices_.size()) return false;
    const osg::Vec3& a = vertices_[e.first];
    const osg::Vec3& b = vertices_[e.second];
    length2 = (b - a).length2();
    if (!(limit2_ < double(length2))) return false;
    // Far from the origin single precision cannot always halve an edge (its
    // midpoint may fall on an end, or a half keep the edge's length), and
    // splitting it would go on for ever: such an edge stays.
    const osg::Vec3 middle = (a + b) * 0.5f;
    return std::max((middle - a).length2(), (b - middle).length2()) <= 0.5625f * length2;
  }

 private:
  const osg::Vec3Array& vertices_;
  double limit2_;
};

// The edge table of a mesh whose triangles all have three different
// corners inside the vertex array and whose edges have at most two
// triangles, none two of them with the same three corners; null (and the
// queue left empty) for any other mesh. Such a mesh stays such under
// splitting (every triangle a split makes has the new vertex and two
// different others), so its lists never outgrow two. Queues the long
// edges.
std::unique_ptr<EdgePairTable> pairTableOf(const osg::DrawElementsUInt& triangles, size_t vertexCount,
                                           const LongEdgeTest& isLong, SplitQueue& queue) {
  const size_t count = triangles.size() / 3;
  if (triangles.size() % 3 != 0 || count >= size_t(EdgePairTable::kNoTriangle) / 4) return nullptr;
  auto table = std::make_unique<EdgePairTable>(3 * count, vertexCount);
  queue.reserveInitial(2 * count);
  float length2 = 0;
  for (size_t t = 0; t < count; ++t) {
    const uint32_t corners[3] = {triangles[3 * t], triangles[3 * t + 1], triangles[3 * t + 2]};
    if (corners[0] == corners[1] || corners[0] == corners[2] || corners[1] == corners[2] ||
        std::max({corners[0], corners[1], corners[2]}) >= vertexCount)
      return nullptr;
    // The edges {a, b}, {a, c}, {b, c} in this order, each with the corner
    // opposite it.
    const uint32_t sides[3][3] = {{corners[0], corners[1], corners[2]},
                                  {corners[0], corners[2], corners[1]},
                                  {corners[1], corners[2], corners[0]}};
    for (const auto& side : sides) {
      const Edge edge = makeEdge(side[0], side[1]);
      EdgePairTable::Slot* slot = table->findOrAdd(edge);
      if (slot->size() == 1) {
        const uint32_t other = slot->triangles[0];
        for (size_t k = 0; k < 3; ++k)
          if (triangles[3 * size_t(other) + k] == side[2]) return nullptr;  // both share all three corners
      } else if (slot->size() == 0 && isLong(edge, length2)) {
        queue.addInitial(length2, edge);
      }
      if (!slot->push(static_cast<uint32_t>(t))) return nullptr;  // a third triangle
    }
  }
  return table;
}

// How far ahead of the queue the table is prefetched.
constexpr size_t kPrefetchAhead = 16;

// splitLargeTriangles over an EdgePairTable: the same splits in the same
// order as splitEdge over the ordered map, with lists of at most two.
size_t splitWithPairTable(LayerSimpleGeometry& layer, EdgePairTable& table, SplitQueue& queue,
                          const LongEdgeTest& isLong) {
  size_t splits = 0;
  float length2 = 0;
  while (!queue.empty()) {
    if (const Edge* ahead = queue.initialAhead(kPrefetchAhead)) table.prefetch(*ahead);
    const Edge edge = queue.pop();
    ++splits;  // also an entry whose edge was split already
    // The new vertex's edges: before the lookup, since growing moves slots.
    table.reserve(4, layer.getVertices()->size() + queue.size());
    EdgePairTable::Slot* entry = table.find(edge);
    if (!entry) continue;
    const uint32_t h = edge.first;
    const uint32_t i = edge.second;
    const uint32_t w = addMidpointVertex(layer, *layer.getVertices(), h, i);
    osg::DrawElementsUInt& triangles = *layer.getPrimitiveSet(GL_TRIANGLES);
    const uint32_t listed[2] = {entry->triangles[0], entry->triangles[1]};
    EdgePairTable::Slot* sideHW = nullptr;
    EdgePairTable::Slot* sideIW = nullptr;
    for (const uint32_t s : listed) {
      uint32_t v = 0;
      uint32_t t = 0;
      if (s == EdgePairTable::kNoTriangle) break;
      if (!splitTriangleAt(layer, triangles, s, h, i, w, v, t)) continue;
      // As splitEdge keeps the map (adding never moves a slot).
      EdgePairTable::Slot* sideIV = table.findOrAdd(makeEdge(i, v));
      if (!sideHW) sideHW = table.findOrAdd(makeEdge(h, w));
      if (!sideIW) sideIW = table.findOrAdd(makeEdge(i, w));
      EdgePairTable::Slot* sideVW = table.findOrAdd(makeEdge(v, w));
      sideHW->push(s);
      sideIW->push(t);
      sideIV->replace(s, t);
      sideVW->push(s);
      sideVW->push(t);
      for (const Edge& e : {makeEdge(h, w), makeEdge(i, w), makeEdge(v, w)})
        if (isLong(e, length2)) queue.add(length2, e);
    }
    table.erase(entry);
  }
  return splits;
}

}  // namespace

void LayerSimpleGeometry::splitEdge(const Edge& edge, EdgeTriangleMap& map, std::vector<Edge>* newEdges) {
  const auto entry = map.find(edge);
  if (entry == map.end()) return;
  const osg::Vec3Array* vertices = getVertices();
  osg::DrawElementsUInt* triangles = getPrimitiveSet(GL_TRIANGLES);
  if (!vertices || !triangles) return;
  const uint32_t h = edge.first;
  const uint32_t i = edge.second;
  if (h >= vertices->size() || i >= vertices->size()) return;
  const uint32_t w = addMidpointVertex(*this, *vertices, h, i);

  TriangleList& list = entry->second;  // map insertions keep it valid
  // The new vertex's edges to the ends are shared by every triangle split.
  auto sideHW = map.end();
  auto sideIW = map.end();
  while (!list.empty()) {
    const uint32_t s = list.front();
    list.eraseAt(0);
    uint32_t v = 0;
    uint32_t t = 0;
    if (!splitTriangleAt(*this, *triangles, s, h, i, w, v, t)) continue;  // left as it is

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
  const LongEdgeTest isLong(*vertices, maxEdgeSize * maxEdgeSize);

  size_t splits = 0;
  SplitQueue queue;
  // Most meshes have at most two triangles an edge: a compact table then
  // does the work of the ordered map at a fraction of its memory and time.
  if (std::unique_ptr<EdgePairTable> table = pairTableOf(*triangles, vertices->size(), isLong, queue)) {
    queue.sortInitial();
    // Each split of the queue makes a vertex and (at most) three edges more.
    table->reserve(3 * queue.size(), vertices->size() + queue.size());
    reserveForSplits(*this, queue.size());
    splits = splitWithPairTable(*this, *table, queue, isLong);
  } else {
    queue = SplitQueue();
    EdgeNodePool nodes;
    EdgeTriangleMap map(&nodes);
    buildEdgeTriangleMap(*triangles, map);
    float length2 = 0;
    queue.reserveInitial(map.size());
    for (const auto& entry : map)
      if (isLong(entry.first, length2)) queue.addInitial(length2, entry.first);
    queue.sortInitial();
    reserveForSplits(*this, queue.size());

    std::vector<Edge> created;
    while (!queue.empty()) {
      const Edge edge = queue.pop();
      ++splits;  // also an entry whose edge was split already
      created.clear();
      splitEdge(edge, map, &created);
      for (const Edge& e : created)
        if (isLong(e, length2)) queue.add(length2, e);
    }
  }

  dirtyVertices();
  dirtyTriangles();
  LOG_INFO("Split " << splits << " edges");
}
