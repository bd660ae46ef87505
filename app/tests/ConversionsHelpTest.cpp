// The main window's GPS and photo utilities on a temporary tree of small
// photos with EXIF GPS and times, and the Help menu's boxes, offscreen with
// scripted answers.
#include "app/MainWindow.h"

#include "app/HelpTexts.h"
#include "app/ShellExtensions.h"
#include "app/tests/AppTestSupport.h"
#include "controller/Globals.h"
#include "layers/Layer.h"
#include "core/CommandRunner.h"
#include "core/FileUtils.h"
#include "core/FolderUtils.h"
#include "core/testing/ScriptedPromptService.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so a
// following find fails instead of throwing.
std::string fileText(const BPath& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Binary mode writes the text byte for byte, so contents compared later match exactly, with no
// newline translation.
void writeText(const BPath& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A photo's EXIF: GPS position (none when nullopt) and capture time.
struct PhotoExif {
  // Only the latitude varies; photo() always writes longitude 8.25 east and altitude 512 alongside
  // it.
  std::optional<double> latitude;
  std::string when;  // "YYYY:MM:DD HH:MM:SS", empty for none
};

// Opens one main window per test on first use and reads that window's log view; the window lives
// until the fixture's TearDown.
class ConversionsTest : public ShellTest {
 protected:
  // A 16 x 16 JPEG with the EXIF given; skips the test without exiftool.
  void photo(const BPath& path, const PhotoExif& exif) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(cv::imwrite(path.string(), cv::Mat(16, 16, CV_8UC3, cv::Scalar(30, 90, 160))));
    // The four fixed arguments: quiet output, numeric values, and writing into the file itself
    // without keeping a backup copy.
    std::vector<std::string> command = {"exiftool", "-q", "-n", "-overwrite_original"};
    if (exif.latitude) {
      // The latitude is written in decimal degrees with a north reference, so 47.25 reads back as
      // 47.25.
      command.push_back("-GPSLatitude=" + std::to_string(*exif.latitude));
      command.push_back("-GPSLatitudeRef=N");
      command.push_back("-GPSLongitude=8.25");
      command.push_back("-GPSLongitudeRef=E");
      command.push_back("-GPSAltitude=512");
    }
    if (!exif.when.empty()) command.push_back("-ModifyDate=" + exif.when);
    // With neither GPS nor time given, only the four fixed arguments remain, so exiftool is not
    // run and the JPEG carries no EXIF.
    if (command.size() == 4) return;
    command.push_back(path.string());
    // GTEST_SKIP only returns from this helper; each test checks IsSkipped() after making its
    // photos.
    if (runCommand(command) != 0) GTEST_SKIP() << "exiftool is not available";
  }
  QStringList log() const { return logViewLines(*window_); }
  // Counts log lines by prefix; callers subtract one count from another to count lines of a single
  // kind.
  int countLinesStarting(const QString& start) const {
    int count = 0;
    for (const QString& line : log())
      if (line.startsWith(start)) ++count;
    return count;
  }
  MainWindow& window() {
    if (!window_) window_ = &makeWindow();
    return *window_;
  }
  static QString q(const BPath& path) { return pathToQString(path); }

  MainWindow* window_ = nullptr;
};

}  // namespace

