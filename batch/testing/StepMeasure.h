#pragma once
// What one processing step cost the process: wall time, CPU time (user and
// system, all threads) and the peak resident memory reached while it ran.
// Linux: the peak is VmHWM of /proc/self/status, reset to the current
// resident size at the start through /proc/self/clear_refs. Every reset made
// here first notes the mark it clears, so that the process's own peak since
// it started stays known (processPeakResidentKB) however many steps reset it.
// The helper programs the step waited for are measured apart
// (core/HelperPeakMemory.h): their memory is not in the process's peak.

#include "core/HelperPeakMemory.h"

#include <chrono>
#include <cstdint>

struct StepCost {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  std::uint64_t peakMemoryKB = 0;  // 0 when /proc cannot tell
  // False when the mark could not be reset at the start: peakMemoryKB is
  // then the process's peak up to the step's end, not the step's own.
  bool peakIsStepOwn = false;
  // The helper programs that ended while the step ran.
  HelperPeak helpers;
  // CPU over wall time: about the number of busy cores.
  double cpuOverWall() const { return wallSeconds > 0 ? cpuSeconds / wallSeconds : 0; }
};

class StepMeasure {
 public:
  // Starts measuring: resets the peak and notes the clocks.
  StepMeasure();
  StepCost finish() const;

 private:
  std::chrono::steady_clock::time_point wallStart_;
  double cpuStart_;
  bool peakReset_;
};

// VmHWM in kB (the peak since the last reset); 0 when unreadable.
std::uint64_t peakResidentKB();
// Resets VmHWM to the current resident size, after noting the peak it
// clears; false when not allowed.
bool resetPeakResident();
// The process's peak resident memory since it started, in kB: the highest
// of the marks cleared by resetPeakResident and the current one.
std::uint64_t processPeakResidentKB();
