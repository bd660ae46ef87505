// Hand-edited project-file values through the project reader and the steps
// that use them: a value no step can work with is refused by name, whichever
// path (the window's or the runner's) reaches the step, and nothing is left
// that a later run would take as done.

#include "batch/Batch.h"
#include "batch/FeatureDetection.h"
#include "batch/GridMeshRequests.h"
#include "batch/OrthosRequest.h"

#include "FakeBatchHost.h"
#include "LayerListController.h"
#include "camera/CameraIntrinsics.h"
#include "core/LogPath.h"
#include "core/SystemInfo.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "features/FeatureFile.h"
#include "features/PhotoFeatures.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudFileWriters.h"
#include "products/OrthoBitSize.h"
#include "scene/ImageTypes.h"
#include "scene/Scene.h"
#include "scene/testing/NadirCamera.h"

#include <QRegularExpression>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ProjectValues : public TempFolderTest {
 public:
  ProjectValues() {
    registerPointCloudFileWriters();
    project = path("project");
    fs::create_directories(project);
    batch.projectFolder = project;
  }
  ~ProjectValues() override { withdrawPointCloudFileWriters(); }

  BPath projectFile() const { return project / "Project.pelimbra"; }
  // The project file holds `yaml`, read as opening the project reads it.
  void readProjectFile(const std::string& yaml) {
    std::ofstream(projectFile(), std::ios::binary) << yaml;
    ASSERT_TRUE(batch.options.loadYaml(projectFile()));
  }
  std::string skippedKey(const std::string& section, const std::string& key) const {
    return "ERROR - Skipped key '" + key + "' of section '" + section + "' when parsing '" +
           quotedPathForLog(projectFile()) + "': ";
  }

  FakeAppController controller{2};
  OpeningLayerModelHost model;
  std::shared_ptr<Batch> batchPointer = std::make_shared<Batch>();
  Batch& batch = *batchPointer;
  LayerListController layers{model, batch};
  FakeBatchHost host;
  ScriptedPromptService prompts;
  BPath project;
};

// --- The grid cell size ------------------------------------------------------

// One point per square metre over 20 m x 16 m.
std::shared_ptr<LayerPointCloud> denseCloudOfValues() {
  std::vector<Eigen::Vector3d> points;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) points.emplace_back(x + 0.5, y + 0.5, 0.1 * x);
  auto layer = std::make_shared<LayerPointCloud>(true, true, false, true);
  layer->setVertices(points, osg::Vec4ub(200, 100, 50, 255));
  layer->clearModified();
  return layer;
}

// The grid dialog answered with the stored cell size, as the runner answers it.
void answerGridWithStoredCellSize(ScriptedPromptService& prompts, const Batch& batch) {
  const double cellSize = batch.options.output.gridCellSize;
  prompts.answerDialog<GridResampleRequest>([cellSize](GridResampleRequest& request) {
    request.cellSize = cellSize;
    request.layerName = "GridPointCloud";
    return true;
  });
}

TEST_F(ProjectValues, AGridThatCannotFitIsRefusedByTheWindowsAndTheRunnersGridPath) {
  struct Case {
    const char* cellSize;
    std::optional<std::uint64_t> memoryMB;  // none: the machine's
  };
  const Case cases[] = {
      {"0.0001", std::nullopt},  // about 190000 x 150000 cells: beyond any machine
      {"0.05", 1},               // about 380 x 300 cells on a machine of 1 MB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cellSize);
    readProjectFile(std::string("output:\n  gridCellSize: ") + c.cellSize + "\n");
    ASSERT_EQ(batch.options.output.gridCellSize, std::stod(c.cellSize));
    batch.denseLayer = denseCloudOfValues();
    ScopedSystemInfoOverride machine(c.memoryMB, std::nullopt);
    for (bool (Batch::*step)() : {&Batch::doDenseToGrid2, &Batch::doDenseToGrid}) {
      answerGridWithStoredCellSize(prompts, batch);
      LogCapture log;
      EXPECT_FALSE((batch.*step)());
      const QStringList errors = log.lines().filter("ERROR - ");
      ASSERT_EQ(errors.size(), 1) << log.lines().join("\n").toStdString();
      EXPECT_TRUE(QRegularExpression(QString("^ERROR - Grid of \\d+ x \\d+ cells of size %1 refused: it does not fit in "
                                             "memory; the option output\\.gridCellSize is too small for this point "
                                             "cloud$").arg(QString(c.cellSize).replace(".", "\\.")))
                      .match(errors[0])
                      .hasMatch())
          << errors[0].toStdString();
      EXPECT_EQ(batch.mHeightGridLayer, nullptr);
      EXPECT_FALSE(fs::exists(batch.getGridPointCloudFile()));
      EXPECT_FALSE(fs::exists(batch.getGridMeshFile()));
    }
  }
  // The same grid on a machine it fits is made.
  ScopedSystemInfoOverride machine(std::uint64_t(64), std::nullopt);
  answerGridWithStoredCellSize(prompts, batch);
  EXPECT_TRUE(batch.doDenseToGrid());
  EXPECT_TRUE(fs::exists(batch.getGridPointCloudFile()));
}

