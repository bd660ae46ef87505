#include "core/CommandRunner.h"

#include "core/testing/LogCapture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <streambuf>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Stands in for std::cout's buffer and records every write the runner
// makes, so the pieces stay visible.
class RecordingBuffer : public std::streambuf {
 public:
  std::vector<std::string> pieces() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pieces_;
  }
  std::string text() const {
    std::string all;
    for (const std::string& piece : pieces()) all += piece;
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

TEST_F(CommandRunnerTest, LongLinesArriveInPiecesOf127) {
  LogCapture log;
  const std::string line(300, 'x');
  ASSERT_EQ(runCommandPiped({"printf", "%s\\nshort\\n", line}), 0);
  EXPECT_EQ(output_.pieces(),
            (std::vector<std::string>{std::string(127, 'x'), std::string(127, 'x'), std::string(46, 'x') + "\n",
                                      "short\n"}));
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

}  // namespace
