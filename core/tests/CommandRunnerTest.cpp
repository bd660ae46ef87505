#include "core/CommandRunner.h"

#include "core/testing/LogCapture.h"
#include "core/testing/WaitUntil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

extern char** environ;

namespace {

// A flush of the stream, as RecordingBuffer records it among the pieces.
const std::string kFlush = "<flush>";

// Stands in for std::cout's buffer and records every write and flush the
// runner makes, so the pieces stay visible.
class RecordingBuffer : public std::streambuf {
 public:
  std::vector<std::string> pieces() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pieces_;
  }
  std::string text() const {
    std::string all;
    for (const std::string& piece : pieces())
      if (piece != kFlush) all += piece;
    return all;
  }

 protected:
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    pieces_.emplace_back(data, static_cast<std::size_t>(count));
    return count;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) xsputn(reinterpret_cast<const char*>(&c), 1);
    return c;
  }
  int sync() override {
    std::lock_guard<std::mutex> lock(mutex_);
    pieces_.emplace_back(kFlush);
    return 0;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> pieces_;
};

class CommandRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = std::cout.rdbuf(&output_); }
  void TearDown() override { std::cout.rdbuf(saved_); }

  fs::path file(const std::string& name) const { return fs::path(dir_.path().toStdString()) / name; }
  // A small executable script in the test's folder.
  std::string script(const std::string& name, const std::string& body) const {
    const fs::path path = file(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }
  std::string readText(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  QTemporaryDir dir_;
  RecordingBuffer output_;
  std::streambuf* saved_ = nullptr;
};

TEST_F(CommandRunnerTest, ArgumentsPassUnchangedAndAreNeverRun) {
  const std::string echo = script("echo args.sh", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done");
  const std::string marker = file("marker").string();
  const std::vector<std::string> arguments = {
      "two words", "\"quoted\"", "it's", "a;touch " + marker, "$(touch " + marker + ")", "`touch " + marker + "`",
      "", "*", "back\\slash", "tab\there", "new\nline", "> " + marker};
  std::vector<std::string> command = {echo};
  command.insert(command.end(), arguments.begin(), arguments.end());

  LogCapture log;
  EXPECT_EQ(runCommandPiped(command), 0);
  std::string expected;
  for (const std::string& a : arguments) expected += "[" + a + "]\n";
  EXPECT_EQ(output_.text(), expected);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(log.contains("INFO - " + QString::fromStdString(commandLineForLog(command))));
}

// The log makes a line of every write that ends a line and of every flush,
// so each line must arrive in one write, whatever the program's pieces.
TEST_F(CommandRunnerTest, OutputArrivesAsWholeLines) {
  const std::string longLine(10000, 'x');  // more than one read of the pipe
  struct Case {
    const char* name;
    std::string shellScript;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"a line longer than any read",
       "printf '%s\\nshort\\n' " + longLine,
       {longLine + "\n", kFlush, "short\n", kFlush}},
      {"a program writing in odd chunks",
       "printf 'INFO correla'; sleep 0.05; printf 'tion, done\\nsecond li'; sleep 0.05; printf 'ne\\n'",
       {"INFO correlation, done\n", kFlush, "second line\n", kFlush}},
      {"a last line without its end, when the program ends",
       "printf 'first\\nla'; sleep 0.05; printf 'st'",
       {"first\n", kFlush, "last", kFlush}},
      {"empty lines stay lines",
       "printf '\\n\\nend\\n'",
       {"\n", kFlush, "\n", kFlush, "end\n", kFlush}},
      {"no output", "true", {}},
  };
  LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingBuffer output;
    std::cout.rdbuf(&output);
    const int status = runCommandPiped({"sh", "-c", c.shellScript});
    std::cout.rdbuf(&output_);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output.pieces(), c.pieces);
  }
}

// Two programs at once: each line stays whole and arrives once.
TEST_F(CommandRunnerTest, LinesOfProgramsRunAtOnceStayWhole) {
  LogCapture log;
  const std::string script = "i=0; while [ $i -lt 200 ]; do printf 'line of %s\\n' \"$1\"; i=$((i+1)); done";
  std::thread other([&] { EXPECT_EQ(runCommandPiped({"sh", "-c", script, "sh", "beta-beta-beta"}), 0); });
  EXPECT_EQ(runCommandPiped({"sh", "-c", script, "sh", "alpha"}), 0);
  other.join();
  int alpha = 0;
  int beta = 0;
  for (const std::string& piece : output_.pieces()) {
    if (piece == "line of alpha\n") {
      ++alpha;
    } else if (piece == "line of beta-beta-beta\n") {
      ++beta;
    } else if (piece != kFlush) {
      ADD_FAILURE() << "mixed piece: " << piece;
    }
  }
  EXPECT_EQ(alpha, 200);
  EXPECT_EQ(beta, 200);
}

