/*
 * Tests splitting an index range into chunks for a worker pool and running a callback over them.
 * parallelForChunks gives one chunk per thread when the range has at least as many indices as
 * threads, and none otherwise; parallelForOnPool then runs the whole range inline on the calling
 * thread. parallelForOnPool posts the chunks and waits for them. A nested call runs on the calling
 * thread, and a call from a task of the same pool still completes. parallelForBlocks cuts a range
 * into fixed-size blocks, and parallelForRange uses a shared pool sized by workerThreadCount.
 */
#include "core/ParallelFor.h"

#include "core/testing/Latch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using Chunks = std::vector<std::pair<int, int>>;

TEST(ParallelForChunks, SpreadsTheRemainderEvenly) {
  struct Case { int begin, end, threads; Chunks chunks; };
  // Boundary k lies at begin + k * length / threads, rounded down. For 0..10 on 4 threads that
  // gives 2, 5, 7 and 10, so the extra indices spread out instead of piling onto the last chunk.
  const Case cases[] = {
      {0, 10, 4, {{0, 2}, {2, 5}, {5, 7}, {7, 10}}},
      {0, 9, 4, {{0, 2}, {2, 4}, {4, 6}, {6, 9}}},
      {0, 11, 4, {{0, 2}, {2, 5}, {5, 8}, {8, 11}}},
      {0, 8, 4, {{0, 2}, {2, 4}, {4, 6}, {6, 8}}},
      {0, 4, 4, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},   // equal to the pool
      {0, 3, 4, {}},                                 // shorter: inline
      {5, 5, 4, {}},                                 // empty: inline
      {9, 2, 4, {}},                                 // reversed
      {5, 15, 4, {{5, 7}, {7, 10}, {10, 12}, {12, 15}}},
      {0, 10, 3, {{0, 3}, {3, 6}, {6, 10}}},
      {0, 11, 3, {{0, 3}, {3, 7}, {7, 11}}},
      {0, 2, 3, {}},
      {0, 3, 3, {{0, 1}, {1, 2}, {2, 3}}},
      {0, 12, 5, {{0, 2}, {2, 4}, {4, 7}, {7, 9}, {9, 12}}},
      {0, 14, 5, {{0, 2}, {2, 5}, {5, 8}, {8, 11}, {11, 14}}},
      {0, 5, 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}},
      {0, 4, 5, {}},
      {0, 7, 1, {{0, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.begin << ".." << c.end << " on " << c.threads);
    EXPECT_EQ(parallelForChunks(c.begin, c.end, c.threads), c.chunks);
  }
}

TEST(ParallelFor, RunsEveryIndexExactlyOnceInThePostedChunks) {
  WorkerPool pool(4);
  for (int count : {4, 5, 10, 11, 97, 1000}) {
    SCOPED_TRACE(count);
    // The range is 3..3+count inside count+6 slots, so three spare slots on each side catch any
    // index run outside the range. Those slots must stay at zero.
    std::vector<std::atomic<int>> hits(size_t(count) + 6);
    std::mutex mutex;
    Chunks seen;
    parallelForOnPool(pool, 3, 3 + count, [&](int begin, int end) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        seen.emplace_back(begin, end);
      }
      for (int i = begin; i < end; ++i) ++hits[size_t(i)];
    });
    // Chunks finish in any order, so they are sorted before being compared with the plan for the
    // pool's four threads.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, parallelForChunks(3, 3 + count, 4));
    for (size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i], (i >= 3 && i < size_t(3 + count)) ? 1 : 0) << i;
  }
}

TEST(ParallelFor, ShortOrEmptyRangeRunsInlineOnce) {
  WorkerPool pool(4);
  // 7..10 has three indices for four workers, 7..7 has none, and 0..1 has one. Each gives a single
  // call on the calling thread with the range as given, even the empty one.
  for (const std::pair<int, int>& range : Chunks{{7, 10}, {7, 7}, {0, 1}}) {
    Chunks calls;
    std::vector<std::thread::id> threads;
    // A capture by reference is only safe because the call runs inline.
    parallelForOnPool(pool, range.first, range.second, [&](int begin, int end) {
      calls.emplace_back(begin, end);
      threads.push_back(std::this_thread::get_id());
    });
    EXPECT_EQ(calls, Chunks{range});
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], std::this_thread::get_id());
  }
}

TEST(ParallelFor, NestedCallRunsInlineInsteadOfDeadlocking) {
  WorkerPool pool(2);
  std::atomic<int> inner{0};
  std::atomic<int> innerOnOtherThread{0};
  // The outer chunks on two workers are 0..2 and 2..4, so the inner ranges are 0..20 and 20..40,
  // 40 indices in all. Each must run on the thread of its outer chunk.
  parallelForOnPool(pool, 0, 4, [&](int begin, int end) {
    const std::thread::id outer = std::this_thread::get_id();
    parallelForOnPool(pool, begin * 10, end * 10, [&, outer](int b, int e) {
      inner += e - b;
      if (std::this_thread::get_id() != outer) ++innerOnOtherThread;
    });
  });
  EXPECT_EQ(inner, 40);
  EXPECT_EQ(innerOnOtherThread, 0);

  // A plain task of the pool calling the parallel-for on its own pool.
  std::atomic<int> fromTask{0};
  pool.schedule([&] { parallelForOnPool(pool, 0, 100, [&](int b, int e) { fromTask += e - b; }); });
  // The task ends only after its inner parallel-for returns, so once wait returns fromTask holds
  // all 100.
  pool.wait();
  EXPECT_EQ(fromTask, 100);
}

