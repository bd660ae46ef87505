/*
 * Times a step and reads its peak resident memory: the constructor resets the kernel's peak mark
 * and notes both clocks, and finish measures from there. Each reset folds the mark it clears into
 * a shared maximum, which processPeakResidentKB reports.
 */
#include "batch/testing/StepMeasure.h"

#include "core/Timer.h"

#include <algorithm>
#include <atomic>
#include <fstream>

namespace {

// The highest VmHWM that a reset has cleared.
std::atomic<std::uint64_t> clearedPeakKB{0};

}  // namespace

std::uint64_t peakResidentKB() { return ownPeakResidentKB(); }

bool resetPeakResident() {
  const std::uint64_t before = peakResidentKB();
  std::uint64_t noted = clearedPeakKB.load();
  // Lock-free maximum: a failed exchange reloads noted, so the loop stops once the stored mark is
  // at least before.
  while (before > noted && !clearedPeakKB.compare_exchange_weak(noted, before)) {
  }
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

std::uint64_t processPeakResidentKB() { return std::max(clearedPeakKB.load(), peakResidentKB()); }

StepMeasure::StepMeasure() {
  peakReset_ = resetPeakResident();
  resetHelperPeak();
  wallStart_ = std::chrono::steady_clock::now();
  cpuStart_ = processCpuSeconds();
}

StepCost StepMeasure::finish() const {
  StepCost cost;
  cost.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count();
  cost.cpuSeconds = processCpuSeconds() - cpuStart_;
  cost.peakMemoryKB = peakResidentKB();
  cost.peakIsStepOwn = peakReset_ && cost.peakMemoryKB > 0;
  cost.helpers = helperPeakSinceReset();
  return cost;
}
