#include "core/FingerprintMemo.h"

#include "core/MadeFrom.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

std::int64_t realNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Counts the files the memo reads, with the memo's clock at `aheadSeconds`
// after the real one (so that files written by the test count as settled);
// both hooks are taken back at the end.
class CountedReads {
 public:
  explicit CountedReads(int aheadSeconds) {
    setFingerprintReadObserver([this](const BPath& file, std::string_view) { ++reads[file.filename().string()]; });
    setFingerprintMemoClock([aheadSeconds] { return realNowNs() + std::int64_t(aheadSeconds) * 1000000000; });
  }
  ~CountedReads() {
    setFingerprintReadObserver(nullptr);
    setFingerprintMemoClock(nullptr);
  }
  std::map<std::string, int> reads;
};

class FingerprintMemoTest : public TempFolderTest {};

// A file is read once while it stays the same; any change to it (rewritten
// in place with the same size, replaced by a rename, touched, renamed), a
// look of another kind, or a file written too recently to be told from a
// second write in the same tick, is read again; a file that cannot be read
// is never kept.
TEST_F(FingerprintMemoTest, AFileIsReadOnceWhileItStaysTheSame) {
  struct Case {
    const char* name;
    int clockAheadSeconds;                               // the memo's clock after the real one
    std::function<BPath(const BPath& folder)> between;  // done between the two looks; the file of the second
    std::string secondKind;
    int reads;  // of the two looks
    bool sameFingerprint;
  };
  const auto same = [](const BPath& folder) { return folder / "a.bin"; };
  const Case cases[] = {
      {"unchanged", 10, same, "whole", 1, true},
      {"rewritten in place, same size", 10,
       [](const BPath& folder) {
         std::fstream(folder / "a.bin", std::ios::in | std::ios::out | std::ios::binary) << "X";
         return folder / "a.bin";
       },
       "whole", 2, false},
      {"rewritten in place, same size, its modification time put back", 10,
       [](const BPath& folder) {
         // Only the status change time tells this write: the size and the
         // modification time are as they were.
         const BPath file = folder / "a.bin";
         struct stat before {};
         EXPECT_EQ(::stat(file.c_str(), &before), 0);
         std::fstream(file, std::ios::in | std::ios::out | std::ios::binary) << "X";
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         // Put back until the status change time differs from the one of the
         // first look (the file system's clock may not have ticked yet).
         for (struct stat after {};;) {
           EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
           EXPECT_EQ(::stat(file.c_str(), &after), 0);
           if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
             break;
         }
         return file;
       },
       "whole", 2, false},
      {"replaced by a rename", 10,
       [](const BPath& folder) {
         std::ofstream(folder / "b.tmp", std::ios::binary) << "abcdefgh";
         fs::rename(folder / "b.tmp", folder / "a.bin");
         return folder / "a.bin";
       },
       "whole", 2, true},
      {"its time set back", 10,
       [](const BPath& folder) {
         fs::last_write_time(folder / "a.bin", fs::last_write_time(folder / "a.bin") - std::chrono::hours(1));
         return folder / "a.bin";
       },
       "whole", 2, true},
      {"renamed", 10,
       [](const BPath& folder) {
         fs::rename(folder / "a.bin", folder / "c.bin");
         return folder / "c.bin";
       },
       "whole", 2, true},
      {"another kind of look", 10, same, "head", 2, true},
      {"written just now", 0, same, "whole", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"a.bin", "c.bin"}) fs::remove(path(name));
    const BPath file = write("a.bin", "abcdefgh");
    // Written an hour ago, as far as its modification time tells: a write
    // now is told by that time even within the tick of its status change.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    CountedReads counted(c.clockAheadSeconds);
    const auto read = [](const BPath& f) -> std::optional<std::string> {
      const std::string fingerprint = fingerprintOfFile(f);
      if (fingerprint.empty()) return std::nullopt;
      return fingerprint;
    };
    const std::optional<std::string> first = fingerprintOnce(file, "whole", read);
    ASSERT_TRUE(first.has_value());
    const BPath second = c.between(path(""));
    const std::optional<std::string> again = fingerprintOnce(second, c.secondKind, read);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again == *first, c.sameFingerprint);
    EXPECT_EQ(*again, fingerprintOfFile(second));
    int reads = 0;
    for (const auto& [name, count] : counted.reads) reads += count;
    EXPECT_EQ(reads, c.reads);
  }
}

TEST_F(FingerprintMemoTest, AFileThatCanNotBeReadIsNotKept) {
  CountedReads counted(10);
  const BPath file = write("a.bin", "abcdefgh");
  int attempts = 0;
  const auto failing = [&attempts](const BPath&) -> std::optional<std::string> {
    ++attempts;
    return std::nullopt;
  };
  EXPECT_FALSE(fingerprintOnce(file, "whole", failing).has_value());
  EXPECT_FALSE(fingerprintOnce(file, "whole", failing).has_value());
  EXPECT_EQ(attempts, 2);
  std::string why;
  EXPECT_TRUE(fingerprintOfFileOnce(path("none"), &why).empty());
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(fingerprintOfFileOnce(file), fingerprintOfFile(file));
  EXPECT_EQ(fingerprintOfFileOnce(file), fingerprintOfFile(file));
  EXPECT_EQ(counted.reads["a.bin"], 3);
}

}  // namespace