// Only JPEGs directly inside each direct sub-folder count: Flight1's three differently cased JPEG
// names make one table, while the TIFF, the nested photo and the base folder's own photo are left
// out.
TEST_F(ConversionsTest, BatchExtractionWritesOneTablePerDirectSubFolder) {
  const BPath base = home() / "flights";
  const PhotoExif gps{47.5, "2014:07:16 10:20:30"};
  photo(base / "Flight1" / "a.jpg", gps);
  photo(base / "Flight1" / "B.JPG", {47.25, "2014:07:16 10:20:31"});
  photo(base / "Flight1" / "c.JpEg", gps);
  photo(base / "Flight1" / "d.tif", gps);
  photo(base / "Flight1" / "nested" / "e.jpg", gps);
  photo(base / "top.jpg", gps);
  // A skip inside photo() shows up here; the folders without photos need no exiftool, so they are
  // made afterwards.
  if (IsSkipped()) return;
  fs::create_directories(base / "Other");
  writeText(base / "Other" / "notes.txt", "not a photo");
  fs::create_directories(base / "Empty");
  MainWindow& w = window();

  ScriptedPromptService prompts;
  prompts.answerExistingFolder(q(base));
  // Cancelling the coordinate frame question still lets the tables be written.
  prompts.cancelCoordinateFrameName();
  w.batchExtractGPS();

  EXPECT_EQ(prompts.folderRequests.at(0).caption, "Select base folder of Photos with GPS in Exif data");
  EXPECT_EQ(prompts.coordinateFrameQuestions, 1);
  const std::string table = fileText(base / "Flight1.navcsv");
  std::istringstream lines(table);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line))
    if (!line.empty()) rows.push_back(line);
  // The header plus Flight1's three photos gives four non-empty rows.
  ASSERT_EQ(rows.size(), 4u) << table;
  EXPECT_EQ(rows[0].rfind("Filename, latitude, longitude, Elevation(m), UtcTime", 0), 0u);
  for (const char* name : {"a.jpg", "B.JPG", "c.JpEg"}) EXPECT_NE(table.find(name), std::string::npos) << name;
  for (const char* name : {"d.tif", "e.jpg", "top.jpg"}) EXPECT_EQ(table.find(name), std::string::npos) << name;
  // B.JPG's own latitude, so each row carries its own photo's position and not a copy of the
  // first.
  EXPECT_NE(table.find("47.25"), std::string::npos);
  // Other holds only a text file and Empty holds nothing, so neither gets a table; the nested
  // folder never gets one either, in the base folder or in Flight1.
  for (const char* name : {"Other.navcsv", "Empty.navcsv", "nested.navcsv", "Flight1/nested.navcsv"})
    EXPECT_FALSE(fs::exists(base / name)) << name;

  const QStringList lines2 = log();
  EXPECT_TRUE(lines2.contains("INFO - Base folder: \"" + q(base) + "\""));
  EXPECT_TRUE(lines2.contains("INFO - Processing 3 images"));
  // Other is reported with a count of zero and then the missing GPS error, on the two lines right
  // after its folder line.
  const int other = lines2.indexOf("INFO - Processing folder: \"" + q(base / "Other") + "\"");
  ASSERT_GE(other, 0);
  EXPECT_EQ(lines2.value(other + 1), "INFO - Processing 0 images");
  EXPECT_EQ(lines2.value(other + 2), "ERROR - No GPS data found in image Exif data");
  EXPECT_TRUE(lines2.contains("INFO - Processing folder: \"" + q(base / "Empty") + "\""));
  // Count lines that are not folder lines: one for Flight1 and one for Other, so the empty folder
  // gets its folder line but no count.
  EXPECT_EQ(countLinesStarting("INFO - Processing ") - countLinesStarting("INFO - Processing folder: "), 2);
  // Only Other's missing GPS is an error; the empty folder logs none.
  EXPECT_EQ(countLinesStarting("ERROR - "), 1);
}

TEST_F(ConversionsTest, BatchExtractionWithoutSubFoldersAsksNothingMore) {
  const BPath base = home() / "flat";
  photo(base / "a.jpg", {47.5, "2014:07:16 10:20:30"});
  if (IsSkipped()) return;
  MainWindow& w = window();
  ScriptedPromptService prompts;
  prompts.answerExistingFolder(q(base));
  w.batchExtractGPS();
  // With no sub-folders nothing is converted, so the frame question never comes.
  EXPECT_EQ(prompts.coordinateFrameQuestions, 0);
  // One file found under the folder means no table was written beside the photo.
  EXPECT_EQ(listFilesRecursive(base, true).size(), 1u);
}

TEST_F(ConversionsTest, SingleExtractionWritesTheTableAndReportsFailures) {
  const BPath folder = home() / "single";
  photo(folder / "a.jpg", {47.5, ""});
  photo(folder / "none.jpg", {std::nullopt, "2014:07:16 10:20:30"});
  if (IsSkipped()) return;
  MainWindow& w = window();
  // Both file dialogs are expected to start in the last folder the program used.
  getGlobals()->lastFolder = folder;
  {
    ScriptedPromptService prompts;
    prompts.answerOpenFileNames({q(folder / "a.jpg")});
    // The save answer comes with its chosen filter, as a save dialog reports it.
    prompts.answerSaveFileName(q(folder / "out.csv"), "CSV file (*.csv)");
    w.extractGPS();
    EXPECT_EQ(prompts.openFilesRequests.at(0).startPath, q(folder));
    EXPECT_EQ(prompts.openFilesRequests.at(0).filters,
              (QStringList{"Jpeg (*.jpg *.jpeg)", "Tif (*.tif *.tiff)"}));
    EXPECT_EQ(prompts.saveFileRequests.at(0).startPath, q(folder));
    EXPECT_NE(fileText(folder / "out.csv").find("a.jpg"), std::string::npos);
  }
  {  // cancelled photo choice: nothing more asked
    ScriptedPromptService prompts;
    // An empty list answers the open dialog as if it were cancelled.
    prompts.answerOpenFileNames({});
    w.extractGPS();
    EXPECT_TRUE(prompts.saveFileRequests.empty());
  }
  // The overload with paths given skips the dialogs; a photo without GPS gives false and leaves no
  // file.
  EXPECT_FALSE(w.extractGPS({folder / "none.jpg"}, folder / "none.csv"));
  EXPECT_FALSE(fs::exists(folder / "none.csv"));
  EXPECT_EQ(log().last(), "ERROR - No GPS data found in image Exif data");
  // A target inside a folder that does not exist cannot be written; the log ends with the system's
  // text for ENOENT.
  EXPECT_FALSE(w.extractGPS({folder / "a.jpg"}, folder / "missing" / "out.csv", "UTM (automatic zone)"));
  EXPECT_EQ(log().last(),
            "ERROR - Can not write file: \"" + q(folder / "missing" / "out.csv") + "\": " + std::strerror(ENOENT));
}

