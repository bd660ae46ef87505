/*
 * Tests the scene file format through Scene::save and Scene::load in a temp folder. It covers
 * byte-identical round trips of a generator scene and save failures that must leave the disk and
 * the modified flag as they were. It also loads hand-built fixtures of versions 3 to 11 and the
 * legacy versions 1 and 2, builds the project image list and round-trips coordinate frames. The
 * savedBytes and loadBytes helpers pass bytes through files in the temp folder, and every load
 * gets the same images and project folders. Parameterised subclasses run one test body per version
 * and gate each expectation on GetParam().
 */
#include "scene/Scene.h"

#include "SceneFileFixtures.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "georef/CoordinateFrameFactory.h"
#include "georef/GdalFrame.h"
#include "georef/LocalCartesianFrame.h"
#include "scene/ImageTypes.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using boost::posix_time::ptime;

class SceneFile : public TempFolderTest {
 protected:
  // The bytes Scene::save writes (the scene's modified flag is cleared).
  std::string savedBytes(Scene& scene, const char* name = "saved.MivuScene") {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(scene.save(path(name)));
    return readFileText(path(name));
  }
  bool loadBytes(Scene& scene, const std::string& bytes) {
    // The legacy tests fill these folders before loading.
    return scene.load(write("input.MivuScene", bytes), path("images"), path("project"));
  }
};

// A generator scene with everything the file holds set: frame, labels,
// times, navigation readings, both group offsets, every flag.
Scene richScene() {
  SyntheticSceneOptions options = withTypicalNoise(flightBlockOptions(2, 4));
  options.groundPointsPerPhoto = 60;
  options.groups = {syntheticIntrinsics(), syntheticIntrinsics(1010, 1000, 750, -0.04)};
  Scene scene = makeSyntheticScene(options).trueScene;
  CameraIntrinsics& group = scene.intrinsicsGroups()[1];
  group.gpsOffset = {0.1, -0.2, 0.3};
  group.hasGpsOffset = true;
  group.rollPitchYawOffset = {1, 2, 3};
  group.hasRollPitchYawOffset = true;
  // Group 1's flags and name are set away from their defaults, so the round trip would notice any
  // of them being lost.
  group.keepPixelAspectOfOne = false;
  // The non-ASCII name checks the encoding of group names.
  group.name = QStringLiteral("Zweite Linse ü");
  scene.imageTypes().push_back("Thermal");
  for (size_t i = 0; i < scene.cameras().size(); ++i) {
    SceneCamera& camera = scene.cameras()[i];
    camera.label = "Strip photo " + std::to_string(i);
    camera.imageType = int(i % 5);
    camera.refinedLocation = camera.initLocationEstimate + Eigen::Vector3d(0.5, -0.5, 0.25);
    // Alternating, every-third and single-camera patterns put both states of each flag into the
    // same file.
    camera.hasRefinedLocation = i % 2 == 0;
    camera.navigation.initRotation = camera.rotation;
    camera.navigation.hasInitRotation = true;
    camera.navigation.ellipsoidElevation = 150.5;
    camera.navigation.hasEllipsoidElevation = i % 3 == 0;
    camera.estimated = i != 2;
  }
  // A space, accented letters, an ampersand and a quote must survive the save and the load
  // unchanged.
  scene.cameras()[1].imagePath = u8"Flug 2/IMG é&\"1.JPG";
  return scene;
}

TEST_F(SceneFile, EmptySceneIs88Bytes) {
  Scene scene;
  // Set first, so the test can see save clear it.
  scene.setModified(true);
  const std::string bytes = savedBytes(scene);
  EXPECT_FALSE(scene.isModified());
  ByteWriter expected;
  expected.raw("MSCN").u8(11).vec3(Eigen::Vector3d::Zero()).u8(0).u8(0).u32(4);
  for (const char* type : {"RGB", "Infrared", "Grayscale", "Other"}) expected.text(type);
  expected.u32(0).u32(0).u32(0);
  // Header 4 + 1 + 24 + 1 + 1 + 4 = 35 bytes, the four default type names with their prefixes 7 +
  // 12 + 13 + 9 = 41, and three zero counts 12 make 88.
  EXPECT_EQ(bytes.size(), 88u);
  EXPECT_EQ(bytes, expected.bytes());
}

