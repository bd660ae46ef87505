#include "batch/SceneStepsClaim.h"

#include "SfmFixtures.h"
#include "batch/ProductClaim.h"
#include "core/LogPath.h"
#include "core/ProcessClaim.h"
#include "core/StringConversions.h"
#include "core/testing/ClaimLinkTargets.h"
#include "core/testing/FullDisk.h"
#include "core/testing/LogCapture.h"
#include "core/testing/WaitUntil.h"
#include "core/widgets/BackgroundProcess.h"


#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

class SceneStepsClaimTest : public SfmBatchTest {
 protected:
  SceneStepsClaimTest() { sceneStepsClaimPoll() = std::chrono::milliseconds(20); }
  ~SceneStepsClaimTest() override { sceneStepsClaimPoll() = std::chrono::milliseconds(1000); }

  BPath claimFile() const { return sceneStepsClaimFile(batch); }
  void claimAs(const std::string& host, long long pid, const std::string& start) {
    fs::create_directories(claimFile().parent_path());
    std::ofstream(claimFile(), std::ios::binary)
        << "host " << host << "\r\npid " << pid << "\r\nstart " << start << "\r\n";
  }
  bool namesThisProcess() const {
    const std::optional<ProcessClaimOwner> owner = readProcessClaim(claimFile());
    const ProcessClaimOwner self = thisProcessClaimOwner();
    return owner && owner->host == self.host && owner->pid == self.pid && owner->start == self.start;
  }
  // Runs `action` on a thread of its own once `condition` holds (a minute
  // at most), while the GUI thread waits in the step.
  std::thread whenTrue(std::function<bool()> condition, std::function<void()> action) {
    return std::thread([condition, action] {
      waitUntil(condition);
      action();
    });
  }
};

const char* const kWork = "The steps up to the saved scene (features, matching, structure from motion): ";

// A free claim is taken at once, silently and without a process; a claim of
// a process of this host that ended is taken over; either is released when
// the step ends.
TEST_F(SceneStepsClaimTest, AFreeOrAbandonedClaimIsTakenAtOnceAndReleasedAfterTheStep) {
  const ProcessClaimOwner self = thisProcessClaimOwner();
  struct Case {
    const char* name;
    bool abandoned;  // a claim of an ended process of this host is there first
  };
  for (const Case& c : {Case{"free, in a project without data folder", false}, Case{"abandoned", true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(batch.getDataFolder());
    if (c.abandoned) claimAs(self.host, self.pid, self.start + "9");
    LogCapture log;
    {
      SceneStepsClaim claim(batch);
      ASSERT_TRUE(claim.acquire("Sfm (Step 3/3)"));
      EXPECT_FALSE(claim.waited());
      EXPECT_TRUE(namesThisProcess());
    }
    EXPECT_FALSE(fs::exists(claimFile()));
    EXPECT_EQ(controller.deleteCalls, 0);  // no process
    if (c.abandoned) {
      ASSERT_EQ(log.lines().size(), 1);
      EXPECT_EQ(log.lines()[0].toStdString(), "INFO - Taking over the claim of ended process " +
                                                  std::to_string(self.pid) + " on " + quotedPathForLog(claimFile()));
    } else {
      EXPECT_TRUE(log.lines().isEmpty());
    }
  }
}

// A run killed while it made a claim left the private file it writes the
// claim in first: the next claim in that folder removes it when its process
// has ended, and keeps one of a run at work; so do the claims on products.
TEST_F(SceneStepsClaimTest, PrivateClaimFilesOfEndedRunsAreRemovedByTheNextClaim) {
  struct Case {
    const char* what;
    BPath claimFile;
    std::function<bool()> acquireWithoutWait;  // the claim taken and released
  };
  const BPath mosaicClaim = batch.getResultsFolder() / "Mosaic.started";
  const Case cases[] = {
      {"the steps up to the saved scene", sceneStepsClaimFile(batch),
       [&] {
         SceneStepsClaim claim(batch);
         return claim.acquire("Sfm (Step 3/3)") && !claim.waited();
       }},
      {"a product", mosaicClaim,
       [&] {
         ProductClaim claim(mosaicClaim, "The mosaic", "make it");
         return claim.acquire("Stiching Mosaic 3/3") && !claim.waited();
       }},
  };
  const ProcessClaimOwner self = thisProcessClaimOwner();
  const std::string pid = std::to_string(self.pid);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BPath folder = c.claimFile.parent_path();
    fs::create_directories(folder);
    const std::string privateName = "." + pathToString(c.claimFile.filename()) + ".claim" + pid;
    const BPath left = folder / (privateName + "_0");
    const BPath atWork = folder / (privateName + "_1");
    std::ofstream(left, std::ios::binary) << "host " << self.host << "\r\npid " << pid << "\r\nstart " << self.start
                                          << "9\r\n";
    std::ofstream(atWork, std::ios::binary) << "host " << self.host << "\r\npid " << pid << "\r\nstart "
                                            << self.start << "\r\n";
    LogCapture log;
    EXPECT_TRUE(c.acquireWithoutWait());
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(atWork));
    EXPECT_FALSE(fs::exists(c.claimFile));
    EXPECT_EQ(log.lines().join("\n").toStdString(),
              "INFO - Removing " + quotedPathForLog(left) + ": left by ended process " + pid);
    fs::remove(atWork);
  }
}

