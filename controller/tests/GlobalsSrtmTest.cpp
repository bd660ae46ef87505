// The controller's SRTM and ground-reference commands: forwarded to the
// current batch, with the tiles held once for every batch.
#include "EditingCommandTestSupport.h"

#include "batch/Batch.h"
#include "camera/GeotiffWriter.h"
#include "camera/WorldFile.h"
#include "georef/UtmFrame.h"
#include "products/SrtmGroundModel.h"
#include "scene/Scene.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <memory>

namespace {

// Near 174.8 east, 41.3 south: the tile "srtm_71_21".
const Eigen::Vector3d kSurveyGeodetic(174.8, -41.3, 0);

class GlobalsSrtm : public EditingCommandTest {
 protected:
  void TearDown() override {
    g->batches.clear();
    g->currentBatchIndex = -1;
    EditingCommandTest::TearDown();
  }

  // A batch whose scene lies at the survey in UTM zone 60 south.
  std::shared_ptr<Batch> addBatch() {
    auto batch = std::make_shared<Batch>();
    batch->projectFolder = root() / ("project" + std::to_string(g->batches.size()));
    auto scene = std::make_shared<Scene>();
    auto frame = std::make_shared<UtmFrame>(60, false);
    scene->setOffset(frame->toFrame(kSurveyGeodetic));
    scene->setFrame(frame);
    batch->scene = scene;
    g->batches.push_back(batch);
    return batch;
  }

  // A small stand-in for the tile: 20 x 20 cells of 0.0001 degrees around
  // the survey, heights 50 + column.
  BPath writeTile() {
    const BPath folder = g->worldSrtmBaseFolder / "srtm_71_21";
    std::filesystem::create_directories(folder);
    constexpr int kCells = 20;
    constexpr double kCellDeg = 0.0001;
    cv::Mat heights(kCells, kCells, CV_16SC1);
    for (int r = 0; r < kCells; ++r)
      for (int c = 0; c < kCells; ++c) heights.at<int16_t>(r, c) = int16_t(50 + c);
    const BPath tile = folder / "srtm_71_21.tif";
    EXPECT_TRUE(saveGeotiff(tile, heights, nullptr, nullptr, nullptr, nullptr));
    const double west = kSurveyGeodetic.x() - kCells / 2 * kCellDeg;
    const double north = kSurveyGeodetic.y() + kCells / 2 * kCellDeg;
    EXPECT_TRUE((WorldFile{kCellDeg, 0, 0, -kCellDeg, west + kCellDeg / 2, north - kCellDeg / 2}.write(
        folder / "srtm_71_21.tfw")));
    return tile;
  }
};

TEST_F(GlobalsSrtm, WithoutABatchNothingHappens) {
  writeTile();
  EXPECT_FALSE(g->loadSRTMGroundTile());
  EXPECT_FALSE(g->loadSRTMGroundTileFit());
  EXPECT_FALSE(g->createMatchingSRTMLayer());
  EXPECT_FALSE(g->createMatchingGroundRefLayer());
  g->setGroundReferenceLayer(makeCloud({osg::Vec3(0, 0, 0)}, "reference"));
  EXPECT_TRUE(prompts.questions.empty());
  EXPECT_TRUE(g->layers.empty());
  EXPECT_FALSE(g->srtmGroundModel->tiles()[70][20]);
}

TEST_F(GlobalsSrtm, ATileIsReadOnceForEveryBatch) {
  const BPath tile = writeTile();
  const std::shared_ptr<Batch> first = addBatch();
  const std::shared_ptr<Batch> second = addBatch();

  g->setCurrentBatch(0);
  ASSERT_TRUE(g->loadSRTMGroundTile());
  ASSERT_TRUE(first->srtmLayer);
  EXPECT_EQ(first->groundReferenceLayer, first->srtmLayer);
  EXPECT_EQ(first->srtmLayer->getVertices()->size(), 400u);
  ASSERT_TRUE(g->srtmGroundModel->tiles()[70][20]);

  // The file is gone; the second batch gets the tile already held.
  std::filesystem::remove(tile);
  g->setCurrentBatch(1);
  ASSERT_TRUE(g->loadSRTMGroundTileFit());  // no tie points: the whole tile
  ASSERT_TRUE(second->srtmLayer);
  EXPECT_NE(second->srtmLayer, first->srtmLayer);
  EXPECT_EQ(second->srtmLayer->getVertices()->size(), 400u);
  EXPECT_TRUE(prompts.questions.empty());
  EXPECT_EQ(g->layers.size(), 2u);  // each batch's "SRTM layer"

  // The matches go to the current batch.
  EXPECT_TRUE(g->createMatchingSRTMLayer());
  EXPECT_TRUE(g->createMatchingGroundRefLayer());
  EXPECT_TRUE(second->groundMatchLayer);
  EXPECT_FALSE(first->groundMatchLayer);
}

TEST_F(GlobalsSrtm, AMissingTileIsTheBatchsBox) {
  addBatch();
  g->setCurrentBatch(0);
  prompts.answerQuestion(PromptButton::Ok);
  EXPECT_FALSE(g->loadSRTMGroundTile());
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Can't find SRTM tile");
}

TEST_F(GlobalsSrtm, TheGroundReferenceIsPassedOn) {
  const std::shared_ptr<Batch> batch = addBatch();
  g->setCurrentBatch(0);
  const auto reference = makeCloud({osg::Vec3(0, 0, 0)}, "reference");
  g->setGroundReferenceLayer(reference);
  EXPECT_EQ(batch->groundReferenceLayer, reference);
  g->setGroundReferenceLayer(nullptr);
  EXPECT_EQ(batch->groundReferenceLayer, nullptr);
}

}  // namespace
