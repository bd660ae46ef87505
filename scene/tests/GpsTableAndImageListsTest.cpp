#include "core/testing/TempFolderTest.h"
#include "scene/Scene.h"

#include "ExportFixtures.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

using namespace exports;

class GpsTableAndImageLists : public TempFolderTest {};

TEST_F(GpsTableAndImageLists, GpsTableWritesEmptyCellsForWhatIsMissing) {
  Scene scene;
  scene.intrinsicsGroups().push_back(lens(1000, 1000));
  const boost::posix_time::ptime time = boost::posix_time::time_from_string("2015-06-01 10:20:30");
  SceneCamera full = camera("a b.jpg", Eigen::Matrix3d::Identity(), {0, 0, 0}, true);
  full.navigation.gpsReading = {174.5, -41.25, 120.125};  // longitude, latitude, elevation
  full.navigation.hasGpsReading = true;
  full.navigation.gpsUtcTime = time;
  full.navigation.hasGpsUtcTime = true;
  SceneCamera timeOnly = camera("d\"&.jpg", Eigen::Matrix3d::Identity(), {0, 0, 0}, false);
  timeOnly.navigation.gpsUtcTime = time + boost::posix_time::milliseconds(500);
  timeOnly.navigation.hasGpsUtcTime = true;
  SceneCamera readingOnly = camera("e.jpg", Eigen::Matrix3d::Identity(), {0, 0, 0}, false);
  readingOnly.navigation.gpsReading = {-0.5, 51.000000000001, -3};
  readingOnly.navigation.hasGpsReading = true;
  scene.cameras() = {full, camera("c.jpg", Eigen::Matrix3d::Identity(), {0, 0, 0}, true), timeOnly, readingOnly};
  ASSERT_TRUE(scene.exportGpsCsv(path("gps.csv")));
  EXPECT_EQ(readFileText(path("gps.csv")),
            "Filename, Latitude, Longitude, Elevation(m), UtcTime\r\n"
            "\"a b.jpg\", -41.250000000000, 174.500000000000, 120.125, 2015-Jun-01 10:20:30\r\n"
            "\"c.jpg\",,,,\r\n"
            "\"d&\"&&.jpg\",,,, 2015-Jun-01 10:20:30.500000\r\n"
            "\"e.jpg\", 51.000000000001, -0.500000000000, -3.000,\r\n");
}

TEST_F(GpsTableAndImageLists, ListsNameTheEstimatedPhotos) {
  Scene scene;
  scene.intrinsicsGroups().push_back(lens(1000, 1000));
  scene.cameras() = {camera("img 1.jpg", Eigen::Matrix3d::Identity(), {0, 0, 0}, true),
                     camera("skipped.jpg", Eigen::Matrix3d::Identity(), {0, 0, 0}, false),
                     camera("flight 2/IMG 7.JPG", Eigen::Matrix3d::Identity(), {0, 0, 0}, true),
                     camera("/data/x y.tif", Eigen::Matrix3d::Identity(), {0, 0, 0}, true),
                     camera("../up/z.jpg", Eigen::Matrix3d::Identity(), {0, 0, 0}, true)};
  ASSERT_TRUE(scene.saveEstimatedImageList(path("estimated.txt")));
  EXPECT_EQ(readFileText(path("estimated.txt")),
            "img 1.jpg\r\nflight 2/IMG 7.JPG\r\n/data/x y.tif\r\n../up/z.jpg\r\n");
  // The dense list names the undistorted photos, which always lie inside
  // the undistorted folder.
  ASSERT_TRUE(scene.saveMvsImageList(path("dense.txt"), "undistorted"));
  EXPECT_EQ(readFileText(path("dense.txt")),
            "../../../undistorted/img_1.png\r\n"
            "../../../undistorted/flight_2/IMG_7.png\r\n"
            "../../../undistorted/data/x_y.png\r\n"
            "../../../undistorted/z.png\r\n");
}

}  // namespace
