#pragma once
// What one processing step cost the process: wall time, CPU time (user and
// system, all threads) and the peak resident memory reached while it ran.
// Linux: the peak is VmHWM of /proc/self/status, reset to the current
// resident size at the start through /proc/self/clear_refs.

#include <chrono>
#include <cstdint>

struct StepCost {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  std::uint64_t peakMemoryKB = 0;  // 0 when /proc cannot tell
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
};

// VmHWM in kB; 0 when unreadable.
std::uint64_t peakResidentKB();
// Resets VmHWM to the current resident size; false when not allowed.
bool resetPeakResident();
