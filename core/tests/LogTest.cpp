/*
 * Checks the leveled logging macros. It covers level names, the Info threshold below which a
 * message's stream expression is never evaluated, and the bare message and level handed to the
 * installed sink. It also checks that messages are dropped while no sink is set, and that the sink
 * can be replaced while other threads log. LogCapture is a scoped sink whose lines arrive
 * formatted as "LEVEL - message".
 */
#include "core/Log.h"
#include "core/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>
#include <vector>

namespace {

// Counts how often it is streamed, to prove suppressed messages are never built.
struct StreamCounter {
  // Mutable so that the const operator<< can record each time the counter is formatted.
  mutable int count = 0;
};
std::ostream& operator<<(std::ostream& out, const StreamCounter& counter) {
  ++counter.count;
  return out << "counted";
}

TEST(Log, LevelNames) {
  struct Case { int level; const char* name; };
  const Case cases[] = {{0, "TRACE"}, {1, "DEBUG"}, {2, "INFO"}, {3, "WARN"}, {4, "ERROR"},
                        {5, "FATAL"}, {6, "NONE"},  {7, ""},     {-1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(logLevelName(c.level), QString(c.name));
  }
}

TEST(Log, ThresholdIsInfoAndSuppressedMessagesAreNeverFormatted) {
  EXPECT_EQ(currentLogLevel, static_cast<int>(LogLevel::Info));
  LogCapture log;
  StreamCounter counter;
  // Trace and Debug lie below the Info threshold, so the count must stay zero: the macro has to
  // skip evaluating the stream expression, not just discard its text.
  LOG_TRACE(counter);
  LOG_DEBUG("detail " << counter);
  EXPECT_EQ(counter.count, 0);
  EXPECT_TRUE(log.lines().isEmpty());

  LOG_INFO("a " << counter);
  LOG_WARN("b " << 1.23456789);
  LOG_ERROR("c");
  EXPECT_EQ(counter.count, 1);
  // Doubles are streamed with six significant digits, so 1.23456789 shows as 1.23457.
  EXPECT_EQ(log.lines(), QStringList({"INFO - a counted", "WARN - b 1.23457", "ERROR - c"}));
}

TEST(Log, SinkGetsBareMessageAndLevel) {
  struct RecordingSink : LogSink {
    void log(const QString& message, int level) override {
      messages.push_back(message);
      levels.push_back(level);
    }
    QStringList messages;
    std::vector<int> levels;
  };
  auto sink = std::make_shared<RecordingSink>();
  setLogSink(sink);
  LOG_WARN("msg");
  // A level outside 0..6 still reaches the sink unchanged. Only formatting gives it an empty name,
  // producing " - msg".
  logMessage("out of range", 9);
  setLogSink(nullptr);
  EXPECT_EQ(sink->messages, QStringList({"msg", "out of range"}));
  EXPECT_EQ(sink->levels, (std::vector<int>{3, 9}));
  EXPECT_EQ(formatLogLine("msg", 3), "WARN - msg");
  EXPECT_EQ(formatLogLine("msg", 9), " - msg");
}

TEST(Log, MessagesWithoutSinkAreDropped) {
  setLogSink(nullptr);
  LOG_ERROR("nobody listens");  // must simply return
  {
    LogCapture log;
    LOG_INFO("heard");
    EXPECT_EQ(log.lines(), QStringList({"INFO - heard"}));
  }
  LOG_ERROR("after removal");  // dropped again
}

TEST(Log, ConcurrentLoggingWhileSinkIsReplaced) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&stop] {
      while (!stop.load()) LOG_INFO("line");
    });
  for (int i = 0; i < 200; ++i) {
    LogCapture log;  // installs and removes a sink while others log
  }
  stop = true;
  for (std::thread& w : writers) w.join();
  // Only the absence of a crash or hang is checked. No line count is asserted, since the writers
  // race the sink swaps.
  SUCCEED();
}

}  // namespace
