#pragma once
// The match table and the base of feature matchers.
//
// The table holds, for every ordered photo pair (row, col), the PairMatches
// of that pair: row i belongs to photo i, element j of the row to the pair
// (i, j). A matcher fills the upper half (j > i) row by row, one task per row,
// each task writing only its own row; buildReverseMatches then derives the
// lower half. (i, i) stays empty. Feature indices always refer to the
// photos' full feature lists.
//
// The matcher owns clones of the filters it is given: pre-filters decide
// whether a pair is matched at all, post-filters thin a pair's matches, both
// in the order they were added. Filters are registered, the table sized and
// the reverse matches built on one thread while no row task runs; the row
// tasks read the filter lists concurrently.
//
// One row is stored on disk as one matches file:
//   binary (".MivuMatches"): header "MMAT", version 2; u32 pair count P; per
//     pair in column order a u32 entry count E and E entries of u32 row
//     feature, f32 distance, u32 partner feature (versions 0 and 1: no
//     distance, read as 1.0), all little-endian, entries in ascending key;
//   text (".txt"): P, then per pair E and E lines "feature matched", CR LF
//     line ends, no distances (read as 1.0); readers accept any line end.
// Writers return false on failure and never leave a half-written file under
// the final name. Readers refuse (false, row unchanged) a file that cannot
// be opened or is no regular file, has another tag or a newer version, is
// truncated, holds counts beyond its size or needs more memory than there is
// ("Not enough memory to read <path>"); within a pair a repeated key keeps
// its first entry.

#include "core/BPath.h"
#include "core/MatchPreFilter.h"
#include "features/MatchPostFilter.h"
#include "features/PairMatches.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct ImageFeature;

using MatchTable = std::vector<MatchRow>;
using MatchPreFilterList = std::vector<std::unique_ptr<MatchPreFilter>>;
using MatchPostFilterList = std::vector<std::unique_ptr<MatchPostFilter>>;

class FeatureMatcher {
 public:
  FeatureMatcher() = default;
  virtual ~FeatureMatcher() = default;

  // Replaces the table by a copy of other's and the pre-filters by clones of
  // other's; the post-filters stay as they are. Self-assignment changes nothing.
  virtual FeatureMatcher& operator=(const FeatureMatcher& other);

  // Fills the table from the photos' feature lists (one shared list per
  // photo, in photo order).
  virtual void computeMatches(std::vector<std::shared_ptr<std::vector<ImageFeature>>> features) = 0;

  size_t getNumImages() const { return matchTable_.size(); }
  // The pair (row, col); both must lie within the table (not checked).
  PairMatches& getPairMatches(size_t row, size_t col) { return matchTable_[row][col]; }
  const PairMatches& getPairMatches(size_t row, size_t col) const { return matchTable_[row][col]; }
  MatchRow& getRowMatches(size_t row) { return matchTable_[row]; }

  // The match of feature `feature` of photo `photo` in the pair (photo,
  // other), or noFeatureMatch. Note the partner photo comes first.
  FeatureMatch findMatch(size_t other, size_t photo, size_t feature) const;

  // True when every pre-filter accepts (a, b), asked in list order up to the
  // first refusal; an empty list accepts every pair.
  bool passesPreFilters(size_t a, size_t b) const { return passesPreFilters(preFilters_, a, b); }
  static bool passesPreFilters(const MatchPreFilterList& filters, size_t a, size_t b);

  // Append a clone of the filter; the caller keeps its own object.
  void addPreFilter(const MatchPreFilter& filter);
  void addPostFilter(const MatchPostFilter& filter);
  const MatchPreFilterList& preFilters() const { return preFilters_; }
  const MatchPostFilterList& postFilters() const { return postFilters_; }

  // n rows: rows kept keep their elements and length, added rows hold n
  // empty pairs, rows from n upward are dropped.
  void setNumImages(size_t n);

  // Rebuilds every pair (b, a), b > a, from (a, b): g -> {d, f} for each
  // entry f -> {d, g}; when several row features name the same partner
  // feature, the lowest row feature keeps it. Logs INFO "Duplicates = <n>".
  void buildReverseMatches();

  // Matches files (see the file comment). A reader given `expectedPairs`
  // (the photo count, when the caller knows it) refuses a file with another
  // pair count before anything is allocated. A refused file is logged at
  // ERROR "Can not load matches from <quoted path>"; a reader given `why`
  // logs no refusal and puts what is wrong there instead ("cut short", ...),
  // for a caller that makes the row another way and says so itself.
  static constexpr size_t anyPairCount = invalidIndex;
  static bool saveMatches(const BPath& path, const MatchRow& row);
  static bool loadMatches(const BPath& path, MatchRow& row, size_t expectedPairs = anyPairCount,
                          std::string* why = nullptr);
  static bool saveMatchesText(const BPath& path, const MatchRow& row);
  static bool loadMatchesText(const BPath& path, MatchRow& row, size_t expectedPairs = anyPairCount,
                              std::string* why = nullptr);
  bool saveMatchesText(const BPath& path, size_t r) const { return saveMatchesText(path, matchTable_[r]); }
  bool loadMatchesText(const BPath& path, size_t r) { return loadMatchesText(path, matchTable_[r]); }

  // True when a row read from a file fits the photos: one pair per photo,
  // every key below the row photo's feature count and every matched index
  // below its partner's (counts of the full feature lists).
  static bool rowFitsPhotos(const MatchRow& row, size_t rowPhoto, const std::vector<size_t>& featureCounts);

 protected:
  MatchTable matchTable_;
  MatchPreFilterList preFilters_;
  MatchPostFilterList postFilters_;
};
