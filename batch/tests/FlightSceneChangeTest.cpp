// The synthetic flight processed to its mosaic, then its scene changed as a
// user changes it after looking at the products (a bundle adjustment with
// other GPS weights and a translation, saved with the batch's changes), then
// the chain resumed: every product is made again, each with one WARN naming
// what changed, and ends byte for byte as the products of a run from
// scratch on the changed scene.

#include "batch/Batch.h"
#include "batch/BundleAdjustmentParameters.h"
#include "batch/testing/ProjectRunner.h"
#include "batch/testing/SharedFlight.h"
#include "batch/tests/RunnerProcess.h"
#include "camera/Transform.h"
#include "core/FileUtils.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Named, since the test files are compiled together.
namespace flight_scene_change {

// Whether a file of a processed project is no product: a record of what a
// product was made from, a marker or claim of a piece of work (they name the
// run that held them), or a log.
bool isBookkeeping(const BPath& relative) {
  const std::string name = relative.filename().string();
  const auto endsWith = [&name](const std::string& end) {
    return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
  };
  return endsWith(".madefrom.txt") || name == "made_from.txt" || name == "UndistortionMadeFrom.txt" ||
         name == "Done.txt" || name == "Started.txt" || endsWith(".done") || endsWith(".started") ||
         endsWith(".claim");
}

// The products of a processed project by their path in it, with their bytes
// (the project's own place in them written "<project>"): the undistorted
// photos, the dense cloud, the grid and meshes, the ortho bits, the tiles,
// the mosaic and its side files. The records, markers, claims and logs are
// left out.
std::map<std::string, std::string> productsOf(const BPath& project) {
  std::map<std::string, std::string> files;
  std::string backslashed = project.string();
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  const auto add = [&](const BPath& file) {
    const BPath relative = fs::relative(file, project);
    if (isBookkeeping(relative)) return;
    std::string bytes = readFileText(file);
    for (const std::string& place : {project.string(), backslashed})
      for (size_t at = bytes.find(place); at != std::string::npos; at = bytes.find(place, at))
        bytes.replace(at, place.size(), "<project>");
    files[relative.string()] = bytes;
  };
  for (const char* folder : {"undistorted", "PointCloudsAndMeshes", "orthoBits", "results"}) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(project / folder, error), end; !error && it != end; it.increment(error)) {
      if (it->is_directory() && it->path().filename() == "temp") {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file()) add(it->path());
    }
  }
  if (fs::exists(project / "mvs" / "Mesh2.ply")) add(project / "mvs" / "Mesh2.ply");
  return files;
}

// The lines of `log` at `level` ("WARN", "ERROR").
std::vector<std::string> linesAt(const std::string& log, const std::string& level) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.find(level + " - ") != std::string::npos) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Opens `project` and runs its chain to the end with the real matcher;
// `log` receives the opening's log.
bool runWholeChain(const BPath& project, std::string& log) {
  HeadlessProject runner(2);
  std::string error;
  if (!runner.open(project, error)) {
    log = error;
    return false;
  }
  runner.setBinFolder(PELIMBRA_MMVS_FOLDER);
  std::vector<StepRun> runs;
  const bool ok = runner.runChain(&runs);
  for (const StepRun& run : runs)
    std::cout << "[ flight   ] " << run.name << ": " << (run.ok ? "" : "FAILED, ") << run.cost.wallSeconds << " s; "
              << run.figures << "\n";
  log = readFileText(runner.logFile());
  return ok;
}