TEST_F(SceneFile, SavesAndLogsThePath) {
  Scene scene;
  LogCapture log;
  ASSERT_TRUE(scene.save(path("a&b.MivuScene")));
  // The logged path shows the & doubled.
  EXPECT_TRUE(log.contains(QString::fromStdString("INFO - Saving Scene: \"" + path("a&&b.MivuScene").string() + "\"")));
}

TEST_F(SceneFile, GeneratorSceneSavesLoadsAndSavesAgainByteIdentical) {
  Scene scene = richScene();
  const std::string first = savedBytes(scene, "first.MivuScene");
  Scene loaded;
  // Set before the load, so the check below shows the load clearing it.
  loaded.setModified(true);
  LogCapture log;
  ASSERT_TRUE(loaded.load(path("first.MivuScene"), path("images"), path("project")));
  EXPECT_FALSE(loaded.isModified());
  EXPECT_TRUE(log.contains("INFO - scene version: 11"));
  EXPECT_TRUE(log.contains(QString("INFO - Num cams: %1").arg(scene.cameras().size())));
  EXPECT_TRUE(log.contains(QString("INFO - Num features: %1").arg(scene.tiePoints().size())));
  // Saving the loaded scene must give the first file's bytes exactly, which shows the load dropped
  // or changed nothing that is stored.
  EXPECT_EQ(savedBytes(loaded, "second.MivuScene"), first);

  // Spot checks of what came back.
  ASSERT_NE(loaded.frame(), nullptr);
  EXPECT_EQ(loaded.frame()->getName(), scene.frame()->getName());
  EXPECT_TRUE(loaded.isSfmDone());
  EXPECT_EQ(loaded.offset(), scene.offset());
  EXPECT_EQ(loaded.imageTypes(), scene.imageTypes());
  EXPECT_EQ(loaded.cameras()[1].imagePath, scene.cameras()[1].imagePath);
  EXPECT_EQ(loaded.cameras()[3].cameraTime, scene.cameras()[3].cameraTime);
  EXPECT_EQ(loaded.intrinsicsGroups()[1].name, scene.intrinsicsGroups()[1].name);
  const TiePointView& view = loaded.tiePoints()[5].views[1];
  EXPECT_EQ(view.contrast, scene.tiePoints()[5].views[1].contrast);
  EXPECT_EQ(view.colour, (std::array<uint8_t, 3>{0, 0, 0}));  // view colours are not stored
}

TEST_F(SceneFile, SaveFailuresKeepModifiedAndWhatWasThere) {
  Scene scene = richScene();
  scene.setModified(true);
  // Onto a folder: the folder and its content stay.
  std::filesystem::create_directory(path("folder.MivuScene"));
  write("folder.MivuScene/inside.txt", "keep");
  EXPECT_FALSE(scene.save(path("folder.MivuScene")));
  // A failed save leaves the modified flag set.
  EXPECT_TRUE(scene.isModified());
  EXPECT_TRUE(std::filesystem::is_directory(path("folder.MivuScene")));
  EXPECT_EQ(readFileText(path("folder.MivuScene/inside.txt")), "keep");
  // Under a regular file: the file stays.
  write("plain.txt", "text");
  // The parent of this path is a regular file, so nothing can be created under it.
  EXPECT_FALSE(scene.save(path("plain.txt") / "Scene.MivuScene"));
  EXPECT_TRUE(scene.isModified());
  EXPECT_EQ(readFileText(path("plain.txt")), "text");
  // Nothing half-written was left beside them.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path("."))) {
    (void)entry;
    ++entries;
  }
  // The two entries are the folder and plain.txt; any temporary or partial file left by the failed
  // saves would raise the count.
  EXPECT_EQ(entries, 2u);
  // A good save over an older file replaces it.
  write("Scene.MivuScene", "old");
  EXPECT_TRUE(scene.save(path("Scene.MivuScene")));
  EXPECT_FALSE(scene.isModified());
  EXPECT_NE(readFileText(path("Scene.MivuScene")), "old");
}

// --- Versions 3 to 11 from fixtures built byte by byte ----------------------

