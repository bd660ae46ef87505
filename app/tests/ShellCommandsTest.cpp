// The main window's scene, control-point, live-flight, export and remote
// dense commands offscreen, with registered stand-ins for the windows and
// the live view of other libraries and scripted answers.
#include "app/MainWindow.h"

#include "app/BatchDialogRequests.h"
#include "app/ShellExtensions.h"
#include "app/TreeView.h"
#include "app/ViewerWidget.h"
#include "app/tests/AppTestSupport.h"
#include "batch/Batch.h"
#include "batch/MvsWorkFolders.h"
#include "camera/Bounds.h"
#include "camera/ImageFile.h"
#include "camera/WorldFile.h"
#include "controller/UserSettings.h"
#include "core/Configuration.h"
#include "core/FileUtils.h"
#include "core/testing/ScriptedPromptService.h"
#include "pointcloud/LayerPointCloud.h"
#include "scene/GcpCameraView.h"
#include "scene/Scene.h"

#include <QApplication>
#include <QDockWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include <osg/Camera>
#include <osgGA/CameraManipulator>

namespace {

// A registered camera window: records the batch current at each reset.
class StandInCameraWindow : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  // Each reset appends the batch that is current at that moment, read from the globals, so the
  // vector is the history of resets in call order; creating the window adds nothing to it.
  std::vector<Batch*> resets;

 public slots:
  void reset() { resets.push_back(getGlobals()->getCurrentBatch().get()); }
};

// A registered photo view recording where it was centred.
class StandInPhotoView : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  // One entry per centerOn call, in call order, so an empty vector proves that nothing was
  // centred.
  std::vector<QPointF> centres;

 public slots:
  // Stores the coordinates exactly as received, so a check can compare them with an observation's
  // projected pixel position, as with (12.5, 40) below.
  void centerOn(qreal x, qreal y) { centres.emplace_back(x, y); }
};

// A registered live model recording what reaches the receiver (the model
// ends every message with CR LF).
class RecordingLiveModel : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // Each message gets CR LF appended on arrival, so an empty message is recorded as just "\r\n".
  QStringList sent;
  // Counts calls to refreshFootprintLayers, which the live-view test expects to reach exactly 1
  // after two createLiveView calls.
  int refreshes = 0;

 public slots:
  void sendNmeaMessage(QString message) { sent << message + QStringLiteral("\r\n"); }
  void refreshFootprintLayers() { ++refreshes; }
};

class ShellCommandsTest : public ShellTest {
 protected:
  // Puts the process-wide shell extensions and the remote dense runner settings back to their
  // defaults before the base teardown, so factories registered here, which capture this test's
  // locals by reference, cannot be called by a later test.
  void TearDown() override {
    shellExtensions() = ShellExtensions();
    remoteDenseRunnerSettings() = MvsRunnerSettings();
    ShellTest::TearDown();
  }
};

}  // namespace

TEST_F(ShellCommandsTest, CameraWindowIsMadeOnceAndResetFromTheBatchCurrentThen) {
  std::vector<StandInCameraWindow*> made;
  // The factory ignores the batch it is given and records each window it makes, so made.size()
  // counts creations and made[0] is the one window being reused.
  shellExtensions().createCameraWindow = [&](QWidget* parent, std::shared_ptr<Batch>) -> QWidget* {
    made.push_back(new StandInCameraWindow(parent));
    return made.back();
  };
  MainWindow& window = makeWindow();
  // Counts the INFO lines for the command: 1 after the refused call, 2 after the call that creates
  // the window, and still 2 after the call that reuses it.
  const auto infoLines = [&] { return logViewLines(window).count("INFO - showCameraInfoView"); };

  window.showCameraInfoView();  // no batch: tried again next time
  EXPECT_EQ(infoLines(), 1);
  EXPECT_TRUE(logViewLines(window).contains("WARN - Must have a scene to open camera window"));
  EXPECT_TRUE(made.empty());
  // The control-point window names itself and what it lacks.
  window.showControlPointsWindow();
  EXPECT_EQ(logViewLines(window).last(), "WARN - Must have a project to open control points window");
  // Still 1: refusing the control-point window does not log the camera window's warning again.
  EXPECT_EQ(logViewLines(window).count("WARN - Must have a scene to open camera window"), 1);
  EXPECT_EQ(window.controlPointsDock, nullptr);

  const std::shared_ptr<Batch> first = newBatch("first");
  ASSERT_NE(first, nullptr);
  window.showCameraInfoView();
  EXPECT_EQ(infoLines(), 2);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(window.cameraWindow, made[0]);
  EXPECT_FALSE(made[0]->isHidden());
  // Hidden here so that the next call's isHidden check proves that reuse shows the window again.
  made[0]->hide();

  const std::shared_ptr<Batch> second = newBatch("second");
  ASSERT_NE(second, nullptr);
  window.showCameraInfoView();
  EXPECT_EQ(infoLines(), 2);
  EXPECT_EQ(made.size(), 1u);
  EXPECT_FALSE(made[0]->isHidden());
  // Only the second batch appears: the first batch went to creation, not to a reset.
  EXPECT_EQ(made[0]->resets, std::vector<Batch*>{second.get()});

  // Without a registered control-point window nothing is created.
  window.showControlPointsWindow();
  EXPECT_EQ(window.controlPointsDock, nullptr);

  // With no project open (Close All) the window is not shown again: it
  // would show the photos of a closed project.
  made[0]->hide();
  ASSERT_TRUE(getGlobals()->closeAll());
  window.showCameraInfoView();
  EXPECT_TRUE(made[0]->isHidden());
  // Still one reset: with no scene the window is neither reset nor shown, and the warning count
  // rises to 2.
  EXPECT_EQ(made[0]->resets.size(), 1u);
  EXPECT_EQ(logViewLines(window).count("WARN - Must have a scene to open camera window"), 2);
}

