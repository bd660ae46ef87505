// The camera window's "Intrinsics" tab: the group table, the panel in its
// units, the aspect box, the views, adding and deleting groups, the offsets
// and the ".cal" files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BatchCommandTestSupport.h"
#include "batch/Batch.h"
#include "core/testing/TempFolderTest.h"
#include "editors/EditCamerasWindow.h"
#include "editors/IntrinsicsUnits.h"
#include "georef/UtmFrame.h"

namespace fs = std::filesystem;

namespace {

// A current batch whose scene has the groups `groups` (4000 x 3000, fx 3000
// unless changed) and one camera per entry of `cameraGroups`, and the
// window on it.
class IntrinsicsPanel : public BatchCommandTest {
 public:
  // The table cases reach the fixture through a reference.
  using BatchCommandTest::log;
  using BatchCommandTest::prompts;

  // The window is destroyed before the base fixture tears down, so it never outlives the batch,
  // the globals or the temporary folder that it still refers to.
  void TearDown() override {
    window.reset();
    BatchCommandTest::TearDown();
  }
  // Any window from an earlier call is dropped first, so a loop that reopens per case starts
  // clean. Each group gets an original set of 4000 x 3000 with fx = fy = 3000 and a refined set
  // that differs in fx 3100, fy 3050, cx 2010 and k1 -0.05. These differences let the tests tell
  // which set a view shows. The returned reference stays valid until the next `open` or TearDown.
  EditCamerasWindow& open(size_t groups, const std::vector<int>& cameraGroups = {}) {
    window.reset();
    batch = makeCurrent(std::make_shared<Batch>());
    batch->scene = std::make_shared<Scene>();
    for (size_t i = 0; i < groups; ++i) {
      Intrinsics lens(4000, 3000);
      lens.focalX = lens.focalY = 3000;
      Intrinsics refined = lens;
      refined.focalX = 3100;
      refined.focalY = 3050;
      refined.principalX = 2010;
      refined.k1 = -0.05;
      // The refined set goes second and the original set third: the tests read the original set as
      // `initIntrinsics` (fx 3000) and the refined set as `intrinsics` (fy 3050).
      batch->scene->intrinsicsGroups().emplace_back(QString("lens %1").arg(i), refined, lens);
    }
    for (int group : cameraGroups) {
      SceneCamera camera;
      // Paths are numbered by the count before the push, so three cameras get IMG_0.JPG, IMG_1.JPG
      // and IMG_2.JPG.
      camera.imagePath = "IMG_" + std::to_string(batch->scene->cameras().size()) + ".JPG";
      camera.intrinsicsGroup = group;
      batch->scene->cameras().push_back(camera);
    }
    window = std::make_unique<EditCamerasWindow>(nullptr, batch);
    return *window;
  }
  // Reads the window's working scene, where panel edits land; the batch's own scene is checked
  // separately where a test needs it.
  std::vector<CameraIntrinsics>& groups() { return window->workingScene().intrinsicsGroups(); }
  // Lists each photo's group index in photo order, for comparison with the expected renumbering
  // after a delete.
  std::vector<int> groupsOfCameras() {
    std::vector<int> out;
    for (const SceneCamera& camera : window->workingScene().cameras()) out.push_back(camera.intrinsicsGroup);
    return out;
  }
  QString cell(int row, int column) const {
    const QTableWidgetItem* item = window->tableWidgetIntrinsics->item(row, column);
    return item ? item->text() : QString("<none>");
  }
  // Types into a number field and finishes the edit, as a user does.
  static void type(LineEditDouble* field, const QString& text) {
    // `setText` alone raises no `editingFinished`, so the signal is emitted by hand and the
    // window's handler runs without the field needing focus.
    field->setText(text);
    emit field->editingFinished();
  }
  BPath file(const std::string& name) const { return root() / name; }