class SceneFileVersions : public SceneFile, public ::testing::WithParamInterface<int> {};

TEST_P(SceneFileVersions, LoadsWithTheGatesOfItsVersion) {
  const int v = GetParam();
  Scene scene;
  // The frame and types are set before the load so that a version lacking them can be seen to keep
  // the frame (below 6) and replace the types (below 5).
  scene.setFrame(createCoordinateFrame("NZTM"));
  scene.imageTypes() = {"Before"};
  scene.setModified(true);
  LogCapture log;
  ASSERT_TRUE(loadBytes(scene, sceneFileFixture(v).bytes()));
  EXPECT_TRUE(log.contains(QString("INFO - scene version: %1").arg(v)));
  EXPECT_TRUE(log.contains("INFO - Num cams: 2"));
  EXPECT_TRUE(log.contains("INFO - Num features: 2"));
  EXPECT_FALSE(scene.isModified());
  EXPECT_TRUE(scene.isSfmDone());
  EXPECT_EQ(scene.offset(), fixture::offset);

  // Frame (6): below, the frame the scene had stays.
  ASSERT_NE(scene.frame(), nullptr);
  EXPECT_EQ(scene.frame()->getName(), v >= 6 ? "UTM zone 33N" : "NZTM");
  // Image types (5): below, the default list.
  EXPECT_EQ(scene.imageTypes(), v >= 5 ? fixture::imageTypes : defaultImageTypes());

  ASSERT_EQ(scene.intrinsicsGroups().size(), 2u);
  const CameraIntrinsics& a = scene.intrinsicsGroups()[0];
  const CameraIntrinsics& b = scene.intrinsicsGroups()[1];
  EXPECT_EQ(a.name, "Lens A");
  EXPECT_EQ(a.initIntrinsics.focalX, 3000.0);
  EXPECT_EQ(a.intrinsics.focalX, 3010.0);
  EXPECT_EQ(a.intrinsics.focalY, 3010.5);
  EXPECT_EQ(a.intrinsics.k1, -0.04);
  EXPECT_EQ(a.intrinsics.p2, -2e-4);
  EXPECT_EQ(a.intrinsics.height, 3000);
  // GPS offset (8), attitude offset (9).
  EXPECT_EQ(a.hasGpsOffset, v >= 8);
  if (v >= 8) {
    EXPECT_EQ(a.gpsOffset, fixture::gpsOffset);
  }
  EXPECT_EQ(a.hasRollPitchYawOffset, v >= 9);
  if (v >= 9) {
    EXPECT_EQ(a.rollPitchYawOffset, fixture::attitudeOffset);
  }
  // Aspect flag (10): 3 to 7 load true, 8 and 9 false, 10 and 11 as stored.
  EXPECT_EQ(a.keepPixelAspectOfOne, v < 8);
  EXPECT_EQ(b.keepPixelAspectOfOne, v < 8 || v >= 10);

  ASSERT_EQ(scene.cameras().size(), 2u);
  const SceneCamera& c0 = scene.cameras()[0];
  EXPECT_EQ(c0.imagePath, BPath("img/a b.jpg"));
  EXPECT_EQ(c0.label, v >= 4 ? "first" : "");  // label (4)
  EXPECT_EQ(c0.intrinsicsGroup, 1);
  EXPECT_EQ(c0.imageType, 1);
  EXPECT_EQ(c0.imageWidth, 4000);
  EXPECT_TRUE(c0.estimated);
  EXPECT_EQ(c0.rotation, fixture::rotation());
  EXPECT_EQ(c0.translation, fixture::translation);
  EXPECT_TRUE(c0.hasInitLocationEstimate);
  EXPECT_EQ(c0.initLocationEstimate, fixture::initLocation);
  // Refined location (8), camera time (7).
  EXPECT_EQ(c0.hasRefinedLocation, v >= 8);
  if (v >= 8) {
    EXPECT_EQ(c0.refinedLocation, fixture::refinedLocation);
  }
  EXPECT_EQ(c0.hasCameraTime, v >= 7);
  if (v >= 7) {
    EXPECT_EQ(c0.cameraTime, ptime(boost::gregorian::date(2024, 3, 5), boost::posix_time::time_duration(10, 11, 12) +
                                                                          boost::posix_time::microseconds(123456)));
  }
  EXPECT_TRUE(c0.navigation.hasGpsReading);
  EXPECT_EQ(c0.navigation.gpsReading, fixture::gpsReading);
  EXPECT_EQ(c0.navigation.speed, fixture::speed);
  // Attitude (9); yaw only below.
  EXPECT_TRUE(c0.navigation.hasOrientationReading);
  EXPECT_EQ(c0.navigation.orientationReading,
            v >= 9 ? fixture::rollPitchYaw : Eigen::Vector3d(0, 0, fixture::yawOnly));
  const SceneCamera& c1 = scene.cameras()[1];
  EXPECT_EQ(c1.imageType, 7);  // image types are not checked
  // Type 7 has no name in the loaded list, and the lookup then gives "RGB".
  EXPECT_EQ(scene.getCameraImageType(1), "RGB");
  EXPECT_FALSE(c1.estimated);
  EXPECT_FALSE(c1.navigation.hasGpsReading);

  ASSERT_EQ(scene.tiePoints().size(), 2u);
  const TiePoint& p = scene.tiePoints()[0];
  EXPECT_EQ(p.position, Eigen::Vector3d(1, 2, 3));
  EXPECT_EQ(p.colour, (std::array<uint8_t, 3>{10, 20, 30}));
  ASSERT_EQ(p.views.size(), 2u);
  EXPECT_EQ(p.views[1].camera, 1u);
  EXPECT_EQ(p.views[1].feature, 7u);
  EXPECT_EQ(p.views[1].imagePoint, Eigen::Vector2d(300.5, 400.25));
  EXPECT_EQ(p.views[1].scale, 3.5f);
  EXPECT_EQ(p.views[1].orientation, -0.5f);
  // View colours are not stored in this layout, so they load as zero.
  EXPECT_EQ(p.views[1].colour, (std::array<uint8_t, 3>{0, 0, 0}));
  // Contrast (11): 1.0 below.
  EXPECT_EQ(p.views[0].contrast, v >= 11 ? fixture::contrast : 1.0f);
  EXPECT_TRUE(scene.tiePoints()[1].views.empty());
}

