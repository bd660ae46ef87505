/*
 * Tests Batch::copyPhotosToProject, which brings each camera's photo into the project's images
 * folder, either copying it or, when photoResizeFactor is not one, scaling it with a `convert`
 * command found on PATH. The PhotoCopy fixture builds a project folder, a source folder and a bin
 * folder placed first on PATH, holding a shell script named convert that logs its arguments and
 * either copies its first argument to its fourth or fails. On success, stored paths become
 * relative to project/images and the images folder switches there, and a rerun skips photos
 * already copied. On failure, abort or a clash of destinations, stored paths, the images folder
 * and the pending flag stay as they were. Two tests delete the script so the real ImageMagick and
 * exiftool run.
 */
#include "batch/Batch.h"

#include "FakeBatchHost.h"
#include "camera/ExifValues.h"
#include "core/CommandRunner.h"
#include "core/LogPath.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "scene/Scene.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Photos outside the project, and a stand-in `convert` first on PATH that
// records its arguments and copies (or fails).
class PhotoCopy : public TempFolderTest {
 protected:
  PhotoCopy() {
    project = path("proj");
    fs::create_directories(project);
    batch.projectFolder = project;
    source = path("camera");
    fs::create_directories(source / "sub");
    batch.setImagesFolder(source);
    bin = path("bin");
    fs::create_directories(bin);
    const char* oldPath = std::getenv("PATH");
    savedPath = oldPath ? oldPath : "";
    // Prepending bin makes the script shadow any system convert; savedPath keeps the earlier value
    // so the destructor can put PATH back for later tests.
    setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
    installConverter(true);
  }
  ~PhotoCopy() override { setenv("PATH", savedPath.c_str(), 1); }

  void installConverter(bool works) {
    const BPath script = bin / "convert";
    // The script appends one line per call holding all its arguments, which the tests compare.
    // Since the batch calls it as "source -resize P% destination", $1 is the source and $4 the
    // destination. The failing variant exits nonzero and writes nothing.
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> '" << converterLog().string() << "'\n"
                          << (works ? "cp \"$1\" \"$4\"\n" : "exit 3\n");
    // Without execute permission the shell could not run the script through PATH.
    fs::permissions(script, fs::perms::owner_all);
  }
  BPath converterLog() const { return path("convert.log"); }

  // A camera for `stored`, its photo written under the source folder (an
  // absolute `stored` is written where it points).
  void addPhoto(const std::string& stored, const std::string& bytes) {
    SceneCamera camera;
    camera.imagePath = stored;
    camera.imageWidth = 640;
    camera.imageHeight = 480;
    batch.scene->cameras().push_back(camera);
    // Relative stored paths are resolved against the source folder, as the batch does when it
    // reads them.
    const BPath at = BPath(stored).is_absolute() ? BPath(stored) : source / stored;
    fs::create_directories(at.parent_path());
    std::ofstream(at, std::ios::binary) << bytes;
  }
  std::vector<std::string> storedPaths() const {
    std::vector<std::string> paths;
    for (const SceneCamera& camera : batch.scene->cameras()) paths.push_back(camera.imagePath.string());
    return paths;
  }

  FakeBatchHost host;
  BPath project, source, bin;
  std::string savedPath;
  Batch batch;
};

