#include "batch/testing/ProjectRunner.h"

#include "batch/Batch.h"
#include "batch/GridMeshRequests.h"
#include "batch/ProductRecords.h"
#include "batch/testing/FakeBatchHost.h"
#include "batch/testing/LayerListController.h"
#include "batch/testing/ProjectLogSink.h"
#include "camera/Undistorter.h"
#include "core/Configuration.h"
#include "core/FolderUtils.h"
#include "core/StringConversions.h"
#include "core/SystemInfo.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/ScriptedPromptService.h"
#include "features/FeatureMatcher.h"
#include "georef/HeightGrid.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudFileWriters.h"
#include "scene/Scene.h"
#include "scene/testing/FakeSceneHost.h"

#include <osg/PrimitiveSet>

#include <algorithm>
#include <filesystem>
#include <sstream>

std::string featureFigures(const Batch& batch) {
  size_t least = std::numeric_limits<size_t>::max(), most = 0, total = 0, photos = 0;
  for (const ImageFeaturesPtr& list : batch.imageFeatures) {
    const size_t n = list ? list->size() : 0;
    least = std::min(least, n);
    most = std::max(most, n);
    total += n;
    ++photos;
  }
  if (photos == 0) return "features per photo: none (0 photos)";
  std::ostringstream out;
  out << "features per photo: min " << least << ", mean " << double(total) / double(photos) << ", max " << most
      << " (" << photos << " photos)";
  return out.str();
}

std::string matchFigures(const Batch& batch) {
  const FeatureMatcher* matcher = batch.featureMatcher.get();
  size_t least = std::numeric_limits<size_t>::max(), most = 0, total = 0, pairs = 0;
  for (size_t a = 0; matcher && a < matcher->getNumImages(); ++a)
    for (size_t b = a + 1; b < matcher->getNumImages(); ++b) {
      const size_t n = matcher->getPairMatches(a, b).size();
      if (n == 0) continue;
      least = std::min(least, n);
      most = std::max(most, n);
      total += n;
      ++pairs;
    }
  if (pairs == 0) return "matches per pair: none";
  std::ostringstream out;
  out << "matches per pair: min " << least << ", mean " << double(total) / double(pairs) << ", max " << most << " ("
      << pairs << " pairs with matches)";
  return out.str();
}

double meanReprojectionErrorPx(const Scene& scene, size_t* viewsOut) {
  std::vector<double> meanError;
  std::vector<unsigned> viewCount;
  scene.getMeanReprojectionErrors(meanError, viewCount);
  double errorSum = 0;
  size_t views = 0;
  for (size_t c = 0; c < meanError.size(); ++c) {
    errorSum += meanError[c] * viewCount[c];
    views += viewCount[c];
  }
  if (viewsOut) *viewsOut = views;
  return views > 0 ? errorSum / double(views) : 0.0;
}

std::string sfmFigures(const Batch& batch) {
  const Scene& scene = *batch.scene;
  size_t views = 0;
  const double meanErrorPx = meanReprojectionErrorPx(scene, &views);
  std::ostringstream out;
  out << "cameras registered: " << scene.getNumRegisteredCameras() << " of " << scene.cameras().size()
      << ", mean reprojection error: " << meanErrorPx << " px (" << views << " views)";
  return out.str();
}

std::string undistortionFigures(const Batch& batch) {
  const Scene& scene = *batch.scene;
  size_t written = 0;
  std::error_code error;
  for (const SceneCamera& camera : scene.cameras())
    if (std::filesystem::exists(batch.getUndistortedFolder() / undistortedImageName(camera.imagePath), error))
      ++written;
  std::ostringstream out;
  out << "photos undistorted: " << written << " of " << scene.cameras().size();
  return out.str();
}

std::string denseFigures(const Batch& batch) {
  size_t points = 0;
  if (batch.denseLayer && batch.denseLayer->getVertices()) points = batch.denseLayer->getVertices()->size();
  return "dense points: " + std::to_string(points);
}