// The batch panel follows the controller: each batch made by New Batch or
// opened from its file stays current through the panel's rebuilds (which
// clear the rows the view showed), and the camera window is reset on it.
TEST_F(ShellCommandsTest, MadeAndOpenedBatchesStayCurrentThroughThePanelRebuilds) {
  // Answers queued on it are consumed by the dialogs in the order they are opened.
  ScriptedPromptService prompts;
  std::vector<Batch*> createdOn;
  StandInCameraWindow* cameraWindow = nullptr;
  // Keeps the batch the window was created on, and the latest window made, for cameraWindowBatch
  // below.
  shellExtensions().createCameraWindow = [&](QWidget* parent, std::shared_ptr<Batch> batch) -> QWidget* {
    createdOn.push_back(batch.get());
    cameraWindow = new StandInCameraWindow(parent);
    return cameraWindow;
  };
  MainWindow& window = makeWindow();
  Globals* g = getGlobals();
  // The batch the camera window was made or last reset on.
  const auto cameraWindowBatch = [&]() -> Batch* {
    if (!cameraWindow) return nullptr;
    // A window that has never been reset still reports the batch it was created on.
    return cameraWindow->resets.empty() ? createdOn.back() : cameraWindow->resets.back();
  };
  // Checks that every view of "current" agrees: the globals' index and pointer, the row selected
  // in the batch tree, and the batch the camera window was last given. The log must also contain
  // no "Active batch index" line.
  const auto expectCurrent = [&](int index) {
    ASSERT_LT(size_t(index), g->batches.size());
    EXPECT_EQ(g->currentBatchIndex, index);
    EXPECT_EQ(g->getCurrentBatch(), g->batches[size_t(index)]);
    EXPECT_EQ(window.batchView->currentIndex(), window.batchModel->index(index, 0));
    EXPECT_EQ(cameraWindowBatch(), g->batches[size_t(index)].get());
    EXPECT_FALSE(logViewLines(window).join('\n').contains("Active batch index"));
  };

  const char* const names[] = {"a", "b", "c"};
  for (int made = 0; made < 3; ++made) {
    SCOPED_TRACE(std::string("New Batch ") + names[made]);
    // Fills in the folder of the next New Batch dialog, one folder per name under home(), and
    // returning true accepts it.
    prompts.answerDialog<NewBatchRequest>([&](NewBatchRequest& request) {
      request.batchFolder = home() / names[made];
      return true;
    });
    window.newBatchFile();
    ASSERT_EQ(g->batches.size(), size_t(made + 1));
    expectCurrent(made);
    // A later rebuild (as after the camera window's Ok) keeps it.
    g->emitBatchesChangedBlocking();
    expectCurrent(made);
  }
  // The camera window is created only once, on batch "a"; batches "b" and "c" reach it through
  // resets, which expectCurrent already checked.
  EXPECT_EQ(createdOn, std::vector<Batch*>{g->batches[0].get()});

  // Closing all clears the in-memory list; the project files written in each folder stay on disk
  // and are opened again below.
  ASSERT_TRUE(g->closeAll());
  ASSERT_TRUE(g->batches.empty());
  for (int opened = 0; opened < 3; ++opened) {
    SCOPED_TRACE(std::string("opened ") + names[opened]);
    // Answers the next open-file dialog with the project file in the folder created above for this
    // name.
    prompts.answerOpenFileName(pathToQString(home() / names[opened] / "Project.pelimbra"));
    window.openBatchFile();
    ASSERT_EQ(g->batches.size(), size_t(opened + 1));
    expectCurrent(opened);
    g->emitBatchesChangedBlocking();
    expectCurrent(opened);
  }

  // A current photo of a batch that is not the last stays current too.
  g->batches[1]->scene->cameras().resize(4);
  g->setCurrentBatchAndCamera(1, 2);
  g->emitBatchesChangedBlocking();
  EXPECT_EQ(g->currentBatchIndex, 1);
  EXPECT_EQ(g->currentCameraIndex, 2);
  // The selected row is photo row 2 nested under batch row 1, not a top-level row.
  EXPECT_EQ(window.batchView->currentIndex(), window.batchModel->index(2, 0, window.batchModel->index(1, 0)));
}

