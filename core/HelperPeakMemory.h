#pragma once
// The peak resident memory of the helper programs this process started
// (CommandRunner), for the figures of a step.
//
// When a helper ends, the system reports the peak resident memory of its
// process (wait4's ru_maxrss). On Linux that figure also holds the peak of
// the program that started it, as it was at the start: the exec counts the
// starting program's peak into its child's. So the figure is the helper's
// own peak only when it is above the starting program's peak read right
// after the start (VmHWM); a helper that stayed below that is counted, its
// own peak unknown but at most the program's. getrusage(RUSAGE_CHILDREN)
// has the same flaw, and is the largest child over the whole run besides.
//
// The record runs from the last reset (a step's start) and, apart, over the
// whole process. Safe from several threads.

#include <cstdint>

struct HelperPeak {
  int ended = 0;                 // helpers that ended
  int belowProgram = 0;          // of those, how many stayed below the program's own peak at their start
  std::uint64_t knownPeakKB = 0; // the highest peak of the others (0: none)
};

// Notes a helper that ended: the peak the system reported for it and the
// starting program's peak (VmHWM) read right after its start, both in kB.
void noteHelperEnded(std::uint64_t reportedPeakKB, std::uint64_t programPeakAtStartKB);

// The helpers that ended since the last reset, and since this process
// started.
HelperPeak helperPeakSinceReset();
HelperPeak helperPeakOfProcess();
void resetHelperPeak();

// This process's peak resident memory (VmHWM of /proc/self/status) in kB; 0
// when it cannot be read.
std::uint64_t ownPeakResidentKB();
