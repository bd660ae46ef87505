#include "SfmFixtures.h"
#include "core/FileIdentity.h"
#include "core/SystemInfo.h"
#include "core/testing/FakeTaskProgress.h"
#include "core/LogPath.h"
#include "core/ProcessClaim.h"
#include "batch/SceneStepsClaim.h"
#include "batch/SfmRoundState.h"
#include "batch/testing/CopyAfterSceneSaves.h"
#include "batch/testing/ProjectRunner.h"
#include "core/Log.h"
#include "core/testing/FullDisk.h"
#include "core/testing/HeldWorkers.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/widgets/BackgroundProcess.h"
#include "scene/testing/ReconstructionChecks.h"
#include "scene/testing/SyntheticFeatureMatcher.h"

#include <QStringList>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <functional>
#include <optional>
#include <fstream>
#include <iterator>
#include <ostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using TiePointColours = std::vector<std::array<uint8_t, 3>>;

TiePointColours tiePointColours(const Scene& scene) {
  TiePointColours colours;
  for (const TiePoint& point : scene.tiePoints()) colours.push_back(point.colour);
  return colours;
}

// How many tie points of `scene` have another colour than `colours` gives
// them (one per tie point, in order); a point only one of them has counts.
size_t tiePointsOfOtherColour(const Scene& scene, const TiePointColours& colours) {
  const std::vector<TiePoint>& points = scene.tiePoints();
  size_t count = std::max(points.size(), colours.size()) - std::min(points.size(), colours.size());
  for (size_t i = 0; i < std::min(points.size(), colours.size()); ++i) count += points[i].colour != colours[i];
  return count;
}

class StructureFromMotionStep : public SfmBatchTest {
 protected:
  bool sceneFileIsComplete() {
    Scene saved;
    return saved.load(batch.getSceneFile(), batch.getImagesFolder(), batch.projectFolder) && saved.isSfmDone();
  }
  static std::string fileBytes(const BPath& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(StructureFromMotionStep, BodiesBuildTheirCheckpointsBeforeTheInitialPair) {
  // No pair keeps 100000 tie points: both bodies stop after the initial
  // pair, recording the failure and saving nothing.
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(10));
  struct Case { const char* name; void (Batch::*body)(TaskProgress*); std::set<int> checkpoints; };
  const Case cases[] = {{"full", &Batch::runStructureFromMotion, {2, 3, 4, 6, 8}},
                        {"minimal", &Batch::runStructureFromMotionMinimal, {2, 3, 4, 6}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useSurvey(survey);
    batch.options.sfm.min_inliers = 100000;
    batch.fullBundleCheckpoints = {99};
    LogCapture log;
    (batch.*c.body)(nullptr);
    EXPECT_EQ(batch.fullBundleCheckpoints, c.checkpoints);
    EXPECT_TRUE(batch.sfmRunFailed);
    EXPECT_TRUE(log.contains("ERROR - Structure from motion failed to find photos with enough matches"));
    EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 0u);
    EXPECT_FALSE(batch.scene->isSfmDone());
    EXPECT_FALSE(fs::exists(batch.getSceneFile()));
  }
}

TEST_F(StructureFromMotionStep, TwoPhotosAreDoneAfterTheInitialPair) {
  for (const auto body : {&Batch::runStructureFromMotion, &Batch::runStructureFromMotionMinimal}) {
    fs::remove_all(batch.getDataFolder());
    useSurvey(makeSyntheticScene(smallSceneOptions(2)));
    FakeTaskProgress progress;
    (batch.*body)(&progress);
    EXPECT_TRUE(batch.fullBundleCheckpoints.empty());
    EXPECT_FALSE(batch.sfmRunFailed);
    EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 2u);
    EXPECT_EQ(progress.count(), 2);
    EXPECT_TRUE(batch.scene->isSfmDone());
    EXPECT_TRUE(sceneFileIsComplete());
  }
}

TEST_F(StructureFromMotionStep, FewerThanTwoPhotosFailWithoutSaving) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(2));
  useSurvey(survey);
  batch.scene->cameras().resize(1);
  batch.sfmPhaseSeconds.growthSeconds = 5;  // left from an earlier run
  LogCapture log;
  batch.runStructureFromMotion(nullptr);
  EXPECT_TRUE(log.contains("WARN - You need at least 2 images in your batch. Not 1"));
  EXPECT_TRUE(batch.sfmRunFailed);
  EXPECT_EQ(batch.sfmPhaseSeconds.totalSeconds(), 0.0);
  EXPECT_FALSE(fs::exists(batch.getSceneFile()));

  // The slot reports the failure and keeps no original scene.
  EXPECT_FALSE(batch.doStructureFromMotion());
  EXPECT_FALSE(fs::exists(batch.getOriginalSceneFile()));
  EXPECT_FALSE(batch.scene->isSfmDone());
  EXPECT_EQ(host.sideBarStates, (std::vector<int>{0, 2}));
  EXPECT_EQ(host.quittingChecks, 1);
}

TEST_F(StructureFromMotionStep, NoInitialPairFailsTheStep) {
  useSurvey(makeSyntheticScene(smallSceneOptions(3)));
  batch.options.sfm.min_inliers = 100000;
  EXPECT_FALSE(batch.doStructureFromMotion());
  EXPECT_EQ(controller.deleteCalls, 1);  // the process ran
  EXPECT_FALSE(fs::exists(batch.getSceneFile()));
  EXPECT_FALSE(fs::exists(batch.getOriginalSceneFile()));
  EXPECT_FALSE(batch.scene->isSfmDone());
  EXPECT_EQ(host.sideBarStates, (std::vector<int>{0, 2}));
}

// Options beyond their limits in memory (set by code; the project reader and
// the dialogs hold them) refuse the run by name before it grows anything: 2e9
// RANSAC tries would never end.
TEST_F(StructureFromMotionStep, OptionsBeyondTheirLimitsRefuseTheRun) {
  struct Case {
    const char* name;
    std::function<void(Configuration&)> set;
    const char* error;
  };
  const Case cases[] = {
      {"RANSAC tries", [](Configuration& o) { o.sfm.num_ransac_iterations = 2000000000; },
       "ERROR - The option sfm.num_ransac_iterations = 2000000000 is out of range: must be at most 100000; nothing "
       "was made"},
      {"a million RANSAC tries", [](Configuration& o) { o.sfm.num_ransac_iterations = 1000000; },
       "ERROR - The option sfm.num_ransac_iterations = 1000000 is out of range: must be at most 100000; nothing "
       "was made"},
      {"bundle iterations", [](Configuration& o) { o.sfm.iterations = 100000; },
       "ERROR - The option sfm.iterations = 100000 is out of range: must be at most 9999; nothing was made"},
      {"final bundle iterations", [](Configuration& o) { o.postProcessor.iterations = 4000000000u; },
       "ERROR - The option post.iterations = 4000000000 is out of range: must be at most 9999; nothing was made"},
      {"too few inliers to check a pose", [](Configuration& o) { o.sfm.min_inliers = 4; },
       "ERROR - The option sfm.min_inliers = 4 is out of range: must be at least 5; nothing was made"},
      {"a tie-point angle beyond any", [](Configuration& o) { o.sfm.minFeatureAngle = 181; },
       "ERROR - The option sfm.minFeatureAngle = 181 is out of range: must be at most 180; nothing was made"},
  };
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(batch.getDataFolder());
    useSurvey(survey);
    batch.options.sfm = SfmOptions();
    batch.options.postProcessor = PostProcessorOptions();
    c.set(batch.options);
    LogCapture log;
    EXPECT_FALSE(batch.doStructureFromMotion());
    EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(), c.error);
    EXPECT_TRUE(batch.sfmRunFailed);
    EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 0u);
    EXPECT_FALSE(fs::exists(batch.getSceneFile()));
    EXPECT_FALSE(fs::exists(batch.getOriginalSceneFile()));
  }
  // Within their limits the same photos grow their scene.
  fs::remove_all(batch.getDataFolder());
  useSurvey(survey);
  batch.options.sfm = SfmOptions();
  batch.options.postProcessor = PostProcessorOptions();
  EXPECT_TRUE(batch.doStructureFromMotion());
  EXPECT_TRUE(sceneFileIsComplete());
}

