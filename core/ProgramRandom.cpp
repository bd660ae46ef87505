/*
 * Keeps one process-wide generator state in a function-local atomic and advances it with a
 * compare-and-swap loop, so concurrent draws each take one distinct step; seeding just overwrites
 * the state.
 */
#include "core/ProgramRandom.h"

#include <atomic>
#include <cstdint>

namespace {

std::atomic<std::uint32_t>& state() {
  static std::atomic<std::uint32_t> value{1};
  return value;
}

std::uint32_t step(std::uint32_t x) { return x * 214013u + 2531011u; }

}  // namespace

int programRandom() {
  std::uint32_t current = state().load(std::memory_order_relaxed);
  std::uint32_t next = step(current);
  while (!state().compare_exchange_weak(current, next, std::memory_order_relaxed)) next = step(current);
  return static_cast<int>((next >> 16) & 0x7fffu);
}

void seedProgramRandom(unsigned seed) { state().store(seed, std::memory_order_relaxed); }
