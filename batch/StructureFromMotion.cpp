// The background bodies of the structure-from-motion step: the initial pair,
// rounds of camera additions with a refinement after each round that added
// cameras, and the saves of the growing scene; with the preparation that
// decides whether a run is needed at all.
//
// A cancel keeps the last finished state: the initial pair, the scene as
// the last finished round left it (its refinement done), or the scene after
// the last finished camera addition of the round it stops, saved with what
// that round needs to go on (batch/SfmRoundState.h), as the periodic saves
// inside a round are. Each round draws its PnP samples and jiggles from the
// same start, and a run going on inside a saved round takes its draws back
// where they stood, so that a run resumed from a saved scene gives what the
// uninterrupted run gives.

#include "batch/Batch.h"
#include "batch/MainThreadCall.h"
#include "batch/SfmRoundState.h"
#include "batch/SfmTiePointViews.h"
#include "core/Configuration.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/OptionLimits.h"
#include "core/RandomSequence.h"
#include "core/StringConversions.h"
#include "core/TaskProgress.h"
#include "core/Timer.h"
#include "features/FeatureMatcher.h"
#include "general/SolvePnPRansac.h"
#include "scene/Scene.h"

#include <filesystem>
#include <optional>
#include <utility>

namespace {

// Every camera centre and tie point is moved by up to this (scene units,
// per axis) before a refinement, to shake the adjustment out of a flat spot.
constexpr double jiggleAmount = 0.01;
// Outlier thresholds (pixels) of the final passes of a refinement.
constexpr double finalBundleOutlierPx[] = {10.0};
// The minimal body takes full adjustments below this share of the photos.
constexpr double minimalCheckpointShare = 0.75;

// Whether the options the growth reads lie within their limits
// (OptionLimits.h): a value set in memory beyond them (by code, or a dialog
// that did not hold it) would make the run fail without a reason or never
// end, as 2e9 RANSAC iterations do. One ERROR naming the first refused.
bool sfmOptionsAdmitted(const Configuration& options) {
  const SfmOptions& sfm = options.sfm;
  const std::pair<const char*, double> values[] = {
      {"num_ransac_iterations", sfm.num_ransac_iterations},
      {"iterations", double(sfm.iterations)},
      {"min_inliers", double(sfm.min_inliers)},
      {"init_pair_index", double(sfm.init_pair_index)},
      {"num_init_full_bundle_adjust", sfm.num_init_full_bundle_adjust},
      {"minFeatureAngle", sfm.minFeatureAngle},
      {"ransacThreshold", sfm.ransacThreshold},
      {"inlier_threshold", sfm.inlier_threshold},
      {"matchExistingFeatureRadius", sfm.matchExistingFeatureRadius},
      {"matchNewFeatureRadius", sfm.matchNewFeatureRadius},
      {"gpsInlierThreshold", sfm.gpsInlierThreshold},
      {"gpsErrorMultiplierHorizontal", sfm.gpsErrorMultiplierHorizontal},
      {"gpsErrorMultiplierVertical", sfm.gpsErrorMultiplierVertical},
      {"srtmPullStrength", sfm.srtmPullStrength},
      {"median_near_ratio", sfm.median_near_ratio},
      {"median_far_ratio", sfm.median_far_ratio},
      {"gcp_pull_weight", sfm.gcp_pull_weight},
  };
  for (const auto& [key, value] : values)
    if (!stepAdmitsOption("sfm", key, value)) return false;
  return stepAdmitsOption("post", "iterations", double(options.postProcessor.iterations));
}

}  // namespace

bool Batch::prepareSceneForSfm(bool& alreadyDone) {
  alreadyDone = false;
  sfmRoundToGoOn.reset();
  // Another run on the project grew and saved the scene (this one waited for
  // its claim, SceneStepsClaim): every later step reads that scene, so this
  // run goes on from it rather than from its own.
  if (sceneFileSavedByAnotherRun()) {
    LOG_INFO("Reading the scene " << quotedPathForLog(getSceneFile()) << " that another run saved");
    if (loadSceneForSfm(alreadyDone)) return true;
  }
  if (scene->cameras().empty()) {
    LOG_INFO("Loading Scene");
    loadSceneForSfm(alreadyDone);
  } else {
    LOG_INFO("Scene is not Empty");
    // A scene kept in memory as it was saved or read (nothing changed
    // since) that the scene file holds with a round state goes on in that
    // round, from the file: the scene the state belongs to.
    if (!scene->isSfmDone() && !scene->isModified() && sfmRoundStateOfSceneFile(getSceneFile()))
      loadSceneForSfm(alreadyDone);
  }
  return true;
}

