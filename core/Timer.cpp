/*
 * Implements the stopwatch on std::chrono::steady_clock, and formats durations, the local time and
 * the process CPU time as text.
 */
#include "core/Timer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace {
using Clock = std::chrono::steady_clock;

int64_t readCounter() { return int64_t(Clock::now().time_since_epoch().count()); }
}  // namespace

Timer::Timer() {
  // Counts per second come from the clock's tick period: a period of 1/1000000000 gives
  // 1000000000.
  frequency_ = int64_t(Clock::period::den / Clock::period::num);
  startCount_ = readCounter();
  stopCount_ = startCount_;
}

double Timer::elapsed() {
  // Only a running stopwatch rereads the clock, so after stop() the frozen stopCount_ is reused.
  if (running_) stopCount_ = readCounter();
  return double(stopCount_ - startCount_) / double(frequency_);
}

double Timer::stop() {
  stopCount_ = readCounter();
  running_ = false;
  return double(stopCount_ - startCount_) / double(frequency_);
}

std::string Timer::elapsedString() { return formatDuration(elapsed()); }

std::string formatDuration(double seconds) {
  // The test is negated so that NaN, which fails every comparison, takes this branch too.
  if (!(seconds >= 0)) return "ERROR: Can't do negative times";
  // Far beyond any run time; keeps the integer conversions defined.
  seconds = std::min(seconds, 1e15);
  // Each unit is split off in turn: 3725.25 gives 1 hour with 125.25 left, then 2 minutes with
  // 5.25 left, then 5 whole seconds and 250000 microseconds.
  const long long hours = static_cast<long long>(seconds) / 3600;
  double rest = seconds - double(hours) * 3600;
  const long long minutes = static_cast<long long>(rest) / 60;
  rest -= double(minutes) * 60;
  const long long whole = static_cast<long long>(rest);
  const long long micro = static_cast<long long>((rest - double(whole)) * 1000000);

  char text[96];
  if (hours > 0)
    std::snprintf(text, sizeof text, "%lld hrs %02lld mins %02lld.%06lld secs", hours, minutes, whole, micro);
  else if (minutes > 0)
    std::snprintf(text, sizeof text, "%lld mins %02lld.%06lld secs", minutes, whole, micro);
  else if (whole > 0)
    std::snprintf(text, sizeof text, "%lld.%06lld secs", whole, micro);
  else
    std::snprintf(text, sizeof text, "0.%06lld secs", micro);
  return text;
}

std::string currentTimeString() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  // strftime returns 0 when the text does not fit, and the result is then an empty string.
  const size_t length = std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return std::string(text, length);
}

double processCpuSeconds() {
  timespec time{};
  // A failed clock query reports 0 seconds.
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time) != 0) return 0;
  return double(time.tv_sec) + 1e-9 * double(time.tv_nsec);
}