TEST_F(ConversionsTest, TimeStampsLogDifferencesAndMissingTimes) {
  const BPath folder = home() / "times";
  photo(folder / "a.jpg", {std::nullopt, "2014:07:16 10:20:30"});
  photo(folder / "b.jpg", {std::nullopt, "2014:07:16 10:20:32"});
  photo(folder / "c.jpg", {std::nullopt, "2014:07:16 10:20:31"});
  if (IsSkipped()) return;
  writeText(folder / "bad.jpg", "no jpeg at all");
  MainWindow& w = window();
  struct Case {
    std::vector<const char*> photos;
    QStringList expected;
  };
  // The quoted full path, as the log writes file names.
  const auto p = [&](const char* name) { return "\"" + q(folder / name) + "\""; };
  // Each diff is a photo's time minus the one before it in the chosen order: b minus a is two
  // seconds, c minus b is minus one second. An unreadable file gives a warning and not-a-date-time
  // for both its diff and its time.
  const std::vector<Case> cases = {
      {{"a.jpg"}, {"INFO - " + p("a.jpg") + " 2014-Jul-16 10:20:30"}},
      {{"a.jpg", "b.jpg", "c.jpg"},
       {"INFO - " + p("a.jpg") + " 2014-Jul-16 10:20:30", "INFO - diff: 00:00:02",
        "INFO - " + p("b.jpg") + " 2014-Jul-16 10:20:32", "INFO - diff: -00:00:01",
        "INFO - " + p("c.jpg") + " 2014-Jul-16 10:20:31"}},
      {{"a.jpg", "bad.jpg"},
       {"INFO - " + p("a.jpg") + " 2014-Jul-16 10:20:30", "WARN - Can not read Exif data from " + p("bad.jpg"),
        "INFO - diff: not-a-date-time", "INFO - " + p("bad.jpg") + " not-a-date-time"}},
  };
  for (const Case& c : cases) {
    QStringList files;
    for (const char* name : c.photos) files << q(folder / name);
    // Only the lines written by this call are compared.
    const int before = log().size();
    ScriptedPromptService prompts;
    prompts.answerOpenFileNames(files);
    w.extractTimeStamps();
    EXPECT_EQ(prompts.openFilesRequests.at(0).caption, "Select Photos");
    QStringList written = log().mid(before);
    // Empty lines in the log are dropped before comparing.
    written.removeAll(QString());
    EXPECT_EQ(written, c.expected) << files.join(' ').toStdString();
  }
}

TEST_F(ConversionsTest, ImportFromExifMakesTheCurrentGpsLayer) {
  const BPath folder = home() / "import";
  photo(folder / "a.jpg", {47.5, "2014:07:16 10:20:30"});
  photo(folder / "b.jpg", {47.501, "2014:07:16 10:20:32"});
  photo(folder / "none.jpg", {std::nullopt, "2014:07:16 10:20:30"});
  if (IsSkipped()) return;
  MainWindow& w = window();
  Globals* g = getGlobals();
  const size_t layersBefore = g->layers.size();
  {
    ScriptedPromptService prompts;
    prompts.answerOpenFileNames({q(folder / "none.jpg")});
    w.importGPSfromExif();
    // A photo without GPS logs the error and adds no layer.
    EXPECT_EQ(log().last(), "ERROR - No GPS data found in image Exif data");
    EXPECT_EQ(g->layers.size(), layersBefore);
  }
  ScriptedPromptService prompts;
  prompts.answerOpenFileNames({q(folder / "a.jpg"), q(folder / "b.jpg")});
  // With a frame chosen, the import adds exactly one layer, makes it current and sets the
  // program's global offset.
  prompts.answerCoordinateFrameName("UTM (automatic zone)");
  w.importGPSfromExif();
  ASSERT_EQ(g->layers.size(), layersBefore + 1);
  EXPECT_EQ(g->getCurrentLayer()->getName(), "GPS layer");
  EXPECT_TRUE(g->hasGlobalOffset());
}

