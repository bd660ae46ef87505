/*
 * Tests WorkerPool. Tasks run in the order they are scheduled, and wait blocks until queued and
 * running tasks are done. Destruction drains the queue, and a throwing task is logged while its
 * worker carries on. isWorkerThread tells a pool's own threads apart, and resize adds or retires
 * workers. Latches hold tasks at fixed points, so no check depends on timing.
 */
#include "core/WorkerPool.h"

#include "core/testing/Latch.h"
#include "core/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(WorkerPool, RunsTasksFirstInFirstOut) {
  WorkerPool pool(1);
  EXPECT_EQ(pool.size(), 1u);
  Latch gate(1);
  std::vector<int> order;  // written by the one worker only
  // The first task blocks the only worker until all 100 are queued, so the order reflects the
  // queue and not the speed of scheduling.
  pool.schedule([&] { gate.wait(); });
  for (int i = 0; i < 100; ++i) pool.schedule([&order, i] { order.push_back(i); });
  gate.countDown();
  pool.wait();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[size_t(i)], i);
}

TEST(WorkerPool, WaitReturnsOnlyWhenRunningTasksAreDone) {
  WorkerPool pool(2);
  Latch started(1);
  Latch gate(1);
  std::atomic<bool> done{false};
  pool.schedule([&] {
    started.countDown();
    gate.wait();
    done = true;
  });
  // The gate may be opened while pool.wait is already blocked on the running task, and wait must
  // not return before done is set.
  std::thread releaser([&] {
    started.wait();
    gate.countDown();
  });
  started.wait();
  pool.wait();
  EXPECT_TRUE(done);
  releaser.join();
}

TEST(WorkerPool, WaitOnIdlePoolReturnsAtOnce) {
  WorkerPool pool(3);
  pool.wait();
  EXPECT_EQ(pool.size(), 3u);
}

TEST(WorkerPool, DestructionRunsEveryQueuedTask) {
  std::atomic<int> count{0};
  {
    WorkerPool pool(2);
    // The pool leaves scope right after scheduling, and the count shows its destructor ran all 200
    // tasks instead of dropping the queue.
    for (int i = 0; i < 200; ++i) pool.schedule([&] { ++count; });
  }
  EXPECT_EQ(count, 200);
}

TEST(WorkerPool, ThrowingTaskIsLoggedAndTheWorkerCarriesOn) {
  LogCapture log;
  WorkerPool pool(1);
  std::atomic<int> count{0};
  pool.schedule([] { throw std::runtime_error("boom"); });
  // A non-standard exception is logged under a separate message, and the third task still runs on
  // the same single worker.
  pool.schedule([] { throw 42; });
  pool.schedule([&] { ++count; });
  pool.wait();
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(log.contains("ERROR - WorkerPool: task failed: boom"));
  EXPECT_TRUE(log.contains("ERROR - WorkerPool: task failed with an unknown exception"));
}

TEST(WorkerPool, KnowsItsOwnWorkers) {
  WorkerPool pool(2);
  WorkerPool other(1);
  std::atomic<bool> inOwn{false};
  // Starts true, so that a task that never ran cannot pass the false check.
  std::atomic<bool> inOther{true};
  pool.schedule([&] {
    inOwn = pool.isWorkerThread();
    inOther = other.isWorkerThread();
  });
  pool.wait();
  EXPECT_TRUE(inOwn);
  EXPECT_FALSE(inOther);
  EXPECT_FALSE(pool.isWorkerThread());
}

TEST(WorkerPool, ThreadCountFallsBackToFourWhenUnknown) {
  // Zero, an unknown hardware count, gives four workers. Other counts are kept as given.
  EXPECT_EQ(workerThreadCount(0), 4u);
  EXPECT_EQ(workerThreadCount(1), 1u);
  EXPECT_EQ(workerThreadCount(12), 12u);
  EXPECT_GE(workerThreadCount(), 1u);
}

TEST(WorkerPoolResize, QueuedTasksRunOnTheAddedWorkers) {
  WorkerPool pool(1);
  Latch allRunning(3);
  Latch gate(1);
  for (int i = 0; i < 3; ++i)
    pool.schedule([&] {
      allRunning.countDown();
      allRunning.wait();  // only three workers side by side get past this
      gate.wait();
    });
  // With one worker, three queued tasks cannot all pass the latch. They pass only once resize has
  // added two workers that take the other two.
  pool.resize(3);
  EXPECT_EQ(pool.size(), 3u);
  allRunning.wait();
  gate.countDown();
  pool.wait();
}

TEST(WorkerPoolResize, AfterShrinkingQueuedTasksRunOneAtATime) {
  WorkerPool pool(3);
  Latch busy(3);
  Latch gate(1);
  for (int i = 0; i < 3; ++i)
    pool.schedule([&] {
      busy.countDown();
      gate.wait();
    });
  busy.wait();
  std::atomic<int> running{0};
  std::atomic<int> mostRunning{0};
  std::atomic<int> ran{0};
  for (int i = 0; i < 12; ++i)
    pool.schedule([&] {
      const int now = ++running;
      int seen = mostRunning.load();
      // Raises mostRunning to now unless another task has already stored a higher count.
      // compare_exchange_weak reloads seen when it fails, so the loop retries against the latest
      // value.
      while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      --running;
      ++ran;
    });
  pool.resize(1);  // all three workers busy: they retire after their task
  EXPECT_EQ(pool.size(), 1u);
  gate.countDown();
  pool.wait();
  EXPECT_EQ(ran.load(), 12);
  // With one worker left, none of the twelve queued tasks overlapped.
  EXPECT_EQ(mostRunning.load(), 1);

  pool.resize(0);  // means one
  EXPECT_EQ(pool.size(), 1u);
  pool.resize(2);  // grows again after retired workers were joined
  Latch both(2);
  for (int i = 0; i < 2; ++i)
    pool.schedule([&] {
      both.countDown();
      // Both tasks must run at once to get past the latch, which shows the pool really has two
      // workers again.
      both.wait();
    });
  pool.wait();
}