class FlightSceneChange : public TempFolderTest {
 protected:
  void SetUp() override {
    if (!chainHasStep("Mosaic")) GTEST_SKIP() << "the chain has no mosaic step yet";
    ASSERT_FALSE(sharedFlightProject().empty()) << sharedFlightError();
    project = path("flight");
    ASSERT_TRUE(copyProjectFolder(sharedFlightProject(), project));
  }
  // The whole chain, with a copy of the project as structure from motion
  // left it kept in `scratch`; then, in the same opening, Batch > Bundle
  // adjust with both GPS error multipliers 0.5 -> 0.05 (the dialog
  // scripted), Batch > Transform > Translate scene by (2, 0, 1) m and Save
  // batch changes. `sceneFile`: the changed scene's file.
  void finishThenChangeTheScene(const BPath& scratch, BPath& sceneFile) {
    HeadlessProject runner(2);
    std::string error;
    ASSERT_TRUE(runner.open(project, error)) << error;
    runner.setBinFolder(PELIMBRA_MMVS_FOLDER);
    ASSERT_TRUE(runner.runChain(nullptr, chainStepIndex("Structure from motion"))) << readFileText(runner.logFile());
    // The project before any product: the fresh side starts from it.
    ASSERT_TRUE(copyProjectFolder(project, scratch));
    ASSERT_TRUE(runner.runChain()) << readFileText(runner.logFile());

    Batch& batch = runner.batch();
    sceneFile = batch.getSceneFile();
    const double focalBefore = batch.scene->intrinsicsGroups().front().intrinsics.focalX;
    runner.prompts().answerDialog<BundleAdjustmentRequest>([](BundleAdjustmentRequest& request) {
      EXPECT_EQ(request.parameters.gpsErrorMultiplierHorizontal, 0.5);
      EXPECT_EQ(request.parameters.gpsErrorMultiplierVertical, 0.5);
      request.parameters.gpsErrorMultiplierHorizontal = 0.05;
      request.parameters.gpsErrorMultiplierVertical = 0.05;
      return true;
    });
    ASSERT_TRUE(batch.bundleAdjustAsk());
    std::cout << "[ flight   ] focal length " << focalBefore << " -> "
              << batch.scene->intrinsicsGroups().front().intrinsics.focalX << " px after the bundle adjustment\n";
    Transform translation;
    translation.translation = Eigen::Vector3d(2, 0, 1);
    batch.applyTransform(translation);
    ASSERT_TRUE(batch.saveChanges());
  }
  BPath project;
};


// The whole chain and the scene changed in the same opening
// (finishThenChangeTheScene); then the chain resumed. Every product is
// made again, each after one WARN naming what changed, with no ERROR, and
// is byte for byte the product of the chain run on a copy of the project
// as structure from motion left it with only the changed scene file put in.
TEST_F(FlightSceneChange, AResumeAfterABundleAdjustmentAndATranslationMakesEveryProductAsFromScratch) {
  const BPath scratch = path("scratch");
  BPath sceneFile;
  ASSERT_NO_FATAL_FAILURE(finishThenChangeTheScene(scratch, sceneFile));
  const std::map<std::string, std::string> before = productsOf(project);

  std::string log;
  ASSERT_TRUE(runWholeChain(project, log)) << log;
  EXPECT_EQ(joined(linesAt(log, "ERROR")), "");
  const std::vector<std::string> warnings = linesAt(log, "WARN");
  struct Told {
    const char* product;
    std::string start;
    std::string what;
  };
  const std::vector<Told> told = {
      {"undistorted photos", "WARN - The undistorted photos in ", "intrinsics"},
      {"dense cloud", "WARN - The dense point cloud ", "cameras"},
      {"grid and meshes", "WARN - The grid and mesh of ", "cloud"},
      {"ortho bits", "WARN - The RGB ortho bits in ", "cameras"},
      {"tiles", "WARN - The ortho tiles in ", "ortho bits"},
      {"mosaic", "WARN - The mosaic ", "tiles"},
  };
  for (const Told& product : told) {
    SCOPED_TRACE(product.product);
    size_t lines = 0;
    for (const std::string& line : warnings)
      if (line.find(product.start) != std::string::npos) {
        ++lines;
        EXPECT_NE(line.find(product.what), std::string::npos) << line;
      }
    EXPECT_EQ(lines, 1u) << joined(warnings);
  }
  EXPECT_EQ(warnings.size(), told.size()) << joined(warnings);
  const std::map<std::string, std::string> resumed = productsOf(project);

  // From scratch on the changed scene.
  fs::copy_file(sceneFile, scratch / fs::relative(sceneFile, project), fs::copy_options::overwrite_existing);
  ASSERT_TRUE(runWholeChain(scratch, log)) << log;
  EXPECT_EQ(joined(linesAt(log, "ERROR")), "");
  const std::map<std::string, std::string> fresh = productsOf(scratch);

  std::set<std::string> names;
  for (const auto& [name, bytes] : resumed) names.insert(name);
  for (const auto& [name, bytes] : fresh) names.insert(name);
  size_t remade = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(resumed.count(name)) << "made only from scratch";
    ASSERT_TRUE(fresh.count(name)) << "made only by the resume";
    EXPECT_TRUE(resumed.at(name) == fresh.at(name)) << "differs from the product made from scratch";
    if (!before.count(name) || before.at(name) != resumed.at(name)) ++remade;
  }
  std::cout << "[ flight   ] " << names.size() << " product files, " << remade
            << " of them other than before the scene changed\n";
  for (const char* product : {"PointCloudsAndMeshes/DensePointCloud.ply", "results/Mosaic_Color.tif"}) {
    SCOPED_TRACE(product);
    ASSERT_TRUE(before.count(product) && resumed.count(product));
    EXPECT_TRUE(before.at(product) != resumed.at(product));
  }
}