bool Batch::loadSceneForSfm(bool& alreadyDone) {
  const BPath path = getSceneFile();
  if (!std::filesystem::exists(path)) {
    if (imageFeatures.empty() || !featureMatcher) LOG_WARN("You need to do Feature Matching first");
    return false;
  }
  LOG_INFO("Loading Scene.MivuScene");
  if (!scene->load(path, getImagesFolder(), projectFolder)) return false;
  noteSceneFileSeen(path);
  // A scene saved by an interrupted run is continued from its cameras; only
  // a finished one makes the run unnecessary.
  if (!scene->isSfmDone()) {
    LOG_INFO("The saved scene is not complete: structure from motion continues from its "
             << scene->getNumEstimatedCameras() << " estimated cameras");
    sfmRoundToGoOn = sfmRoundStateOfSceneFile(path);
    if (sfmRoundToGoOn)
      LOG_INFO("The scene was saved inside a round of camera additions begun at "
               << sfmRoundToGoOn->roundStartCameras << " estimated cameras: the run goes on in that round");
    return true;
  }
  sfmRoundToGoOn.reset();
  // A run killed after it put the finished scene in place left the state of
  // its last save inside a round.
  removeSfmRoundStateOfOtherBytes(path);
  alreadyDone = true;
  return true;
}

bool Batch::saveSceneOfSfm(const BPath& path) {
  if (saveScene(path)) return true;
  LOG_ERROR("Can not write the scene " << quotedPathForLog(path) << ": structure from motion failed");
  sfmRunFailed = true;
  return false;
}

bool Batch::saveSceneOfSfmInRound(bool inCameraAddition) {
  if (!sfmRoundUnderWay) return saveSceneOfSfm(getSceneFile());
  SfmRoundState round = *sfmRoundUnderWay;
  round.inCameraAddition = inCameraAddition;
  round.pnpSampleGenerator = MyCvPnpransac::sampleGeneratorState();
  round.randomSequence = randomSequenceState();
  const BPath path = getSceneFile();
  if (ensureDirectoryExists(path.parent_path()) && saveSceneWithRoundState(*scene, path, round)) {
    noteSceneFileSeen(path);
    return true;
  }
  LOG_ERROR("Can not write the scene " << quotedPathForLog(path) << ": structure from motion failed");
  sfmRunFailed = true;
  return false;
}

void Batch::logSfmSummary() const {
  const std::vector<SceneCamera>& cameras = scene->cameras();
  // A camera placed once but left without tie points by the cleaning counts
  // as not estimated: nothing in the scene supports its pose.
  const CameraMask registered = scene->getRegisteredCameraMask();
  std::string missing, placed;
  size_t missingCount = 0, placedCount = 0;
  for (size_t c = 0; c < cameras.size(); ++c) {
    if (registered[c]) continue;
    missing += (missingCount++ ? ", " : "") + pathToString(cameras[c].imagePath);
    if (cameras[c].estimated) placed += (placedCount++ ? ", " : "") + pathToString(cameras[c].imagePath);
  }
  if (missingCount > 0)
    LOG_WARN(missingCount << (missingCount == 1 ? " photo was" : " photos were") << " not estimated: " << missing);
  if (placedCount > 0)
    LOG_WARN(placedCount << (placedCount == 1 ? " of them was" : " of them were")
                         << " placed but kept no tie point: " << placed);
  LOG_INFO("Structure from motion: estimated " << cameras.size() - missingCount << " of " << cameras.size()
                                               << " photos");
}

namespace {

// Adds the wall seconds of its lifetime to one phase of the run.
class PhaseClock {
 public:
  explicit PhaseClock(double& seconds) : seconds_(seconds) {}
  ~PhaseClock() { seconds_ += timer_.stop(); }
  PhaseClock(const PhaseClock&) = delete;
  PhaseClock& operator=(const PhaseClock&) = delete;

