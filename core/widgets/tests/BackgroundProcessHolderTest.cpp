/*
 * Tests the holder that keeps one background process, deletes it on request and records whether
 * the last deletion counted as success, which is true only when the process was not canceled. Each
 * case must log exactly one line: an info line when a process was held, a warning when none was.
 */
#include "core/widgets/BackgroundProcessHolder.h"

#include "core/testing/LogCapture.h"
#include "core/widgets/BackgroundProcess.h"

#include <gtest/gtest.h>

#include <QPointer>

TEST(BackgroundProcessHolder, DeletesTheHeldProcessAndRecordsSuccess) {
  struct Case { bool hold; bool canceled; bool success; const char* line; };
  const Case cases[] = {
      {true, false, true, "INFO - Deleting background process"},
      {true, true, false, "INFO - Deleting background process"},
      {false, false, true, "WARN - No background process to delete!"},
      {false, true, false, "WARN - No background process to delete!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    BackgroundProcessHolder holder;
    // The QPointer becomes null once the held process is deleted, which the check below relies on.
    QPointer<BackgroundProcess> process = c.hold ? new BackgroundProcess : nullptr;
    holder.hold(process);
    EXPECT_EQ(holder.deleteProcess(c.canceled), c.success);
    EXPECT_EQ(holder.lastSuccess(), c.success);
    EXPECT_EQ(holder.process(), nullptr);
    EXPECT_FALSE(process);
    EXPECT_EQ(log.lines(), QStringList{c.line});
  }
}

TEST(BackgroundProcessHolder, WaitWithoutProcessReturnsTheLastSuccessAtOnce) {
  BackgroundProcessHolder holder;
  // With nothing held, the wait returns at once with the stored success, which is true before any
  // deletion and false after a canceled one.
  EXPECT_TRUE(holder.waitForProcess());
  holder.deleteProcess(true);
  EXPECT_FALSE(holder.waitForProcess());
}
