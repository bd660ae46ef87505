#include "features/AnnFeatureMatcher.h"

#include "core/Log.h"
#include "core/LogPath.h"
#include "core/WorkerPool.h"
#include "features/DescriptorKdForest.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace {

// Seed of row 0's trees; row r uses kTreeSeed + r.
constexpr uint64_t kTreeSeed = 0x5eed;
constexpr int kTrees = 4;
constexpr int kChecks = 32;

// One candidate file of a row and its form.
struct RowFile {
  BPath path;
  bool binary = false;
};

// Where a row task reads and writes its row, and how it names failed saves.
struct RowFiles {
  std::vector<RowFile> filtered;    // tried in order; the first that reads ends the task
  std::vector<RowFile> unfiltered;  // tried in order when no filtered file read
  RowFile unfilteredOut;
  RowFile filteredOut;
  const char* unfilteredSaveMessage = "";
  const char* filteredSaveMessage = "";
};

struct RowInputs {
  const std::vector<ImageFeaturesPtr>& features;
  size_t row;
  float ratio;
  const MatchPreFilterList& preFilters;
  const MatchPostFilterList& postFilters;
  const std::vector<std::vector<size_t>>* featureIndices;
  const std::vector<size_t>& fullFeatureCounts;
  bool saveUnfilteredMatches;
  std::string* unmadeRowReport;  // AnnFeatureMatcherInfo::unmadeRowReport
};

bool hasFeatures(const ImageFeaturesPtr& list) { return list && !list->empty(); }

// The common descriptor length of a list, 0 when the list is empty or the
// lengths differ.
size_t commonDescriptorLength(const ImageFeatures& list) {
  if (list.empty()) return 0;
  const size_t length = list.front().descriptor.size();
  for (const ImageFeature& feature : list) {
    if (feature.descriptor.size() != length) return 0;
  }
  return length;
}

// A row holds one pair per photo: a file with another pair count is refused
// before its pairs are allocated. A refusal is not logged: `why` says why.
bool load(const RowFile& file, size_t photoCount, MatchRow& row, std::string& why) {
  return file.binary ? FeatureMatcher::loadMatches(file.path, row, photoCount, &why)
                     : FeatureMatcher::loadMatchesText(file.path, row, photoCount, &why);
}

bool save(const RowFile& file, const MatchRow& row) {
  return file.binary ? FeatureMatcher::saveMatches(file.path, row) : FeatureMatcher::saveMatchesText(file.path, row);
}

