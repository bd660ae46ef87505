#include "scene/testing/IncrementalReconstruction.h"

#include "core/testing/LogCapture.h"
#include "scene/testing/FakeSceneHost.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>

namespace {

TEST(IncrementalReconstruction, RegistersEveryCameraOfTheBlock) {
  for (const double wrongShare : {0.0, 0.2}) {
    SCOPED_TRACE(wrongShare);
    SyntheticSceneOptions options = flightBlockOptions(3, 10);
    options.wrongMatchShare = wrongShare;
    const SyntheticScene survey = makeSyntheticScene(options);
    Scene scene = survey.startingScene;
    FakeSceneHost host;
    // The resections refine their poses on all inliers: a four-point
    // sample's pose alone (the first with more than half the matches as
    // inliers within 3 px) lets the block drift by decimetres.
    LoggingOptions logging;
    logging.log_pnp_ransac_data = true;
    LogCapture log;
    const IncrementalResult result =
        runIncrementalReconstruction(scene, survey.features, *survey.matcher, SfmOptions(), logging);
    EXPECT_TRUE(result.initialPairFound);
    EXPECT_EQ(result.registeredCameras, 30u);
    if (wrongShare == 0) {
      EXPECT_LT(alignedCentreErrorM(scene, survey), 1e-4 * cameraBlockExtentM(survey));
    }
  }
}

}  // namespace
