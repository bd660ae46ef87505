#include "batch/DensePointCloud.h"

#include "DenseProjectTest.h"
#include "core/ClaimWaitReport.h"
#include "core/ProcessClaim.h"
#include "core/Configuration.h"
#include "core/MadeFrom.h"
#include "core/FileUtils.h"
#include "core/LogPath.h"
#include "core/testing/EndedProcessId.h"
#include "core/testing/HeldWorkers.h"
#include "core/testing/LogCapture.h"
#include "core/testing/OrdinaryUser.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/ThreadedCall.h"
#include "core/testing/WaitUntil.h"
#include "batch/DensePointCloudRequest.h"
#include "batch/OrthoStep.h"
#include "batch/ProductClaim.h"
#include "batch/ProductRecords.h"
#include "batch/testing/ProjectRunner.h"
#include "camera/ImageFile.h"
#include "camera/Undistorter.h"
#include "core/widgets/BackgroundProcess.h"
#include "layers/results/LayerMvsPoints.h"
#include "layers/tests/ThreadRecordingGroup.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PlyFiles.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include "MvsInputs.h"
#include "MvsOutputFiles.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>

#include <opencv2/core.hpp>

#include <osg/Geode>
#include <osg/Geometry>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> textLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A project with a scene, the stand-in matcher in the bin folder and the
// controller, shell and layer hosts of the tests.
class DenseStep : public DenseProjectTest {
 public:
  DenseStep() : DenseProjectTest(PELIMBRA_FAKE_MMVS) {
    denseStepRunnerSettings().completionPoll = std::chrono::milliseconds(20);
    productClaimPoll() = std::chrono::milliseconds(20);
  }
  ~DenseStep() override {
    denseStepRunnerSettings() = MvsRunnerSettings();
    productClaimPoll() = std::chrono::milliseconds(1000);
    denseCloudWritingHook() = nullptr;
  }

  // The generator's estimated block of strips x cameras, its offset as the
  // world offset (as when the project is opened).
  void useBlock(int strips, int camerasPerStrip) {
    SyntheticSceneOptions options = flightBlockOptions(strips, camerasPerStrip);
    options.groundPointsPerPhoto = 60;
    batch.scene = std::make_shared<Scene>(makeSyntheticScene(options).trueScene);
    model.setOffset(batch.scene->offset());
    // Whole undistorted photos and their lens masks, as the undistortion
    // leaves them: a failing stand-in matcher is not about them.
    const cv::Mat photo(12, 16, CV_8UC3, cv::Scalar(40, 90, 140));
    std::set<int> groups;
    for (const SceneCamera& camera : batch.scene->cameras()) {
      const BPath file = batch.getUndistortedFolder() / undistortedImageName(camera.imagePath);
      fs::create_directories(file.parent_path());
      ASSERT_TRUE(writeImageFile(file, photo));
      groups.insert(camera.intrinsicsGroup);
    }
    for (const int group : groups)
      ASSERT_TRUE(writeImageFile(batch.getUndistortedFolder() / ("mask" + std::to_string(group) + ".png"),
                                 cv::Mat(12, 16, CV_8UC1, cv::Scalar(255))));
  }
  // An empty project folder, no run of the stand-in matcher recorded or
  // configured, the default dense options without noise reduction and no
  // dense layer: each case of a table starts from here.
  void startAnEmptyProject() {
    fs::remove_all(project);
    fs::create_directories(project);
    fs::remove(bin / "runs.txt");
    fs::remove(bin / "fake_mmvs.cfg");
    batch.options.mvs = MvsOptions();
    batch.options.mvs.useNoiseReduction = false;
    batch.denseLayer.reset();
  }
  // A fresh project of the 2 x 12 block with the dense cloud of an
  // uninterrupted run: the cloud, its bytes and its record.
  struct MadeCloud {
    BPath cloud;
    std::string bytes;  // empty when the run failed
    BPath record;
  };
  MadeCloud makeCloudOfTheBlock() {
    startAnEmptyProject();
    useBlock(2, 12);
    if (!batch.doDensePointCloud()) return {};
    const BPath cloud = batch.getDensePointCloudFile();
    return {cloud, readFileText(cloud), densePointCloudRecordFile(cloud)};
  }
  // The name the dense dialog proposes, the dialog answered with Cancel;
  // "(no dialog)" when nothing was asked.
  QString proposedDenseName() {
    ScriptedPromptService prompts;
    std::optional<QString> proposed;
    prompts.answerDialog<DensePointCloudRequest>([&proposed](DensePointCloudRequest& request) {
      proposed = request.answer.layerName;
      return false;
    });
    EXPECT_FALSE(batch.doDensePointCloudDialog());
    return proposed.value_or("(no dialog)");
  }
  BPath work() const { return project / "mvs" / "DensePointCloud"; }
  BPath part(int n) const { return work() / ("mmvs_000" + std::to_string(n)); }
  int partCount() const {
    int n = 0;
    while (fs::exists(part(n + 1))) ++n;
    return n;
  }
  int runCount() const {
    const std::string text = readFileText(bin / "runs.txt");
    return int(std::count(text.begin(), text.end(), '\n'));
  }
  std::string runs() const { return readFileText(bin / "runs.txt"); }
  // The dense file as the project file names it (empty when it is not written).
  BPath storedDenseFile() const {
    Configuration stored;
    stored.mvs.DensePointCloudFile.clear();
    if (!stored.loadYaml(project / "Project.pelimbra")) return BPath();
    return stored.mvs.DensePointCloudFile;
  }
  size_t vertexCount() const {
    return batch.denseLayer && batch.denseLayer->getVertices() ? batch.denseLayer->getVertices()->size() : 0;
  }
  Eigen::Vector3d offsetOf(int n) const {
    Eigen::Vector3d offset;
    EXPECT_TRUE(readOffsetFile(part(n) / "offset.txt", offset.x(), offset.y(), offset.z()));
    return offset;
  }
  // The stand-in matcher's three points of part n plus its offset, in order.
  void expectPartPoints(int n, size_t first) const {
    const osg::Vec3Array& vertices = *batch.denseLayer->getVertices();
    const Eigen::Vector3d offset = offsetOf(n);
    const Eigen::Vector3d points[3] = {{double(n), 0, 0}, {0, double(n), 0}, {0, 0, 1.5}};
    for (int i = 0; i < 3; ++i) {
      const Eigen::Vector3d expected = points[i] + offset;
      const osg::Vec3& v = vertices[first + size_t(i)];
      EXPECT_EQ(v.x(), float(expected.x())) << n << " " << i;
      EXPECT_EQ(v.y(), float(expected.y())) << n << " " << i;
      EXPECT_EQ(v.z(), float(expected.z())) << n << " " << i;
    }
  }

};

