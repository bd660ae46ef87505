#pragma once
// Room for the large arrays that files are read into, on huge pages where
// the system gives them on request: filling hundreds of megabytes then
// takes a few hundred page faults instead of tens of thousands (on a
// virtual machine a page fault costs microseconds, and the faults of 4 KiB
// pages cost more than decoding a PLY file). Only the whole huge pages
// inside the reserved room are advised; the contents are untouched, and
// small arrays, other systems and a refused hint change nothing.

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Advises the whole 2 MiB pages inside [data, data + bytes) as huge pages.
inline void adviseHugePages(const void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
  if (!data || bytes < 4 * kHugePage) return;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// reserve(count) on an empty OpenSceneGraph array or index list (a
// MixinVector), with the new room advised as huge pages.
template <class Array>
void reserveOnHugePages(Array& array, size_t count) {
  const bool fresh = array.empty() && array.capacity() < count;
  array.reserve(count);
  if (fresh) adviseHugePages(array.asVector().data(), array.capacity() * sizeof(typename Array::value_type));
}
