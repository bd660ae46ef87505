#include "scene/Scene.h"

#include "GrowthFixtures.h"
#include "core/LoggingOptions.h"
#include "core/SfmOptions.h"
#include "core/testing/LogCapture.h"
#include "scene/ReconstructionGrowth.h"
#include "scene/testing/FakeSceneHost.h"
#include "scene/testing/RecordingPreFilter.h"
#include "scene/testing/SyntheticFeatureMatcher.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// A noise-free strip of which only the cameras 2, 3 and 4 are estimated,
// with the tie points they see.
struct GrowthSetup {
  SyntheticScene survey;
  Scene scene;
  std::vector<ImageFeaturesPtr> features;
  std::shared_ptr<SyntheticFeatureMatcher> table;

  explicit GrowthSetup(int cameras) : survey(makeSyntheticScene(smallSceneOptions(cameras))) {
    scene = survey.trueScene;
    keepOnlyCameras(scene, [](size_t camera) { return camera >= 2 && camera <= 4; });
    features = survey.features;
    table = copyMatchTable(*survey.matcher);
  }

  // The candidate's match sum becomes `sum`: its own half of the table holds
  // that many entries (of features it does not have) to camera 2. The other
  // half, which links it to the tie points, stays.
  void setMatchSum(size_t camera, size_t sum) {
    for (size_t j = 0; j < table->getNumImages(); ++j) table->getPairMatches(camera, j).clear();
    for (size_t k = 0; k < sum; ++k) table->getPairMatches(camera, 2)[1000000 + k] = {0.5f, k};
  }
  // The photo's features trade places: no pose explains its matches.
  void scramble(size_t camera) {
    auto list = std::make_shared<ImageFeatures>(*features[camera]);
    for (size_t i = 0; i < list->size(); ++i) {
      (*list)[i].x = (*features[camera])[(i * 7 + 1) % list->size()].x;
      (*list)[i].y = (*features[camera])[(i * 7 + 1) % list->size()].y;
    }
    features[camera] = list;
  }
  int grow(CameraMask& placed, const SfmOptions& options = SfmOptions()) {
    return scene.findNewTiePoints(features, *table, placed, 300, options, LoggingOptions(), nullptr);
  }
};

bool tried(const LogCapture& log, size_t camera) {
  return log.containsPart(QString("INFO - Camera %1 has ").arg(camera));
}

// Candidates 1, 5, 0 and 6 around the estimated cameras 2 to 4, with set
// match sums; a scrambled photo fails its PnP.
TEST(NewTiePoints, CandidatesBelowTheCutOffAreNotTriedOnceACameraIsPlaced) {
  struct Case {
    const char* name;
    size_t sums[4];  // of cameras 1, 5, 0, 6
    bool scrambleFirst;
    std::vector<size_t> tried, notTried, placed;
  };
  const Case cases[] = {
      {"1000 placed, then 299", {1000, 299, 0, 0}, false, {1}, {5}, {1}},
      {"1000 fails, 299 is tried", {1000, 299, 0, 0}, true, {1, 5}, {}, {5}},
      // The second (500) is placed: the cut-off becomes 150.
      {"1000 fails, 500 placed", {1000, 500, 160, 140}, true, {1, 5, 0}, {6}, {5}},
  };
  FakeSceneHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrowthSetup setup(7);
    if (c.scrambleFirst) setup.scramble(1);
    const size_t cameras[] = {1, 5, 0, 6};
    for (size_t i = 0; i < 4; ++i) setup.setMatchSum(cameras[i], c.sums[i]);
    CameraMask placed;
    LogCapture log;
    const int count = setup.grow(placed);
    for (const size_t camera : c.tried) EXPECT_TRUE(tried(log, camera)) << camera;
    for (const size_t camera : c.notTried) EXPECT_FALSE(tried(log, camera)) << camera;
    EXPECT_GE(count, 1);
    EXPECT_FALSE(placed[1] && c.scrambleFirst);
    for (const size_t camera : c.placed) {
      EXPECT_TRUE(placed[camera]) << camera;
      EXPECT_TRUE(setup.scene.cameras()[camera].estimated) << camera;
    }
    EXPECT_EQ(size_t(count), size_t(std::count(placed.begin(), placed.end(), true)));
    EXPECT_TRUE(log.contains("INFO - Find new tie points"));
    EXPECT_TRUE(log.containsPart("INFO - Find new tie points - Done: "));
  }
}

TEST(NewTiePoints, NoCandidateChangesNothing) {
  GrowthSetup setup(6);
  SfmOptions options;
  options.min_inliers = 1000000;
  CameraMask placed = {true};
  const size_t tiePoints = setup.scene.tiePoints().size();
  LogCapture log;
  EXPECT_EQ(setup.grow(placed, options), 0);
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
  EXPECT_FALSE(setup.scene.isModified());
  EXPECT_EQ(placed, CameraMask(6, false));
  EXPECT_EQ(setup.scene.tiePoints().size(), tiePoints);
}

TEST(NewTiePoints, ThreeCamerasPlacedInOneCallAreMatchedOncePerPair) {
  FakeSceneHost host;
  GrowthSetup setup(6);
  RecordingPreFilter filter;
  setup.table->addPreFilter(filter);
  CameraMask placed;
  LogCapture log;
  ASSERT_EQ(setup.grow(placed), 3);
  EXPECT_EQ(placed, (CameraMask{true, true, false, false, false, true}));
  EXPECT_TRUE(setup.scene.isModified());
  EXPECT_EQ(setup.scene.getNumEstimatedCameras(), 6u);

  std::set<RecordingPreFilter::Pair> unordered;
  for (const auto& [a, b] : filter.askedPairs()) {
    EXPECT_TRUE(unordered.emplace(std::min(a, b), std::max(a, b)).second) << a << " " << b;
  }
  // Every placed camera with every other estimated camera.
  EXPECT_EQ(unordered.size(), 12u);
  for (const TiePoint& point : setup.scene.tiePoints()) EXPECT_GE(point.views.size(), 2u);
  // The placed cameras sit at their true poses.
  for (const size_t camera : {size_t(0), size_t(1), size_t(5)}) {
    const Eigen::Vector3d error =
        setup.scene.cameras()[camera].getCentre() - setup.survey.trueScene.cameras()[camera].getCentre();
    EXPECT_LT(error.norm(), 1e-3) << camera;
  }
}

}  // namespace