TEST_F(DenseStep, Cases) {
  struct Case {
    const char* name;
    std::function<void(DenseStep&)> setUp;
    bool result;
    std::function<void(DenseStep&, const LogCapture&)> check;
  };
  const Case cases[] = {
      {"tiles in any letter case, even with useSparse",
       [](DenseStep& t) {
         t.useBlock(1, 3);
         t.batch.options.mvs.useSparse = true;
         const BPath tiles = t.project / "mvs" / "MvsTiles";
         fs::create_directories(tiles / "sub");
         LayerPointCloud tile(true, false, false, true);
         tile.addVertex(osg::Vec3(1, 2, 3), false);
         tile.addVertex(osg::Vec3(4, 5, 6), false);
         ASSERT_TRUE(tile.savePly(tiles / "a.ply", nullptr));
         ASSERT_TRUE(tile.savePly(tiles / "sub" / "B.PLY", nullptr));
         ASSERT_TRUE(tile.savePly(tiles / "c.txt", nullptr));
       },
       true,
       [](DenseStep& t, const LogCapture& log) {
         EXPECT_EQ(t.vertexCount(), 4u);
         EXPECT_EQ(t.batch.denseLayer->getName(), "DensePointCloud tile layer");
         EXPECT_TRUE(log.contains("INFO - Loading Mvs tiles"));
         EXPECT_EQ(log.lines().filter("INFO - Loading tile: ").size(), 2);
         EXPECT_FALSE(t.batch.densePointCloudFileExists());
         EXPECT_FALSE(fs::exists(t.work()));
         EXPECT_FALSE(fs::exists(t.batch.getTempFolder()));
       }},
      {"sparse points saved as PLY",
       [](DenseStep& t) {
         t.useBlock(1, 3);
         t.batch.options.mvs.useSparse = true;
         t.batch.options.mvs.DensePointCloudFile = BPath("PointCloudsAndMeshes") / "Mine.patch";
       },
       true,
       [](DenseStep& t, const LogCapture& log) {
         EXPECT_EQ(t.batch.options.mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes") / "Mine.ply");
         EXPECT_EQ(t.storedDenseFile(), BPath("PointCloudsAndMeshes") / "Mine.ply");
         EXPECT_TRUE(fs::exists(t.project / "PointCloudsAndMeshes" / "Mine.ply"));
         EXPECT_EQ(t.vertexCount(), t.batch.scene->getNumTiePoints());
         EXPECT_TRUE(log.containsPart("INFO - Using Sparse Point Cloud for Dense Point Cloud\""));
         EXPECT_FALSE(fs::exists(t.bin / "runs.txt"));
         EXPECT_FALSE(fs::exists(t.project / "mvs"));
       }},
      {"45 cameras give 3 parts",
       [](DenseStep& t) {
         t.useBlock(3, 15);
         // As the dense dialog proposes: the step writes PLY files all the same.
         t.batch.options.mvs.DensePointCloudFile = BPath("PointCloudsAndMeshes") / "DensePointCloud.patch";
       },
       true,
       [](DenseStep& t, const LogCapture& log) {
         // The project file names the file written, so a reopened project finds it.
         EXPECT_EQ(t.storedDenseFile(), BPath("PointCloudsAndMeshes") / "DensePointCloud.ply");
         EXPECT_EQ(t.partCount(), 3);
         EXPECT_TRUE(log.contains("INFO - Partitioned into 3 mvs parts"));
         // Each part's line says in words what its numbers are: the part
         // and the photos its options file lists.
         const QStringList partLines = log.lines().filter(QRegularExpression("^INFO - Dense part "));
         ASSERT_EQ(partLines.size(), 3);
         for (int p = 1; p <= 3; ++p) {
           const BPath options = t.part(p) / ("options-" + std::to_string(p) + ".txt");
           const std::string timages = textLines(readFileText(options))[11];
           const std::string photos = timages.substr(8, timages.find(' ', 8) - 8);
           EXPECT_EQ(partLines[p - 1].toStdString(),
                     "INFO - Dense part " + std::to_string(p) + ": " + photos + " photos");
         }
         EXPECT_TRUE(log.lines().filter(QRegularExpression("^INFO - [0-9]+: [0-9]+$")).isEmpty());
         EXPECT_EQ(t.runCount(), 3);
         EXPECT_EQ(t.vertexCount(), 9u);
         EXPECT_TRUE(fs::exists(t.project / "PointCloudsAndMeshes" / "DensePointCloud.ply"));
         EXPECT_EQ(textLines(readFileText(t.work() / "image_list_msfm.txt")).size(), 45u);
         EXPECT_EQ(textLines(readFileText(t.part(1) / "cameras.out")).size(), 2u + 5u * 45u);
       }},
      {"19 cameras give 1 part",
       [](DenseStep& t) { t.useBlock(1, 19); }, true,
       [](DenseStep& t, const LogCapture&) {
         EXPECT_EQ(t.partCount(), 1);
         const std::vector<std::string> options = textLines(readFileText(t.part(1) / "options-1.txt"));
         ASSERT_EQ(options.size(), 13u);
         EXPECT_EQ(options[11].rfind("timages 19 0 1 2 ", 0), 0u);
       }},
      {"20 cameras give 2 parts",
       [](DenseStep& t) { t.useBlock(2, 10); }, true,
       [](DenseStep& t, const LogCapture&) { EXPECT_EQ(t.partCount(), 2); }},
      {"two selected cameras give one part; the image list keeps every camera",
       [](DenseStep& t) {
         t.useBlock(2, 10);
         t.batch.scene->cameras()[3].selected = true;
         t.batch.scene->cameras()[4].selected = true;
         t.batch.options.mvs.useOnlySelectedCameras = true;
       },
       true,
       [](DenseStep& t, const LogCapture&) {
         EXPECT_EQ(t.partCount(), 1);
         EXPECT_EQ(textLines(readFileText(t.part(1) / "options-1.txt"))[11], "timages 2 3 4");
         EXPECT_EQ(textLines(readFileText(t.work() / "image_list_msfm.txt")).size(), 20u);
         const Eigen::Vector3d centroid =
             (t.batch.scene->cameras()[3].getCentre() + t.batch.scene->cameras()[4].getCentre()) / 2;
         EXPECT_TRUE(t.offsetOf(1).isApprox(centroid, 1e-12));
       }},
      {"each part's points are its file plus its offset",
       [](DenseStep& t) { t.useBlock(2, 12); }, true,
       [](DenseStep& t, const LogCapture&) {
         ASSERT_EQ(t.vertexCount(), 6u);
         t.expectPartPoints(1, 0);
         t.expectPartPoints(2, 3);
         // Saved in world coordinates: layer positions plus the world offset.
         const osg::ref_ptr<osg::Geode> saved =
             readPlyGeode(t.batch.getDensePointCloudFile(), false, nullptr, false, nullptr);
         ASSERT_TRUE(saved);
         EXPECT_EQ(saved->getDrawable(0)->asGeometry()->getVertexArray()->getNumElements(), 6u);
       }},
      {"patch files make a dense patch layer",
       [](DenseStep& t) {
         t.useBlock(2, 12);
         t.batch.options.mvs.usePatchFile = true;
       },
       true,
       [](DenseStep& t, const LogCapture& log) {
         auto patchLayer = std::dynamic_pointer_cast<LayerMvsPoints>(t.batch.denseLayer);
         ASSERT_TRUE(patchLayer);
         EXPECT_EQ(t.vertexCount(), 6u);
         t.expectPartPoints(1, 0);
         t.expectPartPoints(2, 3);
         EXPECT_EQ(t.batch.options.mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes") / "DensePointCloud.patch");
         EXPECT_EQ(t.storedDenseFile(), BPath("PointCloudsAndMeshes") / "DensePointCloud.patch");
         EXPECT_TRUE(fs::exists(t.project / "PointCloudsAndMeshes" / "DensePointCloud.patch"));
         EXPECT_TRUE(log.containsPart("INFO - Try loading patch file "));
         EXPECT_TRUE(log.containsPart("INFO - Saving patch file: "));
         EXPECT_NE(t.runs().find("\t-pa"), std::string::npos);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project);
    fs::create_directories(project);
    fs::remove(bin / "runs.txt");
    batch.options.mvs.useSparse = false;
    batch.options.mvs.usePatchFile = false;
    batch.options.mvs.useOnlySelectedCameras = false;
    batch.options.mvs.DensePointCloudFile = BPath("PointCloudsAndMeshes") / "DensePointCloud.ply";
    batch.options.mvs.useNoiseReduction = false;
    batch.denseLayer.reset();
    pointCloud.addedLayers.clear();
    host.onlyVisibleLayers.clear();
    c.setUp(*this);
    LogCapture log;
    EXPECT_EQ(batch.doDensePointCloud(), c.result);
    c.check(*this, log);
    ASSERT_EQ(pointCloud.addedLayers.size(), 1u);
    EXPECT_EQ(pointCloud.addedLayers[0].first, batch.denseLayer);
    EXPECT_TRUE(log.contains("INFO - Making MvsLayer visible"));
    EXPECT_EQ(host.onlyVisibleLayers.size(), c.result ? 1u : 0u);
  }
}

TEST_F(DenseStep, ResumedRunRunsOnlyTheUnfinishedParts) {
  useBlock(2, 12);
  ASSERT_TRUE(batch.doDensePointCloud());
  ASSERT_EQ(partCount(), 2);
  pointCloud.layerList = {batch.denseLayer};  // as the controller lists it
  // Part 2 interrupted: its claim names a process of this host that has ended.
  fs::remove(part(2) / "Done.txt");
  fs::remove(part(2) / "options-2.ply");
  ProcessClaimOwner gone = thisProcessClaimOwner();
  std::ofstream(part(2) / "Started.txt", std::ios::binary)
      << "host " << gone.host << "\r\npid " << gone.pid << "\r\nstart " << gone.start << "0\r\n";
  fs::remove(bin / "runs.txt");

  LogCapture log;
  ASSERT_TRUE(batch.doDensePointCloud());
  EXPECT_FALSE(log.containsPart("Partitioned into"));
  EXPECT_TRUE(log.containsPart("INFO - Releasing the claim of ended process "));
  EXPECT_TRUE(log.contains("INFO - Skipping options-1.txt. Already done, or being done"));
  EXPECT_EQ(runCount(), 1);
  EXPECT_NE(runs().find("options-2.txt"), std::string::npos);
  EXPECT_EQ(vertexCount(), 6u);
  // The layer is listed once, however often the step runs.
  EXPECT_EQ(pointCloud.addedLayers.size(), 1u);
}

// A part whose runner was killed after the matcher wrote its result but
// before "Done.txt": the next run finishes, keeping a whole result and
// making a broken one again. (Before, every runner skipped such a part and
// the step waited for it for ever; the watchdog cancels such a wait.)
TEST_F(DenseStep, APartWithItsResultButNoMarkerIsTakenUp) {
  for (const bool broken : {false, true}) {
    SCOPED_TRACE(broken);
    fs::remove_all(project / "mvs");
    useBlock(2, 12);
    ASSERT_TRUE(batch.doDensePointCloud());
    ASSERT_EQ(partCount(), 2);
    fs::remove(part(2) / "Done.txt");
    const ProcessClaimOwner gone = thisProcessClaimOwner();
    std::ofstream(part(2) / "Started.txt", std::ios::binary)
        << "host " << gone.host << "\r\npid " << gone.pid << "\r\nstart " << gone.start << "0\r\n";
    if (broken) std::ofstream(part(2) / "options-2.ply", std::ios::binary | std::ios::trunc) << "ply\n";
    fs::remove(bin / "runs.txt");

    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [this] {
      if (BackgroundProcess* process = controller.heldBackgroundProcess()) process->cancel();
    });
    watchdog.start(60000);
    LogCapture log;
    ASSERT_TRUE(batch.doDensePointCloud());
    EXPECT_TRUE(fs::exists(part(2) / "Done.txt"));
    EXPECT_EQ(runCount(), broken ? 1 : 0);
    EXPECT_EQ(log.containsPart("INFO - Keeping the result "), !broken);
    EXPECT_EQ(vertexCount(), 6u);
  }
}

// The step's noise reduction deletes the noisy points of a patch layer
// although a step runs (the layer refuses the user's deletions meanwhile):
// of each part's three points the one 1.5 m off the others' plane goes.
TEST_F(DenseStep, NoiseReductionDeletesFromThePatchLayerWhileTheStepRuns) {
  useBlock(2, 12);
  batch.options.mvs.usePatchFile = true;
  batch.options.mvs.useNoiseReduction = true;
  pointCloud.processRunning = true;
  LogCapture log;
  ASSERT_TRUE(batch.doDensePointCloud());
  pointCloud.processRunning = false;
  auto layer = std::dynamic_pointer_cast<LayerMvsPoints>(batch.denseLayer);
  ASSERT_TRUE(layer);
  EXPECT_TRUE(log.contains("INFO - Removed 2 noisey points"));
  EXPECT_EQ(vertexCount(), 4u);
  EXPECT_EQ(layer->getCorrelation().size(), 4u);
  // Saved without them.
  const std::shared_ptr<LayerMvsPoints> saved =
      LayerMvsPoints::createFromPatchFile(batch.getDensePointCloudFile(), false, false, nullptr);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->getVertices()->size(), 4u);
}

TEST_F(DenseStep, MissingFirstPatchFileReadsThePlyFiles) {
  useBlock(2, 12);
  batch.options.mvs.usePatchFile = true;
  ASSERT_TRUE(batch.doDensePointCloud());
  fs::remove(part(1) / "options-1.patch");
  batch.denseLayer.reset();
  fs::remove(bin / "runs.txt");
  ASSERT_TRUE(batch.doDensePointCloud());
  EXPECT_FALSE(std::dynamic_pointer_cast<LayerMvsPoints>(batch.denseLayer));
  EXPECT_EQ(vertexCount(), 6u);
  expectPartPoints(2, 3);
  EXPECT_EQ(batch.options.mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes") / "DensePointCloud.ply");
  EXPECT_FALSE(fs::exists(bin / "runs.txt"));
}

// Options no run can use refuse the step by name before any work: more
// photos a point must be seen in than the run has (an empty cloud), or a
// value beyond its limit in memory.
TEST_F(DenseStep, OptionsTheRunCannotUseRefuseItBeforeAnyWork) {
  useBlock(2, 12);  // 24 placed photos
  struct Case {
    const char* name;
    std::function<void(MvsOptions&)> set;
    const char* error;
  };
  const Case cases[] = {
      {"more photos than the run has", [](MvsOptions& o) { o.minNumImages = 1000; },
       "ERROR - The option mvs.minNumImages = 1000 asks for more photos than the 24 placed photos of the dense run; "
       "nothing was made"},
      {"one more than the selected photos",
       [](MvsOptions& o) {
         o.minNumImages = 4;
         o.useOnlySelectedCameras = true;
       },
       "ERROR - The option mvs.minNumImages = 4 asks for more photos than the 3 placed photos of the dense run; "
       "nothing was made"},
      {"a cell larger than any photo", [](MvsOptions& o) { o.csize = 2000000; },
       "ERROR - The option mvs.csize = 2000000 is out of range: must be at most 1048576; nothing was made"},
      {"a window the matcher does not take", [](MvsOptions& o) { o.wsize = 33; },
       "ERROR - The option mvs.wsize = 33 is out of range: must be at most 31; nothing was made"},
      {"a level below every window", [](MvsOptions& o) { o.level = 17; },
       "ERROR - The option mvs.level = 17 is out of range: must be at most 16; nothing was made"},
  };
  for (size_t camera = 0; camera < 3; ++camera) batch.scene->cameras()[camera].selected = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    batch.options.mvs = MvsOptions();
    batch.options.mvs.useNoiseReduction = false;
    c.set(batch.options.mvs);
    LogCapture log;
    EXPECT_FALSE(batch.doDensePointCloud());
    EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(), c.error);
    EXPECT_FALSE(fs::exists(project / "mvs"));
    EXPECT_EQ(runCount(), 0);
    EXPECT_EQ(vertexCount(), 0u);
  }
  // As many photos as the run has: it runs.
  batch.options.mvs = MvsOptions();
  batch.options.mvs.useNoiseReduction = false;
  batch.options.mvs.minNumImages = 24;
  EXPECT_TRUE(batch.doDensePointCloud());
  EXPECT_GT(runCount(), 0);
}

TEST_F(DenseStep, FailuresReturnFalseAndSaveNothing) {
  useBlock(2, 12);
  ASSERT_TRUE(batch.doDensePointCloud());
  const BPath dense = batch.getDensePointCloudFile();
  const std::string before = readFileText(dense);
  ASSERT_FALSE(before.empty());

  // No part can be read: ERROR, false, the dense file and layer as they were.
  for (int n = 1; n <= 2; ++n) std::ofstream(part(n) / ("options-" + std::to_string(n) + ".ply")) << "broken";
  const std::shared_ptr<LayerPointCloud> layer = batch.denseLayer;
  {
    LogCapture log;
    EXPECT_FALSE(batch.doDensePointCloud());
    EXPECT_TRUE(log.containsPart("ERROR - No part of the dense point cloud in "));
    EXPECT_EQ(log.lines().filter("WARN - Could not load ").size(), 2);
    EXPECT_EQ(readFileText(dense), before);
    EXPECT_EQ(batch.denseLayer, layer);
    EXPECT_EQ(vertexCount(), 6u);
    EXPECT_TRUE(host.onlyVisibleLayers.size() == 1u);  // only the first, successful run
  }

  // An unreadable offset leaves its part out (not at offset 0).
  std::ofstream(part(1) / "options-1.ply") << "";
  fs::remove(part(1) / "options-1.ply");
  fs::remove(part(1) / "Done.txt");
  fs::remove(part(1) / "Started.txt");
  fs::remove(part(2) / "options-2.ply");
  fs::remove(part(2) / "Done.txt");
  fs::remove(part(2) / "Started.txt");
  std::ofstream(part(1) / "offset.txt") << "not numbers";
  {
    LogCapture log;
    EXPECT_TRUE(batch.doDensePointCloud());
    EXPECT_TRUE(log.containsPart("WARN - Could not read the offset "));
    EXPECT_EQ(vertexCount(), 3u);
    expectPartPoints(2, 0);
  }

  // A failing matcher: false, nothing loaded or saved.
  fs::remove(part(2) / "options-2.ply");
  fs::remove(part(2) / "Done.txt");
  fs::remove(part(2) / "Started.txt");
  std::ofstream(bin / "fake_mmvs.cfg") << "fail 2";
  const std::string saved = readFileText(dense);
  {
    LogCapture log;
    EXPECT_FALSE(batch.doDensePointCloud());
    EXPECT_TRUE(log.containsPart("ERROR - Error running external command."));
    EXPECT_FALSE(log.containsPart("Undistorting again"));  // its photos are whole
    EXPECT_EQ(readFileText(dense), saved);
  }

  // An options file that cannot be written stops the preparation before
  // "folders_all_made", so no machine starts on incomplete parts.
  fs::remove_all(project / "mvs");
  fs::create_directories(part(1) / "options-1.txt");
  {
    LogCapture log;
    EXPECT_FALSE(batch.doDensePointCloud());
    EXPECT_TRUE(log.containsPart("ERROR - Can not write "));
    EXPECT_FALSE(fs::exists(work() / "folders_all_made"));
    EXPECT_FALSE(fs::exists(part(2)));
  }

  // A partitioner that cannot run: the ERROR text kept, no "folders_all_made".
  fs::remove_all(project / "mvs");
  fs::remove(project / "temp" / "_sfm_graph_temp.txt");
  fs::create_directories(project / "temp" / "_sfm_graph_temp.txt");  // the graph file cannot be written
  {
    LogCapture log;
    EXPECT_FALSE(batch.doDensePointCloud());
    EXPECT_TRUE(log.contains("ERROR - Partioning scene. Probably because pmetis.exe was not found in you PATH"));
    EXPECT_FALSE(fs::exists(work() / "folders_all_made"));
  }
}

