// A project whose dense cloud was made, closed and opened again through the
// controller: the project file names the file the dense step wrote, so the
// reopened project finds its dense cloud and offers the grid step.
#include "ControllerTestSupport.h"

#include "batch/Batch.h"
#include "batch/DensePointCloud.h"
#include "batch/DensePointCloudRequest.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "layers/LayerUnloaded.h"
#include "pointcloud/PointCloudFileWriters.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class DenseProjectReopening : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
    registerPointCloudFileWriters();
    denseStepRunnerSettings().matcher = PELIMBRA_FAKE_MMVS;
    denseStepRunnerSettings().completionPoll = std::chrono::milliseconds(20);
  }
  void TearDown() override {
    denseStepRunnerSettings() = MvsRunnerSettings();
    ControllerTest::TearDown();
  }
};

}  // namespace

TEST_F(DenseProjectReopening, TheDenseCloudIsThereAfterReopening) {
  struct Case {
    const char* name;
    bool usePatchFile;
    bool useSparse;
    const char* written;  // the dense file the step writes
  };
  const Case cases[] = {
      {"the matcher's PLY files", false, false, "DensePointCloud.ply"},
      {"the matcher's patch files", true, false, "DensePointCloud.patch"},
      {"the sparse points", false, true, "DensePointCloud.ply"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetGlobalsForTests();
    ScriptedPromptService prompts;
    Globals* g = getGlobals();
    AttachedMainWindow window;
    const BPath folder = root() / "projects" / ("p" + std::to_string(++n));

    // A new project with an estimated block of photos.
    ASSERT_TRUE(g->createBatchFolder(folder, BPath()));
    const std::shared_ptr<Batch> batch = g->getCurrentBatch();
    SyntheticSceneOptions block = flightBlockOptions(2, 12);
    block.groundPointsPerPhoto = 60;
    batch->scene = std::make_shared<Scene>(makeSyntheticScene(block).trueScene);
    batch->options.mvs.usePatchFile = c.usePatchFile;
    ASSERT_TRUE(batch->saveScene());

    // The dense dialog accepted as it proposes (its name gets ".patch"),
    // then the dense step.
    prompts.answerDialog<DensePointCloudRequest>([&](DensePointCloudRequest& request) {
      request.answer.useNoiseReduction = false;
      request.answer.useSparse = c.useSparse;
      return true;
    });
    ASSERT_TRUE(batch->doDensePointCloudDialog());
    EXPECT_EQ(batch->options.mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes") / "DensePointCloud.patch");
    LogCapture log;
    ASSERT_TRUE(batch->doDensePointCloud()) << log.lines().join("\n").toStdString();
    const BPath written = folder / "PointCloudsAndMeshes" / c.written;
    ASSERT_TRUE(fs::is_regular_file(written));

    // Exit, then open the project again.
    ASSERT_TRUE(g->closeAll());
    window.calls.clear();
    Batch* reopened = g->openBatchYmlFile(folder / "Project.pelimbra");
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->getDensePointCloudFile(), written);
    EXPECT_TRUE(reopened->densePointCloudFileExists());
    // Stage 4: the dense side bar, whose grid step is open once the dense
    // file exists.
    EXPECT_EQ(reopened->getDenseStage(), 4);
    EXPECT_NE(std::find(window.calls.begin(), window.calls.end(), "setSideBarState 4"), window.calls.end());
    // The dense cloud is listed, to be loaded when asked for.
    const bool listed = std::any_of(g->layers.begin(), g->layers.end(), [&](const std::shared_ptr<Layer>& layer) {
      return dynamic_cast<LayerUnloaded*>(layer.get()) && layer->getFilename() == written;
    });
    EXPECT_TRUE(listed);
    ASSERT_TRUE(g->closeAll());
  }
}
