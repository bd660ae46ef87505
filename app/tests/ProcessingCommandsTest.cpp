// The main window's processing commands and workflow side bars offscreen:
// the step slots on no batch, on a busy controller and on the synthetic
// flight, the Processing menu's cancel entry, the side-bar states and the
// workflow's start and resume.
#include "app/MainWindow.h"

#include "app/BatchDialogRequests.h"
#include "app/ProjectStartSideBar.h"
#include "app/ShellExtensions.h"
#include "app/tests/AppTestSupport.h"
#include "batch/Batch.h"
#include "batch/testing/SharedFlight.h"
#include "camera/SceneCamera.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/widgets/BackgroundProcess.h"
#include "layers/Layer.h"
#include "layers/results/LayerCameras.h"
#include "layers/results/LayerFeaturePoints.h"
#include "scene/Scene.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

int countLines(const QStringList& lines, const QString& text) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); }));
}

// A registered side bar with the signals of the mesh and ortho side bars
// and a button that raises done().
class StandInSideBar : public QLabel {
  Q_OBJECT

 public:
  StandInSideBar(int state, QWidget* parent) : QLabel(QString::number(state), parent) {
    button = new QPushButton(QStringLiteral("Create"), this);
    connect(button, &QPushButton::clicked, this, &StandInSideBar::done);
  }
  QPushButton* button = nullptr;

 signals:
  void done();
  void redoMesh();
};

class ProcessingCommandsTest : public ShellTest {
 protected:
  void TearDown() override {
    shellExtensions() = ShellExtensions();
    ShellTest::TearDown();
  }
  Batch* openFlight() {
    if (sharedFlightProject().empty()) return nullptr;
    const BPath project = home() / "flight";
    if (!copyProjectFolder(sharedFlightProject(), project)) return nullptr;
    return getGlobals()->openBatchYmlFile(project / "Project.pelimbra");
  }
};

// The thirteen step slots in the order of the Processing menu.
const std::vector<std::pair<const char*, void (*)(MainWindow&)>>& stepSlots() {
  static const std::vector<std::pair<const char*, void (*)(MainWindow&)>> stepList{
      {"doFeatureDetection", [](MainWindow& w) { w.doFeatureDetection(); }},
      {"doFeatureMatching", [](MainWindow& w) { w.doFeatureMatching(); }},
      {"doStructureFromMotion", [](MainWindow& w) { w.doStructureFromMotion(); }},
      {"doStructureFromMotionSelection", [](MainWindow& w) { w.doStructureFromMotionSelection(); }},
      {"doStructureFromMotionAdjacent", [](MainWindow& w) { w.doStructureFromMotionAdjacent(); }},
      {"doStructureFromMotion2", [](MainWindow& w) { w.doStructureFromMotion2(); }},
      {"undistortImages", [](MainWindow& w) { w.undistortImages(); }},
      {"undistortImagesAndDoDensePointCloud", [](MainWindow& w) { w.undistortImagesAndDoDensePointCloud(); }},
      {"doDensePointCloud", [](MainWindow& w) { w.doDensePointCloud(); }},
      {"doDenseToGrid", [](MainWindow& w) { w.doDenseToGrid(); }},
      {"doGridToSmoothMesh", [](MainWindow& w) { w.doGridToSmoothMesh(); }},
      {"doOrthos", [](MainWindow& w) { w.doOrthos(); }},
      {"doCombineOrthos", [](MainWindow& w) { w.doCombineOrthos(); }},
  };
  return stepList;
}

}  // namespace

TEST_F(ProcessingCommandsTest, WithoutABatchEachStepWarnsOnceAndTheRestIsSilent) {
  MainWindow& window = makeWindow();
  for (const auto& [name, slot] : stepSlots()) {
    const int before = logViewLines(window).size();
    slot(window);
    const QStringList added = logViewLines(window).mid(before);
    EXPECT_EQ(added, QStringList{"WARN - No batch selected"}) << name;
  }
  EXPECT_FALSE(window.doFeatureDetection());

  const int before = logViewLines(window).size();
  window.cancelBackgroundProcessing();
  window.generate3DMesh();
  window.updateProcessingMenu();
  EXPECT_EQ(logViewLines(window).size(), before);
  EXPECT_FALSE(window.cancelProcessingAction->isEnabled());
}

