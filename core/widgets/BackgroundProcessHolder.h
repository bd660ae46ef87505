#pragma once
// The controller's hold on the one running background process: storing it,
// deleting it when its finished signal arrives, and waiting for that.
//
// The controller keeps one holder and forwards heldBackgroundProcess,
// holdBackgroundProcess, deleteBackgroundProcess and waitForBackgroundProcess
// to it. GUI thread only.

#include <QObject>

class BackgroundProcess;

class BackgroundProcessHolder : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // Deletes a process still held.
  ~BackgroundProcessHolder() override;

  BackgroundProcess* process() const { return process_; }

  // Takes ownership of a new step's process (null clears without deleting).
  void hold(BackgroundProcess* process) { process_ = process; }

  // With a held process: logs "Deleting background process" (INFO), deletes
  // it and clears the hold; without one logs "No background process to
  // delete!" (WARN). Records and returns the step's success: not canceled,
  // and no task of the deleted process failed.
  bool deleteProcess(bool canceled);

  // Runs a local event loop (no busy wait) until the held process has been
  // deleted, then returns the recorded success; at once when none is held.
  bool waitForProcess();

  // The success recorded by the last deleteProcess (true before any).
  bool lastSuccess() const { return success_; }

 signals:
  void processDeleted();

 private:
  BackgroundProcess* process_ = nullptr;
  bool success_ = true;
};
