#include "batch/Batch.h"
#include "batch/DensePointCloud.h"
#include "batch/OrthoStep.h"
#include "batch/OrthosRequest.h"
#include "batch/ProductRecords.h"
#include "batch/testing/ProjectRunner.h"

#include "FakeBatchHost.h"
#include "LayerListController.h"
#include "camera/CameraIntrinsics.h"
#include "camera/ImageFile.h"
#include "camera/tests/GeotiffReadBack.h"
#include "core/FileUtils.h"
#include "core/LogPath.h"
#include "core/ProcessClaim.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/FullDisk.h"
#include "core/testing/HeldWorkers.h"
#include "core/testing/LogCapture.h"
#include "core/testing/OrdinaryUser.h"
#include "core/testing/WaitUntil.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "core/widgets/BackgroundProcess.h"
#include "georef/UtmFrame.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudFileWriters.h"
#include "products/CombineOrthos.h"
#include "products/OrthoBitFiles.h"
#include "scene/Scene.h"
#include "scene/testing/NadirCamera.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr int kPhotoWidth = 200, kPhotoHeight = 160;
constexpr double kFocalPx = 100;  // 10 m above the ground: 0.1 m per pixel, 20 m x 16 m seen

SceneCamera nadirPhotoCamera(const char* photo, const Eigen::Vector3d& centre, int imageType = 0) {
  SceneCamera camera = nadirSceneCamera(centre, photo, kPhotoWidth, kPhotoHeight);
  camera.imageType = imageType;
  return camera;
}

// A flat mesh z = heightM (0 unless told) over [0, 60] x [0, 20] metres in two triangles.
std::shared_ptr<LayerPointCloud> flatMesh(double heightM = 0) {
  auto layer = std::make_shared<LayerPointCloud>(true, true, false, true);
  const double z = heightM;
  layer->setVertices(std::vector<Eigen::Vector3d>{{0, 0, z}, {60, 0, z}, {60, 20, z}, {0, 20, z}},
                     osg::Vec4ub(128, 128, 128, 255));
  osg::DrawElementsUInt* triangles = layer->getOrCreateTriangles();
  for (unsigned index : {0u, 1u, 2u, 0u, 2u, 3u}) triangles->push_back(index);
  layer->dirtyTriangles();
  layer->clearModified();
  return layer;
}

// A project over the flat mesh: the RGB photos "a b.jpg" and "c.jpg" see
// x 0 to 19, the NIR photo "nir.jpg" sees x 31 to 51 (all y 2 to 18).
// With 20 m tiles the RGB bits make the tile 0000000_0000000, the NIR bit
// the tiles 0000020_0000000 and 0000040_0000000.
class OrthoSteps : public TempFolderTest {
 public:
  OrthoSteps() {
    registerPointCloudFileWriters();
    project = path("project");
    fs::create_directories(project);
    batch.projectFolder = project;
  }
  ~OrthoSteps() override { withdrawPointCloudFileWriters(); }

  // Photos, cameras and the undistorted photos of `target`'s project.
  static void addPhotos(Batch& target, bool withNir = true) {
    Intrinsics intrinsics(kPhotoWidth, kPhotoHeight);
    intrinsics.focalX = intrinsics.focalY = kFocalPx;
    target.scene->intrinsicsGroups().push_back(CameraIntrinsics("group", intrinsics, intrinsics));
    target.scene->imageTypes() = {"RGB", "NIR"};
    target.scene->cameras() = {nadirPhotoCamera("a b.jpg", {9, 10, 10}), nadirPhotoCamera("c.jpg", {9, 10, 10})};
    if (withNir) target.scene->cameras().push_back(nadirPhotoCamera("nir.jpg", {41, 10, 10}, 1));
    const BPath undistorted = target.getUndistortedFolder();
    fs::create_directories(undistorted);
    cv::Mat photo(kPhotoHeight, kPhotoWidth, CV_8UC3);
    for (int r = 0; r < kPhotoHeight; ++r)
      for (int c = 0; c < kPhotoWidth; ++c) photo.at<cv::Vec3b>(r, c) = cv::Vec3b(40 + c / 2, 60 + r / 2, 90);
    for (const char* name : {"a_b.png", "c.png", "nir.png"}) ASSERT_TRUE(writeImageFile(undistorted / name, photo));
    ASSERT_TRUE(writeImageFile(undistorted / "mask0.png", cv::Mat(kPhotoHeight, kPhotoWidth, CV_8UC1, cv::Scalar(255))));
  }

  // The photo "c.jpg" 3 m east of "a b.jpg", with other colours: their bits
  // overlap without matching, so that the blending shows.
  static void makePhotosDistinct(Batch& target) {
    target.scene->cameras()[1] = nadirPhotoCamera("c.jpg", {12, 10, 10});
    cv::Mat photo(kPhotoHeight, kPhotoWidth, CV_8UC3);
    for (int r = 0; r < kPhotoHeight; ++r)
      for (int c = 0; c < kPhotoWidth; ++c) photo.at<cv::Vec3b>(r, c) = cv::Vec3b(200 - c / 2, 30 + r, 160);
    ASSERT_TRUE(writeImageFile(target.getUndistortedFolder() / "c.png", photo));
  }

  // Renders the bits of `renderType` at the ortho resolution, as the step's body does.
  static void renderBits(Batch& target, int renderType) {
    target.options.output.currentRenderType = renderType;
    runOrthos(nullptr, target);
  }

  // Tiles of 20 m at 0.5 m as GeoTIFFs; `edit` changes the rest.
  void answerOrthos(const std::function<void(OrthosAnswer&)>& edit = {}) {
    prompts.answerDialog<OrthosRequest>([edit](OrthosRequest& request) {
      request.answer.tiledResolution = 0.5;
      request.answer.tileSize = 20;
      request.answer.fileType = "GeoTif";
      request.answer.downSampleNTimes = 0;
      if (edit) edit(request.answer);
      return true;
    });
  }

  // The photos and the mesh, for tiles of 20 m at 0.5 m.
  void prepareTiles() {
    addPhotos(batch);
    batch.mFinalMeshLayer = flatMesh();
    batch.options.output.tiled_orthos_res = 0.5;
    batch.options.output.tile_size = 20;
  }
  // prepareTiles with the photos' files in the images folder and the
  // undistortion marked done, its undistorted files not written: a step
  // that reads one undistorts it again.
  void prepareTilesOfPhotosUndistorted() {
    prepareTiles();
    fs::create_directories(batch.getImagesFolder());
    for (const char* photo : {"a b.jpg", "c.jpg", "nir.jpg"})
      ASSERT_TRUE(writeImageFile(batch.getImagesFolder() / photo,
                                 cv::Mat(kPhotoHeight, kPhotoWidth, CV_8UC3, cv::Scalar(70, 110, 150))));
    ASSERT_TRUE(createEmptyFile(batch.getUndistortedFolder() / "UndistortionDone.txt"));
  }
  // prepareTiles, then the RGB bits rendered.
  void renderRgbBits() {
    prepareTiles();
    renderBits(batch, 0);
  }

  void useMesh(double heightM = 0) {
    batch.mFinalMeshLayer = flatMesh(heightM);
    layers.addLayer(batch.mFinalMeshLayer, true);
  }

  // The options the ortho dialog stores for answerOrthos, for the runner's
  // chain, which renders with the stored options.
  void storeRunnerOptions() {
    OutputOptions& output = batch.options.output;
    output.do_summary_ortho = false;
    output.do_tiled_orthos = true;
    output.tiled_orthos_res = 0.5;
    output.tile_size = 20;
    output.orthoFileType = "GeoTif";
    output.doMosaic = true;
    output.downSampleNTimes = 0;
    output.currentRenderType = 0;
  }
  // A new project of addPhotos' photos and undistorted photos, the flat mesh and the
  // runner's options: each case of a table that runs the steps starts here.
  void startRunnerProject() {
    fs::remove_all(project);
    fs::create_directories(project);
    batch.scene->intrinsicsGroups().clear();
    addPhotos(batch);
    useMesh();
    storeRunnerOptions();
  }
  // A new project of the two photos as `writePhotos` writes them into the
  // photo folder, nothing undistorted, the flat mesh and the runner's options.
  void startProjectOfPhotos(const std::function<void(Batch&)>& writePhotos) {
    fs::remove_all(project);
    fs::create_directories(project);
    batch.scene->intrinsicsGroups().clear();
    addPhotos(batch, false);
    fs::remove_all(batch.getUndistortedFolder());
    fs::create_directories(batch.getImagesFolder());
    writePhotos(batch);
    useMesh();
    storeRunnerOptions();
  }
  // A second batch of the photos in `folder` (made anew), its bits rendered
  // with this batch's options, both loaded, and the orthos of all batches
  // combined; nothing when a step fails.
  std::shared_ptr<Batch> combineWithASecondBatch(const BPath& folder) {
    auto second = std::make_shared<Batch>();
    second->projectFolder = folder;
    fs::remove_all(folder);
    fs::create_directories(folder);
    addPhotos(*second, false);
    second->mFinalMeshLayer = flatMesh();
    second->options.output = batch.options.output;
    if (!second->renderOrthoBits()) return nullptr;
    host.batchList = {batchPointer, second};
    if (!Batch::doCombinedBatchOrthos()) return nullptr;
    return second;
  }
  // The runner's chain from the ortho bits on: each step as the chain runs it.
  bool runRunnerOrthoSteps() {
    for (const char* name : {"Ortho bits", "Combine orthos", "Mosaic"}) {
      const size_t index = chainStepIndex(name);
      if (index == HeadlessProject::wholeChain || !processingChain()[index].run(batch)) return false;
    }
    return true;
  }
  // The ortho step through its window, answering as a user who changes
  // nothing but the mosaic's halvings: the tile size and file type as
  // stored, the rest as the dialog presets it.
  bool runWindowOrthoStep(int mosaicHalvings) {
    const OutputOptions stored = batch.options.output;
    answerOrthos([mosaicHalvings, stored](OrthosAnswer& answer) {
      answer.downSampleNTimes = mosaicHalvings;
      answer.tileSize = stored.tile_size;
      answer.fileType = stored.orthoFileType;
    });
    prompts.answerQuestion(PromptButton::No);
    return batch.doOrthos();
  }
  // Every product file of the bits, tiles and mosaic, by its path in the
  // project: the records and the blocks' markers left out.
  std::map<std::string, std::string> products() const {
    std::map<std::string, std::string> files;
    for (const BPath& folder : {batch.getOrthoResolutionFolder(), outputFolder(), BPath(project / "results")}) {
      std::error_code error;
      for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file() && !isMadeFromFile(it->path()))
          files[fs::relative(it->path(), project).string()] = readFileText(it->path());
    }
    return files;
  }

  BPath outputFolder() const { return project / "results" / "Color"; }

  FakeAppController controller{2};
  OpeningLayerModelHost model;
  std::shared_ptr<Batch> batchPointer = std::make_shared<Batch>();
  Batch& batch = *batchPointer;
  LayerListController layers{model, batch};
  FakeBatchHost host;
  ScriptedPromptService prompts;
  BPath project;
};


}  // namespace

// --- Ortho results and output locations ---------------------------------------------

TEST_F(OrthoSteps, ResolutionFolderFollowsTheProductsAsked) {
  struct Case {
    bool summary, tiles;
    double summaryRes, tilesRes;
    const char* folder;
  };
  const Case cases[] = {
      {false, false, 0.5, 0.25, "0.1"},  // neither asked
      {true, true, 0.5, 0.1, "0.1"},
      {true, true, 0.05, 0.1, "0.05"},
      {true, false, 0.5, 0.1, "0.5"},  // summary only
      {false, true, 0.5, 0.25, "0.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    OutputOptions& output = batch.options.output;
    output.do_summary_ortho = c.summary;
    output.do_tiled_orthos = c.tiles;
    output.summary_ortho_res = c.summaryRes;
    output.tiled_orthos_res = c.tilesRes;
    EXPECT_EQ(batch.getOrthoResolutionFolder(), project / "orthoBits" / c.folder);
  }
  EXPECT_EQ(batch.getSummaryOrthoFile(), project / "results" / "Summary_Color.tif");
  EXPECT_EQ(batch.getMosaicFile(), project / "results" / "Mosaic_Color.tif");
  batch.options.output.currentSummaryName = "Summary NIR";
  batch.options.output.currentMosaicName = "Mosaic NIR";
  EXPECT_EQ(batch.getSummaryOrthoFile(), project / "results" / "Summary NIR.tif");
  EXPECT_EQ(batch.getMosaicFile(), project / "results" / "Mosaic NIR.tif");
}

TEST_F(OrthoSteps, RenderingIsDoneByTheImageTypesMarker) {
  batch.scene->imageTypes() = {"RGB", "NIR"};
  fs::create_directories(project / "orthoBits" / "0.1");
  ASSERT_TRUE(createEmptyFile(project / "orthoBits" / "0.1" / "NIR_done.txt"));
  EXPECT_TRUE(batch.isOrthoPartDone(1, 0.1));
  EXPECT_FALSE(batch.isOrthoPartDone(0, 0.1));
  EXPECT_FALSE(batch.isOrthoPartDone(1, 0.05));
  batch.options.output.currentRenderType = 1;
  EXPECT_TRUE(batch.orthosRendered());  // tiles at 0.1 by default
}

TEST_F(OrthoSteps, ResultsFolderWithBlanksReachesTheHostWhole) {
  batch.options.output.currentOutputFolderName = "My Results";
  prompts.answerQuestion(PromptButton::Yes);
  prompts.answerQuestion(PromptButton::No);
  batch.askOpenResultsFolder();
  batch.askOpenResultsFolder();
  ASSERT_EQ(prompts.questions.size(), 2u);
  const PromptQuestion& question = prompts.questions[0];
  EXPECT_EQ(question.title, "Processing finished!");
  EXPECT_EQ(question.text, "Processing finished!\nOpen ortho results folder?");
  EXPECT_EQ(question.buttons, PromptButton::Yes | PromptButton::No);
  EXPECT_EQ(question.defaultButton, PromptButton::No);
  ASSERT_EQ(host.shownFolders.size(), 1u);
  EXPECT_EQ(host.shownFolders[0], project / "results" / "My Results");
}

// --- The ortho step --------------------------------------------------------------------

TEST_F(OrthoSteps, RefusesWithoutMeshOrWhileAStepRuns) {
  {
    LogCapture log;
    EXPECT_FALSE(batch.doOrthos());
    EXPECT_TRUE(log.contains("WARN - Need to have created the smoothed grid layer first"));
  }
  useMesh();
  controller.holdBackgroundProcess(new BackgroundProcess);
  {
    LogCapture log;
    EXPECT_FALSE(batch.doOrthos());
    EXPECT_TRUE(log.contains("WARN - Another background process is already running"));
  }
  EXPECT_EQ(host.hideAllLayersCount, 1);  // hidden before the refusal
  controller.deleteBackgroundProcess(true);
  EXPECT_TRUE(prompts.dialogNames.isEmpty());
  EXPECT_FALSE(fs::exists(project / "orthoBits"));
}

TEST_F(OrthoSteps, CancelledDialogLeavesTheLayersHiddenAndStartsNothing) {
  useMesh();
  ASSERT_TRUE(batch.mFinalMeshLayer->isVisible());
  prompts.cancelDialog();
  EXPECT_FALSE(batch.doOrthos());
  EXPECT_EQ(prompts.dialogNames, QStringList{"OrthosDialog"});
  EXPECT_FALSE(batch.mFinalMeshLayer->isVisible());
  EXPECT_EQ(controller.deleteCalls, 0);
  EXPECT_FALSE(fs::exists(project / "orthoBits"));
  EXPECT_TRUE(host.sideBarStates.empty());
}

TEST_F(OrthoSteps, FinalMeshFileIsLoadedBeforeTheDialog) {
  fs::create_directories(batch.getPointCloudsAndMeshesFolder());
  ASSERT_TRUE(flatMesh()->savePly(batch.getFinalMeshFile(), nullptr));
  prompts.cancelDialog();
  EXPECT_FALSE(batch.doOrthos());
  ASSERT_EQ(model.opened.size(), 1u);
  EXPECT_EQ(model.opened[0], batch.getFinalMeshFile());
  EXPECT_FALSE(model.openedWithRecent[0]);
  ASSERT_TRUE(batch.mFinalMeshLayer);
  EXPECT_EQ(prompts.dialogNames, QStringList{"OrthosDialog"});
}

TEST_F(OrthoSteps, AnswersThatNameNoPlainFolderChangeNothing) {
  useMesh();
  answerOrthos([](OrthosAnswer& answer) { answer.outputFolderName = "../outside"; });
  answerOrthos([](OrthosAnswer& answer) { answer.tileSize = 0; });
  const OutputOptions before = batch.options.output;
  LogCapture log;
  EXPECT_FALSE(batch.doOrthos());
  EXPECT_FALSE(batch.doOrthos());
  EXPECT_TRUE(log.containsPart("is not a plain file name"));
  EXPECT_TRUE(log.containsPart("must be positive numbers"));
  EXPECT_EQ(batch.options.output.currentOutputFolderName, before.currentOutputFolderName);
  EXPECT_EQ(batch.options.output.tile_size, before.tile_size);
  EXPECT_EQ(controller.deleteCalls, 0);
}

// A run is unfinished once begun (its bits' folder or its tile folder is
// there) until its tiles are listed in "ResultsDone.txt" and, when asked,
// its mosaic is made.
TEST_F(OrthoSteps, AnOrthoRunIsUnfinishedFromItsFirstFolderToItsLastProduct) {
  struct Case {
    const char* name;
    bool bitsFolder, tilesFolder, resultsDone, mosaic, doMosaic;
    bool unfinished;
  };
  const Case cases[] = {
      {"never begun", false, false, false, false, true, false},
      {"bits begun", true, false, false, false, true, true},
      {"tiles begun", true, true, false, false, true, true},
      {"tiles done, no mosaic yet", true, true, true, false, true, true},
      {"tiles done, no mosaic asked", true, true, true, false, false, false},
      {"mosaic made", true, true, true, true, true, false},
  };
  batch.options.output.tiled_orthos_res = 0.05;
  batch.options.output.currentOutputFolderName = "Site A";
  batch.options.output.currentMosaicName = "Site A mosaic";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project);
    fs::create_directories(project / "results");
    batch.options.output.doMosaic = c.doMosaic;
    if (c.bitsFolder) fs::create_directories(project / "orthoBits" / "0.05");
    if (c.tilesFolder) fs::create_directories(project / "results" / "Site A");
    if (c.resultsDone) ASSERT_TRUE(createEmptyFile(project / "results" / "Site A" / "ResultsDone.txt"));
    if (c.mosaic) ASSERT_TRUE(createEmptyFile(project / "results" / "Site A mosaic.tif"));
    EXPECT_EQ(hasUnfinishedOrthoRun(batch), c.unfinished);
  }
}

