#include "layers/EdgeTriangleMap.h"
#include "layers/LayerSimpleGeometry.h"

#include "core/testing/LogCapture.h"
#include "layers/tests/TestLayers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace {

using TriangleIndices = std::vector<unsigned>;

// A mesh layer with colours, flag cleared.
std::unique_ptr<TestGeometryLayer> refinableMeshLayer(const std::vector<osg::Vec3>& vertices, const TriangleIndices& triangles,
                                             bool normals = false) {
  auto layer = std::make_unique<TestGeometryLayer>(TestGeometryLayer::Options{false, true, normals, GL_TRIANGLES});
  layer->getVertices()->assign(vertices.begin(), vertices.end());
  layer->getColorArray()->assign(vertices.size(), osg::Vec4ub(255, 255, 255, 255));
  if (normals) layer->getNormals()->assign(vertices.size(), osg::Vec3(0, 0, 1));
  layer->getPrimitiveSet(GL_TRIANGLES)->assign(triangles.begin(), triangles.end());
  layer->setModified(false);
  return layer;
}

TriangleIndices triangleIndicesOf(const LayerSimpleGeometry& layer) {
  const osg::DrawElementsUInt* set = layer.getPrimitiveSet(GL_TRIANGLES);
  return TriangleIndices(set->begin(), set->end());
}

EdgeTriangleMap rebuiltMap(const LayerSimpleGeometry& layer) {
  EdgeTriangleMap map;
  buildEdgeTriangleMap(*layer.getPrimitiveSet(GL_TRIANGLES), map);
  return map;
}

// Twice the signed x-y area of triangle t.
float signedTriangleArea(const LayerSimpleGeometry& layer, size_t t) {
  const auto corners = LayerSimpleGeometry::getTriangleIndices(*layer.getPrimitiveSet(GL_TRIANGLES), t);
  const osg::Vec3Array& v = *layer.getVertices();
  const osg::Vec3 ab = v[corners[1]] - v[corners[0]];
  const osg::Vec3 ac = v[corners[2]] - v[corners[0]];
  return ab.x() * ac.y() - ab.y() * ac.x();
}

float longestEdge(const LayerSimpleGeometry& layer) {
  float longest = 0;
  for (const auto& entry : rebuiltMap(layer)) {
    longest = std::max(longest, ((*layer.getVertices())[entry.first.second] - (*layer.getVertices())[entry.first.first]).length());
  }
  return longest;
}

// The refinement as the ordered-multimap queue does it, through splitEdge,
// checking after every split that the map is the one the triangles give.
// Returns the number of entries taken from the queue.
size_t referenceRefinement(LayerSimpleGeometry& layer, double maxEdgeSize) {
  EdgeTriangleMap map = rebuiltMap(layer);
  std::multimap<float, Edge> queue;
  const auto enqueue = [&](const Edge& e) {
    const float length2 = ((*layer.getVertices())[e.second] - (*layer.getVertices())[e.first]).length2();
    if (maxEdgeSize * maxEdgeSize < length2) queue.emplace(length2, e);  // after equal keys
  };
  for (const auto& entry : map) enqueue(entry.first);
  size_t taken = 0;
  while (!queue.empty()) {
    const Edge edge = std::prev(queue.end())->second;
    queue.erase(std::prev(queue.end()));
    ++taken;
    std::vector<Edge> created;
    layer.splitEdge(edge, map, &created);
    EXPECT_EQ(map, rebuiltMap(layer));
    for (const Edge& e : created) enqueue(e);
  }
  return taken;
}

// A perturbed grid of n x n vertices, two triangles per square with the
// diagonals alternating; equal lengths abound at `jitter` 0.
std::unique_ptr<TestGeometryLayer> jitteredGridMesh(int n, float jitter, unsigned seed, bool normals = false) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> move(-jitter, jitter);
  std::vector<osg::Vec3> vertices;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) vertices.emplace_back(float(x) + move(random), float(y) + move(random), 0);
  TriangleIndices triangles;
  for (int y = 0; y + 1 < n; ++y) {
    for (int x = 0; x + 1 < n; ++x) {
      const unsigned a = unsigned(y * n + x), b = a + 1, c = a + unsigned(n) + 1, d = a + unsigned(n);
      if ((x + y) % 2 == 0) {
        triangles.insert(triangles.end(), {a, b, c, a, c, d});
      } else {
        triangles.insert(triangles.end(), {a, b, d, b, c, d});
      }
    }
  }
  return refinableMeshLayer(vertices, triangles, normals);
}

