/*
 * Exercises the camera window's GPS import, time matching, position transforms, frame changes and
 * GPS export against a synthetic flight of 12 photos. gpsTestFlight writes the flight project once
 * per program. Each test copies it into its own root, opens the copy as the current batch and
 * builds an EditCamerasWindow on it, so edits never reach the shared project. Files are chosen and
 * dialogs answered through the scripted prompt service, and the tests check its recorded requests
 * and questions together with the log. Snapshots of every photo's position show that the photos a
 * test should not touch stay unchanged.
 */
#include <gtest/gtest.h>

#include <GeographicLib/UTMUPS.hpp>
#include <QTemporaryDir>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BatchCommandTestSupport.h"
#include "batch/Batch.h"
#include "batch/testing/SharedFlight.h"
#include "batch/testing/SyntheticFlight.h"
#include "camera/ExifReader.h"
#include "camera/ExifValues.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"
#include "editors/CameraGpsByTime.h"
#include "editors/EditCamerasWindow.h"
#include "editors/GpsImportRequest.h"
#include "editors/MatchTimeStampRequest.h"
#include "georef/GpsArray.h"
#include "georef/NavigationLogGps.h"
#include "georef/NztmFrame.h"

namespace fs = std::filesystem;
using boost::posix_time::milliseconds;
using boost::posix_time::ptime;
using boost::posix_time::seconds;

namespace {

// The working scene's test flight: 2 strips of 6 photos, small photos whose
// EXIF holds the camera time and the noisy GPS position; written once per
// test program.
struct GpsTestFlight {
  QTemporaryDir dir;
  std::unique_ptr<SyntheticFlight> flight;
  BPath project;
  std::string error;
};

const GpsTestFlight& gpsTestFlight() {
  // The lambda runs on first use only. If the write fails, the project path is cleared and the
  // error kept, and every test's SetUp then stops with that error.
  static GpsTestFlight shared = [] {
    GpsTestFlight made;
    SyntheticFlightOptions options = smallFlightOptions();
    options.strips = 2;
    options.photosPerStrip = 6;
    options.widthPx = 160;
    options.heightPx = 120;
    options.focalPx = 160;
    options.samplesPerAxis = 1;
    made.flight = std::make_unique<SyntheticFlight>(options);
    made.project = BPath(made.dir.path().toStdString()) / "flight";
    if (!writeFlightProject(*made.flight, made.project, made.error)) made.project.clear();
    return made;
  }();
  return shared;
}

std::string fixed(double value, int decimals) { return doubleToString(value, decimals); }

// What a photo knows of its position, for "nothing changed" checks.
struct Position {
  // Each flag is compared together with its value, so a changed value counts as a change even when
  // its flag is unset.
  bool hasGps = false;
  Eigen::Vector3d gps = Eigen::Vector3d::Zero();
  bool hasInit = false;
  Eigen::Vector3d init = Eigen::Vector3d::Zero();
  bool hasRefined = false;
  Eigen::Vector3d refined = Eigen::Vector3d::Zero();
  std::string label;
  bool operator==(const Position& o) const {
    return hasGps == o.hasGps && gps == o.gps && hasInit == o.hasInit && init == o.init &&
           hasRefined == o.hasRefined && refined == o.refined && label == o.label;
  }
};
Position positionOf(const SceneCamera& camera) {
  return {camera.navigation.hasGpsReading, camera.navigation.gpsReading, camera.hasInitLocationEstimate,
          camera.initLocationEstimate,     camera.hasRefinedLocation,      camera.refinedLocation,
          camera.label};
}

class CameraWindowGps : public BatchCommandTest {
 protected:
  // The copy is opened as the current batch. The scene's modified flag and the log are then
  // cleared, so each test sees only its own changes.
  void SetUp() override {
    BatchCommandTest::SetUp();
    const GpsTestFlight& test = gpsTestFlight();
    ASSERT_FALSE(test.project.empty()) << test.error;
    flight = test.flight.get();
    ASSERT_TRUE(copyProjectFolder(test.project, root() / "flight"));
    ASSERT_NE(g->openBatchYmlFile(root() / "flight" / "Project.pelimbra"), nullptr);
    batch = g->getCurrentBatch();
    ASSERT_TRUE(batch);
    window = std::make_unique<EditCamerasWindow>(nullptr, batch);
    ASSERT_EQ(cameras().size(), 12u);
    scene().setModified(false);
    log.clear();
  }
  void TearDown() override {
    // The window is destroyed before the base teardown runs.
    window.reset();
    BatchCommandTest::TearDown();
  }

  Scene& scene() { return window->workingScene(); }
  std::vector<SceneCamera>& cameras() { return scene().cameras(); }
  std::vector<Position> positions() {
    std::vector<Position> all;
    for (const SceneCamera& camera : cameras()) all.push_back(positionOf(camera));
    return all;
  }

