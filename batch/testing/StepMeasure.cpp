#include "batch/testing/StepMeasure.h"

#include "core/Timer.h"

#include <fstream>
#include <sstream>
#include <string>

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
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

StepMeasure::StepMeasure() {
  resetPeakResident();
  wallStart_ = std::chrono::steady_clock::now();
  cpuStart_ = processCpuSeconds();
}

StepCost StepMeasure::finish() const {
  StepCost cost;
  cost.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count();
  cost.cpuSeconds = processCpuSeconds() - cpuStart_;
  cost.peakMemoryKB = peakResidentKB();
  return cost;
}