// FNV-1a over the bytes of every per-vertex array and of the triangle set:
// equal only when the refined meshes are equal bit for bit.
class MeshFingerprint {
 public:
  template <class ArrayT>
  void add(const ArrayT* array) {
    const uint64_t count = array ? array->size() : 0;
    bytes(&count, sizeof(count));
    if (count > 0) bytes(&(*array)[0], size_t(count) * sizeof((*array)[0]));
  }
  uint64_t value() const { return hash_; }

 private:
  void bytes(const void* data, size_t size) {
    for (size_t k = 0; k < size; ++k) hash_ = (hash_ ^ static_cast<const unsigned char*>(data)[k]) * 1099511628211ull;
  }
  uint64_t hash_ = 14695981039346656037ull;
};

uint64_t meshFingerprint(LayerSimpleGeometry& layer) {
  MeshFingerprint fingerprint;
  fingerprint.add(layer.getVertices());
  fingerprint.add(layer.getColorArray());
  fingerprint.add(layer.getNormals());
  fingerprint.add(layer.getTexCoords());
  fingerprint.add(layer.getPrimitiveSet(GL_POINTS));
  fingerprint.add(layer.getPrimitiveSet(GL_TRIANGLES));
  return fingerprint.value();
}

// Seeded colours, normals and texture coordinates for every vertex, so that
// the midpoints of all of them are pinned.
void giveVertexAttributes(LayerSimpleGeometry& layer, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> channel(0, 255);
  std::uniform_real_distribution<float> unit(-1, 1);
  const size_t count = layer.getVertices()->size();
  osg::Vec4ubArray& colors = *layer.getColorArray();
  osg::Vec3Array& normals = *layer.getNormals();
  osg::Vec2Array& texCoords = *layer.getOrCreateTexCoords();
  colors.resize(count);
  normals.resize(count);
  texCoords.resize(count);
  for (size_t i = 0; i < count; ++i) {
    colors[i] = osg::Vec4ub(channel(random), channel(random), channel(random), channel(random));
    normals[i] = osg::Vec3(unit(random), unit(random), unit(random));
    texCoords[i] = osg::Vec2(unit(random), unit(random));
  }
}

}  // namespace

TEST(EdgeTriangleMap, ListsTheTrianglesOfEveryEdge) {
  osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
  for (unsigned i : {0u, 1u, 2u, 2u, 1u, 3u, 4u, 4u, 5u, 9u}) triangles->push_back(i);  // a degenerate one, a stray index
  EdgeTriangleMap map;
  map[Edge(7, 8)] = {5};
  buildEdgeTriangleMap(*triangles, map);
  const EdgeTriangleMap expected{{{0, 1}, {0}}, {{0, 2}, {0}}, {{1, 2}, {0, 1}}, {{2, 3}, {1}},
                                 {{1, 3}, {1}}, {{4, 4}, {2}}, {{4, 5}, {2, 2}}, {{7, 8}, {5}}};
  EXPECT_EQ(map, expected);
}

TEST(EdgeTriangleMap, FindOppositeVertexSkipsTheExcludedCorner) {
  osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
  for (unsigned i : {5u, 6u, 7u, 1u, 2u, 0u, 0u, 3u, 1u}) triangles->push_back(i);
  size_t vertex = 99;
  EXPECT_TRUE(findOppositeVertex(9, Edge(0, 1), *triangles, vertex));
  EXPECT_EQ(vertex, 2u);
  EXPECT_TRUE(findOppositeVertex(2, Edge(0, 1), *triangles, vertex));
  EXPECT_EQ(vertex, 3u);
  vertex = 99;
  EXPECT_FALSE(findOppositeVertex(0, Edge(1, 2), *triangles, vertex));  // its only triangle is excluded
  EXPECT_FALSE(findOppositeVertex(0, Edge(4, 5), *triangles, vertex));
  EXPECT_EQ(vertex, 99u);
}

