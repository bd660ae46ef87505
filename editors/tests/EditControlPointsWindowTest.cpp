/*
 * Tests the control point editor window against a down-looking batch. Points are seeded straight
 * into the batch's ground control, and the written gcp.txt is read back from its data folder. Each
 * test drives the window's table cells, its apply/ok/cancel paths, its context menu and its import
 * path. Dialogs and questions are answered by the scripted prompt service, whose answers must be
 * queued before the call that raises them. Apply writes into the batch and the file, while edits
 * and deletions only touch the window's working copy until then.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QTableWidgetItem>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ControlPointTestSupport.h"
#include "ControllerTestSupport.h"
#include "batch/Batch.h"
#include "controller/Globals.h"
#include "core/StringConversions.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/widgets/TableWidget.h"
#include "editors/EditControlPointsWindow.h"
#include "editors/GpsImportRequest.h"

namespace {

class ControlPointsWindow : public ControllerTest {
 protected:
  // The base setup and the program install run before the batch is created under root().
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
    batch = makeDownLookingBatch(root(), ".png");
  }

  // Point i goes to (i, 2i, 3): with names {"A", "B"}, A sits at (0, 0, 3) and B at (1, 2, 3),
  // which later tests rely on.
  void givePoints(const std::vector<std::string>& names) {
    batch->ensureGroundControl();
    for (size_t i = 0; i < names.size(); ++i)
      batch->getGroundControl()->addPoint(Eigen::Vector3d(double(i), 2.0 * double(i), 3), names[i], false);
  }

  // Reads the whole written control point file into one string, so tests can compare it byte for
  // byte before and after a refused apply.
  std::string gcpFile() const {
    std::ifstream in(batch->getDataFolder() / "gcp.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::vector<std::string> namesOf(const GroundControl& control) {
    std::vector<std::string> names;
    for (const GroundControlPoint& point : control.points) names.push_back(point.name);
    return names;
  }

  // Holds queued answers; each question or dialog the window raises takes the next one in order.
  ScriptedPromptService prompts;
  std::shared_ptr<Batch> batch;
};

// With no points, apply still creates ground control and writes a file holding just the header
// line, because the only newline found is the last character.
TEST_F(ControlPointsWindow, AnEmptySetOpensWithTheHeadersAndAppliesAHeaderOnlyFile) {
  EditControlPointsWindow window(nullptr, batch);
  ASSERT_EQ(window.tableWidget->columnCount(), 5);
  EXPECT_EQ(window.tableWidget->horizontalHeaderItem(4)->text(), "Active");
  EXPECT_EQ(window.tableWidget->rowCount(), 0);
  ASSERT_TRUE(window.apply());
  ASSERT_TRUE(batch->getGroundControl());
  EXPECT_EQ(gcpFile().find('\n'), gcpFile().size() - 1);
  EXPECT_EQ(gcpFile().rfind("GCP_NAME, EASTING, NORTHING, ELEV_METERS, ACTIVE", 0), 0u);
}

// Coordinates show with three decimals. The expected results show that only the first character
// decides the flag: any text starting with t or T is true, and anything else, including a leading
// space or empty text, is false. After apply the cell is rewritten as the plain word.
TEST_F(ControlPointsWindow, TheActiveCellIsReadByItsFirstLetter) {
  givePoints({"A"});
  EditControlPointsWindow window(nullptr, batch);
  EXPECT_EQ(window.tableWidget->item(0, 1)->text(), "0.000");
  struct Case {
    const char* text;
    bool active;
  };
  for (const Case& c : {Case{"true", true}, Case{"True", true}, Case{"T", true}, Case{"tx", true},
                        Case{"yes", false}, Case{"1", false}, Case{" true", false}, Case{"", false}}) {
    window.tableWidget->item(0, 4)->setText(c.text);
    ASSERT_TRUE(window.apply()) << c.text;
    EXPECT_EQ(batch->getGroundControl()->points[0].active, c.active) << c.text;
    EXPECT_EQ(window.tableWidget->item(0, 4)->text(), c.active ? "true" : "false");
  }
}

// The first apply stores y = 12.5 for row index 1. The later bad elevation makes that whole row
// rejected, so the x edit to 7 is not stored either: the position stays (1, 12.5, 3) and the file
// is unchanged.
TEST_F(ControlPointsWindow, ACoordinateThatIsNoNumberRefusesApplyAndOk) {
  givePoints({"A", "B"});
  EditControlPointsWindow window(nullptr, batch);
  window.tableWidget->item(1, 2)->setText("12.5");
  ASSERT_TRUE(window.apply());
  const std::string written = gcpFile();
  window.tableWidget->item(1, 1)->setText("7");
  window.tableWidget->item(1, 3)->setText("abc");
  QSignalSpy done(&window, &EditControlPointsWindow::done);
  // One Ok answer is queued for apply's question and another for ok's, so exactly two questions
  // are expected.
  prompts.answerQuestion(PromptButton::Ok);
  EXPECT_FALSE(window.apply());
  prompts.answerQuestion(PromptButton::Ok);
  window.ok();
  EXPECT_EQ(done.count(), 0);
  ASSERT_EQ(prompts.questions.size(), 2u);
  // The row index 1 is reported 1-based as "Row 2", together with the column's header text.
  EXPECT_TRUE(prompts.questions[0].text.contains("Row 2")) << prompts.questions[0].text.toStdString();
  EXPECT_TRUE(prompts.questions[0].text.contains("Elevation (z)"));
  EXPECT_EQ(gcpFile(), written);
  EXPECT_EQ(batch->getGroundControl()->points[1].position, Eigen::Vector3d(1, 12.5, 3));
  EXPECT_EQ(window.tableWidget->item(1, 3)->text(), "abc");  // left for the user to mend
}

// Deleting a row rebuilds the table from the working copy, so the unapplied "99" in row 0
// disappears.
TEST_F(ControlPointsWindow, DeletingRowsKeepsTheOrderAndDropsUnappliedEdits) {
  givePoints({"A", "B", "C", "D", "E"});
  EditControlPointsWindow window(nullptr, batch);
  window.tableWidget->item(0, 1)->setText("99");
  window.tableWidget->setCurrentCell(4, 0);
  window.deleteCurrentRow();
  EXPECT_EQ(namesOf(window.workingCopy()), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(window.tableWidget->item(0, 1)->text(), "0.000");  // the edit is lost

  // Several cells in row 1 plus one in row 3 are selected: each row goes once, removing B and D
  // from A, B, C, D.
  window.tableWidget->clearSelection();
  window.tableWidget->item(1, 0)->setSelected(true);
  window.tableWidget->item(1, 2)->setSelected(true);
  window.tableWidget->item(1, 4)->setSelected(true);
  window.tableWidget->item(3, 3)->setSelected(true);
  window.deleteSelectedRows();
  EXPECT_EQ(namesOf(window.workingCopy()), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(window.tableWidget->rowCount(), 2);
  EXPECT_EQ(batch->getGroundControl()->points.size(), 5u);  // until applied
}

// The window size leaves empty viewport below the single row, so a press 5 px above the viewport
// bottom hits no item.
TEST_F(ControlPointsWindow, ARightClickBelowTheLastRowOpensNoMenu) {
  givePoints({"A"});
  EditControlPointsWindow window(nullptr, batch);
  window.resize(728, 472);
  window.show();
  QWidget* viewport = window.tableWidget->viewport();
  QTest::mousePress(viewport, Qt::RightButton, {}, QPoint(20, viewport->height() - 5));
  EXPECT_TRUE(window.contextMenu()->actions().isEmpty());
  const QRect cell = window.tableWidget->visualItemRect(window.tableWidget->item(0, 1));
  QTest::mousePress(viewport, Qt::RightButton, {}, cell.center());
  ASSERT_EQ(window.contextMenu()->actions().size(), 2);
  EXPECT_EQ(window.contextMenu()->actions()[0]->text(), "Delete current row");
  EXPECT_EQ(window.contextMenu()->actions()[1]->text(), "Delete selected rows");
  // Hides the menu so it does not outlive the window in the test.
  window.contextMenu()->hide();
}

// The imported row is named T1 like the existing point, so it is added as T1_1.
TEST_F(ControlPointsWindow, ImportAddsUnderAFreeNameAndACancelledImportAddsNothing) {
  givePoints({"T1"});
  EditControlPointsWindow window(nullptr, batch);
  const BPath table = root() / "import" / "points.csv";
  std::filesystem::create_directories(table.parent_path());
  std::ofstream(table) << "Name,Easting,Northing,Elevation\nT1,10,20,30\n";
  // Seeds a known folder so the test can check whether the last-folder setting changes.
  getGlobals()->lastFolder = root() / "before";

  // A file is chosen but the import dialog is then cancelled: neither the last folder nor the
  // points change.
  prompts.answerOpenFileName(pathToQString(table));
  prompts.cancelDialog();
  window.addControlPointsDialog();
  EXPECT_EQ(getGlobals()->lastFolder, root() / "before");
  EXPECT_EQ(window.workingCopy().points.size(), 1u);

  prompts.answerOpenFileName(pathToQString(table));
  // The callback checks what the window filled into the request, sets the template to read the
  // Name column, and returns true to accept.
  prompts.answerDialog<ImportGpsRequest>([&](ImportGpsRequest& request) {
    EXPECT_TRUE(request.forControlPoints);
    EXPECT_EQ(request.file, table);
    request.gpsTemplate.coordinateSystem = "Local Projection";
    request.gpsTemplate.matchToPhotoType = 1;
    request.gpsTemplate.photoFilenameColumn = "Name";
    return true;
  });
  window.addControlPointsDialog();
  EXPECT_EQ(prompts.openFileRequests.back().caption, "Open Control points");
  EXPECT_EQ(getGlobals()->lastFolder, table.parent_path());
  EXPECT_EQ(namesOf(window.workingCopy()), (std::vector<std::string>{"T1", "T1_1"}));
  EXPECT_EQ(window.tableWidget->item(1, 0)->text(), "T1_1");
}

// Cancel emits done without touching the batch, and reset reloads the table from the batch's two
// points.
TEST_F(ControlPointsWindow, CancelThenReopenShowsTheBatch) {
  givePoints({"A", "B"});
  EditControlPointsWindow window(nullptr, batch);
  QSignalSpy done(&window, &EditControlPointsWindow::done);
  window.clearAll();
  window.pushButtonCancel->click();
  EXPECT_EQ(done.count(), 1);
  EXPECT_EQ(batch->getGroundControl()->points.size(), 2u);
  window.reset();  // the shell's reopening
  EXPECT_EQ(window.tableWidget->rowCount(), 2);
}

// Opened on one project, shown again (reset) after another became current
// (File > New Batch, File > Open): the window shows the current project's
// points and applies into it; the project before keeps its own.
TEST_F(ControlPointsWindow, ShownAgainItTakesTheCurrentProjectsPoints) {
  givePoints({"A", "B"});
  Globals* g = getGlobals();
  // Registers the fixture batch as the current one so a later switch of the current index can be
  // observed.
  g->batches = {batch};
  g->currentBatchIndex = 0;
  EditControlPointsWindow window(nullptr, batch);
  ASSERT_EQ(window.tableWidget->rowCount(), 2);

  const std::shared_ptr<Batch> second = makeDownLookingBatch(root() / "second", ".png");
  second->ensureGroundControl();
  second->getGroundControl()->addPoint(Eigen::Vector3d(7, 8, 9), "C", true);
  g->batches.push_back(second);
  g->currentBatchIndex = 1;
  window.reset();
  EXPECT_EQ(namesOf(window.workingCopy()), std::vector<std::string>{"C"});
  ASSERT_EQ(window.tableWidget->rowCount(), 1);
  EXPECT_EQ(window.tableWidget->item(0, 0)->text(), "C");

  window.clearAll();
  ASSERT_TRUE(window.apply());
  // The clear was applied to the second batch only; the first keeps A and B and gets no file in
  // its data folder.
  EXPECT_TRUE(second->getGroundControl()->points.empty());
  EXPECT_EQ(namesOf(*batch->getGroundControl()), (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(std::filesystem::exists(batch->getDataFolder() / "gcp.txt"));
  // Clears the global batch list and current index so they do not hold these batches after the
  // test.
  g->batches.clear();
  g->currentBatchIndex = -1;
}

TEST_F(ControlPointsWindow, AClosedBatchMakesTheWindowDoNothing) {
  givePoints({"A"});
  EditControlPointsWindow window(nullptr, batch);
  // Drops the test's pointer to the batch after the window was built; apply then fails and ok
  // emits no done.
  batch.reset();
  EXPECT_FALSE(window.apply());
  QSignalSpy done(&window, &EditControlPointsWindow::done);
  window.ok();
  EXPECT_EQ(done.count(), 0);
}

}  // namespace
