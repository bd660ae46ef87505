#pragma once
// Test helpers: receiver messages made to measure (georef/testing) and
// waiting for a state another thread reaches.

#include "georef/testing/GpsMessageBytes.h"

#include <chrono>
#include <thread>

// Polls `condition` until it holds; false when it still does not after a
// generous limit (a stuck reader, not a slow machine).
template <class Condition>
bool waitUntil(Condition condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
