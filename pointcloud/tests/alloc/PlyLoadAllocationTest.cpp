// Reading bad PLY files never asks for a block near the size a count
// claims: every count is checked against the bytes left before anything is
// sized.

#include "AllocationRecorder.h"
#include "PlyBadFiles.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/PlyFiles.h"

#include <osg/Geode>

#include <gtest/gtest.h>

namespace {

constexpr size_t largestAllowedRequest = size_t(16) << 20;

class PlyLoadAllocation : public TempFolderTest {};

TEST_F(PlyLoadAllocation, BadFilesNeverRequestMoreThan16MB) {
  LogCapture quiet;
  std::vector<BadPlyFile> files = badPlyFiles();
  files.push_back({"no properties, 2^40 items", "ply\nformat ascii 1.0\nelement vertex 1099511627776\nend_header\n", ""});
  for (const BadPlyFile& file : files) {
    SCOPED_TRACE(file.name);
    const BPath plyPath = write("bad.ply", file.text);
    startRecordingAllocations();
    const osg::ref_ptr<osg::Geode> geode = readPlyGeode(plyPath, false, nullptr, true, nullptr);
    const size_t largest = stopRecordingAllocations();
    EXPECT_EQ(geode == nullptr, !file.error.empty());
    EXPECT_LE(largest, largestAllowedRequest);
  }
}

}  // namespace
