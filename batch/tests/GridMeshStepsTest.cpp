#include "batch/Batch.h"
#include "batch/DensePointCloud.h"
#include "batch/GridMeshRequests.h"
#include "batch/FrameLessDefaults.h"
#include "batch/OrthoStep.h"
#include "batch/OrthosRequest.h"
#include "batch/ProductRecords.h"
#include "batch/testing/ProjectRunner.h"
#include "core/Configuration.h"
#include "core/FileUtils.h"
#include "core/LogPath.h"
#include "core/MadeFrom.h"
#include "core/OutputOptions.h"
#include "core/PrivateFolder.h"
#include "core/ProcessClaim.h"

#include "FakeBatchHost.h"
#include "LayerListController.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "core/widgets/BackgroundProcess.h"
#include "georef/HeightGrid.h"
#include "georef/HeightGridWithNormalAndColor.h"
#include "layers/EdgeTriangleMap.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudFileWriters.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A layer of the points (layer coordinates) with one colour, counted as saved.
std::shared_ptr<LayerPointCloud> cloudOf(const std::vector<Eigen::Vector3d>& points) {
  auto layer = std::make_shared<LayerPointCloud>(true, true, false, true);
  layer->setVertices(points, osg::Vec4ub(200, 100, 50, 255));
  layer->clearModified();
  return layer;
}

// One point per cell centre of a 1 m grid over [0, 20) x [0, 16), on an
// uneven surface, so that each smoothing radius gives other heights.
std::vector<Eigen::Vector3d> bumpyPoints() {
  std::vector<Eigen::Vector3d> points;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x)
      points.emplace_back(x + 0.5, y + 0.5, 3 * std::sin(0.9 * x) + 2 * std::cos(1.7 * y) + 0.1 * x * y);
  return points;
}

// The tilted plane of the L-shaped cloud (layer coordinates, metres).
double planeHeight(double x, double y) { return 40.0 + 0.12 * x - 0.07 * y; }

constexpr int kSide = 60;   // the L's outer side, metres
constexpr int kNotch = 30;  // the side of the square cut from its north-east corner

bool insideL(double x, double y) {
  return x >= 0 && y >= 0 && x <= kSide && y <= kSide && !(x > kSide - kNotch && y > kSide - kNotch);
}

// One point per square metre of the L, at the cell centres.
std::vector<Eigen::Vector3d> lShapedPlanePoints() {
  std::vector<Eigen::Vector3d> points;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      if (insideL(x + 0.5, y + 0.5)) points.emplace_back(x + 0.5, y + 0.5, planeHeight(x + 0.5, y + 0.5));
  return points;
}

// How far (x, y) lies inside the L, in the sense of square windows: the
// largest half side of a square around it that stays inside; 0 outside.
double distanceInsideL(double x, double y) {
  if (!insideL(x, y)) return 0;
  double d = std::min({x, y, kSide - x, kSide - y});
  const double notchX = kSide - kNotch, notchY = kSide - kNotch;
  // The notch's two inner edges.
  if (y > notchY) d = std::min(d, notchX - x);
  if (x > notchX) d = std::min(d, notchY - y);
  // The notch's corner, for square windows.
  if (x <= notchX && y <= notchY) d = std::min(d, std::max(notchX - x, notchY - y));
  return d;
}

// The lengths of the edges that only one triangle uses.
std::vector<double> boundaryEdgeLengths(const LayerPointCloud& layer) {
  const osg::Vec3Array* vertices = layer.getVertices();
  const osg::DrawElementsUInt* triangles = layer.getPrimitiveSet(GL_TRIANGLES);
  std::map<std::pair<unsigned, unsigned>, int> uses;
  for (size_t t = 0; triangles && t + 2 < triangles->size(); t += 3)
    for (int k = 0; k < 3; ++k) {
      unsigned a = (*triangles)[t + k], b = (*triangles)[t + (k + 1) % 3];
      ++uses[{std::min(a, b), std::max(a, b)}];
    }
  std::vector<double> lengths;
  for (const auto& [edge, count] : uses)
    if (count == 1) {
      const osg::Vec3 d = (*vertices)[edge.first] - (*vertices)[edge.second];
      lengths.push_back(std::hypot(d.x(), d.y()));
    }
  return lengths;
}

size_t vertexCount(const std::shared_ptr<LayerPointCloud>& layer) {
  return layer && layer->getVertices() ? layer->getVertices()->size() : 0;
}

size_t triangleCount(const std::shared_ptr<LayerPointCloud>& layer) {
  const osg::DrawElementsUInt* triangles = layer ? layer->getPrimitiveSet(GL_TRIANGLES) : nullptr;
  return triangles ? triangles->size() / 3 : 0;
}

class GridMeshFixture : public TempFolderTest {
 public:
  GridMeshFixture() {
    registerPointCloudFileWriters();
    model.setOffset(Eigen::Vector3d(500000, 6000000, 0));
    batch.projectFolder = path("project");
    fs::create_directories(batch.projectFolder);
  }
  ~GridMeshFixture() override { withdrawPointCloudFileWriters(); }

  void answerGrid(double cellSize, const QString& name = "GridPointCloud") {
    prompts.answerDialog<GridResampleRequest>([cellSize, name](GridResampleRequest& request) {
      request.cellSize = cellSize;
      request.layerName = name;
      return true;
    });
  }
  void answerMesh(double smoothing, double edge, const QString& name = "FinalMesh") {
    prompts.answerDialog<MeshRequest>([smoothing, edge, name](MeshRequest& request) {
      request.smoothingRadius = smoothing;
      request.edgeTriangleRadius = edge;
      request.layerName = name;
      return true;
    });
  }
  using TempFolderTest::path;
  using TempFolderTest::write;
  // Saves `points` as a PLY file of the project, as the steps write theirs.
  void writePly(const BPath& file, const std::vector<Eigen::Vector3d>& points) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(cloudOf(points)->savePly(file, nullptr));
  }
  // The final mesh's vertices as `gridLayer` smoothed over `radius` cells
  // would put them.
  static std::vector<osg::Vec3> smoothedGrid(LayerPointCloud& gridLayer, int radius) {
    HeightGridWithNormalAndColor grid;
    EXPECT_TRUE(gridLayer.createHeightGrid(grid, 1.0, nullptr));
    grid.smooth(radius);
    LayerPointCloud expected(true, true, false, true);
    expected.updateFrom(grid, true);
    return std::vector<osg::Vec3>(expected.getVertices()->begin(), expected.getVertices()->end());
  }
  static std::vector<osg::Vec3> verticesOf(const std::shared_ptr<LayerPointCloud>& layer) {
    return std::vector<osg::Vec3>(layer->getVertices()->begin(), layer->getVertices()->end());
  }

  FakeAppController controller{1};
  FakeBatchHost host;
  OpeningLayerModelHost model;
  Batch batch;
  LayerListController layers{model, batch};
  ScriptedPromptService prompts;
  LogCapture log;
};

struct GridMeshCase {
  const char* name;
  std::function<void(GridMeshFixture&)> arrange;  // layers, files and scripted answers
  bool (Batch::*step)();
  bool result;
  std::function<void(GridMeshFixture&)> check;
};

class GridMeshStepCases : public GridMeshFixture, public ::testing::WithParamInterface<GridMeshCase> {};

