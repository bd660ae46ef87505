#include "scene/testing/IncrementalReconstruction.h"

#include "camera/Transform.h"
#include "core/testing/LogCapture.h"
#include "scene/testing/FakeSceneHost.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>

namespace {

// The largest distance of a registered centre from its true one after the
// similarity that best maps the first onto the second.
double alignedCentreError(const Scene& scene, const SyntheticScene& survey) {
  std::vector<Eigen::Vector3d> found, truth;
  for (size_t i = 0; i < scene.cameras().size(); ++i) {
    if (!scene.cameras()[i].estimated) continue;
    found.push_back(scene.cameras()[i].getCentre());
    truth.push_back(survey.trueCentres[i]);
  }
  Transform transform;
  transform.compute(found, truth);
  double worst = 0;
  for (size_t i = 0; i < found.size(); ++i) worst = std::max(worst, (transform.apply(found[i]) - truth[i]).norm());
  return worst;
}

double blockExtent(const SyntheticScene& survey) {
  Eigen::Vector3d low = survey.trueCentres.front(), high = low;
  for (const Eigen::Vector3d& centre : survey.trueCentres) {
    low = low.cwiseMin(centre);
    high = high.cwiseMax(centre);
  }
  return (high - low).norm();
}

TEST(IncrementalReconstruction, RegistersEveryCameraOfTheBlock) {
  for (const double wrongShare : {0.0, 0.2}) {
    SCOPED_TRACE(wrongShare);
    SyntheticSceneOptions options = flightBlockOptions(3, 10);
    options.wrongMatchShare = wrongShare;
    const SyntheticScene survey = makeSyntheticScene(options);
    Scene scene = survey.startingScene;
    FakeSceneHost host;
    // The resections refine their poses on all inliers: a four-point
    // sample's pose alone lets the block drift by decimetres.
    LoggingOptions logging;
    logging.log_pnp_ransac_data = true;
    LogCapture log;
    const IncrementalResult result =
        runIncrementalReconstruction(scene, survey.features, *survey.matcher, SfmOptions(), logging);
    EXPECT_TRUE(result.initialPairFound);
    EXPECT_EQ(result.registeredCameras, 30u);
    if (wrongShare == 0) EXPECT_LT(alignedCentreError(scene, survey), 1e-4 * blockExtent(survey));
  }
}

}  // namespace
