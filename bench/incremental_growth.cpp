// Growing a reconstruction from nothing with the scene's operations in the
// batch's order (initial pair, one camera at a time by resection, then
// several per call; no bundle adjustment or cleaning in between) on two
// survey blocks, to see how the time grows with the number of cameras.
//
//   incremental_growth [small=30] [large=200] [noisePx=0.5] [wrongMatchShare=0.2]
//
// A block of n cameras is 3 strips of n / 3 cameras up to 30 cameras, else
// 10 strips of n / 10. Prints per block the registered cameras, the largest
// centre error after a similarity alignment (beside the block's extent) and
// the seconds per stage (matching into tie points, initial pair, resection,
// triangulation; a nested stage counts only as itself), then the large /
// small ratios. Target: the total grows no faster than about n log n (at
// most 15x from 30 to 200 cameras; n log n gives about 10x, n^2 44x).

#include "core/Log.h"
#include "scene/testing/FakeSceneHost.h"
#include "scene/testing/IncrementalReconstruction.h"
#include "scene/testing/SyntheticScene.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

struct BlockRun {
  int cameras = 0;
  IncrementalResult result;
  double errorM = 0;
  double extentM = 0;
};

BlockRun runBlock(int cameras, double noisePx, double wrongShare) {
  const int strips = cameras <= 30 ? 3 : 10;
  SyntheticSceneOptions options = flightBlockOptions(strips, std::max(2, cameras / strips));
  options.noisePx = noisePx;
  options.wrongMatchShare = wrongShare;
  const SyntheticScene survey = makeSyntheticScene(options);
  Scene scene = survey.startingScene;
  BlockRun run;
  run.cameras = int(scene.cameras().size());
  // The resections refine their poses on all inliers, as the tests do.
  Configuration config;
  config.logging.log_pnp_ransac_data = true;
  run.result = runIncrementalReconstruction(scene, survey.features, *survey.matcher, config);
  run.errorM = alignedCentreErrorM(scene, survey);
  run.extentM = cameraBlockExtentM(survey);
  return run;
}

void print(const BlockRun& run) {
  const IncrementalStageSeconds& s = run.result.seconds;
  std::printf("%3d cameras: %3zu registered, centre error %.3f m of %.0f m extent | tie points %7.3f s, initial pair "
              "%6.3f s, resection %7.3f s, triangulation %6.3f s, total %7.3f s\n",
              run.cameras, run.result.registeredCameras, run.errorM, run.extentM, s.tiePointMatching, s.initialPair,
              s.resection, s.triangulation, s.total());
}

double ratio(double large, double small) { return small > 0 ? large / small : 0; }

}  // namespace

int main(int argc, char** argv) {
  const int small = argc > 1 ? std::atoi(argv[1]) : 30;
  const int large = argc > 2 ? std::atoi(argv[2]) : 200;
  const double noisePx = argc > 3 ? std::atof(argv[3]) : 0.5;
  const double wrongShare = argc > 4 ? std::atof(argv[4]) : 0.2;
  if (small < 6 || large < 6) {
    std::fprintf(stderr, "block sizes of at least 6 cameras\n");
    return 1;
  }
  // The scene's progress lines would drown the results.
  currentLogLevel = static_cast<int>(LogLevel::Warn);
  FakeSceneHost host;
  std::printf("%.2f px noise, %.0f %% wrong matches\n", noisePx, 100 * wrongShare);
  const BlockRun a = runBlock(small, noisePx, wrongShare);
  print(a);
  const BlockRun b = runBlock(large, noisePx, wrongShare);
  print(b);
  const IncrementalStageSeconds& sa = a.result.seconds;
  const IncrementalStageSeconds& sb = b.result.seconds;
  const double n = double(b.cameras) / a.cameras;
  std::printf("ratios %d/%d: tie points %.1fx, initial pair %.1fx, resection %.1fx, triangulation %.1fx, total %.1fx "
              "(n log n %.1fx, n^2 %.1fx)\n",
              b.cameras, a.cameras, ratio(sb.tiePointMatching, sa.tiePointMatching),
              ratio(sb.initialPair, sa.initialPair), ratio(sb.resection, sa.resection),
              ratio(sb.triangulation, sa.triangulation), ratio(sb.total(), sa.total()),
              n * std::log(double(b.cameras)) / std::log(double(a.cameras)), n * n);
  return 0;
}