// A scene that cannot be written fails the step: at the end of the run, at a
// periodic save of a camera addition (the growth stops there), or as the
// original; no done flag stays set in memory for the chain to skip the step.
TEST_F(StructureFromMotionStep, AFullDiskFailsTheStep) {
  struct Case {
    const char* name;
    size_t photos;
    int outputInterval;        // periodic saves of the camera additions
    bool originalOnly;         // the scene file has room; only the original fails
    size_t estimatedAtMost;    // where the growth stopped
  };
  const Case cases[] = {
      {"the finished scene", 2, 0, false, 2},
      {"a periodic save of a camera addition", 8, 1, false, 3},
      {"the original scene", 3, 0, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(batch.getDataFolder());
    useSurvey(makeSyntheticScene(smallSceneOptions(c.photos)));
    batch.options.output.output_interval = c.outputInterval;
    if (c.originalOnly) {
      // The finished scene is in place; only the original is left to write.
      ASSERT_TRUE(batch.doStructureFromMotion());
      fs::remove(batch.getOriginalSceneFile());
      *batch.scene = Scene();
    }
    LogCapture log;
    bool result = true;
    {
      // Room for the run's claim on the step (three short lines), none for
      // a scene.
      FullDisk full(256);
      ASSERT_TRUE(full.active());
      result = batch.doStructureFromMotion();
    }
    EXPECT_FALSE(result);
    const BPath failed = c.originalOnly ? batch.getOriginalSceneFile() : batch.getSceneFile();
    EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Can not write the scene " + quotedPathForLog(failed) +
                                                    ": structure from motion failed")));
    // The writer's own line names the file and the system's reason.
    const QStringList reasons =
        log.lines().filter(QString::fromStdString("\"" + failed.string() + "\" (" + std::strerror(EFBIG) + ")"));
    EXPECT_EQ(reasons.size(), 1) << log.lines().join("\n").toStdString();
    EXPECT_FALSE(fs::exists(batch.getOriginalSceneFile()));
    EXPECT_FALSE(log.containsPart("Structure from motion: estimated"));
    if (!c.originalOnly) {
      EXPECT_FALSE(fs::exists(batch.getSceneFile()));
      EXPECT_TRUE(batch.sfmRunFailed);
      EXPECT_FALSE(batch.scene->isSfmDone());
      EXPECT_LE(batch.scene->getNumEstimatedCameras(), c.estimatedAtMost);
    }
    // With room on the disk the step runs again and succeeds.
    EXPECT_TRUE(batch.doStructureFromMotion());
    EXPECT_TRUE(sceneFileIsComplete());
    EXPECT_TRUE(fs::is_regular_file(batch.getOriginalSceneFile()));
  }
}

// What a writer killed before its rename left in the data folder goes when
// the step starts again; a file of a writer at work (this process) stays.
TEST_F(StructureFromMotionStep, TemporariesOfKilledWritersGoWhenTheStepStarts) {
  useSurvey(makeSyntheticScene(smallSceneOptions(2)));
  fs::create_directories(batch.getDataFolder());
  const BPath stale = batch.getDataFolder() / "Scene.MivuScene.tmp2147483000_0";  // no such process
  const BPath atWork = batch.getDataFolder() / ("Scene.MivuScene.tmp" + std::to_string(getpid()) + "_0");
  std::ofstream(stale) << "half a scene";
  std::ofstream(atWork) << "half a scene";
  ASSERT_TRUE(batch.doStructureFromMotion());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(atWork));
}

// A run stopped after it saved the complete scene (killed, or its write of
// the original failed) leaves the original to write and maybe its claim and
// a writer's temporary file. The chain's step finds the scene complete and
// does not grow it again (a photo it left out stays out): it writes the
// missing original from the scene file, once, and removes what the run left.
TEST_F(StructureFromMotionStep, TheChainFinishesWhatARunStoppedAfterTheSceneLeft) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  const ProcessClaimOwner self = thisProcessClaimOwner();
  struct Case {
    const char* name;
    bool originalThere;  // written before the stop
    bool claimLeft;      // the stopped run's claim: an ended process of this host
    bool temporaryLeft;  // its writer's temporary file of the original
    bool photoLeftOut;   // the complete scene does not hold the third photo
  };
  const Case cases[] = {
      {"killed while it wrote the original", false, true, true, false},
      {"killed between the two saves, a photo left out", false, true, false, true},
      {"killed after the original's save", true, true, false, false},
      {"the original's write failed", false, false, false, false},
      {"finished as it should be", true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(batch.getDataFolder());
    useSurvey(survey);
    ASSERT_TRUE(batch.doStructureFromMotion());
    if (c.photoLeftOut) {
      batch.scene->removeViewsOfCameras({2});
      batch.scene->cameras()[2].estimated = false;
      ASSERT_TRUE(batch.saveScene());
    }
    const BPath original = batch.getOriginalSceneFile(), claim = sceneStepsClaimFile(batch);
    const BPath temporary = batch.getDataFolder() / "SceneOriginal.MivuScene.tmp2147483000_0";  // no such process
    if (c.originalThere) {
      std::ofstream(original, std::ios::binary | std::ios::app) << "as written";
    } else {
      fs::remove(original);
    }
    if (c.claimLeft)
      std::ofstream(claim, std::ios::binary)
          << "host " << self.host << "\r\npid " << self.pid << "\r\nstart " << self.start << "9\r\n";
    if (c.temporaryLeft) std::ofstream(temporary) << "half a scene";
    const std::string originalBefore = c.originalThere ? fileBytes(original) : std::string();
    // Opened again: the complete scene read from its file.
    *batch.scene = Scene();
    bool read = false;
    ASSERT_TRUE(batch.loadSceneForSfm(read));
    const std::optional<FileIdentity> sceneBefore = fileIdentity(batch.getSceneFile());
    const auto dataBefore = fs::last_write_time(batch.getDataFolder());
    controller.deleteCalls = 0;
    LogCapture log;
    ASSERT_TRUE(batch.resumeStructureFromMotion());

    EXPECT_EQ(controller.deleteCalls, 0);  // no process: nothing grown
    EXPECT_EQ(fileIdentity(batch.getSceneFile()), sceneBefore);
    EXPECT_EQ(batch.scene->getNumEstimatedCameras(), c.photoLeftOut ? 2u : 3u);
    ASSERT_TRUE(fs::is_regular_file(original));
    const QString written = QString::fromStdString("WARN - The original scene " + quotedPathForLog(original) +
                                                   " is missing: writing it from the complete scene " +
                                                   quotedPathForLog(batch.getSceneFile()));
    if (c.originalThere) {
      EXPECT_EQ(fileBytes(original), originalBefore);
      EXPECT_FALSE(log.containsPart("WARN"));
    } else {
      EXPECT_EQ(fileBytes(original), fileBytes(batch.getSceneFile()));
      EXPECT_EQ(log.lines().filter("WARN - ").join("\n"), written);
    }
    EXPECT_FALSE(log.containsPart("ERROR"));
    EXPECT_FALSE(fs::exists(claim));
    EXPECT_FALSE(fs::exists(temporary));
    if (c.claimLeft) {
      const std::string taken = (c.originalThere ? "INFO - Removing the claim of ended process "
                                                 : "INFO - Taking over the claim of ended process ") +
                                std::to_string(self.pid) + " on " + quotedPathForLog(claim);
      EXPECT_TRUE(log.contains(QString::fromStdString(taken))) << log.lines().join("\n").toStdString();
    }
    if (c.originalThere && !c.claimLeft) {
      EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
      EXPECT_EQ(fs::last_write_time(batch.getDataFolder()), dataBefore);  // nothing made or removed there
    }

    // Once written, the original stays: the next run only reads.
    const std::string originalAfter = fileBytes(original);
    LogCapture next;
    ASSERT_TRUE(batch.resumeStructureFromMotion());
    EXPECT_EQ(fileBytes(original), originalAfter);
    EXPECT_TRUE(next.lines().isEmpty()) << next.lines().join("\n").toStdString();
  }
}

