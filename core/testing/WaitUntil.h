#pragma once
// Test helper: waits for an observable state (a log line, a file, a flag
// another thread sets) instead of sleeping a fixed time.
//
//   ASSERT_TRUE(waitUntil([&] { return log.containsPart("WARN - "); }));

#include <chrono>
#include <functional>
#include <thread>

// Looks at `condition` every 5 ms until it holds (true) or `limit` has
// passed (false, after a last look).
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return condition();
}