// A run whose matcher reconstructs no point (dense options too strict for
// the photos) fails at ERROR naming its work folder and the options, saves
// and records nothing, leaves the dense layer as it was and keeps no part
// that a later run takes as done: once the options are mended the next run
// matches every part again and completes. Also when the empty parts were
// already marked done (as an earlier version of the step left them).
TEST_F(DenseStep, ARunThatMakesNoPointFailsAndTheMendedRunMatchesAgain) {
  struct Case {
    const char* name;
    bool usePatchFile;
    bool earlierRun;        // a dense file and layer of an earlier run under the same name
    bool emptyPartsDone;    // the empty parts are done before the run starts
  };
  const Case cases[] = {
      {"a first run, PLY results", false, false, false},
      {"a first run, patch results", true, false, false},
      {"a run after a good one", false, true, false},
      {"empty parts marked done by an earlier run", false, false, true},
      {"empty patch parts marked done, after a good run", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project);
    fs::create_directories(project);
    fs::remove(bin / "runs.txt");
    fs::remove(bin / "fake_mmvs.cfg");
    batch.denseLayer.reset();
    pointCloud.addedLayers.clear();
    pointCloud.layerList.clear();
    host.onlyVisibleLayers.clear();
    useBlock(2, 12);
    batch.options.mvs.usePatchFile = c.usePatchFile;
    batch.options.mvs.DensePointCloudFile = BPath("PointCloudsAndMeshes") / "DensePointCloud.ply";
    if (c.earlierRun || c.emptyPartsDone) {
      ASSERT_TRUE(batch.doDensePointCloud());
    }
    if (c.emptyPartsDone) {
      // The matcher's results without a point, the parts marked done.
      for (int n = 1; n <= 2; ++n) {
        const std::string stem = (part(n) / ("options-" + std::to_string(n))).string();
        std::string error;
        ASSERT_TRUE(writeMvsResults({}, stem + ".ply", c.usePatchFile ? stem + ".patch" : "", error)) << error;
        ASSERT_TRUE(fs::exists(part(n) / "Done.txt"));
      }
    }
    if (c.earlierRun) {
      pointCloud.layerList = {batch.denseLayer};  // as the controller lists it
      // The run starts on a work folder of its own (a done one is reused).
      if (!c.emptyPartsDone) fs::remove_all(work());
    } else if (c.emptyPartsDone) {
      fs::remove_all(project / "PointCloudsAndMeshes");
      batch.denseLayer.reset();
      batch.options.mvs.DensePointCloudFile = BPath("PointCloudsAndMeshes") / "DensePointCloud.ply";
    }
    const std::string earlierBytes = c.earlierRun ? readFileText(batch.getDensePointCloudFile()) : std::string();
    if (c.earlierRun) {
      ASSERT_FALSE(earlierBytes.empty());
    }
    const BPath recorded = batch.options.mvs.DensePointCloudFile;
    const std::shared_ptr<LayerPointCloud> layerBefore = batch.denseLayer;
    const size_t pointsBefore = vertexCount();
    if (!c.emptyPartsDone) std::ofstream(bin / "fake_mmvs.cfg") << "empty 0";
    fs::remove(bin / "runs.txt");
    pointCloud.addedLayers.clear();
    {
      LogCapture log;
      EXPECT_FALSE(batch.doDensePointCloud());
      const QString error = "ERROR - The dense matcher reconstructed no point in \"" +
                            QString::fromStdString(work().string()) + "\" (2 parts); nothing saved. Check the " +
                            "dense options (minNumImages 2, threshold 0.7, level 2, csize 4, maxAngle 8) and the " +
                            "undistorted photos, then run the step again";
      EXPECT_TRUE(log.contains(error)) << log.lines().join("\n").toStdString();
      EXPECT_EQ(runCount(), c.emptyPartsDone ? 0 : 2);
      // Nothing a later run takes as done: no part, no "folders_all_made".
      EXPECT_FALSE(fs::exists(work()));
      // Nothing saved or recorded; the layer as it was.
      EXPECT_EQ(batch.options.mvs.DensePointCloudFile, recorded);
      if (c.earlierRun) {
        EXPECT_EQ(readFileText(project / recorded), earlierBytes);
        EXPECT_EQ(batch.denseLayer, layerBefore);
        EXPECT_EQ(vertexCount(), pointsBefore);
      } else {
        EXPECT_FALSE(fs::exists(project / "PointCloudsAndMeshes" / "DensePointCloud.ply"));
        EXPECT_FALSE(fs::exists(project / "PointCloudsAndMeshes" / "DensePointCloud.patch"));
        // No empty layer left for the grid step to take.
        EXPECT_FALSE(batch.denseLayer);
        EXPECT_TRUE(pointCloud.addedLayers.empty());
      }
    }

    // The options mended: every part is matched again.
    fs::remove(bin / "fake_mmvs.cfg");
    fs::remove(bin / "runs.txt");
    {
      LogCapture log;
      ASSERT_TRUE(batch.doDensePointCloud()) << log.lines().join("\n").toStdString();
      EXPECT_EQ(runCount(), 2);
      EXPECT_EQ(vertexCount(), 6u);
      EXPECT_TRUE(fs::exists(batch.getDensePointCloudFile()));
      EXPECT_EQ(storedDenseFile(), BPath("PointCloudsAndMeshes") /
                                       (c.usePatchFile ? "DensePointCloud.patch" : "DensePointCloud.ply"));
    }
  }
}

