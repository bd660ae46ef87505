/*
 * Tests how a Batch turns an SRTM elevation tile into its ground reference layer. A fixture builds
 * a three-camera synthetic scene, points the fake host at an SrtmGroundModel over a temporary
 * folder, and can write a synthetic tile centred on the scene's geodetic origin. The tests load
 * either the whole tile or only the part under the tie points, and derive the shared match layer
 * and the model-height layer from it. They also check the warning boxes and log lines for a
 * missing tile, an unescaped path, a scene without a coordinate frame and a running background
 * process.
 */
#include "batch/Batch.h"

#include "FakeBatchHost.h"
#include "camera/GeotiffWriter.h"
#include "camera/WorldFile.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "core/widgets/BackgroundProcess.h"
#include "layers/results/LayerFeaturePoints.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "products/SrtmGroundModel.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <filesystem>
#include <memory>

namespace {

// A small stand-in for the tile "srtm_71_21": 300 x 300 cells of 0.00003
// degrees (about 2.5 by 3.3 m) around the survey, heights near the
// survey's terrain, with a void every 7th cell.
constexpr int kCells = 300;
// Half the grid is 150 cells of this size, or 0.0045 degrees, so the tile reaches that far either
// side of the centre in both longitude and latitude.
constexpr double kCellDeg = 0.00003;

// Members are built in declaration order, so layerModel exists before pointCloud takes it. SetUp
// must run before writeTile because the tile is placed around centre.
class GroundReference : public TempFolderTest {
 protected:
  void SetUp() override {
    batch.projectFolder = path("project");
    SyntheticSceneOptions options = smallSceneOptions(3);
    options.groundPointsPerPhoto = 150;
    survey = makeSyntheticScene(options);
    batch.scene = std::make_shared<Scene>(survey.trueScene);
    // As in the program: the world offset is the scene's, so the tie-point
    // layer's vertices are relative to it like the SRTM layer's.
    layerModel.setOffset(batch.scene->offset());
    // The batch reaches the model only through host.srtm, so the fixture keeps ownership in model
    // for the whole test.
    model = std::make_unique<SrtmGroundModel>(path("srtm"));
    host.srtm = model.get();
    ASSERT_TRUE(batch.scene->frame());
    // centre holds the scene offset in geodetic terms, with x as longitude and y as latitude, as
    // writeTile uses them.
    centre = batch.scene->frame()->toGeodetic(batch.scene->offset());
  }

  void writeTile() {
    const BPath folder = path("srtm") / "srtm_71_21";
    std::filesystem::create_directories(folder);
    cv::Mat heights(kCells, kCells, CV_16SC1);
    // voids is reset so the count matches only this tile; the tests compare the loaded vertex
    // count with kCells * kCells - voids.
    voids = 0;
    for (int r = 0; r < kCells; ++r)
      for (int c = 0; c < kCells; ++c) {
        // Every seventh cell in row-major order is a void: indices 3, 10, 17 and so on, 12857 of
        // the 90000 cells. The other cells get heights from 45 to 55 in a diagonal pattern.
        const bool isVoid = (r * kCells + c) % 7 == 3;
        voids += isVoid ? 1 : 0;
        heights.at<int16_t>(r, c) = isVoid ? int16_t(-32768) : int16_t(45 + (r + c) % 11);
      }
    ASSERT_TRUE(saveGeotiff(folder / "srtm_71_21.tif", heights, nullptr, nullptr, nullptr, nullptr));
    // The world file gives the centre of the top-left cell, half a cell in from the west and north
    // edges; the negative y step makes rows run southward.
    const double west = centre.x() - kCells / 2 * kCellDeg, north = centre.y() + kCells / 2 * kCellDeg;
    ASSERT_TRUE((WorldFile{kCellDeg, 0, 0, -kCellDeg, west + kCellDeg / 2, north - kCellDeg / 2}.write(
        folder / "srtm_71_21.tfw")));
  }

  size_t vertexCount(const LayerPointCloud& layer) const { return layer.getVertices()->size(); }

