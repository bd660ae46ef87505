/*
 * Checks the window that edits a working copy of the current batch's scene (photos, labels,
 * locations, times, lens groups) and writes it back. The fixture makes a current batch of ten
 * located photos in one lens group and opens the window on it. Each test drives the window through
 * its slots, table cells and a scripted prompt service that is given answers for questions, forms
 * and folder requests before the call that asks them. The test then checks the working scene, the
 * batch, the files in the project folder and the log. Table-driven tests rebuild the batch and the
 * window for each case, so one case's edits never reach the next. Tests that register the window
 * with the shell extensions reset that registry before and after.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableWidgetItem>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BatchCommandTestSupport.h"
#include "app/MainWindow.h"
#include "app/ShellExtensions.h"
#include "batch/Batch.h"
#include "core/LogPath.h"
#include "core/widgets/WidgetPromptService.h"
#include "editors/EditCamerasWindow.h"
#include "georef/UtmFrame.h"

namespace fs = std::filesystem;
using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

namespace {

// A current batch of ten located photos (x 100 + i, y 7 + i) in one lens
// group, in a project folder of the test, and the window opened on it.
class CameraWindow : public BatchCommandTest {
 protected:
  // The base fixture's setup runs before makeBatch, so the batch is built on whatever state that
  // setup prepares.
  void SetUp() override {
    BatchCommandTest::SetUp();
    makeBatch();
  }
  // (Again for each case of a table.)
  void makeBatch() {
    // Each call replaces the batch member with a fresh current batch. This lets a case loop start
    // again from ten untouched photos.
    batch = makeCurrent(std::make_shared<Batch>());
    batch->scene = std::make_shared<Scene>();
    // The lens size matches the 4000x3000 set on each photo, and the same intrinsics are passed
    // twice to the group.
    const Intrinsics lens(4000, 3000);
    batch->scene->intrinsicsGroups().push_back(CameraIntrinsics("lens", lens, lens));
    for (int i = 0; i < 10; ++i) {
      SceneCamera camera;
      camera.imagePath = "IMG_" + std::to_string(i) + ".JPG";
      camera.imageWidth = 4000;
      camera.imageHeight = 3000;
      // Photo i sits at (100 + i, 7 + i, 50), so photo 0 is at (100, 7, 50) and photo 9 at (109,
      // 16, 50). The flag below is what makes the window treat the value as set.
      camera.initLocationEstimate = Eigen::Vector3d(100 + i, 7 + i, 50);
      camera.hasInitLocationEstimate = true;
      batch->scene->cameras().push_back(camera);
    }
    // The images folder lies inside the project folder. After apply it is stored as the relative
    // path "images" (see ApplyWritesTheWorkingSceneBackAndSavesIt).
    fs::create_directories(batch->projectFolder / "images");
    batch->setImagesFolder(batch->projectFolder / "images");
  }
  // The window is destroyed before the base teardown, while the batch and globals it points at
  // still exist.
  void TearDown() override {
    window.reset();
    BatchCommandTest::TearDown();
  }

  // Opens the window with no parent on the current batch member. Any earlier window is destroyed
  // when the unique_ptr is replaced.
  EditCamerasWindow& open() {
    window = std::make_unique<EditCamerasWindow>(nullptr, batch);
    return *window;
  }
  // The refusal cases require this to stay false. The fixture itself never writes the scene file.
  bool sceneFileWritten() const { return fs::exists(batch->getSceneFile()); }

  std::shared_ptr<Batch> batch;
  std::unique_ptr<EditCamerasWindow> window;
};

// --- Writing back ----------------------------------------------------------------

TEST_F(CameraWindow, ApplyRefusalsLeaveTheBatchAndItsFilesUntouched) {
  // A refusal case: arrange breaks something in the window or the globals before ok(). The
  // expected question title and log line are checked only when they are not empty.
  struct Case {
    const char* name;
    std::function<void(EditCamerasWindow&)> arrange;
    QString boxTitle;  // empty: no box
    QString logLine;   // empty: none checked
  };
  const std::vector<Case> cases = {
      {"no batch",
       [this](EditCamerasWindow& w) {
         // Empties the global batch list and marks no batch current, then resets the window with
         // nothing current. ok() must then ask nothing and log only the info line.
         g->batches.clear();
         g->currentBatchIndex = -1;
         w.reset();
       },
       "", "INFO - No Batch"},
      {"busy", [this](EditCamerasWindow&) { holdProcess(); }, "Busy processing",
       "WARN - Can not apply scene when background processing is running"},
      {"no intrinsics", [](EditCamerasWindow& w) { w.workingScene().intrinsicsGroups().clear(); },
       "No intrinsics", "WARN - You must have at least 1 camera intrinsics"},
      {"width 0 then focal 0",
       [](EditCamerasWindow& w) {
         // Group 0 gets width 0, then a copy is added with width 4000 but focal x 0. Only the size
         // question is expected and the count must be one, so the check stops at the first bad
         // group and never reaches the focal test.
         auto& groups = w.workingScene().intrinsicsGroups();
         groups[0].initIntrinsics.width = 0;
         groups.push_back(groups[0]);
         groups[1].initIntrinsics.width = 4000;
         groups[1].initIntrinsics.focalX = 0;
       },
       "Bad Intrinscis size", ""},
      {"focal 0", [](EditCamerasWindow& w) { w.workingScene().intrinsicsGroups()[0].initIntrinsics.focalY = 0; },
       "Bad Focal length", ""},
      {"closed batch",
       [this](EditCamerasWindow&) {
         // Unlike "no batch", the window is not reset here, so it keeps its own batch pointer
         // while the global list is empty. No question and no log line are expected.
         g->batches.clear();
         g->currentBatchIndex = -1;
       },
       "", ""},
      {"resize factor 0 with copying",
       [](EditCamerasWindow& w) {
         // The resize factor is only checked with copying on. The following cases refuse 0, text,
         // empty and negative factors with the same question.
         w.checkBoxCopyImages->setChecked(true);
         w.lineEditResizeFactor->setText("0");
       },
       "Bad resize factor", "WARN - Bad resize factor: 0"},
      {"resize factor not a number with copying",
       [](EditCamerasWindow& w) {
         w.checkBoxCopyImages->setChecked(true);
         w.lineEditResizeFactor->setText("half");
       },
       "Bad resize factor", ""},
      {"resize factor empty with copying",
       [](EditCamerasWindow& w) {
         w.checkBoxCopyImages->setChecked(true);
         w.lineEditResizeFactor->setText("");
       },
       "Bad resize factor", ""},
      {"resize factor -5 with copying",
       [](EditCamerasWindow& w) {
         w.checkBoxCopyImages->setChecked(true);
         w.lineEditResizeFactor->setText("-5");
       },
       "Bad resize factor", "WARN - Bad resize factor: -5"},
      {"resize factor 1e400 with copying",
       [](EditCamerasWindow& w) {
         // 1e400 is beyond the range of a double, and it is refused with the same box as the other
         // bad factors.
         w.checkBoxCopyImages->setChecked(true);
         w.lineEditResizeFactor->setText("1e400");
       },
       "Bad resize factor", ""},
      {"Fx not a number", [](EditCamerasWindow& w) { w.lineEditFocalX->setText("abc"); }, "Edit Photos/Intrinsics",
       "INFO - Edit Photos/Intrinsics: \"Fx\" needs a number; \"abc\" is not one."},
      {"10 to 9 photos with matches, cancelled",
       [this](EditCamerasWindow& w) {
         // Matches exist and one photo is dropped (10 to 9). Cancelling the count question must
         // keep the matches, which is checked after the loop.
         batch->matchingDone = true;
         w.workingScene().cameras().pop_back();
         w.updateTableCameras();
       },
       "Number of photos changed", ""},
  };
  // Each case starts over: the old window is destroyed first, then the process hold from the busy
  // case is released, then the batch is rebuilt and the log is emptied.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.reset();
    releaseProcess();
    makeBatch();
    log.clear();
    {
      // The prompt service lives only for this case's block, so questions from one case never show
      // up in the next.
      ScriptedPromptService prompts;
      EditCamerasWindow& w = open();
      c.arrange(w);
      // The answer is queued before ok() asks. The count question is cancelled; every other box is
      // simply acknowledged.
      if (!c.boxTitle.isEmpty())
        prompts.answerQuestion(c.boxTitle == "Number of photos changed" ? PromptButton::Cancel : PromptButton::Ok);
      // A refused ok() must not emit done, so the host would leave the window open.
      QSignalSpy done(&w, &EditCamerasWindow::done);
      w.ok();
      EXPECT_EQ(done.count(), 0);
      if (c.boxTitle.isEmpty()) {
        EXPECT_TRUE(prompts.questions.empty());
      } else {
        ASSERT_EQ(prompts.questions.size(), 1u);
        EXPECT_EQ(prompts.questions[0].title, c.boxTitle);
      }
      if (!c.logLine.isEmpty()) {
        EXPECT_TRUE(log.contains(c.logLine)) << log.lines().join("\n").toStdString();
      }
      // Whatever the refusal, the batch keeps its ten photos and zero offset, and neither the
      // scene file nor the project file is written.
      EXPECT_EQ(batch->scene->cameras().size(), 10u);
      EXPECT_EQ(batch->scene->offset(), Eigen::Vector3d::Zero());
      EXPECT_FALSE(sceneFileWritten());
      EXPECT_FALSE(fs::exists(batch->projectFolder / "Project.pelimbra"));
      // find(...) == 0 means the case name starts with "10 to 9". Only that case checks the
      // question's text, its Cancel default and the kept matches.
      if (std::string(c.name).find("10 to 9") == 0) {
        EXPECT_EQ(prompts.questions[0].text,
                  "The number of photos has changed from 10 to 9.\nThe matches and sfm points will be lost.");
        EXPECT_EQ(prompts.questions[0].defaultButton, PromptButton::Cancel);
        EXPECT_TRUE(batch->isMatchingDone());
      }
    }
  }
}

// Three photos: 0 and 1 have initial estimates, and photo 2 has only a refined location at (5000,
// 5000, 0). The expected offset (101, 8, 0) is whole metres in x and y and zero in z, and it is
// not pulled toward photo 2's refined location.
TEST_F(CameraWindow, ApplyWritesTheWorkingSceneBackAndSavesIt) {
  ScriptedPromptService prompts;
  auto& cameras = batch->scene->cameras();
  cameras.resize(3);
  cameras[0].initLocationEstimate = Eigen::Vector3d(100.4, 7.2, 1);
  cameras[1].initLocationEstimate = Eigen::Vector3d(101.0, 8.0, 2);
  cameras[2].hasInitLocationEstimate = false;
  cameras[2].refinedLocation = Eigen::Vector3d(5000, 5000, 0);
  cameras[2].hasRefinedLocation = true;
  const std::string added = batch->getImagesFolder().string();
  // Two copies of the lens group make three groups, indices 0 to 2.
  batch->scene->intrinsicsGroups().push_back(batch->scene->intrinsicsGroups()[0]);
  batch->scene->intrinsicsGroups().push_back(batch->scene->intrinsicsGroups()[0]);
  EditCamerasWindow& w = open();
  // Out-of-range group indices are written straight into the working scene. Apply stores 5 as 2,
  // the last of the three groups, and -1 as 0.
  w.workingScene().cameras()[0].intrinsicsGroup = 5;
  w.workingScene().cameras()[1].intrinsicsGroup = -1;
  w.updateTableCameras();
  // Replaced at the same count: no question.
  w.workingScene().cameras()[2].imagePath = "other.JPG";
  // Matches are marked done after the window opened, but the photo count stays at three, so no
  // count question is expected even with a path replaced.
  batch->matchingDone = true;
  w.updateTableCameras();
  // Apply must announce the GPS change on the batch and the batch list change on the globals
  // exactly once each, and finish with one done.
  QSignalSpy gps(batch.get(), &Batch::gpsChanged);
  QSignalSpy batches(g, &Globals::batchesChanged);
  QSignalSpy done(&w, &EditCamerasWindow::done);
  w.ok();
  EXPECT_EQ(done.count(), 1);
  EXPECT_TRUE(prompts.questions.empty());
  EXPECT_EQ(gps.count(), 1);
  EXPECT_EQ(batches.count(), 1);
  EXPECT_EQ(batch->scene->offset(), Eigen::Vector3d(101, 8, 0));
  EXPECT_EQ(batch->getSceneOffset(), Eigen::Vector3d(101, 8, 0));
  // The global offset follows the scene offset, along with the batch's own copy.
  EXPECT_EQ(g->globalOffset, Eigen::Vector3d(101, 8, 0));
  EXPECT_EQ(batch->scene->cameras()[0].intrinsicsGroup, 2);
  EXPECT_EQ(batch->scene->cameras()[1].intrinsicsGroup, 0);
  EXPECT_EQ(batch->scene->cameras()[2].imagePath, BPath("other.JPG"));
  EXPECT_EQ(batch->options.input.image_folder, BPath("images"));
  EXPECT_TRUE(log.contains("INFO - Setting image folder to: " +
                           QString::fromStdString(quotedPathForLog(batch->projectFolder / "images"))));
  EXPECT_TRUE(log.contains("INFO - Apply - Done"));
  ASSERT_TRUE(sceneFileWritten());
  EXPECT_TRUE(fs::exists(batch->projectFolder / "Project.pelimbra"));
  // The scene is read back from disk with the batch's folders, to prove that the count, offset,
  // replaced path and all three groups were saved, not only held in memory.
  Scene read;
  ASSERT_TRUE(read.load(batch->getSceneFile(), batch->getImagesFolder(), batch->projectFolder));
  ASSERT_EQ(read.cameras().size(), 3u);
  EXPECT_EQ(read.offset(), Eigen::Vector3d(101, 8, 0));
  EXPECT_EQ(read.cameras()[2].imagePath, BPath("other.JPG"));
  EXPECT_EQ(read.intrinsicsGroups().size(), 3u);
}

// Every photo has only a refined location. The offset stays zero, since it comes only from initial
// estimates. With no matches, dropping a photo asks nothing.
TEST_F(CameraWindow, OffsetIsZeroWhenOnlyAdjustedEstimatesExistAndNoQuestionWithoutMatches) {
  ScriptedPromptService prompts;
  for (SceneCamera& camera : batch->scene->cameras()) {
    camera.hasInitLocationEstimate = false;
    camera.refinedLocation = Eigen::Vector3d(300, 400, 0);
    camera.hasRefinedLocation = true;
  }
  EditCamerasWindow& w = open();
  w.workingScene().cameras().pop_back();
  w.updateTableCameras();
  // apply() is called directly and returns whether the scene was written back; unlike ok() it is
  // not checked for done here.
  ASSERT_TRUE(w.apply());
  EXPECT_TRUE(prompts.questions.empty());
  EXPECT_EQ(batch->scene->cameras().size(), 9u);
  EXPECT_EQ(batch->scene->offset(), Eigen::Vector3d::Zero());
}

// Same count change as the refused case, but answered Ok: the new count is applied and the batch
// no longer reports matching done.
TEST_F(CameraWindow, CountChangeAcceptedDropsMatchesAndScene) {
  ScriptedPromptService prompts;
  batch->matchingDone = true;
  EditCamerasWindow& w = open();
  w.workingScene().cameras().pop_back();
  w.updateTableCameras();
  prompts.answerQuestion(PromptButton::Ok);
  ASSERT_TRUE(w.apply());
  EXPECT_FALSE(batch->isMatchingDone());
  EXPECT_EQ(batch->scene->cameras().size(), 9u);
}

// The window is made through the shell extension registry, the way the application creates it. The
// cast result is handed to the fixture so that TearDown destroys it.
TEST_F(CameraWindow, CancelKeepsTheBatchAndReopeningShowsItsState) {
  ScriptedPromptService prompts;
  // The registry is cleared first so only the registration below counts, and it is cleared again
  // at the end for later tests.
  shellExtensions() = ShellExtensions();
  registerEditCamerasWindow();
  ASSERT_TRUE(shellExtensions().createCameraWindow);
  QWidget* made = shellExtensions().createCameraWindow(nullptr, batch);
  window.reset(qobject_cast<EditCamerasWindow*>(made));
  ASSERT_TRUE(window);
  EditCamerasWindow& w = *window;
  // Hides the window on done, as a host would.
  QObject::connect(&w, &EditCamerasWindow::done, &w, &QWidget::hide);
  w.show();
  // All rows are deleted in the working scene only. After Cancel the batch still has ten photos
  // while the working scene is still empty, until reset() reloads it from the batch.
  w.deleteAllRows();
  w.pushButtonCancel->click();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(batch->scene->cameras().size(), 10u);
  EXPECT_EQ(w.workingScene().cameras().size(), 0u);
  w.show();
  w.reset();
  EXPECT_EQ(w.tableWidgetCameras->rowCount(), 10);

  // Closing the window directly hides it without emitting done; only ok and cancel paths are
  // expected to report done.
  QSignalSpy done(&w, &EditCamerasWindow::done);
  w.close();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(done.count(), 0);
  shellExtensions() = ShellExtensions();
}

// Through MainWindow the window is a child of the main window. Showing it again after Cancel
// reuses the same single child and reloads the ten rows, dropping the deleted ones.
TEST_F(CameraWindow, TheShellOpensTheRegisteredWindowOnTheCurrentBatch) {
  shellExtensions() = ShellExtensions();
  registerEditCamerasWindow();
  {
    MainWindow main;
    main.showCameraInfoView();
    EditCamerasWindow* w = main.findChild<EditCamerasWindow*>();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->parentWidget(), &main);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->tableWidgetCameras->rowCount(), 10);
    w->deleteAllRows();
    w->pushButtonCancel->click();
    EXPECT_FALSE(w->isVisible());
    main.showCameraInfoView();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->tableWidgetCameras->rowCount(), 10);
    EXPECT_EQ(main.findChildren<EditCamerasWindow*>().size(), 1);

    // With no project open (Close All) it is not shown again with the
    // photos of the closed one.
    w->pushButtonCancel->click();
    // With no current batch, asking the main window to show the view leaves the hidden window
    // hidden.
    g->batches.clear();
    g->currentBatchIndex = -1;
    main.showCameraInfoView();
    EXPECT_FALSE(w->isVisible());
  }
  shellExtensions() = ShellExtensions();
}

// Shown again while it is open, the window comes to the front and keeps
// edits not yet applied unless the user lets them go: Save applies them,
// Discard drops them, Cancel keeps them on their batch. A hidden window
// (Cancel, closing) starts again from the batch without a question.
TEST_F(CameraWindow, ShownAgainItComesToTheFrontAndAsksBeforeDroppingEdits) {
  shellExtensions() = ShellExtensions();
  registerEditCamerasWindow();
  // Save applies the typed label to the batch. Discard drops it from both window and batch. Cancel
  // keeps it in the window only, so edits are still unapplied.
  struct Case {
    const char* name;
    PromptButton answer;
    QString labelShown;      // camera 0's label in the window afterwards
    std::string labelStored;  // and in the batch
  };
  const Case cases[] = {
      {"Save", PromptButton::Save, "renamed", "renamed"},
      {"Discard", PromptButton::Discard, "", ""},
      {"Cancel", PromptButton::Cancel, "renamed", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeBatch();
    ScriptedPromptService prompts;
    MainWindow main;
    // Another window takes the focus away as the main window would (the
    // main window itself is not shown here: its 3D view needs a display).
    QWidget elsewhere;
    // A second shown window takes the focus, so that showing the view again has to bring the tool
    // window back to the front.
    elsewhere.show();
    const auto focusElsewhere = [&] {
      elsewhere.activateWindow();
      return QTest::qWaitForWindowActive(&elsewhere);
    };
    main.showCameraInfoView();
    auto* w = main.findChild<EditCamerasWindow*>();
    ASSERT_TRUE(w);
    // A tool window of the main window: window managers keep it above it.
    EXPECT_EQ(w->windowType(), Qt::Tool);
    EXPECT_EQ(w->parentWidget(), &main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));

    // Nothing edited: shown again without a question.
    ASSERT_TRUE(focusElsewhere());
    main.showCameraInfoView();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    EXPECT_TRUE(prompts.questions.empty());
    EXPECT_FALSE(w->hasUnappliedEdits());

    // A typed label not read back yet is an edit.
    w->tableWidgetCameras->item(0, 1)->setText("renamed");
    EXPECT_TRUE(w->hasUnappliedEdits());
    ASSERT_TRUE(focusElsewhere());
    // The answer is queued before showCameraInfoView, which asks because edits are unapplied while
    // the window is visible.
    prompts.answerQuestion(c.answer);
    main.showCameraInfoView();
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0].title, "Unsaved photo edits");
    EXPECT_EQ(prompts.questions[0].buttons, PromptButton::Save | PromptButton::Discard | PromptButton::Cancel);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    EXPECT_EQ(w->tableWidgetCameras->item(0, 1)->text(), c.labelShown);
    EXPECT_EQ(batch->scene->cameras()[0].label, c.labelStored);
    EXPECT_EQ(w->hasUnappliedEdits(), c.answer == PromptButton::Cancel);

    // Hidden with edits: shown again from the batch, no question.
    w->tableWidgetCameras->item(0, 1)->setText("dropped");
    w->pushButtonCancel->click();
    main.showCameraInfoView();
    EXPECT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(w->tableWidgetCameras->item(0, 1)->text(), QString::fromStdString(c.labelStored));
  }
  shellExtensions() = ShellExtensions();
}

// The window's own boxes and dialogs are its children: closing them gives
// the focus back to it, not to the main window.
TEST_F(CameraWindow, ItsQuestionsAreItsOwnChildren) {
  shellExtensions() = ShellExtensions();
  registerEditCamerasWindow();
  // Real widget prompts replace the scripted ones, so the boxes and dialogs are actual modal
  // widgets whose parents can be read.
  WidgetPromptService widgets;
  setPromptService(&widgets);
  {
    MainWindow main;
    main.showCameraInfoView();
    auto* w = main.findChild<EditCamerasWindow*>();
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    std::vector<QWidget*> parents;
    QTimer answer;
    // Every 10 ms the timer looks for an active modal widget, records its parent, and closes it:
    // Ok on a message box, reject on any other dialog. This lets the blocking changeCommonBase
    // return.
    QObject::connect(&answer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      parents.push_back(modal->parentWidget());
      if (auto* box = qobject_cast<QMessageBox*>(modal))
        box->button(QMessageBox::Ok)->click();
      else if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    });
    answer.start(10);
    w->changeCommonBase();  // an information box, then the folder dialog
    answer.stop();
    // Two modals are expected, the information box and then the folder dialog, and both must have
    // the edit window as parent.
    EXPECT_EQ(parents, (std::vector<QWidget*>{w, w}));
  }
  // The prompt service is cleared before the widgets object goes out of scope.
  setPromptService(nullptr);
  shellExtensions() = ShellExtensions();
}

// --- Drag and drop -------------------------------------------------------------

class CameraWindowDrops : public CameraWindow {
 protected:
  // Drops the files on the viewport of `table`, after a drag enter; returns
  // whether the drag was accepted.
  bool drop(QTableWidget* table, const QStringList& files) {
    // The window is sized, shown and exposed first, so the table's viewport has real geometry to
    // aim at.
    EditCamerasWindow& w = *window;
    w.resize(900, 700);
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    QWidget* viewport = table->viewport();
    // The viewport's centre is mapped into window coordinates, because both events are sent to the
    // window, not to the table.
    const QPoint at = viewport->mapTo(&w, viewport->rect().center());
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files) urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &dropped);
    // Only the drag enter's acceptance is returned; the drop's effect is read from the window
    // afterwards.
    return enter.isAccepted();
  }
};

// Dropped photos are queued in path order ("/p/a.JPG" before "/p/b.Tiff") and others are skipped.
// A PDF alone queues nothing, yet the drag is still accepted. A text file is skipped while its
// photo is kept. A csv dropped first is imported as GPS and queues no photos. A csv after photos
// is ignored.
TEST_F(CameraWindowDrops, PhotosOnTheCameraTableArePendingInPathOrder) {
  struct Case {
    const char* name;
    QStringList files;
    QStringList pending;
  };
  const std::vector<Case> cases = {
      {"photos", {"/p/b.Tiff", "/p/a.JPG"}, {"/p/a.JPG", "/p/b.Tiff"}},
      {"a PDF alone", {"/p/a.pdf"}, {}},
      {"a text file with a photo", {"/p/gps.txt", "/p/c.png"}, {"/p/c.png"}},
      {"a csv file first", {"/p/gps.csv", "/p/c.png"}, {}},
      {"photos before a csv file", {"/p/d.jpeg", "/p/gps.csv"}, {"/p/d.jpeg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    // A table dropped first is imported as GPS: its import dialog is asked for.
    const bool gpsTable = c.files.first().endsWith(".csv");
    if (gpsTable) prompts.cancelDialog();
    prompts.dialogNames.clear();
    EXPECT_TRUE(drop(window->tableWidgetCameras, c.files));
    EXPECT_EQ(prompts.dialogNames, gpsTable ? QStringList{"ImportGpsDialog"} : QStringList());
    EXPECT_EQ(window->pendingPhotoPaths(), c.pending);
    const size_t formsBefore = prompts.forms.size();
    // The queued addPhotos asks a group question through a form. Cancelling it means no photo is
    // added, so the count stays at ten in every case.
    if (!c.pending.isEmpty()) prompts.cancelForm();  // the group question of the queued addPhotos
    QCoreApplication::processEvents();  // the queued addPhotos
    EXPECT_EQ(prompts.forms.size(), formsBefore + (c.pending.isEmpty() ? 0 : 1));
    EXPECT_EQ(window->workingScene().cameras().size(), 10u);
  }
}

// Tab 1 shows the intrinsics table. A photo dropped there is accepted but queues nothing, and only
// a log line names the table.
TEST_F(CameraWindowDrops, ADropOnTheIntrinsicsTableIsAcceptedButChangesNothing) {
  EditCamerasWindow& w = open();
  w.tabWidgetCameras->setCurrentIndex(1);
  EXPECT_TRUE(drop(w.tableWidgetIntrinsics, {"/p/a.jpg"}));
  EXPECT_TRUE(w.pendingPhotoPaths().isEmpty());
  EXPECT_TRUE(log.contains("INFO - tableWidgetIntrinsics"));
}

// --- The camera table ------------------------------------------------------------

TEST_F(CameraWindow, TableTextsOfAFullySetAndAnEmptyCamera) {
  // Photo 0 has every field set and photo 1 has none, with a scene offset of (10, 20, 0). The
  // centre (1, 2, 3) is shown with the offset added, as (11, 22, 3). The initial estimate is shown
  // as stored.
  Scene& scene = *batch->scene;
  scene.cameras().resize(2);
  SceneCamera& full = scene.cameras()[0];
  full.label = "first";
  full.initLocationEstimate = Eigen::Vector3d(12.345, 6.5, 100);
  full.estimated = true;
  full.setCentre(Eigen::Vector3d(1, 2, 3));
  full.navigation.accuracy = Eigen::Vector3d(0.5, 0.5, 2);
  full.navigation.hasAccuracy = true;
  full.navigation.gpsReading = Eigen::Vector3d(174.5, -41.25, 20);
  full.navigation.hasGpsReading = true;
  full.navigation.orientationReading = Eigen::Vector3d(1, 2, 270);
  full.navigation.hasOrientationReading = true;
  full.navigation.hasInitRotation = true;
  full.cameraTime = time_from_string("2013-03-07 12:00:01.500");
  full.hasCameraTime = true;
  full.navigation.gpsUtcTime = time_from_string("2013-03-07 14:05:09");
  full.navigation.hasGpsUtcTime = true;
  SceneCamera& empty = scene.cameras()[1];
  empty = SceneCamera();
  empty.imagePath = "sub/x.jpg";
  // The estimate value is set but its flag is not, so the location cell must stay empty.
  empty.initLocationEstimate = Eigen::Vector3d(1, 1, 1);  // flag clear: not shown
  scene.setOffset(Eigen::Vector3d(10, 20, 0));
  // German is the default locale only while the window builds its table. The texts still use
  // decimal points, so the formatting does not follow the default locale.
  QLocale::setDefault(QLocale(QLocale::German));
  EditCamerasWindow& w = open();
  QLocale::setDefault(QLocale::c());
  QTableWidget* table = w.tableWidgetCameras;
  ASSERT_EQ(table->columnCount(), 13);
  ASSERT_EQ(table->rowCount(), 2);
  const QStringList fullTexts = {"IMG_0.JPG",
                                 "first",
                                 "(12.345, 6.500, 100.000)",
                                 "(11.000, 22.000, 3.000)",
                                 "(0.500, 0.500, 2.000)",
                                 "1",
                                 "RGB",
                                 "4000x3000",
                                 "(174.500000, -41.250000, 20.000)",
                                 "(1.000000, 2.000000, 270.000)",
                                 "[1, 0, 0][0, 1, 0][0, 0, 1]",
                                 "2013-Mar-07 12:00:01.500000",
                                 "2013-Mar-07 14:05:09"};
  // Photo 1 still shows group "1" (index 0 shown one-based), type RGB and size 0x0, since these
  // have values even on an empty camera.
  const QStringList emptyTexts = {"sub/x.jpg", "", "", "", "", "1", "RGB", "0x0", "", "", "", "", ""};
  for (int c = 0; c < 13; ++c) {
    EXPECT_EQ(table->item(0, c)->text(), fullTexts[c]) << c;
    EXPECT_EQ(table->item(1, c)->text(), emptyTexts[c]) << c;
    // Only the label (column 1) and group (column 5) cells can be edited in the table.
    const bool editable = c == 1 || c == 5;
    EXPECT_EQ(bool(table->item(0, c)->flags() & Qt::ItemIsEditable), editable) << c;
  }
  // The file name cell is drawn in grey, while the accuracy cell has no foreground brush set.
  EXPECT_EQ(table->item(0, 0)->foreground().color(), QColor(92, 92, 92, 255));
  EXPECT_EQ(table->item(0, 4)->foreground().style(), Qt::NoBrush);
  EXPECT_EQ(table->horizontalHeaderItem(2)->toolTip(), "Location Estimate (x, y, z) (meters)");
  EXPECT_EQ(table->columnWidth(2), 200);
  // The adjusted estimate takes the place of the initial one.
  w.offsetPositionEstimate(Eigen::Vector3d(1, 1, 1));
  EXPECT_EQ(table->item(0, 2)->text(), "(13.345, 7.500, 101.000)");
  EXPECT_TRUE(w.workingScene().cameras()[0].hasRefinedLocation);
  EXPECT_EQ(w.workingScene().cameras()[0].initLocationEstimate, Eigen::Vector3d(12.345, 6.5, 100));
  EXPECT_EQ(table->item(1, 2)->text(), "");
}

// With two groups, the typed group is read one-based: "2" gives index 1 and "99" is held to the
// last index, 1. "0", "x" and empty text give 0. An unknown image type name gives type 0, and the
// last type's name gives the last index.
TEST_F(CameraWindow, TypedGroupsAndImageTypesAreReadBackWithinRange) {
  batch->scene->intrinsicsGroups().push_back(batch->scene->intrinsicsGroups()[0]);
  EditCamerasWindow& w = open();
  struct Case {
    QString typed;
    int group;
  };
  for (const Case& c : std::vector<Case>{{"0", 0}, {"x", 0}, {"", 0}, {"2", 1}, {"99", 1}}) {
    w.tableWidgetCameras->item(0, 5)->setText(c.typed);
    w.tableWidgetCameras->item(0, 6)->setText("no such type");
    w.validateTableCameras();
    EXPECT_EQ(w.workingScene().cameras()[0].intrinsicsGroup, c.group) << c.typed.toStdString();
    EXPECT_EQ(w.workingScene().cameras()[0].imageType, 0);
  }
  w.tableWidgetCameras->item(0, 6)->setText(QString::fromStdString(w.workingScene().imageTypes().back()));
  w.validateTableCameras();
  EXPECT_EQ(w.workingScene().cameras()[0].imageType, int(w.workingScene().imageTypes().size()) - 1);
}

TEST_F(CameraWindow, EditingAndClearingSelectedCells) {
  ScriptedPromptService prompts;
  EditCamerasWindow& w = open();
  QTableWidget* table = w.tableWidgetCameras;
  // Clears the selection and then selects exactly the listed single cells.
  auto select = [table](std::vector<std::pair<int, int>> cells) {
    table->clearSelection();
    for (auto [r, c] : cells) table->setRangeSelected(QTableWidgetSelectionRange(r, c, r, c), true);
  };
  // Filename and GPS cells: no dialog.
  select({{0, 0}, {1, 8}});
  w.setSelectedCellsValue();
  EXPECT_TRUE(prompts.forms.empty());

  // Type, label and accuracy: three forms in that order.
  select({{0, 6}, {1, 1}, {2, 1}, {3, 4}});
  prompts.answerForm([](PromptForm& form) {
    form.findRow(PromptForm::RowKind::ComboBox, "Image type")->currentIndex = 1;
    return true;
  });
  prompts.answerForm([](PromptForm& form) {
    form.findRow(PromptForm::RowKind::Text, "Value")->text = "roof";
    return true;
  });
  prompts.answerForm([](PromptForm& form) {
    form.findRow(PromptForm::RowKind::Double, "Accuracy z")->doubleValue = 3;
    return true;
  });
  w.setSelectedCellsValue();
  ASSERT_EQ(prompts.forms.size(), 3u);
  EXPECT_EQ(prompts.forms[0].title(), "New value");
  EXPECT_EQ(w.workingScene().cameras()[0].imageType, 1);
  EXPECT_EQ(w.workingScene().cameras()[1].label, "roof");
  EXPECT_EQ(w.workingScene().cameras()[2].label, "roof");
  // The answer sets only z = 3. x and y come back as 10, the form's starting values for a photo
  // that had no accuracy.
  EXPECT_EQ(w.workingScene().cameras()[3].navigation.accuracy, Eigen::Vector3d(10, 10, 3));
  EXPECT_TRUE(w.workingScene().cameras()[3].navigation.hasAccuracy);

  // Accuracies are sizes above 0: a form answered with less stores nothing.
  for (double refused : {-5.0, 0.0}) {
    SCOPED_TRACE(refused);
    select({{3, 4}});
    prompts.answerForm([refused](PromptForm& form) {
      for (const char* row : {"Accuracy x", "Accuracy y", "Accuracy z"})
        EXPECT_FALSE(form.findRow(PromptForm::RowKind::Double, row)->limit.admits(0));
      form.findRow(PromptForm::RowKind::Double, "Accuracy x")->doubleValue = refused;
      return true;
    });
    w.setSelectedCellsValue();
    EXPECT_EQ(w.workingScene().cameras()[3].navigation.accuracy, Eigen::Vector3d(10, 10, 3));
  }

  // Clearing Label and location cells empties the labels only.
  select({{1, 1}, {1, 2}});
  w.clearSelectedCells();
  EXPECT_EQ(w.workingScene().cameras()[1].label, "");
  EXPECT_TRUE(w.workingScene().cameras()[1].hasInitLocationEstimate);
  EXPECT_EQ(w.workingScene().cameras()[2].label, "roof");
}

// Row commands shift the non-image values while each row keeps its image path. Inserting at row 0
// moves L0 and L1 down and drops L2 off the end, while IMG_2 stays in row 2. Deleting row values
// at row 0 shifts them back up and leaves the last row blank.
TEST_F(CameraWindow, RowCommandsMoveNonImageValues) {
  batch->scene->cameras().resize(3);
  for (int i = 0; i < 3; ++i) batch->scene->cameras()[size_t(i)].label = "L" + std::to_string(i);
  EditCamerasWindow& w = open();
  w.tableWidgetCameras->setCurrentCell(0, 1);
  w.insertRowValues();
  const auto& cameras = w.workingScene().cameras();
  EXPECT_EQ(cameras[0].label, "");
  EXPECT_FALSE(cameras[0].hasInitLocationEstimate);
  EXPECT_EQ(cameras[1].label, "L0");
  EXPECT_EQ(cameras[2].label, "L1");
  EXPECT_EQ(cameras[1].initLocationEstimate, Eigen::Vector3d(100, 7, 50));
  EXPECT_EQ(cameras[2].imagePath, BPath("IMG_2.JPG"));
  w.tableWidgetCameras->setCurrentCell(0, 1);
  w.deleteRowValues();
  EXPECT_EQ(cameras[0].label, "L0");
  EXPECT_EQ(cameras[1].label, "L1");
  EXPECT_EQ(cameras[2].label, "");
  w.tableWidgetCameras->setCurrentCell(1, 1);
  w.clearRowValues();
  EXPECT_EQ(cameras[1].label, "");
  w.tableWidgetCameras->setCurrentCell(1, 1);
  // Deleting the current row removes the whole camera, path included, so IMG_2 moves to index 1.
  w.deleteCurrentRow();
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_EQ(cameras[1].imagePath, BPath("IMG_2.JPG"));
  w.clearAllNonFileValues();
  EXPECT_EQ(cameras[0].label, "");
  w.tableWidgetCameras->clearSelection();
  w.tableWidgetCameras->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 0), true);
  std::vector<bool> rows;
  // Selecting the single cell (0, 0) marks only row 0. Deleting the selected rows then leaves
  // IMG_2 alone.
  EXPECT_TRUE(w.getSelectedRowElements(rows));
  EXPECT_EQ(rows, (std::vector<bool>{true, false}));
  w.deleteSelectedRows();
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].imagePath, BPath("IMG_2.JPG"));
  // Deleting all rows empties the table but keeps the lens group.
  w.deleteAllRows();
  EXPECT_EQ(w.tableWidgetCameras->rowCount(), 0);
  EXPECT_EQ(w.workingScene().intrinsicsGroups().size(), 1u);
}

// Three photos spaced by step, taken the given seconds apart. Moving east gives yaw 90 with an
// identity rotation, and moving north gives yaw 0 with the north matrix. With 5 s gaps nothing is
// set. The starting 2 × identity is not a rotation, so any write would show.
TEST_F(CameraWindow, RotationsFromTheDirectionOfTravel) {
  struct Case {
    const char* name;
    Eigen::Vector3d step;
    int seconds;
    bool rotated;
    double yaw;
    Eigen::Matrix3d rotation;
  };
  Eigen::Matrix3d north;
  north << 0, 1, 0, -1, 0, 0, 0, 0, 1;
  const std::vector<Case> cases = {
      {"east", {10, 0, 0}, 4, true, 90, Eigen::Matrix3d::Identity()},
      {"north", {0, 10, 0}, 4, true, 0, north},
      {"5 s gaps", {10, 0, 0}, 5, false, 0, Eigen::Matrix3d::Identity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& cameras = batch->scene->cameras();
    // The batch is not rebuilt between cases; its first three cameras are overwritten each time
    // and a new window is opened on them.
    cameras.resize(3);
    for (int i = 0; i < 3; ++i) {
      SceneCamera& camera = cameras[size_t(i)];
      camera.initLocationEstimate = c.step * i;
      camera.cameraTime = time_from_string("2020-01-01 10:00:00") + boost::posix_time::seconds(c.seconds * i);
      camera.hasCameraTime = true;
      camera.navigation.hasInitRotation = true;
      camera.navigation.initRotation = 2 * Eigen::Matrix3d::Identity();
    }
    EditCamerasWindow& w = open();
    w.estimateInitRotationsFromDirection();
    for (const SceneCamera& camera : w.workingScene().cameras()) {
      if (!c.rotated) {
        EXPECT_EQ(camera.navigation.initRotation, 2 * Eigen::Matrix3d::Identity());
        EXPECT_FALSE(camera.navigation.hasOrientationReading);
        continue;
      }
      EXPECT_TRUE(camera.navigation.initRotation.isApprox(c.rotation, 1e-12));
      EXPECT_NEAR(camera.navigation.orientationReading.z(), c.yaw, 1e-9);
      EXPECT_TRUE(camera.navigation.hasOrientationReading);
    }
    // The working scene is marked modified in all three cases, including the one where no rotation
    // changes.
    EXPECT_TRUE(w.workingScene().isModified());
  }

  // Two photos at one place within 5 s: no direction.
  auto& cameras = batch->scene->cameras();
  cameras.resize(2);
  cameras[1].initLocationEstimate = cameras[0].initLocationEstimate;
  cameras[1].cameraTime = cameras[0].cameraTime + boost::posix_time::seconds(1);
  EditCamerasWindow& w = open();
  w.estimateInitRotationsFromDirection();
  EXPECT_TRUE(log.contains("INFO - angle is NaN. Ignorring."));
  EXPECT_FALSE(w.workingScene().cameras()[0].navigation.hasInitRotation);
  EXPECT_FALSE(w.workingScene().cameras()[1].navigation.hasInitRotation);

  // Resetting to identity replaces the rotation but keeps the centre set through setCentre. The
  // centre is compared approximately.
  w.workingScene().cameras()[0].rotation = north;
  w.workingScene().cameras()[0].setCentre(Eigen::Vector3d(5, 6, 7));
  w.resetInitRotationsToIdentity();
  EXPECT_EQ(w.workingScene().cameras()[0].rotation, Eigen::Matrix3d::Identity());
  EXPECT_TRUE(w.workingScene().cameras()[0].getCentre().isApprox(Eigen::Vector3d(5, 6, 7)));
  EXPECT_TRUE(w.workingScene().cameras()[0].navigation.hasInitRotation);
}

TEST_F(CameraWindow, TimeOffsetsFromTheForm) {
  struct Case {
    double seconds;
    int minutes, hours;
    const char* expected;
  };
  // Each case is a separate window on the same two photos. Only photo 0 has a time, and photo 1,
  // with none, must stay blank after the offset.
  for (const Case& c : std::vector<Case>{{1.5, 0, 0, "2020-Jan-01 12:00:01.500000"},
                                         {0, 30, -1, "2020-Jan-01 10:30:00"},
                                         {-5, 0, 0, "2020-Jan-01 11:59:55"}}) {
    SCOPED_TRACE(c.expected);
    ScriptedPromptService prompts;
    auto& cameras = batch->scene->cameras();
    cameras.resize(2);
    cameras[0].cameraTime = time_from_string("2020-01-01 12:00:00");
    cameras[0].hasCameraTime = true;
    EditCamerasWindow& w = open();
    prompts.answerForm([c](PromptForm& form) {
      form.findRow(PromptForm::RowKind::Double, "Seconds")->doubleValue = c.seconds;
      form.findRow(PromptForm::RowKind::Int, "Minutes")->intValue = c.minutes;
      form.findRow(PromptForm::RowKind::Int, "Hours")->intValue = c.hours;
      return true;
    });
    w.addCameraTimeOffset();
    ASSERT_EQ(prompts.forms.size(), 1u);
    // The form is read by its message title, since the form has no window title of its own.
    EXPECT_EQ(prompts.forms[0].messageTitle(), "Offset Camera Times");  // the form itself has no title
    EXPECT_EQ(w.tableWidgetCameras->item(0, 11)->text(), c.expected);
    EXPECT_EQ(w.tableWidgetCameras->item(1, 11)->text(), "");
  }
}

// A second group holds photos 3 and 4. With no frame the zone field reads "[None]".
TEST_F(CameraWindow, SelectionByGroupAndTypeAndTheZoneText) {
  ScriptedPromptService prompts;
  batch->scene->intrinsicsGroups().push_back(CameraIntrinsics("second", Intrinsics(10, 10), Intrinsics(10, 10)));
  batch->scene->cameras()[3].intrinsicsGroup = 1;
  batch->scene->cameras()[4].intrinsicsGroup = 1;
  EditCamerasWindow& w = open();
  EXPECT_EQ(w.lineEditCoordinateZone->text(), "[None]");
  prompts.answerForm([](PromptForm& form) {
    const auto* row = form.findRow(PromptForm::RowKind::ComboBox, "Intrinsic group");
    // The combo lists the groups one-based with their names, and index 1 picks "second".
    EXPECT_EQ(row->items, (QStringList{"1: lens", "2: second"}));
    form.findRow(PromptForm::RowKind::ComboBox, "Intrinsic group")->currentIndex = 1;
    return true;
  });
  w.selectByIntrinsicsGroup();
  std::vector<bool> rows;
  w.getSelectedRowElements(rows);
  EXPECT_EQ(rows, (std::vector<bool>{false, false, false, true, true, false, false, false, false, false}));
  // 26 cells are two full rows of 13 columns. Selecting by image type 1 then leaves nothing
  // selected, since every photo is of type 0.
  EXPECT_EQ(w.tableWidgetCameras->selectedItems().size(), 26);
  w.selectByImageType(1);
  EXPECT_TRUE(w.tableWidgetCameras->selectedItems().isEmpty());

  // A UTM frame set on the batch's scene after opening is only shown once the window is reset.
  const auto frame = std::make_shared<UtmFrame>(60, false);
  batch->scene->setFrame(frame);
  w.reset();
  EXPECT_EQ(w.lineEditCoordinateZone->text(), QString::fromStdString(frame->getName()));
}

// Starting from an empty base, the first path sets the base to its folder and a second path in the
// same folder keeps it. A path in a sibling folder moves the base up to /data, and the existing
// relative path "a.jpg" is rewritten as "flight/a.jpg".
TEST_F(CameraWindow, CommonBaseFollowsAddedPhotos) {
  std::vector<SceneCamera> cameras(1);
  cameras[0].imagePath = "a.jpg";
  BPath base;
  EditCamerasWindow::extendCommonBase(base, cameras, "/data/flight/a.jpg");
  EXPECT_EQ(base, BPath("/data/flight"));
  EditCamerasWindow::extendCommonBase(base, cameras, "/data/flight/b.jpg");
  EXPECT_EQ(base, BPath("/data/flight"));
  EditCamerasWindow::extendCommonBase(base, cameras, "/data/other/c.jpg");
  EXPECT_EQ(base, BPath("/data"));
  EXPECT_EQ(cameras[0].imagePath, BPath("flight/a.jpg"));
}

// The question is answered Ok and the folder request answered before the call. The new base is
// shown and stored, and photo paths stay relative and unchanged. A second call with the folder
// cancelled keeps the base.
TEST_F(CameraWindow, ChangingTheCommonBaseAsksThroughThePrompts) {
  ScriptedPromptService prompts;
  EditCamerasWindow& w = open();
  prompts.answerQuestion(PromptButton::Ok);
  prompts.answerExistingFolder("/moved/images");
  w.changeCommonBase();
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Change common base folder");
  EXPECT_EQ(prompts.folderRequests.at(0).caption, "Select photo's Common Base folder");
  EXPECT_EQ(w.lineEditCommonBase->text(), "/moved/images");
  EXPECT_EQ(w.commonBaseFolder(), BPath("/moved/images"));
  EXPECT_EQ(w.workingScene().cameras()[0].imagePath, BPath("IMG_0.JPG"));
  prompts.answerQuestion(PromptButton::Ok);
  prompts.cancelExistingFolder();
  w.changeCommonBase();
  EXPECT_EQ(w.commonBaseFolder(), BPath("/moved/images"));
}

// --- The form ---------------------------------------------------------------------

TEST_F(CameraWindow, FormHasItsObjectsMenusAndRightClickMenu) {
  EditCamerasWindow& w = open();
  // Every named object must exist in the window, found by object name.
  const char* names[] = {
      "centralwidget", "gridLayout_4", "tabWidgetCameras", "horizontalLayout", "pushButtonOk", "pushButtonCancel",
      "menubar", "statusbar", "tab_cameras", "verticalLayout", "label", "tableWidgetCameras", "horizontalLayout_5",
      "labelCommonBase", "lineEditCommonBase", "toolButtonSetCommonBase", "horizontalLayout_6",
      "labelCoordinateZone", "lineEditCoordinateZone", "pushButtonChangeZone", "horizontalLayout_4",
      "pushButtonAddPhotos", "pushButtonAddGPS", "checkBoxCopyImages", "labelResizeFactor", "lineEditResizeFactor",
      "tab_intrinsics", "gridLayout_2", "label_2", "horizontalLayout_3", "radioButtonOriginal", "radioButtonRefined",
      "radioButtonUndistorted", "pushButtonAddItem", "pushButtonDeleteItem", "tableWidgetIntrinsics",
      "groupBoxCurrentItem", "gridLayout", "labelName", "lineEditName", "labelFocalLength", "labelFx",
      "lineEditFocalX", "comboBoxFocalUnits", "labelDistortion", "labelK1", "lineEditK1", "labelFy",
      "lineEditFocalY", "checkBoxKeepPixelAspectOfOne", "labelK2", "lineEditK2", "labelP1", "lineEditP1",
      "labelPrincipalPoint", "labelPx", "lineEditPrincipalPointX", "comboBoxCxUnits", "labelP2", "lineEditP2",
      "labelPy", "lineEditPrincipalPointY", "comboBoxCyUnits", "labelImageWidth", "lineEditImageWidth",
      "labelImageHeight", "lineEditImageHeight", "pushButtonImport", "pushButtonSetGpsOffset",
      "pushButtonSetRollPitchYawOffset", "pushButtonExport", "menuPhotos", "menuOther", "menuEdit",
      "menuSelect_rows_by", "menuRow", "actionRemove_Gps_valus_from_current_row", "actionClear_Selected_Gps_values"};
  for (const char* name : names) EXPECT_TRUE(w.findChild<QObject*>(name)) << name;
  // The camera table is the TableWidget subclass, which the right click checks below depend on.
  EXPECT_TRUE(qobject_cast<TableWidget*>(w.tableWidgetCameras));
  EXPECT_EQ(w.windowTitle(), "Edit Photos/Intrinsics");
  EXPECT_EQ(w.comboBoxFocalUnits->count(), 4);
  EXPECT_EQ(w.labelResizeFactor->buddy(), w.lineEditResizeFactor);

  auto texts = [](QMenu* menu) {
    QStringList list;
    for (QAction* action : menu->actions()) list << (action->isSeparator() ? "-" : action->text());
    return list;
  };
  QStringList bar;
  for (QAction* action : w.menubar->actions()) bar << action->text();
  EXPECT_EQ(bar, (QStringList{"Photos", "Selection", "Row"}));
  EXPECT_EQ(texts(w.menuPhotos), (QStringList{"Add Photos", "Import GPS", "Export GPS", "Import photo list", "-",
                                              "Remove All Photos", "Clear All Gps values", "Revert", "Other", "-",
                                              "Ok", "Cancel"}));
  EXPECT_EQ(texts(w.menuEdit),
            (QStringList{"Select All", "Select None", "Select rows by", "-", "Import GPS for Selected Rows",
                         "Remove Selected Rows", "Clear Selected-Row's Gps values", "-", "Clear Selected Cells",
                         "Edit Selected Cells"}));
  EXPECT_EQ(texts(w.menuRow), (QStringList{"Insert blank row of Gps", "Remove Gps values from current row",
                                           "Clear Gps values from current row", "-", "Remove current row"}));

  // The copy box switches the factor field.
  w.checkBoxCopyImages->setChecked(true);
  EXPECT_TRUE(w.lineEditResizeFactor->isEnabled());
  w.checkBoxCopyImages->setChecked(false);
  EXPECT_FALSE(w.lineEditResizeFactor->isEnabled());

  // Right clicks: on a cell the menu, below the last row none.
  w.resize(900, 1600);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QWidget* viewport = w.tableWidgetCameras->viewport();
  const QRect last = w.tableWidgetCameras->visualItemRect(w.tableWidgetCameras->item(9, 0));
  ASSERT_LT(last.bottom() + 20, viewport->height());
  // A right click below the last row leaves the context menu with no actions.
  QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, QPoint(last.center().x(), last.bottom() + 10));
  EXPECT_TRUE(w.contextMenu()->actions().isEmpty());
  // A right click on cell (9, 0) fills the menu with the cell and row commands, and the cell is
  // logged.
  QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, last.center());
  EXPECT_EQ(texts(w.contextMenu()),
            (QStringList{"Edit selected cell(s)", "Clear selected cell(s)", "-", "Delete selected rows",
                         "Delete current row", "Clear row of Non-image values", "Insert row of Non-image values",
                         "Delete row of Non-image values"}));
  EXPECT_TRUE(log.contains("INFO - Cell = 9, 0"));
  // The menu opened by the click is hidden so it does not stay up after the test.
  w.contextMenu()->hide();
}

}  // namespace