// A cell size beyond any flight is refused by name by both grid paths; the
// project reader keeps the stored size.
TEST_F(ProjectValues, AGridCellBeyondAnyFlightIsRefusedByBothGridPaths) {
  LogCapture readLog;
  readProjectFile("output:\n  gridCellSize: 3e7\n");
  EXPECT_EQ(readLog.lines().filter("ERROR - ").join("\n").toStdString(),
            skippedKey("output", "gridCellSize") + "'3e7' is out of range: must be at most 20000000");
  EXPECT_EQ(batch.options.output.gridCellSize, 1.0);

  batch.denseLayer = denseCloudOfValues();
  batch.options.output.gridCellSize = 3e7;  // set in memory
  for (bool (Batch::*step)() : {&Batch::doDenseToGrid2, &Batch::doDenseToGrid}) {
    answerGridWithStoredCellSize(prompts, batch);
    LogCapture log;
    EXPECT_FALSE((batch.*step)());
    EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(),
              "ERROR - The option output.gridCellSize = 30000000 is out of range: must be at most 20000000; nothing "
              "was made");
    EXPECT_EQ(batch.mHeightGridLayer, nullptr);
    EXPECT_FALSE(fs::exists(batch.getGridPointCloudFile()));
  }
}

// A cell size the table admits but that gives no grid of this cloud (more
// cells than a grid holds, or cells too small for the coordinates) fails
// both grid paths and the smoothed mesh at ERROR, naming the option; no
// "nan" is told and nothing is made.
TEST_F(ProjectValues, ACellTooSmallForTheCloudFailsTheGridStepsByName) {
  struct Case {
    double cellSize;
    const char* counts;  // the grid's counts as the ERROR gives them
  };
  const Case cases[] = {{1e-12, "Grid of 1.9e+13 x 1.5e+13 cells of size 1e-12 refused"},
                        {1e-320, "Grid of inf x inf cells of size 9.99989e-321 refused"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cellSize);
    batch.denseLayer = denseCloudOfValues();
    batch.options.output.gridCellSize = c.cellSize;  // set in memory: the dialogs' fields admit it
    for (bool (Batch::*step)() : {&Batch::doDenseToGrid2, &Batch::doDenseToGrid}) {
      answerGridWithStoredCellSize(prompts, batch);
      LogCapture log;
      EXPECT_FALSE((batch.*step)());
      EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
                std::string("ERROR - ") + c.counts +
                    ": no grid made; the option output.gridCellSize is too small for this point cloud");
      EXPECT_FALSE(log.lines().join("\n").contains("nan"));
      EXPECT_EQ(batch.mHeightGridLayer, nullptr);
      EXPECT_FALSE(fs::exists(batch.getGridPointCloudFile()));
      EXPECT_FALSE(fs::exists(batch.getGridMeshFile()));
    }
  }
}

// --- The ortho pixel size ----------------------------------------------------


constexpr int kValuesPhotoWidth = 200, kValuesPhotoHeight = 160;

