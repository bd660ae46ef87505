// Reconstructing two survey blocks from nothing with the scene's operations
// in the batch's order (initial pair with its acceptance, one camera at a
// time by resection, then several per call, with the bundle adjustments and
// the cleaning in between), to see how the time grows with the number of
// cameras and how accurate the result is.
//
//   incremental_growth [small=30] [large=200] [noisePx=0.5] [wrongMatchShare=0.2] [model=metric]
//
// A block of n cameras is 3 strips of n / 3 cameras up to 30 cameras, else
// 10 strips of n / 10; distractors are 10 % of the features and the GPS
// priors have 2 m of noise per axis. `model` is the calibration model of
// every adjustment that may refine the lens ("metric" keeps the true lens the
// blocks start from; "radial" is the batch's default).
//
// Prints per block the registered cameras, the accuracy (mean reprojection
// error over all views, RMS per coordinate over the views within the 2 px
// inlier threshold, wrong views, the RMS and largest centre errors after a
// similarity alignment onto the true centres and onto the GPS positions),
// the seconds per growth stage (matching into tie points, initial pair,
// resection, triangulation, cleaning, navigation-log alignment; a nested
// stage counts only as itself)
// and, apart, the bundle adjustment (runs, iterations, seconds); then the
// large / small ratios. Target: the growth (cleaning included) grows no
// faster than about n log n (at most 15x from 30 to 200 cameras; n log n
// gives about 10x, n^2 44x).

#include "core/CalibrationOptions.h"
#include "core/Log.h"
#include "scene/testing/FakeSceneHost.h"
#include "scene/testing/IncrementalReconstruction.h"
#include "scene/testing/ReconstructionChecks.h"
#include "scene/testing/SyntheticScene.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

struct BlockRun {
  int cameras = 0;
  IncrementalResult result;
  ReprojectionFigures figures;
  CentreErrors onTruth, onGps;
  double extentM = 0;
};

BlockRun runBlock(int cameras, double noisePx, double wrongShare, CalibrationOptions::CalibrationModel model) {
  const int strips = cameras <= 30 ? 3 : 10;
  SyntheticSceneOptions options = withTypicalNoise(flightBlockOptions(strips, std::max(2, cameras / strips)));
  options.noisePx = noisePx;
  options.wrongMatchShare = wrongShare;
  const SyntheticScene survey = makeSyntheticScene(options);
  Scene scene = survey.startingScene;
  BlockRun run;
  run.cameras = int(scene.cameras().size());
  Configuration config;
  // The resections refine their poses on all inliers, as the tests do.
  config.logging.log_pnp_ransac_data = true;
  config.calibration.main_model = model;
  config.postProcessor.model = model;
  run.result = runIncrementalReconstruction(scene, survey.features, *survey.matcher, config);
  run.figures = reprojectionFigures(scene, survey, config.sfm.inlier_threshold);
  run.onTruth = alignedCentreErrors(scene, survey.trueCentres, survey.trueCentres);
  run.onGps = alignedCentreErrors(scene, knownLocations(survey.startingScene), survey.trueCentres);
  run.extentM = cameraBlockExtentM(survey);
  return run;
}

void print(const BlockRun& run) {
  const IncrementalStageSeconds& s = run.result.seconds;
  const ReprojectionFigures& f = run.figures;
  std::printf("%3d cameras: %3zu registered | mean error %.3f px, inlier RMS %.3f px per coordinate, %zu of %zu views "
              "wrong | centres on truth RMS %.3f m (worst %.3f), on GPS RMS %.3f m (worst %.3f) of %.0f m extent\n",
              run.cameras, run.result.registeredCameras, f.meanPx, f.inlierRmsPx, f.wrongViews, f.views,
              run.onTruth.rmsM, run.onTruth.worstM, run.onGps.rmsM, run.onGps.worstM, run.extentM);
  std::printf("    growth: tie points %7.3f s, initial pair %6.3f s, resection %7.3f s, triangulation %6.3f s, cleaning "
              "%6.3f s, alignment %6.3f s, total %7.3f s | bundle adjustment: %zu runs, %zu iterations, %7.3f s\n",
              s.tiePointMatching, s.initialPair, s.resection, s.triangulation, s.cleaning, s.alignment, s.growth(),
              run.result.bundleRuns, run.result.bundleIterations, s.bundleAdjustment);
}

double ratio(double large, double small) { return small > 0 ? large / small : 0; }

}  // namespace

int main(int argc, char** argv) {
  const int small = argc > 1 ? std::atoi(argv[1]) : 30;
  const int large = argc > 2 ? std::atoi(argv[2]) : 200;
  const double noisePx = argc > 3 ? std::atof(argv[3]) : 0.5;
  const double wrongShare = argc > 4 ? std::atof(argv[4]) : 0.2;
  const CalibrationOptions::CalibrationModel model =
      argc > 5 ? parseCalibrationModel(argv[5]) : CalibrationOptions::Metric;
  if (small < 6 || large < 6) {
    std::fprintf(stderr, "block sizes of at least 6 cameras\n");
    return 1;
  }
  // The scene's progress lines would drown the results.
  currentLogLevel = static_cast<int>(LogLevel::Warn);
  FakeSceneHost host;
  std::printf("%.2f px noise, %.0f %% wrong matches, calibration model %s\n", noisePx, 100 * wrongShare,
              calibrationModelName(model).c_str());
  const BlockRun a = runBlock(small, noisePx, wrongShare, model);
  print(a);
  const BlockRun b = runBlock(large, noisePx, wrongShare, model);
  print(b);
  const IncrementalStageSeconds& sa = a.result.seconds;
  const IncrementalStageSeconds& sb = b.result.seconds;
  const double n = double(b.cameras) / a.cameras;
  std::printf("ratios %d/%d: tie points %.1fx, initial pair %.1fx, resection %.1fx, triangulation %.1fx, cleaning %.1fx, "
              "growth %.1fx (n log n %.1fx, n^2 %.1fx); bundle adjustment %.1fx; total %.1fx\n",
              b.cameras, a.cameras, ratio(sb.tiePointMatching, sa.tiePointMatching),
              ratio(sb.initialPair, sa.initialPair), ratio(sb.resection, sa.resection),
              ratio(sb.triangulation, sa.triangulation), ratio(sb.cleaning, sa.cleaning),
              ratio(sb.growth(), sa.growth()), n * std::log(double(b.cameras)) / std::log(double(a.cameras)), n * n,
              ratio(sb.bundleAdjustment, sa.bundleAdjustment), ratio(sb.total(), sa.total()));
  return 0;
}