  std::shared_ptr<Batch> batch;
  std::unique_ptr<EditCamerasWindow> window;
};

// Unit 1 is millimetres on a 36-wide frame (3000 / 4000 * 36 = 27). Unit 2 equals 2*atan(4000 /
// (2*3000)) in degrees and unit 3 the same with the height 3000. Index 7 has no case of its own
// and returns the pixel value unchanged. Each case is checked in both directions.
TEST(IntrinsicsUnits, FocalConversionsAndTheirInverse) {
  struct Case {
    int unit;
    double shown;
  };
  const Case cases[] = {{0, 3000}, {1, 27}, {2, 67.380135051959574}, {3, 53.130102354155978}, {7, 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    EXPECT_NEAR(focalFromPixels(3000, c.unit, 4000, 3000), c.shown, 1e-9);
    EXPECT_NEAR(focalToPixels(c.shown, c.unit, 4000, 3000), 3000, 1e-9);
    // A size of 0 leaves the value in pixels instead of dividing by it.
    EXPECT_EQ(focalFromPixels(3000, c.unit, 0, 0), 3000);
    EXPECT_EQ(focalToPixels(3000, c.unit, 0, 0), 3000);
  }
}

// The table is read-only, with 11 columns. The panel converts the first group into the chosen
// units without touching the stored values.
TEST_F(IntrinsicsPanel, TableAndPanelShowTheGroupsInTheirUnits) {
  EditCamerasWindow& w = open(2);
  QTableWidget* table = w.tableWidgetIntrinsics;
  ASSERT_EQ(table->columnCount(), 11);
  const QStringList headers = {"Intrinsics Group Name", "Fx", "Fy", "Cx", "Cy", "K1", "K2", "P1", "P2", "Image Size",
                               "Gps Offset"};
  for (int c = 0; c < 11; ++c) {
    EXPECT_EQ(table->horizontalHeaderItem(c)->text(), headers[c]);
    EXPECT_EQ(table->columnWidth(c), c == 0 ? 150 : 70);
    // No cell is editable, so every change has to go through the panel fields below the table.
    EXPECT_FALSE(table->item(0, c)->flags() & Qt::ItemIsEditable);
  }
  EXPECT_EQ(table->horizontalHeaderItem(10)->toolTip(),
            "Camera Offset relative to GPS unit (relative to forward facing) (meters)");
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->currentRow(), 0);
  // Nothing estimated: the "Original" view.
  EXPECT_EQ(w.getCurrentIntrinsicsType(), 0);
  // Cx shows 2000, the centre of width 4000 from the original set; the refined 2010 appears only
  // in the Refined view. The offset column stays empty while the group has no offset.
  EXPECT_EQ((QStringList{cell(1, 0), cell(1, 1), cell(1, 3), cell(1, 9), cell(1, 10)}),
            (QStringList{"lens 1", "3000", "2000", "4000x3000", ""}));

  // The focal combo starts at millimetres: 3000 px on 4000 px is 27 mm.
  EXPECT_EQ(w.comboBoxFocalUnits->currentIndex(), 1);
  EXPECT_EQ(w.lineEditName->text(), "lens 0");
  // The 5e-5 tolerance covers the four-decimal figures listed; the exact values are checked in the
  // `IntrinsicsUnits` test.
  const std::pair<int, double> shown[] = {{1, 27}, {2, 67.3801}, {3, 53.1301}, {0, 3000}};
  for (const auto& [unit, value] : shown) {
    SCOPED_TRACE(unit);
    w.comboBoxFocalUnits->setCurrentIndex(unit);
    EXPECT_NEAR(w.lineEditFocalX->getValue(), value, 5e-5);
    EXPECT_NEAR(w.lineEditFocalY->getValue(), value, 5e-5);
  }
  EXPECT_EQ(groups()[0].initIntrinsics.focalX, 3000);  // a unit change changes no group

  // Principal point as a share of the image size and back.
  w.comboBoxCxUnits->setCurrentIndex(1);
  EXPECT_DOUBLE_EQ(w.lineEditPrincipalPointX->getValue(), 0.5);
  w.comboBoxCyUnits->setCurrentIndex(1);
  EXPECT_DOUBLE_EQ(w.lineEditPrincipalPointY->getValue(), 0.5);
  Intrinsics read;
  // `getCurrentIntrinsics` converts shares back to pixels: 0.5 * 4000 = 2000 and 0.5 * 3000 =
  // 1500.
  w.getCurrentIntrinsics(read);
  EXPECT_EQ(read.principalX, 2000);
  EXPECT_EQ(read.principalY, 1500);
  w.comboBoxCxUnits->setCurrentIndex(0);
  EXPECT_DOUBLE_EQ(w.lineEditPrincipalPointX->getValue(), 2000);

  // The "Refined" view shows the refined set.
  w.radioButtonRefined->setEnabled(true);
  QTest::mouseClick(w.radioButtonRefined, Qt::LeftButton);
  EXPECT_EQ(w.getCurrentIntrinsicsType(), 1);
  // The table follows the view too: the refined fx 3100 and k1 -0.05 replace the original values.
  EXPECT_EQ(cell(0, 1), "3100");
  EXPECT_EQ(cell(0, 5), "-0.05");
  EXPECT_DOUBLE_EQ(w.lineEditFocalX->getValue(), 3100);

  // A closed batch: the table empties and the item commands do nothing.
  g->batches.clear();
  g->currentBatchIndex = -1;
  w.updateTableIntrinsics();
  EXPECT_EQ(table->rowCount(), 0);
  w.addIntrinsicsItem();
  EXPECT_EQ(groups().size(), 2u);
}

// A new project (File > New Batch) has no lens group: reopened on it, the
// panel shows none, not the lens of the project shown before, and takes no
// edits until a group exists.
TEST_F(IntrinsicsPanel, ANewProjectShowsNoLensOfTheProjectBefore) {
  EditCamerasWindow& w = open(1);
  ASSERT_EQ(w.lineEditName->text(), "lens 0");
  ASSERT_NE(w.lineEditFocalX->text(), "");
  // Creating the batch folder makes a new current batch, which the next assertion checks differs
  // from the one shown.
  ASSERT_TRUE(getGlobals()->createBatchFolder(file("new project"), BPath()));
  ASSERT_NE(getGlobals()->getCurrentBatch(), batch);
  w.reset();  // as the main window does when it shows the window again

  EXPECT_EQ(w.tableWidgetIntrinsics->rowCount(), 0);
  EXPECT_EQ(w.tableWidgetCameras->rowCount(), 0);
  // Gathers the name field and every number field so each can be checked for being empty and
  // disabled in one loop.
  std::vector<QLineEdit*> fields{w.lineEditName};
  for (LineEditDouble* field : {w.lineEditFocalX, w.lineEditFocalY, w.lineEditPrincipalPointX,
                                w.lineEditPrincipalPointY, w.lineEditK1, w.lineEditK2, w.lineEditP1, w.lineEditP2,
                                w.lineEditImageWidth, w.lineEditImageHeight})
    fields.push_back(field);
  for (QLineEdit* field : fields) {
    SCOPED_TRACE(field->objectName().toStdString());
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(field->isEnabled());
  }
  EXPECT_FALSE(w.comboBoxFocalUnits->isEnabled());
  // Add stays enabled, since it is the only way to give the empty project a first group.
  EXPECT_TRUE(w.pushButtonAddItem->isEnabled());

  // Its first group shows, open to edits.
  w.addIntrinsicsItem();
  // A group added to an empty scene is named "Unknown" with image width 0, and adding it enables
  // the fields.
  EXPECT_EQ(w.lineEditName->text(), "Unknown");
  EXPECT_EQ(w.lineEditImageWidth->text(), "0");
  EXPECT_TRUE(w.lineEditFocalX->isEnabled());
  // The project before keeps its lens.
  ASSERT_EQ(batch->scene->intrinsicsGroups().size(), 1u);
  // The group was added to the new project only; the earlier batch's scene still holds its single
  // group.
  EXPECT_EQ(batch->scene->intrinsicsGroups()[0].name, "lens 0");
}

// Filling the fields from a group must raise none of the signals a user edit would raise, or
// showing a group would write back into it.
TEST_F(IntrinsicsPanel, ShowingValuesFiresNoEditAndAWidthOfZeroStaysInPixels) {
  EditCamerasWindow& w = open(1);
  QSignalSpy fx(w.lineEditFocalX, &LineEditDouble::valueChanged);
  QSignalSpy name(w.lineEditName, &QLineEdit::textEdited);
  QSignalSpy box(w.checkBoxKeepPixelAspectOfOne, &QCheckBox::clicked);
  // The aspect flag is cleared in the working scene and the table refreshed, so the box has to
  // show it unchecked.
  groups()[0].keepPixelAspectOfOne = false;
  w.updateTableIntrinsics();
  Intrinsics other(640, 480);
  // The fields are filled with a 640 x 480 set, yet the stored fx stays 3000, because filling is
  // not an edit.
  w.setCurrentIntrinsics(other);
  EXPECT_EQ(fx.count(), 0);
  EXPECT_EQ(name.count(), 0);
  EXPECT_EQ(box.count(), 0);
  EXPECT_EQ(groups()[0].initIntrinsics.focalX, 3000);
  EXPECT_FALSE(w.checkBoxKeepPixelAspectOfOne->isChecked());
  // Fy is editable because the group does not keep the aspect.
  EXPECT_TRUE(w.lineEditFocalY->isEnabled());

  // Width 0: millimetres and ratios keep the value in pixels.
  w.comboBoxCxUnits->setCurrentIndex(1);
  // The focal combo starts at millimetres. With width 0, typing 500 stores 500 px, where the
  // normal path would multiply by 0 / 36.
  type(w.lineEditImageWidth, "0");
  type(w.lineEditFocalX, "500");
  EXPECT_EQ(groups()[0].initIntrinsics.focalX, 500);
  EXPECT_EQ(groups()[0].initIntrinsics.width, 0);
  // Switching to unit 2 with width 0 still shows 500, and the stored value is unchanged.
  w.comboBoxFocalUnits->setCurrentIndex(2);
  EXPECT_EQ(w.lineEditFocalX->getValue(), 500);
  EXPECT_EQ(groups()[0].initIntrinsics.focalX, 500);
}

TEST_F(IntrinsicsPanel, AFieldThatHoldsNoNumberIsNamedAndTheGroupKeepsItsValues) {
  struct Case {
    const char* name;
    // A pointer to a member of the UI class lets one loop reach every number field.
    LineEditDouble* Ui_EditCamerasWindow::*field;
    bool anySign;  // -5 is a value
  };
  using U = Ui_EditCamerasWindow;
  const Case cases[] = {
      {"Fx", &U::lineEditFocalX, false},          {"Fy", &U::lineEditFocalY, false},
      {"Cx", &U::lineEditPrincipalPointX, true},  {"Cy", &U::lineEditPrincipalPointY, true},
      {"K1", &U::lineEditK1, true},               {"K2", &U::lineEditK2, true},
      {"P1", &U::lineEditP1, true},               {"P2", &U::lineEditP2, true},
      {"Image Width", &U::lineEditImageWidth, false}, {"Image Height", &U::lineEditImageHeight, false},
  };
  for (const Case& c : cases) {
    // The bad inputs are text, an empty field, a negative number for fields that take only
    // positive values, and 1e400, which is beyond the range of a double.
    for (const char* text : {"abc", "", "-5", "1e400"}) {
      // Fields that take any sign accept -5, so that case is skipped for them.
      if (c.anySign && text == std::string("-5")) continue;
      SCOPED_TRACE(std::string(c.name) + " / \"" + text + "\"");
      // Each case opens a fresh window and group, so a value left by one case cannot mask the
      // next.
      EditCamerasWindow& w = open(1);
      w.comboBoxFocalUnits->setCurrentIndex(0);
      QTest::mouseClick(w.checkBoxKeepPixelAspectOfOne, Qt::LeftButton);  // Fy editable
      w.tabWidgetCameras->setCurrentWidget(w.tab_intrinsics);
      w.show();
      const Intrinsics before = groups()[0].initIntrinsics;
      prompts.questions.clear();
      // An Ok answer is queued for the warning the bad value should raise.
      prompts.answerQuestion(PromptButton::Ok);
      LineEditDouble* field = w.*c.field;
      type(field, text);
      ASSERT_EQ(prompts.questions.size(), 1u);
      EXPECT_EQ(prompts.questions[0].title, "Edit Photos/Intrinsics");
      // The warning names the field in quotes at the start of its text.
      EXPECT_TRUE(prompts.questions[0].text.startsWith(QString("\"%1\"").arg(c.name)))
          << prompts.questions[0].text.toStdString();
      EXPECT_EQ(w.focusWidget(), field);
      const Intrinsics& after = groups()[0].initIntrinsics;
      EXPECT_EQ(after.focalX, before.focalX);
      EXPECT_EQ(after.focalY, before.focalY);
      EXPECT_EQ(after.principalX, before.principalX);
      EXPECT_EQ(after.k1, before.k1);
      EXPECT_EQ(after.p2, before.p2);
      EXPECT_EQ(after.width, before.width);
      EXPECT_EQ(after.height, before.height);
      // Editing the name meanwhile renames the group and asks nothing.
      QTest::keyClicks(w.lineEditName, "X");
      EXPECT_EQ(groups()[0].name, "lens 0X");
      EXPECT_EQ(groups()[0].initIntrinsics.focalX, before.focalX);
      EXPECT_EQ(prompts.questions.size(), 1u);

      // Ok refuses it as well, and the batch keeps its scene.
      prompts.answerQuestion(PromptButton::Ok);
      // Apply is tried from the Cameras tab. It refuses with a second warning, switches back to
      // Intrinsics, and writes no scene file.
      w.tabWidgetCameras->setCurrentWidget(w.tab_cameras);
      EXPECT_FALSE(w.apply());
      ASSERT_EQ(prompts.questions.size(), 2u);
      EXPECT_TRUE(prompts.questions[1].text.startsWith(QString("\"%1\"").arg(c.name)));
      EXPECT_EQ(w.tabWidgetCameras->currentWidget(), w.tab_intrinsics);
      EXPECT_FALSE(fs::exists(batch->getSceneFile()));
    }
  }
  // A value the field admits is taken.
  EditCamerasWindow& w = open(1);
  // A negative value in a field that takes any sign is stored as typed.
  type(w.lineEditK1, "-0.1");
  EXPECT_EQ(groups()[0].initIntrinsics.k1, -0.1);
}

TEST_F(IntrinsicsPanel, KeepAspectMakesFyFollowFx) {
  EditCamerasWindow& w = open(1);
  w.comboBoxFocalUnits->setCurrentIndex(0);
  ASSERT_TRUE(w.checkBoxKeepPixelAspectOfOne->isChecked());
  EXPECT_FALSE(w.lineEditFocalY->isEnabled());
  // With the box checked, Fy is read-only and copies Fx into the field, the group and the table.
  type(w.lineEditFocalX, "3210");
  EXPECT_EQ(w.lineEditFocalY->getValue(), 3210);
  EXPECT_EQ(groups()[0].initIntrinsics.focalX, 3210);
  EXPECT_EQ(groups()[0].initIntrinsics.focalY, 3210);
  EXPECT_EQ(cell(0, 2), "3210");

  // Unchecking clears the group's flag and enables Fy. Fy can then be set alone, and Fx keeps
  // 3210.
  QTest::mouseClick(w.checkBoxKeepPixelAspectOfOne, Qt::LeftButton);
  EXPECT_TRUE(w.lineEditFocalY->isEnabled());
  EXPECT_FALSE(groups()[0].keepPixelAspectOfOne);
  type(w.lineEditFocalY, "3300");
  EXPECT_EQ(groups()[0].initIntrinsics.focalY, 3300);
  EXPECT_EQ(groups()[0].initIntrinsics.focalX, 3210);

  // In millimetres too: fy equals fx in pixels.
  QTest::mouseClick(w.checkBoxKeepPixelAspectOfOne, Qt::LeftButton);
  w.comboBoxFocalUnits->setCurrentIndex(1);
  // In millimetres, 24 on a 36-wide frame with width 4000 gives 24 * 4000 / 36 ≈ 2666.67 px,
  // stored in both fx and fy.
  type(w.lineEditFocalX, "24");
  EXPECT_NEAR(groups()[0].initIntrinsics.focalX, 4000 / 36.0 * 24, 1e-9);
  EXPECT_NEAR(groups()[0].initIntrinsics.focalY, 4000 / 36.0 * 24, 1e-9);
  // The name takes each keystroke.
  QTest::keyClicks(w.lineEditName, "X");
  EXPECT_EQ(groups()[0].name, "lens 0X");
}

// Undistorted shows a set built from the refined one: fx for both focals (3100, not the refined fy
// 3050), the centre for cx (2000, not 2010) and zero distortion.
TEST_F(IntrinsicsPanel, UndistortedViewShowsTheSimpleSetReadOnly) {
  EditCamerasWindow& w = open(1);
  w.comboBoxFocalUnits->setCurrentIndex(0);
  w.radioButtonUndistorted->setEnabled(true);
  QTest::mouseClick(w.radioButtonUndistorted, Qt::LeftButton);
  EXPECT_EQ(w.getCurrentIntrinsicsType(), 2);
  // Every control that edits or imports is disabled in this view, while Export, Add and Delete
  // stay enabled.
  QWidget* const disabled[] = {w.lineEditName, w.lineEditFocalX, w.lineEditFocalY, w.comboBoxFocalUnits,
                               w.checkBoxKeepPixelAspectOfOne, w.lineEditPrincipalPointX, w.comboBoxCxUnits,
                               w.lineEditPrincipalPointY, w.comboBoxCyUnits, w.lineEditImageWidth,
                               w.lineEditImageHeight, w.pushButtonSetGpsOffset, w.pushButtonSetRollPitchYawOffset,
                               w.lineEditK1, w.lineEditK2, w.lineEditP1, w.lineEditP2, w.pushButtonImport};
  for (QWidget* editor : disabled) EXPECT_FALSE(editor->isEnabled()) << editor->objectName().toStdString();
  for (QWidget* button : {static_cast<QWidget*>(w.pushButtonExport), static_cast<QWidget*>(w.pushButtonAddItem),
                          static_cast<QWidget*>(w.pushButtonDeleteItem)})
    EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
  EXPECT_TRUE(w.checkBoxKeepPixelAspectOfOne->isChecked());
  EXPECT_EQ(w.lineEditFocalX->getValue(), 3100);
  EXPECT_EQ(w.lineEditFocalY->getValue(), 3100);
  EXPECT_EQ(w.lineEditPrincipalPointX->getValue(), 2000);
  EXPECT_EQ(w.lineEditK1->getValue(), 0);
  EXPECT_EQ(cell(0, 2), "3100");
  // Nothing is written in this view.
  w.applyIntrinsics();
  EXPECT_EQ(groups()[0].intrinsics.focalY, 3050);

  // Returning to Original enables the editors and Import again.
  QTest::mouseClick(w.radioButtonOriginal, Qt::LeftButton);
  EXPECT_TRUE(w.lineEditName->isEnabled());
  EXPECT_TRUE(w.pushButtonImport->isEnabled());
}

// Each case builds a scene, runs one action and compares the group names, each photo's group
// index, the row count and the cameras table.
TEST_F(IntrinsicsPanel, AddingAndDeletingGroupsRenumbersThePhotos) {
  struct Case {
    const char* name;
    size_t groups;
    std::vector<int> cameras;
    std::function<void(IntrinsicsPanel&)> act;
    std::vector<QString> names;
    std::vector<int> camerasAfter;
  };
  // Deleting group 1 moves its photos to group 0 and shifts group 2 down to 1, so {0,1,2,1,0}
  // becomes {0,0,1,0,0}. Deleting group 0 turns {0,1,2} into {0,0,1}. A lone group is never
  // deleted.
  const std::vector<Case> cases = {
      {"add on none", 0, {}, [](IntrinsicsPanel& t) { t.window->addIntrinsicsItem(); }, {"Unknown"}, {}},
      {"add copies the current row", 3, {},
       [](IntrinsicsPanel& t) {
         t.window->tableWidgetIntrinsics->selectRow(1);
         t.window->addIntrinsicsItem();
       },
       {"lens 0", "lens 1", "lens 2", "lens 1"}, {}},
      {"delete group 1 of three", 3, {0, 1, 2, 1, 0},
       [](IntrinsicsPanel& t) {
         t.window->tableWidgetIntrinsics->selectRow(1);
         t.window->deleteIntrinsicsItem();
       },
       {"lens 0", "lens 2"}, {0, 0, 1, 0, 0}},
      {"delete group 0 of three", 3, {0, 1, 2},
       [](IntrinsicsPanel& t) {
         t.window->tableWidgetIntrinsics->selectRow(0);
         t.window->deleteIntrinsicsItem();
       },
       {"lens 1", "lens 2"}, {0, 0, 1}},
      {"the last group stays", 1, {0}, [](IntrinsicsPanel& t) { t.window->deleteIntrinsicsItem(); }, {"lens 0"}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.groups, c.cameras);
    c.act(*this);
    std::vector<QString> names;
    for (const CameraIntrinsics& group : groups()) names.push_back(group.name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(groupsOfCameras(), c.camerasAfter);
    EXPECT_EQ(window->tableWidgetIntrinsics->rowCount(), int(c.names.size()));
    // The cameras table shows the group one-based in column 5, so index 0 appears as "1".
    for (size_t i = 0; i < c.camerasAfter.size(); ++i)
      EXPECT_EQ(window->tableWidgetCameras->item(int(i), 5)->text(), QString::number(c.camerasAfter[i] + 1));
  }
  // A new default group has focal lengths 1.
  open(0);
  window->addIntrinsicsItem();
  ASSERT_EQ(groups().size(), 1u);
  // A default group has focal 1 in both sets and keeps the aspect.
  EXPECT_EQ(groups()[0].initIntrinsics.focalX, 1);
  EXPECT_EQ(groups()[0].intrinsics.focalY, 1);
  EXPECT_TRUE(groups()[0].keepPixelAspectOfOne);
}

TEST_F(IntrinsicsPanel, OffsetsFromTheirFormsAndZeroClearsThem) {
  EditCamerasWindow& w = open(1, {0});
  SceneCamera& camera = w.workingScene().cameras()[0];
  camera.navigation.gpsReading = Eigen::Vector3d(174.776, -41.29, 100);
  camera.navigation.hasGpsReading = true;
  w.workingScene().setFrame(std::make_shared<UtmFrame>(60, false));
  // Location estimates are recalculated with no offset, so `before` is the baseline the offset
  // moves away from.
  w.workingScene().recalcAllLocationEst();
  const Eigen::Vector3d before = camera.initLocationEstimate;

  // The stub form is answered with X = 1 and Z = 2.5, leaving Y at its value.
  prompts.answerForm([](PromptForm& form) {
    form.findRow(PromptForm::RowKind::Double, "Offset X (Right)")->doubleValue = 1;
    form.findRow(PromptForm::RowKind::Double, "Offset Z (Up)")->doubleValue = 2.5;
    return true;
  });
  w.setGpsOffset();
  ASSERT_EQ(prompts.forms.size(), 1u);
  const PromptForm& asked = prompts.forms[0];
  EXPECT_EQ(asked.title(), "Select a Gps-unit to Camera position offset (meters)");
  // The form has four rows: a label about the direction of travel, then the offset values.
  ASSERT_EQ(asked.rows().size(), 4u);
  EXPECT_EQ(asked.rows()[0].kind, PromptForm::RowKind::Label);
  EXPECT_EQ(asked.rows()[0].name, "With respect to direction of travel");
  EXPECT_TRUE(groups()[0].hasGpsOffset);
  EXPECT_EQ(groups()[0].gpsOffset, Eigen::Vector3d(1, 0, 2.5));
  EXPECT_EQ(cell(0, 10), "[1, 0, 2.5]");
  // The estimate moves by the offset's length, sqrt(1 + 2.5^2) ≈ 2.69 m.
  EXPECT_NEAR((camera.initLocationEstimate - before).norm(), std::sqrt(1 + 2.5 * 2.5), 1e-6);
  EXPECT_EQ(w.tableWidgetCameras->item(0, 2)->text().isEmpty(), false);

  // The form opens with the stored offset (X = 1). An offset of all zeros clears the flag and the
  // table cell, and the estimate returns to `before`.
  prompts.answerForm([](PromptForm& form) {
    EXPECT_EQ(form.findRow(PromptForm::RowKind::Double, "Offset X (Right)")->doubleValue, 1);
    form.findRow(PromptForm::RowKind::Double, "Offset X (Right)")->doubleValue = 0;
    form.findRow(PromptForm::RowKind::Double, "Offset Z (Up)")->doubleValue = 0;
    return true;
  });
  w.setGpsOffset();
  EXPECT_FALSE(groups()[0].hasGpsOffset);
  EXPECT_EQ(cell(0, 10), "");
  EXPECT_NEAR((camera.initLocationEstimate - before).norm(), 0, 1e-9);

  // A cancelled form leaves the roll/pitch/yaw offset unset.
  prompts.cancelForm();
  w.setRollPitchOffset();
  EXPECT_FALSE(groups()[0].hasRollPitchYawOffset);
  prompts.answerForm([](PromptForm& form) {
    form.findRow(PromptForm::RowKind::Double, "Offset Yaw (direction)")->doubleValue = 90;
    return true;
  });
  w.setRollPitchOffset();
  // The roll/pitch/yaw form has three rows, and only yaw was set, to 90.
  EXPECT_EQ(prompts.forms.back().title(), "Select a Roll/Pitch/Yaw offset (degrees)");
  EXPECT_EQ(prompts.forms.back().rows().size(), 3u);
  EXPECT_TRUE(groups()[0].hasRollPitchYawOffset);
  EXPECT_EQ(groups()[0].rollPitchYawOffset, Eigen::Vector3d(0, 0, 90));
}

TEST_F(IntrinsicsPanel, CalFilesImportExportAndShortFiles) {
  EditCamerasWindow& w = open(2);
  w.comboBoxFocalUnits->setCurrentIndex(0);
  w.radioButtonRefined->setEnabled(true);
  QTest::mouseClick(w.radioButtonRefined, Qt::LeftButton);
  w.tableWidgetIntrinsics->selectRow(1);

  // An import sets both sets of the current group, also in the "Refined" view.
  const BPath cal = file("camera.cal");
  // The eleven values map, as asserted below, to fx first, skew second, cx third, k1 sixth and p2
  // ninth, then width and height.
  std::ofstream(cal) << "2345.125 0.5 1999.75 2346.25 1501.5 -0.01 0.002 0.0003 -0.0004 4000 3000";
  // The open dialog starts in the last used folder.
  getGlobals()->lastFolder = root();
  prompts.answerOpenFileName(QString::fromStdString(cal.string()));
  EXPECT_TRUE(w.importIntrinsicsItem());
  EXPECT_EQ(prompts.openFileRequests[0].caption, "Select camera intrinsics file");
  EXPECT_EQ(prompts.openFileRequests[0].filters, (QStringList{"Cal file (*.cal *.txt)", "All files (*.*)"}));
  EXPECT_EQ(prompts.openFileRequests[0].startPath, QString::fromStdString(root().string()));
  // An import writes both the original and the refined set of the selected group, whichever view
  // is shown.
  for (const Intrinsics* set : {&groups()[1].initIntrinsics, &groups()[1].intrinsics}) {
    EXPECT_EQ(set->focalX, 2345.125);
    EXPECT_EQ(set->skew, 0.5);
    EXPECT_EQ(set->p2, -0.0004);
  }
  // Group 0 is not the selected row, so it keeps its refined fx 3100.
  EXPECT_EQ(groups()[0].intrinsics.focalX, 3100);
  EXPECT_EQ(w.lineEditFocalX->getValue(), 2345.125);
  EXPECT_EQ(w.lineEditK1->getValue(), -0.01);

  // Export then import round-trips at 18 digits.
  const double fx = 2345.1234567890123, k1 = -0.012345678901234567;
  // The fields are set without finishing the edit. The export therefore writes what the fields
  // show: the exact fx and k1, and skew 0, because the panel has no skew field even though the
  // imported skew was 0.5.
  w.lineEditFocalX->setText(QString::number(fx, 'g', 17));
  w.lineEditFocalY->setText(QString::number(fx, 'g', 17));
  w.lineEditK1->setText(QString::number(k1, 'g', 17));
  const BPath exported = file("out.cal");
  prompts.answerSaveFileName(QString::fromStdString(exported.string()), "Cal file (*.cal)");
  EXPECT_TRUE(w.exportIntrinsicsItem());
  EXPECT_EQ(prompts.saveFileRequests[0].caption, "Export camera intrinsics");
  EXPECT_EQ(prompts.saveFileRequests[0].filters, (QStringList{"Cal file (*.cal)", "Text file (*.txt)"}));
  Intrinsics back;
  ASSERT_TRUE(back.load(exported));
  EXPECT_EQ(back.focalX, fx);
  EXPECT_EQ(back.k1, k1);
  EXPECT_EQ(back.skew, 0);  // the panel shows no skew
  EXPECT_EQ(back.width, 4000);
  w.tableWidgetIntrinsics->selectRow(0);
  // Importing by path into row 0 sets both of its sets.
  EXPECT_TRUE(w.importIntrinsicsItem(exported));
  EXPECT_EQ(groups()[0].initIntrinsics.focalX, fx);
  EXPECT_EQ(groups()[0].intrinsics.k1, k1);

  // A short file: the missing values keep their defaults, and it counts.
  const BPath shortCal = file("short.cal");
  // A file of three values (fx, skew, cx) still counts as a success. Fy keeps its default 1, and
  // cy and width keep 0.
  std::ofstream(shortCal) << "1000 0 320";
  EXPECT_TRUE(w.importIntrinsicsItem(shortCal));
  const Intrinsics& loaded = groups()[0].initIntrinsics;
  EXPECT_EQ(loaded.focalX, 1000);
  EXPECT_EQ(loaded.principalX, 320);
  EXPECT_EQ(loaded.focalY, 1);
  EXPECT_EQ(loaded.principalY, 0);
  EXPECT_EQ(loaded.width, 0);

  // Failures: a missing file, an unwritable place, cancelled dialogs.
  const CameraIntrinsics kept = groups()[0];
  EXPECT_FALSE(w.importIntrinsicsItem(file("missing.cal")));
  EXPECT_EQ(groups()[0].initIntrinsics.focalX, kept.initIntrinsics.focalX);
  // Exporting into a folder that does not exist fails and creates no folder.
  EXPECT_FALSE(w.exportIntrinsicsItem(file("no-such-folder") / "x.cal"));
  EXPECT_FALSE(fs::exists(file("no-such-folder")));
  // A cancelled open or save dialog makes import and export return false.
  prompts.cancelOpenFileName();
  EXPECT_FALSE(w.importIntrinsicsItem());
  prompts.cancelSaveFileName();
  EXPECT_FALSE(w.exportIntrinsicsItem());
}

// "Export" stays enabled without a group, but a panel that shows no lens
// gives no file (it would hold zeros): refused before the question.
TEST_F(IntrinsicsPanel, ExportWithoutAGroupIsRefusedBeforeTheQuestion) {
  EditCamerasWindow& w = open(0);
  ASSERT_EQ(w.tableWidgetIntrinsics->rowCount(), 0);
  ASSERT_TRUE(w.pushButtonExport->isEnabled());
  // An Ok answer is queued for the refusal message.
  prompts.answerQuestion(PromptButton::Ok);
  // Clicking the button runs the same path as a user, and the refusal comes before any save
  // dialog.
  QTest::mouseClick(w.pushButtonExport, Qt::LeftButton);
  EXPECT_TRUE(prompts.saveFileRequests.empty());
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Export camera intrinsics");
  EXPECT_EQ(prompts.questions[0].text, "There is no intrinsics group to export. Add one with \"Add Item\" first.");
  EXPECT_TRUE(log.contains("ERROR - No intrinsics group to export"));

  const BPath cal = file("zeros.cal");
  // Exporting by path is refused too: no file is written, and the log entry continues after ": ".
  EXPECT_FALSE(w.exportIntrinsicsItem(cal));
  EXPECT_FALSE(fs::exists(cal));
  EXPECT_TRUE(log.containsPart("ERROR - No intrinsics group to export: "));

  // Once a group exists the export writes it.
  w.addIntrinsicsItem();
  ASSERT_EQ(groups().size(), 1u);
  // With a group present, the same path gives a regular file.
  EXPECT_TRUE(w.exportIntrinsicsItem(cal));
  EXPECT_TRUE(fs::is_regular_file(cal));
}

}  // namespace

// A user leaves a field that holds no number as users do: by clicking
// another field or pressing Tab. The warning gives the field its focus back
// while its focus change is still being handled; it is asked once.
TEST_F(IntrinsicsPanel, AFieldLeftWithNoNumberWarnsOnce) {
  struct Case {
    const char* name;
    bool byClick;  // otherwise Tab
  };
  const Case cases[] = {{"clicking another field", true}, {"Tab", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditCamerasWindow& w = open(1);
    w.tabWidgetCameras->setCurrentWidget(w.tab_intrinsics);
    w.show();
    // Keyboard and focus events go only to the active window, so the window is made active before
    // typing.
    QApplication::setActiveWindow(&w);
    const Intrinsics before = groups()[0].initIntrinsics;
    prompts.questions.clear();
    prompts.answerQuestion(PromptButton::Ok);
    w.lineEditFocalX->setFocus();
    // Selecting all first makes "abc" replace the value rather than append to it.
    w.lineEditFocalX->selectAll();
    QTest::keyClicks(w.lineEditFocalX, "abc");
    // Either way the field loses focus, and Qt's `QLineEdit` also emits `editingFinished` then. A
    // count of one question shows that the two paths do not both warn.
    if (c.byClick)
      QTest::mouseClick(w.lineEditK1, Qt::LeftButton);
    else
      QTest::keyClick(w.lineEditFocalX, Qt::Key_Tab);
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0].title, "Edit Photos/Intrinsics");
    EXPECT_TRUE(prompts.questions[0].text.startsWith("\"Fx\"")) << prompts.questions[0].text.toStdString();
    EXPECT_EQ(w.focusWidget(), w.lineEditFocalX);
    // The group keeps its fx, because the text was never accepted.
    EXPECT_EQ(groups()[0].initIntrinsics.focalX, before.focalX);
  }
}
