/*
 * Tests the controller's host interfaces for layers, point clouds, the scene and batches. Each
 * test changes the controller's globals directly, then checks that the host reads the same state
 * or writes through to it. Most calls are also tried with null or missing input: no batch, no main
 * window, a null layer, or after the controller is reset. Signals are counted with Emissions, and
 * Qt actions and URL opening are checked through the Receiver's slots.
 */
#include "ControllerLayerTestSupport.h"
#include "controller/FolderViewer.h"
#include "core/testing/ScriptedPromptService.h"

#include "batch/Batch.h"
#include "batch/BatchHost.h"
#include "georef/GroundControl.h"
#include "georef/UtmFrame.h"
#include "layers/LayerModelHost.h"
#include "layers/results/LayerLines.h"
#include "pointcloud/LayerControlPoints.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudHost.h"
#include "products/SrtmGroundModel.h"
#include "scene/Scene.h"
#include "scene/SceneHost.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QMenu>
#include <QProgressDialog>
#include <QUrl>

#include <thread>

namespace {

// Fixture for every test here: the base fixture's temporary home and program folder, plus an
// installed program.
class ControllerHosts : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // Must follow the base SetUp, which creates the program folder this writes the marker and axis
    // model into.
    installProgram();
  }
};

// Counts its slot's calls; stands in for a layer's or the shell's receiver.
class Receiver : public QObject {
  Q_OBJECT

 public:
  // Raised by callSlot; read after QAction::trigger to see that the action reached its receiver.
  int calls = 0;
  // Filled by openUrl, which QDesktopServices calls by name once this object is registered as the
  // handler of "file" URLs.
  QList<QUrl> urls;

 public slots:
  void callSlot() { ++calls; }
  void openUrl(const QUrl& url) { urls.push_back(url); }
};

}  // namespace