const std::vector<GridMeshCase> gridMeshCases = {
    {"SmoothingZeroCopiesTheGridPointsAndOnlyTriangulates",
     [](GridMeshFixture& f) {
       f.batch.mHeightGridLayer = cloudOf(bumpyPoints());
       f.answerMesh(0.0, 8.0);
     },
     &Batch::doGridToSmoothMesh, true,
     [](GridMeshFixture& f) {
       EXPECT_EQ(GridMeshFixture::verticesOf(f.batch.mFinalMeshLayer),
                 GridMeshFixture::verticesOf(f.batch.mHeightGridLayer));
       EXPECT_GT(triangleCount(f.batch.mFinalMeshLayer), 500u);
       EXPECT_EQ(triangleCount(f.batch.mHeightGridLayer), 0u);
       EXPECT_TRUE(fs::is_regular_file(f.batch.getFinalMeshFile()));
       EXPECT_EQ(f.batch.options.output.mesh_smoothing_radius, 0.0);
       ASSERT_FALSE(f.host.shownAlone.empty());
       EXPECT_EQ(f.host.shownAlone.back(), f.batch.mFinalMeshLayer);
       ASSERT_EQ(f.layers.addedLayers.size(), 1u);  // always added, as the current layer
       EXPECT_TRUE(f.layers.addedLayers[0].second);
     }},
    {"SmoothingThreeMetresOverCellsOfOneSmoothsOverThreeCells",
     [](GridMeshFixture& f) {
       f.batch.mHeightGridLayer = cloudOf(bumpyPoints());
       f.answerMesh(3.0, 8.0);
     },
     &Batch::doGridToSmoothMesh, true,
     [](GridMeshFixture& f) {
       const std::vector<osg::Vec3> mesh = GridMeshFixture::verticesOf(f.batch.mFinalMeshLayer);
       EXPECT_EQ(mesh, GridMeshFixture::smoothedGrid(*f.batch.mHeightGridLayer, 3));
       EXPECT_NE(mesh, GridMeshFixture::smoothedGrid(*f.batch.mHeightGridLayer, 2));
       EXPECT_GT(triangleCount(f.batch.mFinalMeshLayer), 500u);
     }},
    {"SmoothingTwoAndAHalfMetresRoundsUpToThreeCells",
     [](GridMeshFixture& f) {
       f.batch.mHeightGridLayer = cloudOf(bumpyPoints());
       f.answerMesh(2.5, 8.0);
     },
     &Batch::doGridToSmoothMesh, true,
     [](GridMeshFixture& f) {
       EXPECT_EQ(GridMeshFixture::verticesOf(f.batch.mFinalMeshLayer),
                 GridMeshFixture::smoothedGrid(*f.batch.mHeightGridLayer, 3));
       EXPECT_EQ(f.batch.options.output.mesh_smoothing_radius, 2.5);
     }},
    {"TheDenseFileIsOpenedFirstWhenItsLayerIsNotLoaded",
     [](GridMeshFixture& f) {
       f.writePly(f.batch.getDensePointCloudFile(), bumpyPoints());
       f.batch.showUnloadedLayers();
       f.answerGrid(1.0);
     },
     &Batch::doDenseToGrid, true,
     [](GridMeshFixture& f) {
       ASSERT_EQ(f.model.opened.size(), 1u);
       EXPECT_EQ(f.model.opened[0], f.batch.getDensePointCloudFile());
       EXPECT_FALSE(f.model.openedWithRecent[0]);
       ASSERT_NE(f.batch.denseLayer, nullptr);
       EXPECT_EQ(vertexCount(f.batch.mHeightGridLayer), 320u);
       EXPECT_TRUE(fs::is_regular_file(f.batch.getGridPointCloudFile()));
       EXPECT_TRUE(f.log.contains("INFO - doDenseToGrid - done"));
     }},
    {"CancellingTheGridLayersSaveQuestionStopsTheMeshStep",
     [](GridMeshFixture& f) {
       f.batch.mHeightGridLayer = cloudOf(bumpyPoints());
       f.batch.mHeightGridLayer->selectAll();
       f.batch.mHeightGridLayer->deleteSelection();  // now modified
       f.prompts.answerQuestion(PromptButton::Cancel);
     },
     &Batch::doGridToSmoothMesh, false,
     [](GridMeshFixture& f) {
       ASSERT_EQ(f.prompts.questions.size(), 1u);
       EXPECT_EQ(f.prompts.questions[0].title, "Save changes to layer?");
       EXPECT_TRUE(f.prompts.dialogNames.isEmpty());
       EXPECT_EQ(f.batch.mFinalMeshLayer, nullptr);
     }},
    {"CancellingTheDenseLayersSaveQuestionDoesNotStopTheGridStep",
     [](GridMeshFixture& f) {
       f.batch.denseLayer = cloudOf(bumpyPoints());
       f.batch.denseLayer->addVertex(osg::Vec3(0.5, 0.5, 1), false);  // now modified
       f.prompts.answerQuestion(PromptButton::Cancel);
       f.answerGrid(1.0);
     },
     &Batch::doDenseToGrid, true,
     [](GridMeshFixture& f) {
       EXPECT_EQ(f.prompts.dialogNames, QStringList{"GridResampleDialog"});
       EXPECT_EQ(vertexCount(f.batch.mHeightGridLayer), 320u);
     }},
    {"TheCombinedStepWithTheFinalMeshAndMesh2PresentShowsNoDialog",
     [](GridMeshFixture& f) {
       f.writePly(f.batch.getGridMeshFile(), bumpyPoints());
       std::vector<Eigen::Vector3d> few = bumpyPoints();
       few.resize(7);
       f.writePly(f.batch.getFinalMeshFile(), few);
     },
     &Batch::doDenseToGrid2, true,
     [](GridMeshFixture& f) {
       EXPECT_TRUE(f.prompts.dialogNames.isEmpty());
       EXPECT_EQ(vertexCount(f.batch.mHeightGridLayer), 320u);
       EXPECT_EQ(f.batch.mHeightGridLayer->getName(), "Grid");
       EXPECT_EQ(vertexCount(f.batch.mFinalMeshLayer), 7u);
       EXPECT_EQ(f.batch.mFinalMeshLayer->getName(), "FinalMesh");
       EXPECT_EQ(f.host.sideBarStates, (std::vector<int>{0, 6}));
       ASSERT_FALSE(f.host.shownAlone.empty());
       EXPECT_EQ(f.host.shownAlone.back(), f.batch.mHeightGridLayer);
     }},
    {"AnUnreadableMesh2GivesProblemOpeningAndFalse",
     [](GridMeshFixture& f) {
       f.writePly(f.batch.getFinalMeshFile(), bumpyPoints());
       fs::create_directories(f.batch.getMvsFolder());
       f.write("project/mvs/Mesh2.ply", "ply\nformat ascii 1.0\nelement vertex 5\nproperty float x\nend_header\n1\n");
     },
     &Batch::doDenseToGrid2, false,
     [](GridMeshFixture& f) {
       EXPECT_TRUE(f.log.containsPart("WARN - problem opening \"" + QString::fromStdString(f.batch.getGridMeshFile().string()) + "\""));
       EXPECT_EQ(f.host.sideBarStates, (std::vector<int>{0}));
     }},
    {"TheStepsRefuseWhileAProcessRuns",
     [](GridMeshFixture& f) {
       f.controller.holdBackgroundProcess(new BackgroundProcess);
       f.batch.denseLayer = cloudOf(bumpyPoints());
       f.batch.mHeightGridLayer = cloudOf(bumpyPoints());
     },
     &Batch::doDenseToGrid2, false,
     [](GridMeshFixture& f) {
       EXPECT_FALSE(f.batch.doDenseToGrid());
       EXPECT_FALSE(f.batch.doGridToSmoothMesh());
       EXPECT_EQ(f.log.lines().filter("WARN - Another background process is already running").size(), 3);
       EXPECT_TRUE(f.host.sideBarStates.empty());
       EXPECT_EQ(f.batch.mFinalMeshLayer, nullptr);
     }},
    {"WithoutDenseLayerOrFileTheGridStepSaysSo", [](GridMeshFixture&) {}, &Batch::doDenseToGrid, false,
     [](GridMeshFixture& f) {
       EXPECT_TRUE(f.log.contains("INFO - Need to generate Dense point cloud first"));
       EXPECT_TRUE(f.model.opened.empty());  // no file to open
     }},
    // A dense cloud without a point (a file an earlier dense step saved
    // empty): ERROR, no question, no grid file or layer.
    {"AnEmptyDenseFileFailsTheGridStepAtError",
     [](GridMeshFixture& f) {
       f.writePly(f.batch.getDensePointCloudFile(), {});
       f.batch.showUnloadedLayers();
     },
     &Batch::doDenseToGrid, false,
     [](GridMeshFixture& f) {
       ASSERT_NE(f.batch.denseLayer, nullptr);
       EXPECT_TRUE(f.log.containsPart("ERROR - The dense point cloud \"" +
                                      QString::fromStdString(f.batch.getDensePointCloudFile().string()) +
                                      "\" has no point"));
       EXPECT_TRUE(f.prompts.dialogNames.isEmpty());
       EXPECT_EQ(f.batch.mHeightGridLayer, nullptr);
       EXPECT_FALSE(fs::exists(f.batch.getGridPointCloudFile()));
     }},
    {"AnEmptyDenseLayerFailsTheCombinedStepAtError",
     [](GridMeshFixture& f) { f.batch.denseLayer = cloudOf({}); },
     &Batch::doDenseToGrid2, false,
     [](GridMeshFixture& f) {
       EXPECT_TRUE(f.log.containsPart("ERROR - The dense point cloud "));
       EXPECT_TRUE(f.log.containsPart(" has no point"));
       EXPECT_TRUE(f.prompts.dialogNames.isEmpty());
       EXPECT_EQ(f.batch.mHeightGridLayer, nullptr);
       EXPECT_FALSE(fs::exists(f.batch.getGridPointCloudFile()));
       EXPECT_FALSE(fs::exists(f.batch.getTriangulatedGridFile()));
     }},
    {"WithoutGridLayerOrFileTheMeshStepSaysSo", [](GridMeshFixture& f) { f.answerMesh(3.0, 8.0); },
     &Batch::doGridToSmoothMesh, false,
     [](GridMeshFixture& f) { EXPECT_TRUE(f.log.contains("INFO - Need to generate a grid point cloud first")); }},
    {"ADialogNameThatIsNotPlainMakesNothing",
     [](GridMeshFixture& f) {
       f.batch.denseLayer = cloudOf(bumpyPoints());
       f.answerGrid(2.0, "../outside");
     },
     &Batch::doDenseToGrid, false,
     [](GridMeshFixture& f) {
       EXPECT_EQ(f.batch.mHeightGridLayer, nullptr);
       EXPECT_EQ(f.batch.options.output.gridCellSize, 1.0);
       EXPECT_FALSE(fs::exists(f.path("outside.ply")));
       EXPECT_FALSE(fs::exists(f.batch.getPointCloudsAndMeshesFolder()));
     }},
    {"AGridCellSizeThatIsNotPositiveMakesNothing",
     [](GridMeshFixture& f) {
       f.batch.denseLayer = cloudOf(bumpyPoints());
       f.answerGrid(0.0);
     },
     &Batch::doDenseToGrid2, false,
     [](GridMeshFixture& f) {
       EXPECT_EQ(f.batch.mHeightGridLayer, nullptr);
       EXPECT_EQ(f.batch.options.output.gridCellSize, 1.0);
       EXPECT_FALSE(fs::exists(f.batch.projectFolder / "Project.pelimbra"));
     }},
    {"AGridFileThatCannotBeWrittenFailsTheStep",
     [](GridMeshFixture& f) {
       f.batch.denseLayer = cloudOf(bumpyPoints());
       f.write("project/PointCloudsAndMeshes", "a file where the folder belongs");
       f.answerGrid(1.0);
     },
     &Batch::doDenseToGrid, false,
     [](GridMeshFixture& f) {
       EXPECT_TRUE(f.log.containsPart("ERROR - Could not save"));
       EXPECT_TRUE(f.host.shownAlone.empty());
     }},
    {"RefusingToRemoveLaterResultsAsksTheMeshDialogAgain",
     [](GridMeshFixture& f) {
       f.batch.mHeightGridLayer = cloudOf(bumpyPoints());
       f.writePly(f.batch.getFinalMeshFile(), bumpyPoints());
       fs::create_directories(f.batch.getOrthoBitsFolder());
       f.answerMesh(2.0, 8.0);
       f.prompts.answerQuestion(PromptButton::Cancel);
       f.answerMesh(2.0, 6.0);
       f.prompts.answerQuestion(PromptButton::Ok);
     },
     &Batch::doGridToSmoothMesh, true,
     [](GridMeshFixture& f) {
       EXPECT_EQ(f.prompts.dialogNames, (QStringList{"MeshDialog", "MeshDialog"}));
       EXPECT_FALSE(fs::exists(f.batch.getOrthoBitsFolder()));
       EXPECT_EQ(f.batch.options.output.mesh_smoothing_radius, 2.0);
       EXPECT_EQ(f.batch.options.output.mesh_edge_triangle_radius, 6.0);
     }},
};

