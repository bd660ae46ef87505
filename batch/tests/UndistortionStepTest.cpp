#include "batch/Batch.h"
#include "batch/testing/ProjectRunner.h"

#include "FakeBatchHost.h"
#include "camera/CameraIntrinsics.h"
#include "camera/Undistorter.h"
#include "core/testing/FakeAppController.h"
#include "core/LogPath.h"
#include "core/MadeFrom.h"
#include "core/testing/FakeTaskProgress.h"
#include "core/testing/FullDisk.h"
#include "core/testing/HeldWorkers.h"
#include "core/testing/LogCapture.h"
#include "core/testing/OrdinaryUser.h"
#include "core/testing/TempFolderTest.h"
#include "core/widgets/BackgroundProcess.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <QRegularExpression>
#include <QTimer>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

struct Photo {
  std::string stored;
  int group;
};

class UndistortionStep : public TempFolderTest {
 public:  // table-driven tests reach in from their changes
  UndistortionStep() {
    project = path("proj");
    fs::create_directories(project);
    batch.projectFolder = project;
  }
  void addPhotos(const std::vector<Photo>& photos, int groups) {
    for (int g = 0; g < groups; ++g)
      batch.scene->intrinsicsGroups().emplace_back("lens", syntheticIntrinsics(60, 80, 60, -0.05),
                                                   syntheticIntrinsics(60, 80, 60, -0.05));
    for (size_t i = 0; i < photos.size(); ++i) {
      SceneCamera camera;
      camera.imagePath = photos[i].stored;
      camera.imageWidth = 80;
      camera.imageHeight = 60;
      camera.intrinsicsGroup = photos[i].group;
      batch.scene->cameras().push_back(camera);
      writePhoto(photos[i].stored, int(i));
    }
  }
  void writePhoto(const std::string& stored, int seed) {
    const BPath file = batch.getImagesFolder() / stored;
    fs::create_directories(file.parent_path());
    cv::Mat image(60, 80, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(255 - seed));
    ASSERT_TRUE(cv::imwrite(file.string(), image));
  }
  BPath undistorted() const { return project / "undistorted"; }
  BPath marker() const { return undistorted() / "UndistortionDone.txt"; }
  bool png(const std::string& stored) const { return fs::exists(undistorted() / undistortedImageName(stored)); }

  FakeAppController controller{1};
  FakeBatchHost host;
  BPath project;
  Batch batch;
};

// The last photo as the step finds it.
enum class LastPhoto { Whole, NotAPhoto, CutShort, Missing };
// The undistorted folder before the step: nothing, the marker alone (its
// files gone), or a finished folder (every file, then the marker).
enum class Before { Nothing, MarkerAlone, Finished };

