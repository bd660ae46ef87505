/*
 * Tests the CSV export of camera poses for a two-camera scene in which one camera is not
 * estimated. It first checks the axis triples and unit factor that CameraPoseExportOptions derives
 * from its indices. One test tries all 128 combinations of seven option switches and checks that
 * every row has as many cells as the header. Others compare exact text or rebuild the rotation
 * from the written angles. The dialog tests script the prompt service: an answered dialog must
 * write the same file as a direct export, and a cancelled one writes none.
 */
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "scene/CameraPoseExportOptions.h"
#include "scene/CameraPoseExportRequest.h"
#include "scene/Scene.h"
#include "scene/testing/FakeSceneHost.h"

#include "ExportFixtures.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <filesystem>

namespace {

using namespace exports;

// Offset (500000, 6000000, 100); "a.jpg" estimated, looking down, turned
// 30 degrees, centre (10, 20, 30) relative to the offset; "b.jpg" not estimated.
Scene poseScene() {
  Scene scene;
  scene.setOffset({500000, 6000000, 100});
  scene.intrinsicsGroups().push_back(lens(1000, 1000));
  const Eigen::Matrix3d rotation = nadir() * yaw(30);
  // The translation is -R c, so the camera centre is (10, 20, 30) relative to the offset.
  scene.cameras() = {camera("a.jpg", rotation, -rotation * Eigen::Vector3d(10, 20, 30), true),
                     camera("b.jpg", Eigen::Matrix3d::Identity(), {0, 0, 0}, false)};
  return scene;
}

QStringList rowsOf(const std::string& text) {
  QStringList rows = QString::fromStdString(text).split("\r\n");
  EXPECT_EQ(rows.back(), "");  // every row ends with CR LF
  // Drops the empty piece after the final CR LF, so rows holds only real rows.
  rows.removeLast();
  return rows;
}

// Cell i of a row after the file name, as a number.
double cell(const QString& row, int i) { return row.split(", ")[i + 1].toDouble(); }

Eigen::Matrix3d rotationFromAngles(const Eigen::Vector3d& angles, const std::array<int, 3>& axes) {
  // Composes the three axis rotations left to right, so the angles turn about axes[0], then
  // axes[1], then axes[2] of the turned frame.
  return (Eigen::AngleAxisd(angles[0], Eigen::Vector3d::Unit(axes[0])) *
          Eigen::AngleAxisd(angles[1], Eigen::Vector3d::Unit(axes[1])) *
          Eigen::AngleAxisd(angles[2], Eigen::Vector3d::Unit(axes[2])))
      .toRotationMatrix();
}

class CameraPoseTable : public TempFolderTest {};

TEST(CameraPoseExportOptions, AxisTriplesAndUnits) {
  struct Case {
    int index;
    std::array<int, 3> euler;
    std::array<int, 3> yawPitchRoll;
  };
  // Indices 6 and -1 give the same triples as 0; only yaw-pitch-roll index 1 gives the reversed
  // order {2, 1, 0}.
  const Case cases[] = {
      {0, {2, 0, 2}, {0, 1, 2}}, {1, {0, 1, 0}, {2, 1, 0}}, {2, {1, 2, 1}, {0, 1, 2}}, {3, {2, 1, 2}, {0, 1, 2}},
      {4, {0, 2, 0}, {0, 1, 2}}, {5, {1, 0, 1}, {0, 1, 2}}, {6, {2, 0, 2}, {0, 1, 2}}, {-1, {2, 0, 2}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    CameraPoseExportOptions options;
    options.eulerAxes = c.index;
    options.yawPitchRollOrder = c.index;
    EXPECT_EQ(options.getEulerAxes(), c.euler);
    EXPECT_EQ(options.getYawPitchRollAxes(), c.yawPitchRoll);
  }
  CameraPoseExportOptions options;
  EXPECT_TRUE(options.eulerAngles);  // a fresh record asks for Euler angles only
  EXPECT_FALSE(options.rotationMatrix || options.yawPitchRoll || options.offsetToOrigin);
  EXPECT_EQ(options.getUnitFactor(), 1.0);
  options.units = 1;
  // Units 1 and 2 give the same factor; the feet test below uses it to turn 20 m into 65.6168.
  EXPECT_EQ(options.getUnitFactor(), 3.280839895013123);
  options.units = 2;
  EXPECT_EQ(options.getUnitFactor(), 3.280839895013123);
}

TEST_F(CameraPoseTable, EveryRowHasTheHeadersCellCount) {
  const Scene scene = poseScene();
  // Bits 0 to 6 of combination each switch one option, covering all 128 settings.
  for (int combination = 0; combination < 128; ++combination) {
    CameraPoseExportOptions options;
    options.rotationMatrix = combination & 1;
    options.eulerAngles = combination & 2;
    options.yawPitchRoll = combination & 4;
    options.cameraOrientationType = (combination >> 3) & 1;
    options.units = (combination >> 4) & 1;
    options.angleUnits = (combination >> 5) & 1;
    options.offsetToOrigin = (combination >> 6) & 1;
    SCOPED_TRACE(combination);
    ASSERT_TRUE(scene.exportCameraPosesCsv(path("poses.csv"), options));
    const QStringList rows = rowsOf(readFileText(path("poses.csv")));
    // A header plus one row per camera, the unestimated camera included.
    ASSERT_EQ(rows.size(), 3);
    // The file name and three coordinates come first, then 9 matrix cells and 3 cells per angle
    // triple; orientation, units, angle units and origin do not change the count.
    const int cells = 4 + (options.rotationMatrix ? 9 : 0) + (options.eulerAngles ? 3 : 0) + (options.yawPitchRoll ? 3 : 0);
    for (const QString& row : rows) EXPECT_EQ(row.count(',') + 1, cells) << row.toStdString();
  }
}

TEST_F(CameraPoseTable, PositionsInMetresWithTheMatrix) {
  CameraPoseExportOptions options;
  options.eulerAngles = false;
  options.rotationMatrix = true;
  Scene scene = poseScene();
  scene.cameras()[0].rotation = nadir();
  scene.cameras()[0].translation = -nadir() * Eigen::Vector3d(10, 20, 30);
  ASSERT_TRUE(scene.exportCameraPosesCsv(path("poses.csv"), options));
  // Easting and northing add the offset to the centre and print 12 decimals; the vertical 130 =
  // 100 + 30 prints 3, and the matrix cells print 6. The unestimated camera gets empty cells only.
  EXPECT_EQ(readFileText(path("poses.csv")),
            "Filename, Easting, Northing, Vertical, M11, M12, M13, M21, M22, M23, M31, M32, M33\r\n"
            "\"a.jpg\", 500010.000000000000, 6000020.000000000000, 130.000, 1.000000, 0.000000, 0.000000, "
            "0.000000, -1.000000, 0.000000, 0.000000, 0.000000, -1.000000\r\n"
            "\"b.jpg\",,,,,,,,,,,,\r\n");
}

TEST_F(CameraPoseTable, FeetAreTakenAfterTheOrigin) {
  CameraPoseExportOptions options;
  options.eulerAngles = false;
  options.offsetToOrigin = true;
  options.offset = {499990, 5999980, 90};
  options.units = 1;
  // The centre (500010, 6000020, 130) minus the origin gives (20, 40, 40) m, which the unit factor
  // then scales: 40 m becomes 131.233595800525 as northing and 131.234 as vertical.
  ASSERT_TRUE(poseScene().exportCameraPosesCsv(path("poses.csv"), options));
  const QStringList rows = rowsOf(readFileText(path("poses.csv")));
  EXPECT_EQ(rows[0], "Filename, Easting, Northing, Vertical");
  // (20, 40, 40) m from the origin.
  EXPECT_EQ(rows[1], "\"a.jpg\", 65.616797900262, 131.233595800525, 131.234");
  EXPECT_EQ(rows[2], "\"b.jpg\",,,");
}

TEST_F(CameraPoseTable, AnglesRebuildTheWrittenRotation) {
  const Scene scene = poseScene();
  const Eigen::Matrix3d stored = scene.cameras()[0].rotation;
  // 2 orientations x 6 sequences x 2 orders x 2 angle units make 48 exports.
  for (int orientation : {0, 1})
    for (int sequence = 0; sequence < 6; ++sequence)
      for (int order : {0, 1})
        for (int angleUnits : {0, 1}) {
          SCOPED_TRACE(QString("orientation %1, sequence %2, order %3, units %4")
                           .arg(orientation).arg(sequence).arg(order).arg(angleUnits).toStdString());
          CameraPoseExportOptions options;
          options.cameraOrientationType = orientation;
          options.eulerAxes = sequence;
          options.yawPitchRoll = true;
          options.yawPitchRollOrder = order;
          options.angleUnits = angleUnits;
          options.rotationMatrix = true;
          ASSERT_TRUE(scene.exportCameraPosesCsv(path("poses.csv"), options));
          const QString row = rowsOf(readFileText(path("poses.csv")))[1];
          Eigen::Matrix3d written;
          // Cells 3 to 11 hold the matrix, cells 12 to 14 the Euler angles and cells 15 to 17 yaw,
          // pitch and roll.
          for (int i = 0; i < 9; ++i) written(i / 3, i % 3) = cell(row, 3 + i);
          Eigen::Matrix3d expected = stored;
          // Orientation type 1 writes the stored rotation with its second and third rows negated.
          if (orientation == 1) expected.bottomRows<2>() *= -1;
          // The matrix is checked to 1e-6 because its cells are written with six decimals.
          EXPECT_LT((written - expected).cwiseAbs().maxCoeff(), 1e-6);
          // Angle units 0 means degrees, converted back at 57.29577951308232 degrees per radian.
          const double toRadians = angleUnits == 0 ? 1 / 57.29577951308232 : 1;
          const Eigen::Vector3d euler(cell(row, 12), cell(row, 13), cell(row, 14));
          const Eigen::Vector3d yawPitchRoll(cell(row, 15), cell(row, 16), cell(row, 17));
          // Both angle triples must rebuild the written matrix through the axis triples that the
          // options report.
          EXPECT_LT((rotationFromAngles(euler * toRadians, options.getEulerAxes()) - expected).cwiseAbs().maxCoeff(),
                    1e-9);
          EXPECT_LT((rotationFromAngles(yawPitchRoll * toRadians, options.getYawPitchRollAxes()) - expected)
                        .cwiseAbs()
                        .maxCoeff(),
                    1e-9);
        }
}

TEST_F(CameraPoseTable, DialogAnswersChooseTheColumns) {
  FakeSceneHost host;
  host.offset = Eigen::Vector3d(400000, 5000000, 10);
  ScriptedPromptService prompts;
  CameraPoseExportOptions chosen;
  // The callback checks the preset values, picks yaw-pitch-roll in feet, and keeps a copy of the
  // answer for the direct export.
  prompts.answerDialog<CameraPoseExportRequest>([&](CameraPoseExportRequest& request) {
    // Preset as the dialog starts: nothing asked, metres, degrees, the
    // world offset as the local origin.
    EXPECT_EQ(request.options.offset, Eigen::Vector3d(400000, 5000000, 10));
    EXPECT_FALSE(request.options.eulerAngles || request.options.rotationMatrix || request.options.yawPitchRoll ||
                 request.options.offsetToOrigin);
    EXPECT_EQ(request.options.units, 0);
    EXPECT_EQ(request.options.angleUnits, 0);
    request.options.yawPitchRoll = true;
    request.options.units = 1;
    chosen = request.options;
    return true;
  });
  // Queues a cancel for the second dialog call.
  prompts.cancelDialog();
  const Scene scene = poseScene();
  ASSERT_TRUE(scene.exportCameraPosesWithDialog(path("asked.csv")));
  ASSERT_TRUE(scene.exportCameraPosesCsv(path("direct.csv"), chosen));
  // The dialog path must write byte for byte what a direct export with the same options writes.
  EXPECT_EQ(readFileText(path("asked.csv")), readFileText(path("direct.csv")));
  EXPECT_TRUE(readFileText(path("asked.csv")).find("Yaw, Pitch, Roll") != std::string::npos);

  // A cancelled dialog returns false and creates no file.
  EXPECT_FALSE(scene.exportCameraPosesWithDialog(path("cancelled.csv")));
  EXPECT_FALSE(std::filesystem::exists(path("cancelled.csv")));
  EXPECT_EQ(prompts.dialogNames, (QStringList{"ExportCameraPosesDialog", "ExportCameraPosesDialog"}));
}

TEST_F(CameraPoseTable, DialogWithoutHostStartsAtTheOrigin) {
  ScriptedPromptService prompts;
  // With no FakeSceneHost the preset origin is zero; declining the dialog makes the export return
  // false.
  prompts.answerDialog<CameraPoseExportRequest>([](CameraPoseExportRequest& request) {
    EXPECT_EQ(request.options.offset, Eigen::Vector3d::Zero());
    return false;
  });
  EXPECT_FALSE(poseScene().exportCameraPosesWithDialog(path("poses.csv")));
}

}  // namespace