// The temporary files in the data folder of a finished project are removed
// on resume only under the claim on the steps up to the saved scene: a
// writer whose process does not run here may be a run on another machine
// sharing the folder, saving the scene under its claim. That file stays
// while the claim is held; the file of an ended run goes, with its claim.
TEST_F(StructureFromMotionStep, SceneTemporariesGoOnlyUnderTheClaim) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  const ProcessClaimOwner self = thisProcessClaimOwner();
  enum class Claim { None, EndedHere, OtherMachine };
  struct Case {
    const char* name;
    Claim claim;
    bool removed;  // the temporary file and the claim are gone afterwards
  };
  const Case cases[] = {
      {"a run on another machine holds the claim while it saves", Claim::OtherMachine, false},
      {"a run of this host ended, leaving its claim", Claim::EndedHere, true},
      {"no claim: a writer that ended", Claim::None, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(batch.getDataFolder());
    useSurvey(survey);
    ASSERT_TRUE(batch.doStructureFromMotion());
    ASSERT_TRUE(fs::is_regular_file(batch.getOriginalSceneFile()));
    const BPath claim = sceneStepsClaimFile(batch);
    // No process of this machine has the id; a writer elsewhere may.
    const BPath temporary = batch.getDataFolder() / "Scene.MivuScene.tmp2147483000_0";
    std::ofstream(temporary) << "half a scene";
    if (c.claim == Claim::EndedHere)
      std::ofstream(claim, std::ios::binary)
          << "host " << self.host << "\r\npid " << self.pid << "\r\nstart " << self.start << "9\r\n";
    if (c.claim == Claim::OtherMachine)
      std::ofstream(claim, std::ios::binary) << "host " << self.host << "-elsewhere\r\npid 4242\r\nstart 77\r\n";
    const std::string claimBefore = c.claim == Claim::None ? std::string() : fileBytes(claim);
    *batch.scene = Scene();
    bool read = false;
    ASSERT_TRUE(batch.loadSceneForSfm(read));
    controller.deleteCalls = 0;
    LogCapture log;
    ASSERT_TRUE(batch.resumeStructureFromMotion());

    EXPECT_EQ(controller.deleteCalls, 0);  // no wait, nothing grown
    EXPECT_EQ(fs::exists(temporary), !c.removed);
    EXPECT_EQ(log.contains(QString::fromStdString("INFO - Removing " + quotedPathForLog(temporary) +
                                                  ": left by an interrupted writer")),
              c.removed)
        << log.lines().join("\n").toStdString();
    if (c.claim == Claim::OtherMachine) {
      EXPECT_EQ(fileBytes(claim), claimBefore);  // still that run's
    } else {
      EXPECT_FALSE(fs::exists(claim));  // taken for the removal, then released
    }
    EXPECT_FALSE(log.containsPart("WARN"));
    EXPECT_FALSE(log.containsPart("ERROR"));
  }
}

// A run the user cancels says so once, with the photos it placed, whenever
// the cancel comes (here before the body started); the next run goes on
// from them and says nothing of a cancel.
TEST_F(StructureFromMotionStep, ACancelledRunSaysSoOnce) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(6));
  for (const auto slot : {&Batch::doStructureFromMotion, &Batch::doStructureFromMotionMinimal}) {
    SCOPED_TRACE(slot == &Batch::doStructureFromMotion ? "full" : "minimal");
    fs::remove_all(batch.getDataFolder());
    useSurveySolvedFor(survey, [](size_t i) { return i < 3; });
    ASSERT_TRUE(batch.saveScene());  // as an earlier cancelled run left it
    {
      // The workers held, so the process is cancelled before its task runs.
      HeldWorkers held(controller.backgroundWorkerPool(), 2);
      controller.atNextWait = [&held](BackgroundProcess& process) {
        process.cancel();
        held.release();
      };
      LogCapture log;
      EXPECT_FALSE((batch.*slot)());
      EXPECT_EQ(log.lines().filter("WARN - ").join("\n"),
                "WARN - The structure from motion was cancelled with 3 of 6 photos placed; the next run goes on "
                "from them (Resume Sfm Dialog)");
      EXPECT_FALSE(log.containsPart("ERROR"));
      EXPECT_FALSE(batch.scene->isSfmDone());
      EXPECT_FALSE(fs::exists(batch.getOriginalSceneFile()));
    }
    LogCapture next;
    ASSERT_TRUE((batch.*slot)());
    EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 6u);
    EXPECT_FALSE(next.containsPart("cancelled"));
    EXPECT_TRUE(sceneFileIsComplete());
  }
}

// Photos left unregistered are named and counted: here the growth is held to
// the selected photos.
TEST_F(StructureFromMotionStep, PhotosNotEstimatedAreNamed) {
  useSurvey(makeSyntheticScene(smallSceneOptions(6)));
  batch.options.general.processSelectedImagesOnly = true;
  for (size_t i = 0; i < 6; ++i) batch.scene->cameras()[i].selected = i < 4;
  LogCapture log;
  ASSERT_TRUE(batch.doStructureFromMotion());
  ASSERT_EQ(batch.scene->getNumEstimatedCameras(), 4u);
  const std::vector<SceneCamera>& cameras = batch.scene->cameras();
  EXPECT_TRUE(log.contains(QString::fromStdString("WARN - 2 photos were not estimated: " +
                                                  cameras[4].imagePath.string() + ", " +
                                                  cameras[5].imagePath.string())));
  EXPECT_TRUE(log.contains("INFO - Structure from motion: estimated 4 of 6 photos"));

  // Every photo estimated: the count alone.
  batch.options.general.processSelectedImagesOnly = false;
  fs::remove_all(batch.getDataFolder());
  useSurvey(makeSyntheticScene(smallSceneOptions(3)));
  LogCapture all;
  ASSERT_TRUE(batch.doStructureFromMotionMinimal());
  EXPECT_FALSE(all.containsPart("not estimated"));
  EXPECT_TRUE(all.contains("INFO - Structure from motion: estimated 3 of 3 photos"));

  // A photo placed once but left without tie points counts as not
  // estimated, and is named as such.
  batch.scene->removeViewsOfCameras({1});
  ASSERT_TRUE(batch.scene->cameras()[1].estimated);
  LogCapture placed;
  batch.logSfmSummary();
  const std::string second = batch.scene->cameras()[1].imagePath.string();
  EXPECT_TRUE(placed.contains(QString::fromStdString("WARN - 1 photo was not estimated: " + second)));
  EXPECT_TRUE(placed.contains(QString::fromStdString("WARN - 1 of them was placed but kept no tie point: " + second)));
  EXPECT_TRUE(placed.contains("INFO - Structure from motion: estimated 2 of 3 photos"));
}

// Oblique photos on an arc whose first four share with the rest only distant
// ground: the step registers every photo at the default options.
TEST_F(StructureFromMotionStep, RegistersEveryPhotoOfAnObliqueArc) {
  useSurvey(makeSyntheticScene(withTypicalNoise(obliqueArcOptions())));
  batch.options.logging.log_pnp_ransac_data = false;  // the default the fixture changes
  LogCapture log;
  ASSERT_TRUE(batch.doStructureFromMotion());
  EXPECT_EQ(batch.scene->getNumRegisteredCameras(), 17u);
  EXPECT_TRUE(log.contains("INFO - Structure from motion: estimated 17 of 17 photos"));
  EXPECT_FALSE(log.containsPart("not estimated"));
}

TEST_F(StructureFromMotionStep, WithoutMatchesTheNoFeaturesBoxShows) {
  ScriptedPromptService prompts;
  prompts.answerQuestion(PromptButton::Ok);
  prompts.answerQuestion(PromptButton::Ok);
  batch.featureMatcher.reset();
  EXPECT_FALSE(batch.doStructureFromMotion());
  batch.featureMatcher = std::make_shared<SyntheticFeatureMatcher>();  // no rows
  EXPECT_FALSE(batch.doStructureFromMotion());
  ASSERT_EQ(prompts.questions.size(), 2u);
  EXPECT_EQ(prompts.questions[0].title, "No features");
  EXPECT_EQ(prompts.questions[0].text, "You need to do features matching first");
  EXPECT_EQ(controller.deleteCalls, 0);
  EXPECT_TRUE(host.sideBarStates.empty());
}