TEST_F(ProcessingCommandsTest, CancelEntryFollowsTheHeldProcessAndFlagsStayUntilAFullRun) {
  MainWindow& window = makeWindow();
  Globals* g = getGlobals();
  // A process held with no batch (combined orthophotos of all batches).
  auto* process = new BackgroundProcess;
  g->holdBackgroundProcess(process);
  window.updateProcessingMenu();
  EXPECT_FALSE(window.cancelProcessingAction->isEnabled());
  g->holdBackgroundProcess(nullptr);
  delete process;

  Batch* batch = openFlight();
  ASSERT_NE(batch, nullptr) << sharedFlightError();
  window.updateProcessingMenu();
  EXPECT_FALSE(window.cancelProcessingAction->isEnabled());

  // While a process is held every step is refused by the batch, after the
  // slot has left its flags.
  process = new BackgroundProcess;
  g->holdBackgroundProcess(process);
  window.updateProcessingMenu();
  EXPECT_TRUE(window.cancelProcessingAction->isEnabled());
  window.cancelBackgroundProcessing();
  EXPECT_TRUE(process->isCanceled());

  const GeneralOptions& flags = batch->options.general;
  window.doStructureFromMotionSelection();
  EXPECT_TRUE(flags.processSelectedImagesOnly);
  EXPECT_FALSE(flags.adjacentImagesOnly);
  window.doStructureFromMotionAdjacent();
  EXPECT_TRUE(flags.processSelectedImagesOnly);
  EXPECT_TRUE(flags.adjacentImagesOnly);
  window.doStructureFromMotion();
  EXPECT_FALSE(flags.processSelectedImagesOnly);
  EXPECT_FALSE(flags.adjacentImagesOnly);
  g->holdBackgroundProcess(nullptr);
  delete process;
  window.updateProcessingMenu();
  EXPECT_FALSE(window.cancelProcessingAction->isEnabled());
}

// The window's ortho commands that start from the stored image type refuse
// one the project does not have, and one no placed photo has (the flight's
// photos are all of its first type, and none is placed before the structure
// from motion), in the log and in a box, before anything is made.
TEST_F(ProcessingCommandsTest, TheOrthoCommandsRefuseAnImageTypeTheProjectDoesNotHaveInABox) {
  MainWindow& window = makeWindow();
  Batch* batch = openFlight();
  ASSERT_NE(batch, nullptr) << sharedFlightError();
  const std::vector<std::string>& types = batch->scene->imageTypes();
  const int typeCount = int(types.size());
  ASSERT_GE(typeCount, 2);
  for (const SceneCamera& camera : batch->scene->cameras()) ASSERT_EQ(camera.imageType, 0);
  QString names;
  for (const std::string& name : types) names += (names.isEmpty() ? "" : ", ") + QString::fromStdString(name);
  const struct {
    int type;
    bool placed;  // the photos taken as placed by the structure from motion
    QString refusal;
  } cases[] = {
      {typeCount, false, QString("The image type %1 (output.currentRenderType) is not one of the project's %1 image "
                          "types (%2): choose one of them")
                      .arg(typeCount)
                      .arg(names)},
      {1, false,
       QString("The image type 1 \"%1\" (output.currentRenderType) has no placed photo in the project, nor has any "
               "other image type: place the photos with the structure from motion first")
           .arg(QString::fromStdString(types[1]))},
      {1, true,
       QString("The image type 1 \"%1\" (output.currentRenderType) has no placed photo in the project: choose one "
               "that has (0 \"%2\")")
           .arg(QString::fromStdString(types[1]), QString::fromStdString(types[0]))},
  };
  const struct {
    const char* name;
    std::function<void()> run;
  } commands[] = {
      {"Combine orthos", [&] { window.doCombineOrthos(); }},
      {"Generate Combined Orthos", [&] { window.generateCombinedBatchOrthos(); }},
  };
  for (const auto& c : cases) {
    batch->options.output.currentRenderType = c.type;
    for (SceneCamera& camera : batch->scene->cameras()) camera.estimated = c.placed;
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(command.name) + ", image type " + std::to_string(c.type));
      ScriptedPromptService prompts;
      prompts.answerQuestion(PromptButton::Ok);
      const int before = logViewLines(window).size();
      command.run();
      EXPECT_EQ(logViewLines(window).mid(before).filter("ERROR - ").join("\n").toStdString(),
                ("ERROR - " + c.refusal).toStdString());
      ASSERT_EQ(prompts.questions.size(), 1u);
      EXPECT_EQ(prompts.questions[0].title, "Orthos refused");
      EXPECT_EQ(prompts.questions[0].text.toStdString(), c.refusal.toStdString());
    }
  }
  EXPECT_FALSE(std::filesystem::exists(batch->getResultsOutputFolder() / "ResultsDone.txt"));
  EXPECT_FALSE(std::filesystem::exists(batch->getProjectFolder() / "CombinedOrthos"));
}

