// A camera file announcing 10^9 cameras in a kilobyte is refused without a
// large request for memory (operator new replaced for this program).

#include "AllocationRecorder.h"
#include "MmvsRun.h"
#include "SyntheticPart.h"

#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class MmvsAllocation : public TempFolderTest {};

TEST_F(MmvsAllocation, ABillionCamerasInAKilobyteNeverRequestMoreThan16MB) {
  SyntheticPartOptions options = smallPartOptions(200, 0);
  options.timages = {0};
  const SyntheticPart part = makeSyntheticPart(path("project").string(), options);
  // The header announces 10^9 cameras and 0 points, but only 1000 characters follow, far fewer
  // than that many cameras need.
  std::ofstream(part.cameraFile, std::ios::binary) << "# Bundle file v0.3\n1000000000 0\n"
                                                   << std::string(1000, '1') << "\n";
  ASSERT_LE(std::filesystem::file_size(part.cameraFile), 1100u);
  std::ostringstream messages, errors;
  // The largest single request is recorded only between this call and stopRecordingAllocations.
  startRecordingAllocations();
  const int status = runMmvs(mmvsArguments(part), messages, errors);
  const size_t largest = stopRecordingAllocations();
  EXPECT_NE(status, 0);
  EXPECT_NE(errors.str().find("cameras, more than the file holds"), std::string::npos) << errors.str();
  // 16 << 20 bytes is 16 MiB.
  EXPECT_LT(largest, size_t(16) << 20);
  // A refused camera file leaves no point cloud behind.
  EXPECT_FALSE(std::filesystem::exists(part.partFolder + "/options-1.ply"));
}

}  // namespace
