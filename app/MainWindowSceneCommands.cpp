// The main window's short scene and control-point commands: forwarders to
// the current batch, the camera and control-point windows, the transform
// file, the images folder and the view commands.
#include "app/MainWindow.h"

#include "app/BatchDialogRequests.h"
#include "app/ShellExtensions.h"
#include "app/TreeView.h"
#include "app/ViewerWidget.h"
#include "batch/Batch.h"
#include "controller/FolderViewer.h"
#include "controller/Globals.h"
#include "core/Log.h"
#include "core/PromptService.h"
#include "core/StepCall.h"
#include "core/StringConversions.h"
#include "scene/GcpCameraView.h"

#include <QDir>
#include <QDockWidget>
#include <QStandardItemModel>

#include <osg/Camera>
#include <osg/Matrixd>
#include <osgGA/CameraManipulator>

#include <sstream>

namespace {

// Calls `command` on the current batch, held and as a step call
// (core/StepCall.h) until it returns; silently nothing without one.
template <class Command>
void forwardToCurrentBatch(Command command) {
  if (const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch()) {
    // The call object is declared after the held batch, so it is destroyed first: the step call
    // ends as soon as the command returns, and the batch is released only after that.
    const StepCall call;
    command(*batch);
  }
}

// Four rows, one per line, the entries of a row separated by blanks.
std::string matrixRowsText(const osg::Matrixd& matrix) {
  // Default stream formatting applies, with six significant digits, so the identity matrix gives
  // "1 0 0 0" on the first of four lines and 1/3 prints as 0.333333.
  std::ostringstream text;
  for (int row = 0; row < 4; ++row) {
    if (row > 0) text << '\n';
    for (int column = 0; column < 4; ++column) text << (column > 0 ? " " : "") << matrix(row, column);
  }
  return text.str();
}

// Connects the window's done() to `receiver`'s hide() when it has done().
void hideOnDone(QWidget* window, QWidget* receiver) {
  // The string-based connection is made only when the window's class declares done(); any other
  // window is left unconnected and stays open until closed by other means.
  if (window->metaObject()->indexOfSignal("done()") >= 0) QObject::connect(window, SIGNAL(done()), receiver, SLOT(hide()));
}

}  // namespace

void MainWindow::saveCurrentGcpViews() {
  // Like every forwarder below it, this does nothing, and logs nothing, when no batch is current.
  forwardToCurrentBatch([](Batch& batch) { batch.saveGcpViews(); });
}
void MainWindow::alignGcpHeight() {
  forwardToCurrentBatch([](Batch& batch) { batch.alignSceneHeightToGcp(); });
}
void MainWindow::alignGcp3D() {
  forwardToCurrentBatch([](Batch& batch) { batch.alignSceneToGcp(); });
}
void MainWindow::bundleAdjustUsingGcp() {
  forwardToCurrentBatch([](Batch& batch) { batch.bundleAdjustSceneUsingGcpAsk(); });
}
void MainWindow::saveCurrentScene() {
  forwardToCurrentBatch([](Batch& batch) { batch.saveScene(); });
}
void MainWindow::saveCurrentSceneAsk() {
  forwardToCurrentBatch([](Batch& batch) { batch.saveSceneAsk(); });
}
void MainWindow::revertCurrentScene() {
  forwardToCurrentBatch([](Batch& batch) { batch.revertSceneAsk(); });
}
void MainWindow::showReprojectionError() {
  forwardToCurrentBatch([](Batch& batch) { batch.showReprojectionError(); });
}
void MainWindow::pushPullFocalLength() {
  forwardToCurrentBatch([](Batch& batch) { batch.pushPullFocalLength(); });
}
void MainWindow::pushPullCameraHeight() {
  forwardToCurrentBatch([](Batch& batch) { batch.pushPullCameraHeight(); });
}
void MainWindow::pushPullGPSHeight() {
  forwardToCurrentBatch([](Batch& batch) { batch.pushPullGPSHeight(); });
}
void MainWindow::fixedFocalLengthBundleAdjust() {
  forwardToCurrentBatch([](Batch& batch) { batch.fixedFocalLengthBundleAdjust(); });
}
void MainWindow::saveBatchChanges() {
  forwardToCurrentBatch([](Batch& batch) { batch.saveChanges(); });
}

void MainWindow::showCurrentGcpViewValue() {
  const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (!batch) return;
  const GcpCameraView* view = batch->getCurrentGcpView();
  if (!view) return;
  // The projected point is copied before the current camera changes, and the centring uses it even
  // when the camera index is out of range.
  const double x = view->projectedPx.x();
  const double y = view->projectedPx.y();
  // Only an index from 0 to getNumPhotos()-1 is accepted: with 5 photos, camera 4 becomes current,
  // while camera 5 or -1 leaves the current camera unchanged.
  if (view->camera >= 0 && static_cast<size_t>(view->camera) < batch->getNumPhotos())
    getGlobals()->setCurrentCamera(view->camera);
  if (imageView) QMetaObject::invokeMethod(imageView, "centerOn", Q_ARG(qreal, x), Q_ARG(qreal, y));
}

