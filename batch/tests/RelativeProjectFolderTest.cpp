// A project folder named relative to the working folder, as `project_runner
// survey` names it.

#include "batch/Batch.h"
#include "batch/testing/ProjectRunner.h"
#include "core/Configuration.h"
#include "core/testing/ScopedWorkingFolder.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/LayerPointCloud.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class RelativeProjectFolder : public TempFolderTest {};

// The grid and mesh step of a project opened as "survey" from its parent
// folder: the grid, the triangulated grid and the final mesh are written in
// the project's folder and the project file names them relative to it (not
// "survey/PointCloudsAndMeshes/...", which read back would be
// "survey/survey/...").
TEST_F(RelativeProjectFolder, TheGridStepRecordsAndWritesItsFilesInTheProject) {
  HeadlessProject runner(2);  // with the point-cloud writers the steps use
  const BPath folder = path("survey");
  fs::create_directories(folder / "data");
  Configuration options;
  ASSERT_TRUE(options.saveYaml(folder / "Project.pelimbra"));
  ASSERT_TRUE(Scene().save(folder / "data" / "Scene.MivuScene"));
  {
    auto dense = std::make_shared<LayerPointCloud>(true, true, false, true);
    std::vector<Eigen::Vector3d> points;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 15; ++x) points.emplace_back(x + 0.5, y + 0.5, 30.0 + 0.2 * x - 0.1 * y);
    dense->setVertices(points, osg::Vec4ub(120, 130, 140, 255));
    fs::create_directories(folder / "PointCloudsAndMeshes");
    ASSERT_TRUE(dense->savePly(folder / "PointCloudsAndMeshes" / "DensePointCloud.ply", nullptr));
  }

  const ScopedWorkingFolder working(path(""));
  std::string error;
  ASSERT_TRUE(runner.open("survey", error)) << error;
  Batch& batch = runner.batch();
  EXPECT_EQ(batch.getProjectFolder(), folder);
  ASSERT_TRUE(batch.ensureMvsIsLoaded());
  answerGridDialog(batch, runner.prompts());
  ASSERT_TRUE(batch.doDenseToGrid2()) << readFileText(runner.logFile());

  const BPath results = folder / "PointCloudsAndMeshes";
  EXPECT_EQ(batch.options.mvs.GridPointCloudFile, BPath("PointCloudsAndMeshes") / "GridPointCloud.ply");
  EXPECT_EQ(batch.getGridPointCloudFile(), results / "GridPointCloud.ply");
  EXPECT_EQ(batch.getFinalMeshFile(), results / "FinalMesh.ply");
  for (const char* name : {"GridPointCloud.ply", "Mesh.ply", "FinalMesh.ply"})
    EXPECT_TRUE(fs::exists(results / name)) << name;
  EXPECT_FALSE(fs::exists(folder / "survey"));
  const std::string projectText = readFileText(folder / "Project.pelimbra");
  EXPECT_NE(projectText.find("GridPointCloudFile: PointCloudsAndMeshes/GridPointCloud.ply"), std::string::npos)
      << projectText;
  EXPECT_EQ(runner.logFile().parent_path(), folder / "Logs");
}

}  // namespace