TEST_P(GridMeshStepCases, RunsAsTheCaseSays) {
  const GridMeshCase& c = GetParam();
  c.arrange(*this);
  EXPECT_EQ((batch.*c.step)(), c.result);
  c.check(*this);
}

INSTANTIATE_TEST_SUITE_P(GridMeshSteps, GridMeshStepCases, ::testing::ValuesIn(gridMeshCases),
                         [](const ::testing::TestParamInfo<GridMeshCase>& info) { return info.param.name; });

// The final mesh of an L-shaped tilted plane, made by the two steps and by
// the combined step: a running mean keeps a plane wherever its whole window
// lies inside the cloud, and no long edge is left across the notch.
class GridMeshOnAPlane : public GridMeshFixture {
 protected:
  // Vertices `margin` metres or more inside the L lie on the plane.
  void expectPlaneKept(const std::shared_ptr<LayerPointCloud>& mesh, double edgeRadius, double margin) {
    ASSERT_NE(mesh, nullptr);
    ASSERT_GT(triangleCount(mesh), 1000u);
    size_t checked = 0;
    for (const osg::Vec3& v : *mesh->getVertices()) {
      if (distanceInsideL(v.x(), v.y()) < margin - 1e-6) continue;
      EXPECT_NEAR(v.z(), planeHeight(v.x(), v.y()), 1e-3) << "at " << v.x() << ", " << v.y();
      ++checked;
    }
    EXPECT_GT(checked, 1000u);
    for (double length : boundaryEdgeLengths(*mesh)) EXPECT_LT(length, 2 * edgeRadius);
  }
};

