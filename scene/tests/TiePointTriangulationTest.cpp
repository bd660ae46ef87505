#include "scene/Scene.h"

#include "core/testing/LogCapture.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>

namespace {

// A noise-free strip of `cameras` photos with the given lenses.
SyntheticScene noiseFreeStrip(int cameras, std::vector<Intrinsics> lenses = {syntheticIntrinsics()}) {
  SyntheticSceneOptions options = smallSceneOptions(cameras);
  options.groups = std::move(lenses);
  return makeSyntheticScene(options);
}

Eigen::Vector3d truePosition(const SyntheticScene& survey, size_t tiePoint) {
  return survey.trueScene.tiePoints()[tiePoint].position;
}

// The tie point with only its first `views` views.
TiePoint withViews(TiePoint point, size_t views) {
  point.views.resize(views);
  return point;
}

TEST(TiePointTriangulation, TwoRaysThatMeetGiveTheirIntersection) {
  const SyntheticScene survey = noiseFreeStrip(2, {syntheticIntrinsics(1000, 1000, 750, 0.0)});
  Scene scene = survey.trueScene;
  ASSERT_GT(scene.tiePoints().size(), 100u);
  for (size_t i = 0; i < scene.tiePoints().size(); ++i) {
    ASSERT_EQ(scene.tiePoints()[i].views.size(), 2u);
    scene.tiePoints()[i].position = Eigen::Vector3d(1, 2, 3);
    scene.triangulatePoint(i);
    EXPECT_LT((scene.tiePoints()[i].position - truePosition(survey, i)).norm(), 1e-8) << i;
  }
  EXPECT_FALSE(scene.isModified());

  // Moving a camera moves the point: 1 m along the baseline at about 100 m
  // range shifts it by metres.
  scene.cameras()[1].setCentre(scene.cameras()[1].getCentre() + Eigen::Vector3d(1, 0, 0));
  scene.triangulatePoint(0);
  EXPECT_GT((scene.tiePoints()[0].position - truePosition(survey, 0)).norm(), 0.5);
}

TEST(TiePointTriangulation, ThreeNoiseFreeViewsGiveTheTwoViewMidpoint) {
  const SyntheticScene survey = noiseFreeStrip(3, {syntheticIntrinsics(1000, 1000, 750, 0.0)});
  Scene scene = survey.trueScene;
  size_t threeView = 0;
  for (size_t i = 0; i < scene.tiePoints().size(); ++i) {
    if (scene.tiePoints()[i].views.size() != 3) continue;
    ++threeView;
    const TiePoint full = scene.tiePoints()[i];
    scene.tiePoints()[i] = withViews(full, 2);
    scene.triangulatePoint(i);
    const Eigen::Vector3d midpoint = scene.tiePoints()[i].position;
    scene.tiePoints()[i] = full;
    scene.tiePoints()[i].position.setZero();
    scene.triangulatePoint(i);
    const Eigen::Vector3d linear = scene.tiePoints()[i].position;
    const double range = (midpoint - scene.cameras()[full.views[0].camera].getCentre()).norm();
    EXPECT_LT((linear - midpoint).norm(), 1e-9 * range) << i;
  }
  EXPECT_GT(threeView, 100u);
}

TEST(TiePointTriangulation, ReTriangulateTakesTheViewBand) {
  // Tie points of 1, 2, 3 and 4 views, all moved away from their places.
  const SyntheticScene survey = noiseFreeStrip(4);
  Scene base = survey.trueScene;
  std::vector<TiePoint> points;
  std::vector<Eigen::Vector3d> truth;
  for (size_t views = 1; views <= 4; ++views) {
    for (size_t i = 0; i < base.tiePoints().size(); ++i) {
      if (base.tiePoints()[i].views.size() < views) continue;
      points.push_back(withViews(base.tiePoints()[i], views));
      truth.push_back(base.tiePoints()[i].position);
      break;
    }
  }
  ASSERT_EQ(points.size(), 4u);
  const Eigen::Vector3d away(7, 7, 7);
  for (TiePoint& point : points) point.position = away;
  base.tiePoints() = points;

  struct Case {
    size_t minViews, maxViews;
    std::vector<bool> moved;  // per tie point of 1..4 views
  };
  const Case cases[] = {
      {2, 3, {false, true, false, false}},
      {2, 9999999, {false, true, true, true}},
      {3, 4, {false, false, true, false}},
      {5, 6, {false, false, false, false}},  // none qualifies: still modified
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minViews << ", " << c.maxViews);
    Scene scene = base;
    scene.setModified(false);
    EXPECT_EQ(scene.reTriangulateFeaturePoints(c.minViews, c.maxViews), 4u);
    EXPECT_TRUE(scene.isModified());
    for (size_t i = 0; i < 4; ++i) {
      const Eigen::Vector3d& position = scene.tiePoints()[i].position;
      if (c.moved[i])
        EXPECT_LT((position - truth[i]).norm(), 1e-5) << i;
      else
        EXPECT_EQ(position, away) << i;
    }
  }

  // A band that takes in a one-view point warns and leaves it.
  Scene scene = base;
  LogCapture log;
  scene.reTriangulateFeaturePoints(0, 2);
  EXPECT_TRUE(log.contains("WARN - Cannot triangulate a point from 1 views"));
  EXPECT_EQ(scene.tiePoints()[0].position, away);
}

TEST(TiePointTriangulation, EachViewUsesItsOwnGroup) {
  // Alternate photos use lenses of different k1; the corners of the photos
  // are displaced by several pixels between the two.
  const std::vector<Intrinsics> lenses = {syntheticIntrinsics(1000, 1000, 750, -0.05),
                                          syntheticIntrinsics(1000, 1000, 750, -0.1)};
  const SyntheticScene survey = noiseFreeStrip(3, lenses);
  Scene scene = survey.trueScene;
  ASSERT_NE(scene.cameras()[0].intrinsicsGroup, scene.cameras()[1].intrinsicsGroup);

  // The same scene with both groups given the first lens.
  Scene oneLens = scene;
  oneLens.intrinsicsGroups()[1].intrinsics = lenses[0];

  size_t tested = 0;
  double largestError = 0, largestOneLensError = 0;
  for (size_t i = 0; i < scene.tiePoints().size(); ++i) {
    const size_t views = scene.tiePoints()[i].views.size();
    scene.triangulatePoint(i);
    oneLens.triangulatePoint(i);
    largestError = std::max(largestError, (scene.tiePoints()[i].position - truePosition(survey, i)).norm());
    largestOneLensError =
        std::max(largestOneLensError, (oneLens.tiePoints()[i].position - truePosition(survey, i)).norm());
    tested += views >= 2;
  }
  EXPECT_GT(tested, 100u);
  // Five fixed-point steps of the undistortion leave some hundredths of a
  // millimetre at the corners; the wrong lens is off by metres.
  EXPECT_LT(largestError, 1e-4);
  EXPECT_GT(largestOneLensError, 0.5);
}

}  // namespace