// Two photos 10 m above flat ground with a focal length of 100 px (0.1 m
// per pixel), each seeing tie points on the ground, and a flat mesh.
void addPhotosOverFlatGround(Batch& target) {
  Intrinsics intrinsics(kValuesPhotoWidth, kValuesPhotoHeight);
  intrinsics.focalX = intrinsics.focalY = 100;
  target.scene->intrinsicsGroups().push_back(CameraIntrinsics("group", intrinsics, intrinsics));
  target.scene->imageTypes() = {"RGB"};
  target.scene->cameras() = {nadirSceneCamera({9, 10, 10}, "a.jpg", kValuesPhotoWidth, kValuesPhotoHeight),
                             nadirSceneCamera({12, 10, 10}, "b.jpg", kValuesPhotoWidth, kValuesPhotoHeight)};
  for (double x : {6.0, 9.0, 12.0}) {
    TiePoint point;
    point.position = Eigen::Vector3d(x, 10, 0);
    for (size_t camera : {0u, 1u}) {
      TiePointView view;
      view.camera = camera;
      point.views.push_back(view);
    }
    target.scene->tiePoints().push_back(point);
  }
  auto mesh = std::make_shared<LayerPointCloud>(true, true, false, true);
  mesh->setVertices(std::vector<Eigen::Vector3d>{{0, 0, 0}, {30, 0, 0}, {30, 20, 0}, {0, 20, 0}},
                    osg::Vec4ub(128, 128, 128, 255));
  osg::DrawElementsUInt* triangles = mesh->getOrCreateTriangles();
  for (unsigned index : {0u, 1u, 2u, 0u, 2u, 3u}) triangles->push_back(index);
  mesh->dirtyTriangles();
  mesh->clearModified();
  target.mFinalMeshLayer = mesh;
}

TEST_F(ProjectValues, AnOrthoPixelSizeWhoseBitsCannotFitIsRefusedBeforeRendering) {
  addPhotosOverFlatGround(batch);
  struct Case {
    const char* stored;  // the project file's text of the pixel size
    double pixelSize;
    std::string refusal;
  };
  const Case cases[] = {
      {"0.00001", 0.00001,
       "ERROR - An ortho bit of about 2e+006 x 1.6e+006 pixels does not fit in memory: the pixel size 1e-005 is too "
       "small for photos of about 0.1 per pixel; choose a larger one"},
      // Bits too large for a double to count their pixels: the same check refuses them.
      {"1e-300", 1e-300,
       "ERROR - An ortho bit of about 2e+301 x 1.6e+301 pixels does not fit in memory: the pixel size 1e-300 is too "
       "small for photos of about 0.1 per pixel; choose a larger one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The runner's path: the bits with the stored options.
    readProjectFile(std::string("output:\n  tiled_orthos_res: ") + c.stored + "\n");
    ASSERT_EQ(batch.options.output.tiled_orthos_res, c.pixelSize);
    {
      LogCapture log;
      EXPECT_FALSE(batch.renderOrthoBits());
      EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(), c.refusal);
      EXPECT_FALSE(fs::exists(project / "orthoBits"));
      EXPECT_EQ(controller.deleteCalls, 0);  // no background process was started
    }

    // The window's path: the dialog's answer is refused before it is stored.
    batch.options.output.tiled_orthos_res = 0.5;
    const double pixelSize = c.pixelSize;
    prompts.answerDialog<OrthosRequest>([pixelSize](OrthosRequest& request) {
      request.answer.tiledResolution = pixelSize;
      request.answer.tileSize = 0.08192;  // 8192 pixels at 1e-5: a block that fits
      return true;
    });
    {
      const std::string storedBefore = readFileText(projectFile());
      LogCapture log;
      EXPECT_FALSE(batch.doOrthos());
      EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(), c.refusal);
      EXPECT_EQ(batch.options.output.tiled_orthos_res, 0.5);
      EXPECT_EQ(readFileText(projectFile()), storedBefore);  // not saved
      EXPECT_FALSE(fs::exists(project / "orthoBits"));
    }
  }

  // Pixel sizes whose bits fit pass without a warning.
  for (double pixelSize : {0.5, 0.1, 0.01}) {
    LogCapture log;
    EXPECT_TRUE(orthoBitsFitInMemory(*batch.scene, pixelSize)) << pixelSize;
    EXPECT_TRUE(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).isEmpty());
  }
}

