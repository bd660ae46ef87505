/*
 * Answers the memory and thread queries from the operating system unless a test has set an
 * override. The two atomics, shared by every query and by ScopedSystemInfoOverride, hold the
 * override, with -1 meaning none. The scope's constructor stores the values it is given and its
 * destructor resets both to -1.
 */
#include "core/SystemInfo.h"

#include "core/Log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <thread>

namespace {

// -1: no override. Atomics, since worker threads ask while a test sets them.
std::atomic<std::int64_t> memoryOverrideMB{-1};
std::atomic<std::int64_t> threadOverride{-1};

}  // namespace

std::uint64_t totalPhysicalMemoryMB() {
  const std::int64_t fixed = memoryOverrideMB.load();
  if (fixed >= 0) return static_cast<std::uint64_t>(fixed);
  // errno is cleared so that the logged code comes from these sysconf calls alone.
  errno = 0;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageBytes = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageBytes <= 0) {
    LOG_INFO("Error code: " << errno);
    return 0;
  }
  // The byte count shifted right by 20 gives whole MiB, rounded down: 4194304 pages of 4096 bytes
  // give 16384.
  return (static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageBytes)) >> 20;
}

bool fitsInHalfPhysicalMemory(double bytes) {
  const std::uint64_t memoryMB = totalPhysicalMemoryMB();
  // When the size is unknown (0), 2^40 bytes stands in as the memory size.
  const double memoryBytes = memoryMB > 0 ? double(memoryMB) * 1024.0 * 1024.0 : std::ldexp(1.0, 40);
  return bytes >= 0 && bytes <= memoryBytes / 2;
}

unsigned hardwareThreadCount() {
  const std::int64_t fixed = threadOverride.load();
  if (fixed >= 0) return static_cast<unsigned>(fixed);
  return std::thread::hardware_concurrency();
}

ScopedSystemInfoOverride::ScopedSystemInfoOverride(std::optional<std::uint64_t> physicalMemoryMB,
                                                   std::optional<unsigned> hardwareThreads) {
  if (physicalMemoryMB) memoryOverrideMB = static_cast<std::int64_t>(*physicalMemoryMB);
  if (hardwareThreads) threadOverride = static_cast<std::int64_t>(*hardwareThreads);
}

ScopedSystemInfoOverride::~ScopedSystemInfoOverride() {
  memoryOverrideMB = -1;
  threadOverride = -1;
}