// After a failed run the ortho command asks for that run again: its names
// and sizes, not those of the pixel size (the dialog shows the names as
// they come, dialogs/OrthosDialog.h); accepted, the run finishes the
// products it was asked for.
TEST_F(OrthoSteps, AFailedRunIsAskedForAgainAndFinishesItsOwnProducts) {
  addPhotos(batch);
  useMesh();
  const BPath photo = batch.getUndistortedFolder() / "c.png";
  const std::string bytes = readFileText(photo);
  fs::remove(photo);
  answerOrthos([](OrthosAnswer& answer) {
    answer.tiledResolution = 0.4;
    answer.tileSize = 20;
    answer.outputFolderName = "Site A";
    answer.mosaicName = "Site A mosaic";
  });
  EXPECT_TRUE(batch.doOrthos());  // ran, and failed in its bits
  EXPECT_FALSE(fs::exists(project / "results" / "Site A" / "ResultsDone.txt"));
  std::ofstream(photo, std::ios::binary) << bytes;

  struct Asked {
    bool unfinishedRun = false;
    OrthosAnswer answer;
  } asked;
  const auto ask = [&asked](bool accept) {
    return [&asked, accept](OrthosRequest& request) {
      asked = {request.unfinishedRun, request.answer};
      return accept;  // as shown
    };
  };
  prompts.answerDialog<OrthosRequest>(ask(true));
  prompts.answerQuestion(PromptButton::No);
  {
    LogCapture log;
    EXPECT_TRUE(batch.doOrthos());
    EXPECT_TRUE(log.contains(QString::fromStdString("INFO - The ortho run into " +
                                                    quotedPathForLog(project / "results" / "Site A") +
                                                    " is not finished: its names are proposed again")));
  }
  EXPECT_TRUE(asked.unfinishedRun);
  EXPECT_EQ(asked.answer.outputFolderName, "Site A");
  EXPECT_EQ(asked.answer.mosaicName, "Site A mosaic");
  EXPECT_EQ(asked.answer.tiledResolution, 0.4);
  EXPECT_EQ(readFileText(project / "results" / "Site A" / "ResultsDone.txt"), "0000000_0000000.tif\n");
  EXPECT_TRUE(fs::exists(project / "results" / "Site A mosaic.tif"));
  EXPECT_FALSE(hasUnfinishedOrthoRun(batch));

  // Finished, the dialog proposes names again.
  prompts.answerDialog<OrthosRequest>(ask(false));
  EXPECT_FALSE(batch.doOrthos());
  EXPECT_FALSE(asked.unfinishedRun);
}

// Answers beyond their options' most values (OptionLimits.h) are refused by
// name before anything is stored or rendered; so is a mosaic halved more
// often than any image has pixels.
TEST_F(OrthoSteps, AnswersBeyondTheirMostValuesChangeNothing) {
  addPhotos(batch);  // placed photos of the image type: the steps refuse a type without
  useMesh();
  struct Case {
    std::function<void(OrthosAnswer&)> edit;
    const char* error;
  };
  const Case cases[] = {
      {[](OrthosAnswer& a) { a.tileSize = 3e7; },
       "ERROR - The option output.tile_size = 30000000 is out of range: must be at most 20000000; nothing was made"},
      {[](OrthosAnswer& a) { a.tiledResolution = 3e7; },
       "ERROR - The option output.tiled_orthos_res = 30000000 is out of range: must be at most 20000000; nothing was "
       "made"},
      {[](OrthosAnswer& a) { a.downSampleNTimes = 31; },
       "ERROR - The option output.downSampleNTimes = 31 is out of range: must be at most 30; nothing was made"},
  };
  const OutputOptions before = batch.options.output;
  for (const Case& c : cases) {
    answerOrthos(c.edit);
    LogCapture log;
    EXPECT_FALSE(batch.doOrthos());
    EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(), c.error);
    EXPECT_EQ(batch.options.output.tile_size, before.tile_size);
    EXPECT_EQ(batch.options.output.tiled_orthos_res, before.tiled_orthos_res);
    EXPECT_EQ(batch.options.output.downSampleNTimes, before.downSampleNTimes);
  }
  EXPECT_EQ(controller.deleteCalls, 0);
  EXPECT_FALSE(fs::exists(project / "orthoBits"));

  // The mosaic step holds the stored value to the same limit.
  batch.options.output.downSampleNTimes = 1000;
  LogCapture log;
  EXPECT_FALSE(batch.doStitchOrthoTiles());
  EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(),
            "ERROR - The option output.downSampleNTimes = 1000 is out of range: must be at most 30; nothing was made");
  EXPECT_EQ(controller.deleteCalls, 0);
}

// --- The ortho chain, combining and the mosaic --------------------------------------------

TEST_F(OrthoSteps, WithoutMosaicTheChainEndsAfterCombiningAndStillAsks) {
  addPhotos(batch);
  useMesh();
  answerOrthos([](OrthosAnswer& answer) { answer.doMosaic = false; });
  prompts.answerQuestion(PromptButton::No);
  EXPECT_TRUE(batch.doOrthos());
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Processing finished!");
  const OutputOptions& output = batch.options.output;
  EXPECT_FALSE(output.do_summary_ortho);
  EXPECT_TRUE(output.do_tiled_orthos);
  EXPECT_EQ(output.orthoFileType, "GeoTif");
  const BPath bits = project / "orthoBits" / "0.5";
  EXPECT_TRUE(fs::exists(bits / "a_b.tif"));
  EXPECT_TRUE(fs::exists(bits / "c.tif"));
  EXPECT_FALSE(fs::exists(bits / "nir.tif"));  // another image type
  EXPECT_TRUE(fs::exists(bits / "RGB_done.txt"));
  EXPECT_EQ(readFileText(outputFolder() / "ResultsDone.txt"), "0000000_0000000.tif\n");
  EXPECT_TRUE(fs::exists(outputFolder() / "0000000_0000000.tif"));
  EXPECT_FALSE(fs::exists(batch.getMosaicFile()));
  EXPECT_EQ(host.sideBarStates, (std::vector<int>{0, 1}));  // cleared, then the dense stage
  EXPECT_EQ(host.quittingChecks, 2);                        // after the tiles and after the chain
}

TEST_F(OrthoSteps, WithMosaicTheChainStitchesAndOffersTheResults) {
  addPhotos(batch);
  useMesh();
  answerOrthos();
  prompts.answerQuestion(PromptButton::Yes);
  EXPECT_TRUE(batch.doOrthos());
  EXPECT_TRUE(fs::exists(batch.getMosaicFile()));
  EXPECT_TRUE(fs::exists(BPath(batch.getMosaicFile()).replace_extension(".tfw")));
  EXPECT_EQ(host.shownFolders, std::vector<BPath>{outputFolder()});
}

// A photo whose bit cannot be made fails the bits step, naming the count;
// nothing is combined. Once the photo is there the step succeeds.
TEST_F(OrthoSteps, MissingBitsFailTheBitsStep) {
  prepareTiles();
  // What a writer killed before its rename left beside the bits goes first.
  const BPath stale = batch.getOrthoResolutionFolder() / "thumbnails" / "a_b.tif.tmp2147483000_0";
  fs::create_directories(stale.parent_path());
  std::ofstream(stale) << "x";
  const BPath photo = batch.getUndistortedFolder() / "c.png";
  const std::string bytes = readFileText(photo);
  fs::remove(photo);
  {
    LogCapture log;
    EXPECT_FALSE(batch.renderOrthoBits());
    EXPECT_TRUE(log.contains("ERROR - Ortho rendering failed for 1 of 2 photos; run the step again to render the "
                             "missing ones"));
  }
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(batch.orthosRendered());
  std::ofstream(photo, std::ios::binary) << bytes;
  EXPECT_TRUE(batch.renderOrthoBits());
  EXPECT_TRUE(batch.orthosRendered());
}

// With a coordinate frame every georeferenced raster carries its system:
// the GeoTIFF tiles in their keys; the bits, the brightness reference and
// the mosaic (TIFFs with world files) in a ".prj" beside them and where
// GDAL reads it. Without a frame there is none.
TEST_F(OrthoSteps, GeoreferencedOutputsCarryTheFramesCoordinateSystem) {
  const auto frame = std::make_shared<UtmFrame>(33, true);
  const std::string wkt = frame->getWkt();
  ASSERT_FALSE(wkt.empty());
  for (const bool withFrame : {true, false}) {
    SCOPED_TRACE(withFrame);
    fs::remove_all(project);
    fs::create_directories(project);
    addPhotos(batch);
    useMesh();
    batch.scene->setFrame(withFrame ? frame : nullptr);
    answerOrthos();
    prompts.answerQuestion(PromptButton::No);
    ASSERT_TRUE(batch.doOrthos());
    const GeotiffReadBack tile = GeotiffReadBack::read((outputFolder() / "0000000_0000000.tif").string());
    ASSERT_TRUE(tile.ok);
    EXPECT_EQ(tile.hasSpatialReference(wkt), withFrame) << tile.spatialReferenceWkt;
    EXPECT_FALSE(fs::exists(outputFolder() / "0000000_0000000.prj"));
    const BPath bits = project / "orthoBits" / "0.5";
    for (const BPath& tif : {bits / "a_b.tif", bits / "brightnessImage.tif", BPath(batch.getMosaicFile())}) {
      SCOPED_TRACE(tif.string());
      const BPath prj = BPath(tif).replace_extension(".prj");
      ASSERT_EQ(fs::exists(prj), withFrame);
      if (withFrame) {
        EXPECT_TRUE(GeotiffReadBack::sameSpatialReference(readFileText(prj), wkt));
      }
      const GeotiffReadBack raster = GeotiffReadBack::read(tif.string());
      ASSERT_TRUE(raster.ok);
      EXPECT_EQ(raster.hasSpatialReference(wkt), withFrame) << raster.spatialReferenceWkt;
      EXPECT_EQ(raster.spatialReferenceWkt.empty(), !withFrame);
    }
  }
}

TEST_F(OrthoSteps, CombineWithNeitherProductWritesAnEmptyList) {
  addPhotos(batch);  // placed photos of the image type: the steps refuse a type without
  batch.options.output.do_tiled_orthos = false;
  fs::create_directories(project / "orthoBits" / "0.1");
  ASSERT_TRUE(createEmptyFile(project / "orthoBits" / "0.1" / "RGB_done.txt"));
  EXPECT_TRUE(batch.doCombineOrthos());
  EXPECT_TRUE(fs::exists(outputFolder() / "ResultsDone.txt"));
  EXPECT_EQ(readFileText(outputFolder() / "ResultsDone.txt"), "");
  EXPECT_FALSE(batch.combineOrthosData);
}

TEST_F(OrthoSteps, CombineWithSummaryOnlyMakesTheSummary) {
  addPhotos(batch);
  batch.mFinalMeshLayer = flatMesh();
  OutputOptions& output = batch.options.output;
  output.do_tiled_orthos = false;
  output.do_summary_ortho = true;
  output.summary_ortho_res = 0.5;
  renderBits(batch, 0);
  LogCapture log;
  EXPECT_TRUE(batch.doCombineOrthos());
  EXPECT_TRUE(log.contains("INFO - temp: doSummary"));
  EXPECT_TRUE(fs::exists(batch.getSummaryOrthoFile()));
  EXPECT_EQ(readFileText(outputFolder() / "ResultsDone.txt"), "");
}

// A tile size that can not cut the area makes no tile: the combination
// fails and leaves no "ResultsDone.txt" that would pass for finished tiles.
TEST_F(OrthoSteps, ATileSizeThatCanNotCutTheAreaFailsTheCombine) {
  renderRgbBits();
  batch.options.output.tile_size = 0.0001;  // 200000 x 160000 candidate tiles
  LogCapture log;
  EXPECT_FALSE(batch.doCombineOrthos());
  EXPECT_TRUE(log.containsPart("ERROR - Can not cut the orthos into "));
  EXPECT_FALSE(fs::exists(outputFolder() / "ResultsDone.txt"));
  EXPECT_FALSE(batch.combineOrthosData);
}

