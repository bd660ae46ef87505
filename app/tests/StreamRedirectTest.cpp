#include "app/StreamRedirect.h"

#include "core/CommandRunner.h"
#include "core/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Restores the log threshold after a case that changed it.
struct ThresholdKeeper {
  int saved = currentLogLevel;
  ~ThresholdKeeper() { currentLogLevel = saved; }
};

}  // namespace

TEST(StreamRedirect, LinesOfTheStandardStreams) {
  struct Case {
    const char* name;
    std::function<void()> write;
    QStringList lines;  // logged while both redirections are installed
    QStringList atEnd;  // logged when they go
  };
  const std::vector<Case> cases = {
      {"line feed ends a line", [] { std::cout << "abc\n"; }, {"INFO - abc"}, {}},
      {"carriage return and line feed give an empty line",
       [] { std::cout << "abc\r\n"; },
       {"INFO - abc", "INFO - "},
       {}},
      {"a flush logs a partial line once",
       [] {
         std::cerr << "abc";
         std::cerr.flush();
         std::cerr.flush();
       },
       {"WARN - abc"},
       {}},
      {"threshold WARN drops standard output only",
       [] {
         currentLogLevel = static_cast<int>(LogLevel::Warn);
         std::cout << "out\n";
         std::cerr << "err\n";
       },
       {"WARN - err"},
       {}},
      {"a partial line is logged when the redirection ends", [] { std::cout << "tail"; }, {}, {"INFO - tail"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThresholdKeeper threshold;
    LogCapture log;
    std::streambuf* const outBefore = std::cout.rdbuf();
    std::streambuf* const errBefore = std::cerr.rdbuf();
    {
      RedirectCoutToLogInfo out;
      RedirectCerrToLogWarn err;
      EXPECT_EQ(std::cout.rdbuf(), &out);
      EXPECT_EQ(std::cerr.rdbuf(), &err);
      c.write();
      EXPECT_EQ(log.lines(), c.lines);
    }
    EXPECT_EQ(log.lines(), c.lines + c.atEnd);
    EXPECT_EQ(std::cout.rdbuf(), outBefore);
    EXPECT_EQ(std::cerr.rdbuf(), errBefore);
  }
}

// Worker tasks write to the standard streams; every character ends up in the
// log, once (lines written at once may interleave, and a flush in one thread
// ends another's partial line).
TEST(StreamRedirect, EightThreadsWritingAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  const std::string line = "0123456789\n";
  LogCapture log;
  {
    RedirectCoutToLogInfo out;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < kLines; ++i) {
          std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
          if (i % 100 == 0) std::cout.flush();
        }
      });
    for (std::thread& thread : threads) thread.join();
  }
  const QStringList lines = log.lines();
  qsizetype characters = 0;
  for (const QString& logged : lines) characters += logged.size() - QString("INFO - ").size();
  EXPECT_GE(lines.size(), kThreads * kLines);
  EXPECT_EQ(characters, kThreads * kLines * 10);
  for (const QString& logged : lines) EXPECT_TRUE(logged.startsWith("INFO - "));
}

// A helper program's output reaches the log as its own lines, however the
// program wrote them and however long they are.
TEST(StreamRedirect, HelperProgramOutputGivesWholeLogLines) {
  const std::string longLine(5000, 'x');
  LogCapture log;
  {
    RedirectCoutToLogInfo out;
    const std::string script = "printf 'Patch correla'; sleep 0.05; printf 'tion, 12 of 20\\n%s\\nla' \"$1\"; "
                               "sleep 0.05; printf 'st'";
    ASSERT_EQ(runCommandPiped({"sh", "-c", script, "sh", longLine}), 0);
  }
  QStringList lines = log.lines();
  ASSERT_FALSE(lines.isEmpty());
  lines.removeFirst();  // the command line
  EXPECT_EQ(lines, (QStringList{"INFO - Patch correlation, 12 of 20", "INFO - " + QString::fromStdString(longLine),
                                "INFO - last"}));
}

// With the program's streams in the log, a failing helper's output reaches
// it at INFO and its standard error at WARN, each line once.
TEST(StreamRedirect, HelperProgramStandardErrorGivesWarnLines) {
  LogCapture log;
  int status = 0;
  {
    RedirectCoutToLogInfo out;
    RedirectCerrToLogWarn err;
    const std::string script = "printf 'Reading the cameras\\n'; printf 'mmvs: can not read cameras.out\\n' >&2; "
                               "printf 'mmvs: stopped\\n' >&2; exit 2";
    status = runCommandPiped({"sh", "-c", script});
  }
  EXPECT_EQ(status, 2);
  QStringList lines = log.lines();
  ASSERT_FALSE(lines.isEmpty());
  lines.removeFirst();  // the command line
  lines.removeAll("INFO - Reading the cameras");
  EXPECT_EQ(lines, (QStringList{"WARN - mmvs: can not read cameras.out", "WARN - mmvs: stopped"}));
  EXPECT_EQ(log.lines().count("INFO - Reading the cameras"), 1);
}
