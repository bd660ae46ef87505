#include "layers/EdgeTriangleMap.h"

#include <osg/Vec2>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

TriangleList::TriangleList(std::initializer_list<uint32_t> numbers) {
  for (uint32_t n : numbers) push_back(n);
}

TriangleList::TriangleList(const TriangleList& other) {
  for (uint32_t n : other) push_back(n);
}

TriangleList::TriangleList(TriangleList&& other) noexcept
    : size_(other.size_), capacity_(other.capacity_), storage_(other.storage_) {
  other.size_ = 0;
  other.capacity_ = kInPlace;
}

TriangleList& TriangleList::operator=(TriangleList other) noexcept {
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
  std::swap(storage_, other.storage_);
  return *this;
}

TriangleList::~TriangleList() {
  if (onHeap()) delete[] storage_.heap;
}

void TriangleList::push_back(uint32_t number) {
  if (size_ == capacity_) {
    auto* grown = new uint32_t[size_t(capacity_) * 2];
    std::copy(begin(), end(), grown);
    if (onHeap()) delete[] storage_.heap;
    storage_.heap = grown;
    capacity_ *= 2;
  }
  data()[size_++] = number;
}

void TriangleList::eraseAt(size_t position) {
  std::copy(begin() + position + 1, end(), begin() + position);
  --size_;
}

bool TriangleList::operator==(const TriangleList& other) const {
  return std::equal(begin(), end(), other.begin(), other.end());
}

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kMaxChunkBytes = size_t(64) << 20;

// A block can hold a free-list link and keeps the alignment of the next.
size_t blockSize(size_t bytes, size_t alignment) {
  const size_t unit = std::max(alignment, alignof(void*));
  return (std::max(bytes, sizeof(void*)) + unit - 1) / unit * unit;
}

}  // namespace

EdgeNodePool::~EdgeNodePool() {
  for (void* chunk : chunks_) std::free(chunk);
}

void* EdgeNodePool::do_allocate(size_t bytes, size_t alignment) {
  if (alignment > alignof(std::max_align_t)) return std::pmr::new_delete_resource()->allocate(bytes, alignment);
  const size_t size = blockSize(bytes, alignment);
  for (auto& [blockBytes, head] : freeLists_) {
    if (blockBytes == size && head) {
      FreeBlock* block = head;
      head = block->next;
      return block;
    }
  }
  char* aligned = cursor_ + (alignment - reinterpret_cast<uintptr_t>(cursor_) % alignment) % alignment;
  if (!cursor_ || size_t(end_ - aligned) < size) {
    const size_t chunkBytes = std::max(nextChunkBytes_, (size + kHugePage - 1) / kHugePage * kHugePage);
    nextChunkBytes_ = std::min(nextChunkBytes_ * 2, kMaxChunkBytes);
    void* chunk = std::aligned_alloc(kHugePage, chunkBytes);
    if (!chunk) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(chunk, chunkBytes, MADV_HUGEPAGE);  // a hint; without it the chunk is used as it is
#endif
    chunks_.push_back(chunk);
    aligned = static_cast<char*>(chunk);
    end_ = aligned + chunkBytes;
  }
  cursor_ = aligned + size;
  return aligned;
}

void EdgeNodePool::do_deallocate(void* block, size_t bytes, size_t alignment) {
  if (alignment > alignof(std::max_align_t)) {
    std::pmr::new_delete_resource()->deallocate(block, bytes, alignment);
    return;
  }
  const size_t size = blockSize(bytes, alignment);
  auto list = std::find_if(freeLists_.begin(), freeLists_.end(), [&](const auto& l) { return l.first == size; });
  if (list == freeLists_.end()) list = freeLists_.insert(freeLists_.end(), {size, nullptr});
  list->second = new (block) FreeBlock{list->second};
}

void buildEdgeTriangleMap(const osg::DrawElementsUInt& triangles, EdgeTriangleMap& map) {
  const size_t count = triangles.size() / 3;
  const auto edgesOf = [&](size_t t) {
    const uint32_t a = triangles[3 * t];
    const uint32_t b = triangles[3 * t + 1];
    const uint32_t c = triangles[3 * t + 2];
    return std::array<Edge, 3>{makeEdge(a, b), makeEdge(a, c), makeEdge(b, c)};
  };
  uint32_t largest = 0;
  for (size_t k = 0; k < 3 * count; ++k) largest = std::max<uint32_t>(largest, triangles[k]);
  if (size_t(largest) > 8 * count + 1024) {
    // Stray huge indices: no table by vertex, one search per edge.
    for (size_t t = 0; t < count; ++t)
      for (const Edge& edge : edgesOf(t)) map[edge].push_back(static_cast<uint32_t>(t));
    return;
  }

  // The uses of the edges are put in map order first (a counting sort by
  // the first vertex, then by the second, triangles ascending), so that each
  // edge is added where the previous one ended, without a search, and the
  // nodes lie in memory in the order of their edges, which keeps the
  // searches of a later refinement in the cache.
  struct Use {
    uint32_t second;
    uint32_t triangle;
  };
  std::vector<uint32_t> start(size_t(largest) + 2, 0);
  for (size_t t = 0; t < count; ++t)
    for (const Edge& edge : edgesOf(t)) ++start[edge.first + 1];
  for (size_t f = 1; f < start.size(); ++f) start[f] += start[f - 1];
  std::vector<Use> uses(3 * count);
  std::vector<uint32_t> cursor(start.begin(), start.end() - 1);
  for (size_t t = 0; t < count; ++t)
    for (const Edge& edge : edgesOf(t)) uses[cursor[edge.first]++] = {edge.second, static_cast<uint32_t>(t)};

  auto hint = map.end();
  for (size_t f = 0; f + 1 < start.size(); ++f) {
    const auto first = uses.begin() + start[f];
    const auto last = uses.begin() + start[f + 1];
    // Insertion sort of the few uses of one vertex; stable, so that the
    // triangles of an edge stay ascending.
    for (auto next = first; next != last; ++next)
      for (auto k = next; k != first && k->second < (k - 1)->second; --k) std::iter_swap(k, k - 1);
    for (auto use = first; use != last; ++use) {
      hint = map.try_emplace(hint, Edge(uint32_t(f), use->second));
      hint->second.push_back(use->triangle);
      ++hint;
    }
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
  // Plain names, not a structured binding: lambdas may not capture those
  // before C++20 (clang refuses it).
  const uint32_t b = edge.first;
  const uint32_t c = edge.second;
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