// The dense dialog's file goes into the project file before the run (the
// helpers on other machines find the run's work folder by it); a run that
// fails without writing it leaves the project the dense file it had, also in
// the project file, so that the later steps still find it.
TEST_F(DenseStep, AFailedRunLeavesTheProjectItsDenseFile) {
  useBlock(2, 12);
  ASSERT_TRUE(batch.doDensePointCloud());
  const BPath recorded = BPath("PointCloudsAndMeshes") / "DensePointCloud.ply";
  ASSERT_EQ(storedDenseFile(), recorded);
  fs::create_directories(batch.getUndistortedFolder());
  std::ofstream(batch.getUndistortedFolder() / "UndistortionDone.txt");
  std::ofstream(bin / "fake_mmvs.cfg") << "fail 1";
  ScriptedPromptService prompts;
  std::optional<QString> proposed;
  prompts.answerDialog<DensePointCloudRequest>([&proposed](DensePointCloudRequest& request) {
    proposed = request.answer.layerName;
    request.answer.useNoiseReduction = false;
    request.answer.layerName = "Dense2";
    return true;
  });
  {
    LogCapture log;
    EXPECT_FALSE(batch.undistortImagesAndDoDensePointCloud());
    EXPECT_TRUE(log.containsPart("ERROR - Error running external command."));
  }
  EXPECT_EQ(proposed, "DensePointCloud_2");  // the finished cloud's name is taken
  EXPECT_TRUE(fs::exists(project / "mvs" / "Dense2"));  // the run used the dialog's name
  EXPECT_EQ(batch.options.mvs.DensePointCloudFile, recorded);
  EXPECT_EQ(storedDenseFile(), recorded);
  EXPECT_TRUE(batch.densePointCloudFileExists());

  // The same run when it succeeds: the file it wrote, in its format.
  fs::remove(bin / "fake_mmvs.cfg");
  prompts.answerDialog<DensePointCloudRequest>([](DensePointCloudRequest& request) {
    request.answer.layerName = "Dense2";
    return true;
  });
  EXPECT_TRUE(batch.undistortImagesAndDoDensePointCloud());
  EXPECT_EQ(batch.options.mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes") / "Dense2.ply");
  EXPECT_EQ(storedDenseFile(), BPath("PointCloudsAndMeshes") / "Dense2.ply");
  EXPECT_TRUE(batch.densePointCloudFileExists());

  // A dense file that cannot be written leaves the option as it was.
  batch.options.mvs.useSparse = true;
  batch.options.mvs.DensePointCloudFile = BPath("PointCloudsAndMeshes") / "Sparse.patch";
  fs::create_directories(project / "PointCloudsAndMeshes" / "Sparse.ply");
  {
    LogCapture log;
    EXPECT_FALSE(batch.doDensePointCloud());
    EXPECT_TRUE(log.containsPart("ERROR - Saving "));
  }
  EXPECT_EQ(batch.options.mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes") / "Sparse.patch");
}

// Which dense run counts as unfinished, what the opening says of it, and the
// name the dense dialog proposes: the unfinished run's (its work folder keeps
// the parts it finished), else a free one.
TEST_F(DenseStep, AnUnfinishedRunIsToldAndItsNameProposed) {
  struct Case {
    const char* name;
    std::function<void(DenseStep&)> arrange;  // after a finished run under "DensePointCloud"
    const char* unfinished;                   // the run's file, "" for none
    const char* proposed;
  };
  const Case cases[] = {
      {"a finished run", [](DenseStep&) {}, "", "DensePointCloud_2"},
      {"a run under a new name, killed before its work folder was made",
       [](DenseStep& t) { t.batch.startDenseRun(t.project / "PointCloudsAndMeshes" / "Dense2.patch"); },
       "Dense2.patch", "Dense2"},
      {"a run under a new name, killed after its first part",
       [](DenseStep& t) {
         t.batch.startDenseRun(t.project / "PointCloudsAndMeshes" / "Dense2.patch");
         std::ofstream(t.bin / "fake_mmvs.cfg") << "fail 2";
         EXPECT_FALSE(t.batch.doDensePointCloud());  // the step alone: nothing ends the run
       },
       "Dense2.patch", "Dense2"},
      {"a run under the project's file with a part not done",
       [](DenseStep& t) { fs::remove(t.part(2) / "Done.txt"); }, "DensePointCloud.ply", "DensePointCloud"},
      {"a run whose parts are done but whose file was not written",
       [](DenseStep& t) { fs::remove(t.project / "PointCloudsAndMeshes" / "DensePointCloud.ply"); },
       "DensePointCloud.ply", "DensePointCloud"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project);
    fs::create_directories(project);
    fs::remove(bin / "fake_mmvs.cfg");
    batch.options.mvs.DensePointCloudFile = BPath("PointCloudsAndMeshes") / "DensePointCloud.ply";
    batch.options.mvs.FinishedDensePointCloudFile.clear();
    useBlock(2, 12);
    ASSERT_TRUE(batch.doDensePointCloud());
    c.arrange(*this);
    const std::optional<BPath> run = batch.unfinishedDenseRun();
    LogCapture log;
    batch.reportUnfinishedDenseRun();
    if (std::string(c.unfinished).empty()) {
      EXPECT_FALSE(run);
      EXPECT_TRUE(log.lines().isEmpty());
    } else {
      EXPECT_EQ(run, project / "PointCloudsAndMeshes" / c.unfinished);
      const std::string name = BPath(c.unfinished).stem().string();
      const BPath dense = project / "PointCloudsAndMeshes" / "DensePointCloud.ply";
      const std::string kept = fs::exists(dense) ? "the project shows its dense point cloud \"" + dense.string() +
                                                       "\" meanwhile"
                                                 : std::string("the project has no dense point cloud yet");
      EXPECT_TRUE(log.contains(QString::fromStdString(
          "WARN - A dense point cloud run is unfinished: \"" + name + "\" (work folder \"" +
          (project / "mvs" / name).string() + "\") did not finish; " + kept + ". To resume it, generate the dense " +
          "point cloud again under the name \"" + name + "\" (Generate Dense Point Cloud proposes it)")))
          << log.lines().join("\n").toStdString();
    }
    EXPECT_EQ(proposedDenseName(), QString(c.proposed));
  }
}

// The project's dense point cloud while a run under another file is
// unfinished, and at the run's end: the run's file is what the project file
// names under DensePointCloudFile (the helpers on other machines read it),
// the dense point cloud the project had is kept beside it and shown.
TEST_F(DenseStep, ARunUnderANewNameKeepsTheProjectsDenseCloudUntilItEnds) {
  const BPath folder = project / "PointCloudsAndMeshes";
  struct Case {
    const char* name;
    std::optional<const char*> written;  // the run's end: the file it wrote, or none
    const char* dense;                   // the project's dense point cloud afterwards
  };
  const Case cases[] = {{"written", "Dense2.ply", "Dense2.ply"}, {"not written", std::nullopt, "Dense.ply"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    batch.options.mvs.DensePointCloudFile = BPath("PointCloudsAndMeshes") / "Dense.ply";
    batch.options.mvs.FinishedDensePointCloudFile.clear();
    batch.startDenseRun(folder / "Dense2.patch");
    EXPECT_EQ(batch.options.mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes") / "Dense2.patch");
    EXPECT_EQ(batch.options.mvs.FinishedDensePointCloudFile, BPath("PointCloudsAndMeshes") / "Dense.ply");
    EXPECT_EQ(batch.getDensePointCloudFile(), folder / "Dense.ply");
    EXPECT_EQ(batch.getDenseRunFile(), folder / "Dense2.patch");
    EXPECT_EQ(batch.getDensePointCloudStem(), "Dense2");
    // Saved as the dialog saves it before the run, and read back.
    ASSERT_TRUE(batch.saveProjectFile());
    const std::string text = readFileText(project / "Project.pelimbra");
    EXPECT_NE(text.find("  DensePointCloudFile: PointCloudsAndMeshes/Dense2.patch\r\n"
                        "  FinishedDensePointCloudFile: PointCloudsAndMeshes/Dense.ply\r\n"),
              std::string::npos);
    Configuration stored;
    ASSERT_TRUE(stored.loadYaml(project / "Project.pelimbra"));
    EXPECT_EQ(stored.mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes") / "Dense2.patch");
    EXPECT_EQ(stored.mvs.FinishedDensePointCloudFile, BPath("PointCloudsAndMeshes") / "Dense.ply");
    // An edited dense layer saved meanwhile stays the project's.
    batch.setDensePointCloudFile(folder / "Dense.patch");
    EXPECT_EQ(batch.getDensePointCloudFile(), folder / "Dense.patch");
    EXPECT_EQ(batch.getDenseRunFile(), folder / "Dense2.patch");
    batch.setDensePointCloudFile(folder / "Dense.ply");

    batch.endDenseRun(c.written ? std::optional<BPath>(folder / *c.written) : std::nullopt);
    EXPECT_EQ(batch.getDensePointCloudFile(), folder / c.dense);
    EXPECT_EQ(batch.getDenseRunFile(), folder / c.dense);
    EXPECT_TRUE(batch.options.mvs.FinishedDensePointCloudFile.empty());
    ASSERT_TRUE(batch.saveProjectFile());
    EXPECT_EQ(readFileText(project / "Project.pelimbra").find("FinishedDensePointCloudFile"), std::string::npos);
  }
  // A run under the project's own file keeps nothing beside it.
  batch.startDenseRun(folder / "Dense.ply");
  EXPECT_TRUE(batch.options.mvs.FinishedDensePointCloudFile.empty());
}

TEST_F(DenseStep, RefusedWhileAnotherStepRunsAndRevert) {
  useBlock(1, 3);
  controller.holdBackgroundProcess(new BackgroundProcess);
  {
    LogCapture log;
    EXPECT_FALSE(batch.doDensePointCloud());
    EXPECT_TRUE(log.contains("WARN - Another background process is already running"));
    EXPECT_FALSE(batch.denseLayer);
    EXPECT_TRUE(pointCloud.addedLayers.empty());
  }
  controller.deleteBackgroundProcess(true);

  // Nothing to revert without a dense file.
  EXPECT_FALSE(batch.revertDensePointCloudLayer());
  ASSERT_TRUE(batch.doDensePointCloud());
  const std::shared_ptr<LayerPointCloud> first = batch.denseLayer;
  ASSERT_TRUE(batch.revertDensePointCloudLayer());
  EXPECT_TRUE(host.wasRemoved(first));
  EXPECT_NE(batch.denseLayer, first);
  EXPECT_EQ(vertexCount(), 3u);

  // Hidden dense clouds are not listed.
  host.showDense = false;
  pointCloud.addedLayers.clear();
  ASSERT_TRUE(batch.doDensePointCloud());
  EXPECT_TRUE(pointCloud.addedLayers.empty());
}

// A run that fails or is cancelled leaves the dense slot and the layer list
// as they were: the layer the slot held, untouched (its points, its file,
// not modified), or none; the layer the run filled is neither kept nor
// listed. A layer the user closed while the run went on is not taken back.
TEST_F(DenseStep, AFailedRunLeavesTheSlotAndTheListAsTheyWere) {
  const auto matcherFails = [](DenseStep& t) { std::ofstream(t.bin / "fake_mmvs.cfg") << "fail 1"; };
  struct Case {
    const char* name;
    bool layerBefore;
    std::function<void(DenseStep&)> breakRun;
    bool closedDuringRun;
  };
  const Case cases[] = {
      {"no layer before, the matcher fails", false, matcherFails, false},
      {"a layer before, the matcher fails", true, matcherFails, false},
      {"a layer before, the sparse points cannot be written", true,
       [](DenseStep& t) {
         t.batch.options.mvs.useSparse = true;
         fs::create_directories(t.project / "PointCloudsAndMeshes" / "DensePointCloud.ply");
       },
       false},
      {"a layer closed during the run, the matcher fails", true, matcherFails, true},
  };
  const BPath earlier = project / "PointCloudsAndMeshes" / "Earlier.ply";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project);
    fs::create_directories(project);
    fs::remove(bin / "fake_mmvs.cfg");
    batch.options.mvs.useSparse = false;
    batch.options.mvs.useNoiseReduction = false;
    batch.options.mvs.DensePointCloudFile = BPath("PointCloudsAndMeshes") / "DensePointCloud.ply";
    useBlock(2, 12);
    std::shared_ptr<LayerPointCloud> before;
    if (c.layerBefore) {
      before = std::make_shared<LayerPointCloud>(true, false, false, true);
      for (int i = 0; i < 3; ++i) before->addVertex(osg::Vec3(float(i), 1, 2), false);
      before->setFilename(earlier);
      before->clearModified();
    }
    batch.denseLayer = before;
    pointCloud.layerList.clear();
    if (before) pointCloud.layerList.push_back(before);
    pointCloud.addedLayers.clear();
    host.onlyVisibleLayers.clear();
    c.breakRun(*this);
    // Layer > Close Layer while the run goes on (the layer left the slot
    // when the run began, so nothing refuses it).
    if (c.closedDuringRun) QTimer::singleShot(0, [this] { pointCloud.layerList.clear(); });

    LogCapture log;
    EXPECT_FALSE(batch.doDensePointCloud());
    EXPECT_EQ(batch.denseLayer, c.closedDuringRun ? nullptr : before);
    if (before) {
      EXPECT_EQ(before->getVertices()->size(), 3u);
      EXPECT_EQ(before->getFilename(), earlier);
      EXPECT_FALSE(before->isModified());
    }
    EXPECT_TRUE(pointCloud.addedLayers.empty());
    EXPECT_TRUE(host.onlyVisibleLayers.empty());
    EXPECT_FALSE(log.containsPart("Making MvsLayer visible"));
  }
}

// The part's options as the matcher reads them.
MmvsOptions matcherOptionsOf(const BPath& optionsFile) {
  MmvsOptions options;
  std::string error;
  EXPECT_TRUE(readMvsOptions(optionsFile.string(), options, error)) << error;
  return options;
}

// The claim of a process of this host that has ended, as a killed run leaves it.
void writeEndedClaim(const BPath& file) {
  const ProcessClaimOwner gone = thisProcessClaimOwner();
  std::ofstream(file, std::ios::binary) << "host " << gone.host << "\r\npid " << gone.pid << "\r\nstart " << gone.start
                                        << "0\r\n";
}

// A run killed while the matcher ran on part 2 (or one whose matcher failed
// there), then run again with an option changed: its work folder holds parts
// of the old options, which would give the old options' cloud as done, and a
// part the matcher refused would fail every resume. The resume starts the
// work again after one WARN naming what changed, and every part holds the
// run's options; with the options unchanged it runs only the part left.
TEST_F(DenseStep, AResumeStartsAgainTheWorkOfOtherOptions) {
  struct Case {
    const char* name;
    std::function<void(Batch&)> change;
    const char* changed;  // "" when the options are the run's
    bool matcherFailed = false;  // the first run's matcher failed on part 2 (no kill)
  };
  const Case cases[] = {
      {"nothing changed", [](Batch&) {}, ""},
      {"the cell size", [](Batch& b) { b.options.mvs.csize = 8; }, "mvs.csize 4, now 8"},
      {"the window", [](Batch& b) { b.options.mvs.wsize = 9; }, "mvs.wsize 7, now 9"},
      {"the window, after the matcher failed", [](Batch& b) { b.options.mvs.wsize = 5; }, "mvs.wsize 7, now 5", true},
      {"the threshold", [](Batch& b) { b.options.mvs.threshold = 0.55; }, "mvs.threshold 0.7, now 0.55"},
      {"the photos a point needs", [](Batch& b) { b.options.mvs.minNumImages = 3; }, "mvs.minNumImages 2, now 3"},
      {"the level and the angle",
       [](Batch& b) {
         b.options.mvs.level = 1;
         b.options.mvs.maxAngle = 12.5;
       },
       "mvs.level 2, now 1; mvs.maxAngle 8, now 12.5"},
      {"quad", [](Batch& b) { b.options.mvs.quad = 2.5; }, "mvs.quad 4, now 2.5"},
      {"only the selected photos",
       [](Batch& b) {
         for (size_t camera = 0; camera < 5; ++camera) b.scene->cameras()[camera].selected = true;
         b.options.mvs.useOnlySelectedCameras = true;
       },
       "the photos of the run (24, now 5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startAnEmptyProject();
    useBlock(2, 12);
    if (c.matcherFailed) {
      std::ofstream(bin / "fake_mmvs.cfg") << "fail 2";
      ASSERT_FALSE(batch.doDensePointCloud());
      fs::remove(bin / "fake_mmvs.cfg");
    } else {
      ASSERT_TRUE(batch.doDensePointCloud());
      ASSERT_EQ(partCount(), 2);
      fs::remove(part(2) / "Done.txt");
      fs::remove(part(2) / "options-2.ply");
      writeEndedClaim(part(2) / "Started.txt");
      fs::remove(batch.getDensePointCloudFile());
    }
    fs::remove(bin / "runs.txt");
    c.change(batch);

    LogCapture log;
    ASSERT_TRUE(batch.doDensePointCloud()) << log.lines().join("\n").toStdString();
    const QString restarted = "WARN - The dense work folder \"" + QString::fromStdString(work().string()) +
                              "\" was made with other options than this run's (" + c.changed +
                              "): starting it again";
    if (std::string(c.changed).empty()) {
      EXPECT_TRUE(log.lines().filter("other options").isEmpty()) << log.lines().join("\n").toStdString();
      EXPECT_EQ(runCount(), 1);
      EXPECT_NE(runs().find("options-2.txt"), std::string::npos);
    } else {
      EXPECT_TRUE(log.contains(restarted)) << log.lines().join("\n").toStdString();
      EXPECT_EQ(log.lines().filter("WARN - ").size(), 1);
      EXPECT_TRUE(log.lines().filter("ERROR - ").isEmpty());
      EXPECT_EQ(runCount(), partCount());
    }
    // Every part made with the run's options, over the run's photos.
    const MvsOptions& mvs = batch.options.mvs;
    std::set<int> references;  // parts share photos at their borders
    for (int n = 1; n <= partCount(); ++n) {
      SCOPED_TRACE(n);
      EXPECT_TRUE(fs::exists(part(n) / "Done.txt"));
      const MmvsOptions read = matcherOptionsOf(part(n) / mvsOptionsFileName(n));
      EXPECT_EQ(read.level, int(mvs.level));
      EXPECT_EQ(read.csize, int(mvs.csize));
      EXPECT_EQ(read.wsize, int(mvs.wsize));
      EXPECT_EQ(read.minImageNum, int(mvs.minNumImages));
      EXPECT_DOUBLE_EQ(read.threshold, mvs.threshold);
      EXPECT_DOUBLE_EQ(read.maxAngleDeg, mvs.maxAngle);
      EXPECT_DOUBLE_EQ(read.quad, mvs.quad);
      references.insert(read.timages.begin(), read.timages.end());
    }
    EXPECT_EQ(references.size(), mvs.useOnlySelectedCameras ? 5u : 24u);
    EXPECT_TRUE(fs::exists(batch.getDensePointCloudFile()));
  }
}

// The window's path: the dense dialog proposes the unfinished run, the user
// changes a value in it, and the run starts that run's work again with the
// dialog's values, as the runner does with the project's.
TEST_F(DenseStep, TheDenseDialogsChangedValueStartsTheUnfinishedRunAgain) {
  useBlock(2, 12);
  ASSERT_TRUE(batch.doDensePointCloud());
  fs::remove(part(2) / "Done.txt");
  fs::remove(part(2) / "options-2.ply");
  writeEndedClaim(part(2) / "Started.txt");
  fs::remove(batch.getDensePointCloudFile());
  fs::create_directories(batch.getUndistortedFolder());
  std::ofstream(batch.getUndistortedFolder() / "UndistortionDone.txt");
  fs::remove(bin / "runs.txt");

  ScriptedPromptService prompts;
  std::optional<QString> proposed;
  prompts.answerDialog<DensePointCloudRequest>([&proposed](DensePointCloudRequest& request) {
    proposed = request.answer.layerName;
    request.answer.csize = 8;
    request.answer.useNoiseReduction = false;
    return true;
  });
  LogCapture log;
  ASSERT_TRUE(batch.undistortImagesAndDoDensePointCloud()) << log.lines().join("\n").toStdString();
  EXPECT_EQ(proposed, "DensePointCloud");
  EXPECT_TRUE(log.containsPart("was made with other options than this run's (mvs.csize 4, now 8): starting it again"))
      << log.lines().join("\n").toStdString();
  EXPECT_EQ(runCount(), 2);
  for (int n = 1; n <= 2; ++n) EXPECT_EQ(matcherOptionsOf(part(n) / mvsOptionsFileName(n)).csize, 8);
}

// Work of other options that another run still holds a part of (another
// machine, or another process of this one) is not pulled from under it:
// the run refuses at ERROR naming what changed, the part, its holder and
// its claim, and the work folder stays as it was.
TEST_F(DenseStep, WorkOfOtherOptionsThatAnotherRunHoldsIsRefused) {
  struct Case {
    const char* name;
    std::string claim;
    std::string holder;
  };
  const ProcessClaimOwner self = thisProcessClaimOwner();
  const Case cases[] = {
      {"another host", "host elsewhere.example\r\npid 4321\r\nstart x 1\r\n", "host elsewhere.example, process 4321"},
      // A process of this host whose start the claim does not record counts as running.
      {"another process of this host",
       "host " + self.host + "\r\npid " + std::to_string(getppid()) + "\r\n",
       "process " + std::to_string(getppid()) + " of this host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startAnEmptyProject();
    useBlock(2, 12);
    ASSERT_TRUE(batch.doDensePointCloud());
    fs::remove(part(2) / "Done.txt");
    fs::remove(part(2) / "options-2.ply");
    std::ofstream(part(2) / "Started.txt", std::ios::binary) << c.claim;
    const std::string optionsBefore = readFileText(part(1) / "options-1.txt");
    fs::remove(bin / "runs.txt");
    batch.options.mvs.csize = 8;

    LogCapture log;
    EXPECT_FALSE(batch.doDensePointCloud());
    const std::string error = "ERROR - The dense work folder \"" + work().string() +
                              "\" was made with other options than this run's (mvs.csize 4, now 8) and its part \"" +
                              part(2).string() + "\" is held by " + c.holder + " (claim file \"" +
                              (part(2) / "Started.txt").string() +
                              "\"): nothing was made. Run the step under another name, or with the options of "
                              "that run; if that run has ended, delete its claim files first";
    EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(), error);
    EXPECT_EQ(runCount(), 0);
    EXPECT_EQ(readFileText(part(1) / "options-1.txt"), optionsBefore);
    EXPECT_TRUE(fs::exists(part(1) / "Done.txt"));
    EXPECT_EQ(readFileText(part(2) / "Started.txt"), c.claim);
  }
}

// A cancelled run says so, once, at WARN and without an ERROR, whether the
// cancel comes while the matcher runs on a part or while the run waits for a
// part another run holds; the parts it finished are kept, and the next run
// resumes them.
TEST_F(DenseStep, ACancelledRunSaysSoOnce) {
  struct Case {
    const char* name;
    bool waitsForAnotherRun;
  };
  const Case cases[] = {{"while the matcher runs", false}, {"while it waits for another run", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project);
    fs::create_directories(project);
    fs::remove(bin / "runs.txt");
    fs::remove(bin / "release");
    fs::remove(bin / "fake_mmvs.cfg");
    batch.options.mvs = MvsOptions();
    batch.options.mvs.useNoiseReduction = false;
    useBlock(2, 12);
    if (c.waitsForAnotherRun) {
      // A run whose part 2 another run of this host holds (a claim of an
      // owner whose start it does not record counts as running).
      ASSERT_TRUE(batch.doDensePointCloud());
      fs::remove(part(2) / "Done.txt");
      fs::remove(part(2) / "options-2.ply");
      std::ofstream(part(2) / "Started.txt", std::ios::binary)
          << "host " << thisProcessClaimOwner().host << "\r\npid " << getppid() << "\r\n";
      fs::remove(bin / "runs.txt");
    } else {
      std::ofstream(bin / "fake_mmvs.cfg") << "hold 1";
    }
    // Cancelled once the matcher has started on part 1 (it then ends the
    // part), or at once while the run waits.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      BackgroundProcess* process = controller.heldBackgroundProcess();
      if (!process || (!c.waitsForAnotherRun && !fs::exists(bin / "runs.txt"))) return;
      process->cancel();
      std::ofstream(bin / "release");
      poll.stop();
    });
    poll.start(5);
    {
      LogCapture log;
      EXPECT_FALSE(batch.doDensePointCloud());
      EXPECT_EQ(log.lines().filter("cancelled").join("\n").toStdString(),
                "WARN - The dense point cloud run \"DensePointCloud\" was cancelled; the parts it finished are kept "
                "in \"" + work().string() + "\" for the next run under that name");
      EXPECT_TRUE(log.lines().filter("ERROR - ").isEmpty()) << log.lines().join("\n").toStdString();
    }
    EXPECT_FALSE(fs::exists(part(2) / "Done.txt"));
    if (c.waitsForAnotherRun) {
      EXPECT_EQ(runCount(), 0);
      fs::remove(part(2) / "Started.txt");  // that run ended
    } else {
      EXPECT_EQ(runCount(), 1);
      EXPECT_TRUE(fs::exists(part(1) / "Done.txt"));
    }
    fs::remove(bin / "fake_mmvs.cfg");
    fs::remove(bin / "runs.txt");
    LogCapture log;
    ASSERT_TRUE(batch.doDensePointCloud()) << log.lines().join("\n").toStdString();
    EXPECT_TRUE(log.contains("INFO - Skipping options-1.txt. Already done, or being done"));
    EXPECT_EQ(runCount(), 1);
  }
}

// A cancel during the undistortion, the dense run's first stage or its
// undistorting of damaged photos again, says so once at WARN, without an
// ERROR and without a second line from the dense run: the undistortion
// tells what it kept, and the matcher does not run after it.
TEST_F(DenseStep, ACancelDuringTheUndistortionSaysSoOnce) {
  struct Case {
    const char* name;
    bool damagedPhoto;  // the run undistorts a damaged photo again
    // The lines at WARN or above before the undistortion's cancel.
    std::vector<std::string> before;
  };
  const Case cases[] = {
      {"the run's first stage", false, {}},
      {"undistorting a damaged photo again", true, {"WARN - Undistorting again: 1 undistorted files can not be read (1: \"IMG_0001.png\")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startAnEmptyProject();
    useBlock(1, 12);  // one part, which the damaged photo is in
    const BPath photo = batch.getUndistortedFolder() / undistortedImageName(batch.scene->cameras()[0].imagePath);
    if (c.damagedPhoto) {
      std::ofstream(photo, std::ios::binary | std::ios::trunc) << "damaged";
      std::ofstream(bin / "fake_mmvs.cfg") << "fail 1";  // as the matcher fails on it
      ASSERT_TRUE(createEmptyFile(batch.getUndistortedFolder() / "UndistortionDone.txt"));
    } else {
      fs::remove(photo);  // a photo the first stage has not undistorted yet
    }
    // The undistortion's process is cancelled where the user's Cancel comes:
    // held, its task queued behind tasks that hold both workers. Undistorting
    // again comes after the dense run's own process, which runs first.
    std::optional<HeldWorkers> held;
    const auto cancelTheUndistortion = [&held](BackgroundProcess& process) {
      process.cancel();
      held->release();
    };
    if (c.damagedPhoto) {
      controller.atNextWait = [&](BackgroundProcess&) {
        held.emplace(controller.backgroundWorkerPool(), 2);
        controller.atNextWait = cancelTheUndistortion;
      };
    } else {
      held.emplace(controller.backgroundWorkerPool(), 2);
      controller.atNextWait = cancelTheUndistortion;
    }
    ScriptedPromptService prompts;
    if (!c.damagedPhoto) {
      prompts.answerDialog<DensePointCloudRequest>([](DensePointCloudRequest& request) {
        request.answer.useNoiseReduction = false;
        return true;
      });
    }
    LogCapture log;
    const bool ran = c.damagedPhoto ? batch.doDensePointCloud() : batch.undistortImagesAndDoDensePointCloud();
    held.reset();
    EXPECT_FALSE(ran);
    std::vector<std::string> expected = c.before;
    expected.push_back("WARN - The undistortion was cancelled; the photos it finished (11 of 12) are kept in " +
                       quotedPathForLog(batch.getUndistortedFolder()) +
                       " for the next run, which undistorts the other 1");
    std::vector<std::string> seen;
    for (const QString& line : log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")))
      seen.push_back(line.toStdString());
    EXPECT_EQ(seen, expected) << log.lines().join("\n").toStdString();
    EXPECT_FALSE(log.containsPart("The dense point cloud run"));
    EXPECT_FALSE(batch.isUndistortionDone());
    EXPECT_EQ(runCount(), c.damagedPhoto ? 1 : 0);  // the matcher ran only before the undistortion
    EXPECT_FALSE(batch.densePointCloudFileExists());
  }
}

// A dense run whose parts another run holds goes on elsewhere (on another
// machine sharing the folder, or in another process): the opening tells it
// as running there, with the part, its holder and its claim, instead of as a
// run that did not finish; the dense dialog proposes a free name of its own,
// not that run's; the side bar's line says so too (see the side-bar tests). A
// claim of an ended process of this host is a run that did not finish.
TEST_F(DenseStep, ARunThatGoesOnElsewhereIsToldAsRunningThere) {
  struct Case {
    const char* name;
    std::string claim;     // part 2's claim
    std::string holder;    // "" when the run is told as unfinished
  };
  const ProcessClaimOwner self = thisProcessClaimOwner();
  const Case cases[] = {
      {"another machine", "host elsewhere.example\r\npid 4321\r\nstart x 1\r\n", "host elsewhere.example, process 4321"},
      {"another process of this host", "host " + self.host + "\r\npid " + std::to_string(getppid()) + "\r\n",
       "process " + std::to_string(getppid()) + " of this host"},
      {"an ended process of this host",
       "host " + self.host + "\r\npid " + std::to_string(self.pid) + "\r\nstart " + self.start + "0\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startAnEmptyProject();
    useBlock(2, 12);
    ASSERT_TRUE(batch.doDensePointCloud());
    // A run under a new name whose part 2 another run took up: the project
    // keeps its dense cloud meanwhile.
    batch.startDenseRun(project / "PointCloudsAndMeshes" / "Dense2.patch");
    std::ofstream(bin / "fake_mmvs.cfg") << "fail 2";
    ASSERT_FALSE(batch.doDensePointCloud());  // the step alone: nothing ends the run
    fs::remove(bin / "fake_mmvs.cfg");
    const BPath dense2 = project / "mvs" / "Dense2";
    ASSERT_TRUE(fs::exists(mvsPartFolder(dense2, 1) / "Done.txt"));
    std::ofstream(mvsPartFolder(dense2, 2) / "Started.txt", std::ios::binary) << c.claim;
    ASSERT_TRUE(batch.unfinishedDenseRun());

    LogCapture log;
    batch.reportUnfinishedDenseRun();
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 1);
    if (c.holder.empty()) {
      EXPECT_TRUE(lines[0].startsWith("WARN - A dense point cloud run is unfinished: \"Dense2\"")) << lines[0].toStdString();
      EXPECT_FALSE(batch.unfinishedDenseRunHolder());
    } else {
      const BPath claim = mvsPartFolder(dense2, 2) / "Started.txt";
      const std::string told = "WARN - A dense point cloud run is running elsewhere: \"Dense2\" (work folder \"" +
                               dense2.string() + "\"): its part \"" + mvsPartFolder(dense2, 2).string() +
                               "\" is held by " + c.holder + " since " + claimTimeText(claim) + " (claim file \"" +
                               claim.string() + "\"); the project shows its dense point cloud \"" +
                               (project / "PointCloudsAndMeshes" / "DensePointCloud.ply").string() +
                               "\" meanwhile. It is not resumed here: if that run has ended, delete its claim "
                               "files, then generate the dense point cloud again under the name \"Dense2\"";
      EXPECT_EQ(lines[0].toStdString(), told);
      EXPECT_EQ(batch.unfinishedDenseRunHolder(), c.holder);
    }
    // Never the project's finished cloud either.
    EXPECT_EQ(proposedDenseName(), c.holder.empty() ? QString("Dense2") : QString("DensePointCloud_2"));
  }
}

// Making photos again removes only the project's own undistorted photos: an
// image list that names, for every photo, a damaged file outside the project
// fails the step with an ERROR naming the file and the list, and leaves the
// file as it was.
TEST_F(DenseStep, TheStepRemovesOnlyTheProjectsOwnUndistortedPhotos) {
  useBlock(2, 12);
  const BPath elsewhere = path("elsewhere") / "kept.png";
  fs::create_directories(elsewhere.parent_path());
  std::ofstream(elsewhere, std::ios::binary) << "not an image, and not the project's";
  fs::create_directories(work());
  std::ofstream list(work() / "image_list_msfm.txt", std::ios::binary);
  for (int i = 0; i < 24; ++i) list << elsewhere.string() << "\r\n";
  list.close();
  fs::create_directories(batch.getUndistortedFolder());
  std::ofstream(batch.getUndistortedFolder() / "UndistortionDone.txt");
  std::ofstream(bin / "fake_mmvs.cfg") << "fail 1";

  LogCapture log;
  EXPECT_FALSE(batch.doDensePointCloud());
  EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(),
            "ERROR - The file \"" + elsewhere.lexically_normal().string() + "\", named by \"" +
                (work() / "image_list_msfm.txt").string() +
                "\", can not be read whole and is not one of the project's undistorted photos in \"" +
                batch.getUndistortedFolder().string() + "\": it is neither removed nor made again");
  EXPECT_EQ(readFileText(elsewhere), "not an image, and not the project's");
  EXPECT_TRUE(batch.isUndistortionDone());
}

// The dense dialog proposes a name free under both extensions the run may
// write, so that OK never replaces a finished cloud, whatever its format.
TEST_F(DenseStep, TheDenseDialogProposesANameFreeUnderBothExtensions) {
  struct Case {
    const char* name;
    std::vector<bool> runs;  // finished runs in turn, true for patch files
    const char* proposed;
  };
  const Case cases[] = {
      {"no run yet", {}, "DensePointCloud"},
      {"a finished PLY run", {false}, "DensePointCloud_2"},
      {"a finished patch run", {true}, "DensePointCloud_2"},
      {"a PLY run, then a patch run under the name proposed", {false, true}, "DensePointCloud_3"},
      {"a patch run, then a PLY run under the name proposed", {true, false}, "DensePointCloud_3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startAnEmptyProject();
    batch.options.mvs.DensePointCloudFile = BPath("PointCloudsAndMeshes") / "DensePointCloud.patch";
    batch.options.mvs.FinishedDensePointCloudFile.clear();
    useBlock(2, 12);
    std::set<BPath> written;
    for (bool patch : c.runs) {
      batch.startDenseRun(batch.getPointCloudsAndMeshesFile(proposedDenseName(), ".patch"));
      batch.options.mvs.usePatchFile = patch;
      ASSERT_TRUE(batch.doDensePointCloud());
      EXPECT_EQ(batch.getDensePointCloudFile().extension(), patch ? ".patch" : ".ply");
      written.insert(batch.getDensePointCloudFile());
    }
    EXPECT_EQ(written.size(), c.runs.size());  // no run replaced another's cloud
    EXPECT_EQ(proposedDenseName(), QString(c.proposed));
  }
}

// Dense work is reused only when it was made from today's scene. After a
// camera moved, the intrinsics or the offset changed (a bundle adjustment,
// a transform), a finished run makes its cloud again, saying so in one WARN
// that names the cloud and what changed, and an unfinished run starts its
// work folder again with one WARN that names it; with nothing changed the
// finished cloud is kept and the unfinished run resumes, without a WARN.
// The side bar and the runner take a cloud of an earlier scene as not done.
TEST_F(DenseStep, WorkOfAnEarlierSceneIsMadeAgain) {
  struct Change {
    const char* name;
    std::function<void(Batch&)> change;
    const char* changed;  // "" when nothing changed
  };
  const Change changes[] = {
      {"nothing changed", [](Batch&) {}, ""},
      {"a camera moved", [](Batch& b) { b.scene->cameras()[3].translation += Eigen::Vector3d(0.07, -0.2, 0.63); },
       "cameras"},
      {"the focal length", [](Batch& b) { b.scene->intrinsicsGroups()[0].intrinsics.focalX *= 0.993; },
       "cameras and undistorted photos"},
      {"the offset", [](Batch& b) { b.scene->setOffset(b.scene->offset() + Eigen::Vector3d(2, 0, 1)); },
       "cameras and offset"},
  };
  for (const bool finished : {true, false}) {
    for (const Change& c : changes) {
      SCOPED_TRACE(std::string(finished ? "finished run, " : "unfinished run, ") + c.name);
      startAnEmptyProject();
      useBlock(2, 12);
      ASSERT_FALSE(batch.scene->intrinsicsGroups().empty());
      ASSERT_TRUE(batch.doDensePointCloud());
      ASSERT_EQ(partCount(), 2);
      const BPath cloud = batch.getDensePointCloudFile();
      ASSERT_TRUE(fs::exists(densePointCloudRecordFile(cloud)));
      ASSERT_TRUE(fs::exists(mvsWorkFolderRecordFile(work())));
      if (!finished) {
        fs::remove(part(2) / "Done.txt");
        fs::remove(part(2) / "options-2.ply");
        writeEndedClaim(part(2) / "Started.txt");
        fs::remove(cloud);
      }
      fs::remove(bin / "runs.txt");
      c.change(batch);
      const bool changed = !std::string(c.changed).empty();
      if (finished) {
        EXPECT_EQ(describeInputs(batch.densePointCloudChanges()), c.changed);
        EXPECT_EQ(batch.getDenseStage(), changed ? 3 : 4);
      }

      LogCapture log;
      ASSERT_TRUE(batch.doDensePointCloud()) << log.lines().join("\n").toStdString();
      std::string told;
      if (changed && finished)
        told = "WARN - The dense point cloud \"" + cloud.string() + "\" was made from other " + c.changed +
               " than this run's: making it again";
      else if (changed)
        told = "WARN - The dense work folder \"" + work().string() + "\" was made from other " + c.changed +
               " than this run's: starting it again";
      EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(), told)
          << log.lines().join("\n").toStdString();
      EXPECT_EQ(runCount(), changed ? partCount() : (finished ? 0 : 1));
      // Made from today's scene now, and recorded so.
      EXPECT_TRUE(fs::exists(cloud));
      EXPECT_TRUE(batch.densePointCloudChanges().empty());
      EXPECT_EQ(batch.getDenseStage(), 4);
      const std::optional<MadeFrom> workRecord = readMadeFrom(mvsWorkFolderRecordFile(work()));
      ASSERT_TRUE(workRecord);
      EXPECT_TRUE(changedInputs(*workRecord, denseWorkInputs(batch)).empty());
    }
  }
}

// A run killed between writing its cloud and the cloud's record leaves the
// record written before the cloud, which says "unfinished": the cloud is not
// done (side bar at the dense step, the runner makes it again), and the next
// run makes it again with one WARN, the same bytes as an uninterrupted run's,
// with or without a scene change meanwhile. A cloud without any record (a
// project made before records were kept) is taken as done, as before.
TEST_F(DenseStep, ACloudKilledBeforeItsRecordIsMadeAgain) {
  struct Case {
    const char* name;
    bool sparse;         // the sparse points as the cloud, else the matcher's parts
    bool recordWritten;  // the record written before the cloud; false: an old
                         // project without records
    bool cameraMoved;
  };
  const Case cases[] = {
      {"matcher", false, true, false},
      {"matcher, a camera moved", false, true, true},
      {"sparse points", true, true, false},
      {"sparse points, a camera moved", true, true, true},
      {"matcher, no records", false, false, false},
      {"matcher, no records, a camera moved", false, false, true},
  };
  const auto moveCamera = [](Batch& b) { b.scene->cameras()[3].translation += Eigen::Vector3d(0.07, -0.2, 0.63); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cloud of an uninterrupted run from today's scene.
    startAnEmptyProject();
    batch.options.mvs.useSparse = c.sparse;
    useBlock(2, 12);
    if (c.cameraMoved) moveCamera(batch);
    ASSERT_TRUE(batch.doDensePointCloud());
    const BPath cloud = batch.getDensePointCloudFile();
    const std::string uninterrupted = readFileText(cloud);
    ASSERT_FALSE(uninterrupted.empty());

    // The run killed after its cloud, before the cloud's own record.
    startAnEmptyProject();
    batch.options.mvs.useSparse = c.sparse;
    useBlock(2, 12);
    ASSERT_TRUE(batch.doDensePointCloud());
    ASSERT_EQ(batch.getDensePointCloudFile(), cloud);
    const BPath record = densePointCloudRecordFile(cloud);
    if (c.recordWritten) {
      ASSERT_TRUE(writeMadeFrom(record, readMadeFrom(record)->unfinished()));
    } else {
      fs::remove(record);
      fs::remove(mvsWorkFolderRecordFile(work()));
    }
    if (c.cameraMoved) moveCamera(batch);
    if (!c.recordWritten) {
      EXPECT_TRUE(batch.densePointCloudChanges().empty());
      EXPECT_EQ(batch.getDenseStage(), 4);
      continue;
    }
    EXPECT_FALSE(batch.densePointCloudChanges().empty());
    EXPECT_EQ(batch.getDenseStage(), 3);
    LogCapture log;
    ASSERT_TRUE(batch.doDensePointCloud()) << log.lines().join("\n").toStdString();
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
              "WARN - The dense point cloud " + quotedPathForLog(cloud) +
                  " is not used (the run that made it was stopped before it "
                  "finished): making it again");
    EXPECT_TRUE(readFileText(cloud) == uninterrupted);
    EXPECT_EQ(readMadeFrom(record), denseCloudInputs(batch));
    EXPECT_EQ(batch.getDenseStage(), 4);
  }
}

// A cloud's record that is there but cannot be read tells nothing of what
// the cloud was made from: the cloud is not done, and the next run makes it
// again with one WARN saying the record cannot be read.
TEST_F(DenseStep, ACloudWhoseRecordCannotBeReadIsMadeAgain) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"cut short", "cameras: 0123"},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MadeCloud made = makeCloudOfTheBlock();
    ASSERT_FALSE(made.bytes.empty());
    const BPath& cloud = made.cloud;
    const std::string& uninterrupted = made.bytes;
    const BPath& record = made.record;
    std::ofstream(record, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(batch.getDenseStage(), 3);
    const std::string fault = "is not used (its record " + quotedPathForLog(record) + " can not be read)";
    {
      LogCapture log;
      EXPECT_TRUE(batch.tellDenseCloudOfEarlierScene("D"));
      EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
                "WARN - The dense point cloud " + quotedPathForLog(cloud) + " " + fault +
                    ": generate it again (the dense dialog proposes \"D\")");
    }
    LogCapture log;
    ASSERT_TRUE(batch.doDensePointCloud()) << log.lines().join("\n").toStdString();
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
              "WARN - The dense point cloud " + quotedPathForLog(cloud) + " " + fault + ": making it again");
    EXPECT_TRUE(readFileText(cloud) == uninterrupted);
    EXPECT_EQ(readMadeFrom(record), denseCloudInputs(batch));
  }
}