// Reads the first existing file of the list that holds a row fitting the
// photos into `rowMatches` and returns it; null when none does. A file that
// exists and fails is treated as absent, added to `unreadable` as its quoted
// path and what is wrong with it; the row task says what it does about it.
const RowFile* loadFirstGood(const std::vector<RowFile>& files, const RowInputs& in, MatchRow& rowMatches,
                             std::vector<std::string>& unreadable) {
  std::error_code error;
  for (const RowFile& file : files) {
    if (!std::filesystem::exists(file.path, error)) continue;
    MatchRow loaded;
    std::string why;
    if (!load(file, in.fullFeatureCounts.size(), loaded, why)) {
      unreadable.push_back(quotedPathForLog(file.path) + " (" + why + ")");
      continue;
    }
    if (!FeatureMatcher::rowFitsPhotos(loaded, in.row, in.fullFeatureCounts)) {
      unreadable.push_back(quotedPathForLog(file.path) + " (it names features the photos do not have)");
      continue;
    }
    rowMatches = std::move(loaded);
    return &file;
  }
  return nullptr;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

// A file of the row that does not read is recovered from (the row read from
// another file, or matched again) with one WARN that names it and says what
// is done; only a row that cannot be made is an ERROR, or the caller's
// report (unmadeRowReport).
bool runRowTask(const RowInputs& in, const RowFiles& files, MatchRow& rowMatches) {
  const size_t r = in.row;
  if (r >= in.features.size() || !hasFeatures(in.features[r])) return true;
  std::vector<std::string> unreadable;
  if (const RowFile* read = loadFirstGood(files.filtered, in, rowMatches, unreadable)) {
    if (!unreadable.empty())
      LOG_WARN("Reading the matches of photo " << r << " from " << quotedPathForLog(read->path) << ": "
                                               << joined(unreadable) << " can not be read");
    return true;
  }

  if (const RowFile* read = loadFirstGood(files.unfiltered, in, rowMatches, unreadable)) {
    if (!unreadable.empty())
      LOG_WARN("Filtering the matches of photo " << r << " again from " << quotedPathForLog(read->path) << ": "
                                                 << joined(unreadable) << " can not be read");
  } else {
    if (in.features[r]->front().descriptor.empty()) {
      rowMatches.assign(in.features.size(), PairMatches());
      if (in.unmadeRowReport) {
        *in.unmadeRowReport =
            unreadable.empty() ? "photo " + std::to_string(r) + " has no matches file" : joined(unreadable);
        return false;
      }
      LOG_ERROR("Can not match photo " << r << " again: its feature descriptors are not loaded"
                                       << (unreadable.empty() ? "" : ", and " + joined(unreadable) + " can not be read"));
      return false;
    }
    if (!unreadable.empty()) LOG_WARN("Matching photo " << r << " again: " << joined(unreadable) << " can not be read");
    if (!AnnFeatureMatcher::matchRow(in.features, r, in.ratio, in.preFilters, in.featureIndices, rowMatches)) {
      return false;
    }
    if (in.saveUnfilteredMatches && !save(files.unfilteredOut, rowMatches)) {
      LOG_ERROR(files.unfilteredSaveMessage << quotedPathForLog(files.unfilteredOut.path));
    }
  }

  for (size_t p = r + 1; p < rowMatches.size(); ++p) {
    for (const auto& filter : in.postFilters) rowMatches[p] = filter->apply(rowMatches[p], r, p);
  }
  if (!save(files.filteredOut, rowMatches)) {
    LOG_ERROR(files.filteredSaveMessage << quotedPathForLog(files.filteredOut.path));
  }
  return true;
}

}  // namespace

BPath binaryMatchesPath(const BPath& textPath) {
  BPath path = textPath;
  path.replace_extension(".MivuMatches");
  return path;
}

AnnFeatureMatcher::AnnFeatureMatcher(const BPath& matchesFolder, float ratio, MatcherSettings settings)
    : matchesFolder_(matchesFolder), ratio_(ratio), settings_(settings) {}

AnnFeatureMatcher& AnnFeatureMatcher::operator=(const AnnFeatureMatcher& other) {
  if (this == &other) return *this;
  FeatureMatcher::operator=(other);
  matchesFolder_ = other.matchesFolder_;
  return *this;
}

bool AnnFeatureMatcher::matchRow(const std::vector<ImageFeaturesPtr>& features, size_t r, float ratio,
                                 const MatchPreFilterList& preFilters,
                                 const std::vector<std::vector<size_t>>* featureIndices, MatchRow& rowMatches) {
  if (r >= features.size() || !hasFeatures(features[r])) return true;
  const ImageFeatures& rowList = *features[r];
  const size_t length = commonDescriptorLength(rowList);
  if (length == 0) {
    LOG_ERROR("The feature descriptors of photo " << r << " differ in length or are missing");
    return false;
  }
  if (rowMatches.size() < features.size()) rowMatches.resize(features.size());
  auto fullIndex = [featureIndices](size_t photo, size_t position) {
    return featureIndices ? (*featureIndices)[photo][position] : position;
  };

  LOG_INFO("Building matching feature set for " << r);
  // The forest is built once, when the first partner is to be matched; the
  // trees' random choices are seeded from the row: the same photos give the
  // same trees, and so the same matches, in every run and on any worker. One
  // search state serves the whole row: a query allocates nothing.
  std::optional<DescriptorKdForest> forest;
  std::optional<DescriptorKdForest::Searcher> searcher;

  for (size_t p = r + 1; p < features.size(); ++p) {
    PairMatches& pair = rowMatches[p];
    pair.clear();
    if (!FeatureMatcher::passesPreFilters(preFilters, r, p)) {
      LOG_DEBUG("Skipping pair " << r << " and " << p << " due to pre-filtering");
      continue;
    }
    if (!hasFeatures(features[p])) continue;
    const ImageFeatures& partner = *features[p];
    if (commonDescriptorLength(partner) != length) {
      LOG_WARN("Skipping pair " << r << " and " << p << ": the descriptors of photo " << p
                                << " do not have the length " << length << " of photo " << r);
      continue;
    }
    if (!forest) {
      std::vector<uint8_t> rowDescriptors(rowList.size() * length);
      for (size_t i = 0; i < rowList.size(); ++i) {
        std::copy(rowList[i].descriptor.begin(), rowList[i].descriptor.end(), rowDescriptors.begin() + i * length);
      }
      forest.emplace(std::move(rowDescriptors), length, kTrees, kTreeSeed + r);
      searcher.emplace(*forest);
    }
    for (size_t q = 0; q < partner.size(); ++q) {
      // A row photo with one feature has no second neighbour: its distance
      // stays at the largest float and every query passes the ratio test.
      const TwoNearest found = searcher->search(partner[q].descriptor.data(), kChecks);
      if (found.nearest >= 0 && found.nearestDistance < ratio * found.secondDistance) {
        // The lowest query keeps a row feature.
        pair.emplace(fullIndex(r, size_t(found.nearest)), FeatureMatch{found.nearestDistance, fullIndex(p, q)});
      }
    }
  }
  return true;
}