TEST_F(UndistortionStep, Cases) {
  using Last = LastPhoto;
  struct Case {
    const char* name;
    std::vector<Photo> photos;
    int groups;
    Before before;
    bool processHeld;
    int cancelledAfter;  // photos an earlier cancelled run left (0: none)
    Last last;
    bool result;
    std::vector<std::string> outputs;  // relative to the undistorted folder
  };
  const std::vector<Photo> three = {{"a.jpg", 0}, {"b.jpg", 0}, {"c.jpg", 0}};
  const Case cases[] = {
      {"done while another step runs", three, 1, Before::Finished, true, 0, Last::Whole, true,
       {"a.png", "b.png", "c.png", "mask0.png"}},
      {"marker without its files while another step runs", three, 1, Before::MarkerAlone, true, 0, Last::Whole, false,
       {}},
      {"refused while another step runs", three, 1, Before::Nothing, true, 0, Last::Whole, false, {}},
      {"rerun after a cancel", three, 1, Before::Nothing, false, 2, Last::Whole, true,
       {"a.png", "b.png", "c.png", "mask0.png"}},
      {"blanks in folder and name", {{"flight 2/IMG 1.JPG", 0}}, 1, Before::Nothing, false, 0, Last::Whole, true,
       {"flight_2/IMG_1.png", "mask0.png"}},
      {"two lenses", {{"a.jpg", 0}, {"b.jpg", 1}}, 2, Before::Nothing, false, 0, Last::Whole, true,
       {"a.png", "b.png", "mask0.png", "mask1.png"}},
      {"no photos", {}, 0, Before::Nothing, false, 0, Last::Whole, true, {}},
      {"unreadable photo", three, 1, Before::Nothing, false, 0, Last::NotAPhoto, false,
       {"a.png", "b.png", "mask0.png"}},
      {"photo cut short", three, 1, Before::Nothing, false, 0, Last::CutShort, false, {"a.png", "b.png", "mask0.png"}},
      {"photo moved away", three, 1, Before::Nothing, false, 0, Last::Missing, false, {"a.png", "b.png", "mask0.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    batch.scene = std::make_shared<Scene>();
    fs::remove_all(project);
    fs::create_directories(project);
    addPhotos(c.photos, c.groups);
    const BPath lastPhoto = c.photos.empty() ? BPath() : batch.getImagesFolder() / c.photos.back().stored;
    if (c.last == Last::NotAPhoto) std::ofstream(lastPhoto) << "not a photo";
    if (c.last == Last::CutShort) fs::resize_file(lastPhoto, fs::file_size(lastPhoto) / 2);
    if (c.last == Last::Missing) fs::remove(lastPhoto);
    if (c.before == Before::Finished) batch.runUndistortImages(nullptr);
    if (c.before != Before::Nothing) {
      fs::create_directories(undistorted());
      std::ofstream touch(marker());
    }
    if (c.cancelledAfter > 0) {
      FakeTaskProgress progress;
      progress.cancelAt = c.cancelledAfter;
      batch.runUndistortImages(&progress);
      EXPECT_EQ(size_t(std::count_if(c.photos.begin(), c.photos.end(), [&](const Photo& p) { return png(p.stored); })),
                size_t(c.cancelledAfter));
    }
    if (c.processHeld) controller.holdBackgroundProcess(new BackgroundProcess);

    LogCapture log;
    EXPECT_EQ(batch.undistortImages(), c.result);
    EXPECT_TRUE(log.contains("INFO - undistortImages: Here1"));
    EXPECT_EQ(fs::exists(marker()), c.result || c.before == Before::MarkerAlone);
    EXPECT_EQ(log.contains("WARN - Another background process is already running"),
              c.processHeld && c.before != Before::Finished);
    for (const std::string& output : c.outputs) EXPECT_TRUE(fs::exists(undistorted() / output)) << output;
    if (c.processHeld) {
      EXPECT_FALSE(log.containsPart("Undistort images"));
      EXPECT_EQ(controller.heldBackgroundProcess() != nullptr, c.processHeld);
      if (c.processHeld) controller.deleteBackgroundProcess(true);
      continue;
    }
    EXPECT_EQ(host.quittingChecks > 0, true);
    EXPECT_EQ(int(log.lines().filter("INFO - Skipping: ").size()), c.cancelledAfter);
    if (c.cancelledAfter > 0) {
      EXPECT_TRUE(log.contains("INFO - Skipping: \"" + QString::fromStdString((undistorted() / "a.png").string()) + "\""));
    }

    if (c.last != Last::Whole) {
      EXPECT_TRUE(log.contains("ERROR - Undistortion failed for 1 of 3 photos; see the messages above"));
      const std::string reason =
          c.last == Last::Missing ? "the file does not exist" : "the file can not be read as an image";
      EXPECT_TRUE(log.contains(
          QString::fromStdString("ERROR - Can not undistort " + quotedPathForLog(lastPhoto) + ": " + reason)));
      // No undistorted photo is made of made-up rows.
      EXPECT_FALSE(png(c.photos.back().stored));
      if (c.last == Last::CutShort) {
        EXPECT_TRUE(log.contains(QString::fromStdString("WARN - The image " + quotedPathForLog(lastPhoto) +
                                                        " is damaged or cut short (Premature end of JPEG file); "
                                                        "it is not used")));
      }
      // The next run does only the photo that failed.
      writePhoto(c.photos.back().stored, 9);
      LogCapture rerun;
      EXPECT_TRUE(batch.undistortImages());
      EXPECT_TRUE(fs::exists(marker()));
      EXPECT_EQ(rerun.lines().filter("INFO - Skipping: ").size(), 2);
      EXPECT_EQ(rerun.lines().filter("INFO - Undistort: ").size(), 1);
      EXPECT_TRUE(png(c.photos.back().stored));
    }
  }
  EXPECT_EQ(host.sideBarStates, std::vector<int>{});
}

TEST_F(UndistortionStep, CancelWritesNoMarkerAndKeepsWhatWasWritten) {
  addPhotos({{"a.jpg", 0}, {"b.jpg", 0}}, 1);
  // The process is cancelled before its task runs: a task ahead of it holds
  // the one worker until then.
  HeldWorkers held(controller.backgroundWorkerPool(), 1);
  controller.atNextWait = [&held](BackgroundProcess& process) {
    process.cancel();
    held.release();
  };
  EXPECT_FALSE(batch.undistortImages());
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_TRUE(batch.undistortImages());
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_TRUE(png("a.jpg") && png("b.jpg"));
}

// A cancelled undistortion says so once, at WARN and without an ERROR,
// counting the photos it leaves undistorted for the next run, which does
// only the others.
TEST_F(UndistortionStep, ACancelSaysSoOnceWithWhatItLeaves) {
  struct Case {
    const char* name;
    int madeBefore;  // photos an earlier cancelled run left undistorted
    const char* left;
  };
  const Case cases[] = {
      {"nothing undistorted yet", 0, "(0 of 3) are kept in \"F\" for the next run, which undistorts the other 3"},
      {"two of three left by an earlier run", 2,
       "(2 of 3) are kept in \"F\" for the next run, which undistorts the other 1"},
      {"every photo undistorted, the marker not yet written", 3, "(3 of 3) are kept in \"F\" for the next run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    batch.scene = std::make_shared<Scene>();
    fs::remove_all(project);
    fs::create_directories(project);
    addPhotos({{"a.jpg", 0}, {"b.jpg", 0}, {"c.jpg", 0}}, 1);
    if (c.madeBefore > 0) {
      FakeTaskProgress progress;
      progress.cancelAt = c.madeBefore;
      batch.runUndistortImages(&progress);
    }
    // Cancelled where the user's Cancel comes: the process is held and its
    // task queued behind one that holds the only worker.
    {
      HeldWorkers held(controller.backgroundWorkerPool(), 1);
      controller.atNextWait = [&held](BackgroundProcess& process) {
        process.cancel();
        held.release();
      };
      LogCapture log;
      EXPECT_FALSE(batch.undistortImages());
      std::string expected = std::string("WARN - The undistortion was cancelled; the photos it finished ") + c.left;
      expected.replace(expected.find("\"F\""), 3, quotedPathForLog(undistorted()));
      EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(), expected);
    }
    EXPECT_FALSE(fs::exists(marker()));
    LogCapture rerun;
    EXPECT_TRUE(batch.undistortImages());
    EXPECT_TRUE(rerun.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).isEmpty())
        << rerun.lines().join("\n").toStdString();
    EXPECT_EQ(int(rerun.lines().filter("INFO - Skipping: ").size()), c.madeBefore);
    EXPECT_TRUE(fs::exists(marker()));
    EXPECT_TRUE(png("a.jpg") && png("b.jpg") && png("c.jpg"));
  }
}

// Making undistorted files again removes only the project's own (a photo's
// undistorted PNG or a lens mask in the undistorted folder): any other file
// a list names, unreadable as it may be, is named at ERROR and left as it
// is, and then nothing is removed or made, the project's own files included.
TEST_F(UndistortionStep, UndistortingAgainRemovesOnlyTheProjectsOwnFiles) {
  addPhotos({{"a.jpg", 0}, {"sub/b c.jpg", 0}}, 1);
  ASSERT_TRUE(batch.undistortImages());
  const BPath own = undistorted() / "sub" / "b_c.png";
  const std::string ownBytes = readFileText(own);
  const std::string maskBytes = readFileText(undistorted() / "mask0.png");
  const BPath elsewhere = path("elsewhere");
  fs::create_directories(elsewhere);
  fs::create_symlink(elsewhere, undistorted() / "linked");
  const BPath list = project / "mvs" / "Dense" / "image_list_msfm.txt";
  struct Case {
    const char* name;
    BPath file;    // a damaged file that is not the project's
    BPath listed;  // as a list names it
  };
  const Case cases[] = {
      {"outside the project", elsewhere / "photo.png", elsewhere / "photo.png"},
      {"in the undistorted folder under a name the undistortion does not write", undistorted() / "notes.png",
       undistorted() / "notes.png"},
      {"reached out of the undistorted folder by \"..\"", elsewhere / "up.png",
       undistorted() / "sub" / ".." / ".." / ".." / "elsewhere" / "up.png"},
      {"reached through a link in the undistorted folder", elsewhere / "a.png", undistorted() / "linked" / "a.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(c.file, std::ios::binary) << "damaged, and not the project's";
    LogCapture log;
    EXPECT_FALSE(batch.undistortAgain({undistorted() / "a.png", c.listed}, list));
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
              "ERROR - The file " + quotedPathForLog(c.listed) + ", named by " + quotedPathForLog(list) +
                  ", can not be read whole and is not one of the project's undistorted photos in " +
                  quotedPathForLog(undistorted()) + ": it is neither removed nor made again");
    EXPECT_EQ(readFileText(c.file), "damaged, and not the project's");
    EXPECT_TRUE(png("a.jpg"));
    EXPECT_TRUE(fs::exists(marker()));
  }

  // The project's own, damaged, reached by a list's relative name: removed
  // and made again, the mask too; the photos still whole are left alone.
  fs::resize_file(own, fs::file_size(own) / 2);
  std::ofstream(undistorted() / "mask0.png", std::ios::binary | std::ios::trunc) << "damaged";
  const BPath relative = project / "mvs" / "Dense" / "mmvs_0001" / ".." / ".." / ".." / "undistorted" / "sub" / "b_c.png";
  LogCapture log;
  EXPECT_TRUE(batch.undistortAgain({relative, undistorted() / "mask0.png"}, list));
  EXPECT_TRUE(log.contains("WARN - Undistorting again: 2 undistorted files can not be read (2: \"sub/b_c.png\", \"mask0.png\")"));
  EXPECT_TRUE(log.lines().filter("ERROR - ").isEmpty());
  EXPECT_EQ(readFileText(own), ownBytes);
  EXPECT_EQ(readFileText(undistorted() / "mask0.png"), maskBytes);
  EXPECT_TRUE(log.contains("INFO - Skipping: \"" + QString::fromStdString((undistorted() / "a.png").string()) + "\""));
  EXPECT_TRUE(fs::exists(marker()));
}

// Undistorted photos are reused only when made from the same photo and the
// same intrinsics: after a change (a bundle adjustment moved a group's
// focal length, a photo was replaced) the step says so in one WARN and
// makes again only what changed, in every path that undistorts; a folder
// made before records were kept is taken as it is.
TEST_F(UndistortionStep, PhotosOfOtherIntrinsicsOrPhotoFilesAreMadeAgain) {
  struct Case {
    const char* name;
    std::function<void(UndistortionStep&)> change;
    const char* warning;                 // "" when nothing is made again; "F" is the folder
    std::vector<std::string> remade;     // the undistorted files written again
    bool throughUndistortAgain = false;  // the dense or ortho step's path
  };
  const Case cases[] = {
      {"nothing changed", [](UndistortionStep&) {}, "", {}},
      {"the second lens's focal length",
       [](UndistortionStep& t) { t.batch.scene->intrinsicsGroups()[1].intrinsics.focalX *= 1.01; },
       "WARN - The undistorted photos in F were made with other intrinsics (group \"Lens B\"): undistorting 1 of 3 "
       "photos again",
       {"c.png", "mask1.png"}},
      {"both lenses' distortion",
       [](UndistortionStep& t) {
         for (CameraIntrinsics& group : t.batch.scene->intrinsicsGroups()) group.intrinsics.k1 = -0.07;
       },
       "WARN - The undistorted photos in F were made with other intrinsics (group \"Lens A\", group \"Lens B\"): "
       "undistorting 3 of 3 photos again",
       {"a.png", "b.png", "c.png", "mask0.png", "mask1.png"}},
      {"a photo replaced", [](UndistortionStep& t) { t.writePhoto("b.jpg", 7); },
       "WARN - The undistorted photos in F were made from other photo files (1: \"b.png\"): undistorting 1 of 3 "
       "photos again",
       {"b.png", "mask0.png"}},  // a group's mask comes with its first photo made
      {"the first lens's focal length and a photo of the second replaced",
       [](UndistortionStep& t) {
         t.batch.scene->intrinsicsGroups()[0].intrinsics.focalY *= 0.99;
         t.writePhoto("c.jpg", 7);
       },
       "WARN - The undistorted photos in F were made with other intrinsics (group \"Lens A\") and from other photo "
       "files (1: \"c.png\"): undistorting 3 of 3 photos again",
       {"a.png", "b.png", "c.png", "mask0.png", "mask1.png"}},
      {"the second lens's focal length, found when the dense step makes a damaged photo again",
       [](UndistortionStep& t) { t.batch.scene->intrinsicsGroups()[1].intrinsics.focalX *= 1.01; },
       "WARN - The undistorted photos in F were made with other intrinsics (group \"Lens B\"): undistorting 1 of 3 "
       "photos again",
       {"a.png", "c.png", "mask0.png", "mask1.png"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    batch.scene = std::make_shared<Scene>();
    fs::remove_all(project);
    fs::create_directories(project);
    addPhotos({{"a.jpg", 0}, {"b.jpg", 0}, {"c.jpg", 1}}, 2);
    batch.scene->intrinsicsGroups()[0].name = "Lens A";
    batch.scene->intrinsicsGroups()[1].name = "Lens B";
    ASSERT_TRUE(batch.undistortImages());
    ASSERT_TRUE(fs::exists(batch.getUndistortionRecordFile()));
    const std::vector<std::string> files = {"a.png", "b.png", "c.png", "mask0.png", "mask1.png"};
    std::map<std::string, fs::file_time_type> madeAt;
    for (const std::string& file : files) {
      // Distinct times for the files made again.
      fs::last_write_time(undistorted() / file, fs::file_time_type::clock::now() - std::chrono::hours(1));
      madeAt[file] = fs::last_write_time(undistorted() / file);
    }
    c.change(*this);
    const bool changed = !std::string(c.warning).empty();
    EXPECT_EQ(batch.isUndistortionDone(), !changed);

    LogCapture log;
    if (c.throughUndistortAgain)
      EXPECT_TRUE(batch.undistortAgain({undistorted() / "a.png"}));
    else
      EXPECT_TRUE(batch.undistortImages());
    std::string warning = c.warning;
    if (changed) warning.replace(warning.find(" F "), 3, " " + quotedPathForLog(undistorted()) + " ");
    const QStringList warnings = log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).filter(
        QRegularExpression("^(?!WARN - Undistorting again)"));
    EXPECT_EQ(warnings.join("\n").toStdString(), warning) << log.lines().join("\n").toStdString();
    for (const std::string& file : files) {
      const bool remade = std::find(c.remade.begin(), c.remade.end(), file) != c.remade.end();
      EXPECT_EQ(fs::last_write_time(undistorted() / file) != madeAt[file], remade) << file;
    }
    EXPECT_TRUE(batch.isUndistortionDone());
    // What they were made from is today's: the next run has nothing to do.
    LogCapture again;
    EXPECT_TRUE(batch.undistortImages());
    EXPECT_TRUE(again.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).isEmpty());
    EXPECT_TRUE(again.lines().filter("Undistort: ").isEmpty());
  }
}

// A record that is there but cannot be read (empty, cut short, binary
// bytes) tells nothing of what the photos were made from: every photo is
// undistorted again after one WARN saying the record cannot be read, and
// ends as it was.
TEST_F(UndistortionStep, PhotosWhoseRecordCannotBeReadAreMadeAgainWithOneWarning) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"cut short", "a.png: 0123"},
      {"binary bytes", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
  };
  addPhotos({{"a.jpg", 0}, {"b.jpg", 0}}, 1);
  ASSERT_TRUE(batch.undistortImages());
  const BPath record = batch.getUndistortionRecordFile();
  const std::string recordText = readFileText(record);
  const std::string photo = readFileText(undistorted() / "a.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(record, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_FALSE(batch.isUndistortionDone());
    LogCapture log;
    EXPECT_TRUE(batch.undistortImages());
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
              "WARN - The undistorted photos in " + quotedPathForLog(undistorted()) + ": their record " +
                  quotedPathForLog(record) + " can not be read: undistorting 2 of 2 photos again");
    EXPECT_TRUE(readFileText(undistorted() / "a.png") == photo);
    EXPECT_EQ(readFileText(record), recordText);
    EXPECT_TRUE(batch.isUndistortionDone());
  }
}