std::string gridMeshFigures(const Batch& batch) {
  HeightGrid cells;
  const double cellSize = batch.options.output.gridCellSize;
  if (batch.denseLayer) batch.denseLayer->computeGrid(cells, cellSize, nullptr);
  const auto vertexCount = [](const std::shared_ptr<LayerPointCloud>& layer) -> size_t {
    return layer && layer->getVertices() ? layer->getVertices()->size() : 0;
  };
  const osg::DrawElementsUInt* triangles =
      batch.mFinalMeshLayer ? batch.mFinalMeshLayer->getPrimitiveSet(GL_TRIANGLES) : nullptr;
  std::ostringstream out;
  out << "grid cells filled: " << vertexCount(batch.mHeightGridLayer) << " of " << cells.nCols << " x " << cells.nRows
      << " (" << cellSize << " m); final mesh: " << vertexCount(batch.mFinalMeshLayer) << " vertices, "
      << (triangles ? triangles->size() / 3 : 0) << " triangles";
  return out.str();
}

void answerGridDialog(const Batch& batch, ScriptedPromptService& prompts) {
  // The step asks unless it takes both meshes on disk as they are.
  const bool densePoints = batch.denseLayer && batch.denseLayer->getVertices() &&
                           !batch.denseLayer->getVertices()->empty();
  if (!densePoints || meshesOnDiskAreCurrent(batch)) return;
  const double cellSize = batch.options.output.gridCellSize;
  const QString name = pathToQString(batch.getGridPointCloudFile().stem());
  prompts.answerDialog<GridResampleRequest>([cellSize, name](GridResampleRequest& request) {
    request.cellSize = cellSize;
    request.layerName = name;
    return true;
  });
}

size_t chainStepIndex(const std::string& name) {
  const std::vector<ChainStep>& chain = processingChain();
  for (size_t i = 0; i < chain.size(); ++i)
    if (chain[i].name == name) return i;
  return HeadlessProject::wholeChain;
}

bool chainHasStep(const std::string& name) { return chainStepIndex(name) != HeadlessProject::wholeChain; }

const std::vector<ChainStep>& processingChain() {
  static const std::vector<ChainStep> chain = {
      {"Feature detection", [](Batch& b) { return b.doFeatureDetection(); }, featureFigures},
      {"Feature matching", [](Batch& b) { return b.doFeatureMatching(); }, matchFigures},
      // A resumed chain makes nothing again that a step finished: each step
      // below looks at its own marks, and these are looked at here. As the
      // program's chain (Batch::runSfmSteps), a scene marked complete is not
      // grown again; what a run stopped after its save left is finished.
      {"Structure from motion", [](Batch& b) { return b.resumeStructureFromMotion(); }, sfmFigures},
      {"Undistortion", [](Batch& b) { return b.undistortImages(); }, undistortionFigures},
      // The project's dense file, when it reads and was made from today's
      // scene, is the step's result; one that does not read, or one of an
      // earlier scene, is made again, and an unfinished run (one under a
      // new name that a killed program left) is resumed.
      {"Dense point cloud",
       [](Batch& b) {
         return (!b.unfinishedDenseRun() && b.densePointCloudChanges().empty() && b.ensureMvsIsLoaded()) ||
                b.doDensePointCloud();
       },
       denseFigures},
      // Grid and mesh: the grid point cloud, the triangulated grid and the final mesh in one call.
      {"Grid and mesh", [](Batch& b) { return b.doDenseToGrid2(); }, gridMeshFigures, answerGridDialog},
      // Orthophotos: the bits with the stored options (the ortho dialog's answers), the tiles, the mosaic.
      {"Ortho bits", [](Batch& b) { return b.renderOrthoBits(); }, orthoBitFigures},
      {"Combine orthos", [](Batch& b) { return b.isCombineOrthosDone() || b.doCombineOrthos(); }, combineFigures},
      {"Mosaic", [](Batch& b) { return b.isMosaicDone() || b.doStitchOrthoTiles(); }, mosaicFigures},
  };
  return chain;
}