// The log lines of one level, without the level's prefix.
QStringList linesAt(const LogCapture& log, const QString& level) {
  QStringList messages;
  const QString prefix = level + " - ";
  for (const QString& line : log.lines())
    if (line.startsWith(prefix)) messages.append(line.mid(prefix.size()));
  return messages;
}

// A failing program says why on its standard error: each line reaches the
// log at WARN, in the program's order (or, when the caller keeps them, its
// list and not the log), while its output stays on the output stream (or in
// the output file) as before.
TEST_F(CommandRunnerTest, StandardErrorLinesAreLoggedAtWarn) {
  const std::string script =
      "printf 'out 1\\n'; printf 'mmvs: can not re' >&2; sleep 0.05; printf 'ad the cameras\\n' >&2; "
      "printf 'out 2\\n'; printf 'a line ended by CR LF\\r\\n\\n' >&2; printf 'out 3\\n'; "
      "printf 'a last line without its end' >&2; exit 3";
  const QStringList warnings = {"mmvs: can not read the cameras", "a line ended by CR LF", "",
                                "a last line without its end"};
  std::vector<std::string> kept;
  struct Case {
    const char* name;
    CommandRedirection redirection;
    std::string output;  // what reaches our output stream
  };
  const Case cases[] = {
      {"output to our stream", {}, "out 1\nout 2\nout 3\n"},
      {"output to a file", {BPath(), file("output.txt")}, ""},
      {"error lines kept by the caller", {BPath(), BPath(), &kept}, "out 1\nout 2\nout 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingBuffer output;
    std::cout.rdbuf(&output);
    LogCapture log;
    const int status = runCommandPiped({"sh", "-c", script}, c.redirection);
    std::cout.rdbuf(&output_);
    EXPECT_EQ(status, 3);
    if (c.redirection.standardErrorLines) {
      EXPECT_TRUE(linesAt(log, "WARN").isEmpty());
      QStringList keptLines;
      for (const std::string& line : kept) keptLines << QString::fromStdString(line);
      EXPECT_EQ(keptLines, warnings);
    } else {
      EXPECT_EQ(linesAt(log, "WARN"), warnings);
    }
    EXPECT_EQ(output.text(), c.output);
    if (!c.redirection.standardOutput.empty())
      EXPECT_EQ(readText(c.redirection.standardOutput), "out 1\nout 2\nout 3\n");
  }
}

// More standard error than a pipe holds (about 1.2 MB), with output before
// and after it: both streams are read at once, so the program never waits on
// a full pipe that nobody reads, and nothing is lost or reordered.
TEST_F(CommandRunnerTest, MuchStandardErrorNeverStallsTheProgram) {
  constexpr int kLines = 20000;
  const std::string script = "printf 'first\\n'; "
                             "seq 1 " + std::to_string(kLines) +
                             " | sed 's/^/the standard error of the program, line number /' >&2; "
                             "printf 'last\\n'; exit 1";
  LogCapture log;
  EXPECT_EQ(runCommandPiped({"sh", "-c", script}), 1);
  EXPECT_EQ(output_.text(), "first\nlast\n");
  const QStringList warnings = linesAt(log, "WARN");
  ASSERT_EQ(warnings.size(), kLines);
  for (int i = 0; i < kLines; ++i)
    ASSERT_EQ(warnings[i], QString("the standard error of the program, line number %1").arg(i + 1));
}

TEST_F(CommandRunnerTest, ExitStatusPassesThrough) {
  LogCapture log;
  for (int status : {0, 1, 3, 255}) {
    SCOPED_TRACE(status);
    EXPECT_EQ(runCommandPiped({"sh", "-c", "exit " + std::to_string(status)}), status);
    EXPECT_EQ(runCommand({"sh", "-c", "exit " + std::to_string(status)}), status);
  }
  EXPECT_EQ(runCommandPiped({"sh", "-c", "kill -TERM $$"}), 128 + 15);
  EXPECT_FALSE(log.containsPart("ERROR"));
}

TEST_F(CommandRunnerTest, MissingProgramGivesMinusOneAndAnError) {
  LogCapture log;
  EXPECT_EQ(runCommandPiped({"pelimbra-no-such-program", "x"}), -1);
  // The system's own text of the error, in the language of the process locale.
  const std::string why = std::generic_category().message(ENOENT);
  EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Can not run \"pelimbra-no-such-program\": " + why)));
  EXPECT_EQ(runCommand({file("missing/tool").string()}), -1);
  EXPECT_EQ(runCommand({}), -1);
  EXPECT_TRUE(output_.pieces().empty());
}

