#include "ControllerTestSupport.h"

#include "core/StepCall.h"
#include "core/testing/LogCapture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QStatusBar>
#include <QThread>

#include <atomic>
#include <functional>
#include <thread>

namespace {

class GlobalsMainThread : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
  }
};

// A GUI-thread object whose members record the thread they ran on; counts
// the queued calls that reach it.
class CallTarget : public QObject {
  Q_OBJECT

 public:
  std::atomic<int> calls{0};
  std::atomic<int> postedCalls{0};
  std::atomic<QThread*> ranOn{nullptr};
  int number = 0;
  QString text;

  CallTarget() { installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MetaCall) ++postedCalls;
    return false;
  }

 public slots:
  void record() {
    ranOn = QThread::currentThread();
    ++calls;
  }
  void recordArguments(int n, QString t) {
    number = n;
    text = std::move(t);
    record();
  }
};

// Runs `work` on a new thread while the GUI thread keeps delivering events,
// and returns when it has ended.
void runOnWorker(const std::function<void()>& work) {
  QEventLoop loop;
  std::thread worker([&] {
    work();
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
}

}  // namespace

TEST_F(GlobalsMainThread, BlockingCallsRunOnTheGuiThreadBeforeReturning) {
  Globals* g = getGlobals();
  QThread* gui = QCoreApplication::instance()->thread();

  {
    SCOPED_TRACE("from the GUI thread: direct, nothing posted");
    CallTarget target;
    g->callSlotInMainThreadBlocking(&target, "record");
    EXPECT_EQ(target.calls, 1);
    invokeMethodMainThreadBlocking(&target, "recordArguments", Q_ARG(int, 7), Q_ARG(QString, "seven"));
    EXPECT_EQ(target.calls, 2);
    EXPECT_EQ(target.number, 7);
    QCoreApplication::processEvents();
    EXPECT_EQ(target.calls, 2);
    EXPECT_EQ(target.postedCalls, 0);
  }
  {
    SCOPED_TRACE("from a worker: run on the GUI thread, returned after it ran");
    CallTarget target;
    int seenAfterFirst = -1;
    int seenAfterSecond = -1;
    QString textSeen;
    runOnWorker([&] {
      g->callSlotInMainThreadBlocking(&target, "record");
      seenAfterFirst = target.calls;
      invokeMethodMainThreadBlocking(&target, "recordArguments", Q_ARG(int, 3), Q_ARG(QString, "three"));
      seenAfterSecond = target.calls;
      textSeen = target.text;
    });
    EXPECT_EQ(seenAfterFirst, 1);
    EXPECT_EQ(seenAfterSecond, 2);
    EXPECT_EQ(textSeen, "three");
    EXPECT_EQ(target.ranOn, gui);
  }
  {
    SCOPED_TRACE("the controller's signals emitted from a worker");
    int batches = 0, errors = 0, selections = 0, layers = 0;
    QObject::connect(g, &Globals::batchesChanged, [&] { ++batches; });
    QObject::connect(g, &Globals::reprojectionErrorsChanged, [&] { ++errors; });
    QObject::connect(g, &Globals::selectionChanged, [&] { ++selections; });
    QObject::connect(g, &Globals::layersChanged, [&] { ++layers; });
    int batchesSeen = -1, errorsSeen = -1, selectionsSeen = -1;
    runOnWorker([&] {
      g->emitBatchesChangedBlocking();
      batchesSeen = batches;
      g->emitReprojectionErrorsChangedBlocking();
      errorsSeen = errors;
      g->emitSelectionChangedBlocking();
      selectionsSeen = selections;
    });
    EXPECT_EQ(batchesSeen, 1);
    EXPECT_EQ(errorsSeen, 1);
    EXPECT_EQ(selectionsSeen, 1);
    g->emitLayersChanged();
    EXPECT_EQ(layers, 1);
  }
}

TEST_F(GlobalsMainThread, TargetOfAnotherThreadIsRefused) {
  Globals* g = getGlobals();
  // The target belongs to another thread; the refusal looks at that alone, so
  // the thread need not run (nothing may reach it).
  QThread other;
  CallTarget target;
  target.moveToThread(&other);
  LogCapture log;
  g->callSlotInMainThreadBlocking(&target, "record");
  invokeMethodMainThreadBlocking(&target, "recordArguments", Q_ARG(int, 1), Q_ARG(QString, "x"));
  runOnWorker([&] { g->callSlotInMainThreadBlocking(&target, "record"); });
  EXPECT_EQ(target.calls, 0);
  EXPECT_EQ(target.postedCalls, 0);
  EXPECT_EQ(log.lines(),
            (QStringList{"WARN - callSlotInMainThreadBlocking: The object's thead is not the main thread! "
                         "Ignoring call record",
                         "WARN - invokeMethodMainThreadBlocking: The object's thead is not the main thread! "
                         "Ignoring call recordArguments",
                         "WARN - callSlotInMainThreadBlocking: The object's thead is not the main thread! "
                         "Ignoring call record"}));
}

TEST_F(GlobalsMainThread, DeletingAndWaitingForTheBackgroundProcess) {
  Globals* g = getGlobals();
  for (bool canceled : {true, false}) {
    SCOPED_TRACE(canceled ? "canceled" : "finished");
    auto* process = new BackgroundProcess;
    g->holdBackgroundProcess(process);
    QObject::connect(process, &BackgroundProcess::finished, g, &Globals::deleteBackgroundProcess,
                     Qt::QueuedConnection);
    LogCapture log;
    emit process->finished(canceled);  // as the last task does; the deletion arrives queued
    EXPECT_EQ(g->heldBackgroundProcess(), process);
    EXPECT_EQ(g->waitForBackgroundProcess(), !canceled);
    EXPECT_EQ(g->heldBackgroundProcess(), nullptr);
    EXPECT_EQ(g->lastBackgroundProcessSucceeded, !canceled);
    EXPECT_TRUE(log.contains("INFO - Deleting background process"));
    EXPECT_EQ(g->waitForBackgroundProcess(), !canceled);  // at once when none is held
  }
  {
    SCOPED_TRACE("nothing held");
    LogCapture log;
    EXPECT_FALSE(g->deleteBackgroundProcess(true));
    EXPECT_FALSE(g->lastBackgroundProcessSucceeded);
    EXPECT_TRUE(g->deleteBackgroundProcess(false));
    EXPECT_TRUE(g->lastBackgroundProcessSucceeded);
    EXPECT_EQ(log.lines(), (QStringList{"WARN - No background process to delete!",
                                        "WARN - No background process to delete!"}));
  }
}

TEST_F(GlobalsMainThread, QuittingAfterAStep) {
  Globals* g = getGlobals();
  g->checkForQuitting();  // nothing attached: nothing happens
  g->quit();
  AttachedMainWindow window;
  window.window.show();

  g->checkForQuitting();  // no close was asked
  QCoreApplication::processEvents();
  EXPECT_EQ(window.window.acceptedCloses, 0);

  auto* process = new BackgroundProcess;
  g->holdBackgroundProcess(process);
  window.window.close();  // during the step: refused, quitting asked, step canceled
  EXPECT_EQ(window.window.acceptedCloses, 0);
  EXPECT_TRUE(g->quitRequested);
  EXPECT_TRUE(process->isCanceled());
  EXPECT_TRUE(window.window.isVisible());

  // The step's code asks once its process has gone: the window closes from
  // the event loop once that code has returned, never inside it, and not
  // in a loop that code runs.
  {
    const StepCall step;
    EXPECT_FALSE(g->deleteBackgroundProcess(true));
    g->checkForQuitting();
    EXPECT_EQ(window.window.acceptedCloses, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.window.acceptedCloses, 0);
    EXPECT_TRUE(window.window.isVisible());
  }
  EXPECT_EQ(window.window.acceptedCloses, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(window.window.acceptedCloses, 1);
  EXPECT_FALSE(window.window.isVisible());

  window.window.show();
  g->checkForQuitting();  // the request stays
  QCoreApplication::processEvents();
  EXPECT_EQ(window.window.acceptedCloses, 2);
  window.window.show();
  g->quit();
  EXPECT_EQ(window.window.acceptedCloses, 3);
}

TEST_F(GlobalsMainThread, StatusBarProgressAndLogFile) {
  Globals* g = getGlobals();
  showStatusBarProgress(3, 10);  // no window: nothing, nothing posted
  clearStatusBarMessage();
  setCurrentLogFile("/tmp/x/Log_1.txt");

  AttachedMainWindow window;
  showStatusBarProgress(3, 10);
  EXPECT_EQ(window.window.statusBar()->currentMessage(), "3/10");
  clearStatusBarMessage();
  EXPECT_EQ(window.window.statusBar()->currentMessage(), "");

  QString seenFromWorker;
  runOnWorker([&] {
    showStatusBarProgress(4, 11);
    // Returned only when shown; read back through the GUI thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { seenFromWorker = window.window.statusBar()->currentMessage(); },
        Qt::BlockingQueuedConnection);
  });
  EXPECT_EQ(seenFromWorker, "4/11");

  setCurrentLogFile("/projects/a/Logs/Log_2.txt");
  EXPECT_EQ(window.calls, (std::vector<std::string>{"setCurrentLogFile /projects/a/Logs/Log_2.txt"}));

  g->mainWindow = nullptr;  // what the window's destructor does
  showStatusBarProgress(5, 12);
  EXPECT_EQ(window.window.statusBar()->currentMessage(), "4/11");
}

#include "GlobalsMainThreadTest.moc"
