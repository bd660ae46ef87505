// The controller's commands on the current batch: the forwarders to the
// batch's slots, the current layer as a result layer of the batch, and the
// settings templates.
#include "BatchCommandTestSupport.h"

#include "core/LogPath.h"
#include "pointcloud/LayerPointCloud.h"

#include <QObject>
#include <QStandardPaths>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// A batch whose forwarded slots record their calls instead of working; the
// controller reaches them by name, so these hide the batch's own.
class RecordingBatch : public Batch {
  Q_OBJECT

 public:
  std::vector<std::string> calls;

 public slots:
  // record returns true, so each bool slot here reports success to the controller;
  // InitialisingAnswersTheBatchsResult depends on that true being passed back.
  bool bundleAdjustAsk() { return record("bundleAdjustAsk"); }
  void alignSceneToNavigationLog() { record("alignSceneToNavigationLog"); }
  bool alignSceneToGcp() { return record("alignSceneToGcp"); }
  void updateFeaturesDisplay() { record("updateFeaturesDisplay"); }
  bool recalcAllTiePoints() { return record("recalcAllTiePoints"); }
  bool recalcAllIntrinsics() { return record("recalcAllIntrinsics"); }
  bool resetCamerasToLocationEstimate() { return record("resetCamerasToLocationEstimate"); }
  void showAverageCameraToGroundDistance() { record("showAverageCameraToGroundDistance"); }
  bool exportCameraPosesAsk() { return record("exportCameraPosesAsk"); }
  bool exportCameraIntrinsicsAsk() { return record("exportCameraIntrinsicsAsk"); }
  bool initialiseFromEstimatedCameraPoses() { return record("initialiseFromEstimatedCameraPoses"); }
  void calcMatchingInfo() { record("calcMatchingInfo"); }
  void removeBadViews() { record("removeBadViews"); }
  void removeInconsistentViews() { record("removeInconsistentViews"); }
  void doStereoFromTwoCams() { record("doStereoFromTwoCams"); }
  void calcAverageGpsHeightOffset() { record("calcAverageGpsHeightOffset"); }
  void calc3DGcpError() { record("calc3DGcpError"); }
  // The photo index follows a space, so with currentCameraIndex set to 1 the recorded call is
  // "selectCurrentImageCamera 1", the batchSlot text of that entry in kForwarders.
  bool selectCurrentImageCamera(int photo) { return record("selectCurrentImageCamera " + std::to_string(photo)); }
  bool exportDensePointCloudLayer() { return record("exportDensePointCloudLayer"); }
  bool exportGridMeshLayer() { return record("exportGridMeshLayer"); }
  void reTriangulateAllFeaturePoints() { record("reTriangulateAllFeaturePoints"); }
  void clearScene() { record("clearScene"); }

 private:
  // Every call is kept in order and always answers true; no slot here touches the scene.
  bool record(const std::string& call) {
    calls.push_back(call);
    return true;
  }
};

// What a forwarder does without a batch and while a step runs.
enum class NoBatch { Silent, NeedABatch };
// Forwards: the slot is reached even while a process is held; Skipped: it is not reached and
// nothing is logged; Refused: it is not reached and the single line kRefusal is logged.
enum class Running { Forwards, Skipped, Refused };

// command is the controller command name given to run(); batchSlot is the text RecordingBatch
// records when that command reaches the batch, which may differ from the command
// (exportCameraPoses reaches exportCameraPosesAsk).
struct Forwarder {
  const char* command;
  const char* batchSlot;  // the recorded call
  NoBatch noBatch;
  Running running;
};