TEST_F(StructureFromMotionStep, RefusedWhileAnotherStepRuns) {
  useSurvey(makeSyntheticScene(smallSceneOptions(3)));
  controller.holdBackgroundProcess(new BackgroundProcess);
  for (const auto slot : {&Batch::doStructureFromMotion, &Batch::doStructureFromMotionMinimal,
                          &Batch::doStructureFromMotion2}) {
    LogCapture log;
    EXPECT_FALSE((batch.*slot)());
    EXPECT_TRUE(log.contains("WARN - Another background process is already running"));
  }
  controller.deleteBackgroundProcess(true);
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 0u);
  EXPECT_TRUE(host.sideBarStates.empty());
}

TEST_F(StructureFromMotionStep, AFinishedSceneFileIsLoadedWithoutAProcess) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  useSurvey(survey);
  *batch.scene = survey.trueScene;
  ASSERT_TRUE(batch.saveScene());
  *batch.scene = Scene();  // empty: no photos
  LogCapture log;
  ASSERT_TRUE(batch.doStructureFromMotion());
  EXPECT_TRUE(log.contains("INFO - Loading Scene"));
  EXPECT_TRUE(log.contains("INFO - Loading Scene.MivuScene"));
  EXPECT_EQ(controller.deleteCalls, 0);
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 3u);
  EXPECT_TRUE(fs::is_regular_file(batch.getOriginalSceneFile()));
  EXPECT_EQ(host.sideBarStates, (std::vector<int>{0, 2}));

  // The original scene is written once and never replaced.
  const std::string original = fileBytes(batch.getOriginalSceneFile());
  batch.scene->cameras()[0].imagePath = "changed.jpg";
  ASSERT_TRUE(batch.saveScene());
  *batch.scene = Scene();
  ASSERT_TRUE(batch.doStructureFromMotion());
  EXPECT_EQ(fileBytes(batch.getOriginalSceneFile()), original);
}

// A finished scene as the batch read it has nothing to grow: neither step
// slot takes the claim or writes a file, so a finished project resumes on a
// full disk (or in a folder where no claim can be made). A scene with work
// left takes the claim as before (here it cannot: the disk is full).
TEST_F(StructureFromMotionStep, AFinishedSceneAsSavedTakesNoClaimAndWritesNothing) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  struct Case {
    const char* name;
    std::function<void(Batch&)> change;  // after the scene file was read
    bool nothingToDo;
  };
  const Case cases[] = {
      {"finished, as read", [](Batch&) {}, true},
      {"a change not saved", [](Batch& b) { b.scene->setModified(true); }, false},
      {"not marked complete", [](Batch& b) { b.scene->setSfmDone(false); }, false},
      {"a photo not estimated", [](Batch& b) { b.scene->cameras()[2].estimated = false; }, false},
      {"saved by another run since", [](Batch& b) {
         Scene other = *b.scene;
         ASSERT_TRUE(other.save(b.getSceneFile()));
       }, false},
  };
  struct Step { const char* name; bool (Batch::*run)(); };
  const Step steps[] = {{"full", &Batch::doStructureFromMotion}, {"minimal", &Batch::doStructureFromMotionMinimal}};
  for (const Step& step : steps) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(step.name) + ": " + c.name);
      fs::remove_all(batch.getDataFolder());
      useSurvey(survey);
      *batch.scene = survey.trueScene;  // finished
      ASSERT_TRUE(batch.saveScene());
      ASSERT_TRUE(batch.saveScene(batch.getOriginalSceneFile()));
      *batch.scene = Scene();
      bool read = false;
      ASSERT_TRUE(batch.loadSceneForSfm(read));
      c.change(batch);
      const std::optional<FileIdentity> sceneBefore = fileIdentity(batch.getSceneFile());
      const auto dataBefore = fs::last_write_time(batch.getDataFolder());
      controller.deleteCalls = 0;
      LogCapture log;
      bool result = false;
      {
        FullDisk full(0);
        ASSERT_TRUE(full.active());
        result = (batch.*step.run)();
      }
      EXPECT_EQ(result, c.nothingToDo);
      if (c.nothingToDo) {
        EXPECT_FALSE(log.containsPart("claim"));
        EXPECT_EQ(controller.deleteCalls, 0);  // no process
        EXPECT_EQ(fileIdentity(batch.getSceneFile()), sceneBefore);
        EXPECT_EQ(fs::last_write_time(batch.getDataFolder()), dataBefore);  // nothing made or removed there
        EXPECT_TRUE(log.contains("INFO - Structure from motion: estimated 3 of 3 photos"));
      } else {
        EXPECT_TRUE(log.containsPart(QString::fromStdString(
            " the claim " + quotedPathForLog(batch.getDataFolder() / "Scene.started") + ": File too large")));
      }
    }
  }
}

TEST_F(StructureFromMotionStep, AnUnreadableSceneFileLetsTheStepRun) {
  useSurvey(makeSyntheticScene(smallSceneOptions(3)));
  fs::create_directories(batch.getDataFolder());
  std::ofstream(batch.getSceneFile()) << "not a scene";
  bool alreadyDone = false;
  *batch.scene = Scene();
  EXPECT_FALSE(batch.loadSceneForSfm(alreadyDone));
  EXPECT_FALSE(alreadyDone);

  // Without the file: the WARN only when features or matches are missing.
  fs::remove(batch.getSceneFile());
  for (const bool withMatcher : {true, false}) {
    if (!withMatcher) batch.featureMatcher.reset();
    LogCapture log;
    EXPECT_FALSE(batch.loadSceneForSfm(alreadyDone));
    EXPECT_EQ(log.contains("WARN - You need to do Feature Matching first"), !withMatcher);
  }
}

TEST_F(StructureFromMotionStep, AStartedSceneIsContinued) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(6));
  useSurveySolvedFor(survey, [](size_t i) { return i < 3; });
  LogCapture log;
  ASSERT_TRUE(batch.doStructureFromMotion());
  EXPECT_TRUE(log.contains("INFO - Scene is not Empty"));
  EXPECT_FALSE(log.containsPart("reestimateInitialPair"));
  EXPECT_TRUE(log.contains("INFO - Camera intrinsics"));
  EXPECT_TRUE(log.contains("INFO - Analysis before refinement:"));
  EXPECT_EQ(controller.deleteCalls, 1);
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 6u);
  EXPECT_TRUE(batch.scene->isSfmDone());
  EXPECT_TRUE(sceneFileIsComplete());
  EXPECT_TRUE(fs::is_regular_file(batch.getOriginalSceneFile()));
  EXPECT_EQ(host.sideBarStates, (std::vector<int>{0, 2}));
  EXPECT_EQ(host.quittingChecks, 1);
  EXPECT_TRUE(batch.getSfmLayer());
  // Timed phases: no initial pair on a continued scene.
  EXPECT_EQ(batch.sfmPhaseSeconds.initialPairSeconds, 0.0);
  EXPECT_GT(batch.sfmPhaseSeconds.growthSeconds, 0.0);
  EXPECT_GT(batch.sfmPhaseSeconds.refinementSeconds, 0.0);
}

TEST_F(StructureFromMotionStep, TheMinimalStepGrowsWithoutRefinementOrOriginal) {
  useSurvey(makeSyntheticScene(smallSceneOptions(6)));
  LogCapture log;
  ASSERT_TRUE(batch.doStructureFromMotionMinimal());
  EXPECT_FALSE(log.containsPart("Camera intrinsics"));
  EXPECT_FALSE(log.containsPart("Analysis before refinement"));
  EXPECT_TRUE(log.contains("INFO - Update sfm display"));
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 6u);
  EXPECT_TRUE(sceneFileIsComplete());
  EXPECT_FALSE(fs::exists(batch.getOriginalSceneFile()));
  EXPECT_EQ(host.sideBarStates, (std::vector<int>{0, 2}));
  EXPECT_EQ(host.quittingChecks, 1);
  // Timed phases: the minimal body has no refinement.
  EXPECT_GT(batch.sfmPhaseSeconds.initialPairSeconds, 0.0);
  EXPECT_GT(batch.sfmPhaseSeconds.growthSeconds, 0.0);
  EXPECT_EQ(batch.sfmPhaseSeconds.refinementSeconds, 0.0);
}

