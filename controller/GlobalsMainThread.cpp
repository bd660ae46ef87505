#include "controller/Globals.h"

#include "controller/MainWindowHost.h"
#include "core/Log.h"
#include "core/StepCall.h"
#include "layers/ViewFrameRequest.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMetaObject>
#include <QStatusBar>
#include <QThread>

namespace {

bool livesInGuiThread(const QObject* object) {
  const QCoreApplication* application = QCoreApplication::instance();
  return object && application && object->thread() == application->thread();
}

// Direct on the GUI thread (posting nothing); from any other thread the call
// is posted to the GUI thread and the caller sleeps until it has run.
Qt::ConnectionType blockingCallType() {
  return QThread::currentThread() == QCoreApplication::instance()->thread() ? Qt::AutoConnection
                                                                             : Qt::BlockingQueuedConnection;
}

}  // namespace

void Globals::callSlotInMainThreadBlocking(QObject* object, const char* member) {
  if (!livesInGuiThread(object)) {
    LOG_WARN("callSlotInMainThreadBlocking: The object's thead is not the main thread! Ignoring call " << member);
    return;
  }
  QMetaObject::invokeMethod(object, member, blockingCallType());
}

void invokeMethodMainThreadBlocking(QObject* object, const char* member, QGenericArgument val0,
                                    QGenericArgument val1, QGenericArgument val2, QGenericArgument val3,
                                    QGenericArgument val4, QGenericArgument val5, QGenericArgument val6,
                                    QGenericArgument val7, QGenericArgument val8, QGenericArgument val9) {
  if (!livesInGuiThread(object)) {
    LOG_WARN("invokeMethodMainThreadBlocking: The object's thead is not the main thread! Ignoring call " << member);
    return;
  }
  QMetaObject::invokeMethod(object, member, blockingCallType(), val0, val1, val2, val3, val4, val5, val6, val7,
                            val8, val9);
}

void Globals::emitBatchesChangedBlocking() { callSlotInMainThreadBlocking(this, "batchesChanged"); }

void Globals::emitReprojectionErrorsChangedBlocking() {
  callSlotInMainThreadBlocking(this, "reprojectionErrorsChanged");
}

void Globals::emitSelectionChangedBlocking() { callSlotInMainThreadBlocking(this, "selectionChanged"); }

void Globals::emitLayersChanged() { emit layersChanged(); }

bool Globals::deleteBackgroundProcess(bool canceled) {
  lastBackgroundProcessSucceeded = processHolder_.deleteProcess(canceled);
  // A process held outside any step call ends no step call when it goes.
  if (closeDue_ || closeAllDue_) queueCloseAttempt();
  // A step's results may have changed layers without a signal.
  requestViewFrame();
  return lastBackgroundProcessSucceeded;
}

bool Globals::waitForBackgroundProcess() {
  processHolder_.waitForProcess();
  return lastBackgroundProcessSucceeded;
}

void Globals::checkForQuitting() {
  if (quitRequested) closeWhenStepCallsEnd();
}

void Globals::closeWhenStepCallsEnd() {
  if (!mainWindowWidget()) return;
  closeDue_ = true;
  queueCloseAttempt();
}

void Globals::closeAllWhenStepCallsEnd() {
  if (!mainWindowWidget()) return;
  closeAllDue_ = true;
  queueCloseAttempt();
}

void Globals::stepCallsEnded() {
  if (closeDue_ || closeAllDue_) queueCloseAttempt();
}

// Queued, never at once: the step that asks is still running when it asks,
// and a close destroys its batch. The attempt runs from the event loop after
// the code that queued it has returned, or in a loop that code runs (a
// question, the next step's wait), where the step calls are still running
// and the attempt waits for the end of the last one.
void Globals::queueCloseAttempt() {
  if (closeAttemptQueued_) return;
  closeAttemptQueued_ = true;
  QMetaObject::invokeMethod(this, &Globals::attemptDueClose, Qt::QueuedConnection);
}

void Globals::attemptDueClose() {
  closeAttemptQueued_ = false;
  // A held process belongs to a step call that has yet to end (or, without
  // one, its step's checkForQuitting comes after the process has gone).
  if ((!closeDue_ && !closeAllDue_) || isStepCallRunning() || heldBackgroundProcess()) return;
  if (closeDue_) {
    // The window's close handler closes everything itself.
    closeDue_ = false;
    closeAllDue_ = false;
    if (QMainWindow* window = mainWindowWidget()) window->close();
    return;
  }
  closeAllDue_ = false;
  if (!closeAll()) return;
  if (MainWindowHost* window = attachedMainWindow()) window->recenter();
}

void Globals::quit() {
  if (QMainWindow* window = mainWindowWidget()) window->close();
}

// The window is looked at again on the GUI thread: it may have gone while
// the call travelled, and its status bar is a widget, which only the GUI
// thread touches.
void Globals::showStatusBarText(QString text) {
  if (QMainWindow* window = mainWindowWidget()) window->statusBar()->showMessage(text, 0);
}

void Globals::clearStatusBarText() {
  if (QMainWindow* window = mainWindowWidget()) window->statusBar()->clearMessage();
}

void showStatusBarProgress(int done, int total) {
  Globals* globals = getGlobals();
  if (!globals->attachedMainWindow()) return;
  const QString text = QStringLiteral("%1/%2").arg(done).arg(total);
  invokeMethodMainThreadBlocking(globals, "showStatusBarText", Q_ARG(QString, text));
}

void clearStatusBarMessage() {
  Globals* globals = getGlobals();
  if (!globals->attachedMainWindow()) return;
  invokeMethodMainThreadBlocking(globals, "clearStatusBarText");
}

void setCurrentLogFile(const BPath& path) {
  if (MainWindowHost* window = getGlobals()->attachedMainWindow()) window->setCurrentLogFile(path);
}
