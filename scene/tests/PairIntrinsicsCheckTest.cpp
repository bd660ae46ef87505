/*
 * Checks recalcAllIntrinsics on small synthetic surveys through what a FakeSceneHost records:
 * point layers shown, progress reports and clears. A three-photo survey with default options shows
 * no layer, while a two-photo survey with 2000 ground points per photo shows one layer before and
 * one after, of equal size. In both cases the intrinsics and the modified flag stay as they were.
 */
#include "scene/Scene.h"

#include "core/testing/LogCapture.h"
#include "scene/testing/FakeSceneHost.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>

namespace {

using Layers = std::vector<std::pair<std::string, size_t>>;

TEST(PairIntrinsicsCheck, FewConsistentMatchesShowNoLayer) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  Scene scene = survey.startingScene;
  FakeSceneHost host;
  LogCapture log;
  EXPECT_TRUE(scene.recalcAllIntrinsics(survey.features, *survey.matcher));
  EXPECT_TRUE(host.pointLayers.empty());
  // With three photos the host gets three progress reports, counting 0, 1 and 2 out of 3.
  EXPECT_EQ(host.progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
  EXPECT_EQ(host.clearCount, 1);
  EXPECT_FALSE(scene.isModified());
}

TEST(PairIntrinsicsCheck, AWellMatchedPairShowsItsPointsBeforeAndAfter) {
  SyntheticSceneOptions options = smallSceneOptions(2);
  options.groundPointsPerPhoto = 2000;
  options.noisePx = 0.5;
  const SyntheticScene survey = makeSyntheticScene(options);
  Scene scene = survey.startingScene;
  const Intrinsics before = scene.intrinsicsGroups()[0].intrinsics;
  FakeSceneHost host;
  LogCapture log;
  EXPECT_TRUE(scene.recalcAllIntrinsics(survey.features, *survey.matcher));
  ASSERT_EQ(host.pointLayers.size(), 2u);
  EXPECT_EQ(host.pointLayers[0].first, "0 1 before");
  EXPECT_EQ(host.pointLayers[1].first, "0 1 after");
  EXPECT_GE(host.pointLayers[0].second, 1000u);
  EXPECT_EQ(host.pointLayers[0].second, host.pointLayers[1].second);
  EXPECT_TRUE(log.containsPart("INFO - After:  "));
  // Only points are shown: the group's intrinsics still match their starting values to 1e-12.
  EXPECT_TRUE(scene.intrinsicsGroups()[0].intrinsics.approxEqual(before, 1e-12));
  EXPECT_EQ(host.clearCount, 1);
  EXPECT_FALSE(scene.isModified());
}

}  // namespace