// A combine that stops half-way (here: its blocks refused while another step
// runs) keeps no block records: they hold the final mesh layer, which the
// user may close afterwards.
TEST_F(OrthoSteps, ACombineThatStopsKeepsNoBlockRecords) {
  addPhotos(batch);
  const std::shared_ptr<LayerPointCloud> mesh = flatMesh();
  batch.mFinalMeshLayer = mesh;
  OutputOptions& output = batch.options.output;
  output.do_tiled_orthos = false;
  output.do_summary_ortho = true;
  output.summary_ortho_res = 0.5;
  renderBits(batch, 0);
  controller.holdBackgroundProcess(new BackgroundProcess);
  LogCapture log;
  EXPECT_FALSE(batch.doCombineOrthos2background());
  EXPECT_TRUE(log.contains("WARN - Another background process is already running"));
  EXPECT_FALSE(batch.combineOrthosData);
  batch.mFinalMeshLayer.reset();
  EXPECT_EQ(mesh.use_count(), 1);  // held by nothing of the batch
  controller.deleteBackgroundProcess(true);
}

TEST_F(OrthoSteps, CombineRefusesUnrenderedBitsAndWhileAStepRuns) {
  addPhotos(batch);  // placed photos of the image type: the steps refuse a type without
  {
    LogCapture log;
    EXPECT_FALSE(batch.doCombineOrthos());
    EXPECT_TRUE(log.contains("WARN - Need to have rendered orthos first"));
  }
  controller.holdBackgroundProcess(new BackgroundProcess);
  LogCapture log;
  EXPECT_FALSE(batch.doCombineOrthos());
  EXPECT_FALSE(batch.doCombineOrthos2());
  EXPECT_FALSE(batch.doStitchOrthoTiles());
  EXPECT_EQ(log.lines().count("WARN - Another background process is already running"), 2);
  controller.deleteBackgroundProcess(true);
}

TEST_F(OrthoSteps, SecondCombineAfterACompleteRunOnlyAsks) {
  addPhotos(batch);  // placed photos of the image type: the steps refuse a type without
  fs::create_directories(outputFolder());
  ASSERT_TRUE(createEmptyFile(outputFolder() / "ResultsDone.txt"));
  prompts.answerQuestion(PromptButton::No);
  LogCapture log;
  EXPECT_TRUE(batch.doCombineOrthos2());
  EXPECT_TRUE(log.contains("INFO - Combining orthos already done. Skipping step"));
  EXPECT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(controller.deleteCalls, 0);
}

// The combination is queued to the batch's event loop and returns at once;
// a batch deleted before the loop runs drops it.
TEST_F(OrthoSteps, QueuedCombineRunsFromTheEventLoopWhileItsBatchLives) {
  renderRgbBits();
  EXPECT_TRUE(batch.doCombineOrthos2());
  EXPECT_FALSE(fs::exists(outputFolder() / "ResultsDone.txt"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(fs::exists(outputFolder() / "ResultsDone.txt"));

  auto other = std::make_shared<Batch>();
  other->projectFolder = path("other");
  addPhotos(*other);
  EXPECT_TRUE(other->doCombineOrthos2());
  other.reset();
  LogCapture log;
  QCoreApplication::processEvents();
  EXPECT_FALSE(log.containsPart("Do Combine Orthos"));
}

TEST_F(OrthoSteps, MissingBitIsNamedAndTheOthersAreCombined) {
  renderRgbBits();
  const BPath missing = project / "orthoBits" / "0.5" / "c.tif";
  fs::remove(missing);
  LogCapture log;
  EXPECT_TRUE(batch.doCombineOrthos());
  EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Can not find file: \"" + missing.string() + "\"")));
  EXPECT_FALSE(log.containsPart("nir"));  // another image type: not looked for
  EXPECT_EQ(readFileText(outputFolder() / "ResultsDone.txt"), "0000000_0000000.tif\n");
}

// With none of the bits there the combination makes nothing and fails (an
// empty "ResultsDone.txt" would pass for finished tiles); the rendering is
// no longer done.
TEST_F(OrthoSteps, NoBitAtAllFailsTheCombine) {
  renderRgbBits();
  const BPath bits = project / "orthoBits" / "0.5";
  for (const char* bit : {"a_b.tif", "c.tif"}) fs::remove(bits / bit);
  LogCapture log;
  EXPECT_FALSE(batch.doCombineOrthos());
  EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(),
            "ERROR - Can not find file: " + quotedPathForLog(bits / "a_b.tif") + "\nERROR - Can not find file: " +
                quotedPathForLog(bits / "c.tif") + "\nERROR - No ortho bit to combine in " + quotedPathForLog(bits) +
                ": run the ortho step again to render the bits, then combine them");
  EXPECT_FALSE(fs::exists(outputFolder() / "ResultsDone.txt"));
  // As the error says: the ortho step renders them again, and they combine.
  EXPECT_FALSE(batch.orthosRendered());
  EXPECT_TRUE(batch.renderOrthoBits());
  EXPECT_TRUE(batch.doCombineOrthos());
  EXPECT_EQ(readFileText(outputFolder() / "ResultsDone.txt"), "0000000_0000000.tif\n");
}

TEST_F(OrthoSteps, AllBatchesCombineEveryImageTypeIntoCombinedOrthos) {
  prepareTiles();
  renderBits(batch, 1);  // the NIR bit
  renderBits(batch, 0);  // the RGB bits, and the type the batch step combines
  EXPECT_TRUE(batch.doCombineOrthos());
  EXPECT_EQ(readFileText(outputFolder() / "ResultsDone.txt"), "0000000_0000000.tif\n");

  auto second = std::make_shared<Batch>();
  second->projectFolder = path("second");
  addPhotos(*second, false);
  second->mFinalMeshLayer = flatMesh();
  second->options.output = batch.options.output;
  renderBits(*second, 0);
  host.batchList = {batchPointer, second};
  EXPECT_TRUE(Batch::doCombinedBatchOrthos());
  const BPath combined = project / "CombinedOrthos";
  for (const char* tile : {"0000000_0000000.tif", "0000020_0000000.tif", "0000040_0000000.tif"})
    EXPECT_TRUE(fs::exists(combined / tile)) << tile;

  host.batchList.clear();
  LogCapture log;
  EXPECT_FALSE(Batch::doCombinedBatchOrthos());
  EXPECT_TRUE(log.contains("WARN - You have no batches loaded"));
}

TEST_F(OrthoSteps, MosaicOverAnEmptyResultsFolderIsNoSuccess) {
  addPhotos(batch);  // placed photos of the image type: the steps refuse a type without
  EXPECT_FALSE(batch.doStitchOrthoTiles());
  EXPECT_FALSE(fs::exists(batch.getMosaicFile()));
  EXPECT_EQ(controller.deleteCalls, 1);  // its task ran
}

// A block held by another live run is waited for (the step stays in its
// background process, so the window lives and the wait can be cancelled):
// the step ends once that run finishes the block, or takes the block over
// when that run ends without finishing it. A claim of a run of this machine
// killed before the step is released and its block rendered at once.
TEST_F(OrthoSteps, CombineWaitsForTheBlocksOfOtherRuns) {
  renderRgbBits();
  const BPath claim = outputFolder() / "temp" / "0000000_0000000.started";
  const BPath done = outputFolder() / "temp" / "0000000_0000000.done";
  const BPath tile = outputFolder() / "0000000_0000000.tif";
  const ProcessClaimOwner self = thisProcessClaimOwner();
  const std::string deadClaim = "host " + self.host + "\r\npid 2147483000\r\nstart " + self.start + "\r\n";
  enum class OtherRun { Finishes, Dies, IsCancelledFor };
  struct Case {
    const char* name;
    OtherRun other;
    bool complete;
    const char* logPart;
  };
  const Case cases[] = {
      {"the other run finishes the block", OtherRun::Finishes, true, "INFO - Waiting for other runs. 0 done of 1"},
      {"the other run dies", OtherRun::Dies, true, "INFO - Releasing the claim of ended process 2147483000"},
      {"the wait is cancelled", OtherRun::IsCancelledFor, false, "ortho blocks are not finished"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(outputFolder());
    fs::create_directories(claim.parent_path());
    ASSERT_EQ(createProcessClaim(claim), ProcessClaimResult::Claimed);  // this live process stands for the other run
    LogCapture log;
    std::atomic<bool> stepReturned{false};
    std::atomic<bool> sawTheWait{false};
    std::thread otherRun([&] {
      waitUntil([&] { return log.containsPart("INFO - Waiting for other runs.") || stepReturned; },
                std::chrono::seconds(120));
      sawTheWait = log.containsPart("INFO - Waiting for other runs.");
      switch (c.other) {
        case OtherRun::Finishes:
          std::ofstream(tile, std::ios::binary) << "the other run's tile";
          createEmptyFile(done);
          break;
        case OtherRun::Dies:
          std::ofstream(claim, std::ios::binary | std::ios::trunc) << deadClaim;
          break;
        case OtherRun::IsCancelledFor:
          // The user's cancel, on the GUI thread, where the step waits.
          QMetaObject::invokeMethod(
              &controller,
              [this] {
                if (BackgroundProcess* process = controller.heldBackgroundProcess()) process->cancel();
              },
              Qt::QueuedConnection);
          break;
      }
    });
    EXPECT_EQ(batch.doCombineOrthos(), c.complete);
    stepReturned = true;
    otherRun.join();
    EXPECT_TRUE(sawTheWait);
    EXPECT_TRUE(log.containsPart(c.logPart)) << log.lines().join("\n").toStdString();
    EXPECT_EQ(fs::exists(outputFolder() / "ResultsDone.txt"), c.complete);
    if (c.complete) {
      EXPECT_EQ(readFileText(outputFolder() / "ResultsDone.txt"), "0000000_0000000.tif\n");
    }
    if (c.other == OtherRun::Finishes) {
      EXPECT_EQ(readFileText(tile), "the other run's tile");  // not rendered again here
    }
    if (c.other == OtherRun::Dies) {
      EXPECT_FALSE(readImageFile(tile, 1).empty());
    }
    if (c.other == OtherRun::IsCancelledFor) {
      EXPECT_FALSE(fs::exists(tile));
      EXPECT_TRUE(fs::exists(claim));  // still the other run's
    }
  }

  fs::remove_all(outputFolder());
  fs::create_directories(claim.parent_path());
  std::ofstream(claim, std::ios::binary) << deadClaim;
  LogCapture log;
  EXPECT_TRUE(batch.doCombineOrthos());
  EXPECT_FALSE(log.containsPart("Waiting for other runs."));
  EXPECT_EQ(readFileText(outputFolder() / "ResultsDone.txt"), "0000000_0000000.tif\n");
  EXPECT_TRUE(fs::exists(tile));
}

// A block of this run that can not be written fails the step at once: no
// other run holds it, so nothing is waited for and nothing says so; the
// block is named as failed in this run, its claim withdrawn, and the next
// run makes it.
TEST_F(OrthoSteps, ABlockThatFailsToWriteIsNotWaitedFor) {
  renderRgbBits();
  const BPath tile = outputFolder() / "0000000_0000000.tif";
  {
    LogCapture log;
    bool complete = true;
    {
      FullDisk full(128);  // room for the claims and world files, not for the tile
      ASSERT_TRUE(full.active());
      complete = batch.doCombineOrthos();
    }
    // The step's lines to the standard output failed as well when it is a
    // file; later tests print there again.
    std::cout.clear();
    std::clearerr(stdout);
    EXPECT_FALSE(complete);
    const std::string lines = log.lines().join("\n").toStdString();
    EXPECT_TRUE(log.containsPart(QString::fromStdString("ERROR - Can't write " + quotedPathForLog(tile)))) << lines;
    EXPECT_EQ(log.lines().filter("Processing Block: 0000000_0000000").size(), 1) << lines;
    EXPECT_FALSE(log.containsPart("Waiting for other runs")) << lines;
    EXPECT_FALSE(log.containsPart("Stopped waiting")) << lines;
    EXPECT_FALSE(log.containsPart("is not finished")) << lines;
    EXPECT_TRUE(log.contains("WARN - Ortho block 0000000_0000000 failed in this run")) << lines;
    EXPECT_TRUE(log.contains("WARN - 1 of 1 ortho blocks failed in this run; run the step again to make them"))
        << lines;
  }
  EXPECT_FALSE(fs::exists(outputFolder() / "ResultsDone.txt"));
  EXPECT_FALSE(fs::exists(outputFolder() / "temp" / "0000000_0000000.started"));

  EXPECT_TRUE(batch.doCombineOrthos());
  EXPECT_EQ(readFileText(outputFolder() / "ResultsDone.txt"), "0000000_0000000.tif\n");
  EXPECT_FALSE(readImageFile(tile, 1).empty());
}

// --- Products the steps rely on that can not be read ------------------------------------

// A bit that can not be read (its image, or its world file, or its image
// without a size file) fails the combination: the blocks that need it are
// not finished, the bit's files go and its rendering is no longer done, so
// that the ortho step renders it anew and the combination then completes.
TEST_F(OrthoSteps, AnUnreadableBitFailsTheCombineAndIsRenderedAgain) {
  struct Case {
    const char* name;
    const char* damagedFile;  // in the bits' folder
    bool removeSizeFile;
  };
  const Case cases[] = {
      {"a bit image that is no image", "c.tif", false},
      {"a bit image that is no image, without its size file", "c.tif", true},
      {"a world file that holds no numbers", "c.tfw", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project);
    fs::create_directories(project);
    renderRgbBits();
    const BPath bits = batch.getOrthoResolutionFolder();
    const BPath bit = bits / "c.tif";
    std::ofstream(bits / c.damagedFile, std::ios::binary | std::ios::trunc) << "damaged";
    if (c.removeSizeFile) fs::remove(bits / "c.size");
    {
      LogCapture log;
      EXPECT_FALSE(batch.doCombineOrthos());
      EXPECT_TRUE(log.contains(QString::fromStdString(
          "ERROR - The ortho bit " + quotedPathForLog(bit) +
          " can not be read: it was removed; run the ortho step again to render it anew, then combine the orthos "
          "again")))
          << log.lines().join("\n").toStdString();
    }
    EXPECT_FALSE(fs::exists(outputFolder() / "ResultsDone.txt"));
    EXPECT_FALSE(fs::exists(outputFolder() / "temp" / "0000000_0000000.done"));
    EXPECT_FALSE(fs::exists(bit));
    EXPECT_FALSE(batch.orthosRendered());

    EXPECT_TRUE(batch.renderOrthoBits());
    EXPECT_FALSE(readImageFile(bit, 1).empty());
    EXPECT_TRUE(batch.doCombineOrthos());
    EXPECT_EQ(readFileText(outputFolder() / "ResultsDone.txt"), "0000000_0000000.tif\n");
    EXPECT_FALSE(readImageFile(outputFolder() / "0000000_0000000.tif", 1).empty());
  }
}

// An undistorted photo or mask that can not be read (damaged or gone, or
// the whole undistorted folder deleted to save space) is undistorted again
// from the photos within the bits step, which then succeeds: one WARN says
// so, no ERROR. Without the photo the step fails, the undistortion naming it.
TEST_F(OrthoSteps, AnUnreadableUndistortedPhotoIsUndistortedAgain) {
  enum class Damage { Damaged, Removed, FolderRemoved };
  struct Case {
    const char* name;
    const char* file;  // in the undistorted folder
    Damage damage;
    const char* warning;
  };
  const Case cases[] = {
      {"a damaged photo", "c.png", Damage::Damaged,
       "WARN - Undistorting again: 1 undistorted files can not be read (1: \"c.png\")"},
      {"a photo that is gone", "c.png", Damage::Removed,
       "WARN - Undistorting again: 1 undistorted files can not be read (1: \"c.png\")"},
      {"a damaged mask", "mask0.png", Damage::Damaged,
       "WARN - Undistorting again: 1 undistorted files can not be read (1: \"mask0.png\")"},
      // The bits' photos "a b" and "c"; their group's mask is made with them.
      {"the undistorted folder deleted", "c.png", Damage::FolderRemoved,
       "WARN - Undistorting again: 2 undistorted files can not be read (2: \"a_b.png\", \"c.png\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project);
    fs::create_directories(project);
    ASSERT_NO_FATAL_FAILURE(prepareTilesOfPhotosUndistorted());
    const BPath file = batch.getUndistortedFolder() / c.file;
    if (c.damage == Damage::Damaged)
      std::ofstream(file, std::ios::binary | std::ios::trunc) << "damaged";
    else if (c.damage == Damage::Removed)
      fs::remove(file);
    else
      fs::remove_all(batch.getUndistortedFolder());
    {
      LogCapture log;
      EXPECT_TRUE(batch.renderOrthoBits());
      EXPECT_TRUE(log.containsPart(QString::fromStdString(quotedPathForLog(file))));
      EXPECT_EQ(log.lines().filter("WARN - ").join("\n").toStdString(), c.warning);
      EXPECT_EQ(log.lines().filter("ERROR - ").size(), 0) << log.lines().join("\n").toStdString();
      EXPECT_FALSE(log.containsPart("Ortho rendering failed"));
    }
    EXPECT_FALSE(readImageFile(file, -1).empty());
    EXPECT_TRUE(batch.isUndistortionDone());
    EXPECT_TRUE(batch.orthosRendered());
    EXPECT_TRUE(fs::exists(batch.getOrthoResolutionFolder() / "c.tif"));
  }

  // Its photo gone too: the undistortion says so, and the step fails.
  fs::remove_all(batch.getOrthoResolutionFolder());
  fs::remove(batch.getImagesFolder() / "c.jpg");
  std::ofstream(batch.getUndistortedFolder() / "c.png", std::ios::binary | std::ios::trunc) << "damaged";
  LogCapture log;
  EXPECT_FALSE(batch.renderOrthoBits());
  EXPECT_TRUE(log.containsPart("ERROR - Can not undistort "));
  EXPECT_TRUE(log.contains("ERROR - Ortho rendering failed for 1 of 2 photos; run the step again to render the "
                           "missing ones"));
  EXPECT_FALSE(batch.orthosRendered());
}

// A cancel while the bits step undistorts a damaged photo again says so
// once at WARN, without an ERROR; the next run undistorts it and renders.
TEST_F(OrthoSteps, ACancelWhileUndistortingAgainSaysSoOnce) {
  ASSERT_NO_FATAL_FAILURE(prepareTilesOfPhotosUndistorted());
  std::ofstream(batch.getUndistortedFolder() / "c.png", std::ios::binary | std::ios::trunc) << "damaged";
  // The undistortion's process comes after the rendering's: cancelled where
  // the user's Cancel comes, its task queued behind tasks that hold both
  // workers.
  std::optional<HeldWorkers> held;
  controller.atNextWait = [&](BackgroundProcess&) {
    held.emplace(controller.backgroundWorkerPool(), 2);
    controller.atNextWait = [&held](BackgroundProcess& process) {
      process.cancel();
      held->release();
    };
  };
  {
    LogCapture log;
    EXPECT_FALSE(batch.renderOrthoBits());
    held.reset();
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
              "WARN - Undistorting again: 1 undistorted files can not be read (1: \"c.png\")\n"
              "WARN - The undistortion was cancelled; the photos it finished (2 of 3) are kept in " +
                  quotedPathForLog(batch.getUndistortedFolder()) + " for the next run, which undistorts the other 1")
        << log.lines().join("\n").toStdString();
  }
  EXPECT_FALSE(batch.isUndistortionDone());
  EXPECT_FALSE(batch.orthosRendered());

  LogCapture log;
  EXPECT_TRUE(batch.renderOrthoBits());
  EXPECT_TRUE(log.lines().filter("ERROR - ").isEmpty()) << log.lines().join("\n").toStdString();
  EXPECT_FALSE(log.containsPart("cancelled"));
  EXPECT_TRUE(batch.isUndistortionDone());
  EXPECT_TRUE(batch.orthosRendered());
  EXPECT_FALSE(readImageFile(batch.getUndistortedFolder() / "c.png", -1).empty());
}

// A tile that can not be read fails the mosaic (none is made): the block
// that made it is no longer done, so combining again makes it anew, and the
// mosaic then succeeds. A file no block made is named to be moved away.
TEST_F(OrthoSteps, AnUnreadableTileFailsTheMosaicAndIsCombinedAgain) {
  renderRgbBits();
  ASSERT_TRUE(batch.doCombineOrthos());
  const BPath tile = outputFolder() / "0000000_0000000.tif";
  std::ofstream(tile, std::ios::binary | std::ios::trunc) << "damaged";
  {
    LogCapture log;
    EXPECT_FALSE(batch.doStitchOrthoTiles());
    EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - The tile " + quotedPathForLog(tile) +
                                                    " can not be read: combine the orthos again to make it anew, "
                                                    "then make the mosaic")))
        << log.lines().join("\n").toStdString();
  }
  EXPECT_FALSE(fs::exists(batch.getMosaicFile()));
  EXPECT_FALSE(fs::exists(outputFolder() / "ResultsDone.txt"));
  EXPECT_FALSE(fs::exists(outputFolder() / "temp" / "0000000_0000000.done"));
  EXPECT_FALSE(fs::exists(outputFolder() / "temp" / "0000000_0000000.started"));

  EXPECT_TRUE(batch.doCombineOrthos());
  EXPECT_FALSE(readImageFile(tile, 1).empty());
  EXPECT_TRUE(batch.doStitchOrthoTiles());
  EXPECT_TRUE(fs::exists(batch.getMosaicFile()));

  const BPath foreign = outputFolder() / "notes.tif";
  std::ofstream(foreign, std::ios::binary) << "not a tile";
  LogCapture log;
  EXPECT_FALSE(batch.doStitchOrthoTiles());
  EXPECT_TRUE(log.containsPart(QString::fromStdString("ERROR - The tile " + quotedPathForLog(foreign) +
                                                      " can not be read and was not made by combining the orthos")));
  EXPECT_TRUE(fs::exists(outputFolder() / "temp" / "0000000_0000000.done"));
}