// A folder undistorted before records were kept is taken as made from
// today's inputs; one whose changed photos are held by a running step is
// refused, and nothing is removed under it.
TEST_F(UndistortionStep, AFolderWithoutRecordIsTakenAsItIsAndNothingIsRemovedUnderARunningStep) {
  addPhotos({{"a.jpg", 0}, {"b.jpg", 0}}, 1);
  ASSERT_TRUE(batch.undistortImages());
  const std::string before = readFileText(undistorted() / "a.png");

  batch.scene->intrinsicsGroups()[0].intrinsics.focalX *= 1.01;
  controller.holdBackgroundProcess(new BackgroundProcess);
  {
    LogCapture log;
    EXPECT_FALSE(batch.undistortImages());
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
              "WARN - Another background process is already running");
  }
  controller.deleteBackgroundProcess(true);
  EXPECT_EQ(readFileText(undistorted() / "a.png"), before);
  EXPECT_TRUE(fs::exists(marker()));

  fs::remove(batch.getUndistortionRecordFile());
  EXPECT_TRUE(batch.isUndistortionDone());
  LogCapture log;
  EXPECT_TRUE(batch.undistortImages());
  EXPECT_TRUE(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).isEmpty());
  EXPECT_TRUE(log.lines().filter("Undistort: ").isEmpty());
  EXPECT_EQ(readFileText(undistorted() / "a.png"), before);
  // Nothing to do writes nothing.
  EXPECT_FALSE(fs::exists(batch.getUndistortionRecordFile()));
}