// A cloud's record its owner cannot read (mode 000) tells nothing of what
// the cloud was made from: the runner's dense step and the window's alike
// say so once, make the cloud again to the same bytes and write the record
// readable and writable by its owner; the cloud is then done, and the
// runner's next run makes nothing. (Root reads a file of mode 000: this runs
// as an unprivileged user, or is skipped.)
TEST_F(DenseStep, ACloudWhoseRecordItsOwnerCanNotReadIsMadeAgainOnceAndItsRecordWrittenReadable) {
  struct Path {
    const char* name;
    std::function<bool(Batch&)> run;
  };
  const Path paths[] = {
      {"runner", [](Batch& b) { return processingChain()[chainStepIndex("Dense point cloud")].run(b); }},
      {"window", [](Batch& b) { return b.doDensePointCloud(); }},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    const MadeCloud made = makeCloudOfTheBlock();
    ASSERT_FALSE(made.bytes.empty());
    const BPath& cloud = made.cloud;
    const std::string& uninterrupted = made.bytes;
    const BPath& record = made.record;
    const std::string recordText = readFileText(record);
    ASSERT_FALSE(recordText.empty());
    ASSERT_EQ(::chmod(record.c_str(), 0), 0);
    OrdinaryUser user(project.parent_path());
    if (!user.active()) GTEST_SKIP() << "root could not become an unprivileged user to meet file permissions";
    EXPECT_EQ(batch.getDenseStage(), 3);
    {
      LogCapture log;
      ASSERT_TRUE(path.run(batch)) << log.lines().join("\n").toStdString();
      EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
                "WARN - The dense point cloud " + quotedPathForLog(cloud) + " is not used (its record " +
                    quotedPathForLog(record) + " can not be read): making it again");
    }
    struct stat status {};
    ASSERT_EQ(::stat(record.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(readFileText(record), recordText);
    EXPECT_TRUE(readFileText(cloud) == uninterrupted);
    EXPECT_EQ(batch.getDenseStage(), 4);
    const int runsBefore = runCount();
    LogCapture again;
    ASSERT_TRUE(processingChain()[chainStepIndex("Dense point cloud")].run(batch));
    EXPECT_TRUE(again.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).isEmpty())
        << again.lines().join("\n").toStdString();
    EXPECT_EQ(runCount(), runsBefore);
  }
}

