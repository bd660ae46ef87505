#include "core/testing/TempFolderTest.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include "ExportFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <regex>
#include <sstream>

namespace {

using namespace exports;

class VrmlViewpoints : public TempFolderTest {};

// The orientation fields of a file, as rotations.
std::vector<Eigen::Matrix3d> orientations(const std::string& text) {
  std::vector<Eigen::Matrix3d> rotations;
  const std::regex field("  orientation (\\S+) (\\S+) (\\S+) (\\S+)\r\n");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), field); it != std::sregex_iterator(); ++it) {
    const Eigen::Vector3d axis(std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]));
    rotations.push_back(Eigen::AngleAxisd(std::stod((*it)[4]), axis).toRotationMatrix());
  }
  return rotations;
}

TEST_F(VrmlViewpoints, IdentityCameraTurnsHalfAboutX) {
  Scene scene;
  scene.setOffset({500000, 6000000, 100});  // positions stay relative to it
  scene.intrinsicsGroups().push_back(lens(1000, 1000));
  scene.cameras() = {camera("sub/img 1.jpg", Eigen::Matrix3d::Identity(), {1, 2, 3}, true),
                     camera("skipped.jpg", Eigen::Matrix3d::Identity(), {0, 0, 0}, false)};
  ASSERT_TRUE(scene.exportVrmlViewpoints(path("views.wrl")));
  std::ostringstream fieldOfView;
  fieldOfView.imbue(std::locale::classic());
  fieldOfView.precision(20);
  fieldOfView << 2 * std::atan(2000.0 / 1000.0);
  EXPECT_EQ(readFileText(path("views.wrl")),
            "#VRML V2.0 utf8\r\n"
            "\r\n"
            "DEF img 1 Viewpoint {\r\n"
            "  position -1 -2 -3\r\n"
            "  orientation 1 0 0 3.141592653589793116\r\n"
            "  fieldOfView " + fieldOfView.str() + "\r\n"
            "  description \"img 1.jpg\"\r\n"
            "}\r\n"
            "\r\n");
}

TEST_F(VrmlViewpoints, OrientationTurnsTheDefaultViewIntoTheCamera) {
  // Looking down with the photo's x to the north: VRML's view (along -z, y
  // up, x right) must look down with its right to the north, its up to the west.
  Eigen::Matrix3d rotation;
  rotation << 0, 1, 0, 1, 0, 0, 0, 0, -1;  // rows: the camera's x, y, z in the world
  Scene scene;
  scene.intrinsicsGroups().push_back(lens(1000, 1000));
  scene.cameras() = {camera("a.jpg", rotation, {0, 0, 50}, true)};
  ASSERT_TRUE(scene.exportVrmlViewpoints(path("views.wrl")));
  const std::vector<Eigen::Matrix3d> found = orientations(readFileText(path("views.wrl")));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_LT((found[0] * Eigen::Vector3d(0, 0, -1) - Eigen::Vector3d(0, 0, -1)).norm(), 1e-12);
  EXPECT_LT((found[0] * Eigen::Vector3d(1, 0, 0) - Eigen::Vector3d(0, 1, 0)).norm(), 1e-12);
  EXPECT_LT((found[0] * Eigen::Vector3d(0, 1, 0) - Eigen::Vector3d(-1, 0, 0)).norm(), 1e-12);

  // And for every camera of a survey.
  const Scene survey = makeSyntheticScene(smallSceneOptions(4)).trueScene;
  ASSERT_TRUE(survey.exportVrmlViewpoints(path("survey.wrl")));
  const std::vector<Eigen::Matrix3d> all = orientations(readFileText(path("survey.wrl")));
  ASSERT_EQ(all.size(), survey.cameras().size());
  for (size_t i = 0; i < all.size(); ++i) {
    const Eigen::Matrix3d expected = (Eigen::Vector3d(1, -1, -1).asDiagonal() * survey.cameras()[i].rotation).transpose();
    EXPECT_LT((all[i] - expected).cwiseAbs().maxCoeff(), 1e-12) << i;
  }
}

}  // namespace
