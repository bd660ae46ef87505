#include "core/testing/TempFolderTest.h"
#include "scene/Scene.h"

#include "ExportFixtures.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace exports;

// Cameras 0 and 2 estimated (group 0: fx 1000, fy 1002, k1 -0.125, k2
// 0.0625), camera 1 not; the first tie point is seen at the centre of camera
// 0 and at pixel (0, 0) of camera 2, the second by cameras 1 and 2.
Scene threeCameraScene() {
  Scene scene;
  scene.intrinsicsGroups().push_back(lens(1000, 1002, -0.125, 0.0625));
  Eigen::Matrix3d quarterTurn;
  quarterTurn << 0, -1, 0, 1, 0, 0, 0, 0, 1;
  scene.cameras() = {camera("a.jpg", Eigen::Matrix3d::Identity(), {1, 2, 3}, true),
                     camera("b.jpg", Eigen::Matrix3d::Identity(), {0, 0, 0}, false),
                     camera("c.jpg", quarterTurn, {0.5, 0, -10}, true)};
  scene.tiePoints() = {tiePoint({1.5, -2, 20}, {view(0, 7, 2000, 1500), view(2, 3, 0, 0)}, {255, 128, 0}),
                       tiePoint({0, 0, 0.25}, {view(1, 5, 10, 10), view(2, 12, 100.5, 2999)}, {1, 2, 3})};
  return scene;
}

class BundlerExport : public TempFolderTest {};

TEST_F(BundlerExport, MatchesTheHandWrittenFile) {
  ASSERT_TRUE(threeCameraScene().exportBundlerFile(path("cameras.out"), nullptr, false, true));
  // Rotations and translations have y and z negated, in Eigen's row form
  // (right-aligned to the widest coefficient of each matrix); view
  // coordinates are relative to the image centre with y up; the view of
  // camera 1, which is not estimated, is left out.
  const std::string expected =
      "# Bundle file v0.3\r\n"
      "2 2\r\n"
      "1001 -0.125 0.0625\r\n"
      " 1  0  0\r\n"
      " 0 -1  0\r\n"
      " 0  0 -1\r\n"
      " 1 -2 -3\r\n"
      "1001 -0.125 0.0625\r\n"
      " 0 -1  0\r\n"
      "-1  0  0\r\n"
      " 0  0 -1\r\n"
      "0.5   0  10\r\n"
      "1.5  -2  20\r\n"
      "255 128 0\r\n"
      "2 0 7 0 0 1 3 -2000 1500\r\n"
      "   0    0 0.25\r\n"
      "1 2 3\r\n"
      "1 1 12 -1899.5 -1499\r\n";
  EXPECT_EQ(readFileText(path("cameras.out")), expected);
}

TEST_F(BundlerExport, CamerasOnlyWithAShiftMovesTheCentres) {
  const Scene scene = threeCameraScene();
  const Eigen::Vector3d shift(-100.25, 50.5, 7);
  ASSERT_TRUE(scene.exportBundlerFile(path("cameras.out"), &shift, true, false));
  std::istringstream in(readFileText(path("cameras.out")));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "# Bundle file v0.3\r");
  std::getline(in, line);
  EXPECT_EQ(line, "2 0\r");
  for (size_t camera : {0u, 2u}) {
    SCOPED_TRACE(camera);
    std::getline(in, line);
    EXPECT_EQ(line, "1001 0.0 0.0\r");
    Eigen::Matrix3d rotation;
    Eigen::Vector3d translation;
    for (int i = 0; i < 9; ++i) in >> rotation(i / 3, i % 3);
    for (int i = 0; i < 3; ++i) in >> translation[i];
    std::getline(in, line);
    const Eigen::Vector3d centre = -rotation.transpose() * translation;
    EXPECT_LT((centre - (scene.cameras()[camera].getCentre() + shift)).norm(), 1e-12);
    EXPECT_EQ((rotation - Eigen::Vector3d(1, -1, -1).asDiagonal() * scene.cameras()[camera].rotation).norm(), 0.0);
  }
  EXPECT_FALSE(std::getline(in, line));
}

TEST_F(BundlerExport, ShiftMovesTheTiePointsToo) {
  const Eigen::Vector3d shift(1, 2, 3);
  ASSERT_TRUE(threeCameraScene().exportBundlerFile(path("cameras.out"), &shift, false, true));
  const std::string text = readFileText(path("cameras.out"));
  EXPECT_NE(text.find("\r\n2.5   0  23\r\n255 128 0\r\n"), std::string::npos) << text;
}

}  // namespace