// A cloud made from the sparse points records the tie points: after a
// cleaning removed or a bundle adjustment moved some, it is made again with
// one WARN and ends as a cloud made from scratch; a view that leaves a
// point changes nothing of the cloud and makes nothing again.
TEST_F(DenseStep, ASparseCloudOfOtherTiePointsIsMadeAgain) {
  struct Change {
    const char* name;
    std::function<void(Batch&)> change;
    const char* changed;  // "" when nothing changed
  };
  const Change changes[] = {
      {"nothing changed", [](Batch&) {}, ""},
      {"a tie point removed (a cleaning)", [](Batch& b) { b.scene->tiePoints().pop_back(); }, "tie points"},
      {"a tie point moved", [](Batch& b) { b.scene->tiePoints()[2].position.z() += 0.25; }, "tie points"},
      // The cloud shows no view: it stays as it is.
      {"a view left a tie point",
       [](Batch& b) {
         TiePoint& point = b.scene->tiePoints()[1];
         ASSERT_GT(point.views.size(), 2u);
         point.views.pop_back();
       },
       ""},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    startAnEmptyProject();
    useBlock(1, 3);
    batch.options.mvs.useSparse = true;
    ASSERT_TRUE(batch.doDensePointCloud());
    const BPath cloud = batch.getDensePointCloudFile();
    const std::string before = readFileText(cloud);
    ASSERT_FALSE(before.empty());
    ASSERT_NO_FATAL_FAILURE(c.change(batch));
    const bool changed = !std::string(c.changed).empty();
    EXPECT_EQ(describeInputs(batch.densePointCloudChanges()), c.changed);
    EXPECT_EQ(batch.getDenseStage(), changed ? 3 : 4);
    if (!changed) continue;  // the runner and the side bar take the cloud as done

    {
      LogCapture log;
      ASSERT_TRUE(batch.doDensePointCloud());
      EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
                "WARN - The dense point cloud \"" + cloud.string() + "\" was made from other " + c.changed +
                    " than this run's: making it again");
    }
    EXPECT_TRUE(batch.densePointCloudChanges().empty());
    const std::string after = readFileText(cloud);
    EXPECT_NE(after, before);
    // From scratch on the changed scene.
    fs::remove(cloud);
    fs::remove(densePointCloudRecordFile(cloud));
    ASSERT_TRUE(batch.doDensePointCloud());
    EXPECT_TRUE(readFileText(cloud) == after);
  }
}