// --- What the bits, tiles and mosaic were made from ---------------------------------------

namespace {

// Warnings of a run, each cut to what follows its path.
// The questions asked are the one warning box "Orthos refused" showing
// `refusal` without its level; none when `refusal` is empty.
void expectRefusalBox(const ScriptedPromptService& prompts, const std::string& refusal) {
  if (refusal.empty()) {
    EXPECT_TRUE(prompts.questions.empty()) << prompts.questions.front().title.toStdString();
    return;
  }
  ASSERT_EQ(prompts.questions.size(), 1u);
  const PromptQuestion& box = prompts.questions.front();
  EXPECT_EQ(box.title.toStdString(), "Orthos refused");
  EXPECT_EQ("ERROR - " + box.text.toStdString(), refusal);
  EXPECT_EQ(box.icon, PromptQuestion::Icon::Warning);
  EXPECT_EQ(box.buttons, static_cast<PromptButtons>(PromptButton::Ok));
}

std::vector<std::string> warningsOf(const LogCapture& log) {
  std::vector<std::string> warnings;
  for (const QString& line : log.lines().filter("WARN - ")) {
    const std::string text = line.toStdString();
    const size_t cut = text.rfind("\": ");
    warnings.push_back(cut == std::string::npos ? text : text.substr(cut + 3));
  }
  return warnings;
}

void expectSameProducts(const std::map<std::string, std::string>& made, const std::map<std::string, std::string>& fresh) {
  std::vector<std::string> madeNames, freshNames;
  for (const auto& file : made) madeNames.push_back(file.first);
  for (const auto& file : fresh) freshNames.push_back(file.first);
  ASSERT_EQ(madeNames, freshNames);
  for (const auto& [name, bytes] : made) EXPECT_TRUE(bytes == fresh.at(name)) << name << " differs";
}

}  // namespace

// After a change of the scene, the surface or the options, the bits, tiles
// and mosaic of the finished products are made again, each with one WARN
// naming what changed, and end as those a run from scratch on the changed
// project makes; with nothing changed nothing is made again and nothing is
// said. Through the runner's chain and through the ortho step's window.
TEST_F(OrthoSteps, ProductsOfOtherInputsAreMadeAgainWithOneWarning) {
  const std::string bitsAgain = " changed since they were rendered; rendering them again";
  const std::string tilesAgain = "ortho bits changed since they were combined; combining them again";
  const std::string tilesOptionsAgain = "tiles options changed since they were combined; combining them again";
  const std::string mosaicAgain = "tiles changed since it was made; making it again";
  struct Case {
    const char* name;
    std::function<void(OrthoSteps&)> change;
    int mosaicHalvings;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"nothing", [](OrthoSteps&) {}, 0, {}},
      {"cameras moved",
       [](OrthoSteps& t) { t.batch.scene->cameras()[0] = nadirPhotoCamera("a b.jpg", {9.5, 10, 10}); },
       0,
       {"cameras" + bitsAgain, tilesAgain, "tiles changed since it was made; making it again"}},
      {"surface changed", [](OrthoSteps& t) { t.useMesh(1.0); }, 0,
       {"surface" + bitsAgain, tilesAgain, "tiles changed since it was made; making it again"}},
      {"ortho options changed", [](OrthoSteps& t) { t.batch.scene->setFrame(std::make_shared<UtmFrame>(33, true)); },
       0,
       {"ortho options" + bitsAgain, tilesAgain,
        "tiles and mosaic options changed since it was made; making it again"}},
      {"mosaic options changed", [](OrthoSteps&) {}, 1,
       {"mosaic options changed since it was made; making it again"}},
      // Each option of the combination that shapes the tiles.
      {"sharpened, blend radius 25 -> 10",
       [](OrthoSteps& t) {
         t.batch.options.output.sharpen_orthos = true;
         t.batch.options.output.orthoBlendRadius = 10;
       },
       0,
       {tilesOptionsAgain, mosaicAgain}},
      {"blend radius 25 -> 10", [](OrthoSteps& t) { t.batch.options.output.orthoBlendRadius = 10; }, 0,
       {tilesOptionsAgain, mosaicAgain}},
      {"sharpened", [](OrthoSteps& t) { t.batch.options.output.sharpen_orthos = true; }, 0,
       {tilesOptionsAgain, mosaicAgain}},
      {"tile size 20 -> 10", [](OrthoSteps& t) { t.batch.options.output.tile_size = 10; }, 0,
       {tilesOptionsAgain, mosaicAgain}},
      {"file type GeoTif -> Tif", [](OrthoSteps& t) { t.batch.options.output.orthoFileType = "Tif"; }, 0,
       {tilesOptionsAgain, mosaicAgain}},
      {"tile meshes", [](OrthoSteps& t) { t.batch.options.output.tileMesh = true; }, 0,
       {tilesOptionsAgain, mosaicAgain}},
      // Options of no product asked for change no byte.
      {"summary pixel size without a summary", [](OrthoSteps& t) { t.batch.options.output.summary_ortho_res = 0.25; },
       0, {}},
      {"grid and mesh options (the mesh is as it was)",
       [](OrthoSteps& t) {
         t.batch.options.output.gridCellSize = 2;
         t.batch.options.output.mesh_smoothing_radius = 1;
       },
       0, {}},
  };
  for (const bool throughWindow : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(throughWindow ? "window: " : "runner: ") + c.name);
      fs::remove_all(project);
      fs::create_directories(project);
      batch.scene->setFrame(nullptr);
      batch.scene->intrinsicsGroups().clear();
      addPhotos(batch);
      ASSERT_NO_FATAL_FAILURE(makePhotosDistinct(batch));
      useMesh();
      storeRunnerOptions();
      batch.options.output.sharpen_orthos = false;
      batch.options.output.orthoBlendRadius = 25;
      batch.options.output.tileMesh = false;
      batch.options.output.summary_ortho_res = 0.5;
      batch.options.output.gridCellSize = 1;
      batch.options.output.mesh_smoothing_radius = 3;
      const auto run = [&](int halvings) {
        if (throughWindow) return runWindowOrthoStep(halvings);
        batch.options.output.downSampleNTimes = halvings;
        return runRunnerOrthoSteps();
      };
      ASSERT_TRUE(run(0));
      const std::map<std::string, std::string> before = products();
      ASSERT_FALSE(before.empty());
      const auto bitTime = fs::last_write_time(batch.getOrthoResolutionFolder() / "a_b.tif");

      c.change(*this);
      {
        LogCapture log;
        ASSERT_TRUE(run(c.mosaicHalvings));
        EXPECT_EQ(warningsOf(log), c.warnings);
      }
      EXPECT_TRUE(batch.orthosRendered());
      EXPECT_TRUE(batch.isCombineOrthosDone());
      EXPECT_TRUE(batch.isMosaicDone());
      const std::map<std::string, std::string> after = products();
      if (c.warnings.empty()) {
        expectSameProducts(after, before);
        EXPECT_EQ(fs::last_write_time(batch.getOrthoResolutionFolder() / "a_b.tif"), bitTime);
        continue;
      }
      EXPECT_NE(after, before);
      // A run from scratch on the changed project makes the same files.
      fs::remove_all(project / "orthoBits");
      fs::remove_all(project / "results");
      {
        LogCapture log;
        ASSERT_TRUE(run(c.mosaicHalvings));
        EXPECT_EQ(warningsOf(log), std::vector<std::string>{});
      }
      expectSameProducts(after, products());
    }
  }
}