// A cancel after the fourth photo of the first round keeps the round's
// finished additions: four photos, saved unfinished, and continued from.
TEST_F(StructureFromMotionStep, ACancelledRunIsSavedUnfinishedAndResumed) {
  const SyntheticScene survey = makeSyntheticScene(flightBlockOptions(1, 10));
  useSurvey(survey);
  FakeTaskProgress progress;
  progress.cancelAt = 4;
  batch.runStructureFromMotion(&progress);
  const size_t stopped = batch.scene->getNumEstimatedCameras();
  EXPECT_EQ(stopped, 4u);
  EXPECT_FALSE(batch.scene->isSfmDone());
  Scene saved;
  ASSERT_TRUE(saved.load(batch.getSceneFile(), batch.getImagesFolder(), batch.projectFolder));
  EXPECT_FALSE(saved.isSfmDone());
  EXPECT_EQ(saved.getNumEstimatedCameras(), stopped);

  // The next run, on a batch that opens the project afresh, loads the saved
  // cameras and continues from them.
  *batch.scene = Scene();
  LogCapture log;
  ASSERT_TRUE(batch.doStructureFromMotion());
  EXPECT_TRUE(log.containsPart("The saved scene is not complete"));
  EXPECT_FALSE(log.containsPart("reestimateInitialPair"));
  EXPECT_EQ(controller.deleteCalls, 1);
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 10u);
  EXPECT_TRUE(sceneFileIsComplete());
}

// A log sink that keeps the lines ("LEVEL - message") and cancels a
// process when the n-th bundle adjustment begins, so that the cancel comes
// from inside that adjustment.
class CancelAtAdjustment : public LogSink {
 public:
  explicit CancelAtAdjustment(int n) : n_(n) {}
  void log(const QString& message, int level) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(formatLogLine(message, level));
    if (message == "Begin bundle adjustment" && ++seen_ == n_ && process) process->cancel();
  }
  QStringList lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return QStringList(lines_);
  }
  BackgroundProcess* process = nullptr;  // set before the process's task runs

 private:
  mutable std::mutex mutex_;
  QStringList lines_;
  const int n_;
  int seen_ = 0;
};

// A cancel during a round of camera additions, here from inside one of its
// bundle adjustments (the block of ten photos grows in one round: the full
// step adjusts ten times while it grows and twice to refine the round, the
// minimal step nine times), keeps the last finished state: the initial pair,
// the scene after the camera addition the cancel came in (with what the
// round needs to go on), or the scene of the finished round. The saved
// scene and the one in memory are that state, the cancel message counts its
// photos, and the next run (in the same session, or on a project opened
// afresh) places every photo with the error of an uninterrupted run.
TEST_F(StructureFromMotionStep, ACancelDuringARoundIsResumedAsAnUninterruptedRun) {
  using Slot = bool (Batch::*)();
  const Slot full = &Batch::doStructureFromMotion, minimal = &Batch::doStructureFromMotionMinimal;
  struct Case {
    const char* what;
    Slot slot;
    int cancelAtAdjustment;  // 1 = the first
    size_t kept;             // photos placed in the saved scene
    bool reopened;           // the next run reads the scene from its file
  };
  const Case cases[] = {
      {"the initial pair's adjustment", full, 1, 2, true},
      {"the fourth photo's adjustment", full, 4, 4, true},
      {"the fourth photo's adjustment, resumed in the session", full, 4, 4, false},
      {"the sixth photo's adjustment", full, 6, 6, true},
      {"the adjustment of all once six are placed", full, 7, 6, true},
      {"the adjustment of three photos added at once", full, 8, 9, true},
      {"the adjustment of the last photo", full, 10, 10, true},
      {"the adjustment of the last photo, resumed in the session", full, 10, 10, false},
      {"the round's refinement", full, 11, 10, true},
      {"minimal: the fourth photo's adjustment", minimal, 4, 4, true},
      {"minimal: the sixth photo's adjustment", minimal, 6, 6, true},
      {"minimal: the adjustment of the last photo", minimal, 9, 10, false},
  };
  const SyntheticScene survey = makeSyntheticScene(withTypicalNoise(flightBlockOptions(1, 10)));
  batch.options.logging.log_pnp_ransac_data = false;  // the default the fixture changes
  struct Uninterrupted {
    double errorPx = 0;
    TiePointColours colours;
  };
  const auto uninterrupted = [&](Slot slot) {
    fs::remove_all(batch.getDataFolder());
    useSurvey(survey);
    EXPECT_TRUE((batch.*slot)());
    EXPECT_EQ(batch.scene->getNumRegisteredCameras(), 10u);
    return Uninterrupted{meanReprojectionErrorPx(*batch.scene), tiePointColours(*batch.scene)};
  };
  const Uninterrupted fullRun = uninterrupted(full), minimalRun = uninterrupted(minimal);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(batch.getDataFolder());
    useSurvey(survey);
    {
      const auto log = std::make_shared<CancelAtAdjustment>(c.cancelAtAdjustment);
      setLogSink(log);
      HeldWorkers held(controller.backgroundWorkerPool(), 2);
      controller.atNextWait = [&held, &log](BackgroundProcess& process) {
        log->process = &process;
        held.release();
      };
      EXPECT_FALSE((batch.*c.slot)());
      setLogSink(nullptr);
      EXPECT_EQ(log->lines().filter("WARN - ").join("\n").toStdString(),
                "WARN - The structure from motion was cancelled with " + std::to_string(c.kept) +
                    " of 10 photos placed; the next run goes on from them (Resume Sfm Dialog)");
      EXPECT_TRUE(log->lines().filter("ERROR - ").isEmpty());
    }
    EXPECT_EQ(batch.scene->getNumEstimatedCameras(), c.kept);
    Scene saved;
    EXPECT_TRUE(saved.load(batch.getSceneFile(), batch.getImagesFolder(), batch.projectFolder));
    EXPECT_FALSE(saved.isSfmDone());
    EXPECT_EQ(saved.getNumEstimatedCameras(), c.kept);

    if (c.reopened) *batch.scene = Scene();
    LogCapture next;
    EXPECT_TRUE((batch.*c.slot)());
    EXPECT_FALSE(next.containsPart("not estimated"));
    EXPECT_EQ(batch.scene->getNumRegisteredCameras(), 10u);
    const Uninterrupted& expected = c.slot == full ? fullRun : minimalRun;
    EXPECT_NEAR(meanReprojectionErrorPx(*batch.scene), expected.errorPx, 1e-9);
    EXPECT_EQ(tiePointsOfOtherColour(*batch.scene, expected.colours), 0u) << "of " << expected.colours.size();
  }
}

