// Bad lines files read with operator new replaced: each is refused without
// ever asking for memory near the count it claims.
#include "AllocationRecorder.h"

#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "layers/results/LinesFile.h"
#include "layers/results/tests/LinesFileBytes.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class LinesFileAllocation : public TempFolderTest {};

TEST_F(LinesFileAllocation, BadFilesRefusedWithSmallAllocations) {
  LogCapture log;
  for (const BadLinesFile& bad : badLinesFiles()) {
    SCOPED_TRACE(bad.name);
    const BPath file = path("bad.MivuLines");
    std::ofstream(file, std::ios::binary) << bad.bytes;
    std::vector<LinesFileRecord> records;
    startRecordingAllocations();
    const LinesFileStatus status = readLinesFile(file, records);
    const size_t largest = stopRecordingAllocations();
    EXPECT_EQ(status, LinesFileStatus::Damaged);
    EXPECT_LT(largest, size_t(16) << 20);
    EXPECT_TRUE(records.empty());
  }
}

}  // namespace