// A photo replaced in place is undistorted again, and only its ortho bit is
// rendered again: one WARN naming its undistorted photo; then the tiles and
// the mosaic are made again. Every product ends as a run from scratch on
// the new photos makes it. Through the runner's chain and through the
// ortho step's window.
TEST_F(OrthoSteps, APhotoReplacedInPlaceRendersOnlyItsBitAgain) {
  const auto writePhoto = [](Batch& target, const char* name, int shade) {
    cv::Mat photo(kPhotoHeight, kPhotoWidth, CV_8UC3);
    for (int r = 0; r < kPhotoHeight; ++r)
      for (int c = 0; c < kPhotoWidth; ++c)
        photo.at<cv::Vec3b>(r, c) = cv::Vec3b((c * 7 + shade) % 256, (r * 5) % 256, ((r + c) / 4) % 2 ? 250 : 20);
    ASSERT_TRUE(writeImageFile(target.getImagesFolder() / name, photo));
  };
  for (const bool throughWindow : {false, true}) {
    SCOPED_TRACE(throughWindow ? "window" : "runner");
    ASSERT_NO_FATAL_FAILURE(startProjectOfPhotos([&writePhoto](Batch& target) {
      writePhoto(target, "a b.jpg", 0);
      writePhoto(target, "c.jpg", 0);
    }));
    const auto run = [&] { return throughWindow ? runWindowOrthoStep(0) : runRunnerOrthoSteps(); };
    ASSERT_TRUE(batch.undistortImages());
    ASSERT_TRUE(run());
    const std::map<std::string, std::string> before = products();
    const BPath keptBit = batch.getOrthoResolutionFolder() / "a_b.tif";
    const auto keptTime = fs::last_write_time(keptBit);

    writePhoto(batch, "c.jpg", 90);  // the same name, other pixels
    {
      LogCapture log;
      ASSERT_TRUE(run());
      EXPECT_EQ(warningsOf(log),
                (std::vector<std::string>{
                    "undistorted photos (1: \"c.png\") changed since they were rendered; rendering them again",
                    "WARN - The undistorted photos in " + quotedPathForLog(batch.getUndistortedFolder()) +
                        " were made from other photo files (1: \"c.png\"): undistorting 1 of 2 photos again",
                    "ortho bits changed since they were combined; combining them again",
                    "tiles changed since it was made; making it again"}))
          << log.lines().join("\n").toStdString();
    }
    EXPECT_EQ(fs::last_write_time(keptBit), keptTime);
    EXPECT_TRUE(batch.orthosRendered());
    EXPECT_TRUE(batch.isMosaicDone());
    const std::map<std::string, std::string> after = products();
    const std::string changedBit = fs::relative(batch.getOrthoResolutionFolder() / "c.tif", project).string();
    EXPECT_NE(after.at(changedBit), before.at(changedBit));

    // A run from scratch on the new photos.
    fs::remove_all(batch.getUndistortedFolder());
    fs::remove_all(project / "orthoBits");
    fs::remove_all(project / "results");
    {
      LogCapture log;
      ASSERT_TRUE(batch.undistortImages());
      ASSERT_TRUE(run());
      EXPECT_EQ(warningsOf(log), std::vector<std::string>{});
    }
    expectSameProducts(after, products());
  }
}

// A photo folder out of reach (a drive not mounted) changes no photo: the
// bits, tiles and mosaic are kept as they are, nothing is said; back in
// reach, the same. Through the runner's chain and the ortho step's window.
TEST_F(OrthoSteps, BitsOfPhotosOutOfReachAreKept) {
  for (const bool throughWindow : {false, true}) {
    SCOPED_TRACE(throughWindow ? "window" : "runner");
    ASSERT_NO_FATAL_FAILURE(startProjectOfPhotos([](Batch& target) {
      for (const char* photo : {"a b.jpg", "c.jpg"})
        ASSERT_TRUE(writeImageFile(target.getImagesFolder() / photo,
                                   cv::Mat(kPhotoHeight, kPhotoWidth, CV_8UC3, cv::Scalar(70, 110, 150))));
    }));
    const auto run = [&] { return throughWindow ? runWindowOrthoStep(0) : runRunnerOrthoSteps(); };
    ASSERT_TRUE(batch.undistortImages());
    ASSERT_TRUE(run());
    const std::map<std::string, std::string> before = products();
    const BPath bit = batch.getOrthoResolutionFolder() / "a_b.tif";
    const auto bitTime = fs::last_write_time(bit);
    const auto mosaicTime = fs::last_write_time(batch.getMosaicFile());
    const BPath away = path("away");
    fs::remove_all(away);
    for (const bool inReach : {false, true}) {
      SCOPED_TRACE(inReach ? "back in reach" : "out of reach");
      fs::rename(inReach ? away : batch.getImagesFolder(), inReach ? batch.getImagesFolder() : away);
      LogCapture log;
      ASSERT_TRUE(run());
      EXPECT_EQ(warningsOf(log), std::vector<std::string>{}) << log.lines().join("\n").toStdString();
      EXPECT_TRUE(batch.orthosRendered());
      expectSameProducts(products(), before);
      EXPECT_EQ(fs::last_write_time(bit), bitTime);
      // (The window's step stitches the mosaic anew at every run.)
      if (!throughWindow) EXPECT_EQ(fs::last_write_time(batch.getMosaicFile()), mosaicTime);
    }
  }
}

// The tiles of all loaded batches keep a record as one batch's do: after
// one batch's bits were rendered again (its scene changed) or with other
// options, they are combined again with one WARN and end as a combination
// from scratch; with nothing changed nothing is combined again.
TEST_F(OrthoSteps, CombinedOrthosOfOtherInputsAreCombinedAgainWithOneWarning) {
  struct Case {
    const char* name;
    std::function<void(Batch& first, Batch& second)> change;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"nothing", [](Batch&, Batch&) {}, {}},
      {"a camera of the second batch moved",
       [](Batch&, Batch& second) {
         second.scene->cameras()[1] = nadirPhotoCamera("c.jpg", {10.5, 10, 10});
         ASSERT_TRUE(second.renderOrthoBits());
       },
       {"cameras changed since they were rendered; rendering them again",
        "ortho bits changed since they were combined; combining them again"}},
      {"blend radius 25 -> 10", [](Batch& first, Batch&) { first.options.output.orthoBlendRadius = 10; },
       {"tiles options changed since they were combined; combining them again"}},
  };
  const BPath combined = project / "CombinedOrthos";
  const auto tiles = [&combined] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(combined))
      if (entry.is_regular_file() && !isMadeFromFile(entry.path()))
        files[entry.path().filename().string()] = readFileText(entry.path());
    return files;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project);
    fs::create_directories(project);
    batch.scene->intrinsicsGroups().clear();
    prepareTiles();
    ASSERT_NO_FATAL_FAILURE(makePhotosDistinct(batch));
    batch.options.output.orthoBlendRadius = 25;
    renderBits(batch, 1);
    renderBits(batch, 0);
    const std::shared_ptr<Batch> second = combineWithASecondBatch(path("second"));
    ASSERT_TRUE(second);
    const std::map<std::string, std::string> before = tiles();
    ASSERT_FALSE(before.empty());
    const auto tileTime = fs::last_write_time(combined / "0000000_0000000.tif");

    {
      LogCapture log;
      ASSERT_NO_FATAL_FAILURE(c.change(batch, *second));
      ASSERT_TRUE(Batch::doCombinedBatchOrthos());
      EXPECT_EQ(warningsOf(log), c.warnings) << log.lines().join("\n").toStdString();
    }
    const std::map<std::string, std::string> after = tiles();
    if (c.warnings.empty()) {
      expectSameProducts(after, before);
      EXPECT_EQ(fs::last_write_time(combined / "0000000_0000000.tif"), tileTime);
      continue;
    }
    EXPECT_NE(after, before);
    fs::remove_all(combined);
    {
      LogCapture log;
      ASSERT_TRUE(Batch::doCombinedBatchOrthos());
      EXPECT_EQ(warningsOf(log), std::vector<std::string>{});
    }
    expectSameProducts(after, tiles());
  }
  host.batchList.clear();
}

// The record of the tiles of all loaded batches: one that cannot be read
// makes them again with one WARN saying so (the same bytes); the project
// folders moved together leave it current (nothing made again, nothing said).
TEST_F(OrthoSteps, TheCombinedOrthosRecordSaysWhenItCannotBeReadAndOutlivesAMove) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "the project folders moved together" : "a record that cannot be read");
    fs::remove_all(path("moved"));
    project = path("project");
    batch.projectFolder = project;
    fs::remove_all(project);
    fs::create_directories(project);
    batch.scene->intrinsicsGroups().clear();
    prepareTiles();
    renderBits(batch, 1);
    renderBits(batch, 0);
    const std::shared_ptr<Batch> second = combineWithASecondBatch(path("second"));
    ASSERT_TRUE(second);
    const BPath tile = project / "CombinedOrthos" / "0000000_0000000.tif";
    const std::string tileBytes = readFileText(tile);
    ASSERT_FALSE(tileBytes.empty());
    std::vector<std::string> expected;
    if (moved) {
      fs::create_directories(path("moved"));
      fs::rename(project, path("moved") / "project");
      fs::rename(second->projectFolder, path("moved") / "second");
      project = path("moved") / "project";
      batch.projectFolder = project;
      second->projectFolder = path("moved") / "second";
    } else {
      const BPath record = project / "CombinedOrthos" / "CombinedOrthos.madefrom.txt";
      std::ofstream(record, std::ios::binary | std::ios::trunc) << std::string("\x89PNG\r\n\x1a\n\0\0", 10);
      expected = {"The ortho tiles in " + quotedPathForLog(project / "CombinedOrthos") + ": their record " +
                  quotedPathForLog(record) + " can not be read; combining them again"};
    }
    const auto tileTime = fs::last_write_time(project / "CombinedOrthos" / "0000000_0000000.tif");
    LogCapture log;
    ASSERT_TRUE(Batch::doCombinedBatchOrthos());
    std::vector<std::string> warnings;
    for (const QString& line : log.lines().filter("WARN - ")) warnings.push_back(line.toStdString().substr(7));
    EXPECT_EQ(warnings, expected) << log.lines().join("\n").toStdString();
    EXPECT_EQ(readFileText(project / "CombinedOrthos" / "0000000_0000000.tif"), tileBytes);
    if (moved) EXPECT_EQ(fs::last_write_time(project / "CombinedOrthos" / "0000000_0000000.tif"), tileTime);
    host.batchList.clear();
  }
  project = path("project");
  batch.projectFolder = project;
}

// Products made before records were kept are taken as they are, whatever
// changed since: nothing is made again and nothing is said.
TEST_F(OrthoSteps, ProductsWithoutRecordsAreTakenAsTheyAre) {
  addPhotos(batch);
  useMesh();
  storeRunnerOptions();
  ASSERT_TRUE(runRunnerOrthoSteps());
  for (const BPath& record : {orthoBitsRecordFile(batch, 0, 0.5), tilesRecordFile(batch), mosaicRecordFile(batch)})
    ASSERT_TRUE(fs::remove(record)) << record;
  const std::map<std::string, std::string> before = products();
  batch.scene->cameras()[0] = nadirPhotoCamera("a b.jpg", {9.5, 10, 10});
  useMesh(1.0);
  EXPECT_TRUE(batch.orthosRendered());
  EXPECT_TRUE(batch.isCombineOrthosDone());
  EXPECT_TRUE(batch.isMosaicDone());
  LogCapture log;
  ASSERT_TRUE(runRunnerOrthoSteps());
  EXPECT_EQ(warningsOf(log), std::vector<std::string>{});
  expectSameProducts(products(), before);
}

// The mosaic counts as made only with every file it writes; the run that
// makes it again removes what a killed writer left in the results folder.
TEST_F(OrthoSteps, AMosaicWithoutAnyOfItsFilesIsNotDoneAndIsMadeAgain) {
  addPhotos(batch);
  useMesh();
  storeRunnerOptions();
  batch.scene->setFrame(std::make_shared<UtmFrame>(33, true));
  ASSERT_TRUE(runRunnerOrthoSteps());
  const BPath mosaic = batch.getMosaicFile();
  const BPath record = mosaicRecordFile(batch);
  const std::string recordText = readFileText(record);
  struct Case {
    const char* name;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"image", [&] { fs::remove(mosaic); }},
      {"world file", [&] { fs::remove(BPath(mosaic).replace_extension(".tfw")); }},
      {"projection", [&] { fs::remove(BPath(mosaic).replace_extension(".prj")); }},
      {"GDAL side file", [&] { fs::remove(BPath(mosaic.string() + ".aux.xml")); }},
      {"settings file", [&] { fs::remove(BPath(mosaic).replace_extension(".txt")); }},
      // A run killed after its first file: its record says it did not finish.
      {"unfinished run", [&] { std::ofstream(record, std::ios::app) << kUnfinishedInput << ": " << kUnfinishedInput << "\n"; }},
  };
  ASSERT_EQ(batch.mosaicFiles().size(), 5u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(batch.isMosaicDone());
    c.damage();
    EXPECT_FALSE(batch.isMosaicDone());
    const BPath leftover = project / "results" / (mosaic.stem().string() + ".prj.tmp2147483000_0");
    std::ofstream(leftover) << "x";
    LogCapture log;
    EXPECT_TRUE(runRunnerOrthoSteps());
    EXPECT_EQ(warningsOf(log), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(leftover));
    for (const BPath& file : batch.mosaicFiles()) EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(readFileText(record), recordText);
    EXPECT_TRUE(batch.isMosaicDone());
  }
}

// A rendering killed between the files of a bit leaves the bit without the
// files after that point, and no marker, tile or mosaic: the bit counts as
// rendered only with every file it writes (with a coordinate system its
// projection and GDAL side file too), so the rerun renders it again, and
// every product equals an uninterrupted run's.
TEST_F(OrthoSteps, ABitWithoutAnyOfItsFilesIsRenderedAgain) {
  addPhotos(batch);
  useMesh();
  storeRunnerOptions();
  batch.scene->setFrame(std::make_shared<UtmFrame>(33, true));
  ASSERT_TRUE(runRunnerOrthoSteps());
  const BPath bit = batch.getOrthoResolutionFolder() / "a_b.tif";
  const std::vector<BPath> bitFiles = orthoBitFiles(bit, true);
  ASSERT_EQ(bitFiles.size(), 7u);
  // Every product, the bit's thumbnail and mask too.
  const auto allProducts = [&] {
    std::map<std::string, std::string> files = products();
    for (const BPath& file : bitFiles) files[fs::relative(file, project).string()] = readFileText(file);
    return files;
  };
  const std::map<std::string, std::string> uninterrupted = allProducts();
  const BPath marker = batch.getOrthoResolutionFolder() / (batch.scene->getImageType(0) + "_done.txt");
  ASSERT_TRUE(fs::exists(marker));
  const char* const names[] = {"image", "size file", "world file", "projection", "GDAL side file", "thumbnail", "mask"};
  for (size_t first = 1; first < bitFiles.size(); ++first) {
    SCOPED_TRACE(std::string("killed before its ") + names[first]);
    for (size_t k = first; k < bitFiles.size(); ++k) ASSERT_TRUE(fs::remove(bitFiles[k])) << bitFiles[k];
    ASSERT_TRUE(fs::remove(marker));
    fs::remove_all(project / "results");
    EXPECT_FALSE(isOrthoBitWhole(bit, true));
    EXPECT_FALSE(batch.orthosRendered());
    LogCapture log;
    ASSERT_TRUE(runRunnerOrthoSteps());
    EXPECT_TRUE(log.containsPart(QString::fromStdString("Rendering ortho: " + quotedPathForLog(bit))));
    EXPECT_EQ(warningsOf(log), std::vector<std::string>{});
    expectSameProducts(allProducts(), uninterrupted);
  }
}

// A project copied without its files' times (the mosaic may then be older
// than its tiles) keeps its mosaic when the mosaic's record names today's
// tiles and options; a mosaic without a record is judged by the times, as
// before records were kept.
TEST_F(OrthoSteps, AMosaicOlderThanItsTilesIsDoneWhenItsRecordMatches) {
  for (const bool recorded : {true, false}) {
    SCOPED_TRACE(recorded ? "with its record" : "without a record");
    fs::remove_all(project);
    fs::create_directories(project);
    addPhotos(batch);
    useMesh();
    storeRunnerOptions();
    ASSERT_TRUE(runRunnerOrthoSteps());
    if (!recorded) ASSERT_TRUE(fs::remove(mosaicRecordFile(batch)));
    const std::map<std::string, std::string> before = products();
    const auto tilesTime = fs::last_write_time(outputFolder() / "ResultsDone.txt");
    const auto older = tilesTime - std::chrono::hours(1);
    for (const BPath& file : batch.mosaicFiles()) fs::last_write_time(file, older);
    EXPECT_EQ(batch.isMosaicDone(), recorded);
    LogCapture log;
    ASSERT_TRUE(runRunnerOrthoSteps());
    EXPECT_EQ(warningsOf(log), std::vector<std::string>{});
    expectSameProducts(products(), before);
    EXPECT_EQ(fs::last_write_time(batch.getMosaicFile()) == older, recorded);
    EXPECT_TRUE(batch.isMosaicDone());
  }
}