TEST_F(ControllerHosts, LayerModelHost) {
  Globals* g = getGlobals();
  LayerModelHost& host = layerModelHost();
  EXPECT_EQ(host.binFolder(), g->binPath);
  host.setLastFolder(root() / "somewhere");
  EXPECT_EQ(g->lastFolder, root() / "somewhere");
  EXPECT_EQ(host.lastFolder(), root() / "somewhere");
  // No batches exist yet, so there is no current project folder.
  EXPECT_FALSE(host.currentBatchProjectFolder());
  g->batches = {std::make_shared<Batch>()};
  g->batches[0]->projectFolder = root() / "project";
  g->currentBatchIndex = 0;
  EXPECT_EQ(host.currentBatchProjectFolder(), root() / "project");
  // The batch a layer belongs to, whichever is current, for the
  // georeferenced files the layers write and the close question: the batch
  // whose result layer it is, else the one whose folder holds its file.
  ASSERT_TRUE(g->batches[0]->scene);
  const auto frame = std::make_shared<UtmFrame>(33, true);
  g->batches[0]->scene->setFrame(frame);
  auto other = std::make_shared<Batch>();
  other->projectFolder = root() / "other";
  g->batches.push_back(other);
  auto grid = std::make_shared<LayerPointCloud>(true, true, false, true);
  // This layer has no file name; it belongs to `other` only because it sits in that batch's
  // height-grid slot.
  other->mHeightGridLayer = grid;
  auto inFolder = std::make_shared<LayerPointCloud>(true, true, false, true);
  // This layer is in no slot; its file lies under the first batch's project folder, so that batch
  // owns it and reports that batch's frame.
  inFolder->setFilename(root() / "project" / "PointCloudsAndMeshes" / "Mesh.ply");
  auto stranger = std::make_shared<LayerPointCloud>(true, true, false, true);
  stranger->setFilename(root() / "elsewhere" / "cloud.ply");
  const std::optional<LayerOwningBatch> ofFolder = host.owningBatch(*inFolder);
  ASSERT_TRUE(ofFolder);
  EXPECT_EQ(ofFolder->projectFolder, root() / "project");
  EXPECT_EQ(ofFolder->frame, frame);
  const std::optional<LayerOwningBatch> ofSlot = host.owningBatch(*grid);
  ASSERT_TRUE(ofSlot);
  EXPECT_EQ(ofSlot->projectFolder, root() / "other");
  // No frame was set on `other`'s scene, so its owning-batch entry carries a null frame.
  EXPECT_EQ(ofSlot->frame, nullptr);
  // A file outside every project folder and a layer in no slot: no batch owns it.
  EXPECT_FALSE(host.owningBatch(*stranger));
  // Drops `other` again so the rest of the test sees the single current batch.
  g->batches.pop_back();

  EXPECT_FALSE(host.hasGlobalOffset());
  g->setGlobalOffset(Eigen::Vector3d(1, 2, 3));
  EXPECT_TRUE(host.hasGlobalOffset());
  EXPECT_EQ(host.globalOffset(), Eigen::Vector3d(1, 2, 3));
  g->savePlyBinary.set(false);
  // Follows the savePlyBinary setting, switched off on the line above.
  EXPECT_FALSE(host.binaryPly());

  host.addOpenRecentItem("/x/y.ply");
  EXPECT_EQ(g->openRecentFiles.back(), "/x/y.ply");

  std::vector<LineArrays> lines(1);
  lines[0].vertices->push_back(osg::Vec3(1, 2, 3));
  lines[0].vertices->push_back(osg::Vec3(4, 5, 6));
  host.createLinesLayer("drawn", lines);
  auto layer = std::dynamic_pointer_cast<LayerLines>(g->getCurrentLayer());
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->getName(), "drawn");
  ASSERT_EQ(host.linesOfLayer(layer.get()).size(), 1u);
  EXPECT_EQ(host.linesOfLayer(layer.get())[0].vertices->size(), 2u);
  // A null layer gives an empty list rather than failing.
  EXPECT_TRUE(host.linesOfLayer(nullptr).empty());

  // Until the controller holds a main camera, the host returns null.
  EXPECT_EQ(host.mainCameraGroup(), nullptr);
  osg::ref_ptr<osg::Camera> camera = new osg::Camera;
  g->mainCamera = camera;
  EXPECT_EQ(host.mainCameraGroup(), camera.get());

  Emissions selectionChanged(g, &Globals::selectionChanged);
  host.announceSelectionChanged();
  EXPECT_EQ(selectionChanged.count, 1);

  const BPath ply = writeAsciiPly(root() / "cloud.ply", {{1, 2, 3}});
  EXPECT_TRUE(host.openFile(ply, false, nullptr));
  EXPECT_EQ(g->getCurrentLayer()->getFilename(), ply);
  // The last recent-file entry is still the one added earlier, so this open does not change it.
  EXPECT_EQ(g->openRecentFiles.back(), "/x/y.ply");

  // Once the controller is released, openFile fails and there is no scene host.
  resetGlobalsForTests();  // withdrawn with the controller
  EXPECT_FALSE(layerModelHost().openFile(ply, false, nullptr));
  EXPECT_EQ(sceneHost(), nullptr);
}

