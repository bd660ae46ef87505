// The workflow side bars of the main window: which side bar each state
// shows in "Current Task", and the two workflow entry points.
#include "app/MainWindow.h"

#include "app/BatchDialogRequests.h"
#include "app/ProjectStartSideBar.h"
#include "app/ShellExtensions.h"
#include "batch/Batch.h"
#include "controller/Globals.h"
#include "core/Log.h"
#include "core/PromptService.h"
#include "core/StepCall.h"
#include "scene/Scene.h"

#include <QDockWidget>
#include <QPointer>
#include <QTabWidget>

#include <filesystem>
#include <system_error>

namespace {

// Connects the side bar's signal `signalSignature` to the window's slot
// when the side bar has that signal (registered side bars of other
// libraries).
void connectSideBarSignal(QWidget* sideBar, const char* signalSignature, MainWindow* window,
                          const char* slotSignature) {
  const QByteArray signal = QMetaObject::normalizedSignature(signalSignature);
  if (sideBar->metaObject()->indexOfSignal(signal.constData()) < 0) return;
  QObject::connect(sideBar, QByteArray("2" + signal).constData(), window,
                   QByteArray("1" + QMetaObject::normalizedSignature(slotSignature)).constData());
}

// Releases a side bar that may still be delivering the signal of its own
// button: it is hidden and disconnected at once and deleted from the event
// loop, so nothing reaches it or through it after the switch.
void releaseSideBar(QWidget* widget) {
  QPointer<QWidget> guard(widget);
  if (!guard) return;
  guard->hide();
  for (QObject* child : guard->findChildren<QObject*>()) child->disconnect();
  guard->disconnect();
  guard->deleteLater();
}

bool sideBarNeedsBatch(int state) { return state != 2; }

}  // namespace

void MainWindow::setSideBarState(int state) {
  clearSideBar(state);
  QWidget* widget = nullptr;
  if (state >= 1 && state <= 6) {
    std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
    if (batch || !sideBarNeedsBatch(state)) {
      if (state == 1)
        widget = new ProjectStartSideBar(this, batch);
      else if (shellExtensions().createSideBar)
        widget = shellExtensions().createSideBar(state, this, state == 2 ? nullptr : batch);
    }
  }
  if (widget) {
    sideBar = std::shared_ptr<QWidget>(widget, releaseSideBar);
    sideBarDock->setWidget(widget);
    if (state == 4) {
      widget->setGeometry(0, 0, 10, 10);
      tabWidget->setCurrentIndex(0);
    } else if (state == 5) {
      connectSideBarSignal(widget, "done()", this, "doGridToSmoothMesh()");
    } else if (state == 6) {
      connectSideBarSignal(widget, "done()", this, "doOrthos()");
      connectSideBarSignal(widget, "redoMesh()", this, "doGridToSmoothMesh()");
    }
  }
  sideBarDock->setVisible(sideBar != nullptr);
}

void MainWindow::followCurrentBatch() {
  const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (batch == sideBarBatch.lock()) return;
  if (getGlobals()->heldBackgroundProcess()) return;
  std::error_code error;
  if (!batch || std::filesystem::exists(batch->getProjectFolder() / "Live", error)) {
    setSideBarState(0);
    return;
  }
  setSideBarState(batch->getDenseStage());
}

void MainWindow::gotoStartingSidebar() { setSideBarState(1); }
void MainWindow::gotoCheckSfmSidebar() { setSideBarState(2); }
void MainWindow::gotoGcpSidebar() { setSideBarState(3); }
void MainWindow::gotoMvsSidebar() { setSideBarState(4); }

void MainWindow::startProcessing() { runWorkflowStart(false); }
void MainWindow::resumeProcessing() { runWorkflowStart(true); }

void MainWindow::runWorkflowStart(bool restart) {
  const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (!batch) return;
  const StepCall call;
  if (!restart && !batch->checkPhotosBeforeProcessing()) return;
  BatchOptionsRequest request(batch);
  if (!promptService().askDialog(request)) return;
  // The steps read what was written: nothing starts on options or a scene
  // that are not on disk.
  if (!saveProjectAndSceneOrWarn(*batch, !restart)) return;
  // Only a chain that ran to its end goes on to the check of its scene; one
  // that failed (or was cancelled) leaves the side bar from which it was
  // started, so that its button is there to start it again.
  const int startedFrom = sideBarState;
  clearSideBar(0);
  if (restart) {
    batch->getScene()->setSfmDone(false);
  } else if (batch->copyPhotosPending && !batch->copyPhotosToProject()) {
    LOG_ERROR("Error copying files");
    setSideBarState(startedFrom);
    return;
  }
  const bool succeeded = batch->runSfmSteps(true);
  if (MainWindowHost* window = getGlobals()->attachedMainWindow())
    window->setSideBarState(succeeded ? 2 : startedFrom);
}
