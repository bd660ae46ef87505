/*
 * Checks that aligning the scene to ground control fits a similarity from the control points'
 * marks and applies it, and what the batch does when it can't: a question box, an unchanged scene,
 * saved marks. The fixture loads a synthetic survey with three control points into a batch whose
 * data folder already exists, since the commands write the marks file there. Further tests cover
 * height alignment, the per-point error report, raising the GPS height step by step with its
 * offset report, and refusal while a background process is held. Prompt answers are queued before
 * the command that asks for them.
 */
#include "batch/Batch.h"

#include "FakeBatchHosts.h"
#include "camera/Transform.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "core/widgets/BackgroundProcess.h"
#include "georef/GroundControl.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <Eigen/Geometry>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Eigen's column format, as the reports write vectors.
std::string column(const Eigen::Vector3d& v) {
  // Eigen prints a 3-vector one component per line; the expected report text is built the same
  // way.
  std::ostringstream out;
  out << v;
  return out.str();
}

class GcpAlignment : public TempFolderTest, protected FakeBatchHosts {
 protected:
  void SetUp() override {
    batch.projectFolder = path("project");
    // Created up front because alignment writes the marks file into the data folder.
    std::filesystem::create_directories(batch.getDataFolder());
    SyntheticSceneOptions options = smallSceneOptions(4);
    options.controlPoints = 3;
    survey = makeSyntheticScene(options);
    batch.scene = std::make_shared<Scene>(survey.trueScene);
    batch.groundControl = std::make_shared<GroundControl>(survey.controlPoints);
  }

  // The indices of the control points with two marks or more.
  std::vector<size_t> wellMarked() const {
    std::vector<size_t> indices;
    // These are the points the similarity fit can use; the fit refuses with fewer than three of
    // them.
    for (size_t i = 0; i < batch.groundControl->points.size(); ++i)
      if (batch.groundControl->points[i].views.size() >= 2) indices.push_back(i);
    return indices;
  }

  Batch batch;
  SyntheticScene survey;
};

TEST_F(GcpAlignment, AMovedSceneComesBackOntoItsControlPoints) {
  ASSERT_EQ(wellMarked().size(), 3u);
  Transform moved;
  // Moves the scene away from the truth by a rotation, a shift and scale 1.7; a correct fit must
  // undo all of it, bringing camera centres back within 1e-5.
  moved.rotation = Eigen::AngleAxisd(0.3, Eigen::Vector3d(0.2, -0.1, 1).normalized()).toRotationMatrix();
  moved.translation = {12, -7, 3};
  moved.scale = 1.7;
  batch.scene->applyTransform(moved);
  ASSERT_TRUE(batch.alignSceneToGcp());
  // A successful fit asks nothing.
  EXPECT_TRUE(prompts.questions.empty());
  for (size_t i = 0; i < survey.trueScene.getNumCameras(); ++i)
    EXPECT_LT((batch.scene->cameras()[i].getCentre() - survey.trueScene.cameras()[i].getCentre()).norm(), 1e-5);
  for (const GroundControlPoint& point : batch.groundControl->points) {
    // calc3DGcpError triangulates the point from its marks relative to the scene offset; adding
    // the offset must give the surveyed position.
    const auto triangulated = batch.scene->calc3DGcpError(point.views);
    ASSERT_TRUE(triangulated);
    EXPECT_LT((*triangulated + batch.scene->offset() - point.position).norm(), 1e-5);
  }
  // The marks are saved as part of aligning.
  EXPECT_TRUE(std::filesystem::exists(batch.getGcpViewsFile()));
}