namespace {

// The ortho products that keep a record, with the WARN of a record that
// cannot be read (after "their record <file>" or "its record <file>", %1
// standing for the record).
struct RecordedProduct {
  const char* name;
  std::function<BPath(const Batch&)> record;
  std::string warning;
};

std::vector<RecordedProduct> recordedOrthoProducts() {
  return {
      {"ortho bits", [](const Batch& b) { return orthoBitsRecordFile(b, 0, b.getOrthoResolution()); },
       "their record %1 can not be read; rendering them again"},
      {"tiles", [](const Batch& b) { return tilesRecordFile(b); },
       "their record %1 can not be read; combining them again"},
      {"mosaic", [](const Batch& b) { return mosaicRecordFile(b); }, "its record %1 can not be read; making it again"},
  };
}

}  // namespace

// A record that is there but cannot be read (empty, cut short, binary
// bytes) tells nothing of what its product was made from: the product is
// made again with one WARN saying the record cannot be read, and ends as
// it was.
TEST_F(OrthoSteps, AProductWhoseRecordCannotBeReadIsMadeAgainWithOneWarning) {
  struct Damage {
    const char* name;
    std::string bytes;
  };
  const Damage damages[] = {
      {"empty", ""},
      {"cut short", "surface: 0123"},
      {"binary bytes", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
  };
  const std::vector<RecordedProduct> productsOfRecords = recordedOrthoProducts();
  addPhotos(batch);
  useMesh();
  storeRunnerOptions();
  ASSERT_TRUE(runRunnerOrthoSteps());
  const std::map<std::string, std::string> before = products();
  for (const RecordedProduct& product : productsOfRecords) {
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::string(product.name) + ", " + damage.name);
      const BPath record = product.record(batch);
      const std::string recordText = readFileText(record);
      ASSERT_FALSE(recordText.empty());
      std::ofstream(record, std::ios::binary | std::ios::trunc) << damage.bytes;
      LogCapture log;
      ASSERT_TRUE(runRunnerOrthoSteps());
      std::string warning = product.warning;
      warning.replace(warning.find("%1"), 2, quotedPathForLog(record));
      EXPECT_EQ(warningsOf(log), std::vector<std::string>{warning});
      EXPECT_EQ(readFileText(record), recordText);
      expectSameProducts(products(), before);
    }
  }
}

// A record written again is readable and writable by its owner whatever
// its mode was. One its owner cannot read (mode 000) tells nothing of what
// its product was made from: the first run, by the runner's steps or the
// ortho step's window, says so once, makes the product again to the same
// bytes and writes the record readable, and every step ends done (no
// "Need to have rendered orthos first" after rendering); the next run has
// nothing to say. (Root reads a file of mode 000: that part runs as an
// unprivileged user, or is skipped.)
TEST_F(OrthoSteps, ARecordItsOwnerCanNotReadIsToldOnceAndWrittenReadable) {
  const std::vector<RecordedProduct> productsOfRecords = recordedOrthoProducts();
  const auto modeOf = [](const BPath& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? mode_t(status.st_mode & 07777) : mode_t(07777);
  };
  const auto startProject = [this] {
    batch.scene->setFrame(nullptr);
    startRunnerProject();
  };
  for (const bool throughWindow : {false, true}) {
    const auto run = [&] { return throughWindow ? runWindowOrthoStep(0) : runRunnerOrthoSteps(); };
    // Written again after a camera moved, every record of mode 000.
    {
      SCOPED_TRACE(std::string(throughWindow ? "window" : "runner") + ": written again after a camera moved");
      startProject();
      ASSERT_TRUE(run());
      for (const RecordedProduct& product : productsOfRecords) ASSERT_EQ(::chmod(product.record(batch).c_str(), 0), 0);
      batch.scene->cameras()[0] = nadirPhotoCamera("a b.jpg", {9.5, 10, 10});
      ASSERT_TRUE(run());
      for (const RecordedProduct& product : productsOfRecords)
        EXPECT_EQ(modeOf(product.record(batch)), mode_t(0600)) << product.name;
    }
    for (const RecordedProduct& product : productsOfRecords) {
      SCOPED_TRACE(std::string(throughWindow ? "window: " : "runner: ") + product.name);
      startProject();
      ASSERT_TRUE(run());
      const std::map<std::string, std::string> before = products();
      const BPath record = product.record(batch);
      const std::string recordText = readFileText(record);
      ASSERT_FALSE(recordText.empty());
      ASSERT_EQ(::chmod(record.c_str(), 0), 0);
      OrdinaryUser user(project.parent_path());
      if (!user.active()) GTEST_SKIP() << "root could not become an unprivileged user to meet file permissions";
      {
        LogCapture log;
        ASSERT_TRUE(run()) << log.lines().join("\n").toStdString();
        std::string warning = product.warning;
        warning.replace(warning.find("%1"), 2, quotedPathForLog(record));
        EXPECT_EQ(warningsOf(log), std::vector<std::string>{warning}) << log.lines().join("\n").toStdString();
        EXPECT_TRUE(log.lines().filter("ERROR - ").isEmpty()) << log.lines().join("\n").toStdString();
      }
      EXPECT_EQ(modeOf(record), mode_t(0600));
      EXPECT_EQ(readFileText(record), recordText);
      EXPECT_TRUE(batch.orthosRendered());
      EXPECT_TRUE(batch.isCombineOrthosDone());
      EXPECT_TRUE(batch.isMosaicDone());
      expectSameProducts(products(), before);
      LogCapture again;
      ASSERT_TRUE(run());
      EXPECT_EQ(warningsOf(again), std::vector<std::string>{}) << again.lines().join("\n").toStdString();
      expectSameProducts(products(), before);
    }
  }
}

// A rendering that makes no bit fails without its marker, by the runner's
// chain and the window's step alike, and nothing is combined: photos that
// all look beside the mesh, and a pixel size whose search grid no int
// counts (no tie point here tells the photos' ground pixel first).
TEST_F(OrthoSteps, ARenderingThatMakesNoBitFailsWithoutItsMarker) {
  struct Case {
    const char* name;
    double pixelSize;
    Eigen::Vector3d photoCentre;
    std::string error;
  };
  const Case cases[] = {
      {"photos beside the mesh", 0.5, {200, 10, 10},
       "ERROR - No ortho bit was rendered: none of the 2 RGB photos sees the mesh; make the mesh again from the dense "
       "point cloud or check the ortho pixel size"},
      {"pixel size 1e-300", 1e-300, {9, 10, 10},
       "ERROR - The ortho pixel size 1e-300 gives a grid of 6e+301 x 2e+301 pixels over the mesh: no ortho bit can be "
       "rendered; choose a larger one\n"
       "ERROR - Ortho rendering failed for 2 of 2 photos; run the step again to render the missing ones"},
  };
  for (const bool throughWindow : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(throughWindow ? "window: " : "runner: ") + c.name);
      fs::remove_all(project);
      fs::create_directories(project);
      batch.scene->intrinsicsGroups().clear();
      addPhotos(batch, false);
      for (SceneCamera& camera : batch.scene->cameras())
        camera = nadirPhotoCamera(camera.imagePath.string().c_str(), c.photoCentre);
      useMesh();
      storeRunnerOptions();
      batch.options.output.tiled_orthos_res = c.pixelSize;
      LogCapture log;
      if (throughWindow) {
        const double pixelSize = c.pixelSize;
        answerOrthos([pixelSize](OrthosAnswer& answer) { answer.tiledResolution = pixelSize; });
        batch.doOrthos();
        EXPECT_TRUE(prompts.questions.empty());  // no results offered
      } else {
        EXPECT_FALSE(runRunnerOrthoSteps());
      }
      EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(), c.error);
      EXPECT_FALSE(fs::exists(batch.getOrthoResolutionFolder() / "RGB_done.txt"));
      EXPECT_FALSE(batch.orthosRendered());
      EXPECT_FALSE(fs::exists(outputFolder() / "ResultsDone.txt"));
      prompts.questions.clear();
    }
  }
}

// A final mesh made from another dense point cloud than the project's is
// refused by the ortho step, in the window and in the runner's chain; one
// made from it (or without a record of its cloud) is rendered.
TEST_F(OrthoSteps, AMeshOfAnotherDenseCloudIsRefused) {
  addPhotos(batch);
  useMesh();
  storeRunnerOptions();
  const BPath dense = batch.getDensePointCloudFile();
  fs::create_directories(dense.parent_path());
  std::ofstream(dense, std::ios::binary) << "today's cloud";
  const MadeFrom ofAnotherCloud = meshMadeFrom(fingerprintOfText("an earlier cloud"), 1, 8, 3);
  ASSERT_TRUE(writeMadeFrom(madeFromFileOf(batch.getFinalMeshFile()), ofAnotherCloud));
  const std::string refusal = "ERROR - The mesh " + quotedPathForLog(batch.getFinalMeshFile()) +
                              " was made from another dense point cloud than " + quotedPathForLog(dense) +
                              ": make the grid and mesh again, then the orthos";
  for (const bool throughWindow : {false, true}) {
    SCOPED_TRACE(throughWindow ? "window" : "runner");
    if (throughWindow) prompts.answerQuestion(PromptButton::Ok);
    LogCapture log;
    EXPECT_FALSE(throughWindow ? batch.doOrthos() : batch.renderOrthoBits());
    EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(), refusal);
    EXPECT_FALSE(fs::exists(project / "orthoBits"));
    // The window's click shows the refusal in a box too; the runner has none.
    expectRefusalBox(prompts, throughWindow ? refusal : std::string());
    prompts.questions.clear();
  }
  ASSERT_TRUE(writeMadeFrom(madeFromFileOf(batch.getFinalMeshFile()),
                            meshMadeFrom(fingerprintOfFile(dense), 1, 8, 3)));
  EXPECT_TRUE(batch.renderOrthoBits());
}

// A mesh made from the project's dense cloud while that cloud is of an
// earlier scene (its record names other cameras) is refused by the ortho
// step, in the window and in the runner's chain; a fresh cloud (also one of
// selected cameras, whatever the session selects), or a mesh or cloud
// without a record, is rendered.
TEST_F(OrthoSteps, AMeshOfADenseCloudOfAnEarlierSceneIsRefused) {
  struct Case {
    const char* name;
    bool meshRecord;
    bool cloudRecord;
    bool cloudStale;
    bool refused;
    bool ofSelectedCameras = false;  // a cloud of the photos a selection gave, which no session keeps
  };
  const Case cases[] = {
      {"fresh cloud", true, true, false, false},
      {"fresh cloud of selected cameras", true, true, false, false, true},
      {"stale cloud", true, true, true, true},
      {"stale cloud of selected cameras", true, true, true, true, true},
      {"stale cloud, mesh without a record", false, true, true, false},
      {"cloud without a record", true, false, false, false},
      {"no records", false, false, false, false},
  };
  for (const bool throughWindow : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(throughWindow ? "window: " : "runner: ") + c.name);
      startRunnerProject();
      const BPath dense = batch.getDensePointCloudFile();
      fs::create_directories(dense.parent_path());
      std::ofstream(dense, std::ios::binary) << "the project's cloud";
      if (c.meshRecord)
        ASSERT_TRUE(writeMadeFrom(madeFromFileOf(batch.getFinalMeshFile()),
                                  meshMadeFrom(fingerprintOfFile(dense), 1, 8, 3)));
      MadeFrom cloud = denseCloudInputs(batch);
      if (c.cloudStale)
        for (auto& [input, fingerprint] : cloud.inputs)
          if (input == "cameras") fingerprint = fingerprintOfText("cameras of an earlier scene");
      if (c.ofSelectedCameras) cloud.add(kSelectedCamerasInput, fingerprintOfText("timages 2 0 1"));
      if (c.cloudRecord) ASSERT_TRUE(writeMadeFrom(densePointCloudRecordFile(dense), cloud));

      LogCapture log;
      if (throughWindow) {
        if (!c.refused) {  // a refusal comes before the dialog
          answerOrthos();
          prompts.answerQuestion(PromptButton::No);
        } else {
          prompts.answerQuestion(PromptButton::Ok);  // the refusal's box
        }
        batch.doOrthos();
      } else {
        batch.renderOrthoBits();
      }
      const std::string refusal = "ERROR - The mesh " + quotedPathForLog(batch.getFinalMeshFile()) +
                                  " was made from the dense point cloud " + quotedPathForLog(dense) +
                                  " of an earlier scene (" + describeInputs({"cameras"}) +
                                  " changed): generate the dense point cloud again, then the grid and mesh, then "
                                  "the orthos";
      EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(), c.refused ? refusal : std::string());
      EXPECT_EQ(batch.orthosRendered(), !c.refused);
      if (c.refused) EXPECT_FALSE(fs::exists(batch.getOrthoResolutionFolder()));
      // The window's click shows the refusal in a box too; the runner has none.
      if (!throughWindow || c.refused) expectRefusalBox(prompts, throughWindow ? refusal : std::string());
      prompts.questions.clear();
    }
  }
}

// A cancel during the ortho step's rendering of bits (runner and window),
// its combining or its mosaic says so once at WARN, without an ERROR.
TEST_F(OrthoSteps, ACancelledOrthoStepSaysSoOnce) {
  struct Case {
    const char* name;
    std::function<void(OrthoSteps&)> arrange;
    std::function<bool(OrthoSteps&)> run;
    std::function<std::string(OrthoSteps&)> warning;
  };
  const auto bitsWarning = [](OrthoSteps& f) {
    return "WARN - The ortho rendering was cancelled; the RGB ortho bits it finished (0 of 2 photos) are kept in " +
           quotedPathForLog(f.batch.getOrthoResolutionFolder()) + " for the next run, which renders the others";
  };
  const Case cases[] = {
      {"bits, runner", [](OrthoSteps& f) { f.storeRunnerOptions(); }, [](OrthoSteps& f) { return f.runRunnerOrthoSteps(); },
       bitsWarning},
      {"bits, window", [](OrthoSteps&) {},
       [](OrthoSteps& f) {
         f.answerOrthos();  // no results question after a cancel
         return f.batch.doOrthos() && f.batch.orthosRendered();
       },
       bitsWarning},
      {"combine",
       [](OrthoSteps& f) {
         f.storeRunnerOptions();
         ASSERT_TRUE(f.batch.renderOrthoBits());
       },
       [](OrthoSteps& f) { return f.batch.doCombineOrthos(); },
       [](OrthoSteps& f) {
         return "WARN - Combining the orthos was cancelled; the ortho blocks it finished (0 of 1) are kept in " +
                quotedPathForLog(f.outputFolder()) + " for the next run, which makes the others";
       }},
      {"mosaic",
       [](OrthoSteps& f) {
         f.storeRunnerOptions();
         ASSERT_TRUE(f.batch.renderOrthoBits());
         ASSERT_TRUE(f.batch.doCombineOrthos());
       },
       [](OrthoSteps& f) { return f.batch.doStitchOrthoTiles(); },
       [](OrthoSteps& f) {
         return "WARN - The mosaic was cancelled; the tiles are kept in " + quotedPathForLog(f.outputFolder()) +
                " and the next run makes " + quotedPathForLog(f.batch.getMosaicFile()) + " anew";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project);
    fs::create_directories(project);
    batch.scene->intrinsicsGroups().clear();
    addPhotos(batch, false);
    useMesh();
    ASSERT_NO_FATAL_FAILURE(c.arrange(*this));
    // The step's process is cancelled where the user's Cancel comes, its
    // tasks queued behind tasks that hold both workers.
    std::optional<HeldWorkers> held;
    held.emplace(controller.backgroundWorkerPool(), 2);
    controller.atNextWait = [&held](BackgroundProcess& process) {
      process.cancel();
      held->release();
    };
    LogCapture log;
    EXPECT_FALSE(c.run(*this));
    held.reset();
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(), c.warning(*this))
        << log.lines().join("\n").toStdString();
    controller.atNextWait = nullptr;
    prompts.questions.clear();
  }
}