  BPath writeFile(const std::string& name, const std::string& text) {
    const BPath file = root() / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  // A WGS84 table "Photo,Time,Lat,Lon,Alt": row k at (lat0 + k mdeg, lon0 + k mdeg, 100 + k).
  struct Row {
    std::string photo;
    std::string time;
    Eigen::Vector3d lonLatHeight;
  };
  // x is longitude and y latitude; row 3, for example, lies at lon 174.773, lat −41.287, height
  // 103.
  std::vector<Row> rows(size_t count, const std::function<std::string(size_t)>& photoName) {
    std::vector<Row> made;
    for (size_t k = 0; k < count; ++k)
      made.push_back({photoName(k), "", Eigen::Vector3d(174.77 + 0.001 * double(k), -41.29 + 0.001 * double(k),
                                                        100.0 + double(k))});
    return made;
  }
  BPath writeTable(const std::string& name, const std::vector<Row>& table) {
    std::string text = "Photo,Time,Lat,Lon,Alt\n";
    // Latitude (y) is written before longitude (x) to follow the header, with 9 decimals for
    // degrees and 3 for metres.
    for (const Row& row : table)
      text += row.photo + "," + row.time + "," + fixed(row.lonLatHeight.y(), 9) + "," + fixed(row.lonLatHeight.x(), 9) +
              "," + fixed(row.lonLatHeight.z(), 3) + "\n";
    return writeFile(name, text);
  }
  // The tests use type 0 for table order, 1 for matching the Photo column to file names and 2 for
  // matching times. Only type 1 names a photo column.
  static GpsTemplate tableTemplate(int matchType) {
    GpsTemplate t;
    t.hasHeaderRow = true;
    t.matchToPhotoType = matchType;
    t.photoFilenameColumn = matchType == 1 ? "Photo" : "";
    t.timeStampColumn = "Time";
    t.latitudeColumn = "Lat";
    t.longitudeColumn = "Lon";
    t.wgs84VerticalColumn = "Alt";
    t.wgs84VerticalUnit = "Meters";
    t.convertTo = "UTM (automatic zone)";
    return t;
  }
  void answerImport(const GpsTemplate& t) {
    // Each import dialog is answered with the template, after noting which file it was shown and
    // checking that it is not the control-point import.
    prompts.answerDialog<ImportGpsRequest>([t, this](ImportGpsRequest& request) {
      EXPECT_FALSE(request.forControlPoints);
      importedFiles.push_back(request.file);
      request.gpsTemplate = t;
      return true;
    });
  }
  void selectRows(std::initializer_list<int> rowsToSelect) {
    // Clearing first makes the given rows the whole selection; each range covers columns 0 to 12
    // of its row.
    window->tableWidgetCameras->clearSelection();
    for (int row : rowsToSelect)
      window->tableWidgetCameras->setRangeSelected(QTableWidgetSelectionRange(row, 0, row, 12), true);
  }
  // The position a row gives in the flight's UTM zone (60S).
  static Eigen::Vector3d utmOf(const Eigen::Vector3d& lonLatHeight) {
    int zone = 0;
    bool north = false;
    double x = 0, y = 0;
    // Latitude goes first and longitude second. The test rows near lon 174.77, lat −41.29 lie in
    // zone 60 south, which the expectations check.
    GeographicLib::UTMUPS::Forward(lonLatHeight.y(), lonLatHeight.x(), zone, north, x, y);
    EXPECT_EQ(zone, 60);
    EXPECT_FALSE(north);
    return {x, y, lonLatHeight.z()};
  }
  static void expectNear(const Eigen::Vector3d& a, const Eigen::Vector3d& b, double tolerance) {
    // The largest absolute difference of any component must stay below the tolerance.
    EXPECT_LT((a - b).cwiseAbs().maxCoeff(), tolerance) << a.transpose() << " vs " << b.transpose();
  }
  std::string photoName(size_t i) const { return flight->photo(i).fileName; }

  const SyntheticFlight* flight = nullptr;
  std::shared_ptr<Batch> batch;
  std::unique_ptr<EditCamerasWindow> window;
  std::vector<BPath> importedFiles;
};

// --- Tables given by file name and in order ----------------------------------------

TEST_F(CameraWindowGps, FilenamesGiveTenRowsToTheirTenPhotos) {
  // Rows for photos 1..10 in reverse order, named by file name only.
  std::vector<Row> table = rows(10, [this](size_t k) { return photoName(9 - k); });
  // Row k names photo 9 − k, so the reversed order shows that matching goes by name: camera 0
  // takes row 9, with height 109.
  const BPath file = writeTable("names.csv", table);
  const std::vector<Position> before = positions();
  answerImport(tableTemplate(1));
  prompts.answerOpenFileName(pathToQString(file));
  window->actionImport_GPS->trigger();

  ASSERT_EQ(prompts.openFileRequests.size(), 1u);
  EXPECT_EQ(prompts.openFileRequests[0].caption, "Select GPS log file");
  EXPECT_EQ(prompts.openFileRequests[0].filters, QStringList({"CSV file (*.csv *.txt)", "All files (*.*)"}));
  // The last folder is expected to become the chosen file's folder.
  EXPECT_EQ(g->lastFolder, root());
  EXPECT_EQ(importedFiles, std::vector<BPath>{file});
  // Every name matched, so no question was asked.
  EXPECT_TRUE(prompts.questions.empty());
  for (size_t k = 0; k < 10; ++k) {
    SCOPED_TRACE(k);
    const SceneCamera& camera = cameras()[9 - k];
    ASSERT_TRUE(camera.navigation.hasGpsReading);
    expectNear(camera.navigation.gpsReading, table[k].lonLatHeight, 1e-9);
    ASSERT_TRUE(camera.hasInitLocationEstimate);
    // The GPS reading keeps lon, lat and height, and the initial estimate is its UTM position to
    // within a millimetre.
    expectNear(camera.initLocationEstimate, utmOf(table[k].lonLatHeight), 1e-3);
  }
  // Photos 10 and 11 had no row, so they keep their positions.
  EXPECT_EQ(positions()[10], before[10]);
  EXPECT_EQ(positions()[11], before[11]);
  EXPECT_TRUE(scene().isModified());
  EXPECT_EQ(window->lineEditCoordinateZone->text(), "UTM zone 60S");
  // Column 8 of row 0 shows the GPS reading as (lon, lat, height) with 6, 6 and 3 decimals.
  EXPECT_EQ(window->tableWidgetCameras->item(0, 8)->text(),
            QString("(%1, %2, 109.000)")
                .arg(QString::fromStdString(fixed(table[9].lonLatHeight.x(), 6)),
                     QString::fromStdString(fixed(table[9].lonLatHeight.y(), 6))));
}

TEST_F(CameraWindowGps, UnmatchedNamesAskBeforeTheTableOrder) {
  // Both answers are tried on a reset window. None of the twelve names photo_a.jpg to photo_l.jpg
  // is a photo's file name, so the question always comes.
  for (PromptButton answer : {PromptButton::Cancel, PromptButton::Ok}) {
    SCOPED_TRACE(answer == PromptButton::Ok ? "Ok" : "Cancel");
    window->reset();
    log.clear();
    prompts.questions.clear();
    const std::vector<Row> table = rows(12, [](size_t k) { return std::string("photo_") + char('a' + k) + ".jpg"; });
    const BPath file = writeTable("unnamed.csv", table);
    const std::vector<Position> before = positions();
    answerImport(tableTemplate(1));
    prompts.answerQuestion(answer);
    window->importGpsData(pathToQString(file));
    EXPECT_TRUE(log.contains("WARN - Could not match filenames to photos. Importing GPS in sequence order"));
    ASSERT_EQ(prompts.questions.size(), 1u);
    const PromptQuestion& question = prompts.questions[0];
    EXPECT_EQ(question.title, "Warning");
    EXPECT_EQ(question.text, "Could not match filenames to photos.\nImport in sequential order?");
    EXPECT_EQ(question.buttons, PromptButton::Ok | PromptButton::Cancel);
    EXPECT_EQ(question.defaultButton, PromptButton::Cancel);
    // Cancel leaves every position as it was; Ok imports row k into photo k.
    if (answer == PromptButton::Cancel) {
      EXPECT_EQ(positions(), before);
      continue;
    }
    for (size_t k = 0; k < 12; ++k) expectNear(cameras()[k].navigation.gpsReading, table[k].lonLatHeight, 1e-9);
  }
}

TEST_F(CameraWindowGps, UnreadableOrCancelledTablesChangeNothing) {
  const BPath good = writeTable("good.csv", rows(12, [](size_t) { return std::string(); }));
  GpsTemplate missingColumn = tableTemplate(0);
  missingColumn.latitudeColumn = "Latitude";
  // Each case gives a file, the answer to arrange before the import, and whether a warning
  // question follows.
  struct Case {
    const char* name;
    BPath file;
    std::function<void()> answer;
    bool warned;
  };
  // A missing file and a template naming the absent Latitude column both warn. A cancelled dialog
  // and a missing .pos file end without a question.
  const std::vector<Case> cases = {
      {"no such file", root() / "none.csv", [this] { answerImport(tableTemplate(0)); }, true},
      {"missing column", good, [this, missingColumn] { answerImport(missingColumn); }, true},
      {"dialog cancelled", good, [this] { prompts.cancelDialog(); }, false},
      {"unreadable .pos", root() / "none.pos", [] {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    prompts.questions.clear();
    const std::vector<Position> before = positions();
    const std::string frameBefore = scene().frame()->getName();
    c.answer();
    if (c.warned) prompts.answerQuestion(PromptButton::Ok);
    window->importGpsData(pathToQString(c.file), nullptr);
    // Nothing may change: not the positions, the frame name or the modified flag.
    EXPECT_EQ(positions(), before);
    EXPECT_EQ(scene().frame()->getName(), frameBefore);
    EXPECT_FALSE(scene().isModified());
    if (QString(c.name) == "unreadable .pos") {
      EXPECT_TRUE(log.contains("ERROR - Loading " + QString::fromStdString(quotedPathForLog(c.file))));
    }
    if (!c.warned) {
      EXPECT_TRUE(prompts.questions.empty());
      continue;
    }
    // The warning path logs the error line and asks one question.
    EXPECT_TRUE(log.contains("ERROR - Can not import " + QString::fromStdString(quotedPathForLog(c.file))));
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0].title, "Warning");
    EXPECT_EQ(prompts.questions[0].text, "Could import " + pathToQString(c.file));
  }
}

// Ten rows in table order fill photos 0 to 9 once the count-mismatch question is answered Ok;
// photos 10 and 11 keep their positions.
TEST_F(CameraWindowGps, TenEntriesInOrderIntoTwelvePhotosWarnAndFillTheFirstTen) {
  const std::vector<Row> table = rows(10, [](size_t) { return std::string(); });
  const std::vector<Position> before = positions();
  answerImport(tableTemplate(0));
  prompts.answerQuestion(PromptButton::Ok);
  window->importGpsData(pathToQString(writeTable("ten.csv", table)), nullptr);
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Photos mismatch");
  EXPECT_EQ(prompts.questions[0].text,
            "Navigation log has different number of entries than photo list: 10 vs 12.\n"
            "The entries may not be alligned correctly");
  for (size_t k = 0; k < 10; ++k) expectNear(cameras()[k].navigation.gpsReading, table[k].lonLatHeight, 1e-9);
  EXPECT_EQ(positions()[10], before[10]);
  EXPECT_EQ(positions()[11], before[11]);
  EXPECT_TRUE(scene().isModified());
}

TEST_F(CameraWindowGps, SelectedPhotosTakeTheFirstEntriesInOrder) {
  // Nothing selected: the warning, and no file is asked for.
  window->tableWidgetCameras->clearSelection();
  prompts.answerQuestion(PromptButton::Ok);
  window->actionImport_GPS_for_selected_rows->trigger();
  prompts.answerQuestion(PromptButton::Ok);
  window->importGpsDataForSelection(pathToQString(root() / "any.csv"));
  // The action and the direct call each ask the same question, which gives two questions in all.
  ASSERT_EQ(prompts.questions.size(), 2u);
  for (const PromptQuestion& question : prompts.questions) {
    EXPECT_EQ(question.title, "Empty Selection");
    EXPECT_EQ(question.text, "You have no selected rows");
  }
  EXPECT_TRUE(prompts.openFileRequests.empty());
  prompts.questions.clear();

  const std::vector<Row> table = rows(10, [](size_t) { return std::string(); });
  const BPath file = writeTable("selected.csv", table);
  const std::vector<Position> before = positions();
  // Rows 2 and 4 take table rows 0 and 1 in order, and the report counts 2 of the 10 rows as used.
  selectRows({2, 4});
  answerImport(tableTemplate(0));
  prompts.answerOpenFileName(pathToQString(file));
  prompts.answerQuestion(PromptButton::Ok);
  window->actionImport_GPS_for_selected_rows->trigger();
  ASSERT_EQ(prompts.openFileRequests.size(), 1u);
  // For a selection the open dialog also offers .pos files.
  EXPECT_EQ(prompts.openFileRequests[0].filters,
            QStringList({"CSV file (*.csv *.txt)", "Position file (*.pos)", "All files (*.*)"}));
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Import to selection done");
  EXPECT_EQ(prompts.questions[0].text, "Imported 2 of 10");
  expectNear(cameras()[2].navigation.gpsReading, table[0].lonLatHeight, 1e-9);
  expectNear(cameras()[4].navigation.gpsReading, table[1].lonLatHeight, 1e-9);
  for (size_t i : {0, 1, 3, 5, 6, 7, 8, 9, 10, 11}) EXPECT_EQ(positions()[i], before[i]) << i;
}

// --- By time ----------------------------------------------------------------------------

// A ".pos" log whose receiver clock runs 7 s ahead of the camera, holding the
// photos' EXIF positions: matched by time, every photo lands where its own
// EXIF position maps in UTM (GeographicLib, independently of the program's
// frames), within the flight's GPS noise of the true camera centre.
TEST_F(CameraWindowGps, PosLogMatchedByTimePlacesThePhotosOnTheFlightsTruth) {
  // Each photo's EXIF position is written to the log at its camera time plus 7 s, as latitude,
  // longitude and height with 12, 12 and 4 decimals.
  std::vector<Eigen::Vector3d> exifPositions;
  std::ostringstream pos;
  pos << "%  GPST, latitude(deg), longitude(deg), height(m), Q, ns\n";
  for (size_t i = 0; i < flight->photoCount(); ++i) {
    ExifReader exif(root() / "flight" / "images" / photoName(i));
    NavigationReading reading;
    ASSERT_TRUE(readExifNavigationReading(exif, reading));
    ASSERT_TRUE(reading.hasGpsReading);
    exifPositions.push_back(reading.gpsReading);
    const ptime gpsTime = flight->photo(i).time + seconds(7);
    const auto d = gpsTime.date();
    const auto t = gpsTime.time_of_day();
    // Stamps take the form yyyy/mm/dd hh:mm:ss.000, with whole seconds only.
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d.000", int(d.year()), int(d.month()),
                  int(d.day()), int(t.hours()), int(t.minutes()), int(t.seconds()));
    pos << stamp << ", " << fixed(reading.gpsReading.y(), 12) << ", " << fixed(reading.gpsReading.x(), 12) << ", "
        << fixed(reading.gpsReading.z(), 4) << ", 1, 9\n";
  }
  const BPath file = writeFile("LOG.POS", pos.str());
  window->clearAllNonFileValues();  // positions can only come from the log
  // The answer checks the photos and times offered, then sets the offset from the first photo and
  // the first fix: 7 s.
  prompts.answerDialog<MatchTimeStampRequest>([this](MatchTimeStampRequest& request) {
    EXPECT_EQ(request.imageFilenames.size(), 12u);
    EXPECT_EQ(request.gpsTimes.size(), 12u);
    for (size_t i = 0; i < request.imageTimes.size() && i < 12; ++i) {
      EXPECT_EQ(request.imageFilenames[i], BPath(photoName(i)));
      EXPECT_EQ(request.imageTimes[i], flight->photo(i).time);
    }
    request.clockOffset = request.gpsTimes.at(0) - request.imageTimes.at(0);
    request.matchThresholdS = 1;
    return true;
  });
  window->importGpsData(pathToQString(file), nullptr);
  // After the offset every photo meets its fix exactly, so the logged time difference is 0.
  EXPECT_TRUE(log.contains("INFO - useTriggeredOnly: 0"));
  EXPECT_TRUE(log.contains("INFO - entries: 12"));
  EXPECT_TRUE(log.contains("INFO - Time Diff: 0"));
  EXPECT_EQ(window->lineEditCoordinateZone->text(), "UTM zone 60S");
  const double noise = flight->options().gpsNoiseM;
  for (size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const SceneCamera& camera = cameras()[i];
    ASSERT_TRUE(camera.hasInitLocationEstimate);
    expectNear(camera.initLocationEstimate, utmOf(exifPositions[i]), 1e-3);
    // The placed position also lies within five times the GPS noise of the true camera centre.
    expectNear(camera.initLocationEstimate, flight->photo(i).centre, 5 * noise);
    // The photo's GPS time is its fix's time, which is the camera time plus 7 s.
    EXPECT_EQ(camera.navigation.gpsUtcTime, flight->photo(i).time + seconds(7));
  }
  // Column 12 shows photo 0's GPS time, 10:00:00 plus 7 s.
  EXPECT_EQ(window->tableWidgetCameras->item(0, 12)->text(), "2024-Apr-17 10:00:07");

