// Bad LAS files read with operator new replaced: each is refused without
// ever asking for memory near the count it claims.
#include "AllocationRecorder.h"

#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/LasFile.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/tests/LasBytes.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class LasLoadAllocation : public TempFolderTest {};

TEST_F(LasLoadAllocation, BadFilesRefusedWithSmallAllocations) {
  LogCapture log;
  for (const BadLasFile& bad : badLasFiles()) {
    SCOPED_TRACE(bad.name);
    const BPath file = path(bad.name + ".las");
    std::ofstream(file, std::ios::binary) << bad.bytes;
    startRecordingAllocations();
    const bool loaded = readLasFile(file, true, nullptr, true) != nullptr;
    const size_t largest = stopRecordingAllocations();
    EXPECT_FALSE(loaded);
    EXPECT_LT(largest, size_t(16) << 20);
    EXPECT_TRUE(log.contains("ERROR - Opening " + QString::fromStdString(file.string())));
  }
}

}  // namespace
