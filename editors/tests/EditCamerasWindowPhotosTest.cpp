// Photos entering the camera window: the group and type question, image
// sizes from EXIF or the files, intrinsics groups from EXIF, the frame and
// accuracy questions for photos with GPS, the photo-list import and the
// removal of selected rows. The photos are small JPEGs tagged with exiftool.
#include <gtest/gtest.h>

#include <GeographicLib/UTMUPS.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <QTableWidget>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BatchCommandTestSupport.h"
#include "batch/Batch.h"
#include "camera/ImageFile.h"
#include "core/CommandRunner.h"
#include "core/LogPath.h"
#include "editors/EditCamerasWindow.h"
#include "editors/GpsImportRequest.h"
#include "georef/GeographicCoordinateFrame.h"

#include <opencv2/core.hpp>

namespace fs = std::filesystem;

namespace {

// The EXIF tags of one test photo, as exiftool arguments ("-Model=CamA").
using Tags = std::vector<std::string>;

// The focal length is truncated to a whole number of millimetres before it becomes text, so 28 is
// written as "28". The width and height go into the EXIF size tags only; the real pixel size comes
// from the image written by photo().
Tags cameraTags(const std::string& model, int width, int height, double focal35mm) {
  return {"-Model=" + model, "-FocalLengthIn35mmFormat=" + std::to_string(int(focal35mm)),
          "-ExifImageWidth=" + std::to_string(width), "-ExifImageHeight=" + std::to_string(height)};
}

// Where photo (lon, lat, alt) was taken, with its times and the attitude
// text of the UserComment.
Tags gpsTags(double lon, double lat, double alt) {
  char text[256];
  // Degrees are written without a sign, and the hemisphere goes into the matching Ref tag ("S" for
  // lat -41.29). Nine decimals keep the position well inside the 1e-3 m tolerance that the GPS
  // test checks after the UTM projection.
  std::snprintf(text, sizeof text, "%.9f", std::abs(lat));
  const std::string latitude = text;
  std::snprintf(text, sizeof text, "%.9f", std::abs(lon));
  const std::string longitude = text;
  std::snprintf(text, sizeof text, "%.3f", alt);
  // The camera time is DateTimeOriginal plus SubSecTimeOriginal "25", which the GPS test expects
  // as 10:00:05.250. The UserComment carries roll 1.5, pitch -2 and yaw 270, which come back as
  // the orientation reading (1.5, -2, 270).
  return {"-DateTimeOriginal=2024:04:17 10:00:05", "-SubSecTimeOriginal=25", "-GPSDateStamp=2024:04:17",
          "-GPSTimeStamp=09:59:58", "-GPSLatitude=" + latitude, std::string("-GPSLatitudeRef=") + (lat < 0 ? "S" : "N"),
          "-GPSLongitude=" + longitude, std::string("-GPSLongitudeRef=") + (lon < 0 ? "W" : "E"),
          "-GPSAltitude=" + std::string(text), "-GPSAltitudeRef=0", "-UserComment=r, 1.5, p, -2, y, 270"};
}

// Takes the left list by value and appends to that copy, so a shared tag list such as
// cameraTags(...) can be combined with gpsTags(...) without changing it.
Tags operator+(Tags a, const Tags& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Picks the entries of the group and type question and accepts it.
ScriptedPromptService::FormAnswer chooseGroup(int groupEntry, int typeEntry = 0) {
  // The answer sets both combo boxes by index, not by text, so the index must be counted against
  // the entries the form offers at that moment. It returns false, without touching anything, when
  // either row is absent.
  return [groupEntry, typeEntry](PromptForm& form) {
    PromptForm::Row* group = form.findRow(PromptForm::RowKind::ComboBox, "Camera/Lens Intrinsic group");
    PromptForm::Row* type = form.findRow(PromptForm::RowKind::ComboBox, "Photo type");
    if (!group || !type) return false;
    group->currentIndex = groupEntry;
    type->currentIndex = typeEntry;
    return true;
  };
}
// Entry 0 is always "Auto Group", as the listed items of the second question show.
constexpr int kAutoGroup = 0;

// A current batch with an empty scene and the camera window on it.
class PhotoAdding : public BatchCommandTest {
 public:
  // The table cases reach the fixture through a reference.
  using BatchCommandTest::log;
  using BatchCommandTest::prompts;

  // Each test gets its own "card" folder of photos under the fixture root and a fresh batch with
  // the window on it.
  void SetUp() override {
    BatchCommandTest::SetUp();
    // Without exiftool no tagged photo can be made, so the whole test is skipped rather than
    // failed.
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    photos_ = root() / "card";
    fs::create_directories(photos_);
    makeBatch();
  }
  void TearDown() override {
    // The window is destroyed before the base teardown runs, in the same order makeBatch uses.
    window.reset();
    BatchCommandTest::TearDown();
  }
  static bool haveExiftool() {
    // The static local runs the probe once per process and reuses the answer for every later test.
    // The output is redirected to /dev/null.
    static const bool found = runCommand({"exiftool", "-ver"}, CommandRedirection{BPath(), "/dev/null"}) == 0;
    return found;
  }
  void makeBatch() {
    // The old window is dropped before the new batch is made current, so two windows never exist
    // at once.
    window.reset();
    batch = makeCurrent(std::make_shared<Batch>());
    batch->scene = std::make_shared<Scene>();
    window = std::make_unique<EditCamerasWindow>(nullptr, batch);
    // Earlier questions and log lines are cleared so that checks like questions.empty() see only
    // the current case. The recorded forms are not cleared, which is why forms.back() is used to
    // read the latest one.
    prompts.questions.clear();
    log.clear();
  }
  // A grey JPEG of that size with the tags (none: no EXIF block at all).
  BPath photo(const std::string& name, int width, int height, const Tags& tags = {}) {
    const BPath file = photos_ / name;
    // cv::Mat takes rows then columns, so height comes first; a 40 x 30 photo is 30 rows of 40
    // pixels.
    const cv::Mat grey(height, width, CV_8UC3, cv::Scalar(90, 120, 150));
    EXPECT_TRUE(writeImageFile(file, grey)) << file;
    if (!tags.empty()) {
      // -n writes the values as given, so decimal degrees and plain numbers are stored
      // unconverted. -overwrite_original keeps exiftool from leaving a backup copy beside the
      // photo in the card folder.
      std::vector<std::string> command = {"exiftool", "-q", "-n", "-overwrite_original"};
      command.insert(command.end(), tags.begin(), tags.end());
      command.push_back(file.string());
      EXPECT_EQ(runCommand(command), 0) << file;
    }
    return file;
  }
  // Adds the photos through the pending list with the scripted answers.
  void add(const std::vector<BPath>& files) {
    QStringList pending;
    for (const BPath& file : files) pending << QString::fromStdString(file.string());
    // The scripted file list stands in for the file dialog, so additions take the same path as the
    // "Select Photos to import" command.
    prompts.answerOpenFileNames(pending);
    window->addPhotosDialog();
  }
  Scene& scene() { return window->workingScene(); }
  std::vector<int> groupsOfCameras() {
    std::vector<int> groups;
    // Gives one group index per camera, in table order, so a test can compare the whole assignment
    // with one vector.
    for (const SceneCamera& camera : scene().cameras()) groups.push_back(camera.intrinsicsGroup);
    return groups;
  }
  QStringList warningTitles() const {
    QStringList titles;
    for (const PromptQuestion& q : prompts.questions) titles << q.title;
    return titles;
  }

  BPath photos_;
  std::shared_ptr<Batch> batch;
  std::unique_ptr<EditCamerasWindow> window;
};

TEST_F(PhotoAdding, GroupsSizesAndFocalLengthsFromExif) {
  // The cases share one test body. Each one calls makeBatch for a fresh batch and window, and
  // SCOPED_TRACE labels any failure with the case name.
  struct Case {
    const char* name;
    std::function<void(PhotoAdding&)> run;
  };
  const std::vector<Case> cases = {
      {"three photos of one camera make one group, a fourth later joins it",
       [](PhotoAdding& t) {
         const Tags a = cameraTags("CamA", 40, 30, 28);
         t.prompts.answerForm(chooseGroup(kAutoGroup));
         t.add({t.photo("a1.jpg", 40, 30, a), t.photo("a2.jpg", 40, 30, a), t.photo("a3.jpg", 40, 30, a)});
         ASSERT_EQ(t.scene().intrinsicsGroups().size(), 1u);
         const CameraIntrinsics& group = t.scene().intrinsicsGroups()[0];
         EXPECT_EQ(group.name, "CamA");
         // The 35 mm focal length is scaled to pixels by width / 36: 40 / 36 * 28 = 31.11. The
         // principal point is half the width, 20.
         EXPECT_NEAR(group.initIntrinsics.focalX, 40 / 36.0 * 28, 1e-9);
         EXPECT_NEAR(group.intrinsics.focalY, 40 / 36.0 * 28, 1e-9);
         EXPECT_EQ(group.initIntrinsics.principalX, 20);
         EXPECT_TRUE(group.keepPixelAspectOfOne);
         EXPECT_FALSE(group.hasGpsOffset);
         // A 35 mm equivalent focal length is present, so no warning is asked.
         EXPECT_TRUE(t.prompts.questions.empty());  // a 35 mm focal length: no warning
         t.prompts.answerForm(chooseGroup(kAutoGroup));
         t.add({t.photo("a4.jpg", 40, 30, a)});
         EXPECT_EQ(t.scene().intrinsicsGroups().size(), 1u);
         EXPECT_EQ(t.groupsOfCameras(), (std::vector<int>{0, 0, 0, 0}));
         // The photo path is stored relative to the common base folder, which is the card folder,
         // as the next check shows.
         EXPECT_EQ(t.scene().cameras()[3].imagePath, BPath("a4.jpg"));
         EXPECT_EQ(t.window->lineEditCommonBase->text(), QString::fromStdString(t.photos_.string()));
         EXPECT_EQ(t.window->tableWidgetCameras->rowCount(), 4);
         EXPECT_EQ(t.window->tableWidgetIntrinsics->rowCount(), 1);
         // The group and type question as it was shown the second time.
         const PromptForm& asked = t.prompts.forms.back();
         const PromptForm::Row* groups = asked.findRow(PromptForm::RowKind::ComboBox, "Camera/Lens Intrinsic group");
         ASSERT_NE(groups, nullptr);
         // An existing group is offered as "1: CamA", between "Auto Group" and "New Group".
         EXPECT_EQ(groups->items, (QStringList{"Auto Group", "1: CamA", "New Group"}));
         EXPECT_EQ(groups->currentIndex, 0);
         EXPECT_TRUE(asked.title().isEmpty());
       }},
      {"two sizes of one model make two groups",
       [](PhotoAdding& t) {
         t.prompts.answerForm(chooseGroup(kAutoGroup));
         t.add({t.photo("s1.jpg", 40, 30, cameraTags("CamA", 40, 30, 28)),
                t.photo("s2.jpg", 48, 36, cameraTags("CamA", 48, 36, 28))});
         // The same model with a different image size still gets a group of its own.
         EXPECT_EQ(t.scene().intrinsicsGroups().size(), 2u);
         EXPECT_EQ(t.groupsOfCameras(), (std::vector<int>{0, 1}));
         EXPECT_EQ(t.scene().cameras()[1].imageWidth, 48);
       }},
      {"FocalLength 8.8 only on a 4000 px photo",
       [](PhotoAdding& t) {
         t.prompts.answerForm(chooseGroup(kAutoGroup));
         t.prompts.answerQuestion(PromptButton::Ok);
         t.add({t.photo("wide.jpg", 4000, 3000,
                        {"-Model=CamW", "-FocalLength=8.8", "-ExifImageWidth=4000", "-ExifImageHeight=3000"})});
         ASSERT_EQ(t.scene().intrinsicsGroups().size(), 1u);
         // Without a 35 mm tag, the plain FocalLength of 8.8 is used in its place: 4000 / 36 * 8.8
         // = 977.78.
         EXPECT_NEAR(t.scene().intrinsicsGroups()[0].initIntrinsics.focalX, 977.78, 0.005);
         ASSERT_EQ(t.prompts.questions.size(), 1u);
         EXPECT_EQ(t.prompts.questions[0].title, "No focal length estimates found");
         EXPECT_EQ(t.prompts.questions[0].text,
                   "The photos do not contain sufficient Focal Length information.\nDefaulting to 8.8mm.\n"
                   "You should manually check your camera settings and specify the focal length in the "
                   "'Intrinsics' tab.");
       }},
      {"no focal tag gives 0, which Ok refuses",
       [](PhotoAdding& t) {
         t.prompts.answerForm(chooseGroup(kAutoGroup));
         t.prompts.answerQuestion(PromptButton::Ok);
         t.add({t.photo("nofocal.jpg", 40, 30, {"-Model=CamN", "-ExifImageWidth=40", "-ExifImageHeight=30"})});
         ASSERT_EQ(t.scene().intrinsicsGroups().size(), 1u);
         EXPECT_EQ(t.scene().intrinsicsGroups()[0].name, "CamN");
         // No focal tag at all leaves focalX at 0. The warning says 0mm, and apply() later refuses
         // the scene.
         EXPECT_EQ(t.scene().intrinsicsGroups()[0].initIntrinsics.focalX, 0);
         ASSERT_EQ(t.prompts.questions.size(), 1u);
         EXPECT_TRUE(t.prompts.questions[0].text.contains("\nDefaulting to 0mm.\n"));
         t.prompts.answerQuestion(PromptButton::Ok);
         // apply() fails with "Bad Focal length" and copies nothing into the batch scene, which
         // stays without cameras.
         EXPECT_FALSE(t.window->apply());
         EXPECT_EQ(t.prompts.questions.back().title, "Bad Focal length");
         EXPECT_TRUE(t.batch->scene->cameras().empty());
       }},
      {"New Group for five photos makes one group, group 2 makes none",
       [](PhotoAdding& t) {
         const Tags a = cameraTags("CamA", 40, 30, 28);
         t.prompts.answerForm(chooseGroup(kAutoGroup));
         t.add({t.photo("n0.jpg", 40, 30, cameraTags("CamB", 40, 30, 50))});
         std::vector<BPath> five;
         for (int i = 1; i <= 5; ++i) five.push_back(t.photo("n" + std::to_string(i) + ".jpg", 40, 30, a));
         // Index 2 of "Auto Group", "1: CamB", "New Group" puts all five photos into a single new
         // group named after their model.
         t.prompts.answerForm(chooseGroup(2));  // "Auto Group", "1: CamB", "New Group"
         t.add(five);
         ASSERT_EQ(t.scene().intrinsicsGroups().size(), 2u);
         EXPECT_EQ(t.scene().intrinsicsGroups()[1].name, "CamA");
         EXPECT_EQ(t.groupsOfCameras(), (std::vector<int>{0, 1, 1, 1, 1, 1}));
         // Entry 2 is now "2: CamA", an existing group. The CamC photo joins group index 1 even
         // though its tags differ, and no warning is asked.
         t.prompts.answerForm(chooseGroup(2, 0));  // now "2: CamA"
         t.add({t.photo("n6.jpg", 40, 30, cameraTags("CamC", 64, 48, 20))});
         EXPECT_EQ(t.scene().intrinsicsGroups().size(), 2u);
         EXPECT_EQ(t.scene().cameras().back().intrinsicsGroup, 1);
         EXPECT_TRUE(t.prompts.questions.empty());
       }},
      {"a New Group without a 35 mm focal length warns",
       [](PhotoAdding& t) {
         // With no group yet, the list has only two entries, so index 1 is "New Group".
         t.prompts.answerForm(chooseGroup(1));  // "Auto Group", "New Group"
         t.prompts.answerQuestion(PromptButton::Ok);
         t.add({t.photo("nf1.jpg", 40, 30, {"-Model=CamF", "-FocalLength=4.5"}),
                t.photo("nf2.jpg", 40, 30, {"-Model=CamF", "-FocalLength=4.5"})});
         EXPECT_EQ(t.scene().intrinsicsGroups().size(), 1u);
         EXPECT_EQ(t.warningTitles(), QStringList{"Bad focal length"});
         EXPECT_EQ(t.prompts.questions[0].text,
                   "The photos do not contain sufficent focal length information.\nYou will need to manually correct this.");
       }},
      {"a photo without EXIF goes to group 0, made from its size",
       [](PhotoAdding& t) {
         const BPath plain = t.photo("plain.jpg", 40, 30);
         t.prompts.answerForm(chooseGroup(kAutoGroup));
         t.prompts.answerQuestion(PromptButton::Ok);
         t.add({plain, t.photo("withexif.jpg", 40, 30, cameraTags("CamA", 40, 30, 28))});
         ASSERT_EQ(t.scene().intrinsicsGroups().size(), 2u);
         const CameraIntrinsics& group = t.scene().intrinsicsGroups()[0];
         EXPECT_EQ(group.name, "Unknown");
         // The photo without EXIF falls back to 36 mm, so its focal length is 40 / 36 * 36 = 40
         // pixels, the image width.
         EXPECT_EQ(group.initIntrinsics.focalX, 40);
         EXPECT_EQ(t.groupsOfCameras(), (std::vector<int>{0, 1}));
         ASSERT_EQ(t.prompts.questions.size(), 1u);
         EXPECT_TRUE(t.prompts.questions[0].text.contains("\nDefaulting to 36mm.\n"));
         EXPECT_TRUE(t.log.contains(QString::fromStdString("WARN - Can not read Exif data from " + quotedPathForLog(plain))));
         EXPECT_TRUE(t.log.contains(QString::fromStdString("WARN - Can not create intrinsics estimate for file: " +
                                                           quotedPathForLog(plain) + ". Default to group 0")));
         // Later photos without EXIF join group 0 without a box.
         t.prompts.answerForm(chooseGroup(kAutoGroup));
         // A later photo without EXIF joins group 0 even though its size, 48 x 36, differs from
         // the group's. The count of questions stays at one.
         t.add({t.photo("plain2.jpg", 48, 36)});
         EXPECT_EQ(t.scene().intrinsicsGroups().size(), 2u);
         EXPECT_EQ(t.scene().cameras().back().intrinsicsGroup, 0);
         EXPECT_EQ(t.scene().cameras().back().imageWidth, 48);
         EXPECT_EQ(t.prompts.questions.size(), 1u);
       }},
      {"EXIF sizes that lie make every file be opened",
       [](PhotoAdding& t) {
         const Tags lying = cameraTags("CamL", 4000, 3000, 28);
         int opened = 0;
         // The reader hook counts every file actually opened for its size while still returning
         // the real size.
         t.window->setImageSizeReader([&opened](const BPath& file, int& w, int& h) {
           ++opened;
           return readImageSize(file, w, h);
         });
         t.prompts.answerForm(chooseGroup(kAutoGroup));
         t.add({t.photo("l1.jpg", 40, 30, lying), t.photo("l2.jpg", 40, 30, lying), t.photo("l3.jpg", 40, 30, lying)});
         // The EXIF size 4000 x 3000 differs from the real 40 x 30, so every file is opened and
         // each camera gets 40 x 30. The warning is logged once, not once per file.
         EXPECT_EQ(opened, 3);
         for (const SceneCamera& camera : t.scene().cameras()) {
           EXPECT_EQ(camera.imageWidth, 40);
           EXPECT_EQ(camera.imageHeight, 30);
         }
         EXPECT_EQ(t.log.lines().filter("Exif image size differs from actual image size").size(), 1);
         EXPECT_TRUE(t.log.contains("WARN - Exif image size differs from actual image size. Finding actual image "
                                    "sizes (which takes longer)."));
       }},
      {"a trusted first photo keeps the later files unopened",
       [](PhotoAdding& t) {
         const Tags honest = cameraTags("CamA", 40, 30, 28);
         int opened = 0;
         t.window->setImageSizeReader([&opened](const BPath& file, int& w, int& h) {
           ++opened;
           return readImageSize(file, w, h);
         });
         t.prompts.answerForm(chooseGroup(kAutoGroup));
         t.add({t.photo("t1.jpg", 40, 30, honest), t.photo("t2.jpg", 40, 30, honest),
                t.photo("t3.jpg", 40, 30, honest)});
         // Matching EXIF on the first file means only that file is opened; the other two take
         // their size from EXIF.
         EXPECT_EQ(opened, 1);
         EXPECT_EQ(t.scene().cameras().size(), 3u);
       }},
      {"an unreadable file is skipped and leaves no group",
       [](PhotoAdding& t) {
         const BPath broken = t.photos_ / "broken.jpg";
         // The temporary stream is closed at the end of the statement, so the text file is
         // complete before it is added.
         std::ofstream(broken, std::ios::binary) << "not a photo at all";
         t.prompts.answerForm(chooseGroup(kAutoGroup));
         t.add({broken});
         EXPECT_TRUE(t.scene().cameras().empty());
         EXPECT_TRUE(t.scene().intrinsicsGroups().empty());
         EXPECT_TRUE(t.log.contains(
             QString::fromStdString("ERROR - Can not get image size. Ignoring image: " + quotedPathForLog(broken))));
       }},
      {"cancelling the first question changes nothing",
       [](PhotoAdding& t) {
         // Cancelling the group question drops the whole addition. The pending list still holds
         // the one path, but no base folder is set.
         t.prompts.cancelForm();
         t.add({t.photo("c1.jpg", 40, 30, cameraTags("CamA", 40, 30, 28))});
         EXPECT_TRUE(t.scene().cameras().empty());
         EXPECT_TRUE(t.scene().intrinsicsGroups().empty());
         EXPECT_TRUE(t.window->commonBaseFolder().empty());
         EXPECT_EQ(t.window->pendingPhotoPaths().size(), 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeBatch();
    c.run(*this);
  }
}

TEST_F(PhotoAdding, AddPhotosDialogAsksForFilesAndCancelAddsNothing) {
  // The last folder is the start path of the file dialog. An empty answer means the dialog was
  // cancelled, so no group form is ever shown.
  getGlobals()->lastFolder = root();
  prompts.answerOpenFileNames({});
  window->addPhotosDialog();
  ASSERT_EQ(prompts.openFilesRequests.size(), 1u);
  const PromptService::OpenFileRequest& request = prompts.openFilesRequests[0];
  EXPECT_EQ(request.caption, "Select Photos to import");
  EXPECT_EQ(request.startPath, QString::fromStdString(root().string()));
  EXPECT_EQ(request.filters, (QStringList{"Image files (*.jpg *.jpeg *.tif *.tiff *.png)", "Jpeg (*.jpg *.jpeg)",
                                          "Tiff files (*.tif *.tiff)", "PNG files (*.png)"}));
  EXPECT_TRUE(prompts.forms.empty());
  EXPECT_TRUE(scene().cameras().empty());

  prompts.answerForm(chooseGroup(kAutoGroup));
  add({photo("d1.jpg", 40, 30, cameraTags("CamA", 40, 30, 28))});
  // A successful addition moves the last folder to the folder holding the photos.
  EXPECT_EQ(getGlobals()->lastFolder, photos_);
  EXPECT_EQ(scene().cameras().size(), 1u);
}

// Photos with EXIF GPS: one frame question, the zone of the first photo,
// the accuracy form on those photos only.
TEST_F(PhotoAdding, ExifGpsAsksForTheFrameOnceAndTheAccuracy) {
  // Vectors are (longitude, latitude, altitude). The second photo lies in zone 59, but the scene
  // frame comes from the first photo's zone 60.
  const Eigen::Vector3d first(174.776, -41.29, 120.5), second(173.9, -41.5, 80.25);  // UTM zones 60 and 59
  const Tags a = cameraTags("CamA", 40, 30, 28);
  const std::vector<BPath> files = {photo("g1.jpg", 40, 30, a + gpsTags(first.x(), first.y(), first.z())),
                                    photo("g2.jpg", 40, 30, a), photo("g3.jpg", 40, 30, a + gpsTags(second.x(), second.y(), second.z()))};
  enum class Answer { Accepted, Cancelled, Negative };
  for (Answer answer : {Answer::Accepted, Answer::Cancelled, Answer::Negative}) {
    SCOPED_TRACE(answer == Answer::Accepted ? "accuracy accepted"
                 : answer == Answer::Cancelled ? "accuracy cancelled"
                                               : "negative accuracy");
    const bool acceptAccuracy = answer == Answer::Accepted;
    makeBatch();
    prompts.answerForm(chooseGroup(kAutoGroup));
    // One frame answer is queued for the whole addition. The count is reset just before adding, so
    // the later check of 1 shows that two GPS photos asked only once.
    prompts.answerCoordinateFrameName("UTM (automatic zone)");
    if (answer == Answer::Cancelled) {
      prompts.cancelForm();
    } else {
      // Accuracies are sizes above 0: a negative one is refused, nothing stored.
      const double horizontal = acceptAccuracy ? 2 : -5;
      prompts.answerForm([horizontal](PromptForm& form) {
        form.findRow(PromptForm::RowKind::Double, "GPS horizontal accuracy")->doubleValue = horizontal;
        form.findRow(PromptForm::RowKind::Double, "GPS vertical accuracy")->doubleValue = 3;
        return true;
      });
    }
    prompts.coordinateFrameQuestions = 0;
    add(files);
    EXPECT_EQ(prompts.coordinateFrameQuestions, 1);
    ASSERT_TRUE(scene().frame());
    EXPECT_EQ(scene().frame()->getName(), "UTM zone 60S");
    EXPECT_EQ(window->lineEditCoordinateZone->text(), "UTM zone 60S");
    const PromptForm& accuracyForm = prompts.forms.back();
    EXPECT_TRUE(accuracyForm.title().isEmpty());
    // Its messages have a title of their own, never an empty one.
    EXPECT_EQ(accuracyForm.messageTitle(), "GPS accuracy");
    if (answer == Answer::Negative) {
      EXPECT_TRUE(log.contains("ERROR - Form \"GPS accuracy\": \"GPS horizontal accuracy\" must be more than 0. "
                               "Nothing was changed"))
          << log.lines().join('\n').toStdString();
    }
    // As recorded, the form holds 10 in both rows, not the values the scripted answer put in.
    EXPECT_EQ(accuracyForm.findRow(PromptForm::RowKind::Double, "GPS horizontal accuracy")->doubleValue, 10);
    EXPECT_EQ(accuracyForm.findRow(PromptForm::RowKind::Double, "GPS vertical accuracy")->doubleValue, 10);

    const auto& cameras = scene().cameras();
    ASSERT_EQ(cameras.size(), 3u);
    // The middle photo has no GPS tags, so it is expected to get no reading, no accuracy and no
    // location estimate.
    const Eigen::Vector3d* truth[] = {&first, nullptr, &second};
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const SceneCamera& camera = cameras[i];
      EXPECT_EQ(camera.navigation.hasGpsReading, truth[i] != nullptr);
      EXPECT_EQ(camera.navigation.hasAccuracy, acceptAccuracy && truth[i] != nullptr);
      if (!truth[i]) continue;
      int zone = 0;
      bool northp = false;
      double x = 0, y = 0, gamma = 0, k = 0;
      // Zone 60 is forced so that the second photo, which lies in zone 59, is projected into the
      // same zone as the scene frame. The arguments go latitude first, which is y of the vector.
      GeographicLib::UTMUPS::Forward(truth[i]->y(), truth[i]->x(), zone, northp, x, y, gamma, k, 60);
      ASSERT_TRUE(camera.hasInitLocationEstimate);
      EXPECT_NEAR(camera.initLocationEstimate.x(), x, 1e-3);
      EXPECT_NEAR(camera.initLocationEstimate.y(), y, 1e-3);
      EXPECT_NEAR(camera.initLocationEstimate.z(), truth[i]->z(), 1e-3);
      // The horizontal accuracy fills x and y and the vertical one fills z: (2, 2, 3).
      if (acceptAccuracy) { EXPECT_EQ(camera.navigation.accuracy, Eigen::Vector3d(2, 2, 3)); }
      EXPECT_TRUE(camera.navigation.hasGpsUtcTime);
      EXPECT_TRUE(camera.navigation.hasOrientationReading);
      EXPECT_EQ(camera.navigation.orientationReading, Eigen::Vector3d(1.5, -2, 270));
      EXPECT_TRUE(camera.hasCameraTime);
      // The camera time is taken from DateTimeOriginal with its sub-seconds, not from the GPS
      // timestamp 09:59:58.
      EXPECT_EQ(camera.cameraTime, boost::posix_time::time_from_string("2024-04-17 10:00:05.250"));
    }
  }
}

// Photo lists: a table of photo names and positions.
class PhotoLists : public PhotoAdding {
 protected:
  BPath listFile() {
    const BPath file = root() / "list.csv";
    // A header row names the columns that answerImport maps. There are three rows, one per photo,
    // at altitudes 100, 101 and 102.
    std::ofstream(file) << "Photo,Lat,Lon,Alt\nIMG_0001.JPG,-41.29,174.776,100\nIMG_0002.JPG,-41.291,174.777,101\n"
                           "IMG_0003.JPG,-41.292,174.778,102\n";
    return file;
  }
  void answerImport() {
    // The scripted import dialog maps the CSV columns by header name and checks that the import is
    // for photos, not control points.
    prompts.answerDialog<ImportGpsRequest>([](ImportGpsRequest& request) {
      EXPECT_FALSE(request.forControlPoints);
      GpsTemplate& t = request.gpsTemplate;
      t.matchToPhotoType = 1;
      t.photoFilenameColumn = "Photo";
      t.latitudeColumn = "Lat";
      t.longitudeColumn = "Lon";
      t.wgs84VerticalColumn = "Alt";
      t.wgs84VerticalUnit = "Meters";
      return true;
    });
  }
  void makePhotos() {
    for (int i = 1; i <= 3; ++i) photo("IMG_000" + std::to_string(i) + ".JPG", 40, 30, cameraTags("CamA", 40, 30, 28));
  }
};

TEST_F(PhotoLists, NamesJoinTheBaseFolderAndTakeTheirRowsValues) {
  makePhotos();
  answerImport();
  // The photo names in the list are joined to this base folder to find the files.
  prompts.answerExistingFolder(QString::fromStdString(photos_.string()));
  prompts.answerForm(chooseGroup(kAutoGroup));
  window->importPhotoList(QString::fromStdString(listFile().string()));
  EXPECT_EQ(prompts.dialogNames, QStringList{"ImportGpsDialog"});
  ASSERT_EQ(prompts.folderRequests.size(), 1u);
  EXPECT_EQ(prompts.folderRequests[0].caption, "Select Image Base folder");
  EXPECT_TRUE(prompts.folderRequests[0].startFolder.isEmpty());

  QStringList expected;
  // The pending paths are the base folder joined with each name, in list order.
  for (int i = 1; i <= 3; ++i) expected << QString::fromStdString((photos_ / ("IMG_000" + std::to_string(i) + ".JPG")).string());
  EXPECT_EQ(window->pendingPhotoPaths(), expected);
  const auto& cameras = scene().cameras();
  ASSERT_EQ(cameras.size(), 3u);
  const double latitudes[] = {-41.29, -41.291, -41.292};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cameras[i].imagePath, BPath("IMG_000" + std::to_string(i + 1) + ".JPG"));
    ASSERT_TRUE(cameras[i].navigation.hasGpsReading);
    EXPECT_NEAR(cameras[i].navigation.gpsReading.y(), latitudes[i], 1e-9);
    // The altitude column goes to z, so row i has 100 + i.
    EXPECT_NEAR(cameras[i].navigation.gpsReading.z(), 100.0 + double(i), 1e-9);
    EXPECT_TRUE(cameras[i].hasInitLocationEstimate);
    EXPECT_TRUE(cameras[i].navigation.hasAccuracy);
  }
  ASSERT_TRUE(scene().frame());
  EXPECT_EQ(scene().frame()->getName(), "UTM zone 60S");
  EXPECT_EQ(window->lineEditCoordinateZone->text(), "UTM zone 60S");
  // The import leaves the working scene marked modified.
  EXPECT_TRUE(scene().isModified());
  EXPECT_EQ(window->tableWidgetCameras->item(0, 8)->text().isEmpty(), false);
}

TEST_F(PhotoLists, UnreadableListsCancelsAndTheRowsOfPhotosAlreadyThere) {
  // The file dialog of the command.
  getGlobals()->lastFolder = root();
  // This only checks the file dialog's caption and filters; cancelling it imports nothing.
  prompts.cancelOpenFileName();
  window->importPhotoList();
  ASSERT_EQ(prompts.openFileRequests.size(), 1u);
  EXPECT_EQ(prompts.openFileRequests[0].caption, "Select photo list file");
  EXPECT_EQ(prompts.openFileRequests[0].filters, (QStringList{"CSV file (*.csv *.txt *.navcvs)", "All files (*.*)"}));

  // A list that cannot be read.
  const QString missing = QString::fromStdString((root() / "missing.csv").string());
  answerImport();
  prompts.answerQuestion(PromptButton::Ok);
  // An unreadable list logs an error and shows a warning with that text. No folder is asked for,
  // so the import stops there.
  window->importPhotoList(missing);
  EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Can not import " + quotedPathForLog(root() / "missing.csv"))));
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Warning");
  EXPECT_EQ(prompts.questions[0].text, "Could import " + missing);
  EXPECT_TRUE(prompts.folderRequests.empty());

  // The import dialog or the folder cancelled: nothing.
  prompts.cancelDialog();
  // The import dialog is cancelled here, and the folder on the next call. Neither adds cameras or
  // sets a frame.
  window->importPhotoList(QString::fromStdString(listFile().string()));
  answerImport();
  prompts.cancelExistingFolder();
  window->importPhotoList(QString::fromStdString(listFile().string()));
  EXPECT_TRUE(scene().cameras().empty());
  EXPECT_FALSE(scene().frame());

  // The group question cancelled: no photo added, the rows go to the photos already there.
  makePhotos();
  prompts.answerForm(chooseGroup(kAutoGroup));
  add({photos_ / "IMG_0002.JPG"});
  answerImport();
  prompts.answerExistingFolder(QString::fromStdString(photos_.string()));
  prompts.cancelForm();
  // The group question is cancelled, so no new photo is added. The row for IMG_0002 still gives
  // its GPS reading, latitude -41.291, to the camera already there.
  window->importPhotoList(QString::fromStdString(listFile().string()));
  ASSERT_EQ(scene().cameras().size(), 1u);
  EXPECT_TRUE(scene().cameras()[0].navigation.hasGpsReading);
  EXPECT_NEAR(scene().cameras()[0].navigation.gpsReading.y(), -41.291, 1e-9);
}

TEST_F(PhotoAdding, RemovingSelectedRowsKeepsTheOthersInOrder) {
  const Tags a = cameraTags("CamA", 40, 30, 28), b = cameraTags("CamB", 48, 36, 50);
  prompts.answerForm(chooseGroup(kAutoGroup));
  add({photo("r1.jpg", 40, 30, a), photo("r2.jpg", 48, 36, b), photo("r3.jpg", 48, 36, b), photo("r4.jpg", 40, 30, a),
       photo("r5.jpg", 40, 30, a)});
  ASSERT_EQ(groupsOfCameras(), (std::vector<int>{0, 1, 1, 0, 0}));
  QTableWidget* table = window->tableWidgetCameras;
  table->clearSelection();
  // QTableWidgetSelectionRange is (top, left, bottom, right). Selecting cells in columns 2 to 3 of
  // row 1 and column 0 of row 3 marks rows 1 and 3, that is r2 and r4.
  table->setRangeSelected(QTableWidgetSelectionRange(1, 2, 1, 3), true);  // any cell of the row counts
  table->setRangeSelected(QTableWidgetSelectionRange(3, 0, 3, 0), true);
  window->deleteSelectedRows();
  std::vector<BPath> left;
  for (const SceneCamera& camera : scene().cameras()) left.push_back(camera.imagePath);
  // The remaining cameras keep their order, and their group indices stay 0, 1 and 0.
  EXPECT_EQ(left, (std::vector<BPath>{"r1.jpg", "r3.jpg", "r5.jpg"}));
  EXPECT_EQ(groupsOfCameras(), (std::vector<int>{0, 1, 0}));
  // Both groups remain after the removal, and the selection is empty afterwards.
  EXPECT_EQ(scene().intrinsicsGroups().size(), 2u);
  EXPECT_EQ(table->rowCount(), 3);
  EXPECT_TRUE(table->selectedItems().isEmpty());
}

}  // namespace
