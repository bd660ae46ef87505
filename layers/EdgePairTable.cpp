#include "layers/EdgePairTable.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace {

constexpr size_t kPairTablePage = size_t(2) << 20;  // huge page
// At most 7 of 10 slots in use.
size_t slotsFor(size_t edges) {
  constexpr size_t kGroupSlots = EdgePairTable::kGroupSlots;
  return (std::max<size_t>(16, edges * 10 / 7 + 1) + kGroupSlots - 1) / kGroupSlots * kGroupSlots;
}

}  // namespace

bool EdgePairTable::Slot::push(uint32_t triangle) {
  if (triangles[0] == kNoTriangle) {
    triangles[0] = triangle;
    return true;
  }
  if (triangles[1] != kNoTriangle) return false;
  triangles[1] = triangle;
  return true;
}

bool EdgePairTable::Slot::replace(uint32_t from, uint32_t to) {
  if (triangles[0] == from && from != kNoTriangle) {
    triangles[0] = triangles[1];
    triangles[1] = kNoTriangle;
  } else if (triangles[1] == from && from != kNoTriangle) {
    triangles[1] = kNoTriangle;
  }
  return push(to);
}

EdgePairTable::EdgePairTable(size_t edges, size_t vertices) { allocate(edges, vertices); }

EdgePairTable::~EdgePairTable() { release(); }

void EdgePairTable::allocate(size_t edges, size_t vertices) {
  capacity_ = slotsFor(edges);
  groups_ = capacity_ / kGroupSlots;
  groupsPerVertex_ = (uint64_t(groups_) << 32) / std::max<uint64_t>(vertices, 1);
  bytes_ = (capacity_ * sizeof(Slot) + kPairTablePage - 1) / kPairTablePage * kPairTablePage;
  // Fresh pages read as zeros, the empty mark: only the pages that slots
  // are written to are ever touched. Huge pages where offered, since a
  // table of millions of edges is touched all over.
  void* memory = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  madvise(memory, bytes_, MADV_HUGEPAGE);  // a hint; without it the block is used as it is
#endif
  slots_ = static_cast<Slot*>(memory);
  count_ = 0;
}

void EdgePairTable::release() {
  if (slots_) munmap(slots_, bytes_);
  slots_ = nullptr;
}

EdgePairTable::Slot* EdgePairTable::find(const Edge& edge) {
  for (size_t at = home(edge.second);; at = next(at)) {
    Slot& slot = slots_[at];
    if (slot.first == edge.first && slot.second == edge.second) return &slot;
    if (isEmpty(slot)) return nullptr;
  }
}

EdgePairTable::Slot* EdgePairTable::findOrAdd(const Edge& edge) {
  for (size_t at = home(edge.second);; at = next(at)) {
    Slot& slot = slots_[at];
    if (slot.first == edge.first && slot.second == edge.second) return &slot;
    if (isEmpty(slot)) {
      slot = Slot{edge.first, edge.second, {kNoTriangle, kNoTriangle}};
      ++count_;
      return &slot;
    }
  }
}

void EdgePairTable::reserve(size_t more, size_t vertices) {
  if ((count_ + more) * 10 <= capacity_ * 7) return;
  Slot* old = slots_;
  const size_t oldCapacity = capacity_;
  const size_t oldBytes = bytes_;
  allocate(std::max((count_ + more) * 2, oldCapacity * 7 / 5), vertices);
  for (size_t k = 0; k < oldCapacity; ++k) {
    if (isEmpty(old[k])) continue;
    size_t at = home(old[k].second);
    while (!isEmpty(slots_[at])) at = next(at);
    slots_[at] = old[k];
    ++count_;
  }
  munmap(old, oldBytes);
}

void EdgePairTable::erase(Slot* slot) {
  // Backward-shift deletion: a later slot of the same run moves into the
  // hole when the hole lies between its home and its place, so that every
  // edge stays reachable from its home without gaps.
  size_t hole = size_t(slot - slots_);
  slots_[hole] = Slot{0, 0, {0, 0}};
  --count_;
  for (size_t at = next(hole);; at = next(at)) {
    Slot& candidate = slots_[at];
    if (isEmpty(candidate)) return;
    const size_t want = home(candidate.second);
    const bool holeOnItsPath = hole <= at ? (want <= hole || want > at) : (want <= hole && want > at);
    if (holeOnItsPath) {
      slots_[hole] = candidate;
      candidate = Slot{0, 0, {0, 0}};
      hole = at;
    }
  }
}