TEST_F(GridMeshOnAPlane, TheTwoStepsKeepThePlaneAndCleanTheNotch) {
  batch.denseLayer = cloudOf(lShapedPlanePoints());
  answerGrid(1.0);
  ASSERT_TRUE(batch.doDenseToGrid());
  answerMesh(3.0, 8.0);
  ASSERT_TRUE(batch.doGridToSmoothMesh());
  expectPlaneKept(batch.mFinalMeshLayer, 8.0, 3.0);

  // What was saved reads back as the layer.
  const std::shared_ptr<LayerPointCloud> saved = LayerPointCloud::loadPlyFile(batch.getFinalMeshFile());
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(vertexCount(saved), vertexCount(batch.mFinalMeshLayer));
  EXPECT_EQ(triangleCount(saved), triangleCount(batch.mFinalMeshLayer));
}

TEST_F(GridMeshOnAPlane, TheCombinedStepKeepsThePlaneAndRereadsWhatExists) {
  batch.denseLayer = cloudOf(lShapedPlanePoints());
  answerGrid(1.0);
  ASSERT_TRUE(batch.doDenseToGrid2());
  // The grid points sit on cell corners, binned with weights: the outermost
  // corners see points on one side only, so the triangles along the border
  // leave the plane, and rasterising them also fills the cell holding each
  // span's left end. The plane holds from three cells further in.
  expectPlaneKept(batch.mFinalMeshLayer, 8.0, 6.0);
  // The triangulated grid was cleaned across the notch too.
  const std::shared_ptr<LayerPointCloud> triangulated = LayerPointCloud::loadPlyFile(batch.getTriangulatedGridFile());
  ASSERT_NE(triangulated, nullptr);
  for (double length : boundaryEdgeLengths(*triangulated)) EXPECT_LT(length, 16.0);
  EXPECT_EQ(host.sideBarStates, (std::vector<int>{0, 6}));

  // A rerun without the last two files reads the grid file and "Mesh.ply"
  // (left untouched) and makes the same final mesh again.
  const BPath gridFile = batch.getGridPointCloudFile();
  const BPath triangulatedFile = batch.getTriangulatedGridFile();
  const std::string gridBytes = readFileText(gridFile), triangulatedBytes = readFileText(triangulatedFile);
  const auto gridTime = fs::last_write_time(gridFile), triangulatedTime = fs::last_write_time(triangulatedFile);
  const std::string finalBytes = readFileText(batch.getFinalMeshFile());
  fs::remove(batch.getFinalMeshFile());
  fs::remove(batch.getGridMeshFile());
  batch.mHeightGridLayer.reset();
  batch.mFinalMeshLayer.reset();
  answerGrid(1.0);
  ASSERT_TRUE(batch.doDenseToGrid2());
  EXPECT_EQ(readFileText(gridFile), gridBytes);
  EXPECT_EQ(readFileText(triangulatedFile), triangulatedBytes);
  EXPECT_EQ(fs::last_write_time(gridFile), gridTime);
  EXPECT_EQ(fs::last_write_time(triangulatedFile), triangulatedTime);
  EXPECT_EQ(readFileText(batch.getFinalMeshFile()), finalBytes);
  expectPlaneKept(batch.mFinalMeshLayer, 8.0, 6.0);
}

// A scene without a coordinate frame is in arbitrary units: the grid, mesh
// and ortho questions say so and start from the photos' native GSD, values
// the user stored stay; a scene with a frame keeps the metre defaults.
TEST_F(GridMeshFixture, SizesOfAFramelessBatchStartFromTheNativeGsd) {
  const SyntheticScene flight = makeSyntheticScene(smallSceneOptions(3));
  ASSERT_TRUE(flight.trueScene.frame());
  const std::optional<NativeGsd> gsd = estimateNativeGsd(flight.trueScene);
  ASSERT_TRUE(gsd);
  // The factor rounded to three significant digits.
  const double scale = QString::number(gsd->medianM / 0.1, 'g', 3).toDouble();
  ASSERT_EQ(frameLessDefaultScale(&flight.trueScene), std::nullopt);  // a frame: none
  const OutputOptions defaults;
  struct Case {
    const char* name;
    bool frame;
    double storedCellSize;  // the batch's stored grid cell
    bool sceneUnits;
    double cellSize, smoothing, edge, orthoGsd, tileSize;  // the presets asked
  };
  const Case cases[] = {
      {"with a frame", true, 1.0, false, 1.0, 3.0, 8.0, 0.1, 819.2},
      {"without a frame", false, 1.0, true, scale, 3 * scale, 8 * scale, 0.1 * scale, 819.2 * scale},
      {"without a frame, a stored cell", false, 0.4, true, 0.4, 3 * scale, 8 * scale, 0.1 * scale, 819.2 * scale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene = flight.trueScene;
    if (!c.frame) scene.setFrame(nullptr);
    batch.scene = std::make_shared<Scene>(scene);
    batch.options.output = defaults;
    batch.options.output.gridCellSize = c.storedCellSize;
    batch.denseLayer = cloudOf(bumpyPoints());
    EXPECT_EQ(isInSceneUnits(batch.scene.get()), c.sceneUnits);

    std::optional<GridResampleRequest> grid;
    prompts.answerDialog<GridResampleRequest>([&grid](GridResampleRequest& request) {
      grid = request;
      return false;
    });
    EXPECT_FALSE(batch.doDenseToGrid());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->sceneUnits, c.sceneUnits);
    EXPECT_NEAR(grid->cellSize, c.cellSize, 1e-9 * c.cellSize);

    std::optional<MeshRequest> mesh;
    prompts.answerDialog<MeshRequest>([&mesh](MeshRequest& request) {
      mesh = request;
      return false;
    });
    EXPECT_FALSE(batch.doGridToSmoothMesh());
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->sceneUnits, c.sceneUnits);
    EXPECT_NEAR(mesh->smoothingRadius, c.smoothing, 1e-9 * c.smoothing);
    EXPECT_NEAR(mesh->edgeTriangleRadius, c.edge, 1e-9 * c.edge);

    OrthosRequest orthos(batch.options.output);
    fillOrthosRequest(batch.scene.get(), orthos);
    EXPECT_EQ(orthos.sceneUnits, c.sceneUnits);
    EXPECT_NEAR(orthos.answer.tiledResolution, c.orthoGsd, 1e-9 * c.orthoGsd);
    EXPECT_NEAR(orthos.answer.tileSize, c.tileSize, 1e-9 * c.tileSize);
    // The options stay as stored until a dialog is accepted.
    EXPECT_EQ(batch.options.output.gridCellSize, c.storedCellSize);
    EXPECT_EQ(batch.options.output.mesh_smoothing_radius, defaults.mesh_smoothing_radius);
  }
}

