/*
 * Replaces the global operators new and delete with versions on malloc, posix_memalign and free
 * that, while the recording flag is set, track the largest size asked for and the running and peak
 * growth of bytes held. startRecordingAllocations zeroes the counters and then turns recording on;
 * stopRecordingAllocations turns it off and returns the largest request; peakRecordedBytes is read
 * after the stop. Held bytes are counted with malloc_usable_size, so a block counts at the size
 * malloc gave it, not the size asked for.
 */
#include "AllocationRecorder.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace {

std::atomic<bool> recording{false};
std::atomic<size_t> largestRequest{0};
// Signed because freeing a block during recording that was allocated before the start subtracts
// from it, which can take it below zero.
std::atomic<long long> heldBytes{0};  // growth since the start
std::atomic<long long> peakBytes{0};

void note(size_t size) {
  if (!recording.load(std::memory_order_relaxed)) return;
  size_t seen = largestRequest.load(std::memory_order_relaxed);
  // compare_exchange_weak reloads `seen` when it fails, so the loop ends once the stored maximum
  // is at least `size`, even with other threads raising it at the same time.
  while (size > seen && !largestRequest.compare_exchange_weak(seen, size)) {
  }
}

void noteHeld(void* p) {
  if (!p || !recording.load(std::memory_order_relaxed)) return;
  // fetch_add returns the old total, so the block's size is added again: 100 bytes held plus a
  // 48-byte block gives now = 148.
  const long long now = heldBytes.fetch_add((long long)malloc_usable_size(p)) + (long long)malloc_usable_size(p);
  long long seen = peakBytes.load(std::memory_order_relaxed);
  while (now > seen && !peakBytes.compare_exchange_weak(seen, now)) {
  }
}

void release(void* p) {
  // Subtracts only while recording, so a block allocated before the start and freed during
  // recording lowers the count.
  if (p && recording.load(std::memory_order_relaxed)) heldBytes.fetch_sub((long long)malloc_usable_size(p));
  std::free(p);
}

void* allocate(size_t size) {
  note(size);
  // A zero-byte request becomes one byte so that a null from malloc(0) is not taken as failure;
  // the request is still noted as 0.
  void* p = std::malloc(size ? size : 1);
  noteHeld(p);
  return p;
}

void* allocateAligned(size_t size, std::align_val_t alignment) {
  note(size);
  // posix_memalign needs an alignment that is a multiple of sizeof(void*), so smaller alignments
  // are raised to it.
  const size_t align = std::max(size_t(alignment), sizeof(void*));
  void* p = nullptr;
  // On failure nullptr is returned: the throwing forms turn it into bad_alloc and the nothrow
  // forms pass it on.
  if (posix_memalign(&p, align, size ? size : 1) != 0) return nullptr;
  noteHeld(p);
  return p;
}

}  // namespace

void startRecordingAllocations() {
  largestRequest = 0;
  heldBytes = 0;
  peakBytes = 0;
  recording = true;
}

size_t stopRecordingAllocations() {
  recording = false;
  return largestRequest.load();
}

size_t peakRecordedBytes() { return size_t(std::max(0LL, peakBytes.load())); }

void* operator new(size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(size_t size, std::align_val_t alignment) {
  if (void* p = allocateAligned(size, alignment)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t alignment) {
  if (void* p = allocateAligned(size, alignment)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAligned(size, alignment);
}

// Every delete form goes to release, because every new form above hands out memory from malloc or
// posix_memalign, which free takes back.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