// A claim of another host is kept and waited for in a background process,
// naming the host and the claim file once; deleting the file lets this run
// take it.
TEST_F(SceneStepsClaimTest, AnotherHostsClaimIsWaitedForUntilItsFileIsDeleted) {
  claimAs("other-host", 4242, "boot 7");
  LogCapture log;
  const QString warning = QString("WARN - ") + kWork + "held by host other-host, process 4242, since ";
  std::thread remover = whenTrue([&] { return log.containsPart(warning); }, [&] { fs::remove(claimFile()); });
  {
    SceneStepsClaim claim(batch);
    EXPECT_TRUE(claim.acquire("Sfm (Step 3/3)"));
    EXPECT_TRUE(claim.waited());
    EXPECT_TRUE(namesThisProcess());
  }
  remover.join();
  EXPECT_FALSE(fs::exists(claimFile()));
  EXPECT_EQ(controller.deleteCalls, 1);  // the wait's process
  const QStringList warnings = log.lines().filter(warning);
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].contains(QString::fromStdString("(claim file " + quotedPathForLog(claimFile()) + ")")));
  EXPECT_TRUE(warnings[0].endsWith("If that run has ended, deleting that file lets this run do them"));
}

// A wait for a live run ends with Cancel: the step is not run, the other
// run's claim stays.
TEST_F(SceneStepsClaimTest, CancelEndsTheWaitAndLeavesTheClaim) {
  const ProcessClaimOwner self = thisProcessClaimOwner();
  claimAs(self.host, self.pid, self.start);  // this process stands for a live run
  const std::string held = readFileText(claimFile());
  LogCapture log;
  controller.atNextWait = [](BackgroundProcess& process) { process.cancel(); };
  useSurvey(makeSyntheticScene(smallSceneOptions(3)));
  EXPECT_FALSE(batch.doStructureFromMotion());
  EXPECT_EQ(readFileText(claimFile()), held);
  EXPECT_FALSE(log.containsPart("Scene is not Empty"));
  EXPECT_FALSE(fs::exists(batch.getSceneFile()));
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 0u);
}