// A project reopened after the grid step lists its grid as a placeholder;
// with that layer closed the mesh step opens the grid file itself, and the
// layer it opened is the batch's grid: the mesh is made and recorded, and the
// project file names it for the next opening.
TEST_F(GridMeshFixture, TheMeshStepTakesTheGridItOpensWhenTheGridLayerWasClosed) {
  writePly(batch.getGridPointCloudFile(), bumpyPoints());
  writePly(batch.getFinalMeshFile(), bumpyPoints());
  batch.showUnloadedLayers();
  ASSERT_EQ(layers.layerList.size(), 2u);
  // Layer > Close Layer on the grid's placeholder.
  std::vector<std::shared_ptr<Layer>>& listed = layers.layerList;
  listed.erase(std::remove_if(listed.begin(), listed.end(),
                              [&](const std::shared_ptr<Layer>& layer) {
                                return isSamePath(layer->getFilename(), batch.getGridPointCloudFile());
                              }),
               listed.end());
  ASSERT_EQ(layers.layerList.size(), 1u);
  std::optional<QString> proposed;
  prompts.answerDialog<MeshRequest>([&proposed](MeshRequest& request) {
    proposed = request.layerName;
    request.smoothingRadius = 3.0;
    request.edgeTriangleRadius = 8.0;
    return true;
  });

  ASSERT_TRUE(batch.doGridToSmoothMesh());
  EXPECT_EQ(proposed, "FinalMesh_2");
  ASSERT_NE(batch.mHeightGridLayer, nullptr);
  EXPECT_EQ(batch.mHeightGridLayer->getFilename(), batch.getGridPointCloudFile());
  EXPECT_EQ(vertexCount(batch.mHeightGridLayer), 320u);
  EXPECT_FALSE(log.containsPart("Need to generate a grid point cloud first"));
  const BPath meshFile = batch.getPointCloudsAndMeshesFolder() / "FinalMesh_2.ply";
  EXPECT_EQ(batch.getFinalMeshFile(), meshFile);
  EXPECT_TRUE(fs::is_regular_file(meshFile));
  ASSERT_NE(batch.mFinalMeshLayer, nullptr);
  EXPECT_EQ(batch.mFinalMeshLayer->getFilename(), meshFile);
  EXPECT_GT(triangleCount(batch.mFinalMeshLayer), 500u);
  Configuration stored;
  ASSERT_TRUE(stored.loadYaml(batch.projectFolder / "Project.pelimbra"));
  EXPECT_EQ(stored.mvs.FinalMeshFile, BPath("PointCloudsAndMeshes") / "FinalMesh_2.ply");

  // The load buttons of the side bar and the ortho step take a file without
  // a placeholder the same way.
  batch.mHeightGridLayer.reset();
  batch.mFinalMeshLayer.reset();
  ASSERT_TRUE(batch.ensureGridIsLoaded());
  EXPECT_EQ(batch.mHeightGridLayer->getFilename(), batch.getGridPointCloudFile());
  prompts.answerDialog<OrthosRequest>([](OrthosRequest&) { return false; });
  EXPECT_FALSE(batch.doOrthos());  // the dialog cancelled, once the mesh was taken
  EXPECT_EQ(batch.mFinalMeshLayer->getFilename(), meshFile);
}

// A step that fails leaves the project's grid and mesh files, their layers
// (the layers and their geometry, the layer list) and the project file's
// records as they were, also where the combined step fails after it wrote
// the grid file; the dialogs' values are kept.
TEST_F(GridMeshFixture, AFailedStepLeavesTheProjectsRecordsAsTheyWere) {
  struct Case {
    const char* name;
    bool (Batch::*step)();
    std::function<void(GridMeshFixture&)> arrange;
    const char* logged;
  };
  const Case cases[] = {
      {"the mesh file cannot be written", &Batch::doGridToSmoothMesh,
       [](GridMeshFixture& f) {
         f.batch.mHeightGridLayer = cloudOf(bumpyPoints());
         fs::create_directories(f.batch.getPointCloudsAndMeshesFolder() / "New.ply");
         f.answerMesh(3.0, 8.0, "New");
       },
       "ERROR - Could not save"},
      {"the grid cannot be triangulated", &Batch::doGridToSmoothMesh,
       [](GridMeshFixture& f) {
         std::vector<Eigen::Vector3d> two = bumpyPoints();
         two.resize(2);
         f.batch.mHeightGridLayer = cloudOf(two);
         f.batch.options.output.mesh_smoothing_radius = 0.0;  // unchanged: no question about later results
         f.answerMesh(0.0, 8.0, "New");
       },
       "ERROR - Could not triangulate"},
      {"the grid file cannot be written", &Batch::doDenseToGrid,
       [](GridMeshFixture& f) {
         f.batch.denseLayer = cloudOf(bumpyPoints());
         fs::create_directories(f.batch.getPointCloudsAndMeshesFolder() / "New.ply");
         f.answerGrid(2.0, "New");
       },
       "ERROR - Could not save"},
      {"the combined step's grid file cannot be read", &Batch::doDenseToGrid2,
       [](GridMeshFixture& f) {
         f.batch.denseLayer = cloudOf(bumpyPoints());
         fs::create_directories(f.batch.getPointCloudsAndMeshesFolder() / "New.ply");
         f.answerGrid(2.0, "New");
       },
       "WARN - problem opening"},
      {"the combined step's grid cannot be triangulated", &Batch::doDenseToGrid2,
       [](GridMeshFixture& f) {
         f.batch.denseLayer = cloudOf({{0.5, 0.5, 1}, {1.5, 0.5, 2}, {2.5, 0.5, 3}, {3.5, 0.5, 4}});
         f.answerGrid(2.0, "New");
       },
       "ERROR - Could not triangulate"},
      {"the combined step's grid mesh cannot be written", &Batch::doDenseToGrid2,
       [](GridMeshFixture& f) {
         f.batch.denseLayer = cloudOf(bumpyPoints());
         f.write("project/mvs", "a file where the folder belongs");
         f.answerGrid(2.0, "New");
       },
       "ERROR - Could not save"},
      {"the combined step's final mesh cannot be written", &Batch::doDenseToGrid2,
       [](GridMeshFixture& f) {
         f.batch.denseLayer = cloudOf(bumpyPoints());
         fs::remove(f.batch.getFinalMeshFile());
         fs::create_directories(f.batch.getFinalMeshFile());
         f.answerGrid(2.0, "New");
       },
       "ERROR - Could not save"},
      {"the combined step reads the grid mesh but not the final mesh", &Batch::doDenseToGrid2,
       [](GridMeshFixture& f) {
         f.batch.mHeightGridLayer = cloudOf(bumpyPoints());
         std::vector<Eigen::Vector3d> few = bumpyPoints();
         few.resize(7);
         f.writePly(f.batch.getGridMeshFile(), few);
         std::ofstream(f.batch.getFinalMeshFile(), std::ios::binary)
             << "ply\nformat ascii 1.0\nelement vertex 5\nproperty float x\nend_header\n1\n";
       },
       "WARN - problem opening"},
  };
  const BPath oldGrid = BPath("PointCloudsAndMeshes") / "OldGrid.ply";
  const BPath oldMesh = BPath("PointCloudsAndMeshes") / "OldMesh.ply";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(batch.projectFolder);
    fs::create_directories(batch.projectFolder);
    batch.options.output = OutputOptions();
    batch.options.mvs = MvsOptions();
    batch.denseLayer.reset();
    batch.setGridPointCloudFile(batch.projectFolder / oldGrid);
    batch.setFinalMeshFile(batch.projectFolder / oldMesh);
    writePly(batch.getGridPointCloudFile(), bumpyPoints());
    writePly(batch.getFinalMeshFile(), bumpyPoints());
    ASSERT_TRUE(batch.saveProjectFile());
    const std::shared_ptr<LayerPointCloud> mesh = cloudOf(bumpyPoints());
    batch.mFinalMeshLayer = mesh;
    batch.mHeightGridLayer.reset();
    layers.addedLayers.clear();
    layers.layerList.clear();
    prompts.dialogNames.clear();
    c.arrange(*this);
    const std::shared_ptr<LayerPointCloud> grid = batch.mHeightGridLayer;
    const size_t gridVertices = vertexCount(grid);
    log.clear();

    EXPECT_FALSE((batch.*c.step)());
    EXPECT_TRUE(log.containsPart(c.logged)) << log.lines().join("\n").toStdString();
    EXPECT_EQ(batch.options.mvs.GridPointCloudFile, oldGrid);
    EXPECT_EQ(batch.options.mvs.FinalMeshFile, oldMesh);
    EXPECT_EQ(batch.mFinalMeshLayer, mesh);
    EXPECT_EQ(vertexCount(mesh), 320u);
    EXPECT_EQ(triangleCount(mesh), 0u);
    EXPECT_EQ(batch.mHeightGridLayer, grid);
    EXPECT_EQ(vertexCount(grid), gridVertices);
    EXPECT_TRUE(layers.addedLayers.empty());  // no layer of the step left behind
    EXPECT_TRUE(host.shownAlone.empty());
    Configuration stored;
    ASSERT_TRUE(stored.loadYaml(batch.projectFolder / "Project.pelimbra"));
    EXPECT_EQ(stored.mvs.GridPointCloudFile, oldGrid);
    EXPECT_EQ(stored.mvs.FinalMeshFile, oldMesh);
    // What the dialog set is saved all the same.
    if (c.step == &Batch::doGridToSmoothMesh)
      EXPECT_EQ(stored.output.mesh_smoothing_radius, batch.options.output.mesh_smoothing_radius);
    else if (!prompts.dialogNames.isEmpty())
      EXPECT_EQ(stored.output.gridCellSize, 2.0);
  }
}