// A photo that cannot be read (its folder out of reach: a drive not
// mounted, a project copied without its photos) is not known to have
// changed: the undistorted photos made from it are kept and the step is
// done; only a photo whose undistorted file must be made fails, named. Once
// the photos are back only what is missing is made, and nothing is told.
TEST_F(UndistortionStep, PhotosOutOfReachAreNotTakenAsChanged) {
  struct Case {
    const char* name;
    std::function<void(UndistortionStep&)> meanwhile;  // done while the photos are out of reach
    bool throughUndistortAgain;                        // the dense or ortho step's path, for "b.png"
    bool result;
    std::vector<std::string> told;  // the WARN and ERROR lines; "F" the undistorted folder, "I/" the photo folder
    std::vector<std::string> kept;  // the undistorted files kept byte for byte
    std::vector<std::string> madeWhenBack;
  };
  const std::vector<std::string> all = {"a.png", "b.png", "c.png", "mask0.png"};
  const Case cases[] = {
      {"the photo folder out of reach", [](UndistortionStep&) {}, false, true, {}, all, {}},
      {"and an undistorted photo missing after a stopped run",
       [](UndistortionStep& t) {
         fs::remove(t.undistorted() / "b.png");
         fs::remove(t.marker());
       },
       false,
       false,
       {"ERROR - Can not undistort \"I/b.jpg\": the file does not exist",
        "ERROR - Undistortion failed for 1 of 3 photos; see the messages above"},
       {"a.png", "c.png", "mask0.png"},
       {"b.png"}},
      {"and an undistorted photo deleted by hand from the finished folder",
       [](UndistortionStep& t) { fs::remove(t.undistorted() / "b.png"); },
       false,
       false,
       {"WARN - The undistorted photos in F were marked done with files missing (1: \"b.png\"): making them again",
        "ERROR - Can not undistort \"I/b.jpg\": the file does not exist",
        "ERROR - Undistortion failed for 1 of 3 photos; see the messages above"},
       {"a.png", "c.png", "mask0.png"},
       {"b.png"}},
      {"and an undistorted photo damaged, found by a later step",
       [](UndistortionStep&) {},
       true,
       false,
       {"WARN - Undistorting again: 1 undistorted files can not be read (1: \"b.png\")",
        "ERROR - Can not undistort \"I/b.jpg\": the file does not exist",
        "ERROR - Undistortion failed for 1 of 3 photos; see the messages above"},
       {"a.png", "c.png", "mask0.png"},
       {"b.png"}},
      {"and the lens's intrinsics changed",
       [](UndistortionStep& t) { t.batch.scene->intrinsicsGroups()[0].intrinsics.focalX *= 1.01; },
       false,
       false,
       {"WARN - The undistorted photos in F were made with other intrinsics (group \"Lens\"): undistorting 3 of 3 "
        "photos again",
        "ERROR - Can not undistort \"I/a.jpg\": the file does not exist",
        "ERROR - Can not undistort \"I/b.jpg\": the file does not exist",
        "ERROR - Can not undistort \"I/c.jpg\": the file does not exist",
        "ERROR - loadGeotiff: Can not open \"I/a.jpg\"",  // the lens's mask, made beside its first photo
        "ERROR - Undistortion failed for 3 of 3 photos; see the messages above"},
       {},
       {"a.png", "b.png", "c.png", "mask0.png"}},
  };
  const auto isMask = [](const std::string& file) { return file.rfind("mask", 0) == 0; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    batch.scene = std::make_shared<Scene>();
    fs::remove_all(project);
    fs::create_directories(project);
    addPhotos({{"a.jpg", 0}, {"b.jpg", 0}, {"c.jpg", 0}}, 1);
    batch.scene->intrinsicsGroups()[0].name = "Lens";
    ASSERT_TRUE(batch.undistortImages());
    std::map<std::string, std::string> made;
    for (const std::string& file : all) made[file] = readFileText(undistorted() / file);
    const std::string record = readFileText(batch.getUndistortionRecordFile());
    const MadeFrom inputs = batch.undistortionInputs();

    const BPath images = batch.getImagesFolder();
    const BPath away = project / "images out of reach";
    fs::rename(images, away);
    c.meanwhile(*this);
    const bool nothingElse = c.told.empty();
    // A damaged undistorted photo is found only by the step that reads it.
    EXPECT_EQ(batch.isUndistortionDone(), nothingElse || c.throughUndistortAgain);
    if (nothingElse) EXPECT_EQ(batch.undistortionInputs(), inputs);
    LogCapture log;
    if (c.throughUndistortAgain)
      EXPECT_EQ(batch.undistortAgain({undistorted() / "b.png"}), c.result);
    else
      EXPECT_EQ(batch.undistortImages(), c.result);
    std::string expected;
    const std::string imagesQuoted = quotedPathForLog(images);
    for (std::string line : c.told) {
      if (const size_t at = line.find(" F "); at != std::string::npos)
        line.replace(at, 3, " " + quotedPathForLog(undistorted()) + " ");
      if (const size_t at = line.find("\"I/"); at != std::string::npos)
        line.replace(at, 3, imagesQuoted.substr(0, imagesQuoted.size() - 1) + "/");
      expected += (expected.empty() ? "" : "\n") + line;
    }
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(), expected)
        << log.lines().join("\n").toStdString();
    for (const std::string& file : c.kept) EXPECT_EQ(readFileText(undistorted() / file), made[file]) << file;
    if (nothingElse) EXPECT_EQ(readFileText(batch.getUndistortionRecordFile()), record);

    // Back in reach: only what is missing is made, and nothing is told.
    fs::rename(away, images);
    LogCapture back;
    EXPECT_TRUE(batch.undistortImages());
    EXPECT_EQ(back.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(), "")
        << back.lines().join("\n").toStdString();
    EXPECT_EQ(size_t(back.lines().filter("INFO - Undistort: ").size()),
              size_t(std::count_if(c.madeWhenBack.begin(), c.madeWhenBack.end(),
                                   [&](const std::string& file) { return !isMask(file); })));
    for (const std::string& file : all)
      if (std::find(c.madeWhenBack.begin(), c.madeWhenBack.end(), file) == c.madeWhenBack.end())
        EXPECT_EQ(readFileText(undistorted() / file), made[file]) << file;
    EXPECT_TRUE(batch.isUndistortionDone());
    if (std::none_of(c.madeWhenBack.begin(), c.madeWhenBack.end(), isMask))
      EXPECT_EQ(readFileText(batch.getUndistortionRecordFile()), record);
  }
}