// Range excludes its end, so versions 3 to 11 run.
INSTANTIATE_TEST_SUITE_P(Versions, SceneFileVersions, ::testing::Range(3, 12));

// Loading the hand-built version-11 bytes and saving again must reproduce them, which ties the
// fixture to the writer's real output.
TEST_F(SceneFile, TheVersion11FixtureIsWhatTheWriterWrites) {
  Scene scene;
  ASSERT_TRUE(loadBytes(scene, sceneFileFixture(11).bytes()));
  EXPECT_EQ(savedBytes(scene), sceneFileFixture(11).bytes());
}

// --- Versions 1 and 2 ---------------------------------------------------------

class LegacySceneFile : public SceneFile, public ::testing::WithParamInterface<int> {
 protected:
  // Checks what both legacy loads must produce; photos lists the expected image paths in camera
  // order.
  void expectLegacyScene(const Scene& scene, const std::vector<BPath>& photos) {
    const int v = GetParam();
    EXPECT_EQ(scene.offset(), legacy::offset);
    ASSERT_EQ(scene.intrinsicsGroups().size(), 1u);
    const CameraIntrinsics& group = scene.intrinsicsGroups()[0];
    EXPECT_TRUE(group.name.isEmpty());
    EXPECT_EQ(group.intrinsics.focalX, 1200.0);
    EXPECT_EQ(group.intrinsics.focalY, 1190.0);
    EXPECT_EQ(group.intrinsics.skew, 0.5);
    EXPECT_EQ(group.intrinsics.principalY, 480.0);
    EXPECT_EQ(group.intrinsics.p2, -0.002);
    // The legacy layout stores no image size, so the width stays 0.
    EXPECT_EQ(group.intrinsics.width, 0);
    // With a tolerance of 1e-300 this is in effect an exact match: the initial and current
    // intrinsics both come from the single stored set.
    EXPECT_TRUE(group.initIntrinsics.approxEqual(group.intrinsics, 1e-300));

    ASSERT_EQ(scene.cameras().size(), photos.size());
    for (size_t i = 0; i < photos.size(); ++i) EXPECT_EQ(scene.cameras()[i].imagePath, photos[i]);
    // Camera 0 is the photo with no record in the file, so it stays unestimated with an identity
    // pose.
    EXPECT_FALSE(scene.cameras()[0].estimated);
    EXPECT_EQ(scene.cameras()[0].rotation, Eigen::Matrix3d::Identity());
    EXPECT_EQ(scene.cameras()[0].translation, Eigen::Vector3d::Zero());
    ASSERT_TRUE(scene.cameras()[1].estimated);
    ASSERT_TRUE(scene.cameras()[2].estimated);
    EXPECT_EQ(scene.cameras()[1].rotation, fixture::rotation());
    // Positions made relative to the offset.
    EXPECT_LT((scene.cameras()[1].getCentre() - (legacy::centre0 - legacy::offset)).norm(), 1e-9);
    EXPECT_LT((scene.getCameraCentre(2) - legacy::centre1).norm(), 1e-9);

    ASSERT_EQ(scene.tiePoints().size(), 1u);
    const TiePoint& point = scene.tiePoints()[0];
    EXPECT_EQ(point.position, legacy::point - legacy::offset);
    EXPECT_EQ(point.colour, (std::array<uint8_t, 3>{40, 50, 60}));
    ASSERT_EQ(point.views.size(), 2u);
    EXPECT_EQ(point.views[0].camera, 1u);  // record 0 is "c.png"
    EXPECT_EQ(point.views[1].camera, 2u);
    EXPECT_EQ(point.views[1].feature, 4u);
    EXPECT_EQ(point.views[1].imagePoint, Eigen::Vector2d(21.5, 22.5));
    // Legacy views take the tie point's colour; views in the current layout load as zero.
    EXPECT_EQ(point.views[1].colour, point.colour);
    EXPECT_EQ(point.views[1].contrast, 1.0f);
    EXPECT_EQ(point.views[1].scale, v >= 2 ? 4.0f : 1.0f);
    EXPECT_EQ(point.views[1].orientation, v >= 2 ? -0.5f : 0.0f);
    // Legacy loads leave the SfM state as not done.
    EXPECT_FALSE(scene.isSfmDone());
    EXPECT_FALSE(scene.isModified());
  }
};