TEST_F(ControllerHosts, PointCloudHost) {
  Globals* g = getGlobals();
  PointCloudHost& host = pointCloudHost();
  auto cloud = g->createPointCloudLayer("cloud", true, true);
  cloud->addVertex(osg::Vec3(1, 1, 1), false);
  EXPECT_EQ(host.layers(), g->layers);
  host.setGlobalOffset(Eigen::Vector3d(10, 0, 0));
  host.setGlobalOffset(Eigen::Vector3d(12, 0, 0));
  // Worked example: 1 − 10 = −9 at the first offset, then the change of 12 − 10 = 2 gives −11.
  EXPECT_EQ((*cloud->getVertices())[0], osg::Vec3(-11, 1, 1));  // by minus the first offset, then the change
  EXPECT_EQ(g->getGlobalOffset(), Eigen::Vector3d(12, 0, 0));

  host.addLayer(std::make_shared<LayerPointCloud>(true, true, false, true), false);
  EXPECT_EQ(g->layers.size(), 2u);
  // The added layer did not change the current layer index.
  EXPECT_EQ(g->currentLayerIndex, 0);
  EXPECT_FALSE(host.enableVertexBuffers());
  g->enableVertexBuffers.set(true);
  EXPECT_TRUE(host.enableVertexBuffers());
  EXPECT_TRUE(host.createPointCloudLayer("made", true, false)->isDynamic());
  g->offsetToOrigin.set(false);
  EXPECT_FALSE(host.offsetToOrigin());
  g->anisotropicFilteringLevel.set(4);
  EXPECT_EQ(host.anisotropicFilteringLevel(), 4.0f);

  EXPECT_EQ(host.currentBatch(), nullptr);
  EXPECT_EQ(host.currentCoordinateFrame(), nullptr);
  auto batch = std::make_shared<Batch>();
  g->batches = {batch};
  g->currentBatchIndex = 0;
  EXPECT_EQ(host.currentBatch(), static_cast<LayerBatch*>(batch.get()));
  // A fresh Batch may or may not have a control-point layer, so this is checked only when one
  // exists.
  if (batch->gcpLayer) {
    EXPECT_EQ(host.findBatchOwningLayer(batch->gcpLayer.get()), batch.get());
  }
  EXPECT_EQ(host.findBatchOwningLayer(cloud.get()), nullptr);
  // Only the batch's own control-point layer shows its current control point:
  // a point layer read from a file of the project's folder is no layer of it.
  batch->projectFolder = root() / "gcp-project";
  batch->gcpLayer = std::make_shared<LayerControlPoints>(batch.get());
  // Index 0 makes the first ground control point the current one, which only the batch's own layer
  // colours as current.
  batch->currentGcpIndex = 0;
  auto inFolder = std::make_shared<LayerPointCloud>(true, true, false, true);
  inFolder->setFilename(batch->projectFolder / "ControlPoints.ply");
  EXPECT_EQ(host.findBatchOwningLayer(batch->gcpLayer.get()), batch.get());
  EXPECT_EQ(host.findBatchOwningLayer(inFolder.get()), nullptr);
  GroundControl groundControl;
  groundControl.points = {GroundControlPoint({1, 2, 3}, "first", true)};
  batch->gcpLayer->updateFrom(groundControl);
  inFolder->updateFrom(groundControl);
  EXPECT_EQ((*batch->gcpLayer->getBackupColors())[0], osg::Vec4ub(255, 255, 0, 255));  // current: yellow
  EXPECT_EQ((*inFolder->getBackupColors())[0], osg::Vec4ub(0, 0, 255, 255));  // active, not marked: blue
  // Drops the control-point layer before the remaining checks.
  batch->gcpLayer.reset();

  EXPECT_FALSE(host.backgroundProcessRunning());
  auto* process = new BackgroundProcess;
  g->holdBackgroundProcess(process);
  EXPECT_TRUE(host.backgroundProcessRunning());
  // Released before the delete, so the controller never holds a pointer to a deleted process.
  g->holdBackgroundProcess(nullptr);
  delete process;

  // Menus and actions: a triggered action calls its receiver's slot.
  QMenu menu;
  Receiver receiver;
  QMenu* submenu = host.addSubMenu(&menu, "Colours");
  ASSERT_TRUE(submenu);
  EXPECT_EQ(submenu->title(), "Colours");
  EXPECT_EQ(menu.actions().size(), 1);
  // Without a parent menu, no submenu is made.
  EXPECT_EQ(host.addSubMenu(nullptr, "x"), nullptr);
  auto* action = qobject_cast<QAction*>(host.createAction(cloud.get(), "Red", "Colour red", &receiver,
                                                          SLOT(callSlot()), submenu));
  ASSERT_TRUE(action);
  // The action is parented to the layer passed in, so it is destroyed with that layer.
  EXPECT_EQ(action->parent(), cloud.get());
  EXPECT_EQ(action->statusTip(), "Colour red");
  EXPECT_EQ(action->toolTip(), "Colour red");
  EXPECT_EQ(submenu->actions(), QList<QAction*>{action});
  action->trigger();
  EXPECT_EQ(receiver.calls, 1);
  // Without a parent object, no action is created.
  EXPECT_EQ(host.createAction(nullptr, "x", "x", &receiver, SLOT(callSlot()), nullptr), nullptr);
}