TEST_F(ProcessingCommandsTest, SideBarStatesTable) {
  std::vector<int> made;
  shellExtensions().createSideBar = [&](int state, QWidget* parent, std::shared_ptr<Batch>) -> QWidget* {
    made.push_back(state);
    return new StandInSideBar(state, parent);
  };
  MainWindow& window = makeWindow();
  window.show();
  struct Case {
    int state;
    bool withBatch;
    bool shown;
    const char* kind;  // "start", "standin" or ""
  };
  const std::vector<Case> cases{
      {0, false, false, ""},     {1, false, false, ""},        {2, false, true, "standin"},
      {3, false, false, ""},     {4, false, false, ""},        {5, false, false, ""},
      {6, false, false, ""},     {9, false, false, ""},        {0, true, false, ""},
      {1, true, true, "start"},  {2, true, true, "standin"},   {3, true, true, "standin"},
      {4, true, true, "standin"}, {5, true, true, "standin"},  {6, true, true, "standin"},
      {9, true, false, ""},
  };
  for (const Case& c : cases) {
    if (c.withBatch && getGlobals()->batches.empty()) {
      ASSERT_NE(openFlight(), nullptr) << sharedFlightError();
    }
    window.tabWidget->setCurrentIndex(1);
    window.setSideBarState(c.state);
    SCOPED_TRACE(testing::Message() << "state " << c.state << (c.withBatch ? " with" : " without") << " a batch");
    EXPECT_EQ(window.sideBarState, c.state);
    EXPECT_EQ(window.sideBarDock->isVisible(), c.shown);
    EXPECT_EQ(window.sideBar != nullptr, c.shown);
    if (c.shown) {
      EXPECT_EQ(window.sideBarDock->widget(), window.sideBar.get());
      EXPECT_EQ(std::string(c.kind) == "start", dynamic_cast<ProjectStartSideBar*>(window.sideBar.get()) != nullptr);
    }
    // Only state 4 brings "Scene" forward.
    EXPECT_EQ(window.tabWidget->currentIndex(), c.state == 4 && c.shown ? 0 : 1);
  }
  EXPECT_EQ(made, (std::vector<int>{2, 2, 3, 4, 5, 6}));

  // The project-start side bar's form.
  window.setSideBarState(1);
  auto* start = dynamic_cast<ProjectStartSideBar*>(window.sideBar.get());
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->objectName(), "ProjectStartSideBar");
  EXPECT_EQ(start->windowTitle(), "Project Start Side Bar");
  EXPECT_EQ(start->pushButtonEditPhotos->text(), "Edit Photos/Intrinsics");
  EXPECT_EQ(start->pushButtonEditControlPoints->text(), "Edit Control Points");
  EXPECT_EQ(start->pushButtonStartProcessing->text(), "Start Processing");
  // "Edit Photos/Intrinsics" reaches the camera window launcher.
  const int before = logViewLines(window).size();
  start->pushButtonEditPhotos->click();
  EXPECT_TRUE(logViewLines(window).mid(before).contains("INFO - showCameraInfoView"));

  // The mesh side bar's button reaches doGridToSmoothMesh (which the batch
  // refuses with a message: there is no dense cloud) until the state moves
  // on; the released side bar is hidden at once and deleted later.
  window.setSideBarState(5);
  QPointer<StandInSideBar> mesh = dynamic_cast<StandInSideBar*>(window.sideBar.get());
  ASSERT_TRUE(mesh);
  const int beforeClick = logViewLines(window).size();
  mesh->button->click();
  EXPECT_GT(logViewLines(window).size(), beforeClick);
  window.setSideBarState(6);
  ASSERT_TRUE(mesh);
  EXPECT_TRUE(mesh->isHidden());
  const int afterSwitch = logViewLines(window).size();
  mesh->button->click();
  EXPECT_EQ(logViewLines(window).size(), afterSwitch);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(mesh);
}