// A run of the grid step that was killed left its Delaunay folder in the
// project's temp folder: the next run removes it, and leaves the folder of
// a run that is still going (another process on the same project).
TEST_F(GridMeshFixture, TheMeshStepRemovesTheDelaunayFoldersOfEndedRuns) {
  const ProcessClaimOwner self = thisProcessClaimOwner();
  const BPath ended = batch.getTempFolder() / "delaunay-Ab12Cd";
  const BPath running = batch.getTempFolder() / "delaunay-Ef34Gh";
  for (const auto& [folder, start] : {std::pair{ended, self.start + "9"}, std::pair{running, self.start}}) {
    fs::create_directories(folder);
    std::ofstream(folder / ("tmpPnts.txt.tmp" + std::to_string(self.pid) + "_3")) << "2 100\r\n0 0\r\n";
    std::ofstream(folder / kPrivateFolderOwnerFile, std::ios::binary)
        << "host " << self.host << "\r\npid " << self.pid << "\r\nstart " << start << "\r\n";
  }
  batch.mHeightGridLayer = cloudOf(bumpyPoints());
  answerMesh(3.0, 8.0);
  ASSERT_TRUE(batch.doGridToSmoothMesh());
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_TRUE(fs::exists(running));
  size_t left = 0;
  for (const auto& entry : fs::directory_iterator(batch.getTempFolder())) left += entry.path() != running ? 1 : 0;
  EXPECT_EQ(left, 0u);  // the run's own folder went with it
}

TEST_F(GridMeshFixture, Generate3DMeshWritesTheScenesMeshesIntoTheTempFolder) {
  batch.scene = std::make_shared<Scene>(makeSyntheticScene(smallSceneOptions(3)).trueScene);
  batch.generate3DMesh();
  EXPECT_TRUE(fs::is_regular_file(batch.getTempFolder() / "mesh0.ply"));
  batch.scene.reset();
  batch.generate3DMesh();  // without a scene: nothing
}

}  // namespace

// --- What the grid and meshes were made from ------------------------------------------------

namespace {

std::vector<Eigen::Vector3d> raised(std::vector<Eigen::Vector3d> points, double byM) {
  for (Eigen::Vector3d& point : points) point.z() += byM;
  return points;
}

double medianHeight(const std::shared_ptr<LayerPointCloud>& layer) {
  std::vector<double> heights;
  for (const osg::Vec3& vertex : *layer->getVertices()) heights.push_back(vertex.z());
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  return heights[heights.size() / 2];
}

std::vector<std::string> warningLines(const LogCapture& log) {
  std::vector<std::string> warnings;
  for (const QString& line : log.lines().filter("WARN - ")) warnings.push_back(line.toStdString());
  return warnings;
}

}  // namespace

// The combined step reuses a grid or mesh on disk only when it was made from
// today's dense cloud and options: one made from another cloud is made again
// after one WARN; one without a record (made before records were kept) is
// reused as it is. The dialog is answered as the runner's chain answers it.
TEST_F(GridMeshFixture, TheCombinedStepMakesAgainWhatAnotherCloudMade) {
  struct Case {
    const char* name;
    bool changeCloud;
    bool keepRecords;
    bool madeAgain;
  };
  const Case cases[] = {
      {"same cloud", false, true, false},
      {"another cloud", true, true, true},
      {"another cloud, no records", true, false, false},
  };
  const BPath denseFile = batch.getDensePointCloudFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(batch.projectFolder);
    writePly(denseFile, lShapedPlanePoints());
    batch.denseLayer = LayerPointCloud::loadPlyFile(denseFile);
    batch.mHeightGridLayer.reset();
    batch.mFinalMeshLayer.reset();
    answerGrid(1.0);
    ASSERT_TRUE(batch.doDenseToGrid2());
    const std::vector<BPath> made = {batch.getGridPointCloudFile(), batch.getTriangulatedGridFile(),
                                     batch.getGridMeshFile(), batch.getFinalMeshFile()};
    for (const BPath& file : made) ASSERT_TRUE(fs::exists(madeFromFileOf(file))) << file;
    if (!c.keepRecords)
      for (const BPath& file : made) fs::remove(madeFromFileOf(file));
    std::map<BPath, std::string> bytes;
    for (const BPath& file : made) bytes[file] = readFileText(file);
    const double meshHeight = medianHeight(batch.mFinalMeshLayer);

    if (c.changeCloud) {
      writePly(denseFile, raised(lShapedPlanePoints(), 1.0));
      batch.denseLayer = LayerPointCloud::loadPlyFile(denseFile);
    }
    batch.mHeightGridLayer.reset();
    batch.mFinalMeshLayer.reset();
    // The runner's chain scripts the dialog exactly when the step asks (the
    // name of the grid on disk), and the step asks exactly when it makes the
    // meshes again.
    processingChain()[chainStepIndex("Grid and mesh")].answers(batch, prompts);
    const int dialogsBefore = prompts.dialogNames.size();
    LogCapture rerun;
    ASSERT_TRUE(batch.doDenseToGrid2());
    const std::vector<std::string> warnings = warningLines(rerun);
    if (c.madeAgain) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find(": cloud changed since "), std::string::npos) << warnings[0];
      EXPECT_NE(warnings[0].find("; making them again"), std::string::npos) << warnings[0];
      for (const BPath& file : made) EXPECT_NE(readFileText(file), bytes[file]) << file;
      // The final mesh lies on the raised cloud.
      ASSERT_NE(batch.mFinalMeshLayer, nullptr);
      EXPECT_NEAR(medianHeight(batch.mFinalMeshLayer), meshHeight + 1.0, 1e-3);
    } else {
      EXPECT_EQ(warnings, std::vector<std::string>{});
      EXPECT_EQ(prompts.dialogNames.size(), dialogsBefore);  // both meshes read, no dialog
      for (const BPath& file : made) EXPECT_EQ(readFileText(file), bytes[file]) << file;
    }
  }
}

