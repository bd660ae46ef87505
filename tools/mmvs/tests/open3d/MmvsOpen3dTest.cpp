// The matcher's PLY file read back by Open3D's reader: the same points,
// normals and colours as the patch file of the same run.

#include "MmvsRun.h"
#include "PatchFileReading.h"
#include "SyntheticPart.h"

#include "core/testing/TempFolderTest.h"

#include <open3d/geometry/PointCloud.h>
#include <open3d/io/PointCloudIO.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

class MmvsOpen3d : public TempFolderTest {};

TEST_F(MmvsOpen3d, ReadsThePointsNormalsAndColoursOfThePatchFile) {
  // The folder name holds spaces and both kinds of quote, so the paths must pass through the
  // matcher and both readers unchanged.
  const SyntheticPart part = makeSyntheticPart(path("a 'part' \"folder\"").string(), smallPartOptions(800, 1));
  std::ostringstream messages, errors;
  ASSERT_EQ(runMmvs(mmvsArguments(part, {"-u", "2", "-pa"}), messages, errors), 0) << errors.str();
  std::vector<PatchRecord> records;
  std::string error;
  ASSERT_TRUE(readPatchRecords(part.partFolder + "/options-1.patch", records, error)) << error;
  ASSERT_GT(records.size(), 1000u);

  open3d::geometry::PointCloud cloud;
  open3d::io::ReadPointCloudOption readOptions;
  readOptions.format = "ply";
  ASSERT_TRUE(open3d::io::ReadPointCloud(part.partFolder + "/options-1.ply", cloud, readOptions));
  // The counts must match, since points, normals and colours are compared record by record in file
  // order.
  ASSERT_EQ(cloud.points_.size(), records.size());
  ASSERT_EQ(cloud.normals_.size(), records.size());
  ASSERT_EQ(cloud.colors_.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    // The expected position is the patch position rounded to float, and the comparison is exact.
    EXPECT_EQ(cloud.points_[i], records[i].position.cast<float>().cast<double>()) << i;
    EXPECT_LT((cloud.normals_[i] - records[i].normal).norm(), 1e-6) << i;
    // Open3D colours are 0..1; they are scaled by 255 and rounded before being compared with the
    // record's 0..255 value, e.g. 0.5 becomes 128.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(int(std::lround(cloud.colors_[i][c] * 255)), records[i].colour[size_t(c)]);
  }
}

}  // namespace