const Forwarder kForwarders[] = {
    {"bundleAdjustAsk", "bundleAdjustAsk", NoBatch::Silent, Running::Skipped},
    {"alignSceneToNavigationLog", "alignSceneToNavigationLog", NoBatch::Silent, Running::Skipped},
    {"alignSceneToGcp", "alignSceneToGcp", NoBatch::Silent, Running::Skipped},
    {"updateFeaturesDisplay", "updateFeaturesDisplay", NoBatch::Silent, Running::Forwards},
    {"recalcAllTiePoints", "recalcAllTiePoints", NoBatch::Silent, Running::Forwards},
    {"recalcAllIntrinsics", "recalcAllIntrinsics", NoBatch::Silent, Running::Forwards},
    {"resetCamerasToLocationEstimate", "resetCamerasToLocationEstimate", NoBatch::Silent, Running::Forwards},
    {"showAverageCameraToGroundDistance", "showAverageCameraToGroundDistance", NoBatch::Silent, Running::Forwards},
    {"exportCameraPoses", "exportCameraPosesAsk", NoBatch::Silent, Running::Forwards},
    {"exportCameraIntrinsics", "exportCameraIntrinsicsAsk", NoBatch::Silent, Running::Forwards},
    {"initialiseFromEstimatedCameraPoses", "initialiseFromEstimatedCameraPoses", NoBatch::Silent, Running::Forwards},
    {"calcMatchingInfo", "calcMatchingInfo", NoBatch::Silent, Running::Forwards},
    {"removeBadViews", "removeBadViews", NoBatch::Silent, Running::Forwards},
    {"removeInconsistentViews", "removeInconsistentViews", NoBatch::Silent, Running::Forwards},
    {"doStereoFromTwoCams", "doStereoFromTwoCams", NoBatch::Silent, Running::Forwards},
    {"calcAverageGpsHeightOffset", "calcAverageGpsHeightOffset", NoBatch::Silent, Running::Forwards},
    {"calc3DGcpError", "calc3DGcpError", NoBatch::Silent, Running::Forwards},
    {"selectCurrentImageCamera", "selectCurrentImageCamera 1", NoBatch::NeedABatch, Running::Forwards},
    {"exportDensePointCloudLayer", "exportDensePointCloudLayer", NoBatch::NeedABatch, Running::Forwards},
    {"exportGridMeshLayer", "exportGridMeshLayer", NoBatch::NeedABatch, Running::Forwards},
    {"reTriangulateAllFeaturePoints", "reTriangulateAllFeaturePoints", NoBatch::NeedABatch, Running::Refused},
    {"clearScene", "clearScene", NoBatch::NeedABatch, Running::Refused},
};

class GlobalsBatchCommands : public BatchCommandTest {};

}  // namespace

// Each forwarder is run four ways: with and without a current batch, each with and without a held
// process.
TEST_F(GlobalsBatchCommands, ForwardersReachTheCurrentBatchsSlots) {
  for (const Forwarder& f : kForwarders) {
    SCOPED_TRACE(f.command);
    for (const bool processHeld : {false, true}) {
      SCOPED_TRACE(processHeld ? "a process held" : "no process");
      // Emptying the batch list leaves run() with no current batch to forward to.
      g->batches.clear();
      g->currentBatchIndex = -1;
      if (processHeld) holdProcess();
      log.clear();
      run(f.command);
      // Without a batch, NeedABatch commands log exactly one ERROR line and Silent ones log
      // nothing; a held process changes neither, since both passes expect the same lines.
      const QStringList withoutBatch = f.noBatch == NoBatch::NeedABatch ? QStringList{"ERROR - Need a batch"}
                                                                          : QStringList{};
      EXPECT_EQ(log.lines(), withoutBatch);

      // A new recording batch each pass, so calls starts empty and holds at most this command's
      // call.
      const std::shared_ptr<RecordingBatch> batch = makeCurrent(std::make_shared<RecordingBatch>());
      g->currentCameraIndex = 1;
      log.clear();
      run(f.command);
      // Traced for clearScene with a process held: forwarded is false and refused is true, so no
      // call and one kRefusal line; bundleAdjustAsk held gives no call and no line.
      const bool forwarded = !processHeld || f.running == Running::Forwards;
      EXPECT_EQ(batch->calls, forwarded ? std::vector<std::string>{f.batchSlot} : std::vector<std::string>{});
      const bool refused = processHeld && f.running == Running::Refused;
      EXPECT_EQ(log.lines(), refused ? QStringList{kRefusal} : QStringList{});
      // Released on every pass, so the next pass and the next forwarder start with no process
      // held.
      releaseProcess();
    }
  }
  // No forwarder, in any of the four ways, asks the user a question.
  EXPECT_TRUE(prompts.questions.empty());
}