TEST(ParallelFor, ConcurrentCallersBothWaitForAllQueuedChunks) {
  // Two workers. Caller A's first chunk blocks until caller B's last chunk
  // runs; B's last chunk then blocks until A's chunks are all done. Each
  // caller must return only after every chunk of both calls has run.
  WorkerPool pool(2);
  Latch aStarted(1), bLastRunning(1), aDone(1), release(1);
  std::atomic<int> finished{0};
  std::atomic<int> aSawAtReturn{-1}, bSawAtReturn{-1};

  std::thread a([&] {
    parallelForOnPool(pool, 0, 2, [&](int begin, int) {
      if (begin == 0) {
        aStarted.countDown();
        bLastRunning.wait();
        ++finished;
        aDone.countDown();
      } else {
        ++finished;
      }
    });
    aSawAtReturn = finished.load();
  });
  aStarted.wait();
  std::thread b([&] {
    parallelForOnPool(pool, 0, 2, [&](int begin, int) {
      if (begin == 1) {
        bLastRunning.countDown();
        release.wait();
      }
      ++finished;
    });
    bSawAtReturn = finished.load();
  });
  // A's blocking chunk finishes only after B's last chunk has started. Release is opened only once
  // A's chunk is done, so B's last chunk finishes last, and both callers must still see all four
  // increments.
  aDone.wait();
  release.countDown();
  a.join();
  b.join();
  EXPECT_EQ(aSawAtReturn, 4);
  EXPECT_EQ(bSawAtReturn, 4);
}

TEST(ParallelFor, SharedPoolIsSizedToTheMachine) {
  EXPECT_EQ(parallelForPool().size(), workerThreadCount());
  EXPECT_EQ(&parallelForPool(), &parallelForPool());
  std::atomic<long> sum{0};
  parallelForRange(0, 1000, [&](int begin, int end) {
    long local = 0;
    for (int i = begin; i < end; ++i) local += i;
    sum += local;
  });
  // The sum of 0..999 is 499500, so any index skipped or repeated changes it.
  EXPECT_EQ(sum, 999L * 1000 / 2);
}

TEST(ParallelForBlocks, RunsEveryIndexOnceInBlocksOfTheSize) {
  struct Case {
    int begin, end, blockSize;
  };
  // A block size of 0 is treated as 1, as size below shows. -5..3 by 100 is a single block, and
  // 3..3 gives no blocks.
  for (const Case& c : {Case{0, 1000, 7}, Case{-5, 3, 100}, Case{10, 11, 1}, Case{0, 64, 0}, Case{3, 3, 4}}) {
    SCOPED_TRACE(std::to_string(c.begin) + ".." + std::to_string(c.end) + " by " + std::to_string(c.blockSize));
    std::mutex mutex;
    std::vector<std::pair<int, int>> blocks;
    std::vector<int> hits(size_t(std::max(0, c.end - c.begin)), 0);
    parallelForBlocks(c.begin, c.end, c.blockSize, [&](int first, int end) {
      std::lock_guard<std::mutex> lock(mutex);
      blocks.emplace_back(first, end);
      for (int i = first; i < end; ++i) ++hits[size_t(i - c.begin)];
    });
    EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](int h) { return h == 1; }));
    const int size = std::max(c.blockSize, 1);
    for (const auto& block : blocks) {
      EXPECT_EQ((block.first - c.begin) % size, 0);
      // Each block starts a multiple of size after begin and spans size indices, except the last,
      // which is cut at end. 0..1000 by 7 ends with 994..1000, the 143rd block.
      EXPECT_EQ(block.second, std::min(c.end, block.first + size));
    }
    EXPECT_EQ(blocks.size(), size_t((std::max(0, c.end - c.begin) + size - 1) / size));
  }
}

TEST(ParallelForBlocks, NestedCallRunsEveryBlockOnTheCallingThread) {
  std::atomic<int> mismatched{0}, total{0};
  // The outer range has one index per pool thread, so it splits into one single-index chunk per
  // thread. Each chunk's inner call must keep all thirteen blocks of 0..50 by 4 on that chunk's
  // thread.
  parallelForRange(0, int(parallelForPool().size()), [&](int, int) {
    const std::thread::id caller = std::this_thread::get_id();
    parallelForBlocks(0, 50, 4, [&](int first, int end) {
      if (std::this_thread::get_id() != caller) ++mismatched;
      total += end - first;
    });
  });
  EXPECT_EQ(mismatched.load(), 0);
  EXPECT_EQ(total.load(), 50 * int(parallelForPool().size()));
}
