// The structure-from-motion step on the synthetic flight's matches gives the
// same scene, to the last bit, every time it runs in a session and with any
// number of parallel-for workers.

#include "batch/Batch.h"
#include "batch/testing/ProjectRunner.h"
#include "batch/testing/SharedFlight.h"
#include "core/ParallelFor.h"
#include "core/testing/TempFolderTest.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The parallel-for pool at `threads` workers for its lifetime.
class ParallelForWorkers {
 public:
  explicit ParallelForWorkers(size_t threads) : before_(parallelForPool().size()) {
    parallelForPool().resize(threads);
  }
  ~ParallelForWorkers() { parallelForPool().resize(before_); }
  ParallelForWorkers(const ParallelForWorkers&) = delete;
  ParallelForWorkers& operator=(const ParallelForWorkers&) = delete;

 private:
  size_t before_;
};

struct SfmOutcome {
  std::string sceneFile;  // the saved scene's bytes
  Scene scene;
  size_t views = 0;
  double meanErrorPx = 0;
};

class FlightSfmRepeatability : public TempFolderTest {
 protected:
  // Structure from motion on a copy of the matched project, with the
  // parallel-for pool at `threads` workers.
  void runSfm(const BPath& matched, const std::string& name, size_t threads, SfmOutcome& out) {
    const ParallelForWorkers workers(threads);
    const BPath project = path(name);
    ASSERT_TRUE(copyProjectFolder(matched, project));
    HeadlessProject runner(2);
    std::string error;
    ASSERT_TRUE(runner.open(project, error)) << error;
    ASSERT_TRUE(runner.runChain(nullptr, chainStepIndex("Structure from motion")));
    const Batch& batch = runner.batch();
    out.sceneFile = readFileText(batch.getSceneFile());
    out.scene = *batch.scene;
    out.meanErrorPx = meanReprojectionErrorPx(out.scene, &out.views);
  }
};

// The number of cameras whose pose or estimated flag differs, bit for bit.
size_t differentCameras(const Scene& a, const Scene& b) {
  size_t count = 0;
  for (size_t i = 0; i < a.cameras().size(); ++i) {
    const SceneCamera& ca = a.cameras()[i];
    const SceneCamera& cb = b.cameras()[i];
    count += ca.estimated != cb.estimated || ca.rotation != cb.rotation || ca.translation != cb.translation;
  }
  return count;
}

TEST_F(FlightSfmRepeatability, EveryRunAndWorkerCountGivesTheSameScene) {
  ASSERT_FALSE(sharedFlightProject().empty()) << sharedFlightError();
  const BPath matched = path("matched");
  ASSERT_TRUE(copyProjectFolder(sharedFlightProject(), matched));
  {
    HeadlessProject runner(2);
    std::string error;
    ASSERT_TRUE(runner.open(matched, error)) << error;
    ASSERT_TRUE(runner.runChain(nullptr, chainStepIndex("Feature matching")));
  }

  // Twice on the machine's workers (the second run of the session starts
  // where the first left the random draws), then sequential and on three.
  const size_t machine = parallelForPool().size();
  const size_t workers[] = {machine, machine, 1, 3};
  std::vector<SfmOutcome> outcomes(std::size(workers));
  for (size_t k = 0; k < outcomes.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_NO_FATAL_FAILURE(runSfm(matched, "run" + std::to_string(k), workers[k], outcomes[k]));
  }

  const SfmOutcome& first = outcomes[0];
  ASSERT_FALSE(first.sceneFile.empty());
  EXPECT_EQ(first.scene.getNumEstimatedCameras(), first.scene.cameras().size());
  for (size_t k = 1; k < outcomes.size(); ++k) {
    SCOPED_TRACE("run " + std::to_string(k) + " on " + std::to_string(workers[k]) + " workers");
    const SfmOutcome& other = outcomes[k];
    ASSERT_EQ(other.scene.cameras().size(), first.scene.cameras().size());
    EXPECT_EQ(differentCameras(other.scene, first.scene), 0u);
    EXPECT_EQ(other.scene.tiePoints().size(), first.scene.tiePoints().size());
    EXPECT_EQ(other.views, first.views);
    EXPECT_EQ(other.meanErrorPx, first.meanErrorPx);
    EXPECT_TRUE(other.sceneFile == first.sceneFile) << "the saved scenes differ";
  }
}

}  // namespace