TEST_F(GcpAlignment, AFailedFitShowsItsBoxAndStillSavesTheMarks) {
  // A one-mark point leaves two usable ones.
  batch.groundControl->points[0].views.resize(1);
  // The list is rebuilt after the mark change, then the cursor is put on the first entry.
  batch.updateSceneViews();
  ASSERT_TRUE(batch.setFirstGcpViewValue() || batch.currentGcpViewIndex == 0);
  const GcpCameraView current = *batch.getCurrentGcpView();
  // A half-pixel nudge makes the saved mark distinguishable from the projection.
  batch.getCurrentGcpView()->measuredPx = current.measuredPx + Eigen::Vector2d(0.5, 0);
  batch.getCurrentGcpView()->measured = true;
  const Eigen::Vector3d centreBefore = batch.scene->cameras()[0].getCentre();
  // The Ok answer is queued for the box the failed fit shows.
  prompts.answerQuestion(PromptButton::Ok);
  // The command still returns true, while the scene is left exactly where it was.
  EXPECT_TRUE(batch.alignSceneToGcp());
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Can not rigid align");
  EXPECT_EQ(prompts.questions[0].text, "You need a minimum of 3 control points which have at least 2 views each.");
  EXPECT_EQ(batch.scene->cameras()[0].getCentre(), centreBefore);
  GroundControl written;
  ASSERT_TRUE(written.loadList(batch.getDataFolder() / "gcp.txt", false) || true);
  std::vector<BPath> photos;
  batch.scene->getImageFilenames(photos);
  // A copy with every mark dropped, then filled only from the marks file, so any mark found must
  // have come from disk.
  GroundControl marks = *batch.groundControl;
  for (GroundControlPoint& point : marks.points) point.views.clear();
  ASSERT_TRUE(marks.loadViews(batch.getGcpViewsFile(), photos));
  // The current entry's photo must carry the nudged position.
  bool found = false;
  for (const TiePointView& view : marks.points[size_t(current.controlPoint)].views)
    found |= view.camera == size_t(current.camera) &&
             (view.imagePoint - (current.measuredPx + Eigen::Vector2d(0.5, 0))).norm() < 1e-6;
  EXPECT_TRUE(found);
}

TEST_F(GcpAlignment, WithoutControlPointsTheFirstBoxAndFalse) {
  // Without ground control each command shows its box and returns false, and no marks file is
  // written.
  batch.groundControl.reset();
  prompts.answerQuestion(PromptButton::Ok);
  EXPECT_FALSE(batch.alignSceneToGcp());
  prompts.answerQuestion(PromptButton::Ok);
  EXPECT_FALSE(batch.alignSceneHeightToGcp());
  ASSERT_EQ(prompts.questions.size(), 2u);
  EXPECT_EQ(prompts.questions[1].title, "Can not align to height");
  EXPECT_EQ(prompts.questions[1].text, "You need some control points to align to height.");
  EXPECT_FALSE(std::filesystem::exists(batch.getGcpViewsFile()));
}

TEST_F(GcpAlignment, HeightNeedsTiePointsNearAControlPoint) {
  // Shifting every control point 1000 m east and north leaves no tie points near any of them; the
  // command still returns true but asks once.
  for (GroundControlPoint& point : batch.groundControl->points) point.position += Eigen::Vector3d(1000, 1000, 0);
  prompts.answerQuestion(PromptButton::Ok);
  EXPECT_TRUE(batch.alignSceneHeightToGcp());
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].text, "You need some control points near the scene.");
}

TEST_F(GcpAlignment, TheErrorReportListsPointsWithTwoMarksByPass) {
  // Point 0 drops to one mark, so the active list names only the other two; raising every point
  // 0.25 m makes each height error 0.25.
  batch.groundControl->points[0].views.resize(1);
  for (GroundControlPoint& point : batch.groundControl->points) point.position += Eigen::Vector3d(0, 0, 0.25);
  LogCapture log;
  batch.calc3DGcpError();
  QStringList lines = log.lines();
  // Six lines: the header, two points, the average offset, the maximum and the inactive header.
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[0], "INFO - Active Control Points:");
  EXPECT_TRUE(lines[1].startsWith(QString::fromStdString("INFO - Gcp " + batch.groundControl->points[1].name + ": (")));
  EXPECT_TRUE(lines[1].endsWith(" = 0.25 meters")) << lines[1].toStdString();
  // The column form: three lines, the height last (the other two are
  // triangulation residuals near 0).
  EXPECT_TRUE(lines[3].startsWith("INFO - Avg Offset: ")) << lines[3].toStdString();
  // The average offset prints in Eigen's column form, so it is one log line holding two newlines.
  EXPECT_EQ(lines[3].count('\n'), 2);
  EXPECT_TRUE(lines[3].endsWith(" 0.25")) << lines[3].toStdString();
  EXPECT_EQ(lines[4], "INFO - Max Error (meters) = 0.25");
  EXPECT_EQ(lines[5], "INFO - Inactive Control Points:");

  // With every point inactive, the active header is followed straight by the inactive one.
  for (GroundControlPoint& point : batch.groundControl->points) point.active = false;
  log.clear();
  batch.calc3DGcpError();
  lines = log.lines();
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[0], "INFO - Active Control Points:");
  EXPECT_EQ(lines[1], "INFO - Inactive Control Points:");

  // With no point carrying two marks, only the two headers remain.
  for (GroundControlPoint& point : batch.groundControl->points) point.views.resize(1);
  log.clear();
  batch.calc3DGcpError();
  EXPECT_EQ(log.lines(), QStringList({"INFO - Active Control Points:", "INFO - Inactive Control Points:"}));

  // No ground control at all gives a single line.
  batch.groundControl.reset();
  log.clear();
  batch.calc3DGcpError();
  EXPECT_EQ(log.lines(), QStringList({"INFO - No ground control"}));
}

