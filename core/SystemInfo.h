#pragma once
// The machine's physical memory and hardware thread count, used to size
// worker pools. Tests fix both answers with ScopedSystemInfoOverride.

#include <cstdint>
#include <optional>

// Total physical memory in MiB; 0 (after logging "Error code: <errno>" at
// INFO) when the system cannot tell.
std::uint64_t totalPhysicalMemoryMB();

// Whether a buffer of `bytes` fits in half the physical memory (of 1 TiB
// when the machine cannot tell): the bound for rasters sized from file
// contents or options. False for a size that is not a finite number >= 0.
bool fitsInHalfPhysicalMemory(double bytes);

// Hardware threads of the machine; 0 when the system cannot tell (callers
// then choose their own default).
unsigned hardwareThreadCount();

// While alive, the queries above return the given values (an empty value
// keeps the real answer). Not nested; for tests only.
class ScopedSystemInfoOverride {
 public:
  ScopedSystemInfoOverride(std::optional<std::uint64_t> physicalMemoryMB, std::optional<unsigned> hardwareThreads);
  ~ScopedSystemInfoOverride();
  ScopedSystemInfoOverride(const ScopedSystemInfoOverride&) = delete;
  ScopedSystemInfoOverride& operator=(const ScopedSystemInfoOverride&) = delete;
};
