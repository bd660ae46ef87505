/*
 * Implements the shared parts of FeatureMatcher: copying, filter registration, sizing the table,
 * looking up one match and deriving the table's lower half from its upper half. Every helper
 * indexes matchTable_ as [row photo][column photo].
 */
#include "features/FeatureMatcher.h"

#include "core/Log.h"

FeatureMatcher& FeatureMatcher::operator=(const FeatureMatcher& other) {
  if (this == &other) return *this;
  matchTable_ = other.matchTable_;
  // Clones are gathered in a separate list and moved in at the end, so a throwing clone leaves
  // preFilters_ as it was.
  MatchPreFilterList clones;
  clones.reserve(other.preFilters_.size());
  for (const auto& filter : other.preFilters_) clones.emplace_back(filter->clone());
  preFilters_ = std::move(clones);
  return *this;
}

FeatureMatch FeatureMatcher::findMatch(size_t other, size_t photo, size_t feature) const {
  // The row is `photo` and the column `other`, the reverse of the argument order.
  const PairMatches& pair = matchTable_[photo][other];
  const auto found = pair.find(feature);
  return found == pair.end() ? noFeatureMatch : found->second;
}

bool FeatureMatcher::passesPreFilters(const MatchPreFilterList& filters, size_t a, size_t b) {
  for (const auto& filter : filters) {
    if (!filter->accept(a, b)) return false;
  }
  return true;
}

void FeatureMatcher::addPreFilter(const MatchPreFilter& filter) { preFilters_.emplace_back(filter.clone()); }

void FeatureMatcher::addPostFilter(const MatchPostFilter& filter) { postFilters_.emplace_back(filter.clone()); }

// The fill value only reaches new rows; existing rows keep their own length.
void FeatureMatcher::setNumImages(size_t n) { matchTable_.resize(n, MatchRow(n)); }

void FeatureMatcher::buildReverseMatches() {
  int duplicates = 0;
  const size_t n = matchTable_.size();
  for (size_t a = 0; a + 1 < n; ++a) {
    for (size_t b = a + 1; b < n; ++b) {
      PairMatches& reverse = matchTable_[b][a];
      // Clearing first makes a repeated call rebuild the lower half instead of adding to it.
      reverse.clear();
      // Ascending row features: the lowest one keeps a shared partner feature.
      for (const auto& [feature, match] : matchTable_[a][b]) {
        // emplace refuses a key already present, so the first row feature naming a partner keeps
        // it: 3 -> {0.2, 7} then 5 -> {0.4, 7} give 7 -> {0.2, 3} and one duplicate.
        if (!reverse.emplace(match.matched, FeatureMatch{match.distance, feature}).second) ++duplicates;
      }
    }
  }
  LOG_INFO("Duplicates = " << duplicates);
}

bool FeatureMatcher::rowFitsPhotos(const MatchRow& row, size_t rowPhoto, const std::vector<size_t>& featureCounts) {
  if (row.size() != featureCounts.size() || rowPhoto >= featureCounts.size()) return false;
  const size_t rowCount = featureCounts[rowPhoto];
  for (size_t col = 0; col < row.size(); ++col) {
    for (const auto& [feature, match] : row[col]) {
      if (feature >= rowCount || match.matched >= featureCounts[col]) return false;
    }
  }
  return true;
}