// A cloud of the sparse points recorded before records held the tie points
// says nothing of them: it is made again, and every message says that its
// record was made before records held them, none that they changed.
TEST_F(DenseStep, ASparseCloudRecordedBeforeRecordsHeldTiePointsIsMadeAgainSayingSo) {
  startAnEmptyProject();
  useBlock(1, 3);
  batch.options.mvs.useSparse = true;
  ASSERT_TRUE(batch.doDensePointCloud());
  const BPath cloud = batch.getDensePointCloudFile();
  const BPath record = densePointCloudRecordFile(cloud);
  const std::string made = readFileText(cloud);
  // The record as earlier runs wrote it: without the tie points.
  const std::optional<MadeFrom> recorded = readMadeFrom(record);
  ASSERT_TRUE(recorded);
  MadeFrom former;
  for (const auto& [name, fingerprint] : recorded->inputs)
    if (name != "tie points") former.add(name, fingerprint);
  ASSERT_EQ(former.inputs.size(), recorded->inputs.size() - 1);
  ASSERT_TRUE(writeMadeFrom(record, former));

  const std::string fault = "its record " + quotedPathForLog(record) + " was made before records held the tie points";
  EXPECT_EQ(densePointCloudRecordFault(batch), fault);
  EXPECT_EQ(batch.getDenseStage(), 3);
  {
    LogCapture log;
    EXPECT_TRUE(batch.tellDenseCloudOfEarlierScene());
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
              "WARN - The dense point cloud " + quotedPathForLog(cloud) + " is not used (" + fault +
                  "): generate it again (the dense dialog proposes \"DensePointCloud_2\")");
  }
  LogCapture log;
  ASSERT_TRUE(batch.doDensePointCloud());
  EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
            "WARN - The dense point cloud " + quotedPathForLog(cloud) + " is not used (" + fault +
                "): making it again");
  EXPECT_TRUE(readFileText(cloud) == made);
  EXPECT_EQ(readMadeFrom(record), denseCloudInputs(batch));
  EXPECT_EQ(batch.getDenseStage(), 4);
}

// A project made before records were kept resumes as it did: its cloud and
// its work folder, without a record, are taken as made from today's scene.
TEST_F(DenseStep, WorkWithoutRecordIsTakenAsItIs) {
  for (const bool finished : {true, false}) {
    SCOPED_TRACE(finished ? "finished run" : "unfinished run");
    startAnEmptyProject();
    useBlock(2, 12);
    ASSERT_TRUE(batch.doDensePointCloud());
    const BPath cloud = batch.getDensePointCloudFile();
    fs::remove(densePointCloudRecordFile(cloud));
    fs::remove(mvsWorkFolderRecordFile(work()));
    if (!finished) {
      fs::remove(part(2) / "Done.txt");
      fs::remove(part(2) / "options-2.ply");
      writeEndedClaim(part(2) / "Started.txt");
      fs::remove(cloud);
    }
    fs::remove(bin / "runs.txt");
    batch.scene->cameras()[3].translation += Eigen::Vector3d(0.07, -0.2, 0.63);
    if (finished) {
      EXPECT_TRUE(batch.densePointCloudChanges().empty());
      EXPECT_EQ(batch.getDenseStage(), 4);
    }
    LogCapture log;
    ASSERT_TRUE(batch.doDensePointCloud());
    EXPECT_TRUE(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).isEmpty())
        << log.lines().join("\n").toStdString();
    EXPECT_EQ(runCount(), finished ? 0 : 1);
  }
}

// Work of an earlier scene that another run holds a part of is not pulled
// from under it: ERROR naming what changed, the part, its holder and its
// claim; the work folder stays as it was.
TEST_F(DenseStep, WorkOfAnEarlierSceneThatAnotherRunHoldsIsRefused) {
  struct Case {
    const char* name;
    bool optionsToo;
    const char* made;
  };
  const Case cases[] = {
      {"a camera moved", false, "was made from other cameras than this run's"},
      {"a camera moved and the cell size", true,
       "was made from other cameras than this run's and with other options (mvs.csize 4, now 8)"},
  };
  const std::string claim = "host elsewhere.example\r\npid 4321\r\nstart x 1\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startAnEmptyProject();
    useBlock(2, 12);
    ASSERT_TRUE(batch.doDensePointCloud());
    fs::remove(part(2) / "Done.txt");
    fs::remove(part(2) / "options-2.ply");
    std::ofstream(part(2) / "Started.txt", std::ios::binary) << claim;
    fs::remove(batch.getDensePointCloudFile());
    const std::string recordBefore = readFileText(mvsWorkFolderRecordFile(work()));
    fs::remove(bin / "runs.txt");
    batch.scene->cameras()[3].translation += Eigen::Vector3d(0.07, -0.2, 0.63);
    if (c.optionsToo) batch.options.mvs.csize = 8;

    LogCapture log;
    EXPECT_FALSE(batch.doDensePointCloud());
    const std::string error = "ERROR - The dense work folder \"" + work().string() + "\" " + c.made +
                              " and its part \"" + part(2).string() +
                              "\" is held by host elsewhere.example, process 4321 (claim file \"" +
                              (part(2) / "Started.txt").string() +
                              "\"): nothing was made. Run the step under another name, or with the scene and "
                              "options of that run; if that run has ended, delete its claim files first";
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(), error);
    EXPECT_EQ(runCount(), 0);
    EXPECT_TRUE(fs::exists(part(1) / "Done.txt"));
    EXPECT_EQ(readFileText(part(2) / "Started.txt"), claim);
    EXPECT_EQ(readFileText(mvsWorkFolderRecordFile(work())), recordBefore);
  }
}

// A cloud made from selected cameras is the cloud of the photos that run
// used: neither another selection in the session nor the selection's loss
// on reopening (the project keeps none) makes it stale, so the side bar goes
// on and the ortho step takes the mesh made from it.
TEST_F(DenseStep, ACloudOfSelectedCamerasOutlivesTheSelection) {
  startAnEmptyProject();
  useBlock(2, 12);
  for (size_t camera = 0; camera < 5; ++camera) batch.scene->cameras()[camera].selected = true;
  batch.options.mvs.useOnlySelectedCameras = true;
  ASSERT_TRUE(batch.doDensePointCloud());
  const BPath cloud = batch.getDensePointCloudFile();
  const std::optional<MadeFrom> record = readMadeFrom(densePointCloudRecordFile(cloud));
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->fingerprintOf(kSelectedCamerasInput).empty());
  // The final mesh made from that cloud, as the grid and mesh steps record it.
  const BPath mesh = batch.getFinalMeshFile();
  fs::create_directories(mesh.parent_path());
  std::ofstream(mesh, std::ios::binary) << "the mesh of the cloud";
  ASSERT_TRUE(writeMadeFrom(madeFromFileOf(mesh), meshMadeFrom(fingerprintOfFile(cloud), 1, 8, 3)));
  ASSERT_TRUE(batch.saveScene());
  const auto expectCurrent = [&cloud](const Batch& b) {
    LogCapture log;
    EXPECT_EQ(b.getDensePointCloudFile(), cloud);
    EXPECT_TRUE(b.densePointCloudChanges().empty());
    EXPECT_EQ(b.getDenseStage(), 4);
    EXPECT_TRUE(isFinalMeshOfTheDenseCloud(b));
    EXPECT_TRUE(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).isEmpty())
        << log.lines().join("\n").toStdString();
  };
  {
    SCOPED_TRACE("a camera deselected");
    batch.scene->cameras()[3].selected = false;
    expectCurrent(batch);
  }
  {
    SCOPED_TRACE("no camera selected");
    for (SceneCamera& camera : batch.scene->cameras()) camera.selected = false;
    expectCurrent(batch);
  }
  {
    SCOPED_TRACE("the project reopened");
    Batch reopened;
    reopened.projectFolder = project;
    ASSERT_TRUE(reopened.options.loadYaml(project / "Project.pelimbra"));
    ASSERT_TRUE(reopened.loadProjectData());
    EXPECT_FALSE(reopened.options.mvs.useOnlySelectedCameras);
    expectCurrent(reopened);
  }
}

// A dense run over other photos than those its cloud was made from makes
// the cloud again with one WARN: another selection, every camera after a
// selection, or a selection after every camera. The same photos, however
// the run names them, keep the cloud.
TEST_F(DenseStep, ARunOverOtherPhotosMakesTheCloudAgain) {
  using Selection = std::optional<std::vector<size_t>>;  // nothing: every camera
  struct Case {
    const char* name;
    Selection before;
    Selection now;
    bool madeAgain;
  };
  const std::vector<size_t> all = [] {
    std::vector<size_t> cameras(24);
    for (size_t k = 0; k < cameras.size(); ++k) cameras[k] = k;
    return cameras;
  }();
  const std::vector<size_t> firstFive = {0, 1, 2, 3, 4};
  const Case cases[] = {
      {"the same selection", firstFive, firstFive, false},
      {"another selection", firstFive, std::vector<size_t>{0, 1, 2, 3, 5}, true},
      {"a selection, then every camera", firstFive, std::nullopt, true},
      {"a selection, then every camera selected", firstFive, all, true},
      {"every camera, then a selection", std::nullopt, firstFive, true},
      {"every camera, then every camera selected", std::nullopt, all, false},
  };
  const auto select = [](Batch& b, const Selection& selection) {
    for (SceneCamera& camera : b.scene->cameras()) camera.selected = false;
    b.options.mvs.useOnlySelectedCameras = bool(selection);
    if (selection)
      for (size_t camera : *selection) b.scene->cameras()[camera].selected = true;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startAnEmptyProject();
    useBlock(2, 12);
    select(batch, c.before);
    ASSERT_TRUE(batch.doDensePointCloud());
    const BPath cloud = batch.getDensePointCloudFile();
    fs::remove(bin / "runs.txt");
    select(batch, c.now);

    LogCapture log;
    ASSERT_TRUE(batch.doDensePointCloud()) << log.lines().join("\n").toStdString();
    const std::string told = c.madeAgain ? "WARN - The dense point cloud " + quotedPathForLog(cloud) +
                                               " was made from other selected cameras than this run's: making it "
                                               "again"
                                         : std::string();
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(), told)
        << log.lines().join("\n").toStdString();
    EXPECT_EQ(runCount() > 0, c.madeAgain);
    // Every part made over the photos of this run.
    std::set<int> references;
    for (int n = 1; n <= partCount(); ++n) {
      const MmvsOptions read = matcherOptionsOf(part(n) / mvsOptionsFileName(n));
      references.insert(read.timages.begin(), read.timages.end());
    }
    EXPECT_EQ(references.size(), c.now ? c.now->size() : all.size());
    EXPECT_TRUE(batch.densePointCloudChanges().empty());
  }
}

