#pragma once
// Median wall-clock time of repeated runs, for the plain timed benchmarks.

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

// The median time of `work`; `prepare`, when given, runs untimed before
// each run (to restore the input that the work changes).
inline double medianSeconds(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    if (prepare) prepare();
    const auto start = std::chrono::steady_clock::now();
    work();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

inline double medianSeconds(int runs, const std::function<void()>& work) { return medianSeconds(runs, nullptr, work); }

// The median times of two sides run alternately (ours, theirs, ours, ...),
// so that a change in the machine's load falls on both alike.
inline std::pair<double, double> medianSecondsAlternating(int runs, const std::function<void()>& prepareOurs,
                                                          const std::function<void()>& ours,
                                                          const std::function<void()>& prepareTheirs,
                                                          const std::function<void()>& theirs) {
  std::vector<double> oursSeconds;
  std::vector<double> theirSeconds;
  for (int i = 0; i < runs; ++i) {
    oursSeconds.push_back(medianSeconds(1, prepareOurs, ours));
    theirSeconds.push_back(medianSeconds(1, prepareTheirs, theirs));
  }
  std::sort(oursSeconds.begin(), oursSeconds.end());
  std::sort(theirSeconds.begin(), theirSeconds.end());
  return {oursSeconds[oursSeconds.size() / 2], theirSeconds[theirSeconds.size() / 2]};
}
