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
#include <initializer_list>
#include <map>
#include <memory_resource>
#include <utility>
#include <vector>

using Edge = std::pair<uint32_t, uint32_t>;

inline Edge makeEdge(uint32_t a, uint32_t b) { return a < b ? Edge(a, b) : Edge(b, a); }

// The numbers of the triangles that use one edge, in the order they were
// added. Two numbers are held in place (no edge of a two-manifold mesh has
// more), more on the heap, so that a map of millions of edges does not
// allocate a list per edge.
class TriangleList {
 public:
  using value_type = uint32_t;
  using iterator = uint32_t*;
  using const_iterator = const uint32_t*;

  TriangleList() = default;
  TriangleList(std::initializer_list<uint32_t> numbers);
  TriangleList(const TriangleList& other);
  TriangleList(TriangleList&& other) noexcept;
  TriangleList& operator=(TriangleList other) noexcept;
  ~TriangleList();

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint32_t* begin() { return data(); }
  uint32_t* end() { return data() + size_; }
  const uint32_t* begin() const { return data(); }
  const uint32_t* end() const { return data() + size_; }
  uint32_t front() const { return data()[0]; }
  uint32_t operator[](size_t i) const { return data()[i]; }

  void push_back(uint32_t number);
  // Removes entry `position`, keeping the order of the others.
  void eraseAt(size_t position);

  bool operator==(const TriangleList& other) const;
  bool operator!=(const TriangleList& other) const { return !(*this == other); }

 private:
  static constexpr uint32_t kInPlace = 2;
  bool onHeap() const { return capacity_ > kInPlace; }
  uint32_t* data() { return onHeap() ? storage_.heap : storage_.inPlace; }
  const uint32_t* data() const { return onHeap() ? storage_.heap : storage_.inPlace; }

  uint32_t size_ = 0;
  uint32_t capacity_ = kInPlace;
  union Storage {
    uint32_t inPlace[kInPlace];
    uint32_t* heap;
  } storage_ = {{0, 0}};
};

// Edge -> the triangles that use it, ordered by the first index, then the
// second. A closed two-manifold mesh lists two triangles under every edge, a
// boundary edge one. Its nodes come from a memory resource (by default the
// heap): a map of a large mesh gets an EdgeNodePool.
using EdgeTriangleMap = std::pmr::map<Edge, TriangleList>;

// Memory for the nodes of large edge maps: blocks carved from big chunks,
// and blocks that a map frees handed out again. The chunks are backed by
// huge pages where the system offers them, since a map of millions of edges
// first touches hundreds of megabytes, and touching fresh memory page by
// page can cost more than the map's work. Not thread-safe; must outlive the
// maps that use it; frees its chunks when destroyed.
class EdgeNodePool : public std::pmr::memory_resource {
 public:
  EdgeNodePool() = default;
  EdgeNodePool(const EdgeNodePool&) = delete;
  EdgeNodePool& operator=(const EdgeNodePool&) = delete;
  ~EdgeNodePool() override;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void* block, size_t bytes, size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  std::vector<void*> chunks_;
  size_t nextChunkBytes_ = size_t(2) << 20;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::vector<std::pair<size_t, FreeBlock*>> freeLists_;  // by block size
};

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
