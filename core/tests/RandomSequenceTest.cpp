/*
 * Checks the process-wide random sequence. Seeding repeats a fixed list of numbers. The state read
 * with randomSequenceState, passed back to seedRandomSequence, resumes from that point. Every
 * number lies between 0 and kRandomSequenceMax, and concurrent draws split one sequence among
 * threads. Each test reseeds before it draws, because the sequence is shared state that earlier
 * tests leave advanced.
 */
#include "core/RandomSequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// Draws count numbers in order from the shared sequence, so each call moves the global state count
// steps on. Callers that need only that step discard the result.
std::vector<int> draw(size_t count) {
  std::vector<int> numbers(count);
  for (int& n : numbers) n = nextRandomInSequence();
  return numbers;
}

}  // namespace

TEST(RandomSequence, SeedsRepeatTheKnownSequences) {
  struct Case {
    std::uint32_t seed;
    std::vector<int> first;
  };
  // Seed 0 has its own expected list, so it does not start the same sequence as seed 1.
  const Case cases[] = {
      {1, {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464}},
      {0, {38, 7719, 21238, 2437, 8855}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    seedRandomSequence(c.seed);
    EXPECT_EQ(draw(c.first.size()), c.first);
    seedRandomSequence(c.seed);
    EXPECT_EQ(draw(c.first.size()), c.first);  // reseeding starts over
  }
}

// The state taken and put back: the numbers that followed the taking
// follow again, whatever was drawn in between.
TEST(RandomSequence, AStatePutBackRepeatsTheNumbersThatFollowed) {
  struct Case { std::uint32_t seed; size_t drawnBefore; size_t drawnBetween; };
  // The cases vary the seed, how far the sequence has run before the state is taken (0 means right
  // after seeding), and how many numbers are thrown away before the state is restored. With {1, 5,
  // 1000}, a long detour still changes nothing.
  const Case cases[] = {{1, 0, 3}, {1, 5, 1000}, {12345, 77, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawnBefore);
    seedRandomSequence(c.seed);
    draw(c.drawnBefore);
    // Reading the state does not advance the sequence, so the ten numbers drawn next are the
    // reference.
    const std::uint32_t taken = randomSequenceState();
    const std::vector<int> next = draw(10);
    draw(c.drawnBetween);
    // Seeding with the taken state, rather than the first seed, resumes in the middle of the
    // sequence.
    seedRandomSequence(taken);
    EXPECT_EQ(draw(10), next);
  }
  seedRandomSequence(1);
  EXPECT_EQ(randomSequenceState(), 1u);  // a seed is the state it starts from
}

TEST(RandomSequence, StaysWithinItsRangeAndReachesBothEnds) {
  seedRandomSequence(12345);
  // 1 << 20 gives 1048576 draws, which is enough for both 0 and kRandomSequenceMax to appear. A
  // generator that never reached one end fails the min or the max check.
  const std::vector<int> numbers = draw(1 << 20);
  EXPECT_EQ(*std::min_element(numbers.begin(), numbers.end()), 0);
  EXPECT_EQ(*std::max_element(numbers.begin(), numbers.end()), kRandomSequenceMax);
}

TEST(RandomSequence, ThreadsShareOutOneSequence) {
  constexpr int kThreads = 4;
  constexpr size_t kEach = 20000;
  seedRandomSequence(7);
  // A single-threaded run from seed 7 gives the 80000 numbers that the four threads must share out
  // between them.
  std::vector<int> expected = draw(kThreads * kEach);

  seedRandomSequence(7);
  std::vector<std::vector<int>> perThread(kThreads);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of perThread, so the vectors need no lock. Only the draws
  // touch shared state.
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&perThread, i] { perThread[i] = draw(kEach); });
  for (std::thread& thread : threads) thread.join();

  std::vector<int> drawn;
  for (const std::vector<int>& numbers : perThread) drawn.insert(drawn.end(), numbers.begin(), numbers.end());
  // Sorting both lists drops the interleaving, which depends on scheduling, while the multisets
  // must still match.
  std::sort(drawn.begin(), drawn.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(drawn, expected);  // every step taken once, none lost or repeated
}