TEST_F(GlobalsBatchCommands, ForwardedSlotsExistOnTheBatch) {
  // The recording batch hides the batch's own slots: each name must be one.
  for (const Forwarder& f : kForwarders) {
    // Only selectCurrentImageCamera's recorded text carries an argument, so it maps to its int
    // signature; every other name gets "()". Qt's indexOfSlot answers -1 for an unknown signature,
    // hence the check against 0.
    const std::string name = f.batchSlot == std::string("selectCurrentImageCamera 1") ? "selectCurrentImageCamera(int)"
                                                                                      : std::string(f.batchSlot) + "()";
    EXPECT_GE(Batch::staticMetaObject.indexOfSlot(name.c_str()), 0) << name;
  }
}

// Without a batch the command answers false; with the recording batch it answers the slot's true,
// so the controller passes the batch's result back.
TEST_F(GlobalsBatchCommands, InitialisingAnswersTheBatchsResult) {
  EXPECT_FALSE(g->initialiseFromEstimatedCameraPoses());
  makeCurrent(std::make_shared<RecordingBatch>());
  EXPECT_TRUE(g->initialiseFromEstimatedCameraPoses());
}

TEST_F(GlobalsBatchCommands, CurrentPhotosCameraIsSelectedWithinThePhotosOnly) {
  const std::shared_ptr<Batch> batch = useSceneBatch(3);
  batch->camerasLayer = std::make_shared<LayerCameras>(batch.get(), false, true);
  batch->updateCamerasDisplay();
  // Indices -1, 3 and 1000 each leave the cameras layer with nothing selected.
  for (const int photo : {-1, 3, 1000}) {
    SCOPED_TRACE(photo);
    g->currentCameraIndex = photo;
    g->selectCurrentImageCamera();
    EXPECT_EQ(batch->camerasLayer->getNumSelected(), 0u);
  }
  g->currentCameraIndex = 1;
  g->selectCurrentImageCamera();
  ASSERT_EQ(batch->camerasLayer->getNumSelected(), 1u);
  // Every selected vertex belongs to photo 1, so the one selection is that photo's camera.
  const std::vector<int32_t>& photos = batch->camerasLayer->getVertexCameraIndices();
  for (size_t v = 0; v < photos.size(); ++v) {
    if (batch->camerasLayer->getSelection().at(v)) {
      EXPECT_EQ(photos[v], 1);
    }
  }
}

TEST_F(GlobalsBatchCommands, ClearSceneForwardedToTheLandedBatch) {
  const std::shared_ptr<Batch> batch = useSceneBatch(3);
  // While a process is held, clearScene leaves the scene's 2 tie points alone; once released it
  // clears them to 0.
  holdProcess();
  g->clearScene();
  EXPECT_EQ(batch->scene->getNumTiePoints(), 2u);
  releaseProcess();
  g->clearScene();
  EXPECT_EQ(batch->scene->getNumTiePoints(), 0u);
}