// A claim that cannot be made (a full disk) fails the step with an ERROR,
// before anything of it runs.
TEST_F(SceneStepsClaimTest, AClaimThatCannotBeMadeFailsTheStep) {
  useSurvey(makeSyntheticScene(smallSceneOptions(3)));
  fs::create_directories(batch.getDataFolder());
  LogCapture log;
  bool result = true;
  {
    FullDisk full;
    ASSERT_TRUE(full.active());
    result = batch.doStructureFromMotion();
  }
  EXPECT_FALSE(result);
  EXPECT_TRUE(log.containsPart(QString::fromStdString("ERROR - Can not write the claim " +
                                                      quotedPathForLog(claimFile()))));
  EXPECT_FALSE(fs::exists(claimFile()));
  EXPECT_EQ(controller.deleteCalls, 0);
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 0u);
}

// A link under the claim's name is no claim: taking the claim fails at once
// with the ERROR and leaves the link, instead of running into it for ever (a
// link to nothing) or waiting for the run of the claim it points at.
TEST_F(SceneStepsClaimTest, ALinkUnderTheClaimNameFailsTheStep) {
  const std::vector<ClaimLinkTarget> cases = claimLinkTargets(path("none.txt"), path("live claim.txt"));
  fs::create_directories(claimFile().parent_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(claimFile());
    fs::create_symlink(c.target, claimFile());
    LogCapture log;
    std::atomic<bool> returned{false};
    // Frees the name should the claim look at it for ever (a minute), so
    // that the test ends.
    std::thread rescuer = whenTrue([&] { return returned.load(); }, [&] {
      if (!returned) fs::remove(claimFile());
    });
    bool acquired = true;
    {
      SceneStepsClaim claim(batch);
      acquired = claim.acquire("Sfm (Step 3/3)");
    }
    returned = true;
    rescuer.join();
    EXPECT_FALSE(acquired);
    EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Can not use the claim " + quotedPathForLog(claimFile()) +
                                                    ": not a regular file (a symbolic link); delete it to free the "
                                                    "work")));
    EXPECT_TRUE(fs::is_symlink(claimFile()));
  }
}

// The step waits while another run holds the claim; that run saves its
// finished scene and ends: this run reads that scene and goes on from it
// (no reconstruction of its own), and its later saves keep it.
TEST_F(SceneStepsClaimTest, StructureFromMotionGoesOnFromTheSceneAnotherRunSaved) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(6));
  useSurvey(survey);
  ASSERT_TRUE(batch.saveScene());  // as the project was opened: no camera estimated

  // The other run's result: the true scene, finished.
  Scene theirs = survey.trueScene;
  theirs.setSfmDone(true);
  const BPath theirsFile = path("theirs.MivuScene");
  ASSERT_TRUE(theirs.save(theirsFile));

  claimAs("other-host", 4242, "boot 7");
  LogCapture log;
  std::thread otherRun = whenTrue([&] { return log.containsPart(QString("WARN - ") + kWork); }, [&] {
    fs::rename(theirsFile, batch.getSceneFile());
    fs::remove(claimFile());
  });
  const bool result = batch.doStructureFromMotion();
  otherRun.join();
  EXPECT_TRUE(result);
  EXPECT_TRUE(log.contains(QString::fromStdString("INFO - Reading the scene " + quotedPathForLog(batch.getSceneFile()) +
                                                  " that another run saved")));
  EXPECT_EQ(controller.deleteCalls, 1);  // the wait's process; no reconstruction
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), survey.trueScene.cameras().size());
  EXPECT_TRUE(batch.scene->isSfmDone());
  for (size_t i = 0; i < survey.trueScene.cameras().size(); ++i)
    EXPECT_TRUE(batch.scene->getCameraCentre(int(i)).isApprox(survey.trueScene.getCameraCentre(int(i)))) << i;
  EXPECT_TRUE(fs::exists(batch.getOriginalSceneFile()));
  EXPECT_FALSE(fs::exists(claimFile()));

  // This run's own saves are no other run's: the step, run again, does not
  // read the file again.
  log.clear();
  ASSERT_TRUE(batch.saveScene());
  EXPECT_TRUE(batch.doStructureFromMotion());
  EXPECT_FALSE(log.containsPart("that another run saved"));
}

}  // namespace
