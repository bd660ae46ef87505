/*
 * Runs an incremental structure-from-motion reconstruction over a scene and reports its timings
 * and counts. Reconstruction finds an initial pair, then repeatedly connects cameras: one at a
 * time by resection until some intrinsics group has six estimated cameras, then several per step.
 * Each addition is followed by view cleaning, partial or full bundle adjustment and navigation-log
 * alignment. After each round that adds cameras, a refinement round adjusts all estimated cameras
 * again. CountingHost stands in as the scene host during the run, forwarding every call and
 * counting the adjuster's progress calls while a bundle stage is active.
 */
#include "scene/testing/IncrementalReconstruction.h"

#include "core/Log.h"
#include "core/Timer.h"
#include "general/SolvePnPRansac.h"
#include "scene/ReconstructionGrowth.h"
#include "scene/SceneHost.h"

#include <algorithm>
#include <cmath>

namespace {

// Groups reach this many estimated cameras before several cameras are
// added per step.
constexpr size_t bootstrapCameras = 6;
// Iterations of the partial adjustment around one bootstrap camera.
constexpr int partialBootstrapIterations = 30;
// A re-estimated initial pair needs more tie points than this.
constexpr size_t minInitialPairTiePoints = 8;
// Outlier threshold (pixels) of the cleaning after new cameras.
constexpr double newCameraOutlierPx = 5000.0;
// Outlier thresholds (pixels) of the final passes of a refinement round.
constexpr double finalBundleOutlierPx[] = {10.0};

// Forwards to the host registered before it and counts the adjuster's
// progress calls (one per iteration) while an adjustment runs.
class CountingHost : public SceneHost {
 public:
  // Registered for as long as it lives and restores the previous host on destruction, so hosts
  // must be destroyed in reverse order of creation.
  CountingHost() : previous_(sceneHost()) { setSceneHost(this); }
  ~CountingHost() override { setSceneHost(previous_); }
  CountingHost(const CountingHost&) = delete;
  CountingHost& operator=(const CountingHost&) = delete;

  std::optional<Eigen::Vector3d> worldOffset() const override {
    return previous_ ? previous_->worldOffset() : std::nullopt;
  }
  void showStatusBarProgress(int done, int total) override {
    // Progress calls count only between the counting flag's set and reset in the bundle stages.
    if (counting) ++iterations;
    if (previous_) previous_->showStatusBarProgress(done, total);
  }
  void clearStatusBarMessage() override {
    if (previous_) previous_->clearStatusBarMessage();
  }
  void showPointLayer(const std::string& name, const std::vector<Eigen::Vector3d>& points) override {
    if (previous_) previous_->showPointLayer(name, points);
  }
  void reprojectionErrorsChanged() override {
    if (previous_) previous_->reprojectionErrorsChanged();
  }
  void batchesChanged() override {
    if (previous_) previous_->batchesChanged();
  }

  bool counting = false;
  size_t iterations = 0;

 private:
  SceneHost* previous_;
};

// One run of the batch's body over a scene.
class Reconstruction {
 public:
  Reconstruction(Scene& scene, const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher,
                 const Configuration& config, IncrementalResult& result)
      : scene_(scene), features_(features), matcher_(matcher), config_(config), sfm_(config.sfm), result_(result) {}

  void run();

 private:
  bool findInitialPair();
  bool reestimateInitialPair(size_t a, size_t b);
  bool connectCameras();
  void addCameraToScene(int camera, const CameraPose12& pose);
  void refinementRound();

  // The stages, each timed into its own counter.
  bool refineEstimated(int iterations, int model, bool useGps, bool use3DGps);
  bool refine(const CameraMask& variable, const CameraMask& constant, int iterations, int model, bool use3DGps);
  bool refineAround(size_t camera, int iterations, int model, bool use3DGps);
  void removeBadViews(const CameraMask& cameras);
  void removeLowAngleViews();
  void removeOutlierViews(double thresholdPx);
  void removeDuplicateCameras();
  void recalcAllTiePoints();
  bool autoAlign();
  void alignToNavigationLog();
  // Adds the stage's seconds whether or not the adjustment ran; runs and iterations are counted
  // only when it ran.
  bool countBundle(bool ran, double seconds, size_t iterationsBefore);