// The undistortion as the runner's chain runs it and as the window's
// command does.
struct UndistortionPath {
  const char* name;
  std::function<bool(Batch&)> run;
};
const UndistortionPath undistortionPaths[] = {
    {"runner", [](Batch& b) { return processingChain()[chainStepIndex("Undistortion")].run(b); }},
    {"window", [](Batch& b) { return b.undistortImages(); }},
};

// The WARN and ERROR lines of a log, one a line.
std::string warningsAndErrors(const LogCapture& log) {
  return log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString();
}

// An undistorted photo or mask deleted by hand from a folder marked done:
// the step is not done, and the runner's step and the window's command alike
// make what is missing again from its photo, to the bytes it had, after one
// WARN naming it; every photo is counted, and the next run has nothing to do.
TEST_F(UndistortionStep, AFileDeletedByHandFromTheFinishedFolderIsMadeAgain) {
  struct Case {
    const char* name;
    std::vector<std::string> deleted;
    const char* named;  // in the WARN
  };
  const Case cases[] = {
      {"a photo", {"b.png"}, "1: \"b.png\""},
      {"a photo in a sub-folder and the mask", {"sub/c_d.png", "mask0.png"}, "2: \"sub/c_d.png\", \"mask0.png\""},
      {"the mask", {"mask0.png"}, "1: \"mask0.png\""},
      {"every file", {"a.png", "b.png", "sub/c_d.png", "mask0.png"},
       "4: \"a.png\", \"b.png\", \"sub/c_d.png\" and 1 more"},
  };
  addPhotos({{"a.jpg", 0}, {"b.jpg", 0}, {"sub/c d.jpg", 0}}, 1);
  ASSERT_TRUE(batch.undistortImages());
  std::map<std::string, std::string> made;
  for (const std::string& file : {"a.png", "b.png", "sub/c_d.png", "mask0.png"})
    made[file] = readFileText(undistorted() / file);
  const std::string record = readFileText(batch.getUndistortionRecordFile());
  for (const UndistortionPath& path : undistortionPaths) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(path.name) + ": " + c.name);
      for (const std::string& file : c.deleted) ASSERT_TRUE(fs::remove(undistorted() / file));
      EXPECT_FALSE(batch.isUndistortionDone());
      EXPECT_EQ(batch.missingUndistortedFiles(), c.deleted);
      {
        LogCapture log;
        EXPECT_TRUE(path.run(batch));
        EXPECT_EQ(warningsAndErrors(log), "WARN - The undistorted photos in " + quotedPathForLog(undistorted()) +
                                              " were marked done with files missing (" + c.named +
                                              "): making them again")
            << log.lines().join("\n").toStdString();
        const auto photos = std::count_if(c.deleted.begin(), c.deleted.end(),
                                          [](const std::string& file) { return file.rfind("mask", 0) != 0; });
        EXPECT_EQ(int(log.lines().filter("INFO - Undistort: ").size()), int(photos));
      }
      for (const auto& [file, bytes] : made) EXPECT_TRUE(readFileText(undistorted() / file) == bytes) << file;
      EXPECT_EQ(readFileText(batch.getUndistortionRecordFile()), record);
      EXPECT_TRUE(fs::exists(marker()));
      EXPECT_TRUE(batch.isUndistortionDone());
      EXPECT_EQ(undistortionFigures(batch), "photos undistorted: 3 of 3");
      LogCapture again;
      EXPECT_TRUE(path.run(batch));
      EXPECT_EQ(warningsAndErrors(again), "");
      EXPECT_TRUE(again.lines().filter("Undistort: ").isEmpty());
    }
  }
}