// --- The image type rendered -------------------------------------------------

// A project of the four default image types whose file stores an image type
// it does not have (the file admits up to 1000): the runner's ortho step and
// the window's refuse it by its number, naming the project's types, before
// anything is rendered or stored.
TEST_F(ProjectValues, AnImageTypeTheProjectDoesNotHaveIsRefusedByItsNumber) {
  addPhotosOverFlatGround(batch);
  batch.scene->imageTypes() = defaultImageTypes();
  for (const int type : {4, 5, 1000}) {
    SCOPED_TRACE(type);
    readProjectFile("output:\n  currentRenderType: " + std::to_string(type) + "\n");
    ASSERT_EQ(batch.options.output.currentRenderType, type);
    const std::string refusal = "ERROR - The image type " + std::to_string(type) +
                                " (output.currentRenderType) is not one of the project's 4 image types (RGB, "
                                "Infrared, Grayscale, Other): choose one of them";
    {
      LogCapture log;
      EXPECT_FALSE(batch.renderOrthoBits());
      EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(), refusal);
      EXPECT_FALSE(fs::exists(project / "orthoBits"));
      EXPECT_TRUE(prompts.questions.empty());
    }
    // The window's path: the dialog opens with the stored type; OK is refused.
    prompts.answerDialog<OrthosRequest>([](OrthosRequest&) { return true; });
    prompts.answerQuestion(PromptButton::Ok);
    const std::string storedBefore = readFileText(projectFile());
    LogCapture log;
    EXPECT_FALSE(batch.doOrthos());
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(), refusal);
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ("ERROR - " + prompts.questions[0].text.toStdString(), refusal);
    prompts.questions.clear();
    EXPECT_EQ(readFileText(projectFile()), storedBefore);  // not saved
    EXPECT_FALSE(fs::exists(project / "orthoBits"));
  }
  EXPECT_EQ(controller.deleteCalls, 0);  // no background process was started
}

// --- Feature detection -------------------------------------------------------

// A seeded texture of smoothed noise, in which detection finds features.
void writeNoisePhoto(const BPath& file, unsigned seed) {
  fs::create_directories(file.parent_path());
  cv::Mat noise(120, 160, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(noise, noise, cv::Size(), 2.0);
  cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
  ASSERT_TRUE(cv::imwrite(file.string(), noise));
}

class DetectionValues : public ProjectValues {
 public:
  DetectionValues() {
    for (const char* name : {"a.png", "b.png"}) {
      SceneCamera camera;
      camera.imagePath = name;
      camera.imageWidth = 160;
      camera.imageHeight = 120;
      batch.scene->cameras().push_back(camera);
      writeNoisePhoto(batch.getImagesFolder() / name, 60 + unsigned(batch.scene->cameras().size()));
    }
  }
  BPath marker() const { return project / "features" / "FeaturesDone.txt"; }
  BPath cacheOf(const char* name) const { return featureCachePath(featureKeyTextPath(project / "features", name)); }
  bool everyListHoldsFeatures() const {
    if (batch.imageFeatures.size() != 2) return false;
    for (const ImageFeaturesPtr& list : batch.imageFeatures)
      if (!list || list->empty()) return false;
    return true;
  }

  ScopedSystemInfoOverride machine{std::uint64_t(16384), 2u};
};

TEST_F(DetectionValues, ACountThatIsNoNumberKeepsTheDefaultAndDetects) {
  LogCapture log;
  readProjectFile("feature:\n  max_num_feature_points: abc\n");
  EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(),
            skippedKey("feature", "max_num_feature_points") + "'abc' is not a whole number in range");
  EXPECT_EQ(batch.options.features.max_num_feature_points, 8000u);
  ASSERT_TRUE(batch.doFeatureDetection());
  EXPECT_TRUE(everyListHoldsFeatures());
  EXPECT_TRUE(fs::exists(marker()));
}

