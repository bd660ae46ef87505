#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include "ExportFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace exports;

// Group 0 without cameras; group 1 with an estimated and an unestimated
// camera.
Scene twoGroupScene() {
  Scene scene;
  scene.intrinsicsGroups() = {lens(900, 900), lens(1000, 1000, -0.125, 0.0625)};
  scene.cameras() = {camera("photos/a 1.jpg", Eigen::Matrix3d::Identity(), {1, 2, 3}, true, 1),
                     camera("b&\".jpg", Eigen::Matrix3d::Identity(), {1, 1, 1}, false, 1)};
  return scene;
}

const char* const kCameraWithTransform =
    "<?xml version=\"1.0\"?>\n<document><chunk><sensors><sensor id=\"0\"><calibration><fx>10</fx></calibration>"
    "</sensor></sensors><cameras><camera id=\"0\" label=\"x.jpg\" sensor_id=\"0\"><resolution width=\"4\" "
    "height=\"3\"/><transform>%1</transform></camera></cameras></chunk></document>\n";

class CamerasXml : public TempFolderTest {
 protected:
  // A scene that a failed import must leave alone.
  Scene before() const {
    Scene scene = makeSyntheticScene(smallSceneOptions(3)).trueScene;
    scene.setModified(false);
    return scene;
  }
  static void expectSameScene(const Scene& a, const Scene& b) {
    ASSERT_EQ(a.cameras().size(), b.cameras().size());
    ASSERT_EQ(a.tiePoints().size(), b.tiePoints().size());
    ASSERT_EQ(a.intrinsicsGroups().size(), b.intrinsicsGroups().size());
    for (size_t i = 0; i < a.cameras().size(); ++i) {
      EXPECT_EQ(a.cameras()[i].imagePath, b.cameras()[i].imagePath);
      EXPECT_EQ(a.cameras()[i].translation, b.cameras()[i].translation);
    }
    EXPECT_EQ(a.isModified(), b.isModified());
  }
};

TEST_F(CamerasXml, ExportMatchesTheHandWrittenFile) {
  ASSERT_TRUE(twoGroupScene().exportCamerasXml(path("cameras.xml"), Eigen::Vector3d::Zero()));
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<document version=\"0.9.1\">\r\n"
      "  <chunk>\r\n"
      "    <sensors>\r\n"
      "      <sensor id=\"1\" label=\"CameraGroup1\" type=\"frame\">\r\n"
      "        <resolution width=\"4000\" height=\"3000\"/>\r\n"
      "        <property name=\"fixed\" value=\"false\"/>\r\n"
      "        <calibration type=\"frame\" class=\"adjusted\">\r\n"
      "          <resolution width=\"4000\" height=\"3000\"/>\r\n"
      "          <fx>1000</fx>\r\n"
      "          <fy>1000</fy>\r\n"
      "          <cx>2000</cx>\r\n"
      "          <cy>1500</cy>\r\n"
      "          <skew>0</skew>\r\n"
      "          <k1>-0.125</k1>\r\n"
      "          <k2>0.0625</k2>\r\n"
      "        </calibration>\r\n"
      "      </sensor>\r\n"
      "    </sensors>\r\n"
      "    <cameras>\r\n"
      "      <camera id=\"0\" label=\"photos/a 1.jpg\" sensor_id=\"1\" enabled=\"true\">\r\n"
      "        <resolution width=\"4000\" height=\"3000\"/>\r\n"
      "        <transform>1 0 0 -1 0 1 0 -2 0 0 1 -3 0 0 0 1.0</transform>\r\n"
      "      </camera>\r\n"
      "      <camera id=\"1\" label=\"b&amp;&quot;.jpg\" sensor_id=\"1\" enabled=\"false\">\r\n"
      "        <resolution width=\"4000\" height=\"3000\"/>\r\n"
      "        <transform>1 0 0 -1 0 1 0 -1 0 0 1 -1 0 0 0 1.0</transform>\r\n"
      "      </camera>\r\n"
      "    </cameras>\r\n"
      "  </chunk>\r\n"
      "</document>\r\n";
  EXPECT_EQ(readFileText(path("cameras.xml")), expected);
}

