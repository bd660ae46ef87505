#include "core/HelperPeakMemory.h"

#include "core/CommandRunner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Runs the memory toucher over `megabytes`; true when it ended with 0.
bool runHelperOf(std::uint64_t megabytes) {
  return runCommandPiped({PELIMBRA_MEMORY_TOUCHER, std::to_string(megabytes)}) == 0;
}

}  // namespace

// A helper that grows beyond the program's own peak is measured: its peak
// is at least what it touched. One that stays below is counted, its peak
// not taken from the system's figure (which would be the program's). The
// process's record keeps both across the reset.
TEST(HelperPeakMemory, AHelperAboveTheProgramIsMeasuredOneBelowIsCounted) {
  const std::uint64_t programKB = ownPeakResidentKB();
  if (programKB == 0) GTEST_SKIP() << "no /proc/self/status";
  const HelperPeak before = helperPeakOfProcess();
  const std::uint64_t largeMB = programKB / 1024 + 96;

  resetHelperPeak();
  ASSERT_TRUE(runHelperOf(largeMB));
  const HelperPeak large = helperPeakSinceReset();
  EXPECT_EQ(large.ended, 1);
  EXPECT_EQ(large.belowProgram, 0);
  EXPECT_GE(large.knownPeakKB, largeMB << 10);

  resetHelperPeak();
  ASSERT_TRUE(runHelperOf(1));
  const HelperPeak small = helperPeakSinceReset();
  EXPECT_EQ(small.ended, 1);
  EXPECT_EQ(small.belowProgram, 1);
  EXPECT_EQ(small.knownPeakKB, 0u);

  const HelperPeak whole = helperPeakOfProcess();
  EXPECT_EQ(whole.ended, before.ended + 2);
  EXPECT_EQ(whole.belowProgram, before.belowProgram + 1);
  EXPECT_GE(whole.knownPeakKB, large.knownPeakKB);
}