TEST_F(ShellCommandsTest, ControlPointObservationLayerRowImagesFolderAndRotation) {
  shellExtensions().createImageView = [](QWidget* parent) { return new StandInPhotoView(parent); };
  MainWindow& window = makeWindow();
  // The cast yields null unless the window built its image view with the registered factory.
  auto* photoView = qobject_cast<StandInPhotoView*>(window.imageView);
  ASSERT_NE(photoView, nullptr);
  Globals* g = getGlobals();

  window.gotoImagesFolder();
  EXPECT_EQ(logViewLines(window).last(), "WARN - No batch selected");
  window.showCurrentGcpViewValue();  // no batch
  EXPECT_TRUE(photoView->centres.empty());

  const std::shared_ptr<Batch> batch = newBatch("gcp");
  ASSERT_NE(batch, nullptr);
  // A batch that has just been created has nothing for importGps to work on, so it returns false.
  EXPECT_FALSE(window.importGps());
  window.showCurrentGcpViewValue();  // no current observation (-1)
  EXPECT_TRUE(photoView->centres.empty());

  // An observation of a photo the batch does not have: centred, the
  // current photo unchanged.
  GcpCameraView view;
  // Photo 7 does not exist in a batch with no photos, yet the view is still centred on the
  // projected pixel.
  view.camera = 7;
  view.projectedPx = Eigen::Vector2d(12.5, 40);
  batch->gcpCameraViews = {view};
  batch->currentGcpViewIndex = 0;
  const int currentBefore = g->currentCameraIndex;
  window.showCurrentGcpViewValue();
  ASSERT_EQ(photoView->centres.size(), 1u);
  EXPECT_EQ(photoView->centres[0], QPointF(12.5, 40));
  EXPECT_EQ(g->currentCameraIndex, currentBefore);

  // Row -1 clears the layer panel's current item.
  writeColouredPly(home() / "a.ply", sixColouredPoints());
  ASSERT_TRUE(g->openFile(home() / "a.ply", false));
  window.updateCurrentLayerDisplay(0);
  EXPECT_TRUE(window.layerView->currentIndex().isValid());
  window.updateCurrentLayerDisplay(-1);
  EXPECT_FALSE(window.layerView->currentIndex().isValid());

  // The main camera looking from (-1, -2, -3) along its axes.
  osg::Camera* camera = window.viewerWidget->getView()->getCamera();
  // A translation of (1, 2, 3) puts the eye at (-1, -2, -3), and the log shows it as the last
  // matrix row, "1 2 3 1".
  camera->setViewMatrix(osg::Matrixd::translate(1, 2, 3));
  const int before = logViewLines(window).size();
  window.rotateCameraToPositiveYAxis();
  const QStringList added = logViewLines(window).mid(before);
  // Each matrix is logged as a header line followed by four rows; the second matrix is the one
  // left after the rotation.
  EXPECT_EQ(added, (QStringList{"INFO - view matrix:", "1 0 0 0", "0 1 0 0", "0 0 1 0", "1 2 3 1",
                                "INFO - view matrix2:", "-1 0 0 0", "0 0 -1 0", "0 1 0 0", "-1 3 -2 1"}));
}

