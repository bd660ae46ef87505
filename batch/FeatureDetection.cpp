#include "batch/FeatureDetection.h"

#include "batch/Batch.h"
#include "batch/ProcessingStep.h"
#include "batch/SceneStepsClaim.h"
#include "core/AppController.h"
#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/OptionLimits.h"
#include "core/ReplacingFile.h"
#include "core/StringConversions.h"
#include "core/SystemInfo.h"
#include "core/WorkerPool.h"
#include "core/widgets/BackgroundProcess.h"
#include "features/PhotoFeatures.h"
#include "scene/Scene.h"

#include <algorithm>
#include <limits>

std::uint64_t featureDetectionThreadCount(unsigned hardwareThreads, std::uint64_t physicalMemoryMB) {
  const std::uint64_t threads = workerThreadCount(hardwareThreads);
  const std::uint64_t memoryBound = physicalMemoryMB >= 1024 ? (physicalMemoryMB - 1024) / 3000
                                                             : std::numeric_limits<std::uint64_t>::max();
  return std::max<std::uint64_t>(1, std::min(threads, memoryBound));
}

BPath featureKeyTextPath(const BPath& featuresFolder, const BPath& storedImagePath) {
  BPath flat(pathToFlatName(storedImagePath));
  flat.replace_extension(".txt");
  return featuresFolder / flat;
}

bool Batch::doFeatureDetection() {
  if (matchingDone) return true;
  if (refuseWhileStepRuns()) return false;
  // A finished matching left its summary; the matching step reloads the
  // features from it.
  if (isFeatureMatchingDone()) return true;
  // One run on the project detects; another waits and then finds the
  // matching done, or loads the feature caches it left.
  // Options that cannot give features refuse the step before any work.
  const PhotoFeatureOptions featureOptions = photoFeatureOptions(options);
  if (!stepAdmitsOption("feature", "max_num_feature_points", double(featureOptions.maxFeaturePoints)) ||
      !stepAdmitsOption("feature", "featurePeakThreshold", featureOptions.featurePeakThreshold) ||
      !stepAdmitsOption("feature", "minFeatureScale", featureOptions.minFeatureScale) ||
      !stepAdmitsOption("feature", "maxFeatureScale", featureOptions.maxFeatureScale))
    return false;
  SceneStepsClaim claim(*this);
  if (!claim.acquire("Feature Detection (Step 1/3)")) return false;
  if (isFeatureMatchingDone()) return true;

  // The pool's size bounds every step: the program sizes it to the
  // machine, a headless run may give it fewer threads. Detection may take
  // fewer still (memory), never more, and gives the pool back as it was.
  WorkerPool& pool = appController()->backgroundWorkerPool();
  const size_t poolThreads = pool.size();
  bool poolResized = false;
  bool complete = true;

  ProcessingStep step;
  step.title = "Feature Detection (Step 1/3)";
  step.clearSideBar = true;
  step.prepare = [&] {
    LOG_INFO("doFeatureDetection");
    const BPath featuresFolder = getFeaturesFolder();
    ensureDirectoryExists(featuresFolder);
    removeStaleTemporaryFiles(featuresFolder);

    const std::vector<SceneCamera>& cameras = scene->cameras();
    featureDetectionJobs.clear();
    featureDetectionJobs.resize(cameras.size());
    for (size_t i = 0; i < cameras.size(); ++i) {
      ImageFeatureInfo& job = featureDetectionJobs[i];
      job.photoPath = resolvePath(getImagesFolder(), cameras[i].imagePath);
      job.keyPath = featureKeyTextPath(featuresFolder, cameras[i].imagePath);
      job.width = cameras.front().imageWidth;
      job.height = cameras.front().imageHeight;
      job.options = &options;
    }

    const std::uint64_t threads = std::min<std::uint64_t>(
        poolThreads, featureDetectionThreadCount(hardwareThreadCount(), totalPhysicalMemoryMB()));
    LOG_INFO("Using " << threads << " threads for feature detection");
    pool.resize(size_t(threads));
    poolResized = true;
  };
  step.start = [this](BackgroundProcess& process) {
    return process.startForEach(featureDetectionJobs, detectPhotoFeaturesTask, "Feature Detection (Step 1/3)");
  };
  step.followUp = [&] {
    imageFeatures.clear();
    imageFeatures.reserve(featureDetectionJobs.size());
    size_t withoutFeatures = 0;
    for (const ImageFeatureInfo& job : featureDetectionJobs) {
      imageFeatures.push_back(job.features);
      if (!job.features) ++withoutFeatures;
    }
    featureDetectionJobs.clear();
    if (withoutFeatures > 0) {
      // The lists held no longer cover every photo: matching must not run on
      // them. The photos that worked keep their cache files for the rerun.
      LOG_ERROR("Feature detection failed for " << withoutFeatures << " of " << imageFeatures.size()
                                                << " photos; see the messages above");
      featuresInMemory = false;
      complete = false;
      return;
    }
    const bool noneFound = !imageFeatures.empty() &&
                           std::all_of(imageFeatures.begin(), imageFeatures.end(),
                                       [](const ImageFeaturesPtr& list) { return list->empty(); });
    if (noneFound) {
      // Nothing to match: the options (or the photos) give no feature. No
      // cache of an empty list was kept, so a rerun detects again.
      LOG_ERROR("Feature detection found no feature in any of the " << imageFeatures.size()
                                                                    << " photos; check the feature options "
                                                                       "(max_num_feature_points, "
                                                                       "featurePeakThreshold, minFeatureScale, "
                                                                       "maxFeatureScale) and the photos");
      featuresInMemory = false;
      complete = false;
      return;
    }
    const BPath marker = getFeaturesFolder() / "FeaturesDone.txt";
    if (const FileWriteFailureWatch watch; !isFeatureDetectionDone() && !createEmptyFile(marker)) {
      LOG_ERROR("Can not write the marker file " << quotedPathForLog(marker) << writeFailureReason(watch, marker));
      complete = false;
      return;
    }
    featuresInMemory = true;
  };

  const bool succeeded = runProcessingStep(step);
  if (poolResized) pool.resize(poolThreads);
  return succeeded && complete;
}
