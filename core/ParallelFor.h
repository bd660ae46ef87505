#pragma once
// Parallel-for: splits an index range into one contiguous chunk per pool
// thread, runs the chunks on a worker pool and waits.
//
//   parallelForRange(0, int(cameras.size()), [&](int begin, int end) {
//     for (int i = begin; i < end; ++i) residuals[i] = evaluate(cameras[i]);
//   });
//
// Chunking, with n pool threads and range = end - begin: every chunk takes
// range / n items, and one more whenever a running sum of range % n reaches
// n, so the larger chunks are spread evenly (n = 4: 10 items give 2, 3, 2, 3;
// 9 give 2, 2, 2, 3; 11 give 2, 3, 3, 3). A range shorter than the pool
// (including an empty one) calls the job once inline with (begin, end) and
// posts nothing.
//
// Waiting: after posting, the caller blocks until the whole pool is idle,
// not only until its own chunks are done, so callers on several threads that
// share the pool each return after all chunks queued so far have run.
//
// The job is copied into every chunk: a job holding its record by value gives
// each chunk its own copy; one holding a pointer or reference shares it, and
// chunks that write shared data protect it themselves (each writing only its
// own indices needs no lock).
//
// A call made from inside a chunk, or from any worker of the target pool,
// runs the whole range inline on the calling thread: waiting there would wait
// for itself.

#include "core/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace parallel_for_detail {

// Depth of parallel-for chunks running on this thread.
int& chunkDepth();

struct ChunkScope {
  ChunkScope() { ++chunkDepth(); }
  ~ChunkScope() { --chunkDepth(); }
  ChunkScope(const ChunkScope&) = delete;
  ChunkScope& operator=(const ChunkScope&) = delete;
};

}  // namespace parallel_for_detail

// The chunks [begin, end) that the parallel-for posts for a range on a pool
// of `threadCount` threads, in posting (index) order. Empty when the range
// runs inline (shorter than the pool) or is reversed.
std::vector<std::pair<int, int>> parallelForChunks(int begin, int end, int threadCount);

// The program-wide parallel-for pool: created on first use (thread-safe) with
// workerThreadCount() threads, destroyed at program exit.
WorkerPool& parallelForPool();

// Runs job(chunkBegin, chunkEnd) over [begin, end) on `pool`; returns when
// every chunk has run and the pool is idle.
template <class Job>
void parallelForOnPool(WorkerPool& pool, int begin, int end, const Job& job) {
  const int threadCount = static_cast<int>(pool.size());
  const bool nested = parallel_for_detail::chunkDepth() > 0 || pool.isWorkerThread();
  if ((end - begin) / threadCount == 0 || nested) {
    job(begin, end);
    return;
  }
  for (const std::pair<int, int>& chunk : parallelForChunks(begin, end, threadCount)) {
    pool.schedule([job, chunk] {
      parallel_for_detail::ChunkScope scope;
      job(chunk.first, chunk.second);
    });
  }
  pool.wait();
}

// parallelForOnPool on parallelForPool().
template <class Job>
void parallelForRange(int begin, int end, const Job& job) {
  parallelForOnPool(parallelForPool(), begin, end, job);
}

// Dynamic blocks: runs job(blockBegin, blockEnd) over [begin, end) cut into
// blocks of `blockSize` items (the last may be shorter), which the pool's
// threads take in turn as each finishes one, so a thread slowed by other
// work on the machine holds the pass up by one block at most. Returns when
// every block has run; an empty range calls nothing. Nested calls run every
// block on the calling thread, as parallelForRange does.
template <class Job>
void parallelForBlocks(int begin, int end, int blockSize, const Job& job) {
  if (end <= begin) return;
  blockSize = std::max(blockSize, 1);
  const long long blocks = (static_cast<long long>(end) - begin + blockSize - 1) / blockSize;
  std::atomic<long long> next{0};
  parallelForRange(0, static_cast<int>(parallelForPool().size()), [&](int, int) {
    for (long long block = next++; block < blocks; block = next++) {
      const long long first = begin + block * blockSize;
      job(static_cast<int>(first), static_cast<int>(std::min<long long>(end, first + blockSize)));
    }
  });
}