void MainWindow::showCameraInfoView() {
  if (cameraWindow) {
    // Without a current batch it would show the photos of a closed project.
    if (!getGlobals()->getCurrentBatch()) {
      LOG_WARN("Must have a scene to open camera window");
      return;
    }
    // Edits still shown in the window go only after the user said so; a
    // window that keeps them stays on its batch.
    bool mayReset = true;
    // mayReset starts as true, so a window that does not declare mayDiscardEdits() is always
    // reset; one that returns false keeps its edits and its batch.
    if (cameraWindow->metaObject()->indexOfMethod("mayDiscardEdits()") >= 0)
      QMetaObject::invokeMethod(cameraWindow, "mayDiscardEdits", Q_RETURN_ARG(bool, mayReset));
    cameraWindow->show();
    cameraWindow->raise();
    cameraWindow->activateWindow();
    // The reset comes after show() and raise(), so the window is already visible when it reloads.
    if (mayReset && cameraWindow->metaObject()->indexOfSlot("reset()") >= 0)
      QMetaObject::invokeMethod(cameraWindow, "reset");
    return;
  }
  LOG_INFO("showCameraInfoView");
  const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (!batch) {
    LOG_WARN("Must have a scene to open camera window");
    return;
  }
  // Without a registered factory no camera window is made, and each later call tries again.
  if (!shellExtensions().createCameraWindow) return;
  cameraWindow = shellExtensions().createCameraWindow(this, batch);
  // A null result leaves cameraWindow empty, so the next call takes this creation path again.
  if (!cameraWindow) return;
  // The window is its own receiver, so done() only hides it, and the reuse branch above brings it
  // back.
  hideOnDone(cameraWindow, cameraWindow);
  cameraWindow->show();
  cameraWindow->raise();
  cameraWindow->activateWindow();
}

void MainWindow::showControlPointsWindow() {
  // As the camera window: never the points of a closed project.
  const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (!batch) {
    LOG_WARN("Must have a project to open control points window");
    return;
  }
  // The batch check above runs before this reuse, so an existing dock is never shown when no batch
  // is current.
  if (controlPointsDock) {
    if (controlPointsWindow && controlPointsWindow->metaObject()->indexOfSlot("reset()") >= 0)
      QMetaObject::invokeMethod(controlPointsWindow, "reset");
    controlPointsDock->show();
    return;
  }
  if (!shellExtensions().createControlPointsWindow) return;
  // The dock is made first because it becomes the parent of the control-points window.
  auto* dock = new QDockWidget(tr("Control Points"), this);
  dock->setAllowedAreas(Qt::AllDockWidgetAreas);
  dock->setFloating(true);
  QWidget* window = shellExtensions().createControlPointsWindow(dock, batch);
  if (!window) {
    // Deleting the dock keeps controlPointsDock null on failure, so the next call retries the
    // creation.
    delete dock;
    return;
  }
  controlPointsDock = dock;
  controlPointsWindow = window;
  dock->setWidget(window);
  if (window->metaObject()->indexOfSlot("updateTable()") >= 0) QMetaObject::invokeMethod(window, "updateTable");
  // done() hides the dock rather than the window, so the floating frame disappears along with its
  // content.
  hideOnDone(window, dock);
  dock->show();
}

void MainWindow::applyTransformFile() {
  const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (!batch) return;
  PromptService::OpenFileRequest request;
  request.caption = tr("Select Transform File");
  request.startPath = QDir::currentPath();
  request.filters = QStringList{QStringLiteral("Text file (*.txt)"), QStringLiteral("All files (*.*)")};
  const std::optional<QString> path = promptService().askOpenFileName(request);
  // Both a cancelled prompt (no value) and an empty path end the command without touching the
  // batch.
  if (!path || path->isEmpty()) return;
  batch->applyTransformFile(qStringToPath(*path));
}

void MainWindow::gotoImagesFolder() {
  const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (!batch) {
    LOG_WARN("No batch selected");
    return;
  }
  const BPath folder = batch->getImagesFolder();
  LOG_INFO("Opening images folder " << pathToQString(folder).toStdString());
  showFolderToUser(folder);
}

bool MainWindow::importGps() {
  const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  (void)batch;
  return false;
}

void MainWindow::rotateCameraToPositiveYAxis() {
  osg::ref_ptr<osg::Camera> camera;
  // When the camera can no longer be locked, nothing is logged or changed.
  if (!getGlobals()->mainCamera.lock(camera)) return;
  const osg::Matrixd view = camera->getViewMatrix();
  LOG_INFO("view matrix:\n" << matrixRowsText(view));
  // Under osg's row-vector convention a view-space point (x, y, z) maps to (-x, z, -y); for
  // example, (1, 2, 3) becomes (-1, 3, -2).
  const osg::Matrixd turn(-1, 0, 0, 0,  //
                          0, 0, -1, 0,  //
                          0, 1, 0, 0,   //
                          0, 0, 0, 1);
  // The product applies the current view first and the turn second.
  const osg::Matrixd turned = view * turn;
  LOG_INFO("view matrix2:\n" << matrixRowsText(turned));
  // setByInverseMatrix takes the turned view matrix itself. Without a manipulator, the view is
  // only redrawn and keeps its old placement.
  if (osgGA::CameraManipulator* manipulator = viewerWidget->getView()->getCameraManipulator())
    manipulator->setByInverseMatrix(turned);
  viewerWidget->update();
}

void MainWindow::update() {
  // Only the 3D viewer is redrawn; before it exists this does nothing.
  if (viewerWidget) viewerWidget->update();
}

void MainWindow::modifyGlobalOffset() {
  ModifyGlobalOffsetRequest request;
  // The dialog's outcome is not read here.
  promptService().askDialog(request);
}

void MainWindow::hideMainSideBars() {
  // projectsDock, filesDock and thumbnailDock must already exist; gpsInfoDock is the only dock
  // checked before use.
  projectsDock->hide();
  filesDock->hide();
  thumbnailDock->hide();
  if (gpsInfoDock) gpsInfoDock->show();
}
