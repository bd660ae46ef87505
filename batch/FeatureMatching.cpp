#include "batch/FeatureMatching.h"

#include "batch/Batch.h"
#include "batch/BatchHost.h"
#include "batch/ProcessingStep.h"
#include "batch/SceneStepsClaim.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ReplacingFile.h"
#include "core/widgets/BackgroundProcess.h"
#include "features/AnnFeatureMatcher.h"
#include "features/FeatureSummary.h"
#include "features/MatchFilterFactory.h"
#include "georef/NavigationDistancePreFilter.h"
#include "georef/NavigationLogGps.h"
#include "scene/Scene.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <numeric>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

const char* const matchingTitle = "Feature Matching (Step 2/3)";

// Minimum, maximum and mean of match distances, logged as one line.
struct DistanceStatistics {
  float minimum = std::numeric_limits<float>::max();
  float maximum = 0;
  size_t count = 0;
  double sum = 0;

  void add(float distance) {
    minimum = std::min(minimum, distance);
    maximum = std::max(maximum, distance);
    ++count;
    sum += distance;
  }
  // Without any distance the mean is 0 / 0 and printed as such.
  void log() const { LOG_INFO("Min: " << minimum << ", Max: " << maximum << ", Avg: " << sum / double(count)); }
};

// The files a row may be read from: filtered and unfiltered, binary and text.
std::vector<BPath> rowMatchesFiles(const BPath& matchesFolder, size_t row) {
  std::vector<BPath> files;
  for (const char* kind : {"matchesFiltered_", "matchesAll_"}) {
    const BPath text = matchesFolder / (kind + std::to_string(row) + ".txt");
    files.push_back(binaryMatchesPath(text));
    files.push_back(text);
  }
  return files;
}

// Removes `file` when it is there; false, after an ERROR naming it and the
// reason, when it stays.
bool removeWorkingFile(const BPath& file) {
  std::error_code error;
  if (std::filesystem::remove(file, error) || !error) return true;
  LOG_ERROR("Can not remove " << quotedPathForLog(file) << ": " << error.message());
  return false;
}

}  // namespace

ImageFeaturesPtr selectFeaturesByScale(const ImageFeatures& all, float minScale, float maxScale,
                                       std::vector<size_t>& fullIndices) {
  auto kept = std::make_shared<ImageFeatures>();
  fullIndices.clear();
  for (size_t i = 0; i < all.size(); ++i) {
    // A NaN scale fails both comparisons.
    if (all[i].scale >= minScale && all[i].scale <= maxScale) {
      kept->push_back(all[i]);
      fullIndices.push_back(i);
    }
  }
  return kept;
}

