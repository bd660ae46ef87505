/*
 * Tests how a Scene gives GPS readings to its cameras: by matching image file names, by list order
 * into a selection, and by closest time. It also covers converting GPS heights to heights above
 * the geoid. Small builders make scenes of named or numbered photos, and readings whose x position
 * equals their id, so givenReadings can read back which reading each camera received. Each test
 * captures the log or scripted prompt answers. It then checks the returned count, the id each
 * camera holds, the expected INFO, WARN or ERROR lines, and whether the scene was marked modified.
 * Table cases run under SCOPED_TRACE so a failure names its case.
 */
#include "scene/Scene.h"

#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "georef/CoordinateFrameFactory.h"
#include "georef/tests/GeoidTestGrid.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_duration;

// Builds a scene with one default camera per path, in the given order, so camera i has paths[i] as
// its image path.
Scene sceneWithPhotos(const std::vector<std::string>& paths) {
  Scene scene;
  for (const std::string& path : paths) {
    SceneCamera camera;
    camera.imagePath = path;
    scene.cameras().push_back(camera);
  }
  return scene;
}

// Names photos IMG_0.JPG, IMG_1.JPG and so on without zero padding, so a count of 3 gives
// IMG_0.JPG to IMG_2.JPG.
Scene sceneWithCount(size_t count) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < count; ++i) paths.push_back("IMG_" + std::to_string(i) + ".JPG");
  return sceneWithPhotos(paths);
}

// A reading whose label names it and whose location is (id, 0, 0).
GpsFix readingNamed(int id) {
  GpsFix fix;
  fix.label = "reading " + std::to_string(id);
  fix.framePosition = {double(id), 0, 0};
  fix.hasFramePosition = true;
  return fix;
}

// Readings 0 to count - 1 in order, so a reading's index in the list and its id coincide.
std::vector<GpsFix> readings(int count) {
  std::vector<GpsFix> list;
  for (int i = 0; i < count; ++i) list.push_back(readingNamed(i));
  return list;
}

// Per camera the id of the reading it got, or -1.
std::vector<int> givenReadings(const Scene& scene) {
  std::vector<int> ids;
  // Reads the id back from the x coordinate; a camera without an initial location estimate reports
  // -1.
  for (const SceneCamera& camera : scene.cameras())
    ids.push_back(camera.hasInitLocationEstimate ? int(camera.initLocationEstimate.x()) : -1);
  return ids;
}

// Turns seconds after 09:00 into a ptime rounded to the nearest microsecond; 101.999999 s becomes
// 101999999 microseconds, which must survive exactly for the case just under the 2 s limit.
ptime at(double seconds) {
  return ptime(boost::gregorian::date(2021, 3, 4), time_duration(9, 0, 0) +
                                                       boost::posix_time::microseconds(int64_t(seconds * 1e6 + 0.5)));
}

// A named reading with its GPS UTC time set; triggered marks it for the triggeredOnly filter of
// setLocationEstimatesByTime.
GpsFix readingAt(int id, double seconds, bool triggered = false) {
  GpsFix fix = readingNamed(id);
  fix.reading.gpsUtcTime = at(seconds);
  fix.reading.hasGpsUtcTime = true;
  fix.triggered = triggered;
  return fix;
}

// One name-matching case: the camera image paths, one name per reading, the reading id each camera
// should end with, the count the call should return and a log line to look for.
struct NameCase {
  const char* name;
  std::vector<std::string> cameras;
  std::vector<std::string> names;  // one per reading
  std::vector<int> given;          // per camera
  int count;
  const char* logLine;             // expected among the INFO lines, or null
};

