/*
 * Exercises the scene's read-only tie-point queries on small hand-built scenes: the camera-to-view
 * lookup, low-angle and high-error feature lists, per-camera error statistics, and the debug
 * statistics log. HandMadeScene places cameras and adds points seen by chosen cameras. Image
 * points are then shifted by whole pixels so each expected error can be worked out by hand.
 */
#include "HandMadeScene.h"

#include "core/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double radiansPerDegree = M_PI / 180.0;

// Each lookup entry is a (tie point, view index) pair. Point 0's views are cameras {2, 0}, so
// camera 0 gets (0, 1). Camera 1 is not estimated but still has its entry.
TEST(TiePointQueries, TheLookupListsEveryCamerasViews) {
  HandMadeScene s(3);
  s.place(1, {1, 0, 0});
  s.place(2, {2, 0, 0});
  s.scene.cameras()[1].estimated = false;
  s.addPoint({1, 0, 10}, {2, 0});
  s.addPoint({1, 0, 10}, {1, 2});
  LogCapture log;
  CameraToFeatureViewLookup lookup;
  s.scene.buildCameraToFeatureViewLookup(lookup);
  using Pairs = std::vector<std::pair<size_t, size_t>>;
  ASSERT_EQ(lookup.size(), 3u);
  EXPECT_EQ(lookup[0], (Pairs{{0, 1}}));
  EXPECT_EQ(lookup[1], (Pairs{{1, 0}}));
  EXPECT_EQ(lookup[2], (Pairs{{0, 0}, {1, 1}}));
  EXPECT_TRUE(log.containsPart("INFO - buildCameraToFeatureViewLookup took "));
}

TEST(TiePointQueries, LowAngleFeaturesAreThoseWhoseRaysAreNearlyParallel) {
  // A point at the origin and rays leaving it at chosen angles in the x-z plane.
  HandMadeScene s(4);
  // A camera 100 units from the origin, tilted by angle from straight above it in the x-z plane.
  const auto ray = [](double angle) { return Eigen::Vector3d(100 * std::sin(angle * radiansPerDegree), 0, -100 * std::cos(angle * radiansPerDegree)); };
  s.place(0, ray(0));
  s.place(1, ray(0.5));
  s.place(2, ray(179.5));
  s.place(3, ray(90));
  s.addPoint({0, 0, 0}, {0, 1});  // 0.5 degrees
  s.addPoint({0, 0, 0}, {0, 2});  // 179.5 degrees
  s.addPoint({0, 0, 0}, {0, 3});  // 90 degrees
  s.addPoint({0, 0, 0}, {3});     // a single view
  s.addPoint({0, 0, 0}, {0, 1, 3});  // one wide pair
  std::vector<size_t> low = {7};
  // The output is replaced, not appended to. With a 1 degree limit, points 0 and 1 count as low:
  // rays at 179.5 degrees are nearly parallel too. Point 3 has a single view. Point 4 is not low,
  // because its pair of cameras 0 and 3 is 90 degrees apart.
  s.scene.getLowAngleFeatures(low, 1);
  EXPECT_EQ(low, (std::vector<size_t>{0, 1, 3}));
}

TEST(TiePointQueries, HighErrorFeaturesExceedTheLimitStrictly) {
  HandMadeScene s(2);
  s.place(1, {1, 0, 0});
  // On camera 0's axis: it projects exactly to the principal point.
  s.addPoint({0, 0, 10}, {0, 1});
  s.scene.tiePoints()[0].views[0].imagePoint.x() += 2.0;  // exactly 2 px off
  s.addPoint({0, 0, 10}, {0, 1});
  s.scene.tiePoints()[1].views[0].imagePoint.x() += 2.5;
  s.scene.tiePoints()[1].views[1].imagePoint.y() += 3.0;
  s.addPoint({0, 0, 10}, {0, 1});
  std::vector<size_t> high = {9};
  // Unlike the low-angle query, this one appends, so the 9 stays. Point 0 is exactly at the limit
  // and is left out.
  s.scene.getHighErrorFeatures(high, 2.0);
  EXPECT_EQ(high, (std::vector<size_t>{9, 1}));
}

TEST(TiePointQueries, CameraErrorStatsCountViewsAndAverageTheirErrors) {
  HandMadeScene s(3);  // camera 2 has no views
  s.place(1, {1, 0, 0});
  s.addPoint({0, 0, 10}, {0, 1});
  s.addPoint({0.5, 0, 10}, {0, 1});
  s.scene.tiePoints()[1].views[0].imagePoint.x() += 3.0;
  std::vector<double> errors = {9, 9, 9, 9};
  std::vector<size_t> counts;
  // Both outputs are sized to the camera count. Camera 0's errors are 0 and 3, which average to
  // 1.5. Camera 2 has no views and reports 0 rather than dividing by zero.
  s.scene.getCameraErrorStats(errors, counts);
  EXPECT_EQ(counts, (std::vector<size_t>{2, 2, 0}));
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NEAR(errors[0], 1.5, 1e-9);
  EXPECT_NEAR(errors[1], 0.0, 1e-9);
  EXPECT_EQ(errors[2], 0.0);
}

TEST(TiePointQueries, CameraStatsAreDebugLinesOfEstimatedCameras) {
  HandMadeScene s(5);  // camera 4 has no views
  s.place(1, {1, 0, 0});
  s.place(2, {0, 0, 20});  // the points lie behind it
  s.scene.cameras()[3].estimated = false;
  s.addPoint({0, 0, 10}, {0, 1, 3});
  s.addPoint({0.5, 0, 10}, {0, 1});
  s.scene.tiePoints()[1].views[0].imagePoint.x() += 3.0;
  s.scene.tiePoints()[0].views.push_back(s.scene.tiePoints()[0].views[0]);
  s.scene.tiePoints()[0].views.back().camera = 2;
  {
    LogCapture log;
    s.scene.printCameraStats();
    // At the default log level the statistics produce no lines.
    EXPECT_TRUE(log.lines().isEmpty());
  }
  const int threshold = currentLogLevel;
  currentLogLevel = static_cast<int>(LogLevel::Debug);
  LogCapture log;
  s.scene.printCameraStats();
  // The level is restored before any check, so a failure cannot leave later tests logging at debug
  // level.
  currentLogLevel = threshold;
  // Camera 3 is skipped because it is not estimated, and camera 4 is listed with no views. Camera
  // 2 sits above the point, so its one view counts as behind.
  EXPECT_EQ(log.lines().join("\n").toStdString(), (QStringList{"DEBUG - Camera 0 can see 2 points, mean error = 1.5 and 0 are behind the camera",
                                      "DEBUG - Camera 1 can see 2 points, mean error = 0 and 0 are behind the camera",
                                      "DEBUG - Camera 2 can see 1 points, mean error = 0 and 1 are behind the camera",
                                      "DEBUG - Camera 4 can see 0 points, mean error = 0 and 0 are behind the camera"}).join("\n").toStdString());
}

}  // namespace