 private:
  double& seconds_;
  Timer timer_;
};

// What both bodies share: the refreshes through the GUI thread, the
// progress and the endings.
class SfmRun {
 public:
  // `body`: "full" or "minimal", as a round state names it.
  SfmRun(Batch& batch, TaskProgress* progress, const char* body)
      : batch_(batch), scene_(*batch.scene), progress_(progress), body_(body) {}
  ~SfmRun() { batch_.sfmRoundUnderWay.reset(); }
  SfmRun(const SfmRun&) = delete;
  SfmRun& operator=(const SfmRun&) = delete;

  // False, after a WARN or ERROR and with sfmRunFailed set, when there is
  // nothing to grow from.
  bool canStart() {
    // Each run draws the same PnP samples and jiggles from its start, so the
    // same photos and options give the same scene, in any session.
    restartRandomDraws();
    batch_.sfmRunFailed = false;
    batch_.sfmPhaseSeconds = SfmPhaseSeconds();
    goOn_ = std::move(batch_.sfmRoundToGoOn);
    batch_.sfmRoundToGoOn.reset();
    if (goOn_ && (goOn_->body != body_ || goOn_->roundStartCameras == 0 || goOn_->roundStartCameras > estimated())) {
      LOG_INFO("The round state of the saved scene (the " << goOn_->body << " step, a round begun at "
                                                         << goOn_->roundStartCameras
                                                         << " estimated cameras) does not fit this run: a new "
                                                            "round begins");
      goOn_.reset();
    }
    resumedWithoutRound_ = !goOn_ && estimated() > 0;
    retryUnplaced_ = resumedWithoutRound_;
    if (scene_.cameras().size() < 2) {
      LOG_WARN("You need at least 2 images in your batch. Not " << scene_.cameras().size());
      batch_.sfmRunFailed = true;
      return false;
    }
    if (!batch_.featureMatcher || batch_.featureMatcher->getNumImages() == 0) {
      LOG_ERROR("Structure from motion needs the feature matches; do feature matching first");
      batch_.sfmRunFailed = true;
      return false;
    }
    if (!sfmOptionsAdmitted(batch_.options)) {
      batch_.sfmRunFailed = true;
      return false;
    }
    return true;
  }
  bool initialPair() {
    PhaseClock clock(batch_.sfmPhaseSeconds.initialPairSeconds);
    if (batch_.findInitialPair() && !failed()) return true;
    batch_.sfmRunFailed = true;
    return false;
  }
  // The initial pair was found: a cancel now keeps it (saved).
  bool endAfterInitialPairIfCanceled() {
    if (!canceled()) return false;
    save();
    return true;
  }
  // Whether the next round is the one the scene was saved inside.
  bool goesOnInRound() const { return goOn_.has_value(); }
  // A round of camera additions starts: the draws start again, as they do
  // at this point of every run that reaches this scene, and the scene as it
  // is now is the one a cancel at the round's end goes back to when the
  // round added nothing. Or the round the scene was saved inside goes on:
  // its draws and checkpoints are taken back, and the rest of the camera
  // addition it was saved in comes first. The round's start count.
  size_t beginRound() {
    SfmRoundState round;
    if (goOn_) {
      round = *goOn_;
      goOn_.reset();
      MyCvPnpransac::setSampleGeneratorState(round.pnpSampleGenerator);
      seedRandomSequence(round.randomSequence);
      batch_.fullBundleCheckpoints = round.fullBundleCheckpoints;
      additionToFinish_ = round.inCameraAddition;
      roundStart_.reset();
    } else {
      if (drawOn_)
        drawOn_ = false;
      else
        restartRandomDraws();
      round.body = body_;
      round.roundStartCameras = estimated();
      round.fullBundleCheckpoints = batch_.fullBundleCheckpoints;
      if (resumedWithoutRound_) {
        // The scene may have been saved inside a camera addition whose end
        // is lost with the round state: it comes first.
        resumedWithoutRound_ = false;
        additionToFinish_ = batch_.bootstrapAdditionMayBeUnfinished();
      }
      if (progress_) roundStart_ = scene_;
    }
    round.inCameraAddition = false;
    batch_.sfmRoundUnderWay = round;
    return size_t(round.roundStartCameras);
  }
  // The camera additions of the round are over: saves from here on are no
  // longer inside it.
  void endAdditions() { batch_.sfmRoundUnderWay.reset(); }
  // A cancel between two camera additions: the scene as the last one left
  // it is saved with what the round needs to go on (the saved scene and the
  // one in memory are the same, and hold what the cancel message counts).
  void keepRoundSoFar() {
    roundStart_.reset();
    batch_.saveSceneOfSfmInRound(false);
    endAdditions();
    updateSfmLayer();
  }
  // A cancel at the end of a round that added nothing: the scene goes back
  // to the round's start and is saved as such.
  void keepRoundStart() {
    if (roundStart_) {
      scene_ = std::move(*roundStart_);
      roundStart_.reset();
    }
    save();
    updateSfmLayer();
  }
  // A cancel seen at the end of a round: a round that added cameras is
  // finished and is saved; one that added none (its failed attempt may have
  // cleaned the tie points) goes back to its start, so that the next run
  // ends as this one would have.
  void endRound(size_t startCount) {
    endAdditions();
    if (estimated() != startCount) {
      save();
      return;
    }
    keepRoundStart();
  }
  // Whether another round follows the one begun at `startCount`: one that
  // added cameras, or, once in a run going on from a scene without its
  // round state, one that added none while photos are missing. Such a
  // scene may have been saved inside a round whose draws are lost, and an
  // attempt that fails with today's draws may be one the uninterrupted run
  // passed with its own (a photo resected with barely enough inliers): all
  // cameras are adjusted and the tie points made again, the round ends as
  // one that added cameras does (the refinement in the full body), and the
  // next one draws on from where the draws stand instead of from their
  // start. A scene saved between rounds grows as before: its first round
  // adds cameras, or it is one the uninterrupted run ended with, which now
  // gets this one more round.
  bool roundGoesOn(size_t startCount) {
    if (estimated() != startCount) return true;
    if (!retryUnplaced_ || allEstimated()) return false;
    retryUnplaced_ = false;
    drawOn_ = true;
    batch_.adjustAllAndRecalcTiePoints();
    return true;
  }
  size_t estimated() const { return scene_.getNumEstimatedCameras(); }
  bool allEstimated() const { return estimated() == scene_.cameras().size(); }
  // One attempt to add cameras (Batch::ConnectCams2), timed as growth;
  // false also when the attempt failed to save the scene. In a round that
  // goes on from a save inside a camera addition, the first is the rest of
  // that addition.
  bool grow() {
    PhaseClock clock(batch_.sfmPhaseSeconds.growthSeconds);
    if (additionToFinish_) {
      additionToFinish_ = false;
      batch_.finishBootstrapAddition();
      return !failed();
    }
    return batch_.ConnectCams2() && !failed();
  }
  double& refinementSeconds() { return batch_.sfmPhaseSeconds.refinementSeconds; }
  // A scene that could not be saved (here or by a camera addition) ends the
  // run as failed.
  bool failed() const { return batch_.sfmRunFailed; }
  void report() {
    if (progress_) progress_->setProgress(int(estimated()));
  }
  bool canceled() const { return progress_ && progress_->isCanceled(); }
  void updateSfmLayer() { callSlotInMainThreadBlocking(&batch_, "updateSfmLayer"); }
  void updateCamerasDisplay() { callSlotInMainThreadBlocking(&batch_, "updateCamerasDisplay"); }
  // The reconstruction is complete: marked so in the saved scene. A scene
  // that cannot be written is no finished step: the mark is taken back, so
  // that the chain runs the step again.
  void finish() {
    scene_.setSfmDone(true);
    if (!save()) scene_.setSfmDone(false);
  }
  bool save() { return batch_.saveSceneOfSfm(batch_.getSceneFile()); }
  void logRound(size_t startCount) {
    LOG_INFO("Analysis after refinement:");
    scene_.printCameraStats();
    LOG_INFO("Estimated " << estimated() << " cameras, last round estimated " << startCount);
  }

