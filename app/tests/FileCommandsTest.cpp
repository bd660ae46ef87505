// The main window's file commands and its closing, offscreen, with the
// controller, real layer files and scripted answers.
#include "app/MainWindow.h"

#include "app/BatchDialogRequests.h"
#include "app/TreeView.h"
#include "app/tests/AppTestSupport.h"
#include "app/tests/LayerPanelTestSupport.h"
#include "batch/Batch.h"
#include "batch/testing/SharedFlight.h"
#include "core/WorkerPool.h"
#include "core/testing/HeldWorkers.h"
#include "core/testing/ScriptedPromptService.h"
#include "pointcloud/LasFile.h"
#include "scene/Scene.h"

#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QMenu>
#include <QMimeData>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Counts the re-centrings of the view.
class CountingWindow : public MainWindow {
 public:
  int recentres = 0;
  using MainWindow::dragEnterEvent;
  using MainWindow::dropEvent;
  void recenter() override {
    ++recentres;
    MainWindow::recenter();
  }
  int acceptedCloses = 0;

 protected:
  void closeEvent(QCloseEvent* event) override {
    MainWindow::closeEvent(event);
    if (event->isAccepted()) ++acceptedCloses;
  }
};

class FileCommandsTest : public ShellTest {
 protected:
  void TearDown() override {
    window_.reset();
    ShellTest::TearDown();
  }
  CountingWindow& window() {
    if (!window_) window_ = std::make_unique<CountingWindow>();
    return *window_;
  }
  BPath ply(const std::string& name) const {
    const BPath file = home() / name;
    writeColouredPly(file, sixColouredPoints());
    return file;
  }
  void drop(const std::vector<BPath>& files) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const BPath& file : files) urls << QUrl::fromLocalFile(pathToQString(file));
    data->setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    window().dragEnterEvent(&enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    window().dropEvent(&event);
    delete data;
  }

  // A copy of the shared flight's project opened by the controller; null
  // (after a failure) when it cannot be.
  Batch* openFlightCopy() {
    EXPECT_FALSE(sharedFlightProject().empty()) << sharedFlightError();
    const BPath project = home() / "flight";
    if (!copyProjectFolder(sharedFlightProject(), project)) {
      ADD_FAILURE() << "cannot copy the flight to " << project;
      return nullptr;
    }
    return getGlobals()->openBatchYmlFile(project / "Project.pelimbra");
  }

  std::unique_ptr<CountingWindow> window_;
};

}  // namespace

TEST_F(FileCommandsTest, OpenLayerRecentresForTheFirstAndMakesTheNewOneCurrent) {
  ScriptedPromptService prompts;
  CountingWindow& w = window();
  Globals* g = getGlobals();
  prompts.answerOpenFileName(pathToQString(ply("a.ply")));
  w.openFile();
  EXPECT_EQ(w.recentres, 1);
  EXPECT_EQ(g->layers.size(), 1u);
  EXPECT_EQ(g->currentLayerIndex, 0);
  ASSERT_EQ(prompts.openFileRequests.size(), 1u);
  const PromptService::OpenFileRequest& request = prompts.openFileRequests[0];
  EXPECT_EQ(request.caption, "Open Layer");
  ASSERT_EQ(request.filters.size(), 18);
  EXPECT_EQ(request.filters[0],
            "All known File types (*.Pelimbra *.ply *.obj *.dxf *.xyz *.xyzrgb *.las *.laz *.MivuLines *.line "
            "*.mfl *.patch *.csv *.txt *.pos *.nmea *.navcsv)");
  EXPECT_EQ(request.filters[9], "Mivu lines file(*.MivuLines)");
  EXPECT_EQ(request.filters[17], "Mivu Navigation Files (*.navcsv)");

  prompts.answerOpenFileName(pathToQString(ply("b.ply")));
  g->setCurrentLayer(0);
  w.openFile();
  EXPECT_EQ(w.recentres, 1);
  EXPECT_EQ(g->currentLayerIndex, 1);
  EXPECT_EQ(w.layerView->currentIndex().row(), 1);

  // Cancel and a file that does not open change nothing.
  prompts.cancelOpenFileName();
  prompts.answerOpenFileName(pathToQString(home() / "missing.ply"));
  g->setCurrentLayer(0);
  w.openFile();
  w.openFile();
  EXPECT_EQ(g->layers.size(), 2u);
  EXPECT_EQ(g->currentLayerIndex, 0);
}