// A run killed right after any save of the scene file, periodic saves
// inside a round included (the oblique arc of 17 photos saves at 5 and 6
// placed photos inside the round that places the rest, the block of ten at
// 3 to 6), is resumed from what the kill left on a project opened afresh:
// the resume places every photo of the uninterrupted run with its error.
TEST_F(StructureFromMotionStep, AKillAfterASaveOfTheSceneIsResumedAsAnUninterruptedRun) {
  using Slot = bool (Batch::*)();
  const Slot full = &Batch::doStructureFromMotion, minimal = &Batch::doStructureFromMotionMinimal;
  const SyntheticScene arc = makeSyntheticScene(withTypicalNoise(obliqueArcOptions()));
  const SyntheticScene block = makeSyntheticScene(withTypicalNoise(flightBlockOptions(1, 10)));
  struct Case {
    const char* what;
    Slot slot;
    const SyntheticScene* survey;
    int outputInterval;
    size_t savesInsideARound;  // copies with fewer photos placed than at the end
  };
  const Case cases[] = {
      {"full, oblique arc, every 5", full, &arc, 5, 2},
      {"minimal, oblique arc, every 5", minimal, &arc, 5, 2},
      {"full, block, every 2", full, &block, 2, 4},
      {"minimal, block, every 2", minimal, &block, 2, 4},
  };
  batch.options.logging.log_pnp_ransac_data = false;  // the default the fixture changes
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    batch.options.output.output_interval = c.outputInterval;
    const size_t photos = c.survey->startingScene.cameras().size();
    fs::remove_all(batch.getDataFolder());
    useSurvey(*c.survey);
    ASSERT_TRUE((batch.*c.slot)());
    const size_t registered = batch.scene->getNumRegisteredCameras();
    EXPECT_EQ(registered, photos);
    const double errorPx = meanReprojectionErrorPx(*batch.scene);
    const TiePointColours colours = tiePointColours(*batch.scene);

    const BPath copies = path("copies");
    fs::remove_all(copies);
    fs::remove_all(batch.getDataFolder());
    useSurvey(*c.survey);
    const auto sink = std::make_shared<CopyAfterSceneSaves>(batch.getSceneFile(), sceneStepsClaimFile(batch), copies);
    setLogSink(sink);
    const bool ran = (batch.*c.slot)();
    setLogSink(nullptr);
    ASSERT_TRUE(ran);
    EXPECT_EQ(batch.scene->getNumRegisteredCameras(), registered);

    size_t insideARound = 0;
    for (const BPath& copy : sink->copies()) {
      SCOPED_TRACE(copy.filename().string());
      fs::remove_all(batch.getDataFolder());
      fs::copy(copy, batch.getDataFolder(), fs::copy_options::recursive);
      Scene saved;
      ASSERT_TRUE(saved.load(batch.getSceneFile(), batch.getImagesFolder(), batch.projectFolder));
      if (!saved.isSfmDone()) ++insideARound;
      *batch.scene = Scene();  // opened afresh
      LogCapture log;
      ASSERT_TRUE((batch.*c.slot)());
      EXPECT_FALSE(log.containsPart("not estimated"));
      EXPECT_FALSE(log.containsPart("ERROR"));
      EXPECT_EQ(batch.scene->getNumRegisteredCameras(), registered);
      EXPECT_NEAR(meanReprojectionErrorPx(*batch.scene), errorPx, 1e-9);
      EXPECT_EQ(tiePointsOfOtherColour(*batch.scene, colours), 0u) << "of " << colours.size();
      EXPECT_TRUE(sceneFileIsComplete());
      // A finished scene has no round state beside it.
      EXPECT_FALSE(fs::exists(sfmRoundStateFile(batch.getSceneFile())));
    }
    EXPECT_EQ(insideARound, c.savesInsideARound);
  }
}

// A run killed between a save's state and its scene (the state file
// rewritten, the scene file still the one before), then its resume killed at
// the same point of its first save: the third run still goes on in the
// round the scene file was saved in, and ends at the uninterrupted run's
// scene, byte for byte.
TEST_F(StructureFromMotionStep, ARunAndItsResumeKilledBeforeTheirScenesRenameEndAsTheUninterruptedRun) {
  const SyntheticScene arc = makeSyntheticScene(withTypicalNoise(obliqueArcOptions()));
  const SyntheticScene block = makeSyntheticScene(withTypicalNoise(flightBlockOptions(1, 10)));
  struct Case { const char* what; const SyntheticScene* survey; int outputInterval; };
  const Case cases[] = {
      {"oblique arc, every 5", &arc, 5},
      {"block, every 2", &block, 2},
  };
  batch.options.logging.log_pnp_ransac_data = false;  // the default the fixture changes
  const BPath sceneFile = batch.getSceneFile(), stateFile = sfmRoundStateFile(sceneFile);
  // Runs the step on a project opened afresh from `data` (else from the
  // start), copying the data folder after each save of the scene file into
  // `copies`.
  const auto run = [&](const std::optional<BPath>& data, const BPath& copies) {
    fs::remove_all(copies);
    fs::remove_all(batch.getDataFolder());
    if (data) {
      fs::copy(*data, batch.getDataFolder(), fs::copy_options::recursive);
      *batch.scene = Scene();
    }
    const auto sink = std::make_shared<CopyAfterSceneSaves>(sceneFile, sceneStepsClaimFile(batch), copies);
    setLogSink(sink);
    const bool ran = batch.doStructureFromMotion();
    setLogSink(nullptr);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(sink->lines().filter("ERROR").isEmpty());
    return sink->copies();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    batch.options.output.output_interval = c.outputInterval;
    useSurvey(*c.survey);
    const std::vector<BPath> saves = run(std::nullopt, path("first"));
    const std::string uninterrupted = fileBytes(sceneFile);
    ASSERT_TRUE(sceneFileIsComplete());
    // The first save inside a round whose scene file had a state of its own.
    size_t k = 1;
    while (k < saves.size() && !(fs::exists(saves[k] / stateFile.filename()) &&
                                 fs::exists(saves[k - 1] / stateFile.filename())))
      ++k;
    ASSERT_LT(k, saves.size());

    // Killed in save k before its scene's rename: its state, the scene before.
    const BPath killed = path("killed");
    fs::remove_all(killed);
    fs::copy(saves[k], killed, fs::copy_options::recursive);
    fs::copy_file(saves[k - 1] / sceneFile.filename(), killed / sceneFile.filename(),
                  fs::copy_options::overwrite_existing);
    // The resume, killed the same way in its first save.
    const std::vector<BPath> resumed = run(killed, path("second"));
    ASSERT_FALSE(resumed.empty());
    const BPath killedAgain = path("killed again");
    fs::remove_all(killedAgain);
    fs::copy(resumed[0], killedAgain, fs::copy_options::recursive);
    fs::copy_file(killed / sceneFile.filename(), killedAgain / sceneFile.filename(),
                  fs::copy_options::overwrite_existing);

    fs::remove_all(batch.getDataFolder());
    fs::copy(killedAgain, batch.getDataFolder(), fs::copy_options::recursive);
    *batch.scene = Scene();
    LogCapture log;
    ASSERT_TRUE(batch.doStructureFromMotion());
    EXPECT_TRUE(log.containsPart("the run goes on in that round"));
    EXPECT_FALSE(log.containsPart("not estimated"));
    EXPECT_TRUE(fileBytes(sceneFile) == uninterrupted);
    EXPECT_FALSE(fs::exists(stateFile));
  }
}