TEST(EdgeTriangleMap, TestEdgeTriangleAgainstTheTwoCircles) {
  // The edge from (0, 0) to (10, 0); apexes near its middle, far from it,
  // and almost on its line.
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  for (const osg::Vec3& v : {osg::Vec3(0, 0, 0), osg::Vec3(10, 0, 0), osg::Vec3(5, 1, 0), osg::Vec3(5, 30, 0),
                             osg::Vec3(5, 0.001f, 0), osg::Vec3(5, 0.5f, 0), osg::Vec3(20, 0.0f, 0)})
    vertices->push_back(v);
  const Edge edge(0, 1);
  struct Case {
    const char* name;
    int apex;
    double radius;
    bool result;
  };
  const Case cases[] = {
      {"radius of half the edge, whatever the apex", 3, 5.0, true},
      {"radius below half the edge", 6, 4.0, true},
      {"just above half: apex near the middle", 2, 5.01, true},
      {"just above half: apex far away", 3, 5.01, false},
      {"very large radius: apex almost on the line", 4, 1e3, true},
      {"very large radius: apex off the line", 5, 1e3, false},
      {"very large radius: apex on the line beyond the edge", 6, 1e3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int corners[3] = {0, c.apex, 1};
    EXPECT_EQ(testEdgeTriangle(*vertices, edge, corners, c.radius), c.result);
  }
  // No apex, or corners outside the vertices: false.
  const int degenerate[3] = {0, 1, 1};
  EXPECT_FALSE(testEdgeTriangle(*vertices, edge, degenerate, 5.0));
  const int outside[3] = {0, 1, 70};
  EXPECT_FALSE(testEdgeTriangle(*vertices, edge, outside, 5.0));
  const int negative[3] = {0, -4, 1};
  EXPECT_FALSE(testEdgeTriangle(*vertices, edge, negative, 5.0));
  EXPECT_FALSE(testEdgeTriangle(*vertices, Edge(0, 40), negative, 5.0));
}

TEST(LayerMeshRefinement, SplitEdgeOfASharedEdge) {
  // The square's diagonal {0, 2} is shared by triangles 0 and 1.
  auto layer = refinableMeshLayer({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}, true);
  (*layer->getColorArray())[0] = osg::Vec4ub(255, 1, 9, 255);
  (*layer->getColorArray())[2] = osg::Vec4ub(255, 1, 0, 255);
  (*layer->getNormals())[2] = osg::Vec3(1, 0, 0);
  layer->getOrCreateTexCoords();
  (*layer->getTexCoords())[2] = osg::Vec2(1, 0.5f);
  EdgeTriangleMap map = rebuiltMap(*layer);
  std::vector<Edge> created;
  layer->splitEdge(Edge(0, 2), map, &created);

  ASSERT_EQ(layer->getVertices()->size(), 5u);
  EXPECT_EQ(layer->getVertices()->back(), osg::Vec3(0.5f, 0.5f, 0));
  EXPECT_EQ(layer->getColorArray()->back(), osg::Vec4ub(254, 0, 4, 254));  // halves truncated
  EXPECT_EQ(layer->getNormals()->back(), osg::Vec3(0.5f, 0, 0.5f));       // not normalised
  EXPECT_EQ(layer->getTexCoords()->back(), osg::Vec2(0.5f, 0.25f));
  // The old triangles keep their numbers and slots; the winding is kept.
  EXPECT_EQ(triangleIndicesOf(*layer), (TriangleIndices{0, 1, 4, 0, 4, 3, 4, 1, 2, 4, 2, 3}));
  for (size_t t = 0; t < 4; ++t) EXPECT_GT(signedTriangleArea(*layer, t), 0) << t;
  EXPECT_EQ(map, rebuiltMap(*layer));
  EXPECT_EQ(created, (std::vector<Edge>{{0, 4}, {2, 4}, {1, 4}, {0, 4}, {2, 4}, {3, 4}}));
  EXPECT_TRUE(layer->isModified());

  // An edge the map does not list changes nothing.
  const EdgeTriangleMap before = map;
  layer->splitEdge(Edge(0, 2), map, nullptr);
  EXPECT_EQ(layer->getVertices()->size(), 5u);
  EXPECT_EQ(map, before);
}

TEST(LayerMeshRefinement, SplitEdgeLeavesDegenerateTrianglesAsTheyAre) {
  // Triangle 1 repeats an end of the edge {0, 1}; triangle 2 lists a
  // vertex that does not exist.
  auto layer = refinableMeshLayer({{0, 0, 0}, {2, 0, 0}, {1, 1, 0}}, {0, 1, 2, 0, 0, 1, 1, 0, 7});
  EdgeTriangleMap map = rebuiltMap(*layer);
  ASSERT_EQ(map[Edge(0, 1)], (TriangleList{0, 1, 1, 2}));
  layer->splitEdge(Edge(0, 1), map, nullptr);
  EXPECT_EQ(triangleIndicesOf(*layer), (TriangleIndices{0, 3, 2, 0, 0, 1, 3, 0, 7, 3, 1, 2, 1, 3, 7}));
  EXPECT_EQ(map.count(Edge(0, 1)), 0u);

  // Edge ends outside the vertices: nothing happens.
  map[Edge(1, 9)] = {0};
  layer->splitEdge(Edge(1, 9), map, nullptr);
  EXPECT_EQ(layer->getVertices()->size(), 4u);
}

TEST(LayerMeshRefinement, SplitLargeTriangles) {
  struct Case {
    const char* name;
    double maxEdgeSize;
    bool logs;
  };
  for (const Case& c : {Case{"zero", 0, false}, Case{"negative", -1, false}, Case{"NaN", std::nan(""), false},
                        Case{"longer than every edge", 20, true}}) {
    SCOPED_TRACE(c.name);
    auto layer = refinableMeshLayer({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 1, 2});
    LogCapture log;
    layer->splitLargeTriangles(c.maxEdgeSize);
    EXPECT_EQ(layer->getVertices()->size(), 3u);
    EXPECT_EQ(triangleIndicesOf(*layer), (TriangleIndices{0, 1, 2}));
    EXPECT_EQ(layer->isModified(), c.logs);
    EXPECT_EQ(log.lines(), c.logs ? QStringList{"INFO - Split 0 edges"} : QStringList{});
  }

  // The right triangle with legs 10 and the limit 8: the hypotenuse first,
  // then the legs.
  auto layer = refinableMeshLayer({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 1, 2});
  LogCapture log;
  layer->splitLargeTriangles(8);
  EXPECT_EQ((*layer->getVertices())[3], osg::Vec3(5, 5, 0));
  EXPECT_EQ(layer->getVertices()->size(), 6u);
  EXPECT_LE(longestEdge(*layer), 8.0f);
  for (size_t t = 0; t < triangleIndicesOf(*layer).size() / 3; ++t) EXPECT_GT(signedTriangleArea(*layer, t), 0) << t;
  EXPECT_EQ(log.lines(), QStringList{"INFO - Split 3 edges"});

  // Without triangles nothing happens.
  auto points = TestGeometryLayer::points({{0, 0, 0}, {100, 0, 0}});
  points->splitLargeTriangles(1);
  EXPECT_FALSE(points->isModified());
}

TEST(LayerMeshRefinement, SplitLargeTrianglesTakesTheLongestLastQueuedEdgeFirst) {
  // Meshes with many equal lengths (ties) and perturbed ones; the layer's
  // own queue must split in the same order as an ordered multimap.
  struct Case {
    const char* name;
    float jitter;
    double maxEdgeSize;
  };
  for (const Case& c : {Case{"regular grid, every edge split once", 0, 0.9}, Case{"regular grid, fine", 0, 0.3},
                        Case{"perturbed grid", 0.3f, 0.45}}) {
    SCOPED_TRACE(c.name);
    auto layer = jitteredGridMesh(6, c.jitter, 3);
    auto reference = jitteredGridMesh(6, c.jitter, 3);
    const size_t corners = triangleIndicesOf(*layer).size();
    LogCapture log;
    layer->splitLargeTriangles(c.maxEdgeSize);
    const size_t taken = referenceRefinement(*reference, c.maxEdgeSize);
    EXPECT_EQ(triangleIndicesOf(*layer), triangleIndicesOf(*reference));
    EXPECT_EQ(std::vector<osg::Vec3>(layer->getVertices()->begin(), layer->getVertices()->end()),
              std::vector<osg::Vec3>(reference->getVertices()->begin(), reference->getVertices()->end()));
    EXPECT_EQ(log.lines().back(), QString("INFO - Split %1 edges").arg(taken));
    EXPECT_LE(longestEdge(*layer), float(c.maxEdgeSize));
    for (size_t t = 0; t < triangleIndicesOf(*layer).size() / 3; ++t) EXPECT_GT(signedTriangleArea(*layer, t), 0) << t;
    // Entries whose edge was split already are counted too.
    const size_t added = layer->getVertices()->size() - 36;
    if (c.jitter == 0 && c.maxEdgeSize > 0.5) {
      EXPECT_EQ(taken, added);
      EXPECT_EQ(triangleIndicesOf(*layer).size(), corners * 4);
    } else {
      EXPECT_GT(taken, added);
    }
  }
}

TEST(LayerMeshRefinement, SplitLargeTrianglesLeavesEdgesThatFloatsCannotHalve) {
  // At 1e6 neighbouring floats are 0.0625 apart: the midpoints fall on
  // corners, so after the hypotenuse no split makes an edge shorter, and
  // splitting by the limit alone would never end.
  const float step = 0.0625f;
  auto layer = refinableMeshLayer({{1e6f, 1e6f, 0}, {1e6f + step, 1e6f, 0}, {1e6f, 1e6f + step, 0}}, {0, 1, 2});
  LogCapture log;
  layer->splitLargeTriangles(0.01);
  EXPECT_EQ(layer->getVertices()->size(), 4u);
  EXPECT_EQ(layer->getVertices()->back(), osg::Vec3(1e6f, 1e6f, 0));
  EXPECT_TRUE(log.contains("INFO - Split 1 edges"));
}

TEST(LayerMeshRefinement, SplitLargeTrianglesResultsArePinned) {
  // The refined meshes bit for bit (positions, colours, normals, texture
  // coordinates, triangle slots), so that a faster refinement can be shown
  // to give the same result. Besides plain grids: a triangle given twice
  // (edges of three and four triangles) and a degenerate one.
  struct Case {
    const char* name;
    int side;
    float jitter;
    bool oddTriangles;
    double maxEdgeSize;
    size_t vertices;
    size_t triangles;
    std::string log;
    uint64_t fingerprint;
  };
  const Case cases[] = {
      {"perturbed grid", 12, 0.3f, false, 0.4, 2385, 4614, "INFO - Split 3145 edges", 5537916374204729351ull},
      {"regular grid, ties everywhere", 10, 0, false, 0.3, 2665, 5184, "INFO - Split 3663 edges", 7284389928693953537ull},
      {"perturbed grid with odd triangles", 6, 0.3f, true, 0.45, 404, 745, "INFO - Split 495 edges",
       14263423370729610767ull},
      {"regular grid, every edge once", 10, 0, false, 0.9, 361, 648, "INFO - Split 261 edges", 4597729391439997784ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = jitteredGridMesh(c.side, c.jitter, 7, true);
    giveVertexAttributes(*layer, 11);
    if (c.oddTriangles) {
      const unsigned n = unsigned(c.side);
      for (unsigned k : {0u, 1u, n + 1, 4u, 4u, 5u}) layer->getPrimitiveSet(GL_TRIANGLES)->push_back(k);
    }
    LogCapture log;
    layer->splitLargeTriangles(c.maxEdgeSize);
    EXPECT_EQ(layer->getVertices()->size(), c.vertices);
    EXPECT_EQ(layer->getPrimitiveSet(GL_TRIANGLES)->size() / 3, c.triangles);
    EXPECT_EQ(log.lines().join("\n").toStdString(), c.log);
    EXPECT_EQ(meshFingerprint(*layer), c.fingerprint);
  }
}