TEST_F(ControllerHosts, SceneHost) {
  Globals* g = getGlobals();
  SceneHost* host = sceneHost();
  ASSERT_TRUE(host);
  // The offset is optional and stays empty until one is set.
  EXPECT_FALSE(host->worldOffset());
  g->setGlobalOffset(Eigen::Vector3d(5, 6, 7));
  EXPECT_EQ(host->worldOffset(), Eigen::Vector3d(5, 6, 7));
  EXPECT_TRUE(host->binaryPly());

  Emissions batchesChanged(g, &Globals::batchesChanged);
  Emissions errorsChanged(g, &Globals::reprojectionErrorsChanged);
  // From a worker: the layer is made on the GUI thread, which runs its
  // event loop until the worker is done.
  QEventLoop loop;
  // Calls the host from a thread other than the GUI thread, the way a running step does.
  std::thread worker([&] {
    host->showPointLayer("Join Points", {{1, 2, 3}, {4, 5, 6}});
    host->batchesChanged();
    host->reprojectionErrorsChanged();
    // Queued, so the loop quits only after the events the worker posted before it have been
    // handled.
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  // exec runs before join, so the GUI thread can run the work the worker hands it; join then only
  // reaps the worker.
  loop.exec();
  worker.join();
  ASSERT_EQ(g->layers.size(), 1u);
  auto layer = std::dynamic_pointer_cast<LayerPointCloud>(g->layers[0]);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->getName(), "Join Points");
  EXPECT_EQ(g->currentLayerIndex, 0);
  ASSERT_EQ(layer->getVertices()->size(), 2u);
  EXPECT_EQ((*layer->getVertices())[1], osg::Vec3(4, 5, 6));
  // The point layer shown from the scene is coloured black.
  EXPECT_EQ((*layer->getColors())[0], osg::Vec4ub(0, 0, 0, 255));
  EXPECT_EQ(batchesChanged.count, 1);
  EXPECT_EQ(errorsChanged.count, 1);
}

TEST_F(ControllerHosts, BatchHost) {
  Globals* g = getGlobals();
  BatchHost& host = batchHost();
  // With no main window attached, there is no receiver for the control-point view.
  EXPECT_EQ(host.gcpViewReceiver(), nullptr);
  host.showFolder(root());  // no main window: nothing
  // Without a window, the progress object shows nothing and is never cancelled.
  auto silent = host.showModalProgress("Copying", "Abort Copy", 10);
  silent->setValue(5);
  EXPECT_FALSE(silent->wasCanceled());

  // Attaches itself to the controller in its constructor and detaches in its destructor, so it
  // must outlive every host call that uses it.
  AttachedMainWindow window;
  host.setSideBarState(4);
  host.setCurrentLogFile(root() / "Logs" / "Log_1.txt");
  EXPECT_EQ(window.calls, (std::vector<std::string>{"setSideBarState 4",
                                                    "setCurrentLogFile " + (root() / "Logs" / "Log_1.txt").string()}));
  // With the window attached, the receiver is the recording window's own QMainWindow.
  EXPECT_EQ(host.gcpViewReceiver(), &window.window);
  {
    auto progress = host.showModalProgress("Copying", "Abort Copy", 10);
    progress->setValue(3);
    EXPECT_FALSE(progress->wasCanceled());
    // The progress dialog is a child of the main window, so it can be found there.
    auto* dialog = window.window.findChild<QProgressDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->labelText(), "Copying");
    EXPECT_EQ(dialog->maximum(), 10);
    EXPECT_EQ(dialog->value(), 3);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    dialog->cancel();
    EXPECT_TRUE(progress->wasCanceled());
  }
  // Once the progress object is destroyed at the end of the block, its dialog is gone from the
  // window.
  EXPECT_EQ(window.window.findChild<QProgressDialog*>(), nullptr);

  Receiver opener;
  std::filesystem::create_directories(root() / "results");
  // Sends "file" URLs to `opener` instead of a real file browser; it is unset right after, before
  // any other test can open a folder.
  QDesktopServices::setUrlHandler("file", &opener, "openUrl");
  host.showFolder(root() / "results");
  QDesktopServices::unsetUrlHandler("file");
  EXPECT_EQ(opener.urls, QList<QUrl>{QUrl::fromLocalFile(pathToQString(root() / "results"))});

  // Layers: removed by their owner, hidden, announced.
  auto cloud = g->createPointCloudLayer("cloud", true, true);
  auto other = g->createPointCloudLayer("other", true, true);
  // Connected after the two layers were created, so their creation signals are not counted.
  Emissions layersChanged(g, &Globals::layersChanged);
  host.hideAllLayersExcept(cloud);
  EXPECT_TRUE(cloud->isVisible());
  EXPECT_FALSE(other->isVisible());
  host.hideAllLayers();
  EXPECT_FALSE(cloud->isVisible());
  host.announceLayersChanged();
  // One emission each for the two hide calls and the announce call.
  EXPECT_EQ(layersChanged.count, 3);
  EXPECT_TRUE(host.removeLayer(std::shared_ptr<const void>(cloud)));
  EXPECT_EQ(g->layers, std::vector<std::shared_ptr<Layer>>{other});
  // The layer is gone now, so removing it again fails; so does removing a null pointer.
  EXPECT_FALSE(host.removeLayer(std::shared_ptr<const void>(cloud)));
  EXPECT_FALSE(host.removeLayer(nullptr));

  // Settings and batches as the controller holds them.
  g->sfmColorMode.set(2);
  EXPECT_EQ(host.tiePointDisplayType(), 2);
  g->showDensePointCloud.set(false);
  g->showGridPointCloud.set(false);
  EXPECT_FALSE(host.showDenseCloud());
  EXPECT_FALSE(host.showGrid());
  // The mesh setting was left at its default, which is on.
  EXPECT_TRUE(host.showMesh());
  EXPECT_EQ(host.srtmGroundModel(), g->srtmGroundModel.get());
  g->batches = {std::make_shared<Batch>()};
  EXPECT_EQ(host.batches(), g->batches);
  Emissions batchesChanged(g, &Globals::batchesChanged);
  Emissions errorsChanged(g, &Globals::reprojectionErrorsChanged);
  host.announceBatchesChanged();
  host.announceReprojectionErrorsChanged();
  EXPECT_EQ(batchesChanged.count, 1);
  EXPECT_EQ(errorsChanged.count, 1);

  // A close during a step closes the window once the step is over, from
  // the event loop after the step's code has returned.
  g->quitRequested = true;
  // Shown so that the close posted by checkForQuitting reaches the window's close handler.
  window.window.show();
  host.checkForQuitting();
  // The close is posted, not delivered at once, so nothing is closed before the events are
  // processed.
  EXPECT_EQ(window.window.acceptedCloses, 0);
  QCoreApplication::processEvents();
  // No background process is held, so the close handler accepts the close exactly once.
  EXPECT_EQ(window.window.acceptedCloses, 1);
}

