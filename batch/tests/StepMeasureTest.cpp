#include "batch/testing/StepMeasure.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>

namespace {

volatile unsigned char touchedByte = 1;

// Makes `bytes` resident (one write a page) and frees them again.
void touchAndFree(size_t bytes) {
  std::unique_ptr<unsigned char[]> block(new unsigned char[bytes]);
  std::memset(block.get(), touchedByte, bytes);
  unsigned sum = 0;
  for (size_t at = 0; at < bytes; at += 4096) sum += block[at];
  touchedByte = static_cast<unsigned char>(sum);
}

}  // namespace

// A step that touches much memory, then one that touches little: each
// reports its own peak, and the process's peak still holds the first one's
// although the second step's start reset the mark.
TEST(StepMeasure, EachStepsOwnPeakAndTheProcessPeakAcrossResets) {
  constexpr size_t kLarge = size_t(256) << 20;
  constexpr std::uint64_t kLargeKB = kLarge >> 10;
  const StepMeasure large;
  touchAndFree(kLarge);
  const StepCost largeCost = large.finish();
  const StepMeasure small;
  touchAndFree(size_t(4) << 20);
  const StepCost smallCost = small.finish();
  if (largeCost.peakMemoryKB == 0) GTEST_SKIP() << "no /proc/self/status";

  EXPECT_GE(largeCost.peakMemoryKB, kLargeKB);
  EXPECT_GE(processPeakResidentKB(), largeCost.peakMemoryKB);
  if (!largeCost.peakIsStepOwn || !smallCost.peakIsStepOwn) GTEST_SKIP() << "the peak mark cannot be reset here";
  EXPECT_LT(smallCost.peakMemoryKB + kLargeKB / 2, largeCost.peakMemoryKB);
}