mode_t modeOf(const BPath& file) {
  struct stat status {};
  return ::stat(file.c_str(), &status) == 0 ? mode_t(status.st_mode & 07777) : mode_t(07777);
}

// A record written again is readable and writable by its owner whatever
// its mode was. One its owner cannot read (mode 000, write-only) tells
// nothing of what the photos were made from: the first run, the runner's
// step or the window's command, says once that it can not be read and
// undistorts the photos again, to the same bytes, writing the record
// readable; the next run has nothing to do. (Root reads a file of mode 000:
// that part runs as an unprivileged user, or is skipped.)
TEST_F(UndistortionStep, ARecordItsOwnerCanNotReadIsToldOnceAndWrittenReadable) {
  addPhotos({{"a.jpg", 0}, {"b.jpg", 0}}, 1);
  ASSERT_TRUE(batch.undistortImages());
  const BPath record = batch.getUndistortionRecordFile();
  int shade = 7;
  for (const UndistortionPath& path : undistortionPaths) {
    SCOPED_TRACE(std::string(path.name) + ": written again for a replaced photo");
    ASSERT_EQ(::chmod(record.c_str(), 0), 0);
    writePhoto("b.jpg", shade++);
    EXPECT_TRUE(path.run(batch));
    EXPECT_EQ(modeOf(record), mode_t(0600));
    EXPECT_TRUE(batch.isUndistortionDone());
  }

  OrdinaryUser user(project.parent_path());
  if (!user.active()) GTEST_SKIP() << "root could not become an unprivileged user to meet file permissions";
  struct Case {
    const char* name;
    mode_t mode;
  };
  const Case cases[] = {{"mode 000", 0}, {"write-only", 0200}};
  const std::string recordText = readFileText(record);
  const std::string photo = readFileText(undistorted() / "b.png");
  for (const UndistortionPath& path : undistortionPaths) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(path.name) + ": " + c.name);
      ASSERT_EQ(::chmod(record.c_str(), c.mode), 0);
      EXPECT_FALSE(batch.isUndistortionDone());
      {
        LogCapture log;
        EXPECT_TRUE(path.run(batch));
        EXPECT_EQ(warningsAndErrors(log), "WARN - The undistorted photos in " + quotedPathForLog(undistorted()) +
                                              ": their record " + quotedPathForLog(record) +
                                              " can not be read: undistorting 2 of 2 photos again")
            << log.lines().join("\n").toStdString();
      }
      EXPECT_EQ(modeOf(record), mode_t(0600));
      EXPECT_EQ(readFileText(record), recordText);
      EXPECT_TRUE(readFileText(undistorted() / "b.png") == photo);
      EXPECT_TRUE(batch.isUndistortionDone());
      LogCapture again;
      EXPECT_TRUE(path.run(batch));
      EXPECT_EQ(warningsAndErrors(again), "");
      EXPECT_TRUE(again.lines().filter("Undistort: ").isEmpty());
    }
  }
}