// A finished project whose scene was changed (as above: a bundle adjustment
// and a translation, saved), then three runners started together on it,
// several times over copies of that project: every run ends well with no
// ERROR, one of them writes the dense cloud and the others, having waited
// for its claims, take it as theirs (the cloud is written once), and the
// products are byte for byte those of the chain run from scratch on the
// changed scene.
TEST_F(FlightSceneChange, ThreeRunnersStartedTogetherAfterASceneChangeEndWellAndWriteTheCloudOnce) {
  const BPath scratch = path("scratch");
  BPath sceneFile;
  ASSERT_NO_FATAL_FAILURE(finishThenChangeTheScene(scratch, sceneFile));
  std::string log;
  fs::copy_file(sceneFile, scratch / fs::relative(sceneFile, project), fs::copy_options::overwrite_existing);
  ASSERT_TRUE(runWholeChain(scratch, log)) << log;
  const std::map<std::string, std::string> fresh = productsOf(scratch);

  constexpr int kRepetitions = 3;
  for (int repetition = 0; repetition < kRepetitions; ++repetition) {
    SCOPED_TRACE(repetition);
    const BPath shared = path("shared" + std::to_string(repetition));
    ASSERT_TRUE(copyProjectFolder(project, shared));
    std::vector<BPath> outputs;
    for (int i = 0; i < 3; ++i) outputs.push_back(path("run" + std::to_string(repetition) + "_" + std::to_string(i)));
    const std::vector<int> statuses = runRunnersTogether(shared, outputs, "Mosaic");
    const std::string cloudSaved =
        "INFO - Saving \"" + (shared / "PointCloudsAndMeshes" / "DensePointCloud.ply").string() + "\"";
    size_t cloudWrites = 0;
    for (size_t i = 0; i < outputs.size(); ++i) {
      SCOPED_TRACE(i);
      const std::string output = readFileText(outputs[i]);
      EXPECT_EQ(statuses[i], 0) << output;
      EXPECT_EQ(joined(linesAt(output, "ERROR")), "");
      EXPECT_NE(output.find("Mosaic: done"), std::string::npos) << output;
      cloudWrites += countOccurrences(output, cloudSaved);
    }
    EXPECT_EQ(cloudWrites, 1u);
    const std::map<std::string, std::string> products = productsOf(shared);
    ASSERT_EQ(products.size(), fresh.size());
    for (const auto& [name, bytes] : fresh) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(products.count(name));
      EXPECT_TRUE(products.at(name) == bytes) << "differs from the product made from scratch";
    }
    std::cout << "[ flight   ] repetition " << repetition << ": runner exits " << statuses[0] << ", " << statuses[1]
              << ", " << statuses[2] << "; the cloud written " << cloudWrites << " time(s)\n";
    fs::remove_all(shared);
  }
}

}  // namespace flight_scene_change