TEST_F(ProcessingCommandsTest, StepsOnTheFlightThenStartAndResume) {
  MainWindow& window = makeWindow();
  Batch* batch = openFlight();
  ASSERT_NE(batch, nullptr) << sharedFlightError();
  Globals* g = getGlobals();

  ASSERT_TRUE(window.doFeatureDetection());
  EXPECT_TRUE(batch->isFeatureDetectionDone());
  window.doFeatureMatching();
  EXPECT_TRUE(batch->isFeatureMatchingDone());
  window.doStructureFromMotion();
  EXPECT_TRUE(batch->getScene()->isSfmDone());
  EXPECT_GT(batch->getScene()->getNumEstimatedCameras(), 0u);
  EXPECT_GT(batch->getScene()->getNumTiePoints(), 0u);
  const auto listed = [&](const std::shared_ptr<Layer>& layer) {
    return layer && std::find(g->layers.begin(), g->layers.end(), layer) != g->layers.end();
  };
  EXPECT_TRUE(listed(std::static_pointer_cast<Layer>(batch->camerasLayer)));
  EXPECT_TRUE(listed(std::static_pointer_cast<Layer>(batch->sfmLayer)));
  const QString sfmRan = "Structure from motion: estimated";
  ASSERT_EQ(countLines(logViewLines(window), sfmRan), 1);

  // Start with the options dialog cancelled: nothing changes.
  ScriptedPromptService prompts;
  prompts.cancelDialog();
  window.setSideBarState(1);
  window.startProcessing();
  EXPECT_EQ(window.sideBarState, 1);

  // Accepted on the reconstructed batch: no structure from motion, state 2.
  int asked = 0;
  const auto accept = [&](BatchOptionsRequest& request) {
    ++asked;
    EXPECT_EQ(request.batch.get(), batch);
    return true;
  };
  prompts.answerDialog<BatchOptionsRequest>(accept);
  window.startProcessing();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(window.sideBarState, 2);
  EXPECT_EQ(countLines(logViewLines(window), sfmRan), 1);

  // Resume runs it again.
  prompts.answerDialog<BatchOptionsRequest>(accept);
  window.resumeProcessing();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(window.sideBarState, 2);
  EXPECT_EQ(countLines(logViewLines(window), sfmRan), 2);
  EXPECT_TRUE(batch->getScene()->isSfmDone());
}

TEST_F(ProcessingCommandsTest, AFailingPhotoCopyStopsTheStartOnItsSideBar) {
  MainWindow& window = makeWindow();
  Batch* batch = openFlight();
  ASSERT_NE(batch, nullptr) << sharedFlightError();
  // Two photos from elsewhere that would land on the same file.
  batch->getScene()->cameras()[0].imagePath = home() / "a" / "IMG.JPG";
  batch->getScene()->cameras()[1].imagePath = home() / "b" / "IMG.JPG";
  batch->copyPhotosPending = true;
  ScriptedPromptService prompts;
  prompts.answerDialog<BatchOptionsRequest>([](BatchOptionsRequest&) { return true; });
  window.setSideBarState(1);
  window.startProcessing();
  EXPECT_EQ(logViewLines(window).last(), "ERROR - Error copying files");
  EXPECT_EQ(window.sideBarState, 1);
  EXPECT_NE(dynamic_cast<ProjectStartSideBar*>(window.sideBar.get()), nullptr);
  EXPECT_TRUE(window.sideBarDock->isVisibleTo(&window));
  EXPECT_FALSE(batch->isFeatureDetectionDone());
}

// Only a chain that ran to its end goes on to "If Scene looks good: Goto
// Next Step >": after a failed detection the side bar is the one the chain
// was started from, with the button that starts it again.
TEST_F(ProcessingCommandsTest, AFailedDetectionLeavesTheSideBarWhereTheChainWasStarted) {
  std::vector<int> made;
  shellExtensions().createSideBar = [&](int state, QWidget* parent, std::shared_ptr<Batch>) -> QWidget* {
    made.push_back(state);
    return new StandInSideBar(state, parent);
  };
  MainWindow& window = makeWindow();
  Batch* batch = openFlight();
  ASSERT_NE(batch, nullptr) << sharedFlightError();
  ASSERT_GT(batch->getNumPhotos(), 2u);
  const BPath photo = batch->getImagesFolder() / batch->getPhotoFileName(1);
  ASSERT_TRUE(std::filesystem::is_regular_file(photo));
  std::ofstream(photo, std::ios::binary | std::ios::trunc) << "not a photo";

  ScriptedPromptService prompts;
  struct Case {
    const char* name;
    int from;     // the side bar shown when the command is given
    bool resume;  // "Resume Sfm Dialog" rather than "Start Processing" / "Goto Options"
  };
  const Case cases[] = {
      {"StartProcessing", 1, false},
      {"GotoOptionsOnTheCheck", 2, false},
      {"ResumeOnTheCheck", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts.answerDialog<BatchOptionsRequest>([](BatchOptionsRequest&) { return true; });
    window.setSideBarState(c.from);
    made.clear();
    const int before = logViewLines(window).size();
    if (c.resume)
      window.resumeProcessing();
    else
      window.startProcessing();
    EXPECT_EQ(countLines(logViewLines(window).mid(before), "ERROR - Feature detection failed for 1 of"), 1);
    EXPECT_FALSE(batch->isFeatureDetectionDone());
    EXPECT_FALSE(batch->getScene()->isSfmDone());
    EXPECT_EQ(window.sideBarState, c.from);
    EXPECT_TRUE(window.sideBarDock->isVisibleTo(&window));
    EXPECT_EQ(dynamic_cast<ProjectStartSideBar*>(window.sideBar.get()) != nullptr, c.from == 1);
    EXPECT_EQ(made, c.from == 1 ? std::vector<int>{} : std::vector<int>{c.from});
  }
}

#include "ProcessingCommandsTest.moc"