TEST_F(UndistortionStep, BodyWithoutSceneLogsAnError) {
  batch.scene.reset();
  LogCapture log;
  batch.runUndistortImages(nullptr);
  EXPECT_TRUE(log.contains("ERROR - Can not undistort images. No Scene"));
}

}  // namespace

// A write that fails for lack of space names the file and the system's
// reason on the line that names the photo; the step fails without its
// marker and succeeds once there is room.
TEST_F(UndistortionStep, AFullDiskNamesTheFileAndTheReason) {
  struct Case {
    const char* name;
    rlim_t room;          // bytes any one file may hold
    const char* failed;   // the file named, in the undistorted folder
  };
  const Case cases[] = {
      {"the mask of the group", 0, "mask0.png"},
      {"the undistorted photo", 4096, "a.png"},  // the mask fits, the photo of noise does not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project);
    fs::create_directories(project);
    batch.scene->cameras().clear();
    batch.scene->intrinsicsGroups().clear();
    addPhotos({{"a.jpg", 0}}, 1);
    LogCapture log;
    bool result = true;
    {
      FullDisk full(c.room);
      ASSERT_TRUE(full.active());
      result = batch.undistortImages();
    }
    EXPECT_FALSE(result);
    EXPECT_TRUE(log.contains(QString::fromStdString(
        "ERROR - Can not undistort " + quotedPathForLog(batch.getImagesFolder() / "a.jpg") + ": Can't write " +
        quotedPathForLog(undistorted() / c.failed) + ": " + std::strerror(EFBIG))))
        << log.lines().join("\n").toStdString();
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_TRUE(batch.undistortImages());
    EXPECT_TRUE(fs::exists(marker()));
    EXPECT_TRUE(fs::exists(undistorted() / "mask0.png") && png("a.jpg"));
  }
}
