#pragma once
// Runs a project's processing chain headless, as the program would: a batch
// opened from its project folder, with stand-ins for the controller (a
// background pool and the process holder; its layer list, which opens PLY
// files and puts loaded layers in their placeholders' places), the main
// window (FakeBatchHost), the scene's host (the world offset), the prompts
// (scripted; a question nobody scripted fails the run) and a log sink
// writing the project's log.
//
//   HeadlessProject project;
//   std::string error;
//   if (!project.open(folder, error)) ...;
//   std::vector<StepRun> runs;
//   bool ok = project.runChain(&runs);
//
// GUI thread (a QApplication must exist); one HeadlessProject at a time,
// since the stand-ins register themselves program-wide.

#include "batch/testing/StepMeasure.h"
#include "core/BPath.h"

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class Batch;
class Scene;
class FakeAppController;
class FakeBatchHost;
class FakeSceneHost;
class Layer;
class LayerListController;
class OpeningLayerModelHost;
class ProjectLogSink;
class ScriptedPromptService;

// One step of the processing chain.
struct ChainStep {
  std::string name;                                  // "Feature detection", ...
  std::function<bool(Batch&)> run;                   // the step slot; true when done
  std::function<std::string(const Batch&)> figures;  // its result in a line, for reports
  // Scripts, before the step runs, the answers a user gives to the questions
  // it will ask (none when empty).
  std::function<void(const Batch&, ScriptedPromptService&)> answers = nullptr;
};

// The processing chain as far as it is built, in the order the program runs
// it: feature detection, feature matching, structure from motion,
// undistortion, dense point cloud, grid and mesh (...). A step whose
// result is there makes nothing again, takes no claim and writes no file:
// a scene marked complete is not grown again (Batch::resumeStructureFromMotion,
// as in Batch::runSfmSteps: only a missing original scene is written), the
// project's dense file is loaded when it reads, a finished combination
// (Batch::isCombineOrthosDone) and a mosaic of the tiles as they are
// (Batch::isMosaicDone) are left as they are. Each
// later step is one more line here, e.g.
//   {"Feature matching", [](Batch& b) { return b.doFeatureMatching(); }, matchFigures},
const std::vector<ChainStep>& processingChain();

// Whether the chain has a step of that name.
bool chainHasStep(const std::string& name);
// The index in processingChain() of the step of that name;
// HeadlessProject::wholeChain when there is none.
size_t chainStepIndex(const std::string& name);

// "features per photo: min 512, mean 1234.5, max 2000 (18 photos)".
std::string featureFigures(const Batch& batch);
// "matches per pair: min 120, mean 540.2, max 900 (48 pairs with matches)",
// over the upper half of the batch's match table.
std::string matchFigures(const Batch& batch);

// "cameras registered: 18 of 18, mean reprojection error: 0.31 px (9000
// views)": the registered cameras (estimated and seen by a tie point) and
// the mean over all views of the pixel distance between a view and its tie
// point's projection.
std::string sfmFigures(const Batch& batch);
// The mean over all views of the scene of the pixel distance between a view
// and its tie point's projection (0 without views); `views` (when given)
// receives the number of views.
double meanReprojectionErrorPx(const Scene& scene, size_t* views = nullptr);
// "photos undistorted: 18 of 18": the cameras whose PNG is in the
// undistorted folder.
std::string undistortionFigures(const Batch& batch);
// "dense points: 123456": the points of the dense layer (0 without one).
std::string denseFigures(const Batch& batch);
// Grid and mesh step: "grid cells filled: 9000 of 100 x 100 (1 m); final
// mesh: 9000 vertices, 17500 triangles", the cells over the dense cloud's
// bounds and those the grid mesh fills.
std::string gridMeshFigures(const Batch& batch);
// The grid dialog answered as a user who keeps the cell size and the grid
// file the project names (so that a rerun reuses that file); no answer when
// the step will ask nothing (no dense layer, one without a point, or both of
// its meshes on disk).
void answerGridDialog(const Batch& batch, ScriptedPromptService& prompts);
// Orthophotos: "ortho bits: 18 of 18" (the estimated cameras of the render
// type whose bit is in the resolution folder); "tiles: 6" (the lines of
// "ResultsDone.txt"); "mosaic: 180 x 150 px" (0 x 0 without one).
std::string orthoBitFigures(const Batch& batch);
std::string combineFigures(const Batch& batch);
std::string mosaicFigures(const Batch& batch);

struct StepRun {
  std::string name;
  bool ok = false;
  StepCost cost;
  std::string figures;
};

class HeadlessProject {
 public:
  // `poolThreads`: the controller's background pool (0: the hardware thread
  // count, 4 when unknown). `echoLog`: log lines also go to standard output.
  explicit HeadlessProject(size_t poolThreads = 0, bool echoLog = false);
  ~HeadlessProject();
  HeadlessProject(const HeadlessProject&) = delete;
  HeadlessProject& operator=(const HeadlessProject&) = delete;

  // Opens the project as the controller does, its folder held absolute
  // (made so against the working folder): the options from
  // "Project.pelimbra" (refused unless Configuration::isProjectFile), the
  // batch's own opening (Batch::loadProjectData: the scene, the world offset
  // set to the scene's, the control points), then the log file started
  // (Logs/Log_<time>.txt; the lines logged so far are its first lines) and
  // one placeholder layer per file in "PointCloudsAndMeshes"
  // (Batch::showUnloadedLayers). False, with `error` set and nothing
  // created in the folder, when the project file is missing, is no project
  // file or cannot be read, or the scene cannot be read (the "Scene not
  // found" box is acknowledged and its text is the error; a scene file that
  // does not read gives Batch::unreadableSceneMessage()).
  bool open(const BPath& projectFolder, std::string& error);

  Batch& batch() { return *batch_; }
  // The scripted answers, for a step run on its own (e.g. answerGridDialog).
  ScriptedPromptService& prompts() { return *prompts_; }
  // The controller's layer list, in order (placeholders included).
  const std::vector<std::shared_ptr<Layer>>& layers() const;
  // The folder the helper programs (the dense matcher "mmvs") are started
  // from; the dense step needs it.
  void setBinFolder(const BPath& folder);

  // The log file of this opening (empty before open()).
  BPath logFile() const;
  // Runs `hook` on the logging thread after every log line, with the line
  // ("LEVEL - message"; set before open()).
  void setAfterLogLine(std::function<void(const std::string& line)> hook);

  // Runs the chain's steps in order, up to and including step `lastStep`
  // (index into processingChain()), stopping after the first that returns
  // false; appends one record per step run to `runs`. True when every step
  // run succeeded and no unscripted question was asked.
  static constexpr size_t wholeChain = std::numeric_limits<size_t>::max();
  bool runChain(std::vector<StepRun>* runs = nullptr, size_t lastStep = wholeChain);

 private:
  std::shared_ptr<ProjectLogSink> log_;
  std::unique_ptr<FakeAppController> controller_;
  std::unique_ptr<FakeBatchHost> batchHost_;
  std::unique_ptr<FakeSceneHost> sceneHost_;
  std::unique_ptr<OpeningLayerModelHost> layerModel_;
  std::shared_ptr<Batch> batch_;
  std::unique_ptr<LayerListController> layerList_;
  std::unique_ptr<ScriptedPromptService> prompts_;
};