// The cases reach different levels of matching: whole path with backslashes read as slashes (level
// 0), file name (level 1), stem regardless of letter case (level 2) and photo number (level 3),
// each shown by its searchLevel or num log line.
TEST(SceneGpsImport, MatchesNamesByTheTightestTestSoFar) {
  const NameCase cases[] = {
      {"a backslash path matches the same path with slashes",
       {"C:\\a\\IMG_0001.JPG", "C:\\b\\IMG_0001.JPG"},
       {"C:/a/IMG_0001.JPG"},
       {0, -1},
       1,
       "INFO - searchLevel = 0"},
      {"file names differing in letter case match by stem",
       {"x/IMG_0001.JPG", "x/IMG_0002.JPG"},
       {"IMG_0001.jpg"},
       {0, -1},
       1,
       "INFO - searchLevel = 2"},
      {"DSC and X against stems without digits: every camera number 0, ambiguous",
       {"A.JPG", "B.JPG"},
       {"DSC.jpg", "X.jpg"},
       {-1, -1},
       0,
       "INFO - num: 0, 0"},
      {"after a match by file name no later reading matches by number",
       {"a/IMG_0001.JPG", "a/IMG_0002.JPG"},
       {"b/IMG_0001.JPG", "PIC_0002.JPG"},
       {0, -1},
       1,
       "INFO - searchLevel = 1"},
      {"by number while the level is 3",
       {"a/IMG_0001.JPG", "a/IMG_0042.JPG"},
       {"DSC_42.tif"},
       {-1, 0},
       1,
       "INFO - num: 42, 42"},
      {"camera 3 by number and camera 7 by file name: given to neither",
       {"a.JPG", "b.JPG", "c.JPG", "X_5.tif", "d.JPG", "e.JPG", "f.JPG", "other/IMG_0005.JPG"},
       {"IMG_0005.JPG"},
       {-1, -1, -1, -1, -1, -1, -1, -1},
       0,
       "INFO - searchLevel = 1"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Reading i carries names[i], since the reading list is built with one entry per name.
    Scene scene = sceneWithPhotos(c.cameras);
    std::vector<BPath> names(c.names.begin(), c.names.end());
    LogCapture log;
    EXPECT_EQ(scene.matchImageNamesToCameras(names, readings(int(names.size())), nullptr), c.count);
    EXPECT_EQ(givenReadings(scene), c.given);
    if (c.logLine) {
      EXPECT_TRUE(log.contains(c.logLine)) << c.logLine;
    }
    // Matching by name never marks the scene modified.
    EXPECT_FALSE(scene.isModified());
  }
}

// A mask limits which cameras may match and a mask of the wrong length is ignored. A name list
// whose length differs from the reading list is refused with an ERROR, and no camera is changed.
TEST(SceneGpsImport, NameMatchingMasksAndMissingNames) {
  Scene scene = sceneWithPhotos({"IMG_0001.JPG", "copy/IMG_0001.JPG"});
  const std::vector<BPath> names{"IMG_0001.JPG"};
  const CameraMask second{false, true};
  EXPECT_EQ(scene.matchImageNamesToCameras(names, readings(1), &second), 1);  // the mask leaves only the copy
  EXPECT_EQ(givenReadings(scene), (std::vector<int>{-1, 0}));
  // A matched camera also takes the reading's label.
  EXPECT_EQ(scene.cameras()[1].label, "reading 0");

  Scene other = sceneWithPhotos({"IMG_0001.JPG", "copy/IMG_0001.JPG"});
  const CameraMask shortMask{false};
  EXPECT_EQ(other.matchImageNamesToCameras(names, readings(1), &shortMask), 1);  // ignored: all cameras
  // With every camera eligible, camera 0, whose whole path equals the name, gets the reading and
  // the copy gets nothing.
  EXPECT_EQ(givenReadings(other), (std::vector<int>{0, -1}));

  LogCapture log;
  // Cameras IMG_0.JPG to IMG_2.JPG, checked against one name but two readings.
  Scene unnamed = sceneWithCount(3);
  EXPECT_EQ(unnamed.matchImageNamesToCameras(names, readings(2), nullptr), 0);
  EXPECT_TRUE(log.contains("ERROR - matchImageNamesToCameras: 1 names for 2 readings"));
  EXPECT_EQ(givenReadings(unnamed), (std::vector<int>{-1, -1, -1}));
}

// One in-order import case: camera and reading counts, an optional selection mask, the id each
// camera should get, and each expected message box as title and text.
struct OrderCase {
  const char* name;
  size_t cameras;
  int readings;
  std::optional<CameraMask> mask;
  std::vector<int> given;
  std::vector<std::pair<QString, QString>> boxes;  // title, text
};

// Readings go in camera order to the masked cameras, or to the first cameras when there is no
// mask. With three readings and two masked cameras, the third reading is left over and the box
// reports 2 of 3.
TEST(SceneGpsImport, GivesReadingsInOrderAndAnswersItsBoxes) {
  const OrderCase cases[] = {
      {"mask 2 and 5 with three readings",
       6,
       3,
       CameraMask{false, false, true, false, false, true},
       {-1, -1, 0, -1, -1, 1},
       {{"Import to selection done", "Imported 2 of 3"}}},
      {"no mask, fewer readings: the warning, then the first cameras",
       4,
       2,
       std::nullopt,
       {0, 1, -1, -1},
       {{"Photos mismatch",
         "Navigation log has different number of entries than photo list: 2 vs 4.\n"
         "The entries may not be alligned correctly"}}},
      {"no mask, same count: no box", 3, 3, std::nullopt, {0, 1, 2}, {}},
      {"a mask of another length admits every camera, the box still comes",
       3,
       5,
       CameraMask{true},
       {0, 1, 2},
       {{"Import to selection done", "Imported 3 of 5"}}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPromptService prompts;
    // One Ok answer is queued per expected box so the import can go on past each question.
    for (size_t i = 0; i < c.boxes.size(); ++i) prompts.answerQuestion(PromptButton::Ok);
    Scene scene = sceneWithCount(c.cameras);
    // A present mask is passed by pointer and an empty optional as nullptr; the import returns
    // true in every case.
    EXPECT_TRUE(scene.importNavigationLogToSelection(readings(c.readings), c.mask ? &*c.mask : nullptr));
    EXPECT_EQ(givenReadings(scene), c.given);
    EXPECT_TRUE(scene.isModified());
    ASSERT_EQ(prompts.questions.size(), c.boxes.size());
    for (size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_EQ(prompts.questions[i].title, c.boxes[i].first);
      EXPECT_EQ(prompts.questions[i].text, c.boxes[i].second);
      // Every box offers only an Ok button.
      EXPECT_EQ(prompts.questions[i].buttons, static_cast<PromptButtons>(PromptButton::Ok));
    }
  }
}

// One time-matching case for camera 0: the readings, the largest allowed difference in seconds,
// whether only triggered readings count, and the id camera 0 should get.
struct TimeCase {
  const char* name;
  std::vector<GpsFix> readings;
  double maxDifferenceS;
  bool triggeredOnly;
  int given;  // the reading camera 0 gets, or -1
};

// The limit is strict: 102.0 s lies exactly 2 s from 100 s and is refused, while 101.999999 s is
// taken. A tie in distance goes to the reading earlier in the list.
TEST(SceneGpsImport, GivesTheClosestReadingInTime) {
  // The camera's clock runs 10 s behind: camera time 90 s + 10 s = 100 s.
  const TimeCase cases[] = {
      {"2.0 s away is not taken", {readingAt(0, 102.0)}, 2, false, -1},
      {"1.999999 s away is", {readingAt(0, 101.999999)}, 2, false, 0},
      {"0.5 s before and after: the earlier in the list", {readingAt(0, 100.5), readingAt(1, 99.5)}, 2, false, 0},
      {"the closest wins", {readingAt(0, 101.0), readingAt(1, 100.2), readingAt(2, 99.0)}, 2, false, 1},
      {"triggered only", {readingAt(0, 100.1), readingAt(1, 101.0, true)}, 2, true, 1},
      {"readings without a time are passed over", {readingNamed(0), readingAt(1, 100.1)}, 2, false, 1},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene = sceneWithCount(2);
    scene.cameras()[0].cameraTime = at(90);
    scene.cameras()[0].hasCameraTime = true;  // camera 1 has no time
    LogCapture log;
    // Arguments are the readings, the camera clock offset, the largest difference, no mask, and
    // the triggered-only flag.
    scene.setLocationEstimatesByTime(c.readings, boost::posix_time::seconds(10), c.maxDifferenceS, nullptr,
                                     c.triggeredOnly);
    // Camera 1 has no time and gets nothing in every case.
    EXPECT_EQ(givenReadings(scene), (std::vector<int>{c.given, -1}));
    // A Time Diff INFO line appears exactly when a reading was given.
    EXPECT_EQ(log.containsPart("INFO - Time Diff: "), c.given >= 0);
    EXPECT_FALSE(scene.isModified());
  }
}

// All three cameras read 50 s and the reading is 0.25 s later, within the 1 s limit, so only the
// mask keeps cameras 0 and 2 empty.
TEST(SceneGpsImport, TimeMatchingWithMasks) {
  Scene scene = sceneWithCount(3);
  for (SceneCamera& camera : scene.cameras()) {
    camera.cameraTime = at(50);
    camera.hasCameraTime = true;
  }
  const std::vector<GpsFix> list{readingAt(7, 50.25)};
  const CameraMask middle{false, true, false};
  // A default time_duration is a zero clock offset.
  scene.setLocationEstimatesByTime(list, time_duration(), 1, &middle, false);
  EXPECT_EQ(givenReadings(scene), (std::vector<int>{-1, 7, -1}));  // one reading may serve several cameras

  LogCapture log;
  // Two bits for three cameras: time matching logs an ERROR and gives no reading at all, unlike
  // name matching, which ignores such a mask.
  const CameraMask shortMask{true, true};
  Scene other = sceneWithCount(3);
  other.cameras()[0].cameraTime = at(50);
  other.cameras()[0].hasCameraTime = true;
  other.setLocationEstimatesByTime(list, time_duration(), 1, &shortMask, false);
  EXPECT_TRUE(log.contains("ERROR - setLocationEstimatesByTime: a mask of 2 bits for 3 cameras"));
  EXPECT_EQ(givenReadings(other), (std::vector<int>{-1, -1, -1}));
}

TEST(SceneGpsImport, HeightsAboveTheGeoidTwice) {
  const ScopedGeoidModel geoid(std::make_shared<ConstantGeoid>(3.5));
  Scene scene;
  scene.setFrame(createCoordinateFrame("UTM zone 60S"));
  for (bool ellipsoidal : {false, true}) {
    SceneCamera camera;
    camera.navigation.gpsReading = {174.776, -41.29, 50};
    camera.navigation.hasGpsReading = true;
    camera.navigation.ellipsoidElevation = 60;
    camera.navigation.hasEllipsoidElevation = ellipsoidal;
    scene.cameras().push_back(camera);
  }
  scene.cameras().push_back(SceneCamera());  // no GPS: not counted
  LogCapture log;
  scene.convertHeightsAboveGeoid();
  EXPECT_TRUE(log.contains("INFO - Changed elevations for 2 of 3 cameras"));
  EXPECT_DOUBLE_EQ(scene.cameras()[0].navigation.gpsReading.z(), 46.5);
  EXPECT_DOUBLE_EQ(scene.cameras()[1].navigation.gpsReading.z(), 56.5);
  EXPECT_NEAR(scene.cameras()[0].initLocationEstimate.z(), 46.5, 1e-9);  // recomputed
  scene.convertHeightsAboveGeoid();
  EXPECT_DOUBLE_EQ(scene.cameras()[0].navigation.gpsReading.z(), 43.0);  // subtracted twice
  EXPECT_DOUBLE_EQ(scene.cameras()[1].navigation.gpsReading.z(), 56.5);  // the same each time
  EXPECT_TRUE(scene.cameras()[1].navigation.hasGpsReading);
  // The camera without GPS gets no initial location estimate from the conversion.
  EXPECT_FALSE(scene.cameras()[2].hasInitLocationEstimate);
}

}  // namespace