  FakeLayerModelHost layerModel;
  FakePointCloudHost pointCloud{layerModel};
  FakeBatchHost host;
  FakeAppController controller{1};
  ScriptedPromptService prompts;
  std::unique_ptr<SrtmGroundModel> model;
  Batch batch;
  SyntheticScene survey;
  Eigen::Vector3d centre;
  int voids = 0;
};

TEST_F(GroundReference, TheTileUnderTheSceneBecomesTheReference) {
  writeTile();
  // Near 174.8 east, 41.3 south: column 70, row 20.
  const SrtmTileIndex tile = SrtmGroundModel::getTileIndex(174.8, -41.3);
  EXPECT_EQ(tile.column, 70);
  EXPECT_EQ(tile.row, 20);
  // The folder and file name use one more than each index, so column 70 and row 20 map to
  // srtm_71_21, the tile writeTile produced.
  EXPECT_EQ(model->getTileFilename(tile), path("srtm") / "srtm_71_21" / "srtm_71_21.tif");

  // With false the whole tile is kept: every non-void cell becomes a vertex, and the new layer is
  // also made the ground reference.
  ASSERT_TRUE(batch.loadSRTMGroundModel(false));
  ASSERT_TRUE(batch.srtmLayer);
  EXPECT_EQ(batch.srtmLayer->getName(), "SRTM layer");
  EXPECT_EQ(vertexCount(*batch.srtmLayer), size_t(kCells * kCells - voids));
  EXPECT_EQ(batch.groundReferenceLayer, batch.srtmLayer);
  ASSERT_EQ(pointCloud.addedLayers.size(), 1u);
  EXPECT_TRUE(pointCloud.addedLayers[0].second);
  // Relative to the offset: the centre cell lies near (0, 0).
  const Bounds all = batch.srtmLayer->getBounds2d();
  EXPECT_TRUE(all.minX < 0 && all.maxX > 0 && all.minY < 0 && all.maxY > 0);

  // Fitted: only cells inside the tie points' extent.
  batch.updateSfmLayer();
  ASSERT_TRUE(batch.sfmLayer);
  const Bounds scene = batch.sfmLayer->getBounds2d();
  // Loading with true replaces srtmLayer with one holding only the cells inside the tie-point
  // layer's 2D bounds, which must be a non-empty, strictly smaller set than the full tile.
  ASSERT_TRUE(batch.loadSRTMGroundModel(true));
  const size_t fitted = vertexCount(*batch.srtmLayer);
  EXPECT_GT(fitted, 0u);
  EXPECT_LT(fitted, size_t(kCells * kCells - voids));
  for (const osg::Vec3& v : *batch.srtmLayer->getVertices()) {
    // The 1e-3 margin allows for float rounding of the vertices against the bounds.
    EXPECT_GE(v.x(), scene.minX - 1e-3);
    EXPECT_LE(v.x(), scene.maxX + 1e-3);
    EXPECT_GE(v.y(), scene.minY - 1e-3);
    EXPECT_LE(v.y(), scene.maxY + 1e-3);
  }
  EXPECT_TRUE(prompts.questions.empty());
}

TEST_F(GroundReference, MatchLayersAndTheReference) {
  writeTile();
  ASSERT_TRUE(batch.loadSRTMGroundModel(false));
  // The reference match first names the shared match layer.
  ASSERT_TRUE(batch.createMatchingGroundRefLayer());
  ASSERT_TRUE(batch.groundMatchLayer);
  EXPECT_EQ(batch.groundMatchLayer->getName(), "Ground match layer");
  // match keeps the layer made by the reference match, so the checks below show the SRTM match
  // reuses that same object rather than creating a new one.
  const std::shared_ptr<LayerPointCloud> match = batch.groundMatchLayer;
  ASSERT_TRUE(batch.createMatchingSRTMLayer());
  EXPECT_EQ(batch.groundMatchLayer, match);
  EXPECT_EQ(batch.groundMatchLayer->getName(), "Ground match layer");

  // "SRTM layer2": the matched points at the model's own heights, yellow.
  ASSERT_TRUE(batch.srtmHeightLayer);
  EXPECT_EQ(batch.srtmHeightLayer->getName(), "SRTM layer2");
  const osg::Vec3Array& matched = *batch.groundMatchLayer->getVertices();
  const osg::Vec3Array& heights = *batch.srtmHeightLayer->getVertices();
  ASSERT_EQ(heights.size(), matched.size());
  ASSERT_GT(heights.size(), 0u);
  for (size_t i = 0; i < heights.size(); ++i) {
    EXPECT_EQ(heights[i].x(), matched[i].x());
    // Each matched vertex is shifted back by the scene offset and converted to longitude and
    // latitude to look up the model height it should carry; x is compared exactly because only z
    // changes.
    const Eigen::Vector3d world = Eigen::Vector3d(matched[i].x(), matched[i].y(), matched[i].z()) + batch.scene->offset();
    const Eigen::Vector3d geodetic = batch.scene->frame()->toGeodetic(world);
    EXPECT_NEAR(heights[i].z(), model->getHeight(geodetic.x(), geodetic.y()), 1e-3);
    // Every written height is between 45 and 55 and voids hold -32768, so this check fails if a
    // void value reaches the layer.
    EXPECT_GE(heights[i].z(), 0.f);
  }
  const osg::Vec4ubArray* colours = batch.srtmHeightLayer->getBackupColors();
  ASSERT_TRUE(colours);
  for (const osg::Vec4ub& c : *colours) EXPECT_EQ(c, osg::Vec4ub(255, 255, 0, 255));

  // An empty reference: false, and matching fails after it.
  EXPECT_FALSE(batch.setGroundReferenceLayer(nullptr));
  EXPECT_FALSE(batch.groundReferenceLayer);
  EXPECT_FALSE(batch.createMatchingGroundRefLayer());
  EXPECT_TRUE(batch.setGroundReferenceLayer(batch.srtmLayer));
}

TEST_F(GroundReference, AMissingTileShowsItsBoxEveryTime) {
  // A chosen reference layer is set before the failed loads and must survive them unchanged.
  const std::shared_ptr<LayerSimpleGeometry> chosen = std::make_shared<LayerPointCloud>(true, true, false, true);
  batch.setGroundReferenceLayer(chosen);
  // There is one scripted Ok per expected box, because each failed load shows a new box rather
  // than only the first one.
  prompts.answerQuestion(PromptButton::Ok);
  prompts.answerQuestion(PromptButton::Ok);
  EXPECT_FALSE(batch.loadSRTMGroundModel(174.8, -41.3, false));
  EXPECT_FALSE(batch.loadSRTMGroundModel(174.8, -41.3, false));
  ASSERT_EQ(prompts.questions.size(), 2u);
  for (const PromptQuestion& box : prompts.questions) {
    EXPECT_EQ(box.title, "Can't find SRTM tile");
    EXPECT_EQ(box.icon, PromptQuestion::Icon::Warning);
    EXPECT_TRUE(box.text.startsWith("<p>Can't find the required SRTM tile data file: </br>"));
    EXPECT_TRUE(box.text.contains(QString::fromStdString((path("srtm") / "srtm_71_21" / "srtm_71_21.tif").string())));
  }
  EXPECT_FALSE(batch.srtmLayer);
  EXPECT_EQ(batch.groundReferenceLayer, chosen);
  EXPECT_FALSE(batch.createMatchingSRTMLayer());

  // Beyond 60 degrees of latitude there is no tile either.
  prompts.answerQuestion(PromptButton::Ok);
  // Latitude 70 lies beyond 60 degrees, so no tile applies; the same box title appears, answered
  // by the third scripted Ok.
  EXPECT_FALSE(batch.loadSRTMGroundModel(10, 70, false));
  EXPECT_EQ(prompts.questions.back().title, "Can't find SRTM tile");
}

TEST_F(GroundReference, TheTilePathIsEscapedInTheBox) {
  // The folder name contains <, > and &, and it must appear HTML-escaped because the box text is
  // HTML.
  SrtmGroundModel odd(path("a<b>&c"));
  host.srtm = &odd;
  prompts.answerQuestion(PromptButton::Ok);
  EXPECT_FALSE(batch.loadSRTMGroundModel(174.8, -41.3, false));
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_TRUE(prompts.questions[0].text.contains("a&lt;b&gt;&amp;c"));
  EXPECT_FALSE(prompts.questions[0].text.contains("a<b>"));
}

TEST_F(GroundReference, WithoutAFrameOrWhileAStepRuns) {
  // With the frame removed, both overloads fail and each shows one box, answered by the two
  // scripted Oks; only the first box's title and text are checked.
  batch.scene->setFrame(nullptr);
  prompts.answerQuestion(PromptButton::Ok);
  prompts.answerQuestion(PromptButton::Ok);
  EXPECT_FALSE(batch.loadSRTMGroundModel(true));
  EXPECT_FALSE(batch.loadSRTMGroundModel(174.8, -41.3, false));
  ASSERT_EQ(prompts.questions.size(), 2u);
  EXPECT_EQ(prompts.questions[0].title, "Can't perform action");
  EXPECT_EQ(prompts.questions[0].text, "The project requires a coordinate frame to perfrom this action");
  EXPECT_FALSE(batch.srtmLayer);

  // Holding a background process makes the three ground-reference actions refuse to start; each
  // logs the same warning, hence the count of three.
  controller.holdBackgroundProcess(new BackgroundProcess);
  LogCapture log;
  EXPECT_FALSE(batch.loadSRTMGroundModel(false));
  EXPECT_FALSE(batch.createMatchingSRTMLayer());
  EXPECT_FALSE(batch.createMatchingGroundRefLayer());
  EXPECT_EQ(log.lines().filter("WARN - Another background process is already running").size(), 3);
}

}  // namespace
