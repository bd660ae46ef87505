#pragma once
// A high-resolution stopwatch and the texts of durations and the wall clock.

#include <cstdint>
#include <string>

// Runs from construction until stop(). Used by one thread at a time; a reading
// is one monotonic clock query and allocates nothing.
class Timer {
 public:
  Timer();
  // Seconds since construction; after stop() always the stopped value.
  double elapsed();
  // Freezes the stopwatch and returns the seconds since construction.
  double stop();
  // formatDuration(elapsed()).
  std::string elapsedString();

 private:
  bool running_ = true;
  int64_t startCount_ = 0;
  int64_t stopCount_ = 0;
  int64_t frequency_ = 1;  // counts per second
};

// "1 hrs 02 mins 05.000000 secs", "1 mins 01.250000 secs", "59.500000 secs",
// "0.000000 secs"; microseconds truncated. A negative (or not-a-number) value
// gives "ERROR: Can't do negative times".
std::string formatDuration(double seconds);

// The local wall-clock time as "HH:MM:SS".
std::string currentTimeString();

// The processor time of the whole process so far (all threads, user and
// system), seconds.
double processCpuSeconds();