bool AnnFeatureMatcher::computeImageMatches(const AnnFeatureMatcherInfo& info, size_t row) {
  RowFiles files;
  files.filtered = {{binaryMatchesPath(info.filteredMatchesFile), true}, {info.filteredMatchesFile, false}};
  files.unfiltered = {{binaryMatchesPath(info.allMatchesFile), true}, {info.allMatchesFile, false}};
  files.unfilteredOut = {binaryMatchesPath(info.allMatchesFile), true};
  files.filteredOut = {binaryMatchesPath(info.filteredMatchesFile), true};
  files.unfilteredSaveMessage = "Saving unfiltered matches: ";
  files.filteredSaveMessage = "Saving filtered matches: ";
  const RowInputs in{info.features,    row,
                     info.ratio,       info.preFilters,
                     info.postFilters, &info.featureIndices,
                     info.fullFeatureCounts, info.saveUnfilteredMatches,
                     info.unmadeRowReport};
  return runRowTask(in, files, info.rowMatches);
}

bool AnnFeatureMatcher::matchImage(const std::vector<ImageFeaturesPtr>& features, size_t row) {
  const std::string number = std::to_string(row);
  const BPath filtered = matchesFolder_ / ("matchesFiltered_" + number + ".txt");
  const BPath all = matchesFolder_ / ("matchesAll_" + number + ".txt");
  RowFiles files;
  files.filtered = {{filtered, false}};
  files.unfiltered = {{all, false}};
  files.unfilteredOut = {all, false};
  files.filteredOut = {filtered, false};
  files.unfilteredSaveMessage = "Saving matches: ";
  files.filteredSaveMessage = "Saving matches: ";
  std::vector<size_t> counts(features.size(), 0);
  for (size_t i = 0; i < features.size(); ++i) counts[i] = features[i] ? features[i]->size() : 0;
  const RowInputs in{features, row,    ratio_, preFilters_, postFilters_, nullptr, counts,
                     settings_.saveUnfilteredMatches, nullptr};
  return runRowTask(in, files, matchTable_[row]);
}

size_t AnnFeatureMatcher::matchingWorkerCount(int matchingThreadCount, unsigned processors) {
  long workers = matchingThreadCount < 0 ? long(processors) : long(matchingThreadCount);
  return workers < 1 ? 4 : size_t(workers);
}

void AnnFeatureMatcher::computeMatches(std::vector<ImageFeaturesPtr> features) {
  LOG_INFO("Compute matches");
  const size_t workers = matchingWorkerCount(settings_.matchingThreadCount, std::thread::hardware_concurrency());
  LOG_INFO("Using " << workers << " threads for matching");
  {
    WorkerPool pool(workers);
    for (size_t row = 0; row < features.size() && row < matchTable_.size(); ++row) {
      pool.schedule([this, features, row] { matchImage(features, row); });
    }
    pool.wait();
  }
  LOG_INFO("Finished Compute matches");
}
