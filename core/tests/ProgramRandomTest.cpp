/*
 * Pins down the program-wide random source: a seed fixes its sequence, and draws made at once from
 * several threads share that one sequence, with each number taken once and all of them within 0 to
 * kProgramRandomMax.
 */
#include "core/ProgramRandom.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TEST(ProgramRandom, SeedOneGivesTheKnownSequence) {
  seedProgramRandom(1);
  EXPECT_EQ(programRandom(), 41);
  EXPECT_EQ(programRandom(), 18467);
  EXPECT_EQ(programRandom(), 6334);
  seedProgramRandom(1);
  EXPECT_EQ(programRandom(), 41);  // a seed restarts the sequence
}

TEST(ProgramRandom, StaysInRangeAndDrawsWholeNumbersFromManyThreads) {
  seedProgramRandom(7);
  std::vector<std::vector<int>> drawn(4);
  std::vector<std::thread> threads;
  for (auto& numbers : drawn)
    threads.emplace_back([&numbers] {
      for (int i = 0; i < 1000; ++i) numbers.push_back(programRandom());
    });
  for (std::thread& t : threads) t.join();

  // The 4000 draws of the threads are the first 4000 numbers of the
  // sequence, each drawn once.
  std::multiset<int> threaded;
  for (const auto& numbers : drawn) threaded.insert(numbers.begin(), numbers.end());
  // Reseeding with 7 restarts the sequence, so the first 4000 serial draws are exactly what the
  // four threads must have split among themselves.
  seedProgramRandom(7);
  std::multiset<int> serial;
  for (int i = 0; i < 4000; ++i) serial.insert(programRandom());
  EXPECT_EQ(threaded, serial);
  EXPECT_GE(*serial.begin(), 0);
  EXPECT_LE(*serial.rbegin(), kProgramRandomMax);
}

}  // namespace
