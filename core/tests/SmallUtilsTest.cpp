/*
 * Tests small helpers: the median of a vector, renumbering indices after deletions, slash
 * conversion, quoting paths for the log, and the memory and thread counts under a scoped override.
 */
#include "core/IndexRemap.h"
#include "core/LogPath.h"
#include "core/Median.h"
#include "core/Slashes.h"
#include "core/SystemInfo.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Median, OddEvenAndEmpty) {
  struct Case {
    std::vector<double> values;
    double expected;
  };
  // An empty vector gives 0. An even count averages the two middle values, so {4,1,3,2} sorts to
  // 1,2,3,4 and gives 2.5.
  const Case cases[] = {{{}, 0.0}, {{3, 1, 2}, 2.0}, {{4, 1, 3, 2}, 2.5}, {{5}, 5.0}, {{-1, 7}, 3.0}};
  for (const Case& c : cases) {
    const std::vector<double> before = c.values;
    EXPECT_EQ(median(c.values), c.expected);
    // The copy still compares equal after the call, so median does not reorder its input.
    EXPECT_EQ(c.values, before);
  }
}

TEST(BuildIndexRemap, RenumbersKeptIndices) {
  struct Case {
    std::size_t count;
    std::vector<std::uint64_t> deletions;
    std::vector<std::int32_t> expected;
  };
  // Trace of the first case: deleting 1 twice and 3 keeps 0, 2 and 4, which are numbered 0, 1 and
  // 2. The deleted slots get -1.
  const Case cases[] = {
      {5, {1, 1, 3}, {0, -1, 1, -1, 2}},
      {3, {}, {0, 1, 2}},
      {3, {0, 1, 2}, {-1, -1, -1}},
      {3, {2, 7}, {0, 1, -1}},  // indices beyond the count are ignored
      {0, {0}, {}},
  };
  for (const Case& c : cases) {
    // The vector starts too long and filled with 42s, so the checks also show that buildIndexRemap
    // sizes it to count and overwrites every entry.
    std::vector<std::int32_t> remap = {42, 42, 42, 42, 42, 42, 42};
    buildIndexRemap(c.count, c.deletions, remap);
    EXPECT_EQ(remap, c.expected);
  }
}

TEST(Slashes, ConvertBothWays) {
  EXPECT_EQ(toBackslashes(QString("a/b\\c/")), QString("a\\b\\c\\"));
  EXPECT_EQ(toForwardSlashes(QString("C:\\a\\b/c")), QString("C:/a/b/c"));
  EXPECT_EQ(toBackslashes(std::string("/x/y")), "\\x\\y");
  EXPECT_EQ(pathToBackslashString(std::filesystem::path("p/q/r.txt")), "p\\q\\r.txt");
}

TEST(QuotedPathForLog, AmpersandBeforeQuotesAndAmpersands) {
  EXPECT_EQ(quotedPathForLog("/a b/c"), "\"/a b/c\"");
  // Each quote and ampersand inside gets an ampersand before it, and the whole text is wrapped in
  // quotes.
  EXPECT_EQ(quotedPathForLog("x\"y&z"), "\"x&\"y&&z\"");
  EXPECT_EQ(quotedPathForLog(""), "\"\"");
}

TEST(SystemInfo, RealAnswersAndOverrides) {
  EXPECT_GT(totalPhysicalMemoryMB(), 0u);
  {
    ScopedSystemInfoOverride fixed(4096, 0);
    EXPECT_EQ(totalPhysicalMemoryMB(), 4096u);
    EXPECT_EQ(hardwareThreadCount(), 0u);
  }
  {
    ScopedSystemInfoOverride onlyThreads(std::nullopt, 3);
    EXPECT_GT(totalPhysicalMemoryMB(), 0u);
    EXPECT_EQ(hardwareThreadCount(), 3u);
  }
  // Once both scopes have ended, the real thread count is back.
  EXPECT_EQ(hardwareThreadCount(), std::thread::hardware_concurrency());
}

}  // namespace