HeadlessProject::HeadlessProject(size_t poolThreads, bool echoLog)
    : log_(std::make_shared<ProjectLogSink>(echoLog)) {
  if (poolThreads == 0) {
    const unsigned hardware = hardwareThreadCount();
    poolThreads = hardware > 0 ? hardware : 4;
  }
  setLogSink(log_);
  registerPointCloudFileWriters();  // the dense step saves its cloud as the program does
  controller_ = std::make_unique<FakeAppController>(poolThreads);
  batchHost_ = std::make_unique<FakeBatchHost>();
  batchHost_->onLogFile = [sink = log_](const BPath& path) { sink->setFile(path); };
  sceneHost_ = std::make_unique<FakeSceneHost>();
  layerModel_ = std::make_unique<OpeningLayerModelHost>();
  batch_ = std::make_shared<Batch>();
  layerList_ = std::make_unique<LayerListController>(*layerModel_, *batch_);
  prompts_ = std::make_unique<ScriptedPromptService>();
  controller_->batch = batch_;
}

HeadlessProject::~HeadlessProject() {
  controller_->batch.reset();
  prompts_.reset();
  layerList_.reset();
  batch_.reset();
  layerModel_.reset();
  sceneHost_.reset();
  batchHost_.reset();
  controller_.reset();
  setLogSink(nullptr);
}

void HeadlessProject::setBinFolder(const BPath& folder) { layerModel_->binFolderPath = folder; }

void HeadlessProject::setAfterLogLine(std::function<void(const std::string& line)> hook) {
  log_->setAfterLine(std::move(hook));
}

BPath HeadlessProject::logFile() const { return log_->file(); }

const std::vector<std::shared_ptr<Layer>>& HeadlessProject::layers() const { return layerList_->layerList; }

bool HeadlessProject::open(const BPath& folder, std::string& error) {
  Batch& batch = *batch_;
  // As the program holds it: absolute, so that a folder given relative to
  // the working folder is not joined to itself where a path built from it
  // is read back relative to the project.
  const BPath projectFolder = absolutePath(folder);
  batch.projectFolder = projectFolder;
  const BPath projectFile = projectFolder / "Project.pelimbra";
  std::string notAProject;
  if (!Configuration::isProjectFile(projectFile, notAProject)) {
    std::error_code missing;
    if (std::filesystem::exists(projectFile, missing))
      error = projectFile.string() + " is not a project file: " + notAProject;
    else
      error = "no project file " + projectFile.string();
    return false;
  }
  if (!batch.options.loadYaml(projectFile)) {
    error = "cannot read " + projectFile.string();
    return false;
  }
  layerModel_->projectFolder = projectFolder;
  // Without a scene file the batch shows its one box; acknowledged, its text is the error.
  std::error_code missing;
  const bool sceneFileMissing = !std::filesystem::exists(batch.getSceneFile(), missing);
  if (sceneFileMissing) prompts_->answerQuestion(PromptButton::Ok);
  std::string unreadableScene;
  if (!batch.loadProjectData(&unreadableScene)) {
    if (sceneFileMissing && !prompts_->questions.empty())
      error = prompts_->questions.back().text.toStdString();
    else
      error = unreadableScene.empty() ? "cannot read " + batch.getSceneFile().string() : unreadableScene;
    return false;
  }
  // As the program does: the log moves to a project that opened.
  batch.startLogFile();
  sceneHost_->offset = batch.scene->offset();
  batch.showUnloadedLayers();
  return true;
}

bool HeadlessProject::runChain(std::vector<StepRun>* runs, size_t lastStep) {
  const std::vector<ChainStep>& chain = processingChain();
  for (size_t i = 0; i < chain.size() && i <= lastStep; ++i) {
    StepRun run;
    run.name = chain[i].name;
    if (chain[i].answers) chain[i].answers(*batch_, *prompts_);
    const StepMeasure measure;
    run.ok = chain[i].run(*batch_);
    run.cost = measure.finish();
    // A dialog scripted for what the step found before it ran is not asked
    // when, after waiting for another run's claim, the step reads what that
    // run made.
    if (chain[i].answers) prompts_->dropUnusedDialogAnswers();
    run.figures = chain[i].figures(*batch_);
    if (runs) runs->push_back(run);
    if (!run.ok) return false;
  }
  return true;
}