TEST_P(LegacySceneFile, LoadsThroughTheImagesFolder) {
  // No image list exists yet, so the photos come from listing the images folder.
  writeLegacyImages(path("images"));
  Scene scene;
  scene.imageTypes() = {"Kept"};
  ASSERT_TRUE(loadBytes(scene, legacySceneFileFixture(GetParam()).bytes()));
  expectLegacyScene(scene, {"a.jpg", "c.png", "sub/b.JPG"});
  // Legacy files carry no image types, so the scene keeps its own list.
  EXPECT_EQ(scene.imageTypes(), std::vector<std::string>{"Kept"});
  // The listing was saved as the project's image list.
  EXPECT_EQ(readFileText(path("project/data/imageList.txt")), "a.jpg\r\nc.png\r\nsub/b.JPG\r\n");
}

TEST_P(LegacySceneFile, LoadsThroughTheImageList) {
  std::filesystem::create_directories(path("images"));
  std::filesystem::create_directories(path("project/data"));
  // The list sets the photos: x.jpg need not exist, a leading "images\" is dropped and backslashes
  // become slashes.
  write("project/data/imageList.txt", "x.jpg\r\nimages\\c.png\r\nsub\\b.JPG\r\n");
  Scene scene;
  ASSERT_TRUE(loadBytes(scene, legacySceneFileFixture(GetParam()).bytes()));
  expectLegacyScene(scene, {"x.jpg", "c.png", "sub/b.JPG"});
}

INSTANTIATE_TEST_SUITE_P(Versions, LegacySceneFile, ::testing::Values(1, 2));