TEST_F(GlobalsBatchCommands, CurrentLayerAsResultLayer) {
  const auto cloud = makeCloud({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "cloud");
  const auto mesh = makeCloud({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "mesh");
  mesh->getOrCreateTriangles();
  mesh->addTriangle(0, 1, 2);
  ASSERT_TRUE(mesh->hasTriangles());
  // The file name lies under the project folder so the batch's final mesh file can be compared
  // with it after the cases.
  mesh->setFilename(root() / "project" / "PointCloudsAndMeshes" / "mesh.ply");
  auto plain = std::make_shared<PlainLayer>();

  // Without a batch.
  listLayers({cloud, mesh, plain}, 0);
  // With no current batch, each of the three commands logs exactly "Need a batch" and nothing
  // else.
  for (const char* command :
       {"setCurrentLayerAsDensePointCloud", "setCurrentLayerAsGridPointCloud", "setCurrentLayerAsFinalMesh"}) {
    log.clear();
    run(command);
    EXPECT_EQ(log.lines(), QStringList{"ERROR - Need a batch"}) << command;
  }

  const std::shared_ptr<Batch> batch = makeCurrent(std::make_shared<Batch>());
  const BPath projectFile = batch->projectFolder / "Project.pelimbra";
  struct Case {
    const char* command;
    int layer;  // 0 cloud, 1 mesh, 2 plain
    const char* refusal;
  };
  // Order matters: the last accepted case of each command decides the batch's layers checked after
  // the loop, so the dense layer ends as the mesh and the grid layer as the cloud.
  const Case cases[] = {
      {"setCurrentLayerAsDensePointCloud", 2, "ERROR - Need a point cloud layer"},
      {"setCurrentLayerAsGridPointCloud", 2, "ERROR - Need a point cloud layer"},
      {"setCurrentLayerAsFinalMesh", 2, "ERROR - Need a mesh layer"},
      // A point cloud without triangles is no final mesh.
      {"setCurrentLayerAsFinalMesh", 0, "ERROR - Need a mesh layer"},
      // A mesh is a point-cloud layer too.
      {"setCurrentLayerAsDensePointCloud", 1, nullptr},
      {"setCurrentLayerAsGridPointCloud", 0, nullptr},
      {"setCurrentLayerAsFinalMesh", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " on layer " + std::to_string(c.layer));
    // Removing the project file before each case lets its existence afterwards show whether this
    // command wrote it; refused commands write nothing.
    std::filesystem::remove(projectFile);
    g->setCurrentLayer(c.layer);
    log.clear();
    run(c.command);
    if (c.refusal) {
      EXPECT_EQ(log.lines(), QStringList{c.refusal});
      EXPECT_FALSE(std::filesystem::exists(projectFile));
    } else {
      // Lines other than ERROR may appear; only an error would mark a failure here.
      EXPECT_TRUE(log.lines().filter("ERROR").isEmpty());
      EXPECT_TRUE(std::filesystem::exists(projectFile));
    }
  }
  EXPECT_EQ(batch->denseLayer, mesh);
  EXPECT_EQ(batch->mHeightGridLayer, cloud);
  EXPECT_EQ(batch->mFinalMeshLayer, mesh);
  EXPECT_EQ(batch->getFinalMeshFile(), mesh->getFilename());

  // A project file that cannot be written (a folder in its place): the
  // choice is made for this session, and the user is told it is not kept.
  std::filesystem::remove(projectFile);
  // A directory with something inside sits where the project file goes, so writing it fails with
  // "Is a directory" and the directory survives, as checked after the loop.
  std::filesystem::create_directories(projectFile / "inside");
  for (const char* command :
       {"setCurrentLayerAsDensePointCloud", "setCurrentLayerAsGridPointCloud", "setCurrentLayerAsFinalMesh"}) {
    SCOPED_TRACE(command);
    g->setCurrentLayer(1);
    log.clear();
    const size_t questionsBefore = prompts.questions.size();
    // One Ok is queued per run for the error box the failed write raises.
    prompts.answerQuestion(PromptButton::Ok);
    run(command);
    EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Can't write the project yaml file " +
                                                    quotedPathForLog(projectFile) + ": Is a directory")))
        << log.lines().join("\n").toStdString();
    ASSERT_EQ(prompts.questions.size(), questionsBefore + 1);
    EXPECT_EQ(prompts.questions.back().title, "Error saving project");
    EXPECT_EQ(prompts.questions.back().text, "Can't write " + pathToQString(projectFile) +
                                                 ": Is a directory.\nThe choice holds until the project is closed.");
  }
  // The last command run was setCurrentLayerAsGridPointCloud's predecessor order aside, the grid
  // layer is now the mesh: the choice took effect though the file was not written.
  EXPECT_EQ(batch->mHeightGridLayer, mesh);
  EXPECT_TRUE(std::filesystem::is_directory(projectFile / "inside"));
}