// A run killed between a grid or mesh file and its record leaves the record
// written before the file, which says "unfinished", and none of the files
// after it: the meshes are not current, and the next run of the combined
// step (as the runner's chain answers it) makes that file again, with one
// WARN where it would be reused, and every file equals an uninterrupted run's,
// with or without another cloud meanwhile. The ortho step refuses such a final
// mesh.
TEST_F(GridMeshFixture, AFileKilledBeforeItsRecordIsMadeAgain) {
  const BPath denseFile = batch.getDensePointCloudFile();
  const auto files = [this] {
    return std::vector<BPath>{batch.getGridPointCloudFile(), batch.getTriangulatedGridFile(), batch.getGridMeshFile(),
                              batch.getFinalMeshFile()};
  };
  // A run from scratch over the cloud (raised by `raise` metres), all files
  // kept.
  const auto runFromScratch = [&](double raise) {
    fs::remove_all(batch.projectFolder);
    writePly(denseFile, raised(lShapedPlanePoints(), raise));
    batch.denseLayer = LayerPointCloud::loadPlyFile(denseFile);
    batch.mHeightGridLayer.reset();
    batch.mFinalMeshLayer.reset();
    answerGrid(1.0);
    EXPECT_TRUE(batch.doDenseToGrid2());
    std::map<BPath, std::string> bytes;
    for (const BPath& file : files()) {
      bytes[file] = readFileText(file);
      bytes[madeFromFileOf(file)] = readFileText(madeFromFileOf(file));
    }
    return bytes;
  };
  const char* const names[] = {"grid", "triangulated grid", "grid mesh", "final mesh"};
  for (const bool otherCloud : {false, true}) {
    const std::map<BPath, std::string> uninterrupted = runFromScratch(otherCloud ? 1.0 : 0.0);
    for (size_t killed = 0; killed < 4; ++killed) {
      SCOPED_TRACE(std::string(names[killed]) + (otherCloud ? ", another cloud" : ""));
      runFromScratch(0.0);
      const std::vector<BPath> made = files();
      const BPath record = madeFromFileOf(made[killed]);
      ASSERT_TRUE(writeMadeFrom(record, readMadeFrom(record)->unfinished()));
      for (size_t later = killed + 1; later < made.size(); ++later) {
        fs::remove(made[later]);
        fs::remove(madeFromFileOf(made[later]));
      }
      if (killed == 3) {
        LogCapture refusal;
        EXPECT_FALSE(isFinalMeshOfTheDenseCloud(batch));
        EXPECT_EQ(refusal.lines().filter("ERROR - ").join("\n").toStdString(),
                  "ERROR - The mesh " + quotedPathForLog(made[3]) +
                      " is not used (the run that made it was stopped before "
                      "it finished): make the grid and mesh "
                      "again, then the orthos");
      }
      if (otherCloud) {
        writePly(denseFile, raised(lShapedPlanePoints(), 1.0));
        batch.denseLayer = LayerPointCloud::loadPlyFile(denseFile);
      }
      EXPECT_FALSE(meshesOnDiskAreCurrent(batch));
      batch.mHeightGridLayer.reset();
      batch.mFinalMeshLayer.reset();
      processingChain()[chainStepIndex("Grid and mesh")].answers(batch, prompts);
      LogCapture rerun;
      ASSERT_TRUE(batch.doDenseToGrid2());
      const std::string told =
          otherCloud && killed > 0
              ? "WARN - The grid and mesh of " + quotedPathForLog(denseFile) + ": cloud changed since " +
                    quotedPathForLog(made[0]) + " was made; making them again"
              : "WARN - The grid and mesh of " + quotedPathForLog(denseFile) + ": " + quotedPathForLog(made[killed]) +
                    " is not used (the run that made it was stopped before it "
                    "finished); making them again";
      // The grid mesh is made with the final mesh, which the kill left
      // missing: both are made again as a missing one is, silently.
      const bool silent = killed == 2 && !otherCloud;
      EXPECT_EQ(warningLines(rerun), silent ? std::vector<std::string>{} : std::vector<std::string>{told});
      for (const auto& [file, bytes] : uninterrupted) EXPECT_TRUE(readFileText(file) == bytes) << file;
      EXPECT_TRUE(meshesOnDiskAreCurrent(batch));
    }
  }
}

