#pragma once
// The end-to-end bar of feature matching on the synthetic flight: every
// photo pair whose true ground footprints overlap by at least `minOverlap`
// has `minMatches` matches or more, and at least `minShareWithin` of them
// lie within `maxErrorPx` of where the true terrain maps the first photo's
// feature into the second photo.
//
// Matches are read from the upper half of the table (row a < column b) in
// the photo order of the flight; features are the photos' full lists in the
// same order (positions in pixels, pixel centres at whole numbers).

#include "features/FeatureMatcher.h"
#include "features/ImageFeature.h"
#include "features/PairMatches.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class SyntheticFlight;

struct FlightMatchBar {
  double minOverlap = 0.5;
  size_t minMatches = 100;
  double maxErrorPx = 2;
  double minShareWithin = 0.95;
};

struct PairMatchTruth {
  size_t a = 0, b = 0;  // photos, a < b
  double overlap = 0;   // SyntheticFlight::footprintOverlap
  size_t matches = 0;
  size_t within = 0;    // of them within maxErrorPx of the truth
  double shareWithin() const { return matches > 0 ? double(within) / double(matches) : 0; }
};

struct FlightMatchCheck {
  std::vector<PairMatchTruth> pairs;  // every pair that overlaps enough, by a then b
  bool passed = false;                // every listed pair meets the bar (and there is one)
  std::string failures;               // one line per failing pair
};

// The matches of the pair (a, b), a < b; null when the table has none.
using PairMatchesLookup = std::function<const PairMatches*(size_t a, size_t b)>;

FlightMatchCheck checkFlightMatches(const SyntheticFlight& flight, const std::vector<ImageFeaturesPtr>& features,
                                    const PairMatchesLookup& lookup, const FlightMatchBar& bar = {});
// On a matcher's table (Batch::featureMatcher after matching).
FlightMatchCheck checkFlightMatches(const SyntheticFlight& flight, const std::vector<ImageFeaturesPtr>& features,
                                    const FeatureMatcher& matcher, const FlightMatchBar& bar = {});
// On a bare table (one row per photo, one pair per partner photo).
FlightMatchCheck checkFlightMatches(const SyntheticFlight& flight, const std::vector<ImageFeaturesPtr>& features,
                                    const MatchTable& table, const FlightMatchBar& bar = {});
