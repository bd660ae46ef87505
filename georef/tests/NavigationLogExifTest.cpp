/*
 * Checks NavigationLogGps::readFromExif on three JPEGs built in memory with ExifTestFiles: two
 * with GPS positions and times, and one without GPS. It covers projection into a named frame, file
 * names that keep the photos' folder, and a time for the photo without GPS taken from its camera
 * time plus the camera-to-GPS clock difference. It also covers the frame prompt when no frame is
 * named, and the failure paths: a cancelled prompt, the last argument false, and photos without
 * GPS data.
 */
#include "georef/NavigationLogGps.h"

#include "camera/tests/ExifTestFiles.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "georef/UtmFrame.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_duration;
using namespace exiftest;

// A photo taken at 10:00:<cameraSecond> on the camera clock; with GPS at
// (lon 174 deg + lonMinutes', lat 41 deg 18' S, 100 m) and GPS time
// 10:00:<gpsSecond> when gpsSecond >= 0.
std::string photo(int cameraSecond, int gpsSecond, uint32_t lonMinutes) {
  Ifds ifds;
  // The camera time; seconds under 10 are padded to two digits.
  ifds.ifd0.push_back(ascii(306, "2015:06:01 10:00:" + std::string(cameraSecond < 10 ? "0" : "") +
                                     std::to_string(cameraSecond)));
  // A negative gpsSecond leaves out the whole GPS block.
  if (gpsSecond >= 0) {
    ifds.gps = {ascii(1, "S"),
                rationals(2, {{41, 1}, {18, 1}, {0, 1}}),
                ascii(3, "E"),
                rationals(4, {{174, 1}, {lonMinutes, 1}, {0, 1}}),
                byteValue(5, 0),
                rationals(6, {{100, 1}}),
                rationals(7, {{10, 1}, {0, 1}, {uint32_t(gpsSecond), 1}}),
                ascii(29, "2015:06:01")};
  }
  return buildExifJpeg(ifds);
}

class NavigationLogExif : public ::testing::Test {
 protected:
  void SetUp() override {
    const BPath folder = BPath(dir_.path().toStdString()) / "flight";
    std::filesystem::create_directories(folder);
    // Camera 0 with GPS 10, camera 20 with GPS 30, and camera 40 without GPS: the clock difference
    // is 10 s, so the third photo's time becomes 50 s.
    const std::string files[] = {photo(0, 10, 48), photo(20, 30, 49), photo(40, -1, 0)};
    for (int i = 0; i < 3; ++i) {
      photos_.push_back(folder / ("IMG_" + std::to_string(i) + ".JPG"));
      writeFile(photos_.back().string(), files[i]);
    }
  }
  QTemporaryDir dir_;
  std::vector<BPath> photos_;
};

ptime atSecond(int second) { return ptime(boost::gregorian::date(2015, 6, 1), time_duration(10, 0, second)); }

TEST_F(NavigationLogExif, ReadsPositionsNamesAndClockCorrectedTimes) {
  NavigationLogGps log;
  // An entry and a speed from before the call, to show that reading replaces the whole log.
  log.addEntry({1, 2, 3}, "old.jpg", unsetPositionError);
  log.setSpeed(0, 5);
  LogCapture capture;
  ASSERT_TRUE(log.readFromExif(photos_, "UTM zone 60S", true));
  EXPECT_TRUE(capture.contains("INFO - Gps values for 2 of 3 images."));
  EXPECT_TRUE(capture.contains("INFO - Camera clock to GpsClock diff = 00:00:10"));
  ASSERT_EQ(log.entryCount(), 3u);
  const UtmFrame zone60(60, false);
  EXPECT_EQ(log.getFrameName(), zone60.getName());
  // 48 minutes is 0.8 degrees and 18 minutes is 0.3, so the first photo lies at (174.8, -41.3,
  // 100).
  EXPECT_NEAR((log.positions[0] - zone60.toFrame({174.8, -41.3, 100})).norm(), 0, 1e-6);
  EXPECT_FALSE(NavigationLog::isPositionPresent(log.positions[2]));
  EXPECT_EQ(log.fileNames, (std::vector<BPath>{"flight/IMG_0.JPG", "flight/IMG_1.JPG", "flight/IMG_2.JPG"}));
  EXPECT_NEAR(log.longitudes[1], 174 + 49.0 / 60, 1e-12);
  // The photo without GPS gets the unset latitude of -1000.
  EXPECT_EQ(log.latitudes[2], -1000);
  // The third time is its camera second, 40, plus the 10 s clock difference.
  EXPECT_EQ(log.utcTimes, (std::vector<ptime>{atSecond(10), atSecond(30), atSecond(50)}));
  EXPECT_TRUE(log.speeds.empty());  // nothing of the old log stays
}

TEST_F(NavigationLogExif, AsksForTheFrameOrStopsWithoutPositions) {
  ScriptedPromptService prompts;
  // An empty frame name makes the call ask; the automatic zone is then fixed as 60S by the first
  // photo.
  prompts.answerCoordinateFrameName("UTM (automatic zone)");
  NavigationLogGps log;
  ASSERT_TRUE(log.readFromExif(photos_, "", true));
  EXPECT_EQ(prompts.coordinateFrameQuestions, 1);
  EXPECT_EQ(log.getFrameName(), UtmFrame(60, false).getName());  // fixed by the first photo

  prompts.cancelCoordinateFrameName();
  NavigationLogGps cancelled;
  EXPECT_FALSE(cancelled.readFromExif(photos_, "", true));
  EXPECT_EQ(cancelled.entryCount(), 0u);
  EXPECT_FALSE(cancelled.hasFileNames());
  EXPECT_TRUE(cancelled.utcTimes.empty());

  NavigationLogGps notConverted;
  // The same photos and frame with the last argument false give no log.
  EXPECT_FALSE(notConverted.readFromExif(photos_, "UTM zone 60S", false));
  LogCapture capture;
  NavigationLogGps noGps;
  // With only the photo without GPS there are no positions and no clock difference can be
  // measured, so the call fails.
  EXPECT_FALSE(noGps.readFromExif({photos_[2]}, "UTM zone 60S", true));
  EXPECT_TRUE(capture.contains("INFO - Gps values for 0 of 1 images."));
  EXPECT_TRUE(capture.contains("WARN - No GPS time estimates avaliable"));
}

}  // namespace