// A LAZ file is refused; the user learns why in the window, whether it was
// chosen in the Open dialog or dropped. A LAS file under the same points opens.
TEST_F(FileCommandsTest, LazFileIsRefusedWithAMessage) {
  ScriptedPromptService prompts;
  CountingWindow& w = window();
  Globals* g = getGlobals();
  const BPath las = home() / "points.las";
  ASSERT_TRUE(writeLasFile(las, std::vector<Eigen::Vector3d>{{1, 2, 3}, {4, 5, 6}}, nullptr, nullptr));
  // The point format byte with the compression bit, as LAZ writers mark it.
  std::string bytes;
  {
    std::ifstream in(las, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(bytes.size(), 104u);
  bytes[104] = char(bytes[104] | 0x80);
  const BPath laz = home() / "points.laz";
  std::ofstream(laz, std::ios::binary) << bytes;

  struct Case {
    const char* name;
    std::function<void()> open;
  };
  const std::vector<Case> cases = {
      {"Open dialog",
       [&] {
         prompts.answerOpenFileName(pathToQString(laz));
         w.openFile();
       }},
      {"dropped", [&] { drop({laz}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts.questions.clear();
    prompts.answerQuestion(PromptButton::Ok);
    c.open();
    EXPECT_TRUE(g->layers.empty());
    ASSERT_EQ(prompts.questions.size(), 1u);
    const PromptQuestion& box = prompts.questions[0];
    EXPECT_EQ(box.icon, PromptQuestion::Icon::Warning);
    EXPECT_EQ(box.title, "Open Layer");
    EXPECT_TRUE(box.text.contains(pathToQString(laz))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("LAZ")) << box.text.toStdString();
  }

  prompts.questions.clear();
  prompts.answerOpenFileName(pathToQString(las));
  w.openFile();
  EXPECT_EQ(g->layers.size(), 1u);
  EXPECT_TRUE(prompts.questions.empty());
}

TEST_F(FileCommandsTest, DroppedFiles) {
  CountingWindow& w = window();
  Globals* g = getGlobals();
  const BPath first = ply("first.ply");
  ASSERT_TRUE(g->openFile(first));
  g->setCurrentLayer(0);
  // Of three files only the second opens: it becomes current.
  drop({home() / "none1.ply", ply("second.ply"), home() / "none2.ply"});
  EXPECT_EQ(g->layers.size(), 2u);
  EXPECT_EQ(g->currentLayerIndex, 1);
  EXPECT_EQ(w.recentres, 0);  // not the first layer
  // Nothing opens: nothing changes.
  g->setCurrentLayer(0);
  drop({home() / "none3.ply"});
  EXPECT_EQ(g->layers.size(), 2u);
  EXPECT_EQ(g->currentLayerIndex, 0);
  // The first layer by drop re-centres.
  ASSERT_TRUE(g->removeLayers({0, 1}));
  const int before = w.recentres;
  drop({first});
  EXPECT_EQ(w.recentres, before + 1);
}

TEST_F(FileCommandsTest, RecentFilesNewestFirstAndReopened) {
  CountingWindow& w = window();
  Globals* g = getGlobals();
  w.recentFilesMenu = new QMenu(&w);
  g->clearOpenRecent();
  std::vector<QString> files;
  for (int i = 0; i < 5; ++i) {
    files.push_back(pathToQString(ply("r" + std::to_string(i) + ".ply")));
    g->addOpenRecentItem(files.back());
  }
  auto texts = [&w] {
    QStringList list;
    for (QAction* action : w.recentFilesMenu->actions()) list << (action->isSeparator() ? "-" : action->text());
    return list;
  };
  EXPECT_EQ(texts(), (QStringList{files[4], files[3], files[2], files[1], files[0], "-", "Clear list"}));
  EXPECT_EQ(w.recentFilesMenu->actions()[0]->toolTip(), files[4]);

  w.recentFilesMenu->actions()[3]->trigger();  // files[1]
  EXPECT_TRUE(logViewLines(w).contains("INFO - Open recent: " + files[1]));
  EXPECT_EQ(g->layers.size(), 1u);
  EXPECT_EQ(texts(), (QStringList{files[1], files[4], files[3], files[2], files[0], "-", "Clear list"}));

  w.recentFilesMenu->actions().back()->trigger();
  EXPECT_EQ(texts(), (QStringList{"-", "Clear list"}));
}

TEST_F(FileCommandsTest, StartFolderOfOpenLayer) {
  ScriptedPromptService prompts;
  CountingWindow& w = window();
  Globals* g = getGlobals();
  auto startFolder = [&] {
    prompts.cancelOpenFileName();
    w.openFile();
    return prompts.openFileRequests.back().startPath;
  };
  g->projectBaseFolder = BPath();
  EXPECT_EQ(startFolder(), QDir::currentPath());
  g->projectBaseFolder = home() / "Projects";
  EXPECT_EQ(startFolder(), pathToQString(home() / "Projects"));
  ASSERT_TRUE(g->createBatchFolder(home() / "Projects" / "Job", BPath()));
  auto layer = std::make_shared<PanelTestLayer>();
  layer->setName("relative name");
  g->addLayer(layer, true);
  EXPECT_EQ(startFolder(), pathToQString(home() / "Projects" / "Job"));
  layer->setName(pathToQString(home() / "clouds" / "c.ply"));
  EXPECT_EQ(startFolder(), pathToQString(home() / "clouds" / "c.ply"));
}

TEST_F(FileCommandsTest, BatchCommandsWithoutAndWithABatch) {
  ScriptedPromptService prompts;
  CountingWindow& w = window();
  Globals* g = getGlobals();
  w.saveBatchFileAs();
  EXPECT_TRUE(prompts.saveFileRequests.empty());
  EXPECT_TRUE(logViewLines(w).contains("INFO - No batch selected"));

  // The batch dialogs are asked by name; cancelled, nothing happens.
  prompts.cancelDialog();
  w.newBatchFile();
  EXPECT_TRUE(g->batches.empty());
  prompts.answerDialog<NewBatchRequest>([this](NewBatchRequest& request) {
    request.batchFolder = home() / "Made";
    return true;
  });
  w.newBatchFile();
  ASSERT_EQ(g->batches.size(), 1u);
  EXPECT_TRUE(logViewLines(w).contains("INFO - Accepted: " + pathToQString(home() / "Made")));
  EXPECT_EQ(w.sideBarState, 1);

  prompts.answerSaveFileName(pathToQString(home() / "copy.yml"), "Yaml File (*.yml)");
  w.saveBatchFileAs();
  EXPECT_EQ(prompts.saveFileRequests.back().caption, "Save Config Parameters As");
  EXPECT_TRUE(std::filesystem::exists(home() / "copy.yml"));

  std::filesystem::remove(home() / "Made" / "Project.pelimbra");
  prompts.cancelDialog();
  w.editBatchOptions();
  EXPECT_FALSE(std::filesystem::exists(home() / "Made" / "Project.pelimbra"));
  prompts.answerDialog<BatchOptionsRequest>([&](BatchOptionsRequest& request) {
    EXPECT_EQ(request.batch, g->getCurrentBatch());
    return true;
  });
  w.editBatchOptions();
  EXPECT_TRUE(std::filesystem::exists(home() / "Made" / "Project.pelimbra"));
  EXPECT_EQ(prompts.dialogNames, (QStringList{"NewBatchDialog", "NewBatchDialog", "BatchOptionsDialog",
                                                       "BatchOptionsDialog"}));

  // The project file goes to the desktop's editor after the note.
  std::vector<QUrl> opened;
  auto previous = projectFileOpener();
  projectFileOpener() = [&](const QUrl& url) {
    opened.push_back(url);
    return true;
  };
  prompts.answerQuestion(PromptButton::Ok);
  w.editBatchSettings();
  projectFileOpener() = previous;
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toLocalFile(), pathToQString(home() / "Made" / "Project.pelimbra"));
  EXPECT_EQ(prompts.questions.back().title, "Info");
}

// Close All that does not close everything (the question cancelled, or a
// layer whose save fails) leaves the window as it was: the layers, the view
// and the side bar.
TEST_F(FileCommandsTest, CloseAllThatStopsLeavesTheWindowAsItWas) {
  ScriptedPromptService prompts;
  CountingWindow& w = window();
  Globals* g = getGlobals();
  auto layer = std::make_shared<PanelTestLayer>();
  layer->modified = true;
  // A file in a format this layer cannot write: Yes fails to save it.
  layer->setFilename(home() / "kept.layer");
  g->addLayer(layer, true);
  for (const PromptButton answer : {PromptButton::Cancel, PromptButton::Yes}) {
    SCOPED_TRACE(answer == PromptButton::Cancel ? "cancelled" : "the save fails");
    w.sideBarState = 3;
    prompts.answerQuestion(answer);
    w.closeAll();
    EXPECT_EQ(g->layers.size(), 1u);
    EXPECT_EQ(w.recentres, 0);
    EXPECT_EQ(w.sideBarState, 3);
    EXPECT_TRUE(layer->isModified());
  }

  // Closing the window asks too; Cancel keeps it open.
  w.show();
  prompts.answerQuestion(PromptButton::Cancel);
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  layer->modified = false;
  EXPECT_TRUE(w.close());
}

TEST_F(FileCommandsTest, ClosingDuringDetectionWaitsForTheStep) {
  CountingWindow& w = window();
  Globals* g = getGlobals();
  Batch* batch = openFlightCopy();
  ASSERT_NE(batch, nullptr);

  // Every worker of the controller's pool is held until the user's part is
  // done, so the step's tasks wait in the queue and its process cannot end
  // before the poll has found it. A process is held only from just before
  // the step's tasks are queued until its wait has ended, and nothing runs
  // the event loop in between: the poll finds it while the step waits.
  WorkerPool& pool = g->backgroundWorkerPool();
  HeldWorkers held(pool, int(pool.size()));

  // Once the step runs: "Close All" and the close wait for it, nothing
  // closes and the window stays open.
  bool asked = false;
  bool closedAtOnce = true;
  size_t batchesAfterCloseAll = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (asked || !g->heldBackgroundProcess()) return;
    asked = true;
    w.closeAll();
    batchesAfterCloseAll = g->batches.size();
    closedAtOnce = w.close();
    held.release();
  });
  poll.start(0);
  batch->doFeatureDetection();
  poll.stop();
  ASSERT_TRUE(asked);
  EXPECT_EQ(batchesAfterCloseAll, 1u);
  EXPECT_FALSE(closedAtOnce);
  EXPECT_TRUE(logViewLines(w).contains("INFO - Have to cancel background process first"));
  // The step ended; the controller carries out the close asked for from the
  // event loop, once the step's code has returned.
  EXPECT_EQ(g->heldBackgroundProcess(), nullptr);
  EXPECT_TRUE(g->quitRequested);
  EXPECT_EQ(w.acceptedCloses, 0);
  EXPECT_EQ(g->batches.size(), 1u);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.acceptedCloses, 1);
  EXPECT_TRUE(g->batches.empty());
}

// A close asked during a step and cancelled at the save question once the
// step has returned is forgotten: the end of the next step closes nothing
// and asks nothing. The same for Close All.
TEST_F(FileCommandsTest, ACloseCancelledAtTheQuestionIsForgotten) {
  CountingWindow& w = window();
  Globals* g = getGlobals();
  Batch* batch = openFlightCopy();
  ASSERT_NE(batch, nullptr);
  batch->getScene()->setModified(true);  // closing asks about the scene
  WorkerPool& pool = g->backgroundWorkerPool();
  for (const bool closeAll : {false, true}) {
    SCOPED_TRACE(closeAll ? "Close All" : "closing the window");
    std::filesystem::remove_all(batch->getFeaturesFolder());  // the detection has its work again
    ScriptedPromptService prompts;
    // The first detection is held at its work while the user asks; the
    // second runs to its end (or finds the features done).
    for (const bool first : {true, false}) {
      HeldWorkers held(pool, first ? int(pool.size()) : 0);
      bool asked = false;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (asked || !first || !g->heldBackgroundProcess()) return;
        asked = true;
        if (closeAll)
          w.closeAll();
        else
          EXPECT_FALSE(w.close());
        held.release();
      });
      poll.start(0);
      batch->doFeatureDetection();
      poll.stop();
      EXPECT_EQ(asked, first);
      if (first) {
        // The close comes once the step has returned; the user cancels it.
        prompts.answerQuestion(PromptButton::Cancel);
        QCoreApplication::processEvents();
        ASSERT_EQ(prompts.questions.size(), 1u);
        EXPECT_EQ(prompts.questions[0].title, "Save changes to batch?");
      }
      QCoreApplication::processEvents();
      EXPECT_EQ(w.acceptedCloses, 0);
      EXPECT_FALSE(g->quitRequested);
      ASSERT_EQ(g->batches.size(), 1u);
      EXPECT_EQ(prompts.questions.size(), 1u);
    }
  }
}
