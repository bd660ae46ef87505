/*
 * Checks stored feature matches against the flight's geometry. For each photo pair a < b whose
 * footprints overlap enough, it counts the listed matches and how many land within maxErrorPx of
 * where the true terrain transfers the first photo's feature. Pairs below the bar each add a line
 * to the failure text. The matcher and table overloads only adapt their storage to a lookup that
 * returns null for indices out of range.
 */
#include "batch/testing/FlightMatchCheck.h"

#include "batch/testing/SyntheticFlight.h"

#include <sstream>

FlightMatchCheck checkFlightMatches(const SyntheticFlight& flight, const std::vector<ImageFeaturesPtr>& features,
                                    const PairMatchesLookup& lookup, const FlightMatchBar& bar) {
  FlightMatchCheck check;
  std::ostringstream failures;
  const size_t photos = flight.photoCount();
  for (size_t a = 0; a < photos; ++a) {
    for (size_t b = a + 1; b < photos; ++b) {
      PairMatchTruth pair;
      pair.a = a;
      pair.b = b;
      pair.overlap = flight.footprintOverlap(a, b);
      // Pairs under minOverlap are neither checked nor listed.
      if (pair.overlap < bar.minOverlap) continue;
      const PairMatches* matches = lookup(a, b);
      // Without matches or features the pair keeps 0 matches, so it fails unless minMatches is 0.
      const bool haveFeatures = a < features.size() && b < features.size() && features[a] && features[b];
      if (matches && haveFeatures) {
        const ImageFeatures& from = *features[a];
        const ImageFeatures& to = *features[b];
        for (const auto& [feature, match] : *matches) {
          ++pair.matches;
          // Out-of-range indices still count as matches but never as within, lowering the share.
          if (feature >= from.size() || match.matched >= to.size()) continue;
          const std::optional<Eigen::Vector2d> truth =
              flight.transferPixel(a, Eigen::Vector2d(from[feature].x, from[feature].y), b);
          // A feature with no true transfer likewise counts as a match that is not within.
          if (!truth) continue;
          const Eigen::Vector2d found(to[match.matched].x, to[match.matched].y);
          if ((found - *truth).norm() <= bar.maxErrorPx) ++pair.within;
        }
      }
      // For example 120 matches with 110 within gives a share of 0.917, under the default 0.95, so
      // the pair fails.
      if (pair.matches < bar.minMatches || pair.shareWithin() < bar.minShareWithin)
        failures << "photos " << a << " and " << b << " (overlap " << pair.overlap << "): " << pair.matches
                 << " matches, " << pair.within << " within " << bar.maxErrorPx << " px\n";
      check.pairs.push_back(pair);
    }
  }
  check.failures = failures.str();
  // A flight with no pair that overlaps enough fails rather than passing vacuously.
  check.passed = !check.pairs.empty() && check.failures.empty();
  return check;
}

FlightMatchCheck checkFlightMatches(const SyntheticFlight& flight, const std::vector<ImageFeaturesPtr>& features,
                                    const FeatureMatcher& matcher, const FlightMatchBar& bar) {
  return checkFlightMatches(
      flight, features,
      [&matcher](size_t a, size_t b) -> const PairMatches* {
        if (a >= matcher.getNumImages() || b >= matcher.getNumImages()) return nullptr;
        return &matcher.getPairMatches(a, b);
      },
      bar);
}

FlightMatchCheck checkFlightMatches(const SyntheticFlight& flight, const std::vector<ImageFeaturesPtr>& features,
                                    const MatchTable& table, const FlightMatchBar& bar) {
  return checkFlightMatches(
      flight, features,
      [&table](size_t a, size_t b) -> const PairMatches* {
        // Rows may differ in length, so the column is checked against its own row.
        if (a >= table.size() || b >= table[a].size()) return nullptr;
        return &table[a][b];
      },
      bar);
}
