#pragma once
// A compact edge table for refining large meshes in which no edge has more
// than two triangles: edge -> its triangle numbers (none, one or two, in the
// order they were added). 16 bytes a slot in one flat block, against a node
// of some 56 bytes an edge in an ordered map, and no order kept.
//
// Open addressing with linear probing. An edge's home is a group of four
// slots (one cache line) placed by its second (larger) vertex, in vertex
// order over the table: a split's new edges all end at the new vertex, the
// newest, and so lie together and after those of the split before, and the
// edges of a mesh whose vertices are numbered in space lie near those of
// their neighbours. A vertex is the larger end of few edges (of its initial
// ones, or of the four it is given when made), so no home is crowded.
// `vertices` spreads the vertex numbers over the table; edges of larger
// vertices wrap round to its start. Adding never moves a slot: a slot
// pointer stays valid until the next reserve() or erase(). Edges must have
// their smaller index first and two different ends (the empty mark is
// (0, 0)). Not thread-safe.

#include "layers/EdgeTriangleMap.h"

#include <cstddef>
#include <cstdint>

class EdgePairTable {
 public:
  static constexpr uint32_t kNoTriangle = 0xFFFFFFFFu;
  static constexpr size_t kGroupSlots = 4;  // 64 bytes, a cache line

  struct Slot {
    uint32_t first;
    uint32_t second;
    uint32_t triangles[2];  // kNoTriangle where there is none

    size_t size() const { return triangles[0] == kNoTriangle ? 0 : triangles[1] == kNoTriangle ? 1 : 2; }
    // Appends `triangle`; false (nothing changed) when the slot holds two.
    bool push(uint32_t triangle);
    // Removes the first occurrence of `from` (if any), then appends `to`;
    // false (nothing changed) when there is no room for `to`.
    bool replace(uint32_t from, uint32_t to);
  };

  // Room for `edges` edges before the first reserve(); vertex numbers
  // below `vertices` are spread over the table.
  EdgePairTable(size_t edges, size_t vertices);
  ~EdgePairTable();
  EdgePairTable(const EdgePairTable&) = delete;
  EdgePairTable& operator=(const EdgePairTable&) = delete;

  size_t size() const { return count_; }
  // The slot of `edge`, null when absent.
  Slot* find(const Edge& edge);
  // The slot of `edge`, added without triangles when absent. The caller
  // makes room first (reserve): adding never grows the table.
  Slot* findOrAdd(const Edge& edge);
  // Makes room for `more` further edges (may move every slot); when it
  // grows, vertex numbers below `vertices` are spread over the new table.
  void reserve(size_t more, size_t vertices);
  // Removes the slot's edge (may move later slots).
  void erase(Slot* slot);
  // Hints that `edge` is looked up soon.
  void prefetch(const Edge& edge) const { __builtin_prefetch(&slots_[home(edge.second)]); }

 private:
  // The first slot of the group of the vertex.
  size_t home(uint32_t second) const {
    const size_t group = size_t((uint64_t(second) * groupsPerVertex_) >> 32);
    return (group < groups_ ? group : group % groups_) * kGroupSlots;
  }
  size_t next(size_t at) const { return at + 1 == capacity_ ? 0 : at + 1; }
  void allocate(size_t edges, size_t vertices);
  void release();
  static bool isEmpty(const Slot& slot) { return slot.first == 0 && slot.second == 0; }

  Slot* slots_ = nullptr;
  size_t capacity_ = 0;  // slots, a multiple of four
  size_t groups_ = 0;    // capacity_ / 4
  uint64_t groupsPerVertex_ = 0;  // groups_ / vertices, in units of 2^-32
  size_t bytes_ = 0;
  size_t count_ = 0;
};