  size_t longestGroup() {
    std::vector<std::vector<int>> byGroup;
    return scene_.getEstimatedCamerasByIntrinsicsGroup(byGroup);
  }

  Scene& scene_;
  const std::vector<ImageFeaturesPtr>& features_;
  const FeatureMatcher& matcher_;
  const Configuration& config_;
  const SfmOptions& sfm_;
  IncrementalResult& result_;
  std::set<int> checkpoints_;
  // Constructed with the Reconstruction, so it is the registered host for the whole run.
  CountingHost host_;
};

bool Reconstruction::countBundle(bool ran, double seconds, size_t iterationsBefore) {
  result_.seconds.bundleAdjustment += seconds;
  if (ran) {
    ++result_.bundleRuns;
    result_.bundleIterations += host_.iterations - iterationsBefore;
  }
  return ran;
}

bool Reconstruction::refineEstimated(int iterations, int model, bool useGps, bool use3DGps) {
  const size_t before = host_.iterations;
  host_.counting = true;
  Timer timer;
  const bool ran = scene_.refineEstimatedCameras(config_, sfm_.inlier_threshold, iterations, model, nullptr, useGps,
                                                 true, use3DGps, 2, nullptr);
  host_.counting = false;
  return countBundle(ran, timer.elapsed(), before);
}

bool Reconstruction::refine(const CameraMask& variable, const CameraMask& constant, int iterations, int model,
                            bool use3DGps) {
  const size_t before = host_.iterations;
  host_.counting = true;
  Timer timer;
  const bool ran = scene_.refineInternal(config_, sfm_.inlier_threshold, variable, constant, iterations, model,
                                         nullptr, true, true, use3DGps, 2, nullptr);
  host_.counting = false;
  return countBundle(ran, timer.elapsed(), before);
}

bool Reconstruction::refineAround(size_t camera, int iterations, int model, bool use3DGps) {
  const size_t before = host_.iterations;
  host_.counting = true;
  Timer timer;
  const bool ran =
      scene_.refineCamera(config_, sfm_.inlier_threshold, camera, iterations, model, nullptr, true, use3DGps);
  host_.counting = false;
  return countBundle(ran, timer.elapsed(), before);
}

void Reconstruction::removeBadViews(const CameraMask& cameras) {
  Timer timer;
  scene_.removeBadViews(config_, cameras);
  result_.seconds.cleaning += timer.elapsed();
}

void Reconstruction::removeLowAngleViews() {
  Timer timer;
  scene_.removeLowAngleViews(sfm_.minFeatureAngle);
  result_.seconds.cleaning += timer.elapsed();
}

void Reconstruction::removeOutlierViews(double thresholdPx) {
  Timer timer;
  scene_.removeOutlierViews(thresholdPx);
  result_.seconds.cleaning += timer.elapsed();
}

void Reconstruction::removeDuplicateCameras() {
  Timer timer;
  scene_.removeFeatureViewsWithDuplicateCameras();
  result_.seconds.cleaning += timer.elapsed();
}

bool Reconstruction::autoAlign() {
  Timer timer;
  const bool usable = scene_.autoAlignToNavigationLog();
  result_.seconds.alignment += timer.elapsed();
  return usable;
}

void Reconstruction::alignToNavigationLog() {
  Timer timer;
  scene_.alignSceneToNavigationLog(true);
  result_.seconds.alignment += timer.elapsed();
}

void Reconstruction::recalcAllTiePoints() {
  Timer timer;
  scene_.recalcAllTiePoints(features_, matcher_);
  result_.seconds.tiePointMatching += timer.elapsed();
}

// Adjusts the pair, drops all of its views, re-estimates the initial cameras, adjusts, aligns and
// cleans again; the pair stands only if more than eight tie points remain.
bool Reconstruction::reestimateInitialPair(size_t a, size_t b) {
  LOG_INFO("reestimateInitialPair " << a << ", " << b);
  const int iterations = int(sfm_.iterations);
  refineEstimated(iterations, CalibrationOptions::Metric, false, true);
  {
    Timer timer;
    scene_.removeViewsOfCameras({a, b});
    scene_.reestimateInitialCameras(features_, matcher_, sfm_);
    result_.seconds.triangulation += timer.elapsed();
  }
  refineEstimated(iterations, CalibrationOptions::Metric, false, true);
  alignToNavigationLog();
  removeBadViews(CameraMask());
  removeLowAngleViews();
  scene_.printCameraStats();
  if (scene_.tiePoints().size() > minInitialPairTiePoints) return true;
  LOG_INFO("Too few high-angle views. Skip initial pair " << a << ", " << b);
  return false;
}

// Tries candidates from init_pair_index on; a pair must keep more than min_inliers tie points
// after low-angle cleaning and again after re-estimation, or both cameras are unestimated and the
// next candidate is tried.
bool Reconstruction::findInitialPair() {
  std::vector<InitialPairCandidate> candidates;
  listInitialPairCandidates(candidates, matcher_, nullptr);
  for (size_t i = size_t(sfm_.init_pair_index); i < candidates.size(); ++i) {
    const size_t a = candidates[i].a, b = candidates[i].b;
    Timer timer;
    const bool estimated = scene_.estimateInitialPair(features_, matcher_, a, b);
    result_.seconds.initialPair += timer.elapsed();
    if (!estimated) continue;
    removeLowAngleViews();
    // Re-estimation runs only when the first count passes, through short-circuit evaluation.
    if (scene_.tiePoints().size() > sfm_.min_inliers && reestimateInitialPair(a, b) &&
        scene_.tiePoints().size() > sfm_.min_inliers)
      return true;
    Timer cleaning;
    scene_.unestimateCameras({a, b});
    result_.seconds.cleaning += cleaning.elapsed();
  }
  LOG_ERROR("Structure from motion failed to find photos with enough matches");
  return false;
}

// A camera of -1 adds nothing. Otherwise the pose is set and the scene aligned and matched before
// the adjustment is chosen.
void Reconstruction::addCameraToScene(int camera, const CameraPose12& pose) {
  if (camera == -1) return;
  const size_t c = size_t(camera);
  scene_.setCameraPose(c, pose);
  const size_t estimated = scene_.getNumEstimatedCameras();
  LOG_INFO("Num cams estimated = " << estimated);
  const CalibrationOptions& calibration = config_.calibration;
  // The model switches from pre_model to main_model once the estimated count reaches
  // start_main_calibration_model_at; a negative setting keeps pre_model. Only the full adjustment
  // uses it.
  int model = calibration.pre_model;
  if (calibration.start_main_calibration_model_at >= 0 &&
      estimated >= size_t(calibration.start_main_calibration_model_at))
    model = calibration.main_model;
  const bool aligned = autoAlign();
  LOG_INFO("Aligning to Navigation Log");
  alignToNavigationLog();
  {
    Timer timer;
    scene_.addTiePointsForNewCamera(c, features_, matcher_, sfm_.matchExistingFeatureRadius,
                                    sfm_.matchNewFeatureRadius);
    result_.seconds.tiePointMatching += timer.elapsed();
  }
  removeLowAngleViews();
  removeDuplicateCameras();
  // Partial adjustment once num_init_full_bundle_adjust cameras are estimated, except at a
  // checkpoint count. Example: checkpoints {2, 3, 4, 6, 8} and setting 3 give partial at 5 cameras
  // and full at 6.
  if (estimated >= size_t(std::max(0, sfm_.num_init_full_bundle_adjust)) &&
      checkpoints_.count(int(estimated)) == 0) {
    LOG_INFO("Doing partial bundle adjustment");
    refineAround(c, partialBootstrapIterations, CalibrationOptions::Metric, aligned);
    CameraMask sharing;
    scene_.getCamerasSharingPoints(c, sharing, true);
    removeBadViews(sharing);
  } else {
    LOG_INFO("Doing full bundle adjustment");
    if (!refineEstimated(int(sfm_.iterations), model, true, aligned))
      LOG_WARN("************Full bundle adjustment failed!***************");
    removeBadViews(CameraMask());
  }
  alignToNavigationLog();
  scene_.printCameraStats();
}

// Returns true when cameras were added, so the caller keeps calling it; false ends the round.
bool Reconstruction::connectCameras() {
  const size_t estimatedBefore = scene_.getNumEstimatedCameras();
  std::vector<std::vector<int>> before;
  const size_t longest = scene_.getEstimatedCamerasByIntrinsicsGroup(before);
  const int ransacIterations = sfm_.num_ransac_iterations;
  const LoggingOptions& logging = config_.logging;

  if (longest < bootstrapCameras) {
    CameraPose12 pose{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    Timer timer;
    int camera = scene_.addCamerasByResection(features_, matcher_, estimatedBefore, pose, ransacIterations, sfm_,
                                              logging, nullptr);
    result_.seconds.resection += timer.elapsed();
    if (camera == -1) {
      // With six or more estimated cameras already, a failed resection ends the round; otherwise
      // tie points are recalculated and resection is tried once more.
      if (scene_.getNumEstimatedCameras() >= bootstrapCameras) return false;
      LOG_INFO("Failed to find next camera. Recalc all tie points, and try again");
      recalcAllTiePoints();
      removeBadViews(CameraMask());
      removeLowAngleViews();
      Timer again;
      camera = scene_.addCamerasByResection(features_, matcher_, estimatedBefore, pose, ransacIterations, sfm_,
                                            logging, nullptr);
      result_.seconds.resection += again.elapsed();
    }
    if (camera < 0) return false;
    addCameraToScene(camera, pose);
    // When any group reaches six cameras, all cameras get a full adjustment with the main model,
    // and the tie points are rebuilt.
    if (longestGroup() >= bootstrapCameras) {
      LOG_INFO("Do first full bundle adjustment of all cameras");
      refineEstimated(int(sfm_.iterations), config_.calibration.main_model, true, false);
      LOG_INFO("Camera went stable. Recalc all tie points");
      recalcAllTiePoints();
      removeBadViews(CameraMask());
      removeLowAngleViews();
    }
    return true;
  }

  CameraMask placed;
  double matchingSeconds = 0;
  Timer step;
  const int count = scene_.findNewTiePoints(features_, matcher_, placed, ransacIterations, sfm_, logging, nullptr,
                                            &matchingSeconds);
  // Matching time reported by the call is counted separately, leaving resection only the rest.
  result_.seconds.resection += step.elapsed() - matchingSeconds;
  result_.seconds.tiePointMatching += matchingSeconds;
  if (count == 0) return false;
  LOG_INFO("Adding " << count << " camera poses");
  removeLowAngleViews();
  removeOutlierViews(newCameraOutlierPx);
  removeBadViews(CameraMask());
  removeDuplicateCameras();
  const bool aligned = autoAlign();
  CameraMask neighbours;
  scene_.growCameraSet(placed, neighbours, false);
  LOG_INFO("ConnectCams2: " << std::count(neighbours.begin(), neighbours.end(), true));
  // Only the newly placed cameras vary; their neighbours sharing points are held constant.
  if (!refine(placed, neighbours, int(sfm_.iterations), CalibrationOptions::Metric, aligned))
    LOG_WARN("************Parital bundle adjustment failed!***************");

  std::vector<std::vector<int>> after;
  scene_.getEstimatedCamerasByIntrinsicsGroup(after);
  bool passed = false;
  // A full adjustment follows when any group's count crossed a checkpoint in this step. Example: a
  // group going from 5 to 7 cameras passes checkpoint 6, because 5 < 6 <= 7.
  for (size_t g = 0; g < after.size(); ++g) {
    const int countBefore = g < before.size() ? int(before[g].size()) : 0;
    const int countAfter = int(after[g].size());
    for (int value : checkpoints_)
      if (countBefore < value && value <= countAfter) passed = true;
  }
  if (passed) {
    LOG_INFO("*** Doing full bundle adjustment ***");
    if (!refineEstimated(int(sfm_.iterations), config_.calibration.main_model, true, aligned))
      LOG_WARN("************Full bundle adjustment failed!***************");
    removeBadViews(CameraMask());
    removeLowAngleViews();
  }
  LOG_INFO("Align to Nav log");
  alignToNavigationLog();
  return true;
}

void Reconstruction::refinementRound() {
  LOG_INFO("Analysis before refinement:");
  scene_.printCameraStats();
  const PostProcessorOptions& post = config_.postProcessor;
  const bool use3DGps = true;
  refineEstimated(int(post.iterations), post.model, true, use3DGps);
  removeBadViews(CameraMask());
  removeLowAngleViews();
  if (!sfm_.doFinalBundles) return;
  // One pass per threshold in finalBundleOutlierPx, each cleaning with that threshold before
  // adjusting again.
  for (const double outlierPx : finalBundleOutlierPx) {
    removeBadViews(CameraMask());
    removeOutlierViews(outlierPx);
    removeDuplicateCameras();
    refineEstimated(int(post.iterations), post.model, true, use3DGps);
    removeBadViews(CameraMask());
    removeLowAngleViews();
  }
}

void Reconstruction::run() {
  if (scene_.cameras().size() < 2) {
    LOG_WARN("You need at least 2 images in your batch. Not " << scene_.cameras().size());
    return;
  }
  // Checkpoints are derived from the scene's camera count.
  checkpoints_ = fullBundleCheckpoints(double(scene_.cameras().size()));
  // An already estimated scene continues from its cameras; only an empty one resets intrinsics and
  // searches for a pair.
  if (scene_.getNumEstimatedCameras() == 0) {
    scene_.resetIntrinsicsToInitial();
    if (!findInitialPair()) return;
  }
  result_.initialPairFound = true;
  for (;;) {
    if (scene_.getNumEstimatedCameras() == scene_.cameras().size()) break;
    const size_t startCount = scene_.getNumEstimatedCameras();
    // Connects until connectCameras fails.
    while (connectCameras()) {
    }
    size_t estimated = scene_.getNumEstimatedCameras();
    if (estimated != startCount) refinementRound();
    LOG_INFO("Analysis after refinement:");
    scene_.printCameraStats();
    estimated = scene_.getNumEstimatedCameras();
    LOG_INFO("Estimated " << estimated << " cameras, last round estimated " << startCount);
    // The loop ends when a round adds no camera or every camera is estimated; setSfmDone is
    // reached only through this loop.
    if (estimated == startCount) break;
  }
  scene_.setSfmDone(true);
}

}  // namespace

// Rounds the terms 2, 2·√2, 4, … below limit. Example: limit 10 gives 2, 2.83, 4, 5.66, 8, so {2,
// 3, 4, 6, 8}.
std::set<int> fullBundleCheckpoints(double limit) {
  std::set<int> out;
  for (double term = 2; term < limit; term *= std::sqrt(2.0)) out.insert(int(term + 0.5));
  return out;
}

IncrementalResult runIncrementalReconstruction(Scene& scene, const std::vector<ImageFeaturesPtr>& features,
                                               const FeatureMatcher& matcher, const Configuration& config) {
  // Fresh PnP samples, as every structure-from-motion run of the batch draws.
  MyCvPnpransac::restartSampleGenerator();
  IncrementalResult result;
  Reconstruction(scene, features, matcher, config, result).run();
  result.registeredCameras = scene.getNumRegisteredCameras();
  return result;
}

IncrementalResult runIncrementalReconstruction(Scene& scene, const std::vector<ImageFeaturesPtr>& features,
                                               const FeatureMatcher& matcher, const SfmOptions& sfm,
                                               const LoggingOptions& logging) {
  // A default Configuration with only the sfm and logging options replaced.
  Configuration config;
  config.sfm = sfm;
  config.logging = logging;
  return runIncrementalReconstruction(scene, features, matcher, config);
}
