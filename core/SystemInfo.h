#pragma once
// The machine's physical memory and hardware thread count, used to size
// worker pools. Tests fix both answers with ScopedSystemInfoOverride.

#include <cstdint>
#include <optional>

// Total physical memory in MiB; 0 (after logging "Error code: <errno>" at
// INFO) when the system cannot tell.
std::uint64_t totalPhysicalMemoryMB();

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
