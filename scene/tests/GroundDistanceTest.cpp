#include "core/testing/LogCapture.h"
#include "scene/CameraToGroundDistance.h"
#include "scene/Scene.h"

#include "ExportFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace exports;

using Lookup = std::vector<std::vector<std::pair<size_t, size_t>>>;

TEST(CameraToFeatureViewLookup, ListsEachCamerasViewsInOrder) {
  Scene scene;
  scene.intrinsicsGroups().push_back(lens(1000, 1000));
  for (int i = 0; i < 3; ++i) scene.cameras().push_back(camera("p.jpg", Eigen::Matrix3d::Identity(), {0, 0, 0}, i == 0));
  scene.tiePoints() = {tiePoint({0, 0, 1}, {view(2, 0, 0, 0), view(0, 0, 0, 0)})};
  Lookup lookup{{{7, 7}}, {{7, 7}}, {{7, 7}}, {{7, 7}}};
  LogCapture log;
  scene.buildCameraToFeatureViewLookup(lookup);
  EXPECT_EQ(lookup, (Lookup{{{0, 1}}, {}, {{0, 0}}}));
  EXPECT_TRUE(log.containsPart("INFO - buildCameraToFeatureViewLookup took "));
}

// Four estimated cameras at the origin looking along +z whose tie points
// have median depths 100, 110, 120 and 200; a fifth camera, not estimated,
// sees a point at depth 5. Camera 0 is 4000 pixels wide, group 0 has
// fx 4000.
Scene depthScene() {
  Scene scene;
  scene.intrinsicsGroups().push_back(lens(4000, 4000));
  for (int i = 0; i < 5; ++i)
    scene.cameras().push_back(camera("p.jpg", Eigen::Matrix3d::Identity(), {0, 0, 0}, i < 4));
  const std::vector<std::vector<double>> depths{{90, 100, 110}, {110}, {100, 120, 140}, {150, 250}, {5}};
  for (size_t c = 0; c < depths.size(); ++c)
    for (double depth : depths[c]) scene.tiePoints().push_back(tiePoint({1, 2, depth}, {view(c, 0, 0, 0)}));
  return scene;
}

TEST(CameraToGroundDistance, MediansOfTheCamerasMedianDepths) {
  LogCapture log;
  CameraToGroundDistance distance;
  depthScene().calcCameraToGroundDistance(distance);
  EXPECT_EQ(distance.minimumDistanceM, 100);
  EXPECT_EQ(distance.maximumDistanceM, 200);
  EXPECT_EQ(distance.medianDistanceM, 115);
  EXPECT_EQ(distance.widthToFocalRatio, 1);
  EXPECT_EQ(distance.medianGroundWidthM, 115);
  EXPECT_EQ(distance.medianGroundResolutionM, 0.02875);
  EXPECT_EQ(distance.placedCameras, 4u);
  EXPECT_TRUE(log.contains("INFO - Camera to ground distance range 100 - 200, median = 115"));
  EXPECT_TRUE(log.contains("INFO - Median ground width = 115. Median ground res = 0.02875"));
  EXPECT_FALSE(log.containsPart("WARN"));
}

// An estimated camera that sees no tie point (left without views by the
// cleaning) has no distance: it neither lowers the range to 0 nor moves the
// median. With no placed camera at all every distance is 0.
TEST(CameraToGroundDistance, OnlyCamerasThatSeeTiePointsCount) {
  Scene scene = depthScene();
  for (int i = 0; i < 3; ++i) scene.cameras().push_back(camera("p.jpg", Eigen::Matrix3d::Identity(), {0, 0, 0}, true));
  CameraToGroundDistance distance;
  scene.calcCameraToGroundDistance(distance);
  EXPECT_EQ(distance.placedCameras, 4u);
  EXPECT_EQ(distance.minimumDistanceM, 100);
  EXPECT_EQ(distance.maximumDistanceM, 200);
  EXPECT_EQ(distance.medianDistanceM, 115);

  scene.tiePoints().clear();
  scene.calcCameraToGroundDistance(distance);
  EXPECT_EQ(distance.placedCameras, 0u);
  EXPECT_EQ(distance.minimumDistanceM, 0);
  EXPECT_EQ(distance.maximumDistanceM, 0);
  EXPECT_EQ(distance.medianDistanceM, 0);
}

TEST(CameraToGroundDistance, SeveralGroupsWarnThatOnlyTheFirstCounts) {
  Scene scene = depthScene();
  scene.intrinsicsGroups().push_back(lens(2000, 2000));
  scene.cameras()[1].intrinsicsGroup = 1;
  LogCapture log;
  CameraToGroundDistance distance;
  scene.calcCameraToGroundDistance(distance);
  EXPECT_TRUE(log.contains("WARN - Only showing results for first intrinsics group"));
  EXPECT_EQ(distance.medianDistanceM, 115);
  EXPECT_EQ(distance.widthToFocalRatio, 1);
}

TEST(CameraToGroundDistance, WithoutEstimatedCamerasEverythingButTheRatioIsZero) {
  Scene scene = depthScene();
  for (SceneCamera& camera : scene.cameras()) camera.estimated = false;
  CameraToGroundDistance distance;
  distance.minimumDistanceM = distance.maximumDistanceM = 1;
  scene.calcCameraToGroundDistance(distance);
  EXPECT_EQ(distance.minimumDistanceM, 0);
  EXPECT_EQ(distance.maximumDistanceM, 0);
  EXPECT_EQ(distance.medianDistanceM, 0);
  EXPECT_EQ(distance.widthToFocalRatio, 1);
  EXPECT_EQ(distance.medianGroundWidthM, 0);
  EXPECT_EQ(distance.medianGroundResolutionM, 0);
}

TEST(CameraToGroundDistance, WhatCannotBeComputedStaysAsItWas) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> change;
    bool distanceLogged;
  };
  const Case cases[] = {
      {"no cameras", [](Scene& s) { s.cameras().clear(); }, false},
      {"no group", [](Scene& s) { s.intrinsicsGroups().clear(); }, true},
      {"width 0", [](Scene& s) { s.cameras()[0].imageWidth = 0; }, true},
      {"focal length 0", [](Scene& s) { s.intrinsicsGroups()[0].intrinsics.focalX = 0; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene = depthScene();
    c.change(scene);
    CameraToGroundDistance distance;
    distance.minimumDistanceM = distance.maximumDistanceM = 7;
    distance.medianDistanceM = distance.widthToFocalRatio = distance.medianGroundWidthM =
        distance.medianGroundResolutionM = 7;
    LogCapture log;
    scene.calcCameraToGroundDistance(distance);
    if (c.distanceLogged) {
      EXPECT_EQ(distance.minimumDistanceM, 100);
      EXPECT_EQ(distance.medianDistanceM, 115);
    } else {
      EXPECT_EQ(distance.minimumDistanceM, 0);
      EXPECT_EQ(distance.maximumDistanceM, 0);
      EXPECT_EQ(distance.medianDistanceM, 7);
    }
    EXPECT_EQ(log.containsPart("Camera to ground distance range"), c.distanceLogged);
    EXPECT_FALSE(log.containsPart("Median ground width"));
    EXPECT_EQ(distance.widthToFocalRatio, 7);
    EXPECT_EQ(distance.medianGroundWidthM, 7);
    EXPECT_EQ(distance.medianGroundResolutionM, 7);
  }
}

}  // namespace
