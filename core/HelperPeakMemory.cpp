/*
 * Keeps two tallies of ended helpers in one function-local record guarded by a mutex: one that
 * resetHelperPeak clears and one for the whole process. noteHelperEnded judges each report once
 * and adds it to both; the getters return copies taken under the lock.
 */
#include "core/HelperPeakMemory.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace {

struct HelperPeaks {
  std::mutex mutex;
  HelperPeak sinceReset;
  HelperPeak ofProcess;
};

HelperPeaks& helperPeaks() {
  static HelperPeaks peaks;
  return peaks;
}

// Every end is counted; a report in doubt raises belowProgram and never knownPeakKB. With a
// program peak of 500000 kB, a report of 480000 is below, and one of 900000 becomes the known
// peak.
void add(HelperPeak& record, bool below, std::uint64_t peakKB) {
  ++record.ended;
  if (below) {
    ++record.belowProgram;
  } else if (peakKB > record.knownPeakKB) {
    record.knownPeakKB = peakKB;
  }
}

}  // namespace

void noteHelperEnded(std::uint64_t reportedPeakKB, std::uint64_t programPeakAtStartKB) {
  // Not above the program's peak at the start: the report may be the
  // program's own figure, not the helper's. An unreadable program peak (0)
  // leaves every report in doubt.
  const bool below = programPeakAtStartKB == 0 || reportedPeakKB <= programPeakAtStartKB;
  HelperPeaks& peaks = helperPeaks();
  const std::lock_guard<std::mutex> lock(peaks.mutex);
  add(peaks.sinceReset, below, reportedPeakKB);
  add(peaks.ofProcess, below, reportedPeakKB);
}

HelperPeak helperPeakSinceReset() {
  HelperPeaks& peaks = helperPeaks();
  const std::lock_guard<std::mutex> lock(peaks.mutex);
  return peaks.sinceReset;
}

HelperPeak helperPeakOfProcess() {
  HelperPeaks& peaks = helperPeaks();
  const std::lock_guard<std::mutex> lock(peaks.mutex);
  return peaks.ofProcess;
}

void resetHelperPeak() {
  HelperPeaks& peaks = helperPeaks();
  const std::lock_guard<std::mutex> lock(peaks.mutex);
  peaks.sinceReset = HelperPeak();
}

std::uint64_t ownPeakResidentKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // "VmHWM:" is six characters; the rest, such as "   123456 kB", streams into kb and stops at "
    // kB". A missing file or line gives 0.
    if (line.rfind("VmHWM:", 0) != 0) continue;
    std::istringstream in(line.substr(6));
    std::uint64_t kb = 0;
    in >> kb;
    return kb;
  }
  return 0;
}
