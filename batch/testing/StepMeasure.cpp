#include "batch/testing/StepMeasure.h"

#include "core/Timer.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The highest VmHWM that a reset has cleared.
std::atomic<std::uint64_t> clearedPeakKB{0};

}  // namespace

std::uint64_t peakResidentKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) != 0) continue;
    std::istringstream in(line.substr(6));
    std::uint64_t kb = 0;
    in >> kb;
    return kb;
  }
  return 0;
}

bool resetPeakResident() {
  const std::uint64_t before = peakResidentKB();
  std::uint64_t noted = clearedPeakKB.load();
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
  wallStart_ = std::chrono::steady_clock::now();
  cpuStart_ = processCpuSeconds();
}

StepCost StepMeasure::finish() const {
  StepCost cost;
  cost.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count();
  cost.cpuSeconds = processCpuSeconds() - cpuStart_;
  cost.peakMemoryKB = peakResidentKB();
  cost.peakIsStepOwn = peakReset_ && cost.peakMemoryKB > 0;
  return cost;
}