TEST_F(CamerasXml, ExportThenImportGivesEveryPoseBack) {
  SyntheticSceneOptions options = smallSceneOptions(5);
  options.groups = {syntheticIntrinsics(1000), syntheticIntrinsics(1200, 1000, 750, -0.02)};
  const Scene original = makeSyntheticScene(options).trueScene;
  const Eigen::Vector3d shift(10.5, -3.25, 2);
  ASSERT_TRUE(original.exportCamerasXml(path("cameras.xml"), shift));
  Scene imported;
  imported.setOffset({7, 8, 9});
  ASSERT_TRUE(imported.importCamerasXml(path("cameras.xml")));
  EXPECT_EQ(imported.offset(), Eigen::Vector3d(7, 8, 9));
  EXPECT_TRUE(imported.tiePoints().empty());
  EXPECT_TRUE(imported.isModified());
  ASSERT_EQ(imported.intrinsicsGroups().size(), 2u);
  for (size_t g = 0; g < 2; ++g) {
    const Intrinsics& in = imported.intrinsicsGroups()[g].intrinsics;
    const Intrinsics& truth = original.intrinsicsGroups()[g].intrinsics;
    EXPECT_TRUE(imported.intrinsicsGroups()[g].name.isEmpty());
    EXPECT_EQ(in.focalX, truth.focalX);
    EXPECT_EQ(in.k1, truth.k1);
    EXPECT_EQ(in.principalY, truth.principalY);
    EXPECT_EQ(imported.intrinsicsGroups()[g].initIntrinsics.focalX, truth.focalX);
  }
  ASSERT_EQ(imported.cameras().size(), original.cameras().size());
  for (size_t i = 0; i < original.cameras().size(); ++i) {
    SCOPED_TRACE(i);
    const SceneCamera& back = imported.cameras()[i];
    const SceneCamera& truth = original.cameras()[i];
    EXPECT_TRUE(back.estimated);
    EXPECT_EQ(back.imagePath, truth.imagePath);
    EXPECT_EQ(back.intrinsicsGroup, truth.intrinsicsGroup);
    EXPECT_EQ(back.imageWidth, truth.imageWidth);
    EXPECT_EQ(back.imageHeight, truth.imageHeight);
    EXPECT_LT((back.rotation - truth.rotation).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_LT((back.getCentre() - (truth.getCentre() - shift)).cwiseAbs().maxCoeff(), 1e-12);
  }
}

TEST_F(CamerasXml, SceneWhoseFirstGroupHasNoCamerasComesBackWhole) {
  const Scene original = twoGroupScene();
  ASSERT_TRUE(original.exportCamerasXml(path("cameras.xml"), Eigen::Vector3d::Zero()));
  Scene imported;
  ASSERT_TRUE(imported.importCamerasXml(path("cameras.xml")));
  // The empty group is not written; both cameras name the group that is.
  ASSERT_EQ(imported.intrinsicsGroups().size(), 1u);
  EXPECT_EQ(imported.intrinsicsGroups()[0].intrinsics.k1, -0.125);
  ASSERT_EQ(imported.cameras().size(), 2u);
  for (const SceneCamera& camera : imported.cameras()) {
    EXPECT_EQ(camera.intrinsicsGroup, 0);
    EXPECT_TRUE(camera.estimated);  // "enabled" is not read
  }
  EXPECT_EQ(imported.cameras()[1].imagePath, BPath("b&\".jpg"));
  EXPECT_EQ(imported.cameras()[1].translation, Eigen::Vector3d(1, 1, 1));
}

TEST_F(CamerasXml, CamerasNameTheirSensorById) {
  write("cameras.xml",
        "<document><chunk><sensors>"
        "<sensor id=\"5\"><calibration><fx>50</fx></calibration></sensor>"
        "<sensor><calibration><fx>60</fx></calibration></sensor>"       // no id: its position, 1
        "<sensor id=\"x\"><calibration><fx>70</fx></calibration></sensor>"  // not a number: its position, 2
        "<sensor id=\"9\"/>"                                            // no calibration: no group
        "</sensors><cameras>"
        "<camera label=\"a.jpg\" sensor_id=\"5\"><transform>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</transform></camera>"
        "<camera label=\"b.jpg\" sensor_id=\"1\"><transform>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</transform></camera>"
        "<camera label=\"c.jpg\" sensor_id=\"2\"><transform>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</transform></camera>"
        "<camera label=\"d.jpg\" sensor_id=\"9\"><transform>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</transform></camera>"
        "<camera label=\"e.jpg\" sensor_id=\"one\"><transform>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</transform></camera>"
        "</cameras></chunk></document>");
  LogCapture log;
  Scene scene;
  ASSERT_TRUE(scene.importCamerasXml(path("cameras.xml")));
  ASSERT_EQ(scene.intrinsicsGroups().size(), 3u);
  EXPECT_EQ(scene.intrinsicsGroups()[2].intrinsics.focalX, 70);
  ASSERT_EQ(scene.cameras().size(), 3u);
  EXPECT_EQ(scene.cameras()[0].intrinsicsGroup, 0);
  EXPECT_EQ(scene.cameras()[1].intrinsicsGroup, 1);
  EXPECT_EQ(scene.cameras()[2].intrinsicsGroup, 2);
  EXPECT_TRUE(log.contains("WARN - Skipping camera \"d.jpg\": sensor_id \"9\" names no sensor"));
  EXPECT_TRUE(log.contains("WARN - Skipping camera \"e.jpg\": sensor_id \"one\" names no sensor"));
}

TEST_F(CamerasXml, TransformsOfAnotherLengthLeaveTheirCameraOut) {
  struct Case {
    const char* name;
    const char* transform;
    bool kept;
  };
  const Case cases[] = {
      {"16 numbers", "1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1.0", true},
      {"15 numbers", "1 0 0 5 0 1 0 6 0 0 1 7 0 0 0", false},
      {"17 numbers", "1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1 1", false},
      {"a word among them", "1 0 0 5 0 1 0 six 0 0 1 7 0 0 0 1", false},
      {"two blanks", "1 0 0 5 0 1 0 6 0 0 1 7 0 0 0  1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("cameras.xml", QString(kCameraWithTransform).arg(c.transform).toStdString());
    LogCapture log;
    Scene scene;
    const bool ok = scene.importCamerasXml(path("cameras.xml"));
    EXPECT_EQ(ok, c.kept);
    if (c.kept) {
      ASSERT_EQ(scene.cameras().size(), 1u);
      EXPECT_EQ(scene.cameras()[0].getCentre(), Eigen::Vector3d(5, 6, 7));
      EXPECT_EQ(scene.cameras()[0].imageWidth, 4);
      EXPECT_EQ(scene.cameras()[0].imageHeight, 3);
    } else {
      EXPECT_TRUE(log.contains("WARN - No <camera> elements found"));
    }
  }
}

TEST_F(CamerasXml, BadFilesLeaveTheSceneAsItWas) {
  struct Case {
    const char* name;
    std::string content;
    QString message;
  };
  const std::vector<Case> cases{
      {"no chunk", "<document><other/></document>", "WARN - Could not find <chunk> element"},
      {"no sensors", "<document><chunk><cameras/></chunk></document>", "WARN - Could not find <sensors> element"},
      {"no cameras", "<document><chunk><sensors><sensor><calibration><fx>1</fx></calibration></sensor></sensors>"
                     "</chunk></document>",
       "WARN - Could not find <cameras> element"},
      {"no sensor", "<document><chunk><sensors/><cameras/></chunk></document>", "WARN - No <sensor> elements found"},
      {"no camera", "<document><chunk><sensors><sensor><calibration/></sensor></sensors><cameras/></chunk></document>",
       "WARN - No <camera> elements found"},
      {"not XML", "<document><chunk>", "WARN - Can not read the camera XML file"},
      {"bad calibration number",
       "<document><chunk><sensors><sensor><calibration><fx>wide</fx></calibration></sensor></sensors><cameras/>"
       "</chunk></document>",
       "WARN - Skipping sensor 0: <fx> is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("cameras.xml", c.content);
    Scene scene = before();
    LogCapture log;
    EXPECT_FALSE(scene.importCamerasXml(path("cameras.xml")));
    EXPECT_TRUE(log.containsPart(c.message)) << log.lines().join("\n").toStdString();
    expectSameScene(scene, before());
  }
  Scene scene = before();
  LogCapture log;
  EXPECT_FALSE(scene.importCamerasXml(path("missing.xml")));
  EXPECT_TRUE(log.containsPart("WARN - Can not open the camera XML file"));
  expectSameScene(scene, before());
}

}  // namespace