 private:
  static void restartRandomDraws() {
    MyCvPnpransac::restartSampleGenerator();
    seedRandomSequence(1);
  }

  Batch& batch_;
  Scene& scene_;
  TaskProgress* progress_;
  const char* body_;
  std::optional<Scene> roundStart_;     // only when the run can be cancelled
  std::optional<SfmRoundState> goOn_;   // the round the scene was saved inside
  bool additionToFinish_ = false;       // the rest of a camera addition comes first
  bool resumedWithoutRound_ = false;    // goes on from a saved scene without its round state
  bool retryUnplaced_ = false;          // roundGoesOn may still try again once
  bool drawOn_ = false;                 // the next round keeps the draws where they stand
};

}  // namespace

void Batch::runStructureFromMotion(TaskProgress* progress) {
  SfmRun run(*this, progress, "full");
  if (!run.canStart()) return;
  resetFullBundleCheckpointsBelow(double(scene->cameras().size()));
  const bool madeInitialPair = run.estimated() == 0;
  if (madeInitialPair) {
    scene->resetIntrinsicsToInitial();
    if (!run.initialPair()) return;
    run.updateSfmLayer();
  }
  if (progress) {
    run.report();
    if (madeInitialPair ? run.endAfterInitialPairIfCanceled() : run.canceled()) return;
  }

  const SfmOptions& sfm = options.sfm;
  const PostProcessorOptions& post = options.postProcessor;
  const auto jiggleAndRefine = [&] {
    scene->jiggleCameraPositions(jiggleAmount);
    run.updateCamerasDisplay();
    scene->jiggleFeaturePoints(jiggleAmount);
    run.updateCamerasDisplay();
    scene->refineEstimatedCameras(options, sfm.inlier_threshold, int(post.iterations), post.model, nullptr, true,
                                  true, true, minViewsPerTiePoint, nullptr);
    scene->removeBadViews(options, CameraMask());
    scene->removeLowAngleViews(sfm.minFeatureAngle);
  };

  for (;;) {
    if (!run.goesOnInRound() && run.allEstimated()) return run.finish();
    const size_t startCount = run.beginRound();
    while (run.grow()) {
      run.updateSfmLayer();
      run.report();
      if (run.canceled()) return run.keepRoundSoFar();
    }
    if (run.failed()) return;
    run.endAdditions();
    const bool goesOn = run.roundGoesOn(startCount);
    if (goesOn) {
      PhaseClock clock(run.refinementSeconds());
      LOG_INFO("Analysis before refinement:");
      scene->printCameraStats();
      jiggleAndRefine();
      if (sfm.doFinalBundles) {
        run.updateSfmLayer();
        for (const double outlierPx : finalBundleOutlierPx) {
          scene->removeBadViews(options, CameraMask());
          scene->removeOutlierViews(outlierPx);
          scene->removeFeatureViewsWithDuplicateCameras();
          jiggleAndRefine();
        }
      }
    }
    run.updateSfmLayer();
    if (run.canceled()) return run.endRound(startCount);
    run.logRound(startCount);
    if (!goesOn) return run.finish();
  }
}

