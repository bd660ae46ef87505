#pragma once
// The progress and cancel handle that every processing step body receives.
//
// A step reports coarse progress (one photo, tile or block per increment) and
// polls isCanceled() between such steps; when it sees a cancel it stops early
// and leaves its inputs untouched. The running background process implements
// it; tests pass a small stack-only fake.
//
// Bodies may call every operation from any worker thread, concurrently.
// The handle is never owned or deleted through this interface, hence the
// protected non-virtual destructor.

class TaskProgress {
 public:
  // Sets the progress maximum (the number of steps the body will count).
  virtual void setMaximum(int maximum) = 0;
  // Counts one finished step. Never ends the running process, even at the maximum.
  virtual void increment() = 0;
  // Sets the progress value directly (for bodies that count themselves).
  virtual void setProgress(int value) = 0;
  // True once the user asked to cancel; stays true.
  virtual bool isCanceled() const = 0;
  // True while the process that hands out this handle runs.
  virtual bool isRunning() const = 0;

 protected:
  TaskProgress() = default;
  TaskProgress(const TaskProgress&) = default;
  TaskProgress& operator=(const TaskProgress&) = default;
  ~TaskProgress() = default;
};