TEST_F(ConversionsTest, LineFilesAreCopiedAsXyzAndAFailedCopyIsReported) {
  const BPath folder = home() / "lines";
  // A folder named b.xyz makes b.line's copy fail, so both its Copy line and its error line are
  // logged.
  fs::create_directories(folder / "b.xyz");  // a folder in the way of b.line's copy
  writeText(folder / "a.line", "1 2 3\n");
  writeText(folder / "a.xyz", "old\n");
  writeText(folder / "b.line", "4 5 6\n");
  writeText(folder / "C.LINE", "7 8 9\n");
  writeText(folder / "d.txt", "other\n");
  MainWindow& w = window();
  ScriptedPromptService prompts;
  prompts.answerExistingFolder(q(folder));
  w.convertLineFilesToXyz();
  EXPECT_EQ(prompts.folderRequests.at(0).caption, "Folder");
  // The existing a.xyz is overwritten with a.line's content.
  EXPECT_EQ(fileText(folder / "a.xyz"), "1 2 3\n");
  // The upper-case LINE extension matches too; the stem keeps its case and the new extension is
  // lower-case.
  EXPECT_EQ(fileText(folder / "C.xyz"), "7 8 9\n");
  // Files without the line extension are left alone.
  EXPECT_FALSE(fs::exists(folder / "d.xyz"));
  const QString b = "\"" + q(folder / "b.line") + "\" to \"" + q(folder / "b.xyz") + "\"";
  EXPECT_TRUE(log().contains("INFO - Copy " + b));
  EXPECT_TRUE(log().contains("ERROR - Can not copy " + b));
  EXPECT_TRUE(log().contains("INFO - Copy \"" + q(folder / "C.LINE") + "\" to \"" + q(folder / "C.xyz") + "\""));
}

TEST_F(ConversionsTest, RawLogConversionsGoThroughTheRegisteredConverter) {
  const BPath folder = home() / "raw";
  fs::create_directories(folder);
  writeText(folder / "one.txt", "$GPGGA\n");
  writeText(folder / "two.bin", "$GPGGA\n");
  MainWindow& w = window();
  {  // nothing registered: ERROR, and each log of the batch reported
    ScriptedPromptService prompts;
    prompts.answerOpenFileNames({q(folder / "one.txt")});
    // The number and frame questions are cancelled; with no converter registered, each chosen log
    // still ends in an error line.
    prompts.cancelNumber();
    prompts.cancelCoordinateFrameName();
    w.batchConvertRawLogFiles();
    EXPECT_TRUE(log().contains("ERROR - Raw GPS log conversion not available"));
    EXPECT_EQ(log().last(), "ERROR - processing raw log file: \"" + q(folder / "one.txt") + "\"");
  }
  struct Call {
    BPath input, output;
    std::optional<double> accuracy;
    std::string frame;
  };
  std::vector<Call> calls;
  // The registry is shared by the whole program; this fake records every call and succeeds only
  // for .txt inputs, so two.bin fails in the batch below.
  shellExtensions().convertRawGpsLog = [&calls](const BPath& in, const BPath& out, const double* accuracy,
                                                const std::string& frame) {
    // A null accuracy pointer means the accuracy question was cancelled.
    calls.push_back({in, out, accuracy ? std::optional<double>(*accuracy) : std::nullopt, frame});
    return in.extension() == ".txt";
  };
  {
    ScriptedPromptService prompts;
    prompts.answerOpenFileName(q(folder / "one.txt"));
    prompts.answerSaveFileName(q(folder / "mine.navcsv"), "Navigation File (*.navcsv)");
    // Even with the accuracy cancelled the conversion runs, with no accuracy and an empty frame,
    // as calls[0] shows.
    prompts.cancelNumber();
    w.convertRawLogFile();
    // The save dialog suggests the input's name with the navcsv extension, in the same folder.
    EXPECT_EQ(prompts.saveFileRequests.at(0).startPath, q(folder / "one.navcsv"));
    const NumberRequest& n = prompts.numberRequests.at(0);
    EXPECT_EQ(n.title, "Enter Base GPS accuracy");
    EXPECT_EQ(n.label, "Base GPS accuracy (meters):");
    // A default of 10 metres, from 0 up to 2147483647 (the largest int), with three decimals.
    EXPECT_EQ(std::make_tuple(n.value, n.minimum, n.maximum, n.decimals), std::make_tuple(10.0, 0.0, 2147483647.0, 3));
  }
  {
    ScriptedPromptService prompts;
    prompts.answerOpenFileNames({q(folder / "one.txt"), q(folder / "two.bin")});
    prompts.answerNumber(2.5);
    prompts.answerCoordinateFrameName("NZTM");
    // The batch writes each output beside its input with the navcsv extension and passes the
    // answered accuracy and frame to every call.
    w.batchConvertRawLogFiles();
    EXPECT_EQ(log().last(), "ERROR - processing raw log file: \"" + q(folder / "two.bin") + "\"");
    EXPECT_TRUE(log().contains("INFO - Converted \"" + q(folder / "one.txt") + "\" to \"" +
                               q(folder / "one.navcsv") + "\""));
  }
  // Cleared so that tests run later in the same process find no converter, as this test's first
  // block expects.
  shellExtensions().convertRawGpsLog = nullptr;
  // One call from the single conversion and two from the batch; the first block made none, having
  // no converter.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].output, folder / "mine.navcsv");
  EXPECT_FALSE(calls[0].accuracy);
  EXPECT_EQ(calls[0].frame, "");
  EXPECT_EQ(calls[2].output, folder / "two.navcsv");
  EXPECT_EQ(calls[2].accuracy, 2.5);
  EXPECT_EQ(calls[2].frame, "NZTM");
}

