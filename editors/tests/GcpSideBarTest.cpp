/*
 * Drives the control-point side bar against a batch of three down-looking photos that holds two
 * control points, A and B. Each test fills the batch's gcpCameraViews, then builds a GcpSideBar
 * over the batch and reads back its tree model, its error labels, the signals it emits and the
 * batch fields it writes. Questions and file choosers are answered ahead of time through the
 * fixture's ScriptedPromptService, and AttachedMainWindow records the calls the bar makes to the
 * main window.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "ControlPointTestSupport.h"
#include "ControllerTestSupport.h"
#include "app/TreeView.h"
#include "batch/Batch.h"
#include "camera/CameraIntrinsics.h"
#include "controller/Globals.h"
#include "core/StringConversions.h"
#include "core/testing/ScriptedPromptService.h"
#include "editors/GcpSideBar.h"
#include "editors/GpsImportRequest.h"
#include "georef/GroundControl.h"
#include "scene/Scene.h"

namespace {

// Control points A and B of a batch of three photos; the observations are
// set by each test.
class GcpBar : public ControllerTest {
 protected:
  // A is control point 0 and B is control point 1; the tests index rows and observations by these
  // positions.
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
    batch = makeDownLookingBatch(root(), ".jpg");
    batch->ensureGroundControl();
    batch->getGroundControl()->addPoint({0, 0, 0}, "A", false);
    batch->getGroundControl()->addPoint({1, 0, 0}, "B", false);
  }

  // Builds one view of `point` in `camera`, projected at (100, 100), with the mark `error` pixels
  // to the right, so the reprojection distance is exactly `error`. For example, error 2 puts the
  // mark at (102, 100). An unmeasured view keeps its mark on the projection, a distance of 0.
  static GcpCameraView observation(int point, int camera, bool measured, double error = 0) {
    GcpCameraView v;
    v.controlPoint = point;
    v.camera = camera;
    v.projectedPx = {100, 100};
    v.measuredPx = {100 + error, 100};
    v.measured = measured;
    return v;
  }

  // Text of the model's first header column, where the bar sums up the points and views.
  QString header(const GcpSideBar& bar) { return bar.model()->horizontalHeaderItem(0)->text(); }

  // Queued answers here reply to the bar's questions, dialogs and file choosers, in order.
  ScriptedPromptService prompts;
  std::shared_ptr<Batch> batch;
};

// With no views, each point row counts zero and the GCP label names why there is no number; the
// scene error label only has to carry its prefix.
TEST_F(GcpBar, PointsWithoutObservationsShowNoViews) {
  GcpSideBar bar(nullptr, batch);
  EXPECT_EQ(header(bar), "Ground Control, 2 points, 0 views");
  EXPECT_EQ(bar.model()->item(0)->text(), "A [0 views]");
  bar.updateErrorLabels();
  EXPECT_EQ(bar.labelGcpError->text(), "GCP Error: no photo sees a control point");
  EXPECT_TRUE(bar.labelPointError->text().startsWith("Scene Error: "));
}

// The GCP error says when there is nothing to average, never "nan".
TEST_F(GcpBar, GcpErrorTextWithAndWithoutControlPoints) {
  struct Case {
    const char* name;
    std::function<void(Batch&)> prepare;
    QString text;
  };
  // The last case expects 1 because the unmarked view's mark equals its projection (0 px), and the
  // mean of 2 and 0 is 1, while the worst is the 2 px mark.
  const std::vector<Case> cases = {
      {"no control-point set", [](Batch& b) { b.groundControl.reset(); }, "GCP Error: no control points"},
      {"an empty control-point set",
       [](Batch& b) { b.getGroundControl()->points.clear(); },
       "GCP Error: no control points"},
      {"points no photo sees", [](Batch&) {}, "GCP Error: no photo sees a control point"},
      {"one mark 2 px off, one view unmarked",
       [](Batch& b) { b.gcpCameraViews = {observation(0, 0, true, 2), observation(1, 1, false)}; },
       "GCP Error: 1 (worst 2)"},
  };
  const std::shared_ptr<GroundControl> twoPoints = batch->getGroundControl();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a copy, so a case that clears or resets the set leaves twoPoints intact for
    // the next one.
    batch->groundControl = std::make_shared<GroundControl>(*twoPoints);
    batch->gcpCameraViews.clear();
    c.prepare(*batch);
    GcpSideBar bar(nullptr, batch);
    bar.updateErrorLabels();
    EXPECT_EQ(bar.labelGcpError->text(), c.text);
    // Each case also rules out the text "nan", which an average over zero views would give.
    EXPECT_FALSE(bar.labelGcpError->text().contains("nan"));
  }
}

TEST_F(GcpBar, ThreePhotosTwoMarkedGiveThreeRowsTwoBracketed) {
  // B (point 1) is seen in all three photos, at view indices 0, 2 and 3.
  batch->gcpCameraViews = {observation(1, 0, true, 1.234), observation(0, 2, false), observation(1, 1, false),
                           observation(1, 2, true, 3)};
  GcpSideBar bar(nullptr, batch);
  EXPECT_EQ(header(bar), "Ground Control, 2 points, 4 views");
  QStandardItem* b = bar.model()->item(1);
  EXPECT_EQ(b->text(), "B [3 views]");
  ASSERT_EQ(b->rowCount(), 3);
  // Only measured views get their error after the name, to two decimals, so 1.234 shows as 1.23
  // and 3 as 3.00.
  EXPECT_EQ(b->child(0)->text(), "p0.jpg (1.23)");
  EXPECT_EQ(b->child(1)->text(), "p1.jpg");
  EXPECT_EQ(b->child(2)->text(), "p2.jpg (3.00)");
  // lookup()[1] maps B's child rows, in order, to indices into gcpCameraViews.
  EXPECT_EQ(bar.lookup()[1], (std::vector<int>{0, 2, 3}));
}

// Choosing a point row emits only its index; choosing an observation row emits the view index
// first, then the point, and the batch's current indices follow.
TEST_F(GcpBar, ChoosingRowsEmitsTheObservationThenItsPoint) {
  batch->gcpCameraViews = {observation(1, 0, true, 1), observation(0, 2, false), observation(1, 1, false)};
  GcpSideBar bar(nullptr, batch);
  QSignalSpy views(&bar, &GcpSideBar::viewIndexChanged);
  QSignalSpy points(&bar, &GcpSideBar::gcpIndexChanged);
  std::vector<std::string> order;
  QObject::connect(&bar, &GcpSideBar::viewIndexChanged, [&](int k) { order.push_back("view " + std::to_string(k)); });
  QObject::connect(&bar, &GcpSideBar::gcpIndexChanged, [&](int i) { order.push_back("gcp " + std::to_string(i)); });

  // As a click: the tree's current index changes.
  bar.treeView->setCurrentIndex(bar.model()->index(0, 0));
  EXPECT_EQ(order, (std::vector<std::string>{"gcp 0"}));
  order.clear();
  // B's second child is view index 2, B's view in camera 1; view 0 is its first child.
  bar.treeView->setCurrentIndex(bar.model()->item(1)->child(1)->index());
  EXPECT_EQ(order, (std::vector<std::string>{"view 2", "gcp 1"}));
  EXPECT_EQ(batch->currentGcpViewIndex, 2);
  EXPECT_EQ(batch->currentGcpIndex, 1);
  EXPECT_EQ(bar.treeView->currentIndex(), bar.model()->item(1)->child(1)->index());

  // "Next" at the last observation: nothing moves.
  bar.pushButtonNext->click();
  EXPECT_EQ(batch->currentGcpViewIndex, 2);
  EXPECT_EQ(bar.treeView->currentIndex(), bar.model()->item(1)->child(1)->index());
}

TEST_F(GcpBar, NextWithoutChangesWritesNoSceneAndMovesOn) {
  AttachedMainWindow window;
  GcpSideBar bar(nullptr, batch);
  // With the scene unmodified, Done skips the save, so no scene file appears, and it still asks
  // the window for side-bar state 4; Back asks for state 2.
  batch->scene->setModified(false);
  bar.pushButtonDone->click();
  EXPECT_FALSE(std::filesystem::exists(batch->getSceneFile()));
  EXPECT_EQ(window.calls, (std::vector<std::string>{"setSideBarState 4"}));
  bar.pushButtonBack->click();
  EXPECT_EQ(window.calls.back(), "setSideBarState 2");
}

// "Done" goes on to the dense step only with the scene saved: a save that
// fails keeps the control points' side bar and tells the reason.
TEST_F(GcpBar, DoneWithASceneThatCanNotBeSavedStaysAndSaysWhy) {
  AttachedMainWindow window;
  GcpSideBar bar(nullptr, batch);
  const BPath data = batch->getDataFolder();
  // Replacing the data folder with a plain file makes writing the scene file below it fail with
  // "Not a directory".
  std::filesystem::remove_all(data);
  std::ofstream(data) << "a file where the data folder belongs";
  batch->scene->setModified(true);
  // One OK answer is queued for the error box; the second Done must raise no question, which the
  // count of 1 at the end checks.
  prompts.answerQuestion(PromptButton::Ok);
  bar.pushButtonDone->click();
  EXPECT_TRUE(window.calls.empty());
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Error saving scene");
  EXPECT_EQ(prompts.questions[0].text,
            "Can't write " + pathToQString(batch->getSceneFile()) + ": Not a directory.");
  // The failed save leaves the scene marked modified, so the next Done tries the save again.
  EXPECT_TRUE(batch->scene->isModified());

  // With the folder restored, the same bar saves and moves on to state 4.
  std::filesystem::remove(data);
  std::filesystem::create_directories(data);
  bar.pushButtonDone->click();
  EXPECT_TRUE(std::filesystem::exists(batch->getSceneFile()));
  EXPECT_EQ(window.calls, (std::vector<std::string>{"setSideBarState 4"}));
  EXPECT_EQ(prompts.questions.size(), 1u);
}

TEST_F(GcpBar, ShowLabelsFollowsTheSettingBothWays) {
  // The box starts unchecked because the setting is false. Checking it writes the setting, and a
  // later change to the setting reaches the box.
  getGlobals()->showLabels.set(false);
  GcpSideBar bar(nullptr, batch);
  EXPECT_FALSE(bar.checkBoxShowLabels->isChecked());
  bar.checkBoxShowLabels->setChecked(true);
  EXPECT_TRUE(getGlobals()->showLabels.value());
  getGlobals()->showLabels.set(false);
  EXPECT_FALSE(bar.checkBoxShowLabels->isChecked());
}

TEST_F(GcpBar, AddMoreGcpReplacesThePointsAndCancelLeavesThem) {
  GcpSideBar bar(nullptr, batch);
  const BPath table = root() / "points.csv";
  std::ofstream(table) << "Name,Easting,Northing,Elevation\nT1,10,20,30\n";

  // First try: a file is chosen but the import dialog is cancelled, so A and B stay.
  prompts.answerOpenFileName(pathToQString(table));
  prompts.cancelDialog();
  bar.pushButtonAddGcp->click();
  EXPECT_EQ(batch->getGroundControl()->points.size(), 2u);

  prompts.answerOpenFileName(pathToQString(table));
  // Second try: the scripted dialog sees a control-point request and names the Name column in
  // photoFilenameColumn; the point read back is named T1.
  prompts.answerDialog<ImportGpsRequest>([](ImportGpsRequest& request) {
    EXPECT_TRUE(request.forControlPoints);
    request.gpsTemplate.coordinateSystem = "Local Projection";
    request.gpsTemplate.matchToPhotoType = 1;
    request.gpsTemplate.photoFilenameColumn = "Name";
    return true;
  });
  bar.pushButtonAddGcp->click();
  EXPECT_EQ(prompts.openFileRequests.back().caption, "Select Ground Control Points file");
  // The import replaces A and B rather than adding to them, and the header is rebuilt.
  ASSERT_EQ(batch->getGroundControl()->points.size(), 1u);
  EXPECT_EQ(batch->getGroundControl()->points[0].name, "T1");
  EXPECT_EQ(header(bar), "Ground Control, 1 points, 0 views");
}

}  // namespace