  // Cancelled, nothing changes.
  const std::vector<Position> before = positions();
  // The second run starts from cleared positions and its dialog is cancelled, so the positions
  // stay cleared and differ from the placed ones.
  window->clearAllNonFileValues();
  const std::vector<Position> cleared = positions();
  prompts.cancelDialog();
  window->importGpsData(pathToQString(file), nullptr);
  EXPECT_EQ(positions(), cleared);
  EXPECT_NE(positions(), before);
}

TEST_F(CameraWindowGps, TriggeredEntriesAloneAreOfferedAndMatched) {
  // Per photo an untriggered fix at its time with a far position and a
  // triggered one 0.3 s later; one more fix without a time.
  GpsArray gps;
  // Each photo gets a triggered fix 0.3 s after its time at lon 174.7 and an untriggered fix
  // exactly at its time at lon 175.7, which makes 24 fixes in all.
  for (size_t i = 0; i < 12; ++i) {
    for (bool triggered : {true, false}) {
      GpsFix fix;
      fix.triggered = triggered;
      fix.reading.gpsUtcTime = flight->photo(i).time + milliseconds(triggered ? 300 : 0);
      fix.reading.hasGpsUtcTime = true;
      fix.reading.gpsReading = Eigen::Vector3d(174.7 + (triggered ? 0.0 : 1.0), -41.3, 10.0 * double(i));
      fix.reading.hasGpsReading = true;
      gps.fixes.push_back(fix);
    }
  }
  // A triggered fix without a time is the 25th entry.
  GpsFix timeless;
  timeless.triggered = true;
  gps.fixes.push_back(timeless);
  size_t offered = 0;
  prompts.answerDialog<MatchTimeStampRequest>([&offered](MatchTimeStampRequest& request) {
    offered = request.gpsTimes.size();
    request.clockOffset = seconds(0);
    request.matchThresholdS = 1;
    return true;
  });
  // Only the 12 triggered fixes with a time are offered. So every photo takes lon 174.7, although
  // the untriggered fix is nearer in time.
  matchGpsToPhotosByTime(*window, gps, nullptr);
  EXPECT_EQ(offered, 12u);
  EXPECT_TRUE(log.contains("INFO - useTriggeredOnly: 1"));
  EXPECT_TRUE(log.contains("INFO - entries: 25"));
  EXPECT_TRUE(log.contains("INFO - Not utc time"));
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(cameras()[i].navigation.gpsReading.x(), 174.7) << i;
}

TEST_F(CameraWindowGps, ThresholdOfOneSecondRejectsOneSecondAndTakesLess) {
  // Photo 1 (10:00:00) has a fix 1.000 s before it, photo 7 (10:00:06) one 0.999 s before it.
  std::vector<Row> table = rows(2, [](size_t) { return std::string(); });
  // Photo 0 at 10:00:00 and photo 6 at 10:00:06 are the flagged photos; their fixes lie 1.000 s
  // and 0.999 s before them.
  table[0].time = "2024-Apr-17 09:59:59";
  table[1].time = "2024-Apr-17 10:00:05.001";
  const BPath file = writeTable("times.csv", table);
  const std::vector<Position> before = positions();
  answerImport(tableTemplate(2));
  prompts.answerDialog<MatchTimeStampRequest>([](MatchTimeStampRequest& request) {
    EXPECT_EQ(request.imageTimes.size(), 2u);
    request.clockOffset = seconds(0);
    request.matchThresholdS = 1;
    return true;
  });
  // Only the flagged photos are offered to the match, which is why there are 2 image times.
  std::vector<bool> flags(12, false);
  flags[0] = flags[6] = true;
  window->importGpsData(pathToQString(file), &flags);
  // A distance of exactly the threshold is rejected, so photo 0 keeps its position, while photo 6
  // takes its fix at 0.999 s.
  EXPECT_EQ(positions()[0], before[0]);
  expectNear(cameras()[6].navigation.gpsReading, table[1].lonLatHeight, 1e-9);
  expectNear(cameras()[6].initLocationEstimate, utmOf(table[1].lonLatHeight), 1e-3);
  EXPECT_TRUE(log.contains("INFO - Time Diff: 0.999"));
  for (size_t i = 1; i < 12; ++i) {
    if (i != 6) {
      EXPECT_EQ(positions()[i], before[i]) << i;
    }
  }
}

TEST_F(CameraWindowGps, ClockOffsetImportPlacesSelectedPhotosWithTheAntennaOffset) {
  // The receiver runs 7 s ahead; the table's rows are the photos' times + 7 s.
  std::vector<Row> table = rows(12, [](size_t) { return std::string(); });
  // Each row's time is the photo's time plus 7 s, in Boost's simple form.
  for (size_t k = 0; k < 12; ++k)
    table[k].time = boost::posix_time::to_simple_string(flight->photo(k).time + seconds(7));
  const BPath file = writeTable("nav.csv", table);
  const std::vector<Position> before = positions();
  selectRows({1, 3});
  answerImport(tableTemplate(0));
  // The form asks for one photo/fix pair and an offset. Photo 2 (10:00:02) and fix 2 (10:00:09)
  // give the 7 s clock offset, and X, Y and Z of 1, 2 and 3 give the position offset.
  prompts.answerForm([](PromptForm& form) {
    EXPECT_EQ(form.title(), "Select a corresponding photo->gps time for offset");
    EXPECT_FALSE(form.onMainWindow());
    PromptForm::Row* photos = form.findRow(PromptForm::RowKind::ComboBox, "Camera Times");
    PromptForm::Row* fixes = form.findRow(PromptForm::RowKind::ComboBox, "Gps Utc Times");
    EXPECT_TRUE(photos && fixes);
    if (!photos || !fixes) return false;
    EXPECT_EQ(photos->items.size(), 12);
    // Items after the first show the gap to the previous item after " -> ".
    EXPECT_EQ(photos->items.value(0), "IMG_0001.JPG: 2024-Apr-17 10:00:00");
    EXPECT_EQ(photos->items.value(1), "IMG_0002.JPG: 2024-Apr-17 10:00:01 -> 00:00:01");
    EXPECT_EQ(fixes->items.value(0), "2024-Apr-17 10:00:07");
    EXPECT_EQ(fixes->items.value(2), "2024-Apr-17 10:00:09 -> 00:00:01");
    EXPECT_EQ(photos->currentIndex, 0);
    photos->currentIndex = 2;
    fixes->currentIndex = 2;
    form.findRow(PromptForm::RowKind::Double, "Offset X")->doubleValue = 1;
    form.findRow(PromptForm::RowKind::Double, "Offset Y")->doubleValue = 2;
    form.findRow(PromptForm::RowKind::Double, "Offset Z")->doubleValue = 3;
    return true;
  });
  window->importGpsDataForSelection(pathToQString(file));
  EXPECT_TRUE(log.contains("INFO - Matching by time stamp"));
  EXPECT_TRUE(log.contains("INFO - Time diff: 00:00:07"));
  for (size_t i : {1, 3}) {
    SCOPED_TRACE(i);
    const SceneCamera& camera = cameras()[i];
    expectNear(camera.navigation.gpsReading, table[i].lonLatHeight, 1e-9);
    ASSERT_TRUE(camera.hasInitLocationEstimate);
    expectNear(camera.initLocationEstimate, utmOf(table[i].lonLatHeight), 1e-3);
    ASSERT_TRUE(camera.hasRefinedLocation);
    // The refined location is the initial estimate plus the offset (1, 2, 3).
    expectNear(camera.refinedLocation, camera.initLocationEstimate + Eigen::Vector3d(1, 2, 3), 1e-9);
  }
  // Only the selected rows 1 and 3 change.
  for (size_t i : {0, 2, 4, 5, 6, 7, 8, 9, 10, 11}) EXPECT_EQ(positions()[i], before[i]) << i;
}

TEST(CameraNavigationByTime, AntennaOffsetTurnsWithTheInitRotationWithinTwoSeconds) {
  const ptime t0 = boost::posix_time::time_from_string("2024-04-17 10:00:00");
  NavigationLogGps log;
  Eigen::Matrix3d quarterTurn;
  // The quarter turn maps (1, 0, 0) to (0, 1, 0), so photo 0's offset ends up along y.
  quarterTurn << 0, -1, 0, 1, 0, 0, 0, 0, 1;
  // Entry i at t0 + 10 i s (entry 3 two entries equally near photo 3).
  const std::vector<ptime> times = {t0, t0 + seconds(10) + milliseconds(1999), t0 + seconds(20) + seconds(2),
                                    t0 + seconds(29), t0 + seconds(31)};
  // Entry i sits at x = 100 (i + 1), and only entry 0 has a rotation other than the identity.
  for (size_t i = 0; i < times.size(); ++i) {
    log.positions.push_back(Eigen::Vector3d(100.0 * double(i + 1), 0, 0));
    log.rotations.push_back(i == 0 ? quarterTurn : Eigen::Matrix3d::Identity());
    log.utcTimes.push_back(times[i]);
  }
  // Photo i has the camera time t0 + 10 i s, and photo 4 is left out of the selection.
  std::vector<SceneCamera> cameras(5);
  for (size_t i = 0; i < cameras.size(); ++i) {
    cameras[i].cameraTime = t0 + seconds(10 * long(i));
    cameras[i].hasCameraTime = true;
  }
  cameras[4].label = "unselected";
  const std::vector<bool> selection = {true, true, true, true, false};
  // The distances to the nearest entries are 0, 1.999, 2 and 1 s (a tie) for the selected photos.
  // Under 2 s places a photo, and the tie for photo 3 goes to the earlier entry, so 3 photos are
  // placed.
  const int placed =
      setCamerasFromNavigationLogByTime(cameras, log, seconds(0), Eigen::Vector3d(1, 0, 0), selection);
  EXPECT_EQ(placed, 3);
  // Photo 0: entry 0, the offset turned by its rotation.
  EXPECT_TRUE(cameras[0].navigation.hasInitRotation);
  EXPECT_EQ(cameras[0].initLocationEstimate, Eigen::Vector3d(100, 0, 0));
  EXPECT_TRUE((cameras[0].refinedLocation - Eigen::Vector3d(100, 1, 0)).norm() < 1e-12);
  // Photo 1: 1.999 s is within; no rotation, the offset as it is.
  EXPECT_EQ(cameras[1].initLocationEstimate, Eigen::Vector3d(200, 0, 0));
  EXPECT_EQ(cameras[1].refinedLocation, Eigen::Vector3d(201, 0, 0));
  // Photo 2: 2 s is not.
  EXPECT_FALSE(cameras[2].hasInitLocationEstimate);
  EXPECT_FALSE(cameras[2].hasRefinedLocation);
  // Photo 3: 1 s either side, the earlier entry.
  EXPECT_EQ(cameras[3].initLocationEstimate, Eigen::Vector3d(400, 0, 0));
  EXPECT_FALSE(cameras[4].hasInitLocationEstimate);
}

// --- Transforms, frames and the export ----------------------------------------------

TEST_F(CameraWindowGps, TransformMovesOnlyTheEstimatesThatAreSet) {
  // Every photo gets the same stored values; only the flags differ, with photo 1 having a refined
  // location and photo 2 no initial estimate.
  for (SceneCamera& camera : cameras()) {
    camera.initLocationEstimate = Eigen::Vector3d(1, 1, 1);
    camera.refinedLocation = Eigen::Vector3d(2, 0, -1);
  }
  cameras()[1].hasRefinedLocation = true;
  cameras()[2].hasInitLocationEstimate = false;
  const std::vector<Position> before = positions();

  // A transform file whose second row is short is refused with an error line and changes nothing.
  const BPath bad = writeFile("bad.txt", "1 0 0\n0 1\n");
  prompts.answerOpenFileName(pathToQString(bad));
  window->actionTransform_Position_Estimates->trigger();
  EXPECT_TRUE(log.contains("ERROR - Could not transform using " + QString::fromStdString(quotedPathForLog(bad))));
  EXPECT_EQ(positions(), before);
  ASSERT_EQ(prompts.openFileRequests.size(), 1u);
  EXPECT_EQ(prompts.openFileRequests[0].caption, "Select Transform File");
  EXPECT_EQ(prompts.openFileRequests[0].startPath, pathToQString(g->projectBaseFolder));
  EXPECT_EQ(prompts.openFileRequests[0].filters, QStringList({"Transform File (*.txt)"}));

  const BPath lastFolder = g->lastFolder;
  // Identity rotation, translation (10, 0, 0) and scale 2: (1, 1, 1) becomes 2·(1, 1, 1) + (10, 0,
  // 0) = (12, 2, 2), and (2, 0, −1) becomes (14, 0, −2).
  prompts.answerOpenFileName(pathToQString(writeFile("t.txt", "1 0 0\n0 1 0\n0 0 1\n10\n0\n0\n2\n")));
  window->transformPositionEstimates();
  EXPECT_TRUE(log.contains("INFO - Transforming points"));
  EXPECT_EQ(cameras()[0].initLocationEstimate, Eigen::Vector3d(12, 2, 2));
  EXPECT_FALSE(cameras()[0].hasRefinedLocation);
  EXPECT_EQ(cameras()[1].refinedLocation, Eigen::Vector3d(14, 0, -2));
  // Photo 2's estimate is unset, so its stored value stays (1, 1, 1).
  EXPECT_FALSE(cameras()[2].hasInitLocationEstimate);
  EXPECT_EQ(cameras()[2].initLocationEstimate, Eigen::Vector3d(1, 1, 1));
  // Choosing the transform file does not move the last folder.
  EXPECT_EQ(g->lastFolder, lastFolder);
  EXPECT_EQ(window->tableWidgetCameras->item(0, 2)->text(), "(12.000, 2.000, 2.000)");

  // A cancelled file choice leaves the transformed values as they are.
  prompts.cancelOpenFileName();
  window->transformPositionEstimates();
  EXPECT_EQ(cameras()[0].initLocationEstimate, Eigen::Vector3d(12, 2, 2));
}

TEST_F(CameraWindowGps, NewFrameAsksWhenAPhotoLacksGpsAndYesClearsItsEstimates) {
  // Photo 0, without a GPS reading, makes the frame change ask first; answering No asks for no
  // frame and changes nothing.
  cameras()[0].navigation.hasGpsReading = false;
  const std::vector<Position> before = positions();

  prompts.answerQuestion(PromptButton::No);
  window->pushButtonChangeZone->click();
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Some values will be lost");
  EXPECT_EQ(prompts.questions[0].text,
            "Some locations don't have a lon, lat, elevation value. Those values will be lost. Continue?");
  EXPECT_EQ(prompts.questions[0].buttons, PromptButton::Yes | PromptButton::No);
  EXPECT_EQ(prompts.coordinateFrameQuestions, 0);
  EXPECT_EQ(positions(), before);

  // Yes, then no frame chosen (asked with and without the reference): nothing changes.
  prompts.answerQuestion(PromptButton::Yes);
  prompts.cancelCoordinateFrameName();
  prompts.cancelCoordinateFrameName();
  window->selectNewCoordinateZone();
  EXPECT_EQ(prompts.coordinateFrameQuestions, 2);
  EXPECT_EQ(positions(), before);
  EXPECT_EQ(window->lineEditCoordinateZone->text(), "UTM zone 60S");

  prompts.answerQuestion(PromptButton::Yes);
  prompts.answerCoordinateFrameName("NZTM");
  // With NZTM chosen, photo 0 loses both its estimates, and every other photo's initial estimate
  // becomes its GPS reading in NZTM.
  window->selectNewCoordinateZone();
  EXPECT_EQ(window->lineEditCoordinateZone->text(), "NZTM");
  EXPECT_FALSE(cameras()[0].hasInitLocationEstimate);
  EXPECT_FALSE(cameras()[0].hasRefinedLocation);
  const NztmFrame nztm;
  for (size_t i = 1; i < 12; ++i)
    expectNear(cameras()[i].initLocationEstimate, nztm.toFrame(cameras()[i].navigation.gpsReading), 1e-6);
  EXPECT_TRUE(scene().isModified());

  // Every photo with GPS: no question.
  prompts.questions.clear();
  prompts.answerCoordinateFrameName("UTM zone 60S");
  window->selectNewCoordinateZone();
  EXPECT_TRUE(prompts.questions.empty());
  EXPECT_EQ(window->lineEditCoordinateZone->text(), "UTM zone 60S");
}

TEST_F(CameraWindowGps, ExportWritesEveryPhotoAndAPhotoWithoutGpsAsEmptyCells) {
  // Photo 0 loses its GPS reading and its time, so its line holds only empty cells.
  cameras()[0].navigation.hasGpsReading = false;
  cameras()[0].navigation.hasGpsUtcTime = false;
  const BPath lastFolder = g->lastFolder;
  const BPath file = root() / "gps.csv";
  prompts.answerSaveFileName(pathToQString(file), "CSV file (*.csv)");
  window->actionExport_GPS->trigger();
  ASSERT_EQ(prompts.saveFileRequests.size(), 1u);
  EXPECT_EQ(prompts.saveFileRequests[0].caption, "Select GPS output file");
  EXPECT_EQ(prompts.saveFileRequests[0].filters,
            QStringList({"CSV file (*.csv)", "Text file (*.txt)", "All files (*.*)"}));
  EXPECT_EQ(g->lastFolder, lastFolder);
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  // A trailing carriage return is dropped, so both line endings compare equal.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // A header plus one line per photo.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "Filename, Latitude, Longitude, Elevation(m), UtcTime");
  EXPECT_EQ(lines[1], "\"IMG_0001.JPG\",,,,");
  const Eigen::Vector3d& gps = cameras()[1].navigation.gpsReading;
  // The quoted file name, then latitude and longitude with 12 decimals, elevation with 3, and the
  // GPS time.
  EXPECT_EQ(lines[2], "\"IMG_0002.JPG\", " + fixed(gps.y(), 12) + ", " + fixed(gps.x(), 12) + ", " +
                          fixed(gps.z(), 3) + ", 2024-Apr-17 10:00:01");

  // Not writable: the ERROR line, nothing under the name.
  const BPath blocked = root() / "no-folder" / "gps.csv";
  // A path in a folder that does not exist logs an error and leaves no file.
  prompts.answerSaveFileName(pathToQString(blocked), "CSV file (*.csv)");
  window->exportGps();
  EXPECT_TRUE(log.contains("ERROR - Can not write file " + QString::fromStdString(quotedPathForLog(blocked))));
  EXPECT_FALSE(fs::exists(blocked));

  prompts.cancelSaveFileName();
  window->exportGps();
}

}  // namespace
