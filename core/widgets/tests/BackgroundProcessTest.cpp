/*
 * Tests a background process that runs a body over a vector of records (for each record, with its
 * index, or in sequence on one task) or runs a single function or member body, and reports
 * progress through signals and a status bar progress bar. A fake controller starts each step,
 * holds the process and deletes it when it finishes; waitForBackgroundProcess returns false after
 * a cancel or a throwing task. Latches pause a worker in the middle of a run, so the tests can
 * cancel or start again while the process is running. Signals come as progress, then aboutToFinish
 * while still running, then finished once stopped, and each run finishes once.
 */
#include "core/widgets/BackgroundProcess.h"

#include "core/testing/Latch.h"
#include "core/testing/LogCapture.h"
#include "core/testing/FakeAppController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

// Logs every signal of the process as it is emitted (direct connections, so
// the lines interleave with the process's own log lines in emission order).
void traceSignals(BackgroundProcess& process) {
  // Direct connections run the lambda on the emitting thread at once, so the log shows the order
  // in which the signals were emitted.
  QObject::connect(&process, &BackgroundProcess::progressValueChanged, &process,
                   [](int value, int maximum) { LOG_INFO("signal progress " << value << "/" << maximum); },
                   Qt::DirectConnection);
  // Logs isRunning, which is still true when aboutToFinish is emitted.
  QObject::connect(&process, &BackgroundProcess::aboutToFinish, &process,
                   [&process] { LOG_INFO("signal aboutToFinish running " << process.isRunning()); },
                   Qt::DirectConnection);
  QObject::connect(&process, &BackgroundProcess::finished, &process,
                   [&process](bool canceled) {
                     // Logs the canceled flag and the running state, which are expected to be 0
                     // and 0.
                     LOG_INFO("signal finished " << canceled << " running " << process.isRunning());
                   },
                   Qt::DirectConnection);
}

// Counts exact matches, so a test can assert that a line appeared exactly once.
int countLines(const LogCapture& log, const QString& line) { return log.lines().count(line); }

// A plain record for the bodies to write into: value is the input and doubled is the result.
struct Record {
  int value = 0;
  int doubled = 0;
};

}  // namespace

TEST(BackgroundProcess, EmptyRecordListFinishesAtOnceWithItsSignalsInOrder) {
  FakeAppController controller;
  LogCapture log;
  std::vector<Record> records;
  // Atomic because the bodies may run on worker threads.
  std::atomic<int> calls{0};
  controller.startStep([&](BackgroundProcess& process) {
    traceSignals(process);
    return process.startForEach(records, [&](Record&) { ++calls; }, "Empty");
  });
  EXPECT_TRUE(controller.startAccepted);
  // Finished on the caller's thread, before the start returned.
  EXPECT_EQ(log.lines(), QStringList({"INFO - signal progress 0/0", "INFO - BackgroundProcess: Finishing",
                                      "INFO - signal aboutToFinish running 1",
                                      "INFO - signal finished 0 running 0",
                                      "INFO - BackgroundProcess: Finishing - Done"}));
  EXPECT_TRUE(controller.waitForBackgroundProcess());
  EXPECT_EQ(calls, 0);
  // The controller deletes the finished process, so nothing is held afterwards.
  EXPECT_EQ(controller.heldBackgroundProcess(), nullptr);
  EXPECT_TRUE(log.contains("INFO - Deleting background process"));
}

TEST(BackgroundProcess, EmptyFormsOfEveryPerRecordStart) {
  FakeAppController controller;
  std::vector<Record> records;
  // Each of the three per-record forms, given an empty vector, must report success, emit finished
  // once and leave the process stopped.
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(form);
    // A fresh process for each form, so one form's finish cannot count toward the next.
    BackgroundProcess process;
    std::atomic<int> finished{0};
    QObject::connect(&process, &BackgroundProcess::finished, &process, [&] { ++finished; }, Qt::DirectConnection);
    bool started = false;
    if (form == 0) started = process.startForEach(records, [](Record&) {}, "");
    if (form == 1) started = process.startForEachIndex(records, [](Record&, size_t) {}, "");
    if (form == 2) started = process.startSequence(records, [](TaskProgress*, Record&) {}, "");
    EXPECT_TRUE(started);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(process.isRunning());
  }
}