// A run killed after it put its finished scene in place, before it removed
// the round state of its last save inside a round: the state goes once the
// finished scene is read, when the project is opened or the step reads it.
TEST_F(StructureFromMotionStep, AFinishedSceneKeepsNoRoundStateBesideIt) {
  const SyntheticScene survey = makeSyntheticScene(withTypicalNoise(flightBlockOptions(1, 10)));
  batch.options.logging.log_pnp_ransac_data = false;
  batch.options.output.output_interval = 2;
  useSurvey(survey);
  const BPath sceneFile = batch.getSceneFile(), stateFile = sfmRoundStateFile(sceneFile);
  const auto sink = std::make_shared<CopyAfterSceneSaves>(sceneFile, sceneStepsClaimFile(batch), path("copies"));
  setLogSink(sink);
  ASSERT_TRUE(batch.doStructureFromMotion());
  setLogSink(nullptr);
  const std::string finished = fileBytes(sceneFile);
  BPath lastInRound;
  for (const BPath& copy : sink->copies())
    if (fs::exists(copy / stateFile.filename())) lastInRound = copy;
  ASSERT_FALSE(lastInRound.empty());

  struct Case { const char* what; std::function<bool()> read; };
  const Case cases[] = {
      {"the project opened", [&] { return batch.loadProjectData(); }},
      {"the step run on a project opened afresh", [&] {
         *batch.scene = Scene();
         return batch.doStructureFromMotion();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(batch.getDataFolder());
    fs::copy(lastInRound, batch.getDataFolder(), fs::copy_options::recursive);
    std::ofstream(sceneFile, std::ios::binary | std::ios::trunc) << finished;
    ASSERT_TRUE(fs::exists(stateFile));
    LogCapture log;
    ASSERT_TRUE(c.read());
    EXPECT_FALSE(fs::exists(stateFile));
    EXPECT_TRUE(fileBytes(sceneFile) == finished);
    EXPECT_TRUE(log.lines().filter("WARN").isEmpty()) << log.lines().join("\n").toStdString();
    EXPECT_TRUE(log.lines().filter("ERROR").isEmpty());
  }
}

// A round state that does not name the scene file's bytes, or that cannot
// be read, is not used: the run goes on from the saved scene as from a
// round's start (a damaged one told at WARN), and ends as today.
TEST_F(StructureFromMotionStep, ARoundStateOfOtherBytesOrDamagedIsNotUsed) {
  const SyntheticScene survey = makeSyntheticScene(withTypicalNoise(flightBlockOptions(1, 10)));
  batch.options.logging.log_pnp_ransac_data = false;
  batch.options.output.output_interval = 2;
  struct Case {
    const char* what;
    std::function<void(const BPath& stateFile)> change;
    bool warned;
  };
  const Case cases[] = {
      {"another scene's", [](const BPath& file) {
         std::string text = fileBytes(file);
         text.replace(text.find("scene: ") + 7, 16, "0123456789abcdef");
         std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
       }, false},
      {"cut short", [](const BPath& file) {
         const std::string text = fileBytes(file);
         std::ofstream(file, std::ios::binary | std::ios::trunc) << text.substr(0, text.find("random sequence"));
       }, true},
      {"not a number", [](const BPath& file) {
         std::string text = fileBytes(file);
         text.replace(text.find("round start cameras: ") + 21, 1, "x");
         std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(batch.getDataFolder());
    useSurvey(survey);
    {
      // Stopped at the save of the fourth photo: cancelled inside its
      // addition, the round goes on from the scene file's save.
      const BPath copies = path("copies");
      fs::remove_all(copies);
      const auto sink =
          std::make_shared<CopyAfterSceneSaves>(batch.getSceneFile(), sceneStepsClaimFile(batch), copies);
      setLogSink(sink);
      ASSERT_TRUE(batch.doStructureFromMotion());
      setLogSink(nullptr);
      ASSERT_GE(sink->copies().size(), 2u);
      fs::remove_all(batch.getDataFolder());
      fs::copy(sink->copies()[1], batch.getDataFolder(), fs::copy_options::recursive);
    }
    const BPath stateFile = sfmRoundStateFile(batch.getSceneFile());
    ASSERT_TRUE(fs::exists(stateFile));
    c.change(stateFile);
    *batch.scene = Scene();
    LogCapture log;
    ASSERT_TRUE(batch.doStructureFromMotion());
    EXPECT_FALSE(log.containsPart("goes on in that round"));
    EXPECT_EQ(log.containsPart(QString::fromStdString("WARN - The round state " + quotedPathForLog(stateFile) +
                                                      " cannot be read (")),
              c.warned);
    EXPECT_FALSE(log.containsPart("ERROR"));
    EXPECT_TRUE(sceneFileIsComplete());
    EXPECT_FALSE(fs::exists(stateFile));
  }
}

// A scene saved inside a round (the periodic saves of the bootstrap
// additions) and resumed without its round state (removed, empty, damaged,
// or naming other bytes because the scene was edited since) goes on from
// the saved cameras with other draws than the uninterrupted run, and still
// places every photo that run places; a state that cannot be read is told
// at WARN. In the valley arc whose fifth photo is barely resected, the
// uninterrupted run's draws place it after the fourth and a new round's
// draws do not: a resume that ended there would mark four photos done.
// One test per run: each resumes a whole run's saves several times.
enum class ResumeSurvey { ValleyArc, ObliqueArc, Block };
struct ResumeWithoutStateCase {
  const char* name;
  bool (Batch::*slot)();
  ResumeSurvey survey;
  int outputInterval;
  // Saves resumed after every change; the later ones after one change
  // each, in turn.
  size_t savesWithEveryChange;
  // Only the resumes after this change (its index; -1: all), so that the
  // long runs are shared out among tests.
  int onlyChange;
};
const ResumeWithoutStateCase resumeWithoutStateCases[] = {
    {"FullValleyArcEvery3StateRemoved", &Batch::doStructureFromMotion, ResumeSurvey::ValleyArc, 3, 2, 0},
    {"FullValleyArcEvery3StateEmpty", &Batch::doStructureFromMotion, ResumeSurvey::ValleyArc, 3, 2, 1},
    {"FullValleyArcEvery3StateDamaged", &Batch::doStructureFromMotion, ResumeSurvey::ValleyArc, 3, 2, 2},
    {"FullValleyArcEvery3SceneEdited", &Batch::doStructureFromMotion, ResumeSurvey::ValleyArc, 3, 2, 3},
    {"MinimalValleyArcEvery3StateRemoved", &Batch::doStructureFromMotionMinimal, ResumeSurvey::ValleyArc, 3, 2, 0},
    {"MinimalValleyArcEvery3StateEmpty", &Batch::doStructureFromMotionMinimal, ResumeSurvey::ValleyArc, 3, 2, 1},
    {"MinimalValleyArcEvery3StateDamaged", &Batch::doStructureFromMotionMinimal, ResumeSurvey::ValleyArc, 3, 2, 2},
    {"MinimalValleyArcEvery3SceneEdited", &Batch::doStructureFromMotionMinimal, ResumeSurvey::ValleyArc, 3, 2, 3},
    {"FullObliqueArcEvery5", &Batch::doStructureFromMotion, ResumeSurvey::ObliqueArc, 5, 0, -1},
    {"MinimalObliqueArcEvery2", &Batch::doStructureFromMotionMinimal, ResumeSurvey::ObliqueArc, 2, 0, -1},
    {"FullBlockEvery2", &Batch::doStructureFromMotion, ResumeSurvey::Block, 2, 0, -1},
};
void PrintTo(const ResumeWithoutStateCase& c, std::ostream* out) { *out << c.name; }

class ResumeWithoutRoundState : public StructureFromMotionStep,
                                public ::testing::WithParamInterface<ResumeWithoutStateCase> {
 protected:
  static SyntheticScene makeSurvey(ResumeSurvey survey) {
    switch (survey) {
      case ResumeSurvey::ValleyArc: {
        SyntheticSceneOptions sparseValley = obliqueArcOptions();
        sparseValley.arcValleyPointShare = 0.012;
        sparseValley.seed = 5;
        return makeSyntheticScene(withTypicalNoise(sparseValley));
      }
      case ResumeSurvey::ObliqueArc:
        return makeSyntheticScene(withTypicalNoise(obliqueArcOptions()));
      case ResumeSurvey::Block:
        break;
    }
    return makeSyntheticScene(withTypicalNoise(flightBlockOptions(1, 10)));
  }
};

TEST_P(ResumeWithoutRoundState, PlacesEveryPhoto) {
  const ResumeWithoutStateCase& c = GetParam();
  const SyntheticScene survey = makeSurvey(c.survey);

  struct Change {
    const char* what;
    std::function<void(const BPath& sceneFile, const BPath& stateFile)> apply;
    bool warned;
  };
  const Change changes[] = {
      {"state removed", [](const BPath&, const BPath& state) { fs::remove(state); }, false},
      {"state empty", [](const BPath&, const BPath& state) { std::ofstream(state, std::ios::trunc); }, true},
      {"state damaged", [](const BPath&, const BPath& state) {
         std::string text = fileBytes(state);
         text.replace(text.find("round start cameras: ") + 21, 1, "x");
         std::ofstream(state, std::ios::binary | std::ios::trunc) << text;
       }, true},
      {"scene edited since", [this](const BPath& scene, const BPath&) {
         // A tie point's colour: the geometry stays, the bytes do not.
         Scene edited;
         ASSERT_TRUE(edited.load(scene, batch.getImagesFolder(), batch.projectFolder));
         ASSERT_FALSE(edited.tiePoints().empty());
         edited.tiePoints()[0].colour[0] ^= 1;
         ASSERT_TRUE(edited.save(scene));
       }, false},
  };
  batch.options.logging.log_pnp_ransac_data = false;  // the default the fixture changes
  batch.options.output.output_interval = c.outputInterval;
  const BPath copies = path("copies");
  useSurvey(survey);
  const auto sink = std::make_shared<CopyAfterSceneSaves>(batch.getSceneFile(), sceneStepsClaimFile(batch), copies);
  setLogSink(sink);
  const bool ran = (batch.*c.slot)();
  setLogSink(nullptr);
  ASSERT_TRUE(ran);
  const size_t registered = batch.scene->getNumRegisteredCameras();
  EXPECT_EQ(registered, survey.startingScene.cameras().size());

  size_t resumed = 0, insideARound = 0;
  for (const BPath& copy : sink->copies()) {
    const BPath stateFile = sfmRoundStateFile(batch.getSceneFile());
    if (!fs::exists(copy / stateFile.filename())) continue;  // saved between rounds
    const size_t turn = insideARound++;
    for (const Change& change : changes) {
      if (turn >= c.savesWithEveryChange && &change != &changes[turn % std::size(changes)]) continue;
      if (c.onlyChange >= 0 && &change != &changes[c.onlyChange]) continue;
      SCOPED_TRACE(copy.filename().string() + ", " + change.what);
      fs::remove_all(batch.getDataFolder());
      fs::copy(copy, batch.getDataFolder(), fs::copy_options::recursive);
      change.apply(batch.getSceneFile(), stateFile);
      *batch.scene = Scene();  // opened afresh
      LogCapture log;
      ASSERT_TRUE((batch.*c.slot)());
      EXPECT_FALSE(log.containsPart("goes on in that round"));
      EXPECT_EQ(log.containsPart(QString::fromStdString("WARN - The round state " + quotedPathForLog(stateFile) +
                                                        " cannot be read (")),
                change.warned);
      EXPECT_FALSE(log.containsPart("not estimated"));
      EXPECT_FALSE(log.containsPart("ERROR"));
      EXPECT_EQ(batch.scene->getNumRegisteredCameras(), registered);
      EXPECT_TRUE(sceneFileIsComplete());
      ++resumed;
    }
  }
  EXPECT_GE(insideARound, 2u);
  // Every save inside a round is resumed; with one change, at least the
  // saves resumed after every change are.
  EXPECT_GE(resumed, c.onlyChange < 0 ? insideARound : std::min(insideARound, c.savesWithEveryChange));
}

INSTANTIATE_TEST_SUITE_P(StructureFromMotionStep, ResumeWithoutRoundState,
                         ::testing::ValuesIn(resumeWithoutStateCases),
                         [](const ::testing::TestParamInfo<ResumeWithoutStateCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(StructureFromMotionStep, TheEmptyStepChangesNothing) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  useSurveySolvedFor(survey, [](size_t i) { return i < 2; });
  ASSERT_TRUE(batch.saveScene(path("before.MivuScene")));
  EXPECT_TRUE(batch.doStructureFromMotion2());
  EXPECT_EQ(controller.deleteCalls, 1);
  EXPECT_FALSE(batch.isSceneModified());
  ASSERT_TRUE(batch.saveScene(path("after.MivuScene")));
  EXPECT_EQ(fileBytes(path("after.MivuScene")), fileBytes(path("before.MivuScene")));
  EXPECT_EQ(host.sideBarStates, (std::vector<int>{0, 2}));
  EXPECT_EQ(host.quittingChecks, 1);
}

TEST_F(StructureFromMotionStep, TheChainStopsAtDoneWork) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  useSurvey(survey);
  *batch.scene = survey.trueScene;  // sfm done
  batch.matchingDone = true;
  LogCapture log;
  EXPECT_TRUE(batch.runSfmSteps(true));
  EXPECT_EQ(controller.deleteCalls, 0);
  EXPECT_FALSE(log.containsPart("Scene is not Empty"));
  EXPECT_TRUE(host.sideBarStates.empty());

  // Without structure from motion the chain ends after matching.
  batch.scene->setSfmDone(false);
  EXPECT_TRUE(batch.runSfmSteps(false));
  EXPECT_EQ(controller.deleteCalls, 0);

  // The chain runs structure from motion when the scene is not done.
  useSurvey(survey);
  EXPECT_TRUE(batch.runSfmSteps(true));
  EXPECT_EQ(controller.deleteCalls, 1);
  EXPECT_TRUE(batch.scene->isSfmDone());
}

TEST_F(StructureFromMotionStep, TheChainStopsAfterACancelledOrRefusedDetection) {
  // One photo to detect, on one detection thread that a task already on the
  // pool holds until the process has been cancelled.
  ScopedSystemInfoOverride machine(std::uint64_t(0), 1u);
  SceneCamera camera;
  camera.imagePath = "a.png";
  camera.imageWidth = 64;
  camera.imageHeight = 48;
  batch.scene->cameras().push_back(camera);
  fs::create_directories(batch.getImagesFolder());
  cv::Mat photo(48, 64, CV_8UC3);
  cv::randu(photo, 0, 256);
  ASSERT_TRUE(cv::imwrite((batch.getImagesFolder() / "a.png").string(), photo));
  batch.featuresInMemory = false;

  HeldWorkers held(controller.backgroundWorkerPool(), 1);
  controller.atNextWait = [&held](BackgroundProcess& process) {
    process.cancel();
    held.release();
  };
  {
    LogCapture log;
    EXPECT_FALSE(batch.runSfmSteps(true));
    EXPECT_TRUE(log.contains("INFO - doFeatureDetection"));
    // Matching was not tried: it would ask for the detection first.
    EXPECT_FALSE(log.containsPart("Need to do feature detection first"));
    EXPECT_FALSE(log.containsPart("Scene is not Empty"));
  }

  controller.holdBackgroundProcess(new BackgroundProcess);
  {
    LogCapture log;
    EXPECT_FALSE(batch.runSfmSteps(true));
    EXPECT_EQ(log.lines().filter("Another background process is already running").size(), 1);
  }
  controller.deleteBackgroundProcess(true);
}

// The step on a noisy block (0.5 px, 20 % wrong matches, distractors, GPS
// within 0.5 m) with the default options: every camera registered, the
// centres in the project's frame near the truth without any alignment by the
// test, the scene saved complete and its original written.
TEST_F(StructureFromMotionStep, ANoisyBlockIsRegisteredInItsGpsFrame) {
  SyntheticSceneOptions options = withTypicalNoise(flightBlockOptions(3, 10));
  options.gpsNoiseM = 0.5;
  const SyntheticScene survey = makeSyntheticScene(options);
  // The fixture: the true centres fitted onto the GPS positions meet the bar.
  ASSERT_LT(gpsAlignedTruthErrors(survey).rmsM, 0.75);

  useSurvey(survey);
  ASSERT_TRUE(batch.doStructureFromMotion());
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 30u);
  const ReprojectionFigures figures = reprojectionFigures(*batch.scene, survey, SfmOptions().inlier_threshold);
  const CentreErrors inFrame = centreErrorsInFrame(*batch.scene, survey);
  std::printf("mean %.4f px, inlier rms %.4f px | centres in the frame: rms %.4f m, worst %.4f m\n", figures.meanPx,
              figures.inlierRmsPx, inFrame.rmsM, inFrame.worstM);
  EXPECT_LT(figures.meanPx, 1.0);
  EXPECT_LT(inFrame.rmsM, 0.75);
  EXPECT_TRUE(sceneFileIsComplete());
  EXPECT_TRUE(fs::is_regular_file(batch.getOriginalSceneFile()));
  const SfmPhaseSeconds& phases = batch.sfmPhaseSeconds;
  EXPECT_GT(phases.initialPairSeconds, 0.0);
  EXPECT_GT(phases.growthSeconds, 0.0);
  EXPECT_GT(phases.refinementSeconds, 0.0);
  // One snapshot: the growth passed the checkpoint 23 at exactly 23 cameras.
  std::vector<std::string> dataFiles;
  for (const auto& entry : fs::directory_iterator(batch.getDataFolder())) dataFiles.push_back(entry.path().filename());
  std::sort(dataFiles.begin(), dataFiles.end());
  EXPECT_EQ(dataFiles, (std::vector<std::string>{"0023_Scene.MivuScene", "Scene.MivuScene", "SceneOriginal.MivuScene"}));
}

}  // namespace