bool Batch::doFeatureMatching() {
  if (matchingDone) return true;
  if (isBackgroundProcessRunning()) {
    LOG_WARN("Another background process is alread running");
    return false;
  }
  // One run on the project matches; another waits and then reads the
  // summary and the rows it wrote. A finished matching (its summary is
  // written last) is only read: no claim, so a project that may not be
  // written opens.
  SceneStepsClaim claim(*this);
  if (!isFeatureMatchingDone() && !claim.acquire(matchingTitle)) return false;
  batchHost().setSideBarState(0);

  // A new matcher replaces the old one and its table even when the features
  // turn out to be missing. Job records of a cancelled run refer to the old
  // table, so they go first.
  const BPath matchesFolder = getMatchesFolder();
  featureMatchingJobs.clear();
  featureMatcher = std::make_shared<AnnFeatureMatcher>(matchesFolder, options.matcher.featureSimilarityThreshold);

  // A finished matching whose summary or rows can not be read is no longer
  // done: the summary goes (rows that can not be read go too), and the
  // features are loaded again with their descriptors (the detection reads
  // its caches) and the rows that are missing are matched again. False when
  // the files can not be removed.
  const bool matchedBefore = isFeatureMatchingDone();
  const auto matchAgain = [this, &matchesFolder](const std::vector<BPath>& unreadable) {
    for (const BPath& file : unreadable)
      if (!removeWorkingFile(file)) return false;
    for (const char* name : {"FeatureSummary.MivuSummary", "FeatureSummary2.txt"})
      if (!removeWorkingFile(matchesFolder / name)) return false;
    return doFeatureDetection() && doFeatureMatching();
  };

  if (matchedBefore) {
    // An earlier matching finished: its summary gives the features (without
    // descriptors) and its matches files the rows.
    // Read into one list per photo of the project, so that the readers warn
    // about a summary of another photo count only, not on every resume.
    featuresInMemory = false;
    std::vector<ImageFeaturesPtr> summary(getNumPhotos());
    const BPath binarySummary = matchesFolder / "FeatureSummary.MivuSummary";
    const BPath textSummary = matchesFolder / "FeatureSummary2.txt";
    std::string binaryWhy, textWhy;
    if (!loadBinaryFeatureSummary(summary, binarySummary, &binaryWhy) &&
        !loadFeatureSummary(summary, textSummary, &textWhy)) {
      // Made again: one WARN names the files and what is wrong with them.
      std::string files;
      for (const auto& [file, why] : {std::pair{binarySummary, binaryWhy}, std::pair{textSummary, textWhy}}) {
        if (!entryExists(file)) continue;
        files += (files.empty() ? "" : ", ") + quotedPathForLog(file) + " (" +
                 (why.empty() ? std::string("it can not be opened") : why) + ")";
      }
      LOG_WARN("Matching again: the feature summary in " << quotedPathForLog(matchesFolder) << " can not be read"
                                                           << (files.empty() ? "" : ": " + files));
      return matchAgain({});
    }
    imageFeatures = std::move(summary);
  } else if (!featuresInMemory) {
    LOG_INFO("Need to do feature detection first");
    return false;
  }
  const size_t photoCount = imageFeatures.size();
  if (photoCount != getNumPhotos()) {
    // The filters look every photo of a pair up in the scene.
    LOG_ERROR("The feature lists of " << photoCount << " photos do not fit the " << getNumPhotos()
                                      << " photos of the project; remove the matches and detect the features again");
    return false;
  }

  std::vector<char> rowSucceeded;
  // Per row of a finished matching: what the row task found wrong with the
  // row's files when it could not make the row (the rows are made again).
  std::vector<std::string> rowReports;
  bool complete = true;
  bool rowsUnreadable = false;
  std::vector<BPath> unreadableRowFiles;

  ProcessingStep step;
  step.title = matchingTitle;
  step.prepare = [&] {
    LOG_INFO("Batch::doFeatureMatching - here1");
    ensureDirectoryExists(matchesFolder);
    removeStaleTemporaryFiles(matchesFolder);

    const DistancePreFilterMaker makeDistancePreFilter =
        [this](const std::vector<double>& parameters) -> std::unique_ptr<MatchPreFilter> {
      const std::shared_ptr<NavigationLogGps> log = scene->createNavigationLogFromCameras();
      if (!log) {
        LOG_WARN("No navigation log. Prefilter distance ignored");
        return nullptr;
      }
      return std::make_unique<NavigationDistancePreFilter>(*log, parameters);
    };
    // The post-filters see the full lists, whichever lists are matched.
    addConfiguredFilters(*featureMatcher, options.matcher, makeDistancePreFilter, imageFeatures, scene.get());

    selectedFeatureIndices.clear();
    selectedFeatureIndices.resize(photoCount);
    matchingFeatureCounts.assign(photoCount, 0);
    for (size_t i = 0; i < photoCount; ++i) matchingFeatureCounts[i] = imageFeatures[i] ? imageFeatures[i]->size() : 0;
    const std::vector<ImageFeaturesPtr>* matchedFeatures = &imageFeatures;
    if (options.sfm.fast_mode) {
      scaleFilteredFeatures.clear();
      scaleFilteredFeatures.resize(photoCount);
      for (size_t i = 0; i < photoCount; ++i) {
        if (!imageFeatures[i]) continue;
        scaleFilteredFeatures[i] = selectFeaturesByScale(*imageFeatures[i], options.features.minFeatureScale,
                                                         options.features.maxFeatureScale, selectedFeatureIndices[i]);
        LOG_INFO("Using " << scaleFilteredFeatures[i]->size() << " of " << imageFeatures[i]->size() << " features");
      }
      matchedFeatures = &scaleFilteredFeatures;
    } else {
      for (size_t i = 0; i < photoCount; ++i) {
        selectedFeatureIndices[i].resize(matchingFeatureCounts[i]);
        std::iota(selectedFeatureIndices[i].begin(), selectedFeatureIndices[i].end(), size_t(0));
      }
    }

    featureMatcher->setNumImages(photoCount);
    rowReports.assign(photoCount, std::string());
    featureMatchingJobs.reserve(photoCount);
    for (size_t k = 0; k < photoCount; ++k) {
      const std::string row = std::to_string(k);
      featureMatchingJobs.push_back(AnnFeatureMatcherInfo{matchesFolder / ("matchesFiltered_" + row + ".txt"),
                                                          matchesFolder / ("matchesAll_" + row + ".txt"),
                                                          *matchedFeatures,
                                                          featureMatcher->getRowMatches(k),
                                                          featureMatcher->preFilters(),
                                                          featureMatcher->postFilters(),
                                                          selectedFeatureIndices,
                                                          matchingFeatureCounts,
                                                          options.matcher.featureSimilarityThreshold,
                                                          false,
                                                          matchedBefore ? &rowReports[k] : nullptr});
    }
    LOG_INFO("Do matches for " << featureMatchingJobs.size());
    rowSucceeded.assign(photoCount, 0);
  };
  step.start = [&](BackgroundProcess& process) {
    return process.startForEachIndex(
        featureMatchingJobs,
        [&rowSucceeded](AnnFeatureMatcherInfo& job, size_t row) {
          rowSucceeded[row] = AnnFeatureMatcher::computeImageMatches(job, row);
        },
        matchingTitle);
  };
  step.followUp = [&] {
    const size_t failedRows = size_t(std::count(rowSucceeded.begin(), rowSucceeded.end(), 0));
    if (failedRows > 0 && matchedBefore) {
      // The rows of a finished matching are only read: a row that failed
      // has no file that reads (its report names each and what is wrong with
      // it), and is matched again, said in one WARN.
      std::string reports;
      for (size_t row = 0; row < photoCount; ++row) {
        if (rowSucceeded[row]) continue;
        for (const BPath& file : rowMatchesFiles(matchesFolder, row))
          if (entryExists(file)) unreadableRowFiles.push_back(file);
        if (!rowReports[row].empty()) reports += (reports.empty() ? "" : "; ") + rowReports[row];
      }
      LOG_WARN("Matching again: the matches of " << failedRows << " of " << photoCount << " photos can not be read"
                                                 << (reports.empty() ? "" : ": " + reports));
      rowsUnreadable = true;
      complete = false;
      return;
    }
    if (failedRows > 0) {
      // A table with holes must not pass as complete: the structure from
      // motion would run on it, and the summary would keep it so.
      LOG_ERROR("Feature matching failed for " << failedRows << " of " << photoCount
                                               << " photos; see the messages above");
      complete = false;
      return;
    }
    LOG_INFO("Mirror results");
    featureMatcher->buildReverseMatches();
    matchingDone = true;
    if (featuresInMemory) {
      // The descriptors are the bulk of the memory and are not needed again;
      // the copies in scaleFilteredFeatures keep theirs.
      for (const ImageFeaturesPtr& list : imageFeatures) {
        if (!list) continue;
        for (ImageFeature& feature : *list) std::vector<uint8_t>().swap(feature.descriptor);
      }
      featuresInMemory = false;
    }
    featureMatchingJobs.clear();
    const BPath summary = matchesFolder / "FeatureSummary.MivuSummary";
    if (!entryExists(summary) && !saveFeatureSummary(imageFeatures, summary)) {
      LOG_ERROR("Saving feature summary: " << quotedPathForLog(summary));
      complete = false;
    }
  };

  const bool succeeded = runProcessingStep(step);
  if (succeeded && rowsUnreadable) return matchAgain(unreadableRowFiles);
  return succeeded && complete;
}