TEST(BackgroundProcess, RunsEveryRecordAndIsDeletedByTheController) {
  FakeAppController controller;
  LogCapture log;
  // Ten records whose value equals their index. The body writes doubled and records the index it
  // was given.
  std::vector<Record> records(10);
  for (int i = 0; i < 10; ++i) records[size_t(i)].value = i;
  // 99 marks an index that was never visited, so every slot must end up holding its own index.
  std::vector<size_t> indices(10, 99);
  controller.startStep([&](BackgroundProcess& process) {
    return process.startForEachIndex(
        records,
        [&](Record& record, size_t index) {
          record.doubled = 2 * record.value;
          indices[index] = index;
        },
        "Feature Detection (Step 1/3)");
  });
  ASSERT_TRUE(controller.startAccepted);
  EXPECT_TRUE(controller.waitForBackgroundProcess());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].doubled, 2 * int(i));
    EXPECT_EQ(indices[i], i);
  }
  // One delete call and one Finishing line show that ten tasks still end the process only once.
  EXPECT_EQ(controller.deleteCalls, 1);
  EXPECT_EQ(countLines(log, "INFO - BackgroundProcess: Finishing"), 1);
  EXPECT_EQ(countLines(log, "INFO - Deleting background process"), 1);
  EXPECT_EQ(controller.heldBackgroundProcess(), nullptr);
}

TEST(BackgroundProcess, StartWhileRunningIsRefused) {
  FakeAppController controller(1);
  // running tells the test that the first body has started; gate holds that body until the test
  // releases it.
  Latch running(1), gate(1);
  std::vector<Record> first(2), second(3);
  std::atomic<int> secondCalls{0};
  BackgroundProcess* process = controller.startStep([&](BackgroundProcess& p) {
    return p.startForEach(first, [&](Record& r) {
      // Only the first record blocks, so the process is still running while the test tries to
      // start it again.
      if (&r == &first[0]) {
        running.countDown();
        gate.wait();
      }
      r.doubled = 1;
    }, "First");
  });
  running.wait();
  EXPECT_TRUE(process->isRunning());
  // Both start forms are refused while the process runs, and their bodies never run, as
  // secondCalls confirms.
  EXPECT_FALSE(process->startForEach(second, [&](Record&) { ++secondCalls; }, "Second"));
  EXPECT_FALSE(process->startFunction(second, [&](TaskProgress*, std::vector<Record>&) { ++secondCalls; }, "S", 1));
  gate.countDown();
  EXPECT_TRUE(controller.waitForBackgroundProcess());
  // Both records of the first run were still processed after the refused starts.
  EXPECT_EQ(first[0].doubled + first[1].doubled, 2);
  EXPECT_EQ(secondCalls, 0);
}

TEST(BackgroundProcess, CancelAfterThreeOfTenSkipsTheRestAndFinishesOnce) {
  FakeAppController controller(1);
  LogCapture log;
  // thirdRunning reports that the body for record 2 has started; gate keeps it there while the
  // test cancels.
  Latch thirdRunning(1), gate(1);
  std::vector<Record> records(10);
  std::atomic<int> worked{0};
  std::atomic<int> finishedTrue{0}, finishedFalse{0};
  std::atomic<int> lastValue{-1};
  BackgroundProcess* process = controller.startStep([&](BackgroundProcess& p) {
    // Splits the finished signals by their canceled flag, to show that a cancel gives one true and
    // no false.
    QObject::connect(&p, &BackgroundProcess::finished, &p, [&](bool canceled) { ++(canceled ? finishedTrue : finishedFalse); },
                     Qt::DirectConnection);
    QObject::connect(&p, &BackgroundProcess::progressValueChanged, &p, [&](int value, int) { lastValue = value; },
                     Qt::DirectConnection);
    return p.startForEach(records, [&](Record& r) {
      ++worked;
      if (&r == &records[2]) {
        thirdRunning.countDown();
        gate.wait();
      }
    }, "Cancel me");
  });
  thirdRunning.wait();
  process->cancel();
  EXPECT_TRUE(process->isCanceled());
  gate.countDown();
  EXPECT_FALSE(controller.waitForBackgroundProcess());
  // Records 0 to 2 ran, and none of the seven after the cancel did.
  EXPECT_EQ(worked, 3);
  // Progress still reaches 10, so skipped records count as done.
  EXPECT_EQ(lastValue, 10);
  EXPECT_EQ(finishedTrue, 1);
  EXPECT_EQ(finishedFalse, 0);
  EXPECT_EQ(countLines(log, "INFO - BackgroundProcess: Finishing - Done"), 1);
}

namespace {

// A member body that increments 3 times more than the maximum it is started with, and notes
// whether the progress reports running.
struct CountingBody {
  int maximum = 5;
  int extra = 3;
  bool sawRunning = false;
  void run(TaskProgress* progress) {
    sawRunning = progress->isRunning();
    // 5 + 3 = 8 increments against a maximum of 5.
    for (int i = 0; i < maximum + extra; ++i) progress->increment();
  }
};

}  // namespace

