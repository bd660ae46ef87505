#pragma once
// The program's feature matcher: approximate nearest-neighbour search over
// the byte descriptors with Lowe's ratio test, one table row at a time.
//
// Row r: a k-d forest (DescriptorKdForest: FLANN's 4 randomised trees, their
// random choices seeded from r, so that the same photos give the same
// matches in every run and on any number of workers) is built over the
// descriptors of photo r, and every feature q of each later photo p is
// looked up in it (2 nearest neighbours, 32 checks). A query is accepted when
// d1 < ratio * d2 on squared distances (single precision; equality and NaN
// fail); the row feature found first keeps its partner: the lowest q of
// photo p wins, whatever later distances are. Pairs a pre-filter refuses are
// left empty; the post-filters then thin every pair (r, p > r) in list order.
//
// Rows are resumable from matches files: a row with a filtered file is only
// read; otherwise an unfiltered file is read and filtered; otherwise the row
// is matched. A file that cannot be read, or whose counts or indices do not
// fit the photos, is treated as absent, with one WARN saying what is done
// instead: the row is matched again when the descriptors are in memory;
// otherwise (features from the summary) the row stays empty and the task
// reports failure, with an ERROR or to its caller (unmadeRowReport).
//
// Row tasks run concurrently; each writes only its own row and its own
// files, and reads the feature lists, index maps and filters, which must not
// change while tasks run.

#include "core/BPath.h"
#include "features/FeatureMatcher.h"
#include "features/ImageFeature.h"

#include <cstddef>
#include <string>
#include <vector>

// The controller's matching settings.
struct MatcherSettings {
  bool saveUnfilteredMatches = false;  // also write each row before the post-filters
  int matchingThreadCount = -1;        // workers of computeMatches; negative: one per processor
};

// The record of one row task of the batch. The references do not own: the
// batch keeps everything alive until every row task has ended.
struct AnnFeatureMatcherInfo {
  BPath filteredMatchesFile;  // "matchesFiltered_<row>.txt" in the matches folder
  BPath allMatchesFile;       // "matchesAll_<row>.txt"
  // The lists that are matched, one per photo (possibly subsets of the full
  // lists, possibly empty).
  const std::vector<ImageFeaturesPtr>& features;
  MatchRow& rowMatches;  // the row of the table that the task fills
  const MatchPreFilterList& preFilters;
  const MatchPostFilterList& postFilters;
  // Per photo, position in `features` -> index in the photo's full list.
  const std::vector<std::vector<size_t>>& featureIndices;
  // Per photo, the size of its full feature list: what a row read from a
  // file must fit.
  const std::vector<size_t>& fullFeatureCounts;
  float ratio = 0.65f;
  bool saveUnfilteredMatches = false;
  // When set, a row that cannot be made here (no file of it reads and the
  // descriptors to match it again are not loaded) is not logged: the row's
  // files that do not read and what is wrong with each (or that it has no
  // file) go here, for a caller that makes the row another way and says so.
  // Without it that row is an ERROR.
  std::string* unmadeRowReport = nullptr;
};

// The binary name of a text matches file: ".txt" replaced by ".MivuMatches".
BPath binaryMatchesPath(const BPath& textPath);

class AnnFeatureMatcher : public FeatureMatcher {
 public:
  AnnFeatureMatcher(const BPath& matchesFolder, float ratio, MatcherSettings settings = {});

  using FeatureMatcher::operator=;
  // The base assignment, then the matches folder.
  virtual AnnFeatureMatcher& operator=(const AnnFeatureMatcher& other);

  const BPath& matchesFolder() const { return matchesFolder_; }
  float ratio() const { return ratio_; }

  // The batch's row task (binary files first, then text). A file that
  // exists and does not give the row is passed over with one WARN naming it,
  // what is wrong with it and what is done instead ("Reading the matches of
  // photo <r> from <file>: ...", "Filtering the matches of photo <r> again
  // from <file>: ...", "Matching photo <r> again: <files> can not be read").
  // False when the row could not be produced: a bad file and no
  // descriptors to match again (ERROR "Can not match photo <r> again: its
  // feature descriptors are not loaded, and <files> can not be read", or the
  // job's unmadeRowReport), or a row photo whose descriptors have mixed
  // lengths.
  static bool computeImageMatches(const AnnFeatureMatcherInfo& info, size_t row);

  // Fills row `row` of this matcher's table with the text matches files in
  // the matches folder. False as computeImageMatches.
  virtual bool matchImage(const std::vector<ImageFeaturesPtr>& features, size_t row);

  // matchImage for every row on a private pool of workers. The caller sizes
  // the table before and builds the reverse matches after.
  void computeMatches(std::vector<ImageFeaturesPtr> features) override;

  // The worker count of computeMatches for a thread-count setting and the
  // processor count the system reports.
  static size_t matchingWorkerCount(int matchingThreadCount, unsigned processors);

  // Matches row r against every later photo (no files, no post-filters).
  // `featureIndices` null means identity maps. False when the row photo's
  // descriptors have mixed lengths.
  static bool matchRow(const std::vector<ImageFeaturesPtr>& features, size_t r, float ratio,
                       const MatchPreFilterList& preFilters,
                       const std::vector<std::vector<size_t>>* featureIndices, MatchRow& rowMatches);

 private:
  BPath matchesFolder_;
  float ratio_;
  MatcherSettings settings_;
};