void Batch::calcMatchingInfo() {
  if (!featureMatcher) return;
  const size_t rows = featureMatcher->getNumImages();
  LOG_INFO("Raw matches");
  for (size_t row = 0; row < rows; ++row) {
    DistanceStatistics statistics;
    for (const PairMatches& pair : featureMatcher->getRowMatches(row))
      for (const auto& entry : pair) statistics.add(entry.second.distance);
    statistics.log();
  }

  LOG_INFO("Scene matches");
  DistanceStatistics statistics;
  for (const TiePoint& point : scene->tiePoints()) {
    const std::vector<TiePointView>& views = point.views;
    for (size_t k = 0; k < views.size(); ++k) {
      for (size_t l = k + 1; l < views.size(); ++l) {
        const TiePointView& first = views[k];
        const TiePointView& second = views[l];
        // Photos without a row (a table smaller than the scene) have no
        // matches to look up.
        if (first.camera >= rows || second.camera >= rows) continue;
        if (first.camera >= featureMatcher->getRowMatches(second.camera).size()) continue;
        const FeatureMatch match = featureMatcher->findMatch(first.camera, second.camera, second.feature);
        if (match.matched != invalidIndex && match.matched == first.feature) statistics.add(match.distance);
      }
    }
  }
  statistics.log();
}
