// Fitting a reconstruction onto its navigation log (the cameras' GPS
// positions) on the 30- and 200-camera survey blocks with typical noise
// (2 m GPS noise per axis).
//
//   navigation_alignment [small=30] [large=200] [runs=21] [grow=2]
//
// Per block:
// - the fixture: the true centres aligned onto the GPS positions (what the
//   GPS noise alone leaves, metres RMS and worst);
// - the alignment alone, like with like: the true scene moved by a known
//   similarity, then Scene::alignSceneToNavigationLog (pairs, outlier step,
//   weighted fit, applied to cameras and tie points) against Eigen's umeyama
//   on the same pairs applied the same way; median seconds and the centres'
//   RMS error in the GPS frame;
// - with grow=2 for both blocks (grow=1 the small one, 0 none), the
//   reconstruction grown from nothing in the batch's order, from the offset
//   that setOffsetFromLocationEstimates gives, aligned to the navigation log
//   around every addition with the 3D GPS terms on once the alignment is
//   usable (the lens kept: metric model): registered cameras, the
//   alignment's total time, the centre errors in the GPS frame with no
//   further alignment and the reprojection figures (mean over all views; RMS
//   per coordinate over the views within 2 px; wrong views).

#include "MedianTime.h"

#include "camera/Transform.h"
#include "core/CalibrationOptions.h"
#include "core/Log.h"
#include "georef/NavigationLogGps.h"
#include "scene/NavigationAlignment.h"
#include "scene/testing/FakeSceneHost.h"
#include "scene/testing/ReconstructionChecks.h"
#include "scene/testing/IncrementalReconstruction.h"
#include "scene/testing/SyntheticScene.h"

#include <Eigen/Geometry>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

SyntheticSceneOptions blockOptions(int cameras) {
  const int strips = cameras <= 30 ? 3 : 10;
  return withTypicalNoise(flightBlockOptions(strips, std::max(2, cameras / strips)));
}

// Eigen's umeyama (unweighted, scale from the variances) on the pairs the
// scene's alignment uses, applied to the scene the same way.
void alignWithUmeyama(Scene& scene) {
  NavigationAlignmentPairs pairs = makeNavigationAlignmentPairs(scene, *scene.createNavigationLogFromCameras());
  removeDistantNavigationPairs(pairs);
  Eigen::Matrix3Xd source(3, pairs.size()), target(3, pairs.size());
  for (size_t k = 0; k < pairs.size(); ++k) {
    source.col(Eigen::Index(k)) = pairs.source[k];
    target.col(Eigen::Index(k)) = pairs.target[k];
  }
  const Eigen::Matrix4d similarity = Eigen::umeyama(source, target, true);
  Transform transform;
  transform.scale = similarity.block<3, 1>(0, 0).norm();
  transform.rotation = similarity.block<3, 3>(0, 0) / transform.scale;
  transform.translation = similarity.block<3, 1>(0, 3);
  scene.applyTransform(transform);
}

void runBlock(int cameras, int runs, bool grow) {
  const SyntheticScene survey = makeSyntheticScene(blockOptions(cameras));
  const CentreErrors fixture = gpsAlignedTruthErrors(survey);
  std::printf("%zu cameras, %zu tie points: GPS noise alone leaves %.3f m RMS, %.3f m worst\n",
              survey.trueScene.cameras().size(), survey.trueScene.tiePoints().size(), fixture.rmsM, fixture.worstM);

  const Scene moved = movedTrueScene(survey);
  Scene ours = moved, theirs = moved;
  const auto [oursSeconds, theirSeconds] = medianSecondsAlternating(
      runs, [&] { ours = moved; }, [&] { ours.alignSceneToNavigationLog(true); }, [&] { theirs = moved; },
      [&] { alignWithUmeyama(theirs); });
  const CentreErrors oursErrors = centreErrorsInFrame(ours, survey);
  const CentreErrors theirErrors = centreErrorsInFrame(theirs, survey);
  std::printf("  alignment of the moved true scene: ours %.3f ms, %.3f m RMS, %.3f m worst | umeyama %.3f ms, %.3f m "
              "RMS, %.3f m worst\n",
              1e3 * oursSeconds, oursErrors.rmsM, oursErrors.worstM, 1e3 * theirSeconds, theirErrors.rmsM,
              theirErrors.worstM);
  if (!grow) return;

  Scene scene = survey.startingScene;
  scene.setOffset(Eigen::Vector3d::Zero());
  scene.setOffsetFromLocationEstimates();
  Configuration config;
  config.logging.log_pnp_ransac_data = true;
  config.calibration.main_model = CalibrationOptions::Metric;
  config.postProcessor.model = CalibrationOptions::Metric;
  const IncrementalResult result = runIncrementalReconstruction(scene, survey.features, *survey.matcher, config);
  const CentreErrors grown = centreErrorsInFrame(scene, survey);
  const ReprojectionFigures reprojection = reprojectionFigures(scene, survey, config.sfm.inlier_threshold);
  std::printf("  grown and refined (%.1f s, %.1f s of it bundle adjustment): %zu registered, aligned in %.3f ms "
              "altogether: %.3f m RMS, %.3f m worst in the GPS frame | reprojection mean %.3f px, RMS per "
              "coordinate %.3f px over the %.1f %% of views within 2 px, %zu of %zu views wrong\n",
              result.seconds.total(), result.seconds.bundleAdjustment, result.registeredCameras,
              1e3 * result.seconds.alignment, grown.rmsM, grown.worstM, reprojection.meanPx,
              reprojection.inlierRmsPx, 100 * reprojection.inlierShare(), reprojection.wrongViews,
              reprojection.views);
}

}  // namespace

int main(int argc, char** argv) {
  const int small = argc > 1 ? std::atoi(argv[1]) : 30;
  const int large = argc > 2 ? std::atoi(argv[2]) : 200;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 21;
  const int grow = argc > 4 ? std::atoi(argv[4]) : 2;
  if (small < 6 || large < 6) {
    std::fprintf(stderr, "block sizes of at least 6 cameras\n");
    return 1;
  }
  // The scene's progress and alignment lines would drown the results.
  currentLogLevel = static_cast<int>(LogLevel::Warn);
  FakeSceneHost host;
  runBlock(small, runs, grow >= 1);
  runBlock(large, runs, grow >= 2);
  return 0;
}
