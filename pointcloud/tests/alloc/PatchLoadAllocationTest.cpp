// A patch file announcing far more records than it holds never makes the
// reader ask for a block near the size the count claims: the lists are
// sized for what the bytes left can hold and grow as records arrive.

#include "AllocationRecorder.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/PatchFileReader.h"

#include <gtest/gtest.h>

namespace {

constexpr size_t largestPatchRequest = size_t(16) << 20;

class PatchLoadAllocation : public TempFolderTest {};

TEST_F(PatchLoadAllocation, HugeCountInASmallFile) {
  LogCapture log;
  std::string text = "PATCHES\r\n1000000000000\r\n";
  const std::string record = "PATCHS\r\n1 2 3 1\r\n0 0 1 0\r\n0.9 0.8 0.7 0.6\r\n2\r\n0 1\r\n0\r\n\r\n10 20 30\r\n";
  while (text.size() + record.size() <= 1024) text += record;
  const size_t records = (text.size() - 24) / record.size();
  const BPath file = write("huge.patch", text);

  std::vector<Eigen::Vector3d> positions;
  osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec4ubArray> colors = new osg::Vec4ubArray;
  std::vector<float> correlation, dScale, aScale, avgScale;
  std::vector<std::vector<unsigned int>> views, badViews;
  bool colorsRead = false;
  startRecordingAllocations();
  const bool ok = readPatchFile(file, positions, normals.get(), colors.get(), correlation, dScale, aScale, avgScale,
                                views, badViews, colorsRead);
  const size_t largest = stopRecordingAllocations();
  ASSERT_TRUE(ok);
  EXPECT_LE(largest, largestPatchRequest);
  EXPECT_EQ(positions.size(), records);
  EXPECT_EQ(views.size(), records);
  EXPECT_TRUE(log.containsPart(QString::number(records) + " of 1000000000000 patches read, the rest dropped"));
}

}  // namespace