// Photos undistorted with intrinsics the bundle adjustment has changed
// since the bits were rendered are undistorted again by the ortho step
// alone, with the undistortion's one WARN, and the bits are those of a
// fresh run on the changed intrinsics.
TEST_F(OrthoSteps, TheBitsStepUndistortsAgainPhotosOfOtherIntrinsics) {
  // Photos with a pattern a lens distortion moves, undistorted for real.
  const auto arrange = [](Batch& target) {
    addPhotos(target, false);
    fs::remove_all(target.getUndistortedFolder());
    fs::create_directories(target.getImagesFolder());
    cv::Mat photo(kPhotoHeight, kPhotoWidth, CV_8UC3);
    for (int r = 0; r < kPhotoHeight; ++r)
      for (int c = 0; c < kPhotoWidth; ++c)
        photo.at<cv::Vec3b>(r, c) = cv::Vec3b((c * 7) % 256, (r * 5) % 256, ((r + c) / 4) % 2 ? 250 : 20);
    for (const char* name : {"a b.jpg", "c.jpg"}) ASSERT_TRUE(writeImageFile(target.getImagesFolder() / name, photo));
    target.mFinalMeshLayer = flatMesh();
    target.options.output.tiled_orthos_res = 0.5;
    target.options.output.tile_size = 20;
    target.options.output.currentRenderType = 0;
  };
  const auto changeIntrinsics = [](Batch& target) {
    CameraIntrinsics& group = target.scene->intrinsicsGroups().front();
    group.intrinsics.k1 = -0.2;
    group.intrinsics.focalX = group.intrinsics.focalY = 104;
  };
  ASSERT_NO_FATAL_FAILURE(arrange(batch));
  ASSERT_TRUE(batch.undistortImages());
  ASSERT_TRUE(batch.renderOrthoBits());
  const std::map<std::string, std::string> before = products();
  changeIntrinsics(batch);
  {
    LogCapture log;
    ASSERT_TRUE(batch.renderOrthoBits());
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
              "WARN - The RGB ortho bits in " + quotedPathForLog(batch.getOrthoResolutionFolder()) +
                  ": cameras and undistorted photos (2: \"a_b.png\", \"c.png\") changed since they were rendered; "
                  "rendering them again\n"
                  "WARN - The undistorted photos in " +
                  quotedPathForLog(batch.getUndistortedFolder()) +
                  " were made with other intrinsics (group \"group\"): undistorting 2 of 2 photos again")
        << log.lines().join("\n").toStdString();
  }
  EXPECT_TRUE(batch.isUndistortionDone());

  // A fresh run on the changed intrinsics, in a project of its own.
  Batch fresh;
  fresh.projectFolder = path("fresh");
  fs::create_directories(fresh.projectFolder);
  ASSERT_NO_FATAL_FAILURE(arrange(fresh));
  changeIntrinsics(fresh);
  ASSERT_TRUE(fresh.undistortImages());
  ASSERT_TRUE(fresh.renderOrthoBits());
  const BPath freshFolder = fresh.getOrthoResolutionFolder();
  const std::map<std::string, std::string> after = products();
  ASSERT_FALSE(after.empty());
  EXPECT_NE(after, before);  // the change shows in the bits
  for (const auto& [name, bytes] : after) {
    SCOPED_TRACE(name);
    const BPath file = BPath(name).filename();
    if (BPath(name).parent_path().filename() != batch.getOrthoResolutionFolder().filename()) continue;
    EXPECT_TRUE(bytes == readFileText(freshFolder / file));
  }
}

// --- The image type ------------------------------------------------------------------

namespace {

// Every file under `folder`, by its path relative to it: its bytes.
std::map<std::string, std::string> filesUnder(const BPath& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = readFileText(it->path());
  return files;
}

// A path that renders, combines or stitches the stored image type.
struct OrthoPath {
  const char* name;
  bool window;  // a command of the window, which shows a box
  std::function<bool(OrthoSteps&)> run;
};

// Every path of the stored image type: the window's ortho step (its dialog
// opens with the stored type and is accepted as it opens), the runner's
// chain step by step, combining (at once and queued) and the combination
// of all batches.
std::vector<OrthoPath> orthoPathsOfTheStoredType() {
  const auto chainStep = [](const char* name) {
    return [name](OrthoSteps& test) { return processingChain()[chainStepIndex(name)].run(test.batch); };
  };
  return {
      {"Generate Orthos (side bar and menu)", true,
       [](OrthoSteps& test) {
         test.prompts.answerDialog<OrthosRequest>([](OrthosRequest&) { return true; });
         return test.batch.doOrthos();
       }},
      {"runner: Ortho bits", false, chainStep("Ortho bits")},
      {"runner: Combine orthos", false, chainStep("Combine orthos")},
      {"runner: Mosaic", false, chainStep("Mosaic")},
      {"Combine orthos", false, [](OrthoSteps& test) { return test.batch.doCombineOrthos(); }},
      {"Combine orthos, queued", false,
       [](OrthoSteps& test) {
         const bool queued = test.batch.doCombineOrthos2();
         QCoreApplication::processEvents();
         return queued;
       }},
      {"Generate Combined Orthos", true, [](OrthoSteps&) { return Batch::doCombinedBatchOrthos(); }},
  };
}

}  // namespace

// The project file admits image-type indices up to 1000, more than a scene
// has: a type the scene does not have names no bit, and the steps went round
// ("0 of 0" bits done, then "No ortho bit to combine": run the ortho step
// again). Such a type is refused by its number before anything is made, in
// every path that renders, combines or stitches it, and the finished RGB
// products stay as they are (the fallback name of a type beyond the list is
// "RGB": its marker was taken as done, then removed); the window's commands
// show the refusal in a box too, the runner's steps in the log only. The
// scene's last type is rendered.
TEST_F(OrthoSteps, AnImageTypeTheSceneDoesNotHaveIsRefusedInEveryPath) {
  addPhotos(batch);  // the image types RGB and NIR
  useMesh();
  storeRunnerOptions();
  ASSERT_TRUE(runRunnerOrthoSteps());
  ASSERT_TRUE(batch.isMosaicDone());
  const std::map<std::string, std::string> finished = filesUnder(project);
  const int processes = controller.deleteCalls;
  host.batchList = {batchPointer};

  for (const int type : {2, 3, 1000}) {
    for (const OrthoPath& path : orthoPathsOfTheStoredType()) {
      SCOPED_TRACE(std::string(path.name) + ", image type " + std::to_string(type));
      batch.options.output.currentRenderType = type;
      if (path.window) prompts.answerQuestion(PromptButton::Ok);
      LogCapture log;
      EXPECT_FALSE(path.run(*this));
      const std::string refusal = "ERROR - The image type " + std::to_string(type) +
                                  " (output.currentRenderType) is not one of the project's 2 image types (RGB, "
                                  "NIR): choose one of them";
      EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(), refusal);
      expectRefusalBox(prompts, path.window ? refusal : std::string());
      prompts.questions.clear();
      EXPECT_EQ(batch.options.output.currentRenderType, type);
      EXPECT_TRUE(filesUnder(project) == finished) << "files changed";
    }
  }
  EXPECT_EQ(controller.deleteCalls, processes);  // no background process started

  // The scene's last type, through the runner's chain and the window.
  batch.options.output.currentRenderType = 1;
  LogCapture log;
  EXPECT_TRUE(runRunnerOrthoSteps());
  EXPECT_TRUE(fs::exists(batch.getOrthoResolutionFolder() / "NIR_done.txt"));
  EXPECT_TRUE(fs::exists(batch.getOrthoResolutionFolder() / "nir.tif"));
  answerOrthos([](OrthosAnswer& answer) { answer.renderType = 1; });
  prompts.answerQuestion(PromptButton::No);
  EXPECT_TRUE(batch.doOrthos());
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Processing finished!");
  EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(), "");
  EXPECT_FALSE(log.containsPart("out of bounds"));
}

namespace {

// The files directly in `folder` but the records, by name: their bytes.
std::map<std::string, std::string> productFilesIn(const BPath& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file() && !isMadeFromFile(it->path()))
      files[it->path().filename().string()] = readFileText(it->path());
  return files;
}

}  // namespace

// The summary keeps a record of its own beside it: a summary of another
// name is made, one of another pixel size is made again with one WARN, and
// neither the summary's options nor its switching on or off makes a tile or
// the mosaic again; a tile option makes the tiles again and keeps the
// summary. The tiles and the summary end as a run from scratch makes them.
// Through the runner's chain and the window's combine command.
TEST_F(OrthoSteps, TheSummaryIsMadeByItsOwnRecordAndTheTilesByTheirs) {
  const std::string summaryAgain = "summary options changed since it was made; making it again";
  const std::string tilesOptionsAgain = "tiles options changed since they were combined; combining them again";
  struct Case {
    const char* name;
    bool summaryAtFirst;
    std::function<void(OutputOptions&)> change;
    bool combineDone;  // the combination counts as done after the change
    std::vector<std::string> warnings;
    bool tilesAgain, summaryAgain;
  };
  const Case cases[] = {
      {"nothing", true, [](OutputOptions&) {}, true, {}, false, false},
      {"summary renamed", true, [](OutputOptions& o) { o.currentSummaryName = "Summary 2"; }, false, {}, false, false},
      {"summary pixel size 0.5 -> 1", true, [](OutputOptions& o) { o.summary_ortho_res = 1; }, false,
       {summaryAgain}, false, true},
      {"summary switched off", true, [](OutputOptions& o) { o.do_summary_ortho = false; }, true, {}, false, false},
      {"summary switched on", false, [](OutputOptions& o) { o.do_summary_ortho = true; }, false, {}, false, false},
      {"tile size 20 -> 10", true, [](OutputOptions& o) { o.tile_size = 10; }, false, {tilesOptionsAgain}, true,
       false},
  };
  for (const bool throughWindow : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(throughWindow ? "window: " : "runner: ") + c.name);
      startRunnerProject();
      OutputOptions& output = batch.options.output;
      output.do_summary_ortho = c.summaryAtFirst;
      output.summary_ortho_res = 0.5;  // the tiles' pixel size: the same bits
      output.currentSummaryName = "Summary_Color";
      const auto run = [&](bool done) {
        if (!throughWindow) return runRunnerOrthoSteps();
        if (done) prompts.answerQuestion(PromptButton::No);
        if (!batch.doCombineOrthos2()) return false;
        QCoreApplication::processEvents();
        return batch.isCombineOrthosDone();
      };
      ASSERT_TRUE(runRunnerOrthoSteps());
      const BPath tile = outputFolder() / "0000000_0000000.tif";
      const auto tileTime = fs::last_write_time(tile);
      const auto mosaicTime = fs::last_write_time(batch.getMosaicFile());
      const BPath firstSummary = batch.getSummaryOrthoFile();
      const bool summaryMade = fs::exists(firstSummary);
      ASSERT_EQ(summaryMade, c.summaryAtFirst);
      const auto summaryTime = summaryMade ? fs::last_write_time(firstSummary) : fs::file_time_type();

      c.change(output);
      EXPECT_EQ(batch.isCombineOrthosDone(), c.combineDone);
      {
        LogCapture log;
        ASSERT_TRUE(run(c.combineDone)) << log.lines().join("\n").toStdString();
        std::vector<std::string> expected = c.warnings;
        // The runner's chain goes on to the mosaic.
        if (c.tilesAgain && !throughWindow) expected.push_back("tiles changed since it was made; making it again");
        EXPECT_EQ(warningsOf(log), expected) << log.lines().join("\n").toStdString();
      }
      EXPECT_TRUE(batch.isCombineOrthosDone());
      // (The window's combine command leaves the mosaic to its own step.)
      EXPECT_EQ(batch.isMosaicDone(), !throughWindow || !c.tilesAgain);
      if (output.do_summary_ortho) EXPECT_TRUE(fs::exists(batch.getSummaryOrthoFile()));
      EXPECT_EQ(fs::last_write_time(tile) != tileTime, c.tilesAgain);
      if (!throughWindow) EXPECT_EQ(fs::last_write_time(batch.getMosaicFile()) != mosaicTime, c.tilesAgain);
      if (summaryMade && fs::exists(batch.getSummaryOrthoFile()) && batch.getSummaryOrthoFile() == firstSummary)
        EXPECT_EQ(fs::last_write_time(firstSummary) != summaryTime, c.summaryAgain);
      const std::map<std::string, std::string> tiles = productFilesIn(outputFolder());
      const std::string summary = output.do_summary_ortho ? readFileText(batch.getSummaryOrthoFile()) : "";

      // A run from scratch with today's options.
      fs::remove_all(project / "orthoBits");
      fs::remove_all(project / "results");
      {
        LogCapture log;
        ASSERT_TRUE(runRunnerOrthoSteps());
        EXPECT_EQ(warningsOf(log), std::vector<std::string>{});
      }
      expectSameProducts(tiles, productFilesIn(outputFolder()));
      if (output.do_summary_ortho) EXPECT_TRUE(readFileText(batch.getSummaryOrthoFile()) == summary);
    }
  }
}