TEST_F(ShellCommandsTest, LiveViewStartUpFileAndReceiverMessages) {
  ScriptedPromptService prompts;
  std::vector<RecordingLiveModel*> models;
  int maps = 0;
  // A single model is expected however many times the view is created; the widget factory only
  // counts map windows.
  shellExtensions().createLiveViewModel = [&](QObject* parent, std::shared_ptr<Batch>) -> QObject* {
    models.push_back(new RecordingLiveModel(parent));
    return models.back();
  };
  shellExtensions().createLiveViewWidget = [&](QObject*, QWidget* parent) -> QWidget* {
    ++maps;
    return new QWidget(parent);
  };
  MainWindow& window = makeWindow();

  // Dismisses the refusal question shown while no batch exists.
  prompts.answerQuestion(PromptButton::Ok);
  window.createLiveView();
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Must open a batch");
  EXPECT_EQ(prompts.questions[0].text, "You must open/create a batch before you can create a live view");
  EXPECT_TRUE(models.empty());
  window.sendNmeaMessage();  // no live view: nothing asked
  window.enableBin95Message();

  ASSERT_NE(newBatch("live"), nullptr);
  window.createLiveView();
  window.createLiveView();  // one more map window on the same model
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(maps, 2);
  // Both calls together refresh the footprint layers only once.
  EXPECT_EQ(models[0]->refreshes, 1);
  EXPECT_EQ(window.tabWidget->count(), 3);
  EXPECT_EQ(window.tabWidget->tabText(2), "Live");
  EXPECT_EQ(window.tabWidget->currentIndex(), 2);
  ASSERT_NE(window.gpsInfoDock, nullptr);
  EXPECT_TRUE(window.gpsInfoDock->isHidden());
  // The footprint dock occurs exactly once among the window's docks, so the second call did not
  // add another.
  EXPECT_EQ(window.findChildren<QDockWidget*>(QString()).count(window.footprintDock), 1);

  // A cancelled prompt sends nothing, an empty answer sends an empty message (recorded as "\r\n"),
  // and enableBin95Message sends its fixed command.
  prompts.cancelText();
  window.sendNmeaMessage();
  prompts.answerText(QString());
  window.sendNmeaMessage();
  window.enableBin95Message();
  EXPECT_EQ(models[0]->sent, (QStringList{"\r\n", "$JBIN,95,1\r\n"}));
  EXPECT_EQ(prompts.textRequests.at(0).title, "Nmea Message");
  EXPECT_EQ(prompts.textRequests.at(0).label, "Message");

  // The start-up file: No keeps it, Yes stores the choice with
  // backslashes, Yes and Cancel clears it.
  const auto stored = [] { return openUserSettings()->value("GpsStartupFile").toString(); };
  openUserSettings()->setValue("GpsStartupFile", "C:\\gps\\old.txt");
  prompts.answerQuestion(PromptButton::No);
  window.setGpsStartupCommandsFile();
  EXPECT_EQ(stored(), "C:\\gps\\old.txt");
  // The question shows the current file on its own line, between the two line breaks.
  EXPECT_EQ(prompts.questions.back().text, "Current file: \nC:\\gps\\old.txt\nWould you like to change it?");
  prompts.answerQuestion(PromptButton::Yes);
  prompts.answerOpenFileName("/data/gps/start.txt");
  window.setGpsStartupCommandsFile();
  // Each forward slash of the chosen path is stored as a backslash: "/data/gps/start.txt" becomes
  // "\data\gps\start.txt".
  EXPECT_EQ(stored(), "\\data\\gps\\start.txt");
  EXPECT_EQ(prompts.openFileRequests.back().caption, "Select GPS startup command file");
  prompts.answerQuestion(PromptButton::Yes);
  // Answering Yes and then cancelling the file dialog stores an empty string; it does not keep the
  // old value.
  prompts.cancelOpenFileName();
  window.setGpsStartupCommandsFile();
  EXPECT_EQ(stored(), "");
}