// XDG_DATA_HOME is pointed into the test root so the templates folder is made there, and is
// restored at the end.
TEST_F(GlobalsBatchCommands, SettingsTemplates) {
  const char* previous = std::getenv("XDG_DATA_HOME");
  // The old value is copied out, since setenv may invalidate the pointer getenv returned.
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  setenv("XDG_DATA_HOME", (root() / "data-home").c_str(), 1);
  const BPath folder = getSettingsTemplatesFolder();
  EXPECT_EQ(folder.filename(), "SettingsTemplates");
  EXPECT_EQ(pathToQString(folder).left(pathToQString(root() / "data-home").size()),
            pathToQString(root() / "data-home"));
  // The templates folder sits directly inside Qt's writable AppDataLocation.
  EXPECT_EQ(pathToQString(folder.parent_path()), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));

  // Without a batch: nothing made, nothing asked.
  EXPECT_FALSE(g->saveCurrentBatchAsTemplate());
  EXPECT_TRUE(log.contains("ERROR - Need a batch"));
  EXPECT_FALSE(std::filesystem::exists(folder));

  // Cancelled: the folder exists all the same.
  const std::shared_ptr<Batch> batch = makeCurrent(std::make_shared<Batch>());
  // A cancelled save dialog answers false, yet the folder was created before the dialog opened and
  // is left empty.
  prompts.cancelSaveFileName();
  EXPECT_FALSE(g->saveCurrentBatchAsTemplate());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  ASSERT_EQ(prompts.saveFileRequests.size(), 1u);
  EXPECT_EQ(prompts.saveFileRequests[0].caption, "Save template file");
  EXPECT_EQ(prompts.saveFileRequests[0].startPath, pathToQString(folder));
  EXPECT_EQ(prompts.saveFileRequests[0].filters, QStringList{"Yaml file (*.yml)"});
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  // Accepted: the batch's options as the project file writes them.
  const BPath templateFile = folder / "mine.yml";
  prompts.answerSaveFileName(pathToQString(templateFile), "Yaml file (*.yml)");
  EXPECT_TRUE(g->saveCurrentBatchAsTemplate());
  // The template must match, byte for byte, what saveProjectFileAs writes for the same batch.
  ASSERT_TRUE(batch->saveProjectFileAs(root() / "reference.yml"));
  std::ifstream written(templateFile), reference(root() / "reference.yml");
  const std::string writtenText((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  const std::string referenceText((std::istreambuf_iterator<char>(reference)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(writtenText.empty());
  EXPECT_EQ(writtenText, referenceText);

  // Files that cannot be written, also by root: the ERROR names the file
  // and the reason, and the box tells the user.
  std::ofstream(root() / "plainFile") << "x";
  std::filesystem::create_directories(folder / "taken.yml");
  // Three failures that do not rest on permissions, so they hold even when the tests run as root.
  const struct {
    BPath file;
    const char* reason;
  } unwritable[] = {{root() / "missing" / "folder" / "t.yml", "No such file or directory"},
                    {root() / "plainFile" / "t.yml", "Not a directory"},
                    {folder / "taken.yml", "Is a directory"}};
  for (const auto& c : unwritable) {
    SCOPED_TRACE(c.file);
    log.clear();
    const size_t questionsBefore = prompts.questions.size();
    // Each pass queues the file name and an Ok for the error box, then expects exactly one new
    // question.
    prompts.answerSaveFileName(pathToQString(c.file), "Yaml file (*.yml)");
    prompts.answerQuestion(PromptButton::Ok);
    EXPECT_FALSE(g->saveCurrentBatchAsTemplate());
    EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Can't write the project yaml file " +
                                                    quotedPathForLog(c.file) + ": " + c.reason)))
        << log.lines().join("\n").toStdString();
    ASSERT_EQ(prompts.questions.size(), questionsBefore + 1);
    EXPECT_EQ(prompts.questions.back().title, "Error saving template");
    // The box text repeats the log's reason with a full stop added, e.g. "Can't write …/t.yml: Not
    // a directory.".
    EXPECT_EQ(prompts.questions.back().text,
              "Can't write " + pathToQString(c.file) + ": " + QString::fromLatin1(c.reason) + ".");
  }

  // Restores the variable, or removes it if it was unset before the test.
  if (saved)
    setenv("XDG_DATA_HOME", saved->c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

#include "GlobalsBatchCommandsTest.moc"