// Tiles combined again with the summary switched off leave no summary of
// other bits or options beside them: it goes with its record and markers,
// with one WARN, and the summary switched on again is made as a run from
// scratch makes it; a summary of today's bits and options stays. Through
// the runner's chain and the window's ortho rendering and combine command.
TEST_F(OrthoSteps, TilesCombinedAgainWithoutASummaryLeaveNoSummaryOfOtherInputs) {
  const std::string summaryRemoved =
      "it was not made from today's ortho bits and options; removing it, as no summary is asked for";
  const std::string tilesOptionsAgain = "tiles options changed since they were combined; combining them again";
  struct Case {
    const char* name;
    std::function<void(OrthoSteps&)> change;  // with the summary switched off
    std::vector<std::string> warnings;         // of the ortho bits and the combination
    bool summaryKept;
  };
  const Case cases[] = {
      {"a camera moved", [](OrthoSteps& t) { makePhotosDistinct(t.batch); },
       {"cameras changed since they were rendered; rendering them again",
        "ortho bits changed since they were combined; combining them again", summaryRemoved},
       false},
      {"blend radius 25 -> 10", [](OrthoSteps& t) { t.batch.options.output.orthoBlendRadius = 10; },
       {tilesOptionsAgain, summaryRemoved}, false},
      {"tile size 20 -> 10 (the summary's inputs as they were)",
       [](OrthoSteps& t) { t.batch.options.output.tile_size = 10; }, {tilesOptionsAgain}, true},
  };
  for (const bool throughWindow : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(throughWindow ? "window: " : "runner: ") + c.name);
      startRunnerProject();
      OutputOptions& output = batch.options.output;
      output.do_summary_ortho = true;
      output.summary_ortho_res = 0.5;
      output.orthoBlendRadius = 25;
      output.currentSummaryName = "Summary_Color";
      const auto run = [&] {
        if (!throughWindow) return runRunnerOrthoSteps();
        if (!batch.renderOrthoBits()) return false;
        if (batch.isCombineOrthosDone()) prompts.answerQuestion(PromptButton::No);
        if (!batch.doCombineOrthos2()) return false;
        QCoreApplication::processEvents();
        return batch.isCombineOrthosDone();
      };
      ASSERT_TRUE(runRunnerOrthoSteps());
      const BPath summary = batch.getSummaryOrthoFile();
      const BPath record = summaryRecordFile(batch);
      const BPath summaryDone = project / "results" / "temp" / "Summary_Color.done";
      ASSERT_TRUE(fs::exists(summary));
      ASSERT_TRUE(fs::exists(record));
      ASSERT_TRUE(fs::exists(summaryDone));
      const auto summaryTime = fs::last_write_time(summary);

      output.do_summary_ortho = false;
      c.change(*this);
      {
        LogCapture log;
        ASSERT_TRUE(run()) << log.lines().join("\n").toStdString();
        std::vector<std::string> expected = c.warnings;
        // The runner's chain goes on to the mosaic.
        if (!throughWindow) expected.push_back("tiles changed since it was made; making it again");
        EXPECT_EQ(warningsOf(log), expected) << log.lines().join("\n").toStdString();
        EXPECT_EQ(log.lines().filter("ERROR - ").size(), 0) << log.lines().join("\n").toStdString();
      }
      EXPECT_TRUE(batch.isCombineOrthosDone());
      EXPECT_EQ(fs::exists(summary), c.summaryKept);
      if (!c.summaryKept) {
        for (const BPath& file : orthoBlockFiles(summary.parent_path(), "Summary_Color"))
          EXPECT_FALSE(fs::exists(file)) << file;
      }
      EXPECT_EQ(fs::exists(record), c.summaryKept);
      EXPECT_EQ(fs::exists(summaryDone), c.summaryKept);
      if (c.summaryKept) EXPECT_EQ(fs::last_write_time(summary), summaryTime);

      // Switched on again: the summary of today's inputs, as from scratch.
      output.do_summary_ortho = true;
      {
        LogCapture log;
        ASSERT_TRUE(run());
        EXPECT_EQ(warningsOf(log), std::vector<std::string>{}) << log.lines().join("\n").toStdString();
      }
      EXPECT_TRUE(batch.isSummaryOrthoDone());
      const std::string made = readFileText(summary);
      fs::remove_all(project / "orthoBits");
      fs::remove_all(project / "results");
      ASSERT_TRUE(runRunnerOrthoSteps());
      EXPECT_TRUE(readFileText(summary) == made);
    }
  }
}

// Tiles recorded before the summary had a record of its own (the tiles'
// options then held the summary's): with today's options, summary on or
// off, nothing is made again and nothing is said; after the summary's pixel
// size changed, the tiles are combined again once and the summary made
// again, each with one WARN.
TEST_F(OrthoSteps, TilesRecordedWithTheSummarysOptionsAreTakenWhileTheyMatch) {
  // The former "tiles options" of the default options, summary off and on,
  // as earlier runs wrote them.
  EXPECT_EQ(formerTilesOptionsFingerprint(OutputOptions(), false), "777ab3597e310cbf");
  EXPECT_EQ(formerTilesOptionsFingerprint(OutputOptions(), true), "86aa96e425efd855");
  struct Case {
    const char* name;
    bool summary;
    double summaryPixelSize;  // after the first run, at 0.5
  };
  const Case cases[] = {
      {"summary off", false, 0.5},
      {"summary on", true, 0.5},
      {"summary on, pixel size 0.5 -> 1", true, 1},
  };
  for (const bool throughWindow : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(throughWindow ? "window: " : "runner: ") + c.name);
      startRunnerProject();
      OutputOptions& output = batch.options.output;
      output.do_summary_ortho = c.summary;
      output.summary_ortho_res = 0.5;
      ASSERT_TRUE(runRunnerOrthoSteps());
      // The records as the earlier runs left them: the tiles' of the former
      // form, the summary without one.
      const BPath tilesRecord = tilesRecordFile(batch);
      MadeFrom former;
      former.add("ortho bits", readMadeFrom(tilesRecord)->fingerprintOf("ortho bits"));
      former.add("tiles options", formerTilesOptionsFingerprint(output, c.summary));
      ASSERT_TRUE(writeMadeFrom(tilesRecord, former));
      ASSERT_TRUE(writeMadeFrom(mosaicRecordFile(batch), mosaicMadeFrom(batch)));
      fs::remove(summaryRecordFile(batch));
      const BPath tile = outputFolder() / "0000000_0000000.tif";
      const auto tileTime = fs::last_write_time(tile);

      output.summary_ortho_res = c.summaryPixelSize;
      const bool done = c.summaryPixelSize == 0.5;
      EXPECT_EQ(batch.isCombineOrthosDone(), done);
      {
        LogCapture log;
        if (throughWindow) {
          if (done) prompts.answerQuestion(PromptButton::No);
          ASSERT_TRUE(batch.doCombineOrthos2());
          QCoreApplication::processEvents();
        } else {
          ASSERT_TRUE(runRunnerOrthoSteps());
        }
        std::vector<std::string> expected;
        if (!done) {
          expected = {"it has no record of its own, and the tiles' record " + quotedPathForLog(tilesRecord) +
                          " does not name today's inputs for it; making it again",
                      "tiles options changed since they were combined; combining them again"};
          if (!throughWindow) expected.push_back("tiles changed since it was made; making it again");
        }
        EXPECT_EQ(warningsOf(log), expected) << log.lines().join("\n").toStdString();
      }
      EXPECT_TRUE(batch.isCombineOrthosDone());
      EXPECT_EQ(fs::last_write_time(tile) != tileTime, !done);
      EXPECT_EQ(readMadeFrom(tilesRecord), done ? std::optional<MadeFrom>(former) : tilesMadeFrom(batch));
      // A summary that was made again has its record; one taken as it is
      // gets one when the summary is next combined.
      if (c.summary)
        EXPECT_EQ(readMadeFrom(summaryRecordFile(batch)), done ? std::nullopt : std::optional(summaryMadeFrom(batch)));
    }
  }
}

// Tiles of a tile size no longer asked for go with every file they wrote
// (with a coordinate system and world files: ".tfw", ".prj" and GDAL's
// ".tif.aux.xml"): the tiles folder ends as a run from scratch leaves it.
// Through the runner's chain and the ortho step's window.
TEST_F(OrthoSteps, TilesOfAnotherTileSizeLeaveNoFileBehind) {
  for (const bool throughWindow : {false, true}) {
    SCOPED_TRACE(throughWindow ? "window" : "runner");
    fs::remove_all(project);
    fs::create_directories(project);
    batch.scene->intrinsicsGroups().clear();
    addPhotos(batch);
    useMesh();
    batch.scene->setFrame(std::make_shared<UtmFrame>(33, true));
    storeRunnerOptions();
    batch.options.output.orthoFileType = "Tif";
    batch.options.output.tile_size = 10;
    const auto run = [&] { return throughWindow ? runWindowOrthoStep(0) : runRunnerOrthoSteps(); };
    ASSERT_TRUE(run());
    const std::map<std::string, std::string> smallTiles = productFilesIn(outputFolder());
    ASSERT_EQ(smallTiles.count("0000010_0000010.tif.aux.xml"), 1u);

    batch.options.output.tile_size = 20;
    ASSERT_TRUE(run());
    const std::map<std::string, std::string> after = productFilesIn(outputFolder());
    EXPECT_EQ(after.count("0000010_0000010.tif.aux.xml"), 0u);
    fs::remove_all(project / "orthoBits");
    fs::remove_all(project / "results");
    ASSERT_TRUE(run());
    expectSameProducts(after, productFilesIn(outputFolder()));
  }
  batch.scene->setFrame(nullptr);
}

// The first run on bits whose record was written before records held the
// photos says so, not that every photo changed, and renders them again; a
// change of another input is named as such. The products end as a run from
// scratch makes them. Through the runner's chain and the ortho step's window.
TEST_F(OrthoSteps, BitsRecordedBeforeRecordsHeldThePhotosAreRenderedAgainSayingSo) {
  struct Case {
    const char* name;
    std::function<void(OrthoSteps&)> change;
    std::string bitsWarning;
    bool tilesAgain;  // bits rendered again as they were leave the tiles' record current
  };
  const Case cases[] = {
      {"nothing else", [](OrthoSteps&) {}, "was made before records held the photos; rendering them again", false},
      {"cameras moved", [](OrthoSteps& t) { t.batch.scene->cameras()[0] = nadirPhotoCamera("a b.jpg", {9.5, 10, 10}); },
       "cameras changed since they were rendered; rendering them again", true},
  };
  for (const bool throughWindow : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(throughWindow ? "window: " : "runner: ") + c.name);
      fs::remove_all(project);
      fs::create_directories(project);
      batch.scene->intrinsicsGroups().clear();
      addPhotos(batch);
      ASSERT_NO_FATAL_FAILURE(makePhotosDistinct(batch));
      useMesh();
      storeRunnerOptions();
      const auto run = [&] { return throughWindow ? runWindowOrthoStep(0) : runRunnerOrthoSteps(); };
      ASSERT_TRUE(run());
      // The record as runs before records held the photos wrote it: the
      // surface, the cameras and the options only.
      const BPath record = orthoBitsRecordFile(batch, 0, batch.getOrthoResolution());
      const std::string recordText = readFileText(record);
      ASSERT_NE(recordText.find("a_b.png: "), std::string::npos);
      std::string formerText;
      for (const char* input : {"surface: ", "cameras: ", "ortho options: "}) {
        const size_t at = recordText.find(input);
        ASSERT_NE(at, std::string::npos);
        formerText += recordText.substr(at, recordText.find('\n', at) + 1 - at);
      }
      std::ofstream(record, std::ios::binary | std::ios::trunc) << formerText;
      const BPath bit = batch.getOrthoResolutionFolder() / "c.tif";
      const auto bitTime = fs::last_write_time(bit);

      c.change(*this);
      {
        LogCapture log;
        ASSERT_TRUE(run());
        std::string bitsWarning = c.bitsWarning;
        if (bitsWarning.rfind("was made", 0) == 0) bitsWarning = "their record " + quotedPathForLog(record) + " " + bitsWarning;
        std::vector<std::string> expected{bitsWarning};
        if (c.tilesAgain) {
          expected.push_back("ortho bits changed since they were combined; combining them again");
          expected.push_back("tiles changed since it was made; making it again");
        }
        EXPECT_EQ(warningsOf(log), expected) << log.lines().join("\n").toStdString();
      }
      EXPECT_NE(fs::last_write_time(bit), bitTime);  // every bit, also of a photo not named
      EXPECT_EQ(readMadeFrom(record), orthoBitsMadeFrom(batch, 0, batch.getOrthoResolution()));
      const std::map<std::string, std::string> after = products();
      fs::remove_all(project / "orthoBits");
      fs::remove_all(project / "results");
      {
        LogCapture log;
        ASSERT_TRUE(run());
        EXPECT_EQ(warningsOf(log), std::vector<std::string>{});
      }
      expectSameProducts(after, products());
    }
  }
}

// An image type of the scene's list that no placed photo has (no photo at
// all, or photos the structure from motion could not place) names no bit
// either: the steps went round ("0 of 0" bits done, then the combination
// removed the RGB tiles of the same results folder and found no bit to
// combine). Such a type is refused by its number and name before anything
// is made or removed, in every path, naming the types that have placed
// photos; the window's commands show the refusal in a box too. A project
// none of whose photos is placed says so.
TEST_F(OrthoSteps, AnImageTypeWithoutAPlacedPhotoIsRefusedByNameInEveryPath) {
  addPhotos(batch);  // RGB photos and a NIR photo, all placed
  SceneCamera unplaced = nadirPhotoCamera("thermal.jpg", {41, 10, 10}, 3);
  unplaced.estimated = false;
  batch.scene->cameras().push_back(unplaced);
  batch.scene->imageTypes() = {"RGB", "NIR", "Grayscale", "Thermal"};
  useMesh();
  storeRunnerOptions();
  ASSERT_TRUE(runRunnerOrthoSteps());
  ASSERT_TRUE(batch.isMosaicDone());
  const std::map<std::string, std::string> finished = filesUnder(project);
  const int processes = controller.deleteCalls;
  host.batchList = {batchPointer};

  struct Case {
    int type;
    bool nonePlaced;  // every photo of the project left unplaced
    const char* refusal;
  };
  const Case cases[] = {
      {2, false,
       "ERROR - The image type 2 \"Grayscale\" (output.currentRenderType) has no placed photo in the project: "
       "choose one that has (0 \"RGB\", 1 \"NIR\")"},
      {3, false,
       "ERROR - The image type 3 \"Thermal\" (output.currentRenderType) has no placed photo in the project: "
       "choose one that has (0 \"RGB\", 1 \"NIR\")"},
      {0, true,
       "ERROR - The image type 0 \"RGB\" (output.currentRenderType) has no placed photo in the project, nor has "
       "any other image type: place the photos with the structure from motion first"},
  };
  const std::vector<SceneCamera> placed = batch.scene->cameras();
  for (const Case& c : cases) {
    batch.scene->cameras() = placed;
    if (c.nonePlaced)
      for (SceneCamera& camera : batch.scene->cameras()) camera.estimated = false;
    for (const OrthoPath& path : orthoPathsOfTheStoredType()) {
      SCOPED_TRACE(std::string(path.name) + ", image type " + std::to_string(c.type));
      batch.options.output.currentRenderType = c.type;
      if (path.window) prompts.answerQuestion(PromptButton::Ok);
      LogCapture log;
      EXPECT_FALSE(path.run(*this));
      EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(), c.refusal);
      expectRefusalBox(prompts, path.window ? c.refusal : std::string());
      prompts.questions.clear();
      EXPECT_EQ(batch.options.output.currentRenderType, c.type);
      EXPECT_TRUE(filesUnder(project) == finished) << "files changed";
    }
  }
  EXPECT_EQ(controller.deleteCalls, processes);  // no background process started

  // Tiles combined before records were kept count as made from today's
  // bits; they are not those of such a type: the runner's chain does not
  // take its tiles or mosaic as done, and refuses the type.
  batch.scene->cameras() = placed;
  ASSERT_TRUE(fs::remove(tilesRecordFile(batch)));
  const std::map<std::string, std::string> unrecorded = filesUnder(project);
  for (const char* step : {"Combine orthos", "Mosaic"}) {
    SCOPED_TRACE(step);
    batch.options.output.currentRenderType = 2;
    LogCapture log;
    EXPECT_FALSE(processingChain()[chainStepIndex(step)].run(batch));
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(), cases[0].refusal);
    EXPECT_TRUE(filesUnder(project) == unrecorded) << "files changed";
  }
}