void Batch::runStructureFromMotionMinimal(TaskProgress* progress) {
  SfmRun run(*this, progress, "minimal");
  if (!run.canStart()) return;
  resetFullBundleCheckpointsBelow(minimalCheckpointShare * double(scene->cameras().size()));
  const bool madeInitialPair = run.estimated() == 0;
  if (madeInitialPair && !run.initialPair()) return;
  if (progress) {
    run.report();
    if (madeInitialPair ? run.endAfterInitialPairIfCanceled() : run.canceled()) return;
  }
  run.updateSfmLayer();

  for (;;) {
    if (!run.goesOnInRound() && run.allEstimated()) return run.finish();
    const size_t startCount = run.beginRound();
    while (run.grow()) {
      LOG_INFO("Num estimated = " << run.estimated());
      if (progress) {
        LOG_INFO("Update sfm display");
        run.report();
        if (run.canceled()) return run.keepRoundSoFar();
        run.updateSfmLayer();
      }
    }
    if (run.failed()) return;
    run.endAdditions();
    const bool goesOn = run.roundGoesOn(startCount);
    if (progress) {
      if (run.canceled()) return run.endRound(startCount);
      run.updateSfmLayer();
    }
    run.logRound(startCount);
    if (!goesOn) return run.finish();
  }
}
