#include "core/ParallelFor.h"

#include <algorithm>

namespace parallel_for_detail {

int& chunkDepth() {
  thread_local int depth = 0;
  return depth;
}

}  // namespace parallel_for_detail

std::vector<std::pair<int, int>> parallelForChunks(int begin, int end, int threadCount) {
  std::vector<std::pair<int, int>> chunks;
  if (threadCount < 1 || begin >= end) return chunks;
  const int range = end - begin;
  const int base = range / threadCount;
  if (base == 0) return chunks;
  const int remainder = range % threadCount;
  chunks.reserve(static_cast<size_t>(threadCount));
  // The accumulator hands the remainder out one item at a time, evenly over
  // the sequence rather than to the first chunks.
  int acc = 0;
  int start = begin;
  int stop = begin;
  do {
    acc += remainder;
    int size = base;
    if (acc >= threadCount) {
      acc -= threadCount;
      size = base + 1;
    }
    stop = start + size;
    chunks.emplace_back(start, std::min(stop, end));
    start = stop;
  } while (stop < end);
  return chunks;
}

WorkerPool& parallelForPool() {
  static WorkerPool pool(workerThreadCount());
  return pool;
}