TEST_F(ConversionsTest, MicroPilotAndCalculatorAskTheirDialogs) {
  MainWindow& w = window();
  ScriptedPromptService prompts;
  prompts.answerOpenFileName(q(home() / "in.csv"));
  prompts.cancelSaveFileName();
  // Only the questions are checked here: the open dialog's caption and the save dialog's filters.
  w.convertFromMicroPilotFile();
  EXPECT_EQ(prompts.openFileRequests.at(0).caption, "Select MicroPilot input File");
  EXPECT_EQ(prompts.saveFileRequests.at(0).filters, (QStringList{"CSV file (*.csv)", "Text file (*.txt)"}));
  // The calculator's dialog is cancelled; the test only needs the call to return.
  prompts.cancelDialog();
  w.overlapCalculator();
}

// The help boxes: modal on the window, the logo from the compiled-in
// images, nothing in the program changed.
TEST_F(ConversionsTest, HelpBoxesAreModalOnTheWindowAndShowTheLogo) {
  MainWindow& w = window();
  Globals* g = getGlobals();
  const size_t layers = g->layers.size();
  struct Case {
    // Pointer to the MainWindow slot that opens the box.
    void (MainWindow::*slot)();
    QString title;
    bool logo;
    QString contains;
  };
  const std::vector<Case> cases = {
      {&MainWindow::basic_help, "Basic Controls", true, "Hold Spacebar to get Movement controls while in any tool"},
      {&MainWindow::tutorial, "About Pelimbra", false, "You can find video tutorials at <a href="},
      {&MainWindow::about, "About Pelimbra", true, "(Version 3.11)"},
  };
  for (const Case& c : cases) {
    bool seen = false;
    // The slot shows its box modally, so this zero-delay timer fires inside the box's own event
    // loop; it checks the active modal box and clicks Ok to let the slot return. If no box is up,
    // seen stays false.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      seen = true;
      EXPECT_EQ(box->parentWidget(), &w);
      EXPECT_TRUE(box->isModal());
      EXPECT_EQ(box->windowTitle(), c.title);
      const QString text = box->text();
      EXPECT_TRUE(text.contains(c.contains)) << text.toStdString();
      if (c.logo) {
        // 10 is the length of the img src prefix; with no tag, indexOf gives -1 and start becomes
        // 9, which the next check rejects.
        const int start = text.indexOf("<img src=\"") + 10;
        ASSERT_GE(start, 10);
        const QString source = text.mid(start, text.indexOf('"', start) - start);
        // A path into the compiled-in resources loads only if the logo is built in, so a null
        // image means the logo is missing.
        EXPECT_FALSE(QImage(source).isNull()) << source.toStdString();
      }
      // The modal widget must be the box, not the window itself.
      EXPECT_FALSE(w.isActiveWindow() && QApplication::activeModalWidget() == &w);
      box->button(QMessageBox::Ok)->click();
    });
    (w.*c.slot)();
    EXPECT_TRUE(seen) << c.title.toStdString();
  }
  // Showing help adds no layers and opens no batch.
  EXPECT_EQ(g->layers.size(), layers);
  EXPECT_FALSE(g->getCurrentBatch());
}