TEST(BackgroundProcess, MemberIncrementingPastTheMaximumFinishesOnceWhenItReturns) {
  FakeAppController controller;
  LogCapture log;
  CountingBody body;
  std::atomic<int> finished{0};
  std::atomic<int> lastValue{-1};
  controller.startStep([&](BackgroundProcess& p) {
    QObject::connect(&p, &BackgroundProcess::finished, &p, [&] { ++finished; }, Qt::DirectConnection);
    QObject::connect(&p, &BackgroundProcess::progressValueChanged, &p, [&](int value, int) { lastValue = value; },
                     Qt::DirectConnection);
    return p.startMember(&body, &CountingBody::run, "Structure from motion", body.maximum);
  });
  EXPECT_TRUE(controller.waitForBackgroundProcess());
  EXPECT_TRUE(body.sawRunning);
  // The value reaches 8 and is not capped at 5, and the process finishes only once, after the body
  // returns.
  EXPECT_EQ(lastValue, 8);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(countLines(log, "INFO - BackgroundProcess: Finishing"), 1);
}

TEST(BackgroundProcess, FunctionGetsTheProgressAndItsObject) {
  FakeAppController controller;
  std::vector<int> object{1, 2, 3};
  std::atomic<int> maximumSeen{-1};
  controller.startStep([&](BackgroundProcess& p) {
    QObject::connect(&p, &BackgroundProcess::maximumChanged, &p, [&](int m) { maximumSeen = m; },
                     Qt::DirectConnection);
    // The function receives the progress object and, by reference, the object passed first, so its
    // writes land in object.
    return p.startFunction(object, [](TaskProgress* progress, std::vector<int>& values) {
      // Sets the maximum to 3, which emits maximumChanged(3) and replaces the 0 given at the
      // start.
      progress->setMaximum(int(values.size()));
      for (int& v : values) v *= 10;
      progress->setProgress(int(values.size()));
    }, "Function", 0);
  });
  EXPECT_TRUE(controller.waitForBackgroundProcess());
  EXPECT_EQ(object, (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(maximumSeen, 3);
}

TEST(BackgroundProcess, SequenceAdvancesPerRecordAndFinishesOnceAlsoWhenCanceledHalfway) {
  for (bool cancelHalfway : {false, true}) {
    SCOPED_TRACE(cancelHalfway);
    FakeAppController controller;
    std::vector<Record> records(6);
    std::vector<int> values;  // written by the one sequence task only
    std::atomic<int> finished{0};
    std::atomic<int> worked{0};
    controller.startStep([&](BackgroundProcess& p) {
      QObject::connect(&p, &BackgroundProcess::finished, &p, [&] { ++finished; }, Qt::DirectConnection);
      QObject::connect(&p, &BackgroundProcess::progressValueChanged, &p, [&](int value, int) { values.push_back(value); },
                       Qt::DirectConnection);
      // Captures the process pointer, so the body can cancel from inside the sequence.
      return p.startSequence(records, [&, cancelHalfway, process = &p](TaskProgress*, Record& r) {
        ++worked;
        if (cancelHalfway && &r == &records[2]) process->cancel();
      }, "Sequence");
    });
    // A canceled run makes the wait return false.
    EXPECT_EQ(controller.waitForBackgroundProcess(), !cancelHalfway);
    // Progress goes 0 and then one step per record up to 6, even when canceled at record 2.
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    // When canceled, only records 0 to 2 ran.
    EXPECT_EQ(worked, cancelHalfway ? 3 : 6);
    EXPECT_EQ(finished, 1);
  }
}

TEST(BackgroundProcess, SequenceBodyMovingTheCountDoesNotEndItEarlyOrTwice) {
  FakeAppController controller;
  std::vector<Record> records(4);
  std::atomic<int> finished{0};
  std::atomic<int> worked{0};
  controller.startStep([&](BackgroundProcess& p) {
    QObject::connect(&p, &BackgroundProcess::finished, &p, [&] { ++finished; }, Qt::DirectConnection);
    // Increments twice per record, which would push the count to 8 over four records.
    return p.startSequence(records, [&](TaskProgress* progress, Record&) {
      ++worked;
      progress->increment();
      progress->increment();
    }, "");
  });
  // All four records still run and finished fires once, so the extra increments neither end the
  // sequence early nor finish it twice.
  EXPECT_TRUE(controller.waitForBackgroundProcess());
  EXPECT_EQ(worked, 4);
  EXPECT_EQ(finished, 1);
}

TEST(BackgroundProcess, ThrowingTaskIsCountedLoggedAndFailsTheStep) {
  FakeAppController controller(2);
  LogCapture log;
  std::vector<Record> records(5);
  std::atomic<int> worked{0};
  controller.startStep([&](BackgroundProcess& p) {
    return p.startForEach(records, [&](Record& r) {
      // Record 1 throws, and the other four records still run.
      if (&r == &records[1]) throw std::runtime_error("boom");
      ++worked;
    }, "Throws");
  });
  EXPECT_FALSE(controller.waitForBackgroundProcess());
  EXPECT_EQ(worked, 4);
  // The exception's message is logged as an error, and the process still finishes once.
  EXPECT_TRUE(log.contains("ERROR - BackgroundProcess: Task failed: boom"));
  EXPECT_EQ(countLines(log, "INFO - BackgroundProcess: Finishing"), 1);

  // A throwing single-task body ends its process too.
  CountingBody body;
  controller.startStep([&](BackgroundProcess& p) {
    // Throws an int rather than a standard exception, which is logged as an unknown exception.
    return p.startFunction(body, [](TaskProgress*, CountingBody&) { throw 7; }, "Throws", 1);
  });
  EXPECT_FALSE(controller.waitForBackgroundProcess());
  EXPECT_TRUE(log.contains("ERROR - BackgroundProcess: Task failed: unknown exception"));
}

TEST(BackgroundProcess, ProgressBarShowsTitleCancelAndIsRemovedBeforeDeletion) {
  QMainWindow window;
  FakeAppController controller(1, &window);
  Latch running(1), gate(1);
  std::vector<Record> records(3);
  BackgroundProcess* process = controller.startStep([&](BackgroundProcess& p) {
    return p.startForEach(records, [&](Record& r) {
      if (&r == &records[0]) {
        running.countDown();
        gate.wait();
      }
    }, "Undistort Images (Step 1/2)");
  });
  running.wait();
  // The QPointer shows whether the bar has been deleted.
  QPointer<QProgressBar> bar = process->progressBar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->parent(), window.statusBar());  // re-parented by the status bar
  // The format is value/maximum followed by the title; Qt fills in %v and %m.
  EXPECT_EQ(bar->format(), "%v/%m: Undistort Images (Step 1/2)");
  EXPECT_EQ(bar->maximum(), 3);
  // Pending events are processed first, so the check sees the text the bar currently shows.
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->text(), "0/3: Undistort Images (Step 1/2)");
  // A cancel appends " - Canceling" to the format at once, while the body is still blocked.
  process->cancel();
  EXPECT_EQ(bar->format(), "%v/%m: Undistort Images (Step 1/2) - Canceling");
  gate.countDown();
  EXPECT_FALSE(controller.waitForBackgroundProcess());
  // The bar is gone after the run. barAliveAtDelete shows it was removed before the controller
  // deleted the process.
  EXPECT_FALSE(bar);
  EXPECT_FALSE(controller.barAliveAtDelete);
  EXPECT_TRUE(window.statusBar()->findChildren<QProgressBar*>().isEmpty());

  // Without a title the bar shows value/maximum only.
  Latch running2(1), gate2(1);
  process = controller.startStep([&](BackgroundProcess& p) {
    return p.startForEach(records, [&](Record& r) {
      if (&r == &records[0]) {
        running2.countDown();
        gate2.wait();
      }
    }, "");
  });
  running2.wait();
  ASSERT_NE(process->progressBar(), nullptr);
  // With an empty title the format is just "%v/%m", with no separator.
  EXPECT_EQ(process->progressBar()->format(), "%v/%m");
  gate2.countDown();
  EXPECT_TRUE(controller.waitForBackgroundProcess());
}

TEST(BackgroundProcess, CancelAndRemoveWithoutABarDoNothing) {
  BackgroundProcess process;
  // Both calls on a process that never started and has no bar must do no harm; cancel still sets
  // the flag.
  process.cancel();
  process.removeProgressBar();
  EXPECT_TRUE(process.isCanceled());
  EXPECT_EQ(process.progressBar(), nullptr);
}

TEST(BackgroundProcess, StartWithoutControllerIsRefused) {
  LogCapture log;
  BackgroundProcess process;
  std::vector<Record> records(2);
  // Without a controller the start fails, logs an error and leaves the process stopped.
  EXPECT_FALSE(process.startForEach(records, [](Record&) {}, "x"));
  EXPECT_FALSE(process.isRunning());
  EXPECT_TRUE(log.contains("ERROR - BackgroundProcess: No controller to run the step on"));
}