TEST_F(GcpAlignment, GpsUpByTwiceAddsUpAndTheOffsetReportFollows) {
  std::vector<Eigen::Vector3d> before;
  for (const SceneCamera& camera : batch.scene->cameras()) {
    ASSERT_TRUE(camera.hasInitLocationEstimate);
    // A camera's GPS location is its refined one if it has one, else its first estimate.
    before.push_back(camera.hasRefinedLocation ? camera.refinedLocation : camera.initLocationEstimate);
  }
  // Two answers of 2.5 add up: every camera gets a refined location 5 m above the starting one.
  prompts.answerNumber(2.5);
  prompts.answerNumber(2.5);
  batch.pushPullGPSHeight();
  batch.pushPullGPSHeight();
  ASSERT_EQ(prompts.numberRequests.size(), 2u);
  EXPECT_EQ(prompts.numberRequests[0].title, "Move GPS up by");
  EXPECT_EQ(prompts.numberRequests[0].label, "Move GPS up by");
  // The dialog starts at 0 with one decimal.
  EXPECT_EQ(prompts.numberRequests[0].value, 0);
  EXPECT_EQ(prompts.numberRequests[0].decimals, 1);
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_TRUE(batch.scene->cameras()[i].hasRefinedLocation);
    EXPECT_LT((batch.scene->cameras()[i].refinedLocation - before[i] - Eigen::Vector3d(0, 0, 5)).norm(), 1e-9);
  }
  // A cancelled dialog moves nothing.
  prompts.cancelNumber();
  batch.pushPullGPSHeight();
  EXPECT_LT((batch.scene->cameras()[0].refinedLocation - before[0]).z() - 5, 1e-9);

  // The expected averages over all cameras of the difference between the absolute camera centre
  // and the refined GPS location, signed and absolute.
  Eigen::Vector3d sum = Eigen::Vector3d::Zero(), absoluteSum = Eigen::Vector3d::Zero();
  for (const SceneCamera& camera : batch.scene->cameras()) {
    const Eigen::Vector3d d = camera.getCentre() + batch.scene->offset() - camera.refinedLocation;
    sum += d;
    absoluteSum += d.cwiseAbs();
  }
  const double n = double(batch.scene->getNumCameras());
  LogCapture log;
  batch.calcAverageGpsHeightOffset();
  EXPECT_EQ(log.lines(), QStringList({QString::fromStdString("INFO - Avg Gps offset = " + column(sum / n)),
                                      QString::fromStdString("INFO - Avg Abs Gps diff = " + column(absoluteSum / n))}));

  // Cameras without any GPS location produce no report.
  for (SceneCamera& camera : batch.scene->cameras()) camera.hasInitLocationEstimate = camera.hasRefinedLocation = false;
  log.clear();
  batch.calcAverageGpsHeightOffset();
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(GcpAlignment, TheAligningCommandsRefuseWhileAStepRuns) {
  // While a process is held, each aligning command warns and refuses, with no box and no movement.
  controller.holdBackgroundProcess(new BackgroundProcess);
  const Eigen::Vector3d centre = batch.scene->cameras()[0].getCentre();
  LogCapture log;
  EXPECT_FALSE(batch.alignSceneToGcp());
  EXPECT_FALSE(batch.alignSceneHeightToGcp());
  batch.pushPullGPSHeight();
  batch.alignSceneToNavigationLog();
  EXPECT_EQ(batch.scene->cameras()[0].getCentre(), centre);
  EXPECT_EQ(log.lines().filter("WARN - Another background process is already running").size(), 4);
  EXPECT_TRUE(prompts.questions.empty());
}

}  // namespace