// The textured export refuses for want of a summary ortho (or a mesh to drape
// it over) before it asks for a size; with both it offers 8192.
TEST_F(ShellCommandsTest, TexturedExportRefusesBeforeAskingAndOffers8192) {
  ScriptedPromptService prompts;
  MainWindow& window = makeWindow();
  window.exportObj();  // no batch: nothing asked
  EXPECT_TRUE(prompts.itemRequests.empty());
  const std::shared_ptr<Batch> batch = newBatch("export");
  ASSERT_NE(batch, nullptr);
  // Turns the summary ortho option on and writes a 100 x 60 three-channel image, plus a .tfw world
  // file beside it built from the 0..100 by 0..60 bounds.
  const auto writeSummary = [&] {
    batch->options.output.do_summary_ortho = true;
    ASSERT_TRUE(ensureDirectoryExists(batch->getSummaryOrthoFile().parent_path()));
    ASSERT_TRUE(writeImageFile(batch->getSummaryOrthoFile(), cv::Mat(60, 100, CV_8UC3, cv::Scalar(30, 120, 200))));
    Bounds bounds;
    bounds.minX = 0, bounds.minY = 0, bounds.maxX = 100, bounds.maxY = 60, bounds.valid = true;
    WorldFile world;
    world.setFromBounds(bounds, 1, 1, true);
    ASSERT_TRUE(world.write(BPath(batch->getSummaryOrthoFile()).replace_extension(".tfw")));
  };
  // A three-vertex layer at height 5 spanning the same bounds serves as the final mesh.
  const auto giveMesh = [&] {
    batch->mFinalMeshLayer = std::make_shared<LayerPointCloud>(true, true, false, true);
    batch->mFinalMeshLayer->setVertices(std::vector<Eigen::Vector3d>{{0, 0, 5}, {100, 0, 5}, {100, 60, 5}});
  };
  // The same refusal is logged when the summary ortho exists but the mesh is missing.
  const QString refusal = "ERROR - Can not create textured .obj file. You need to render a Summary ortho first.";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool asked;
  };
  // The cases build on each other because the batch persists between them: SummaryAndMesh only
  // adds the mesh, and relies on the summary written by the case before it.
  const std::vector<Case> cases = {
      {"NoSummaryOrtho", [] {}, false},
      {"SummaryWithoutMesh", writeSummary, false},
      {"SummaryAndMesh", giveMesh, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // Cleared so that each case counts only its own size question.
    prompts.itemRequests.clear();
    // The cancel answer is queued only when the question is expected, so a case that asks nothing
    // does not leave it behind for the next case.
    if (c.asked) prompts.cancelItem();
    const int before = logViewLines(window).size();
    window.exportObj();
    const QStringList lines = logViewLines(window).mid(before);
    ASSERT_EQ(prompts.itemRequests.size(), c.asked ? 1u : 0u);
    EXPECT_EQ(lines.count(refusal), c.asked ? 0 : 1);
    if (c.asked) {
      const ItemRequest& asked = prompts.itemRequests[0];
      EXPECT_EQ(asked.title, "Max texture size");
      EXPECT_EQ(asked.label, "Max size");
      ASSERT_GE(asked.current, 0);
      // The item offered as current must be "8192", whichever position it holds in the list.
      EXPECT_EQ(asked.items[asked.current], "8192");
      EXPECT_FALSE(lines.contains("INFO - Creating obj"));  // cancelled: nothing made
    }
  }
  // The size chosen reaches the batch.
  prompts.answerItem("8192");
  window.exportObj();
  EXPECT_TRUE(logViewLines(window).contains("INFO - Creating obj"));
}

TEST_F(ShellCommandsTest, RemoteDenseHelperWorksInTheNamedFolderAndCancelsWhileWaiting) {
  ScriptedPromptService prompts;
  const BPath project = home() / "other";
  ASSERT_TRUE(ensureDirectoryExists(project));
  {
    // The work folder follows the stem of this dense file name, project/mvs/Other, instead of the
    // default DensePointCloud folder checked at the end.
    Configuration options;
    options.mvs.DensePointCloudFile = BPath("PointCloudsAndMeshes") / "Other.ply";
    ASSERT_TRUE(options.saveYaml(project / "Project.pelimbra"));
  }
  // A 10 ms preparation poll keeps the helper's waiting loop short.
  remoteDenseRunnerSettings().preparationPoll = std::chrono::milliseconds(10);
  MainWindow& window = makeWindow();
  prompts.cancelOpenFileName();
  window.remoteDensePointCloudHelper();  // cancelled file dialog: nothing

  prompts.answerOpenFileName(pathToQString(project / "Project.pelimbra"));
  bool cancelled = false;
  // The timer can only fire while the blocking helper call runs an event loop. Once a progress
  // dialog exists and the log reports waiting for the main process, it clicks Cancel; the
  // cancelled flag makes sure it clicks only once.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (cancelled) return;
    auto* dialog = window.findChild<QProgressDialog*>();
    if (!dialog || !logViewLines(window).join('\n').contains("Waiting for main process")) return;
    cancelled = true;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
      if (button->text() == "Cancel") button->click();
  });
  poll.start(5);
  window.remoteDensePointCloudHelper();
  poll.stop();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(prompts.openFileRequests.at(0).caption, "Select Batch File");
  EXPECT_TRUE(logViewLines(window).join('\n').contains(pathToQString(project / "mvs" / "Other")));
  EXPECT_FALSE(pathExists(project / "mvs" / "DensePointCloud"));
}