TEST_F(SceneFile, ImageListOfTheProject) {
  std::vector<BPath> names{"stale"};
  // A missing images folder empties the list and creates no project folder.
  Scene::writeImageList(names, path("missing"), path("project"), false);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(std::filesystem::exists(path("project")));

  writeLegacyImages(path("images"));
  write("images/sub/D.TIFF", "x");
  write("images/e.jpgx", "x");  // the extension only has to hold a match
  // The .gif file is left out of the expected list, so that extension is skipped.
  write("images/f.gif", "x");
  Scene::writeImageList(names, path("images"), path("project"), false);
  // The order is byte-wise, so sub/D.TIFF comes before sub/b.JPG because 'D' sorts before 'b'.
  EXPECT_EQ(names, (std::vector<BPath>{"a.jpg", "c.png", "e.jpgx", "sub/D.TIFF", "sub/b.JPG"}));
  // Read back from the list while it exists, listed again with rescan.
  write("images/g.png", "x");
  // Without rescan the saved list is read back, so g.png is not picked up.
  Scene::writeImageList(names, path("images"), path("project"), false);
  EXPECT_EQ(names.size(), 5u);
  Scene::writeImageList(names, path("images"), path("project"), true);
  EXPECT_EQ(names.size(), 6u);
}

// --- Frames ------------------------------------------------------------------

TEST_F(SceneFile, FramesRoundTrip) {
  OGRSpatialReference srs;
  // Building the GDAL frame needs this import to succeed.
  ASSERT_EQ(srs.importFromEPSG(2193), OGRERR_NONE);
  const GeographicCoordinateFramePtr frames[] = {
      createCoordinateFrame("UTM zone 33S"),
      createCoordinateFrame("NZTM"),
      std::make_shared<LocalCartesianFrame>(Eigen::Vector3d(174.5, -41.25, 12.5)),
      std::make_shared<GdalFrame>(srs),
  };
  // The probe lies near the local frame's origin, and each frame must map it the same way after
  // the round trip.
  const Eigen::Vector3d probe(174.6, -41.2, 20.0);
  for (const GeographicCoordinateFramePtr& frame : frames) {
    ASSERT_NE(frame, nullptr);
    SCOPED_TRACE(frame->getName());
    Scene scene;
    scene.setFrame(frame);
    const std::string bytes = savedBytes(scene);
    Scene loaded;
    ASSERT_TRUE(loadBytes(loaded, bytes));
    ASSERT_NE(loaded.frame(), nullptr);
    EXPECT_LT((loaded.frame()->toFrame(probe) - frame->toFrame(probe)).norm(), 1e-6);
    // The definition reads back to the same frame, so a second round gives the same bytes.
    const std::string again = savedBytes(loaded);
    Scene third;
    ASSERT_TRUE(loadBytes(third, again));
    EXPECT_EQ(savedBytes(third), again);
    // For a GDAL frame only the mapping and the second-round bytes are compared, not the name.
    if (!dynamic_cast<GdalFrame*>(frame.get())) {
      EXPECT_EQ(loaded.frame()->getName(), frame->getName());
    }
  }
}

TEST_F(SceneFile, UnknownFrameNameLoadsAsNoFrame) {
  ByteWriter file;
  // Frame-present byte 1 with a name the factory doesn't know, then zero counts of image types,
  // groups, cameras and tie points.
  file.raw("MSCN").u8(11).vec3(Eigen::Vector3d::Zero()).u8(0).u8(1).text("Mercator on Mars").u32(0).u32(0).u32(0).u32(0);
  Scene scene;
  scene.setFrame(createCoordinateFrame("NZTM"));
  ASSERT_TRUE(loadBytes(scene, file.bytes()));
  // The unknown name clears the frame instead of keeping NZTM, and the zero type count gives an
  // empty list, not the defaults.
  EXPECT_EQ(scene.frame(), nullptr);
  EXPECT_TRUE(scene.imageTypes().empty());
}

TEST_F(SceneFile, FileWithoutFrameKeepsTheSceneFrame) {
  Scene empty;
  // An empty scene is saved with its frame-present byte clear.
  const std::string bytes = savedBytes(empty);
  Scene scene;
  const GeographicCoordinateFramePtr frame = createCoordinateFrame("NZTM");
  scene.setFrame(frame);
  ASSERT_TRUE(loadBytes(scene, bytes));
  // The very same frame object, not just an equal one, is still in place after the load.
  EXPECT_EQ(scene.frame(), frame);
}

}  // namespace