TEST_F(DetectionValues, ACountOutOfRangeInMemoryRefusesTheStep) {
  struct Case {
    uint64_t count;
    const char* error;
  };
  const Case cases[] = {
      {0, "ERROR - The option feature.max_num_feature_points = 0 is out of range: must be at least 1; nothing was made"},
      {100000000, "ERROR - The option feature.max_num_feature_points = 100000000 is out of range: must be at most "
                  "9999999; nothing was made"},
  };
  for (const Case& c : cases) {
    batch.options.features.max_num_feature_points = c.count;
    LogCapture log;
    EXPECT_FALSE(batch.doFeatureDetection());
    EXPECT_EQ(log.lines(), QStringList{c.error});
    EXPECT_FALSE(fs::exists(project / "features"));
  }
}

// Hand-edited counts whose text is more than their number, or beyond their
// most value, keep the default and the step detects with it: "1e4" was read
// as 1 (about 30 features a photo, then "failed to find photos with enough
// matches" with nothing pointing at the value).
TEST_F(DetectionValues, ACountWithTextAfterItsNumberKeepsTheDefaultAndDetects) {
  for (const char* text : {"1e4", "8000abc", "10000000"}) {
    SCOPED_TRACE(text);
    fs::remove_all(project / "features");
    batch.imageFeatures.clear();
    batch.featuresInMemory = false;
    LogCapture log;
    readProjectFile(std::string("feature:\n  max_num_feature_points: ") + text + "\n");
    const QStringList errors = log.lines().filter("ERROR - ");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QString::fromStdString(skippedKey("feature", "max_num_feature_points") + "'" +
                                                            text + "' is ")));
    EXPECT_EQ(batch.options.features.max_num_feature_points, 8000u);
    ASSERT_TRUE(batch.doFeatureDetection());
    EXPECT_TRUE(everyListHoldsFeatures());
  }
}

TEST_F(DetectionValues, NoFeatureInAnyPhotoFailsAndLeavesNoCacheThatCountsAsDone) {
  // A peak threshold no feature of these photos reaches (90 times 0.04 / 3
  // is above 1, and the photos' values are 0 to 1).
  readProjectFile("feature:\n  featurePeakThreshold: 90\n");
  {
    LogCapture log;
    EXPECT_FALSE(batch.doFeatureDetection());
    EXPECT_TRUE(log.contains("ERROR - Feature detection found no feature in any of the 2 photos; check the feature "
                             "options (max_num_feature_points, featurePeakThreshold, minFeatureScale, "
                             "maxFeatureScale) and the photos"));
    EXPECT_FALSE(batch.featuresInMemory);
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_FALSE(fs::exists(cacheOf("a.png")));
    EXPECT_FALSE(fs::exists(cacheOf("b.png")));
  }
  // Mended, the step detects again (nothing empty is trusted) and is done.
  readProjectFile("feature:\n  featurePeakThreshold: 1\n");
  LogCapture log;
  ASSERT_TRUE(batch.doFeatureDetection());
  EXPECT_EQ(log.lines().filter("Calculating feature points for image: ").size(), 2);
  EXPECT_TRUE(everyListHoldsFeatures());
  EXPECT_TRUE(fs::exists(marker()));
}

TEST_F(DetectionValues, AnEmptyCacheOfAnEarlierRunIsDetectedAgain) {
  // Left by a run whose options found nothing.
  fs::create_directories(project / "features");
  ASSERT_TRUE(saveFeatureFile(cacheOf("a.png"), ImageFeatures()));
  LogCapture log;
  ASSERT_TRUE(batch.doFeatureDetection());
  EXPECT_TRUE(log.contains(QString::fromStdString("INFO - The feature cache file holds no feature: " +
                                                  quotedPathForLog(cacheOf("a.png")))));
  EXPECT_EQ(log.lines().filter("Calculating feature points for image: ").size(), 2);
  EXPECT_TRUE(everyListHoldsFeatures());
  bool ok = false;
  const ImageFeaturesPtr rewritten = loadFeatureFile(cacheOf("a.png"), &ok);
  ASSERT_TRUE(ok && rewritten);
  EXPECT_FALSE(rewritten->empty());
}

}  // namespace
