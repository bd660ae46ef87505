#include "ControllerTestSupport.h"

#include "core/StepCall.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "pointcloud/LayerPointCloud.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QStatusBar>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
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

// Close All asked for while a step runs closes nothing and asks nothing
// until the step's process has gone and its code has returned; then it is
// the normal Close All (the save question, everything closed, the view
// re-centred) and the window stays. A close of the window due as well is
// carried out instead (the window's close handler closes all itself).
TEST_F(GlobalsMainThread, CloseAllAfterAStep) {
  Globals* g = getGlobals();
  struct Case {
    const char* name;
    bool stepCall;        // the step's code runs when asked
    bool processHeld;     // the step waits for its process when asked
    bool windowCloseToo;  // the window was closed during the step as well
  };
  const Case cases[] = {
      {"while the step's process runs", true, true, false},
      {"while the step's code runs, its process gone", true, false, false},
      {"while a process runs outside any step call", false, true, false},
      {"with a close of the window as well", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPromptService prompts;
    AttachedMainWindow window;
    window.window.show();
    std::weak_ptr<LayerPointCloud> layer;
    {
      auto added = std::make_shared<LayerPointCloud>(true, true, false, true);  // new, so modified
      layer = added;
      g->addLayer(added, true);
    }
    window.calls.clear();
    const auto called = [&](const std::string& call) {
      return std::count(window.calls.begin(), window.calls.end(), call);
    };
    if (!c.windowCloseToo) prompts.answerQuestion(PromptButton::No);
    {
      std::optional<StepCall> step;
      if (c.stepCall) step.emplace();
      if (c.processHeld) g->holdBackgroundProcess(new BackgroundProcess);
      g->closeAllWhenStepCallsEnd();
      if (c.windowCloseToo) g->closeWhenStepCallsEnd();
      QCoreApplication::processEvents();
      EXPECT_FALSE(layer.expired());
      if (c.processHeld) {
        EXPECT_FALSE(g->deleteBackgroundProcess(true));
        // Without a step call nothing else is left to end: the process's
        // end is what lets the Close All be carried out.
        if (c.stepCall) QCoreApplication::processEvents();
        EXPECT_FALSE(layer.expired());
      }
      EXPECT_TRUE(prompts.questions.empty());
      EXPECT_TRUE(window.calls.empty());
      EXPECT_EQ(window.window.acceptedCloses, 0);
    }
    // From the event loop once the step's code has returned (or its process
    // gone), not inside it.
    EXPECT_FALSE(layer.expired());
    QCoreApplication::processEvents();
    if (c.windowCloseToo) {
      EXPECT_EQ(window.window.acceptedCloses, 1);
      EXPECT_FALSE(window.window.isVisible());
      EXPECT_TRUE(prompts.questions.empty());
      EXPECT_TRUE(window.calls.empty());
      EXPECT_EQ(g->layers.size(), 1u);
    } else {
      EXPECT_EQ(window.window.acceptedCloses, 0);
      EXPECT_TRUE(window.window.isVisible());
      ASSERT_EQ(prompts.questions.size(), 1u);
      EXPECT_EQ(prompts.questions[0].title, "Save changes to layer?");
      EXPECT_TRUE(g->layers.empty());
      EXPECT_TRUE(layer.expired());
      EXPECT_EQ(called("setSideBarState 0"), 1);
      EXPECT_GE(called("recenter"), 1);
    }
    // Carried out once: nothing more is due.
    window.calls.clear();
    g->addLayer(std::make_shared<LayerPointCloud>(true, true, false, true), true);
    {
      const StepCall nextStep;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(g->layers.size(), c.windowCloseToo ? 2u : 1u);
    EXPECT_EQ(called("setSideBarState 0"), 0);
    EXPECT_EQ(window.window.acceptedCloses, c.windowCloseToo ? 1 : 0);
    // The next case starts with nothing open.
    for (size_t i = 0; i < g->layers.size(); ++i) prompts.answerQuestion(PromptButton::No);
    ASSERT_TRUE(g->closeAll());
  }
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
