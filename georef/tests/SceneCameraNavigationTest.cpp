/*
 * Tests setCameraFromNavigationLog, which copies one entry of a NavigationLogGps into a
 * SceneCamera. The entry's position becomes the location prior, and its longitude, latitude,
 * accuracy, rotation, speed, direction, ellipsoid elevation and UTC time become the camera's
 * navigation reading. The label and translation are kept and the refined location is cleared. An
 * entry with nothing set clears every flag, and a null log leaves the camera untouched.
 */
#include "georef/SceneCameraNavigation.h"

#include "camera/SceneCamera.h"
#include "georef/NavigationLogGps.h"

#include <gtest/gtest.h>

namespace {

// Every field the copy may touch gets a value unlike the log's, so each copied, cleared or kept
// field shows in the checks.
SceneCamera cameraWithEverything() {
  SceneCamera camera;
  camera.label = "kept";
  camera.translation = {1, 2, 3};
  camera.initLocationEstimate = {9, 9, 9};
  camera.hasInitLocationEstimate = true;
  camera.refinedLocation = {8, 8, 8};
  camera.hasRefinedLocation = true;
  camera.navigation.speed = 99;
  camera.navigation.hasSpeed = true;
  return camera;
}

TEST(SceneCameraNavigation, CopiesOneEntryIntoTheCameraRecord) {
  NavigationLogGps log;
  log.addEntry({100, 200, 30}, "a.jpg", {0.5, 0.5, 2});
  // A second entry holding only the invalid and unset sentinels, with no setter called for it.
  log.addEntry(invalidPosition, BPath(), unsetPositionError);
  log.setLongitude(0, 174.8);
  log.setLatitude(0, -41.3);
  log.setSpeed(0, 12);
  log.setDirection(0, 270);
  log.setEllipsoidElevation(0, 55);
  const boost::posix_time::ptime time(boost::gregorian::date(2015, 6, 1), boost::posix_time::hours(10));
  log.setUtcTime(0, time);
  log.rotations.assign(2, Eigen::Matrix3d::Identity());
  log.rotations[0](0, 1) = 0.5;

  SceneCamera camera = cameraWithEverything();
  setCameraFromNavigationLog(camera, &log, 0);
  EXPECT_TRUE(camera.hasInitLocationEstimate);
  EXPECT_EQ(camera.initLocationEstimate, Eigen::Vector3d(100, 200, 30));
  EXPECT_FALSE(camera.hasRefinedLocation);
  const NavigationReading& r = camera.navigation;
  EXPECT_TRUE(r.hasGpsReading);
  // Longitude and latitude come from the setters, and the height 30 comes from the entry's
  // position.
  EXPECT_EQ(r.gpsReading, Eigen::Vector3d(174.8, -41.3, 30));
  EXPECT_TRUE(r.hasAccuracy);
  EXPECT_EQ(r.accuracy, Eigen::Vector3d(0.5, 0.5, 2));
  EXPECT_TRUE(r.hasInitRotation);
  EXPECT_EQ(r.initRotation(0, 1), 0.5);
  EXPECT_TRUE(r.hasSpeed);
  EXPECT_EQ(r.speed, 12);
  EXPECT_TRUE(r.hasOrientationReading);
  // The direction, 270, lands in the third component.
  EXPECT_EQ(r.orientationReading, Eigen::Vector3d(0, 0, 270));
  EXPECT_TRUE(r.hasEllipsoidElevation);
  EXPECT_TRUE(r.hasGpsUtcTime);
  EXPECT_EQ(r.gpsUtcTime, time);
  EXPECT_EQ(camera.label, "kept");
  EXPECT_EQ(camera.translation, Eigen::Vector3d(1, 2, 3));

  // An entry with nothing set clears the priors; a null log changes nothing.
  setCameraFromNavigationLog(camera, &log, 1);
  EXPECT_FALSE(camera.hasInitLocationEstimate);
  EXPECT_FALSE(camera.navigation.hasGpsReading || camera.navigation.hasAccuracy ||
               camera.navigation.hasInitRotation || camera.navigation.hasSpeed ||
               camera.navigation.hasOrientationReading || camera.navigation.hasEllipsoidElevation ||
               camera.navigation.hasGpsUtcTime);
  SceneCamera untouched = cameraWithEverything();
  setCameraFromNavigationLog(untouched, nullptr, 0);
  EXPECT_TRUE(untouched.hasInitLocationEstimate);
  EXPECT_TRUE(untouched.navigation.hasSpeed);
}

}  // namespace