TEST_F(CommandRunnerTest, RedirectsStandardInputAndOutputToFiles) {
  const fs::path input = file("in put.txt");
  const fs::path output = file("out put.txt");
  std::ofstream(input) << "alpha\nbeta\n";
  std::ofstream(output) << "an older, longer result that must be replaced\n";
  LogCapture log;
  for (auto* runner : {&runCommand, &runCommandPiped}) {
    ASSERT_EQ(runner({"tr", "a-z", "A-Z"}, {input, output}), 0);
    EXPECT_EQ(readText(output), "ALPHA\nBETA\n");
  }
  EXPECT_TRUE(output_.pieces().empty());
  // Standard input alone: the output still reaches our stream.
  ASSERT_EQ(runCommandPiped({"cat"}, {input, {}}), 0);
  EXPECT_EQ(output_.text(), "alpha\nbeta\n");
  EXPECT_TRUE(log.containsPart("tr a-z A-Z < \""));

  EXPECT_EQ(runCommand({"cat"}, {file("missing.txt"), output}), -1);
  EXPECT_TRUE(log.containsPart("ERROR - Can not open \"" + QString::fromStdString(file("missing.txt").string()) +
                               "\" for reading"));
}

TEST(CommandLineForLog, QuotesWhatAShellWouldInterpret) {
  EXPECT_EQ(commandLineForLog({"qdelaunay", "Qt", "i"}, {"/w/in.txt", "/w/o ut.txt"}),
            "qdelaunay Qt i < /w/in.txt > \"/w/o ut.txt\"");
  EXPECT_EQ(commandLineForLog({"/bin/x", "a b", "$(y)", "`z`", "q\"", ""}),
            "/bin/x \"a b\" \"\\$(y)\" \"\\`z\\`\" \"q\\\"\" \"\"");
}

// The state letter and start time (clock ticks since boot) of a process;
// empty when there is no such process.
std::string processStateAndStart(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::string();
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::string();
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  std::string field;
  fields >> state;
  for (int i = 4; i <= 22; ++i) fields >> field;
  return state + " " + field;
}

// Minor page faults of this process so far (all threads).
long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// A start copies none of the program's memory. A fork shares every page of
// the program copy-on-write with the child, so each page the program writes
// next costs a fault, even after the child has run its program: the start's
// cost grows with the program's size, and strict overcommit may refuse it.
// Here a 64 MB buffer written again after a start takes hardly a fault.
TEST_F(CommandRunnerTest, AStartCopiesNoneOfTheProgramsMemory) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer's build starts by fork";
#endif
  constexpr size_t kBytes = size_t(64) << 20;
  const size_t pages = kBytes / size_t(sysconf(_SC_PAGESIZE));
  void* const mapped = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* const buffer = static_cast<unsigned char*>(mapped);
  madvise(buffer, kBytes, MADV_NOHUGEPAGE);  // a fault per page, as copy-on-write takes them
  std::memset(buffer, 1, kBytes);
  ASSERT_EQ(runCommand({"true"}), 0);
  const long before = minorFaults();
  std::memset(buffer, 2, kBytes);
  const long faults = minorFaults() - before;
  EXPECT_LT(size_t(std::max(0L, faults)), pages / 8) << "of " << pages << " pages";
  munmap(mapped, kBytes);
}

// A program killed while its helper program runs takes the helper with it:
// the helper is gone (ended; at most waiting for its new parent to collect
// it) soon after, instead of running on beside the next run's.
TEST_F(CommandRunnerTest, AHelperEndsWithTheProgramThatStartedIt) {
  const fs::path pidFile = file("helper.pid");
  // The helper writes its process id, then becomes a long sleep.
  const std::string helper = script("helper.sh", "echo $$ > \"$1.new\"; mv \"$1.new\" \"$1\"; exec sleep 600");
  std::string program = PELIMBRA_COMMAND_RUNNER_CHILD;
  std::string helperArgument = helper;
  std::string pidArgument = pidFile.string();
  char* argv[] = {program.data(), helperArgument.data(), pidArgument.data(), nullptr};
  pid_t starter = -1;
  ASSERT_EQ(posix_spawn(&starter, argv[0], nullptr, nullptr, argv, environ), 0);

  ASSERT_TRUE(waitUntil([&] { return fs::exists(pidFile); }));
  const pid_t helperPid = pid_t(std::stol(readText(pidFile)));
  // Its start time tells it from a later process with the same id.
  const std::string running = processStateAndStart(helperPid);
  ASSERT_FALSE(running.empty());
  ASSERT_NE(running[0], 'Z');
  const std::string started = running.substr(running.find(' '));

  ASSERT_EQ(::kill(starter, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(starter, &status, 0), starter);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  const auto helperRuns = [&] {
    const std::string now = processStateAndStart(helperPid);
    return !now.empty() && now[0] != 'Z' && now[0] != 'X' && now.substr(now.find(' ')) == started;
  };
  EXPECT_TRUE(waitUntil([&] { return !helperRuns(); }));
  if (helperRuns()) ::kill(helperPid, SIGKILL);
}

}  // namespace