// Cancel while a part's matcher runs: the dialog stays, says that it stops
// and keeps the main window blocked until the runner has ended; Escape and
// closing it change nothing meanwhile.
TEST_F(ShellCommandsTest, RemoteDenseHelperDialogStaysUntilTheRunningPartEnds) {
  ScriptedPromptService prompts;
  const BPath project = home() / "shared";
  const BPath work = project / "mvs" / "DensePointCloud";
  // Creates part folder 1 and a folders_all_made entry inside the default work folder before the
  // helper starts.
  ASSERT_TRUE(ensureDirectoryExists(mvsPartFolder(work, 1)));
  ASSERT_TRUE(ensureDirectoryExists(work / "folders_all_made"));
  ASSERT_TRUE(Configuration().saveYaml(project / "Project.pelimbra"));
  // A matcher that runs until the test lets it end.
  const BPath started = home() / "matcher started";
  const BPath release = home() / "matcher released";
  const BPath matcher = home() / "matcher.sh";
  {
    // The script touches "started", waits in 0.02 s steps until "released" exists, and then exits
    // with status 1; that failure produces the "Error running external command" line checked at
    // the end.
    std::ofstream script(matcher);
    script << "#!/bin/sh\ntouch '" << started.string() << "'\nwhile [ ! -e '" << release.string()
           << "' ]; do sleep 0.02; done\nexit 1\n";
  }
  // Gives the owner read, write and execute rights so the script can be run as the matcher.
  std::filesystem::permissions(matcher, std::filesystem::perms::owner_all);
  remoteDenseRunnerSettings().matcher = matcher;
  MainWindow& window = makeWindow();
  prompts.answerOpenFileName(pathToQString(project / "Project.pelimbra"));

  // Running: wait until the matcher has started and then click Cancel. Stopping: five timer ticks,
  // each checking the dialog and then trying to dismiss it, after which the release file is
  // written. Released: the timer does nothing more.
  enum class Stage { Running, Stopping, Released };
  Stage stage = Stage::Running;
  int stoppingLooks = 0;
  QStringList faults;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = window.findChild<QProgressDialog*>();
    if (!dialog || stage == Stage::Released) return;
    QPushButton* cancel = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
      if (button->text() == "Cancel") cancel = button;
    if (stage == Stage::Running) {
      if (!pathExists(started) || !cancel) return;
      cancel->click();
      stage = Stage::Stopping;
      return;
    }
    // Problems are collected instead of asserted inside the callback, and are all reported
    // together after the helper returns.
    if (!dialog->isVisible()) faults << "hidden while the matcher runs";
    if (!dialog->labelText().startsWith("Stopping")) faults << "says " + dialog->labelText();
    if (cancel && cancel->isEnabled()) faults << "Cancel still enabled";
    if (QApplication::activeModalWidget() != dialog) faults << "not modal";
    // Reject stands for Escape, and close for closing the window; the next tick checks that the
    // dialog is still visible and modal.
    dialog->reject();
    dialog->close();
    if (++stoppingLooks == 5) {
      std::ofstream(release) << "go";
      stage = Stage::Released;
    }
  });
  poll.start(5);
  window.remoteDensePointCloudHelper();
  poll.stop();
  EXPECT_EQ(stage, Stage::Released);
  EXPECT_TRUE(faults.isEmpty()) << faults.join("; ").toStdString();
  // Once the runner has ended, no progress dialog is left among the window's children.
  EXPECT_EQ(window.findChild<QProgressDialog*>(), nullptr);
  const QString log = logViewLines(window).join('\n');
  EXPECT_TRUE(log.contains("INFO - Remote dense point cloud helper: stopping after the running part"));
  EXPECT_TRUE(log.contains("ERROR - Error running external command"));
}

#include "ShellCommandsTest.moc"