TEST_F(PhotoCopy, CopiesOrConvertsEveryPhotoAndSwitchesTheProjectOver) {
  struct Case { const char* name; double factor; const char* percent; const char* label; };
  // percent is the exact -resize argument expected; nullptr means a factor of one, where files are
  // copied and the converter must never run.
  const Case cases[] = {
      {"copy", 1.0, nullptr, "Copying files to project | Abort Copy | 2"},
      {"half", 0.5, "50%", "Copying/Resizing files to project | Abort Copy | 2"},
      {"third", 1.0 / 3, "33.3333%", "Copying/Resizing files to project | Abort Copy | 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One fixture serves all cases, so copied files, the converter log, cameras and progress
    // records are reset each round.
    fs::remove_all(project / "images");
    fs::remove(converterLog());
    batch.scene->cameras().clear();
    host.progressLabels.clear();
    host.progressValues.clear();
    const BPath outside = path("elsewhere") / "abs.jpg";
    addPhoto(outside.string(), "absolute photo");
    addPhoto("sub/a.jpg", "relative photo");
    batch.copyPhotosPending = true;
    batch.photoResizeFactor = c.factor;

    LogCapture log;
    ASSERT_TRUE(batch.copyPhotosToProject());
    EXPECT_EQ(readFileText(project / "images" / "abs.jpg"), "absolute photo");
    EXPECT_EQ(readFileText(project / "images" / "sub" / "a.jpg"), "relative photo");
    EXPECT_EQ(storedPaths(), (std::vector<std::string>{"abs.jpg", "sub/a.jpg"}));
    EXPECT_EQ(batch.getImagesFolder(), project / "images");
    EXPECT_FALSE(batch.copyPhotosPending);
    EXPECT_TRUE(fs::exists(project / "Project.pelimbra"));
    EXPECT_EQ(host.progressLabels, std::vector<QString>{c.label});
    // One value before the first photo and one after each, so two photos give 0, 1, 2.
    EXPECT_EQ(host.progressValues, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(log.contains("INFO - Copy images to project - Done"));
    // The stored width scales with the factor and truncates: 640 * 0.5 = 320, and 640 / 3 = 213.33
    // gives 213. A plain copy keeps 640.
    const int expectedWidth = c.percent ? int(640 * c.factor) : 640;
    EXPECT_EQ(batch.scene->cameras()[1].imageWidth, expectedWidth);
    if (c.percent) {
      // The converter writes to a ".copying_" name beside the destination. Since the final files
      // carry plain names, the batch renames each one only after the converter succeeds.
      EXPECT_EQ(readFileText(converterLog()),
                outside.string() + " -resize " + c.percent + " " + (project / "images" / ".copying_abs.jpg").string() +
                    "\n" + (source / "sub" / "a.jpg").string() + " -resize " + c.percent + " " +
                    (project / "images" / "sub" / ".copying_a.jpg").string() + "\n");
    } else {
      EXPECT_FALSE(fs::exists(converterLog()));
    }

    // A rerun (the flag set again) skips every photo and scales nothing.
    batch.copyPhotosPending = true;
    fs::remove(converterLog());
    ASSERT_TRUE(batch.copyPhotosToProject());
    // No log file proves the converter never ran on the rerun, and the widths were not scaled a
    // second time.
    EXPECT_FALSE(fs::exists(converterLog()));
    EXPECT_EQ(batch.scene->cameras()[1].imageWidth, expectedWidth);
    EXPECT_FALSE(batch.copyPhotosPending);
    EXPECT_EQ(batch.getImagesFolder(), project / "images");
    // Point the project back at the source so the next case copies from there again.
    batch.setImagesFolder(source);
  }
}

TEST_F(PhotoCopy, FailuresAndAbortLeaveTheProjectPointingAtTheSources) {
  struct Case { const char* name; bool abort; bool converterWorks; bool duplicate; const char* error; };
  // The duplicate case stores "abs.jpg" relative to the source beside an absolute ".../abs.jpg";
  // both map to images/abs.jpg.
  const Case cases[] = {
      {"abort at the first photo", true, true, false, nullptr},
      {"failing converter", false, false, false, "ERROR - Resize "},
      {"two photos, one destination", false, true, true, "goes there too"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project / "images");
    batch.scene->cameras().clear();
    const BPath outside = path("elsewhere") / "abs.jpg";
    addPhoto(outside.string(), "absolute photo");
    addPhoto(c.duplicate ? "abs.jpg" : "b.jpg", "other photo");
    batch.copyPhotosPending = true;
    batch.photoResizeFactor = 0.5;
    installConverter(c.converterWorks);
    // The fake host cancels once progress reaches cancelAtValue. A value of 0 stops before the
    // first photo, and -1 never cancels.
    host.cancelAtValue = c.abort ? 0 : -1;
    const std::vector<std::string> before = storedPaths();

    LogCapture log;
    EXPECT_FALSE(batch.copyPhotosToProject());
    EXPECT_EQ(storedPaths(), before);
    EXPECT_EQ(batch.getImagesFolder(), source);
    EXPECT_TRUE(batch.copyPhotosPending);
    // The width stays 640 although the factor is 0.5: sizes change only when the whole copy
    // succeeds.
    EXPECT_EQ(batch.scene->cameras()[0].imageWidth, 640);
    if (c.abort) {
      EXPECT_FALSE(fs::exists(project / "images"));
      EXPECT_FALSE(log.containsPart("Copy images to project - Done"));
    }
    if (c.error) {
      int errors = 0;
      for (const QString& line : log.lines())
        if (line.contains(c.error)) ++errors;
      // A failing converter logs one error per photo, two here. A clash logs once, for the second
      // photo.
      EXPECT_EQ(errors, c.duplicate ? 1 : 2);
    }
    if (!c.converterWorks) {
      // Nothing half-made lies in the images folder for a rerun to skip.
      EXPECT_TRUE(fs::is_empty(project / "images"));
    }
  }
}

// Stored paths with ".." steps lead out of the images folder (and the
// project): such a photo is copied under its file name alone, as an absolute
// one is, and nothing is written anywhere else.
TEST_F(PhotoCopy, PathsWithParentStepsStayInsideTheImagesFolder) {
  // Lists regular files under root as relative strings, so a before/after difference shows every
  // file the copy wrote anywhere in the temp folder.
  const auto filesUnder = [](const BPath& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
    return files;
  };
  for (const double factor : {1.0, 0.5}) {
    SCOPED_TRACE(factor);
    fs::remove_all(project / "images");
    batch.scene->cameras().clear();
    // The photos lie in "camera/deep" and around it.
    const BPath deep = source / "deep";
    batch.setImagesFolder(deep);
    // From camera/deep, "../../outside/x.jpg" reaches a folder outside both source and project,
    // and "sub/../../y.jpg" reaches camera/y.jpg. Only sub/a.jpg keeps its folder in the copy.
    for (const auto& [stored, bytes] : {std::pair<std::string, std::string>{"../../outside/x.jpg", "climbing photo"},
                                        {"sub/../../y.jpg", "photo beside the source folder"},
                                        {"sub/a.jpg", "relative photo"}}) {
      SceneCamera camera;
      camera.imagePath = stored;
      batch.scene->cameras().push_back(camera);
      fs::create_directories((deep / stored).parent_path());
      std::ofstream(deep / stored, std::ios::binary) << bytes;
    }
    batch.copyPhotosPending = true;
    batch.photoResizeFactor = factor;
    const std::set<std::string> before = filesUnder(path(""));

    ASSERT_TRUE(batch.copyPhotosToProject());
    std::set<std::string> added;
    for (const std::string& file : filesUnder(path("")))
      if (!before.count(file)) added.insert(file);
    // The converter log appears only in the scaling round, and the project file is written on
    // every success; neither counts as a photo.
    added.erase("convert.log");
    added.erase("proj/Project.pelimbra");
    EXPECT_EQ(added, (std::set<std::string>{"proj/images/x.jpg", "proj/images/y.jpg", "proj/images/sub/a.jpg"}));
    EXPECT_EQ(readFileText(project / "images" / "x.jpg"), "climbing photo");
    EXPECT_EQ(readFileText(project / "images" / "y.jpg"), "photo beside the source folder");
    EXPECT_EQ(storedPaths(), (std::vector<std::string>{"x.jpg", "y.jpg", "sub/a.jpg"}));
  }
}

// ImageMagick itself: half the pixels, the EXIF block (and its GPS) kept.
TEST_F(PhotoCopy, ConverterHalvesThePhotoAndKeepsItsGps) {
  // With the script gone, the real convert on the system PATH does the scaling.
  fs::remove(bin / "convert");
  const BPath photo = source / "gps.jpg";
  ASSERT_TRUE(cv::imwrite(photo.string(), cv::Mat(48, 64, CV_8UC3, cv::Scalar(40, 120, 200))));
  // exiftool writes GPS tags into the 64x48 JPEG; a nonzero exit skips the test rather than
  // failing it.
  if (runCommand({"exiftool", "-q", "-overwrite_original", "-GPSLatitude=47.5", "-GPSLatitudeRef=N",
                  "-GPSLongitude=8.25", "-GPSLongitudeRef=E", "-GPSAltitude=512", photo.string()}) != 0)
    GTEST_SKIP() << "exiftool is not available";
  SceneCamera camera;
  camera.imagePath = "gps.jpg";
  camera.imageWidth = 64;
  camera.imageHeight = 48;
  batch.scene->cameras().push_back(camera);
  batch.photoResizeFactor = 0.5;
  batch.copyPhotosPending = true;

  ASSERT_TRUE(batch.copyPhotosToProject());
  const cv::Mat copy = cv::imread((project / "images" / "gps.jpg").string());
  // A factor of 0.5 turns 64x48 into 32x24.
  EXPECT_EQ(copy.cols, 32);
  EXPECT_EQ(copy.rows, 24);
  Eigen::Vector3d before, after;
  boost::posix_time::ptime time, cameraTime;
  ASSERT_TRUE(readExifData(photo, before, time, cameraTime));
  ASSERT_TRUE(readExifData(project / "images" / "gps.jpg", after, time, cameraTime));
  EXPECT_EQ(after, before);
  // readExifData fills the vector with the position; the test expects its y component to hold the
  // latitude.
  EXPECT_NEAR(after.y(), 47.5, 1e-9);
  EXPECT_EQ(batch.scene->cameras()[0].imageWidth, 32);
}

// A JPEG cut to half its bytes: ImageMagick only warns and would write the
// rows it made up as a whole, smaller photo. The photo is named and not
// copied; the project keeps reading the photos where they were.
TEST_F(PhotoCopy, AJpegCutShortIsNotResized) {
  fs::remove(bin / "convert");  // ImageMagick itself
  // Random pixels keep the compressed data large, so halving the file cuts into the image data.
  cv::Mat noise(240, 320, CV_8UC3);
  cv::randu(noise, 0, 255);
  const BPath photo = source / "cut.jpg";
  ASSERT_TRUE(cv::imwrite(photo.string(), noise));
  fs::resize_file(photo, fs::file_size(photo) / 2);
  SceneCamera camera;
  camera.imagePath = "cut.jpg";
  camera.imageWidth = 320;
  camera.imageHeight = 240;
  batch.scene->cameras().push_back(camera);
  batch.photoResizeFactor = 0.5;
  batch.copyPhotosPending = true;

  LogCapture log;
  // The cut photo is warned about and fails its resize, so the whole copy fails and nothing
  // switches over.
  EXPECT_FALSE(batch.copyPhotosToProject());
  EXPECT_TRUE(log.contains(QString::fromStdString("WARN - The image " + quotedPathForLog(photo) +
                                                  " is damaged or cut short (Premature end of JPEG file); it is not "
                                                  "used")));
  EXPECT_TRUE(log.containsPart("ERROR - Resize "));
  EXPECT_FALSE(fs::exists(project / "images" / "cut.jpg"));
  EXPECT_EQ(batch.getImagesFolder(), source);
  EXPECT_TRUE(batch.copyPhotosPending);
  EXPECT_EQ(batch.scene->cameras()[0].imageWidth, 320);
}

}  // namespace
