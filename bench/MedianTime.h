#pragma once
// Median wall-clock time of repeated runs, for the plain timed benchmarks.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

// Each run calls `setup` (not timed), then `work` (timed).
inline double medianSeconds(int runs, const std::function<void()>& setup, const std::function<void()>& work) {
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    setup();
    const auto start = std::chrono::steady_clock::now();
    work();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

inline double medianSeconds(int runs, const std::function<void()>& work) {
  return medianSeconds(runs, [] {}, work);
}