// A mesh record that is there but cannot be read (empty, cut short, binary
// bytes) tells nothing of what the mesh was made from: the combined
// step makes it again with one WARN saying so, the same bytes as before, and
// the ortho step refuses a final mesh whose record cannot be read.
TEST_F(GridMeshFixture, AMeshWhoseRecordCannotBeReadIsMadeAgain) {
  struct Damage {
    const char* name;
    std::string bytes;
  };
  const Damage damages[] = {
      {"empty", ""},
      {"cut short", "cloud: 0123"},
      {"binary bytes", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
  };
  const BPath denseFile = batch.getDensePointCloudFile();
  writePly(denseFile, lShapedPlanePoints());
  batch.denseLayer = LayerPointCloud::loadPlyFile(denseFile);
  answerGrid(1.0);
  ASSERT_TRUE(batch.doDenseToGrid2());
  const std::vector<BPath> made = {batch.getGridMeshFile(), batch.getFinalMeshFile()};
  std::map<BPath, std::string> bytes;
  for (const BPath& file : made) {
    bytes[file] = readFileText(file);
    bytes[madeFromFileOf(file)] = readFileText(madeFromFileOf(file));
  }
  for (const BPath& file : made) {
    for (const Damage& damage : damages) {
      SCOPED_TRACE(file.filename().string() + ", " + damage.name);
      const BPath record = madeFromFileOf(file);
      std::ofstream(record, std::ios::binary | std::ios::trunc) << damage.bytes;
      const std::string fault = " is not used (its record " + quotedPathForLog(record) + " can not be read)";
      if (file == batch.getFinalMeshFile()) {
        LogCapture refusal;
        EXPECT_FALSE(isFinalMeshOfTheDenseCloud(batch));
        EXPECT_EQ(refusal.lines().filter("ERROR - ").join("\n").toStdString(),
                  "ERROR - The mesh " + quotedPathForLog(file) + fault +
                      ": make the grid and mesh again, then the orthos");
      }
      EXPECT_FALSE(meshesOnDiskAreCurrent(batch));
      batch.mHeightGridLayer.reset();
      batch.mFinalMeshLayer.reset();
      processingChain()[chainStepIndex("Grid and mesh")].answers(batch, prompts);
      LogCapture rerun;
      ASSERT_TRUE(batch.doDenseToGrid2());
      EXPECT_EQ(warningLines(rerun), std::vector<std::string>{"WARN - The grid and mesh of " +
                                                              quotedPathForLog(denseFile) + ": " +
                                                              quotedPathForLog(file) + fault + "; making them again"});
      for (const auto& [written, content] : bytes) EXPECT_TRUE(readFileText(written) == content) << written;
      EXPECT_TRUE(isFinalMeshOfTheDenseCloud(batch));
    }
  }
}

// The grid and the mesh of the side bar's two steps are written the same
// way: a record saying "unfinished" first, today's after. A grid left so is
// gridded again by the mesh step; a final mesh left so is refused by the
// ortho step.
TEST_F(GridMeshFixture, TheTwoStepsWriteARecordSayingUnfinishedFirst) {
  const BPath denseFile = batch.getDensePointCloudFile();
  writePly(denseFile, lShapedPlanePoints());
  batch.denseLayer = LayerPointCloud::loadPlyFile(denseFile);
  // A grid file that cannot be written: the record written before it stays.
  const BPath gridFile = batch.getPointCloudsAndMeshesFolder() / "Blocked.ply";
  fs::create_directories(gridFile / "in the way");
  answerGrid(1.0, "Blocked");
  {
    LogCapture failed;
    EXPECT_FALSE(batch.doDenseToGrid());
  }
  const std::optional<MadeFrom> left = readMadeFrom(madeFromFileOf(gridFile));
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->isUnfinished());
  fs::remove_all(gridFile);

  answerGrid(1.0);
  ASSERT_TRUE(batch.doDenseToGrid());
  const BPath grid = batch.getGridPointCloudFile();
  const std::string gridBytes = readFileText(grid);
  const BPath gridRecord = madeFromFileOf(grid);
  const std::string gridRecordText = readFileText(gridRecord);
  EXPECT_FALSE(readMadeFrom(gridRecord)->isUnfinished());
  ASSERT_TRUE(writeMadeFrom(gridRecord, readMadeFrom(gridRecord)->unfinished()));
  answerMesh(3.0, 8.0);
  LogCapture rerun;
  ASSERT_TRUE(batch.doGridToSmoothMesh());
  EXPECT_EQ(warningLines(rerun), std::vector<std::string>{"WARN - The grid and mesh of " + quotedPathForLog(denseFile) +
                                                          ": " + quotedPathForLog(grid) +
                                                          " is not used (the run that made it was "
                                                          "stopped before it finished); making "
                                                          "them again"});
  EXPECT_TRUE(readFileText(grid) == gridBytes);
  EXPECT_EQ(readFileText(gridRecord), gridRecordText);
  const BPath meshRecord = madeFromFileOf(batch.getFinalMeshFile());
  ASSERT_TRUE(readMadeFrom(meshRecord));
  EXPECT_FALSE(readMadeFrom(meshRecord)->isUnfinished());
  EXPECT_TRUE(isFinalMeshOfTheDenseCloud(batch));
}

// The mesh step of the side bar takes the project's grid: a grid of another
// cloud is gridded again from today's cloud (one WARN) before the mesh is made.
TEST_F(GridMeshFixture, TheMeshStepGridsAgainAGridOfAnotherCloud) {
  const BPath denseFile = batch.getDensePointCloudFile();
  writePly(denseFile, lShapedPlanePoints());
  batch.denseLayer = LayerPointCloud::loadPlyFile(denseFile);
  answerGrid(1.0);
  ASSERT_TRUE(batch.doDenseToGrid());
  const BPath gridFile = batch.getGridPointCloudFile();
  const std::string gridBefore = readFileText(gridFile);
  const double gridHeight = medianHeight(batch.mHeightGridLayer);
  ASSERT_TRUE(fs::exists(madeFromFileOf(gridFile)));

  writePly(denseFile, raised(lShapedPlanePoints(), 1.0));
  batch.denseLayer = LayerPointCloud::loadPlyFile(denseFile);
  answerMesh(3.0, 8.0);
  LogCapture rerun;
  ASSERT_TRUE(batch.doGridToSmoothMesh());
  const std::vector<std::string> warnings = warningLines(rerun);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(": cloud changed since "), std::string::npos) << warnings[0];
  EXPECT_NE(readFileText(gridFile), gridBefore);
  EXPECT_NEAR(medianHeight(batch.mHeightGridLayer), gridHeight + 1.0, 1e-3);
  ASSERT_NE(batch.mFinalMeshLayer, nullptr);
  // The mesh is recorded as made from today's cloud: the combined step reads no other cloud into it.
  const std::optional<MadeFrom> meshRecord = readMadeFrom(madeFromFileOf(batch.getFinalMeshFile()));
  ASSERT_TRUE(meshRecord);
  EXPECT_EQ(meshRecord->fingerprintOf("cloud"), fingerprintOfFile(denseFile));
}

// The grid and mesh steps make what the user asked for from a project
// dense cloud of an earlier scene (its record names other cameras), telling
// once that the cloud is stale, as the dense dialog tells it; a fresh cloud
// or one without a record is taken as today's, silently.
TEST_F(GridMeshFixture, TheGridAndMeshStepsTellADenseCloudOfAnEarlierScene) {
  struct Case {
    const char* name;
    bool cloudRecord;
    bool cloudStale;
  };
  const Case cases[] = {
      {"fresh cloud", true, false},
      {"stale cloud", true, true},
      {"no records", false, false},
  };
  struct Step {
    const char* name;
    std::function<bool(GridMeshFixture&)> run;  // its dialog answered
  };
  const Step steps[] = {
      {"grid",
       [](GridMeshFixture& f) {
         f.answerGrid(1.0);
         return f.batch.doDenseToGrid();
       }},
      {"mesh",
       [](GridMeshFixture& f) {
         f.answerMesh(3.0, 8.0);
         return f.batch.doGridToSmoothMesh();
       }},
      {"grid and mesh",
       [](GridMeshFixture& f) {
         f.answerGrid(1.0);
         return f.batch.doDenseToGrid2();
       }},
  };
  const BPath denseFile = batch.getDensePointCloudFile();
  for (const Case& c : cases) {
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(c.name) + ", " + step.name);
      fs::remove_all(batch.projectFolder);
      writePly(denseFile, lShapedPlanePoints());
      batch.denseLayer = LayerPointCloud::loadPlyFile(denseFile);
      batch.mHeightGridLayer.reset();
      batch.mFinalMeshLayer.reset();
      if (std::string(step.name) == "mesh") {
        answerGrid(1.0);
        ASSERT_TRUE(batch.doDenseToGrid());
      }
      MadeFrom cloud = denseCloudInputs(batch);
      for (auto& [input, fingerprint] : cloud.inputs)
        if (c.cloudStale && input == "cameras") fingerprint = fingerprintOfText("cameras of an earlier scene");
      if (c.cloudRecord) ASSERT_TRUE(writeMadeFrom(densePointCloudRecordFile(denseFile), cloud));
      LogCapture run;
      EXPECT_TRUE(step.run(*this));
      const std::string told = "WARN - The dense point cloud " + quotedPathForLog(denseFile) + " was made from other " +
                               describeInputs({"cameras"}) + " than today's scene: generate it again (the dense " +
                               "dialog proposes \"" + batch.proposedDensePointCloudName().toStdString() + "\")";
      std::vector<std::string> expected;
      if (c.cloudStale) expected.push_back(told);
      EXPECT_EQ(warningLines(run), expected);
      EXPECT_TRUE(run.lines().filter("ERROR - ").isEmpty()) << run.lines().join("\n").toStdString();
      prompts.dialogNames.clear();
    }
  }
}
