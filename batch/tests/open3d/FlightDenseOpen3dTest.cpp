// The flight's dense file read back by Open3D's reader: the points of the
// dense layer, as stored (single precision, relative to the file's offset).

#include "batch/Batch.h"
#include "batch/testing/ProjectRunner.h"
#include "batch/testing/SharedFlight.h"
#include "batch/testing/SyntheticFlight.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/LayerPointCloud.h"

#include <open3d/geometry/PointCloud.h>
#include <open3d/io/PointCloudIO.h>

#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary folder, so the project copy and the matcher's outputs stay
// apart from other tests.
class FlightDenseOpen3d : public TempFolderTest {};

TEST_F(FlightDenseOpen3d, ReadsTheDenseFileWithTheLayersPoints) {
  ASSERT_FALSE(sharedFlightProject().empty()) << sharedFlightError();
  const BPath project = path("flight");
  // The shared flight is copied so that changing its options and running the chain do not alter
  // the project other tests use.
  ASSERT_TRUE(copyProjectFolder(sharedFlightProject(), project));
  std::string error;
  ASSERT_TRUE(changeFlightProjectOptions(project, applyKnownLensOptions, error)) << error;
  HeadlessProject runner(2);
  runner.setBinFolder(PELIMBRA_MMVS_FOLDER);
  ASSERT_TRUE(runner.open(project, error)) << error;
  // Runs the chain only up to the "Dense point cloud" step; on failure the runner's log is
  // printed.
  ASSERT_TRUE(runner.runChain(nullptr, chainStepIndex("Dense point cloud"))) << readFileText(runner.logFile());
  const Batch& batch = runner.batch();
  ASSERT_TRUE(batch.denseLayer);
  const osg::Vec3Array& vertices = *batch.denseLayer->getVertices();
  ASSERT_GT(vertices.size(), 1000u);

  open3d::geometry::PointCloud cloud;
  open3d::io::ReadPointCloudOption options;
  options.format = "ply";
  ASSERT_TRUE(open3d::io::ReadPointCloud(batch.getDensePointCloudFile().string(), cloud, options));
  // The counts must match before the loop indexes the cloud by the layer's indices.
  ASSERT_EQ(cloud.points_.size(), vertices.size());
  EXPECT_EQ(cloud.colors_.size(), vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) {
    const osg::Vec3& v = vertices[i];
    // Exact equality holds because both sides come from the same single-precision values widened
    // to double; ASSERT stops at the first differing index, which is printed.
    ASSERT_EQ(cloud.points_[i], Eigen::Vector3d(v.x(), v.y(), v.z())) << i;
  }
}

}  // namespace