// The dense work folder of an earlier scene is taken away by one rename
// before it is removed. Whatever a kill during that removal leaves (the
// folder as it was, the renamed folder whole, or with any of its files
// removed, or nothing), a plain rerun makes the cloud of today's scene,
// byte for byte that of an uninterrupted run, matches every part again and
// removes what the killed removal left.
TEST_F(DenseStep, AKillWhileRemovingWorkOfAnEarlierSceneLeavesNothingTakenAsDone) {
  const auto moveACamera = [](Batch& b) { b.scene->cameras()[3].translation += Eigen::Vector3d(0.07, -0.2, 0.63); };
  startAnEmptyProject();
  useBlock(2, 12);
  moveACamera(batch);
  ASSERT_TRUE(batch.doDensePointCloud());
  const std::string uninterrupted = readFileText(batch.getDensePointCloudFile());
  ASSERT_FALSE(uninterrupted.empty());

  // The renamed work folder of a removal whose process was killed.
  const auto renamed = [](DenseStep& t) {
    const BPath left = t.work().string() + ".removing" + std::to_string(endedProcessId()) + "_0";
    fs::rename(t.work(), left);
    return left;
  };
  struct Case {
    const char* name;
    std::function<void(DenseStep&)> kill;
  };
  const Case cases[] = {
      {"before the rename", [](DenseStep&) {}},
      {"after the rename", [&](DenseStep& t) { renamed(t); }},
      {"after the record", [&](DenseStep& t) { fs::remove(renamed(t) / "made_from.txt"); }},
      {"after the marker, the record and part 1",
       [&](DenseStep& t) {
         const BPath left = renamed(t);
         for (const char* entry : {"folders_all_made", "made_from.txt", "mmvs_0001"}) fs::remove_all(left / entry);
       }},
      {"after every part, the record left",
       [&](DenseStep& t) {
         const BPath left = renamed(t);
         for (const char* entry : {"folders_all_made", "mmvs_0001", "mmvs_0002", "image_list_msfm.txt"})
           fs::remove_all(left / entry);
       }},
      {"after the removal", [](DenseStep& t) { fs::remove_all(t.work()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startAnEmptyProject();
    useBlock(2, 12);
    ASSERT_TRUE(batch.doDensePointCloud());
    const BPath cloud = batch.getDensePointCloudFile();
    moveACamera(batch);
    c.kill(*this);
    fs::remove(bin / "runs.txt");

    LogCapture log;
    ASSERT_TRUE(batch.doDensePointCloud()) << log.lines().join("\n").toStdString();
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
              "WARN - The dense point cloud " + quotedPathForLog(cloud) +
                  " was made from other cameras than this run's: making it again");
    EXPECT_EQ(runCount(), partCount());
    EXPECT_TRUE(readFileText(cloud) == uninterrupted);
    std::vector<std::string> mvs;
    for (const fs::directory_entry& entry : fs::directory_iterator(project / "mvs"))
      mvs.push_back(entry.path().filename().string());
    EXPECT_EQ(mvs, std::vector<std::string>{"DensePointCloud"});
    EXPECT_TRUE(batch.densePointCloudChanges().empty());
  }
}

// Runs that share a project (machines, processes) and come to the dense
// step together after the scene changed: one removes the work folder of the
// earlier scene and prepares it again under its claim, the others wait for
// that and share its parts. No ERROR, the work folder removed once, each
// part matched once, the cloud written once (the others take it as theirs),
// and every run ends with the cloud one run alone makes.
TEST_F(DenseStep, RunsSharingAProjectAfterASceneChangeMakeOneCloud) {
  const auto moveACamera = [](Scene& scene) { scene.cameras()[3].translation += Eigen::Vector3d(0.07, -0.2, 0.63); };
  startAnEmptyProject();
  useBlock(2, 12);
  moveACamera(*batch.scene);
  ASSERT_TRUE(batch.doDensePointCloud());
  const std::string alone = readFileText(batch.getDensePointCloudFile());

  startAnEmptyProject();
  useBlock(2, 12);
  ASSERT_TRUE(batch.doDensePointCloud());
  const BPath cloud = batch.getDensePointCloudFile();
  Scene changed = *batch.scene;
  moveACamera(changed);
  constexpr int kRuns = 3;
  Batch sharing[kRuns];
  for (Batch& run : sharing) {
    run.projectFolder = project;
    run.options.mvs = batch.options.mvs;
    run.scene = std::make_shared<Scene>(changed);
  }
  fs::remove(bin / "runs.txt");
  // The runs read the parts into layers of their own on their threads; the
  // camera group the view draws changes on this thread only.
  osg::ref_ptr<ThreadRecordingGroup> camera = new ThreadRecordingGroup;
  model.cameraGroup = camera;
  // Each run comes to the work folder while another run of this host holds
  // its claim; released once all of them wait, they meet there together.
  const BPath claim = mvsWorkFolderClaimFile(work());
  std::ofstream(claim, std::ios::binary) << processClaimText(thisProcessClaimOwner());
  LogCapture log;
  const QString waiting = "INFO - The preparation of the dense work folder " +
                          QString::fromStdString(quotedPathForLog(work())) + ": held by process ";
  std::vector<std::unique_ptr<ThreadedCall>> calls;
  for (Batch& run : sharing)
    calls.push_back(std::make_unique<ThreadedCall>([&run] { return runDensePointCloud(run, nullptr); }));
  ASSERT_TRUE(waitUntil([&] { return log.lines().filter(waiting).size() >= kRuns; }))
      << log.lines().join("\n").toStdString();
  fs::remove(claim);
  for (int k = 0; k < kRuns; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(calls[size_t(k)]->result());
    EXPECT_EQ(sharing[k].getDensePointCloudFile(), cloud);
  }
  const QStringList lines = log.lines();
  EXPECT_TRUE(lines.filter("ERROR - ").isEmpty()) << lines.join("\n").toStdString();
  EXPECT_EQ(lines.filter("INFO - Removed the dense work folder ").size(), 1) << lines.join("\n").toStdString();
  EXPECT_EQ(lines.filter("INFO - Saving " + QString::fromStdString(quotedPathForLog(cloud))).size(), 1)
      << lines.join("\n").toStdString();
  EXPECT_EQ(lines.filter("INFO - The dense point cloud " + QString::fromStdString(quotedPathForLog(cloud)) +
                         " was written by another run from this run's inputs meanwhile: using it")
                .size(),
            kRuns - 1)
      << lines.join("\n").toStdString();
  EXPECT_EQ(runCount(), partCount());
  std::vector<int> matched;
  std::istringstream matcherRuns(runs());
  for (std::string run; std::getline(matcherRuns, run);)
    for (int n = 1; n <= partCount(); ++n)
      if (run.find("options-" + std::to_string(n) + ".txt") != std::string::npos) matched.push_back(n);
  std::sort(matched.begin(), matched.end());
  EXPECT_EQ(matched, (std::vector<int>{1, 2}));
  EXPECT_TRUE(readFileText(cloud) == alone);
  EXPECT_FALSE(fs::exists(claim));
  EXPECT_TRUE(sharing[0].densePointCloudChanges().empty());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  EXPECT_TRUE(camera->changedOnlyFrom(std::this_thread::get_id()));
  EXPECT_GT(camera->changes(), 0u);
}

// A cloud written again while the ortho step of another run looks at the
// mesh made from it: the run is stopped between the cloud's "unfinished"
// record and today's, and the reader, finding the record unfinished while
// that live run holds the cloud's claim, waits for the claim instead of
// taking the record for a stopped run's; once the run has written the
// cloud, the mesh is of today's cloud: no ERROR. The same reader after a
// run that was stopped there (its claim left by an ended process) refuses
// the mesh as before.
TEST_F(DenseStep, ACloudRecordALiveRunIsWritingIsNotTakenForAStoppedRunsRecord) {
  ASSERT_TRUE(makeCloudOfTheBlock().bytes.size() > 0);
  const BPath cloud = batch.getDensePointCloudFile();
  const BPath record = densePointCloudRecordFile(cloud);
  const BPath meshRecord = madeFromFileOf(batch.getFinalMeshFile());
  const OutputOptions& output = batch.options.output;
  ASSERT_TRUE(writeMadeFrom(meshRecord, meshMadeFrom(fingerprintOfFile(cloud), output.gridCellSize,
                                                     output.mesh_edge_triangle_radius, output.mesh_smoothing_radius)));
  ASSERT_TRUE(isFinalMeshOfTheDenseCloud(batch));

  // A second run on the project writes the cloud again and is held between
  // its records until the reader has begun to look.
  Batch writer;
  writer.projectFolder = project;
  writer.options.mvs = batch.options.mvs;
  writer.scene = std::make_shared<Scene>(*batch.scene);
  std::atomic<bool> between{false}, readerReturned{false};
  LogCapture log;
  const QString readerWaits = "INFO - The dense point cloud " + QString::fromStdString(quotedPathForLog(cloud)) +
                              ": held by process ";
  denseCloudWritingHook() = [&](const BPath&) {
    between = true;
    waitUntil([&] { return readerReturned || !log.lines().filter(readerWaits).isEmpty(); });
  };
  ThreadedCall writing([&writer] { return runDensePointCloud(writer, nullptr); });
  ASSERT_TRUE(waitUntil([&] { return between.load(); }));
  EXPECT_TRUE(readMadeFrom(record)->isUnfinished());
  const bool meshOfTheCloud = isFinalMeshOfTheDenseCloud(batch);
  readerReturned = true;
  EXPECT_TRUE(writing.result());
  EXPECT_TRUE(meshOfTheCloud) << log.lines().join("\n").toStdString();
  EXPECT_TRUE(log.lines().filter("ERROR - ").isEmpty()) << log.lines().join("\n").toStdString();
  EXPECT_EQ(readMadeFrom(record), denseCloudInputs(batch));
  denseCloudWritingHook() = nullptr;

  // A run stopped there: its claim names a process that has ended.
  ASSERT_TRUE(writeMadeFrom(record, readMadeFrom(record)->unfinished()));
  const ProcessClaimOwner self = thisProcessClaimOwner();
  std::ofstream(denseCloudWriteClaimFile(batch, cloud), std::ios::binary)
      << processClaimText({self.host, endedProcessId(), self.start});
  LogCapture stopped;
  EXPECT_FALSE(isFinalMeshOfTheDenseCloud(batch));
  EXPECT_EQ(stopped.lines().filter("ERROR - ").size(), 1) << stopped.lines().join("\n").toStdString();
  EXPECT_NE(stopped.lines().join("\n").toStdString().find("which is not used (the run that made it was stopped"),
            std::string::npos);
}

// The window's road after a bundle adjustment: the side bar stands at the
// dense step again, the dense dialog tells the cloud of the earlier scene
// once (in the log and in a box before the dialog) and proposes a free name, and the run under it makes the cloud of
// today's scene, after which the side bar goes on.
TEST_F(DenseStep, TheDenseDialogTellsACloudOfAnEarlierScene) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "a camera moved" : "nothing changed");
    startAnEmptyProject();
    batch.options.mvs.DensePointCloudFile = BPath("PointCloudsAndMeshes") / "DensePointCloud.patch";
    batch.options.mvs.FinishedDensePointCloudFile.clear();
    useBlock(2, 12);
    ASSERT_TRUE(batch.doDensePointCloud());
    const BPath cloud = batch.getDensePointCloudFile();
    fs::create_directories(batch.getUndistortedFolder());
    std::ofstream(batch.getUndistortedFolder() / "UndistortionDone.txt");
    if (moved) batch.scene->cameras()[3].translation += Eigen::Vector3d(0.07, -0.2, 0.63);
    EXPECT_EQ(batch.getDenseStage(), moved ? 3 : 4);

    ScriptedPromptService prompts;
    std::optional<QString> proposed;
    prompts.answerDialog<DensePointCloudRequest>([&proposed](DensePointCloudRequest& request) {
      proposed = request.answer.layerName;
      request.answer.useNoiseReduction = false;
      return true;
    });
    if (moved) prompts.answerQuestion(PromptButton::Ok);  // the box before the dialog
    LogCapture log;
    ASSERT_TRUE(batch.undistortImagesAndDoDensePointCloud()) << log.lines().join("\n").toStdString();
    EXPECT_EQ(proposed, "DensePointCloud_2");
    const std::string told = moved ? "The dense point cloud " + quotedPathForLog(cloud) +
                                         " was made from other cameras than today's scene: generate it again (the "
                                         "dense dialog proposes \"DensePointCloud_2\")"
                                   : std::string();
    EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
              moved ? "WARN - " + told : std::string());
    // The dialog is the window's (side bar and menu): the message shows in a box too.
    ASSERT_EQ(prompts.questions.size(), moved ? 1u : 0u);
    if (moved) {
      EXPECT_EQ(prompts.questions[0].title, "Dense point cloud of an earlier scene");
      EXPECT_EQ(prompts.questions[0].text.toStdString(), told);
      EXPECT_EQ(prompts.questions[0].icon, PromptQuestion::Icon::Warning);
    }
    EXPECT_EQ(batch.getDensePointCloudFile(), project / "PointCloudsAndMeshes" / "DensePointCloud_2.ply");
    EXPECT_TRUE(batch.densePointCloudChanges().empty());
    EXPECT_EQ(batch.getDenseStage(), 4);
  }
}

}  // namespace
