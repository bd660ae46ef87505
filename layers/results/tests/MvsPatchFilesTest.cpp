// The dense layer's patch files: the writer's exact text, round trips,
// save types, colours from the PLY file beside, the world offset, bad files
// and failed writes.

#include "FakeResultLayersHost.h"
#include "TestMvsLayers.h"
#include "core/testing/FileFailureChecks.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/PlyFiles.h"
#include "pointcloud/PointCloudFileWriters.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/TestPointClouds.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

namespace {

class MvsPatchFiles : public TempFolderTest {
 protected:
  FakeHosts hosts;
  FakeResultLayersHost results;

  // Two points with normals, colours, scores and views.
  std::unique_ptr<TestMvsLayer> twoPoints() {
    // Point 0 is unselected, with colour (10, 20, 30) and normal (0, 0, 1). Point 1 is selected.
    auto layer = std::make_unique<TestMvsLayer>(nullptr, false, true);
    layer->addVertex(osg::Vec3(1.5f, -2.25f, 3.0f), false, osg::Vec4ub(10, 20, 30, 255), osg::Vec3(0, 0, 1));
    layer->addVertex(osg::Vec3(0.125f, 4.0f, -1.0f), true, osg::Vec4ub(255, 0, 128, 255),
                     osg::Vec3(0.5f, -0.5f, 0.75f));
    // Only point 0 gets scores and views. Point 1 keeps the defaults of 1 and empty lists, so the
    // golden text shows both forms. The modified flag is cleared so tests can see whether a save
    // or load changes it.
    layer->setPatch(0, {0.9f, 0.5f, 0.25f, 1.0f}, {3, 1, 2}, {4});
    layer->setModified(false);
    return layer;
  }
};

// Each record is laid out as follows: position plus offset to 16 decimals followed by 1, normal to
// 8 decimals followed by 0, the four scores, view count then list, bad-view count then list, and
// RGB without alpha. For example, 1.5 + 1000 = 1001.5 and −2.25 + 2000 = 1997.75. An empty list
// writes 0 followed by a blank line.
const char* const kTwoPointsGolden =
    "PATCHES\r\n2\r\n"
    "PATCHS\r\n"
    "1001.5000000000000000 1997.7500000000000000 3.0000000000000000 1\r\n"
    "0.00000000 0.00000000 1.00000000 0\r\n"
    "0.9 0.5 0.25 1\r\n"
    "3\r\n3 1 2\r\n"
    "1\r\n4\r\n"
    "10 20 30\r\n"
    "PATCHS\r\n"
    "1000.1250000000000000 2004.0000000000000000 -1.0000000000000000 1\r\n"
    "0.50000000 -0.50000000 0.75000000 0\r\n"
    "1 1 1 1\r\n"
    "0\r\n\r\n"
    "0\r\n\r\n"
    "255 0 128\r\n";

TEST_F(MvsPatchFiles, WritesTheLayoutByteForByte) {
  auto layer = twoPoints();
  // The flag is set so that a successful save can be seen clearing it.
  layer->setModified(true);
  const Eigen::Vector3d offset(1000, 2000, 0);
  ASSERT_TRUE(layer->savePatchFile(path("two.patch"), &offset));
  EXPECT_EQ(readFileText(path("two.patch")), kTwoPointsGolden);
  EXPECT_FALSE(layer->isModified());
}

TEST_F(MvsPatchFiles, WithoutNormalsColoursOrOffset) {
  auto layer = twoPoints();
  // Without normals the normal line becomes "0 0 0 0", and without true colours the colour line is
  // left empty. With no offset the positions are written as stored.
  layer->dropNormals();
  layer->dropTrueColors();
  ASSERT_TRUE(layer->savePatchFile(path("bare.patch"), nullptr));
  EXPECT_EQ(readFileText(path("bare.patch")),
            "PATCHES\r\n2\r\n"
            "PATCHS\r\n1.5000000000000000 -2.2500000000000000 3.0000000000000000 1\r\n0 0 0 0\r\n0.9 0.5 0.25 1\r\n"
            "3\r\n3 1 2\r\n1\r\n4\r\n\r\n"
            "PATCHS\r\n0.1250000000000000 4.0000000000000000 -1.0000000000000000 1\r\n0 0 0 0\r\n1 1 1 1\r\n"
            "0\r\n\r\n0\r\n\r\n\r\n");

  TestMvsLayer empty(nullptr, false, true);
  // An empty layer writes only the header and a count of 0.
  ASSERT_TRUE(empty.savePatchFile(path("empty.patch"), nullptr));
  EXPECT_EQ(readFileText(path("empty.patch")), "PATCHES\r\n0\r\n");
}

TEST_F(MvsPatchFiles, RoundTripKeepsEveryArray) {
  auto layer = twoPoints();
  ASSERT_TRUE(layer->saveAs(path("round.patch"), ".patch", Eigen::Vector3d::Zero()));
  auto loaded = std::make_unique<TestMvsLayer>(nullptr, false, true);
  // The point with the selected flag comes back unselected, so the selection is not stored in the
  // file. A fresh load is not marked modified.
  ASSERT_TRUE(loaded->loadPatchFile(path("round.patch"), false, true, nullptr));
  EXPECT_EQ(verticesOf(*loaded), verticesOf(*layer));
  EXPECT_EQ(trueColorsOf(*loaded), trueColorsOf(*layer));
  EXPECT_EQ(std::vector<osg::Vec3>(loaded->getNormals()->begin(), loaded->getNormals()->end()),
            std::vector<osg::Vec3>(layer->getNormals()->begin(), layer->getNormals()->end()));
  EXPECT_EQ(loaded->getCorrelation(), layer->getCorrelation());
  EXPECT_EQ(loaded->getDScale(), layer->getDScale());
  EXPECT_EQ(loaded->getAScale(), layer->getAScale());
  EXPECT_EQ(loaded->getAvgScale(), layer->getAvgScale());
  EXPECT_EQ(loaded->getViews(), layer->getViews());
  EXPECT_EQ(loaded->getBadViews(), layer->getBadViews());
  EXPECT_EQ(loaded->getSelection(), (std::vector<bool>{false, false}));
  EXPECT_FALSE(loaded->isModified());
  expectConsistent(*loaded);
}

TEST_F(MvsPatchFiles, SaveTypesAndFormats) {
  auto layer = twoPoints();
  std::vector<std::pair<QString, std::string>> types;
  layer->getSaveTypes(types);
  // The patch type comes first, the PLY type second and CSV last, with at least 9 types in all.
  ASSERT_GE(types.size(), 9u);
  EXPECT_EQ(types[0], std::make_pair(QString("Patch File (*.patch)"), std::string(".patch")));
  EXPECT_EQ(types[1].second, ".ply");
  EXPECT_EQ(types.back().second, ".csv");

  // The extension is matched regardless of case. The offset given to saveAs is added just as
  // savePatchFile's offset is, giving the same golden bytes.
  ASSERT_TRUE(layer->saveAs(path("caps.PATCH"), ".PATCH", Eigen::Vector3d(1000, 2000, 0)));
  EXPECT_EQ(readFileText(path("caps.PATCH")), kTwoPointsGolden);
  // The PLY writers are withdrawn before the assert, so a failed save does not leave them
  // registered for later tests.
  registerPointCloudFileWriters();
  const bool plySaved = layer->saveAs(path("base.ply"), ".ply", Eigen::Vector3d::Zero());
  withdrawPointCloudFileWriters();
  ASSERT_TRUE(plySaved);
  EXPECT_EQ(readFileText(path("base.ply")).substr(0, 5), "ply\r\n");
  // An empty path makes the save fail.
  EXPECT_FALSE(layer->saveAs(BPath(), ".patch", Eigen::Vector3d::Zero()));
}

TEST_F(MvsPatchFiles, ColourLinesComeBeforeThePly) {
  auto layer = twoPoints();
  ASSERT_TRUE(layer->savePatchFile(path("c.patch"), nullptr));
  // A PLY beside the patch holds different colours, (1, 1, 1). The colours written in the patch
  // must win, and the PLY is not consulted.
  ASSERT_TRUE(writePlyFile(path("c.ply"), false, layer->getVertices(), nullptr,
                           vec4ubArray(2, osg::Vec4ub(1, 1, 1, 255)).get(), nullptr));
  LogCapture log;
  auto loaded = LayerMvsPoints::createFromPatchFile(path("c.patch"), false, true, nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(trueColorsOf(*loaded), trueColorsOf(*layer));
  EXPECT_FALSE(log.containsPart("Getting patch file color from"));
}

TEST_F(MvsPatchFiles, ColoursFromThePlyOfTheSameName) {
  auto layer = twoPoints();
  layer->dropTrueColors();
  ASSERT_TRUE(layer->savePatchFile(path("p.patch"), nullptr));
  struct Case {
    const char* name;
    size_t plyPoints;  // 0: no PLY file
    std::vector<osg::Vec4ub> expected;
    const char* logLine;
  };
  const std::vector<osg::Vec4ub> black(2, osg::Vec4ub(0, 0, 0, 255));
  const Case cases[] = {
      {"same count", 2, {osg::Vec4ub(7, 8, 9, 255), osg::Vec4ub(7, 8, 9, 255)}, nullptr},
      {"another count", 3, black, "INFO - Wrong numbers of colors. 3 vs 2"},
      {"no PLY", 0, black, "WARN - Can not open "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share p.ply, so it is removed first, leaving the "no PLY" case without a file.
    std::filesystem::remove(path("p.ply"));
    if (c.plyPoints > 0) {
      osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
      vertices->assign(c.plyPoints, osg::Vec3(1, 2, 3));
      ASSERT_TRUE(writePlyFile(path("p.ply"), true, vertices.get(), nullptr,
                               vec4ubArray(c.plyPoints, osg::Vec4ub(7, 8, 9, 255)).get(), nullptr));
    }
    LogCapture log;
    // The patch's colour lines are empty, so each load reports looking at the PLY of the same
    // name. Only a PLY whose point count equals the record count supplies colours; otherwise every
    // point is black.
    auto loaded = LayerMvsPoints::createFromPatchFile(path("p.patch"), false, true, nullptr);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(trueColorsOf(*loaded), c.expected);
    EXPECT_TRUE(log.containsPart("INFO - Getting patch file color from: \"" + QString::fromStdString(path("p.ply").string()) + "\""));
    if (c.logLine) {
      EXPECT_TRUE(log.containsPart(c.logLine));
    }
    EXPECT_FALSE(loaded->isModified());
  }
}

TEST_F(MvsPatchFiles, CalculatedWorldOffset) {
  const BPath file = write("o.patch",
                           "PATCHES\r\n2\r\n"
                           "PATCHS\r\n100 200 10 1\r\n0 0 1 0\r\n1 1 1\r\n0\r\n\r\n0\r\n\r\n\r\n"
                           "PATCHS\r\n102 204 30 1\r\n0 0 1 0\r\n1 1 1\r\n0\r\n\r\n0\r\n\r\n\r\n");
  results.scene = std::make_shared<Scene>();
  auto layer = LayerMvsPoints::createFromPatchFile(file, true, true, nullptr);
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(hosts.pointCloud.offsetsSet.size(), 1u);
  EXPECT_EQ(hosts.pointCloud.offsetsSet[0], Eigen::Vector3d(101, 202, 0));
  EXPECT_EQ(verticesOf(*layer), (std::vector<osg::Vec3>{{-1, -2, 10}, {1, 2, 30}}));
  EXPECT_EQ(layer->getFilename(), file);
  EXPECT_EQ(layer->getName(), "o.patch");
  EXPECT_FALSE(layer->isModified());
  EXPECT_EQ(layer->getScene(), results.scene);

  // With an extra offset and the world offset not applied.
  const Eigen::Vector3d extra(0.5, 0, -10);
  // No world offset is applied this time. The extra offset (0.5, 0, −10) is added to each point
  // instead, for example 10 − 10 = 0, and no further host offset is set.
  auto shifted = LayerMvsPoints::createFromPatchFile(file, false, false, &extra);
  ASSERT_NE(shifted, nullptr);
  EXPECT_EQ(verticesOf(*shifted), (std::vector<osg::Vec3>{{100.5f, 200, 0}, {102.5f, 204, 20}}));
  EXPECT_EQ(hosts.pointCloud.offsetsSet.size(), 1u);
}

TEST_F(MvsPatchFiles, FileWithoutRecordsSetsNoOffset) {
  // With no records there is nothing to centre on, so no offset reaches the host.
  auto layer = LayerMvsPoints::createFromPatchFile(write("none.patch", "PATCHES\r\n0\r\n"), true, true, nullptr);
  ASSERT_NE(layer, nullptr);
  EXPECT_TRUE(hosts.pointCloud.offsetsSet.empty());
  EXPECT_EQ(layer->getVertices()->size(), 0u);
}

TEST_F(MvsPatchFiles, BadFilesGiveNoLayer) {
  LogCapture log;
  // The header with a trailing space is rejected, as is a missing file. Neither load sets an
  // offset.
  EXPECT_EQ(LayerMvsPoints::createFromPatchFile(write("blank.patch", "PATCHES \r\n0\r\n"), true, true, nullptr), nullptr);
  EXPECT_EQ(LayerMvsPoints::createFromPatchFile(path("missing.patch"), true, true, nullptr), nullptr);
  EXPECT_TRUE(hosts.pointCloud.offsetsSet.empty());

  // A load that fails leaves the layer as it was.
  auto layer = twoPoints();
  // The failed load leaves the earlier two points and point 0's views untouched.
  EXPECT_FALSE(layer->loadPatchFile(path("blank.patch"), false, true, nullptr));
  EXPECT_EQ(layer->getVertices()->size(), 2u);
  EXPECT_EQ(layer->getViews()[0], (std::vector<unsigned int>{3, 1, 2}));
}

TEST_F(MvsPatchFiles, ImageNumbersBeyondTheSceneAreSkipped) {
  // Three estimated cameras; the file names image 999.
  auto scene = std::make_shared<Scene>();
  for (int k = 0; k < 3; ++k) {
    SceneCamera camera;
    camera.setCentre(Eigen::Vector3d(10.0 * k, 0, 100));
    camera.estimated = true;
    scene->cameras().push_back(camera);
  }
  results.scene = scene;
  const BPath file = write("far.patch",
                           "PATCHES\r\n1\r\nPATCHS\r\n0 0 0 1\r\n0 0 1 0\r\n0.5 1 1 1\r\n3\r\n0 999 1\r\n1\r\n999\r\n"
                           "1 2 3\r\n");
  LogCapture log;
  auto layer = LayerMvsPoints::createFromPatchFile(file, false, true, nullptr);
  ASSERT_NE(layer, nullptr);
  // The out-of-range number 999 is kept in the view lists as read. It is only skipped when angles
  // are computed or reported.
  EXPECT_EQ(layer->getViews()[0], (std::vector<unsigned int>{0, 999, 1}));
  EXPECT_EQ(layer->getBadViews()[0], (std::vector<unsigned int>{999}));
  layer->selectLowAngleMvsPoints(16, 8);  // the one pair (0, 1) is 5.7 degrees wide
  EXPECT_EQ(layer->getSelection(), std::vector<bool>{true});
  EXPECT_TRUE(log.contains(
      "WARN - computeMvsCosAngles: 2 view pairs name image numbers beyond the 3 estimated cameras and were skipped"));
  layer->selectedOne(0);
  EXPECT_EQ(log.lines().filter("INFO - Cos Angle: ").size(), 1);
  EXPECT_TRUE(log.containsPart("WARN - selectedOne: 2 view pairs"));
}

TEST_F(MvsPatchFiles, CutFileLoadsTheRecordsItHolds) {
  auto layer = twoPoints();
  ASSERT_TRUE(layer->savePatchFile(path("whole.patch"), nullptr));
  const std::string whole = readFileText(path("whole.patch"));
  // The cut keeps 20 characters past the last "PATCHS", so the first record is whole and the
  // second is broken. Only the first loads, with its arrays still consistent.
  const BPath cut = write("cut.patch", whole.substr(0, whole.rfind("PATCHS") + 20));
  LogCapture log;
  auto loaded = LayerMvsPoints::createFromPatchFile(cut, false, true, nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(verticesOf(*loaded), (std::vector<osg::Vec3>{{1.5f, -2.25f, 3.0f}}));
  EXPECT_EQ(loaded->getViews()[0], (std::vector<unsigned int>{3, 1, 2}));
  EXPECT_TRUE(log.containsPart("1 of 2 patches read, the rest dropped"));
  expectConsistent(*loaded);
}

TEST_F(MvsPatchFiles, FailedWritesKeepTheOldFileAndTheFlag) {
  auto layer = twoPoints();
  layer->setModified(true);
  // Each simulated write failure must leave the old file in place. The modified flag must be
  // cleared exactly when the write succeeds.
  expectWritersFailOnAFullDisk(
      {{"savePatchFile",
        [&](const BPath& target) {
          layer->setModified(true);
          const bool ok = layer->savePatchFile(target, nullptr);
          EXPECT_EQ(layer->isModified(), !ok);
          return ok;
        }}},
      path("old.patch"));
  // The capture keeps the failure's log lines out of the test output. A missing folder fails the
  // save and keeps the flag set.
  LogCapture quiet;
  layer->setModified(true);
  EXPECT_FALSE(layer->savePatchFile(path("no/such/folder/x.patch"), nullptr));
  EXPECT_TRUE(layer->isModified());
}

TEST_F(MvsPatchFiles, GeneratedLayerKeepsItsArraysThroughASave) {
  auto layer = twoPoints();
  layer->setVertices(vec3Array({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}));
  // Setting four vertices and then five colours leaves the layer with five points. The reload has
  // five vertices and equals the layer in views and scores, so the save writes one record for each
  // of the arrays' entries.
  layer->setColors(vec4ubArray(5, osg::Vec4ub(1, 2, 3, 255)));
  ASSERT_TRUE(layer->savePatchFile(path("grown.patch"), nullptr));
  auto loaded = LayerMvsPoints::createFromPatchFile(path("grown.patch"), false, true, nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->getVertices()->size(), 5u);
  EXPECT_EQ(loaded->getViews(), layer->getViews());
  EXPECT_EQ(loaded->getCorrelation(), layer->getCorrelation());
}

}  // namespace