// "Show Results Folder" on a desktop without a file browser, or before the
// folder exists: the user is told in the window, with the folder named.
TEST_F(ControllerHosts, ShowFolderTellsTheUserWhenItCanNot) {
  // One folder-showing situation: whether the folder exists, whether the browser starts, and the
  // warning expected.
  struct Case {
    const char* name;
    bool create;
    bool browserStarts;
    int opened;              // calls of the browser
    const char* textPart;    // of the warning box; empty: none
  };
  const Case cases[] = {
      {"shown", true, true, 1, ""},
      {"no program to show folders", true, false, 1, "No program to show folders was found"},
      {"not made yet", false, true, 0, "does not exist yet"},
  };
  AttachedMainWindow window;
  // The test swaps in its own folder opener; the saved one is restored after the loop.
  const std::function<bool(const QUrl&)> savedOpener = folderOpener();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BPath folder = root() / c.name / "results";
    // The "not made yet" case leaves the folder missing, so the browser is never called and the
    // user is warned instead.
    if (c.create) std::filesystem::create_directories(folder);
    QList<QUrl> urls;
    // Records each URL and reports start or failure as the case asks, without running a real
    // browser.
    folderOpener() = [&](const QUrl& url) {
      urls.push_back(url);
      return c.browserStarts;
    };
    ScriptedPromptService prompts;
    // An OK answer is queued only for cases that must show a warning box.
    if (*c.textPart != 0) prompts.answerQuestion(PromptButton::Ok);
    batchHost().showFolder(folder);
    EXPECT_EQ(urls.size(), c.opened);
    if (c.opened) {
      EXPECT_EQ(urls.front(), QUrl::fromLocalFile(pathToQString(folder)));
    }
    // An empty textPart, detected by its first character, means no warning box may appear.
    if (*c.textPart == 0) {
      EXPECT_TRUE(prompts.questions.empty());
      continue;
    }
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0].icon, PromptQuestion::Icon::Warning);
    // The warning must contain the case's text and the folder's path.
    EXPECT_TRUE(prompts.questions[0].text.contains(c.textPart)) << prompts.questions[0].text.toStdString();
    EXPECT_TRUE(prompts.questions[0].text.contains(pathToQString(folder))) << prompts.questions[0].text.toStdString();
  }
  // Restores the opener, so tests that run later use the program's own.
  folderOpener() = savedOpener;
}

#include "ControllerHostsTest.moc"
