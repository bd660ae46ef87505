#pragma once
// What the core services need of the application controller, and the one
// place where the controller registers itself.
//
// The controller (a higher layer) implements this interface and registers
// itself with setAppController() when it comes into being; tests register a
// fake. Background processes post their tasks to its background pool and put
// their progress bar into its main window's status bar; the batch step stores
// its process here and waits for the controller to delete it; the caller
// objects reach the current batch and layer through it.
//
// All calls except backgroundWorkerPool() are made on the GUI thread.

#include <QObject>

#include <memory>

class BackgroundProcess;
class QMainWindow;
class WorkerPool;

class AppController : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The pool that runs background-process tasks (one worker per hardware
  // thread, 4 when the count is unknown). Lives as long as the controller.
  virtual WorkerPool& backgroundWorkerPool() = 0;

  // The running step's process, null when no step runs.
  virtual BackgroundProcess* heldBackgroundProcess() const = 0;
  // Takes ownership of the new step's process (stored before it starts).
  virtual void holdBackgroundProcess(BackgroundProcess* process) = 0;
  // Keeps the event loop running until the held process has been deleted;
  // returns the success recorded by deleteBackgroundProcess (at once when
  // no process is held).
  virtual bool waitForBackgroundProcess() = 0;

  // The main window whose status bar shows the progress bar; null while
  // there is none (start-up, headless runs).
  virtual QMainWindow* mainWindowWidget() const = 0;

  // The current batch and layer (Qt objects whose slots are called by
  // name), null when there is none.
  virtual std::shared_ptr<QObject> currentBatchObject() const = 0;
  virtual std::shared_ptr<QObject> currentLayerObject() const = 0;

  // The last running step call (core/StepCall.h) has returned: a close of
  // the main window asked for meanwhile may be carried out now. Nothing by
  // default.
  virtual void stepCallsEnded() {}

 public slots:
  // Deletes the held process (connected queued to its finished(bool)
  // signal); records and returns the step's success, false when canceled.
  virtual bool deleteBackgroundProcess(bool canceled) = 0;
};

// Registers the controller (null withdraws it). The caller keeps ownership
// and withdraws it before destroying it.
void setAppController(AppController* controller);

// The registered controller, or null.
AppController* appController();
