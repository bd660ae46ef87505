/*
 * Holds one process-wide atomic state word. Seeding and randomSequenceState overwrite and read
 * that word. Each draw advances it by one step with compare-and-swap, recomputing from the freshly
 * seen state whenever another thread moved it first.
 */
#include "core/RandomSequence.h"

#include <atomic>

namespace {

std::atomic<std::uint32_t>& sequenceState() {
  static std::atomic<std::uint32_t> state{1};
  return state;
}

// Unsigned arithmetic wraps modulo 2^32, as the generator's recurrence asks.
std::uint32_t advance(std::uint32_t state) { return state * 214013u + 2531011u; }

}  // namespace

void seedRandomSequence(std::uint32_t seed) { sequenceState().store(seed); }

std::uint32_t randomSequenceState() { return sequenceState().load(); }

int nextRandomInSequence() {
  std::atomic<std::uint32_t>& state = sequenceState();
  std::uint32_t current = state.load();
  std::uint32_t next = advance(current);
  while (!state.compare_exchange_weak(current, next)) next = advance(current);
  return static_cast<int>((next >> 16) & 0x7fffu);
}
