#pragma once
// Turns the configured filter entries of the matcher options into filters
// of a matching run. An entry is a type code and a list of parameters used
// by position:
//   pre-filter  0 "distance":    the navigation-distance pre-filter [metres]
//   post-filter 0 "fundamental": FundamentalMatrixPostFilter [pixels]
//   post-filter 1 "rotation":    RotationPostFilter [bins, tolerance]
// Entries are added in list order; another code logs WARN
// "Unrecognised filter type <code>" and adds nothing. Entry i of the type
// list goes with entry i of the parameter list (none: no parameters).

#include "core/MatchPreFilter.h"
#include "core/MatcherOptions.h"
#include "features/ImageFeature.h"

#include <functional>
#include <memory>
#include <vector>

class FeatureMatcher;
class MatchFilterScene;

// Builds the navigation-distance pre-filter from an entry's parameters (the
// batch builds it over the scene's camera positions).
using DistancePreFilterMaker = std::function<std::unique_ptr<MatchPreFilter>(const std::vector<double>& parameters)>;

void addConfiguredPreFilters(FeatureMatcher& matcher, const std::vector<int>& types,
                             const std::vector<std::vector<double>>& parameters,
                             const DistancePreFilterMaker& makeDistancePreFilter);

// `features` are the batch's per-photo lists (shared with the filters);
// `scene` may be null (the fundamental filter then passes every pair).
void addConfiguredPostFilters(FeatureMatcher& matcher, const std::vector<int>& types,
                              const std::vector<std::vector<double>>& parameters,
                              const std::vector<ImageFeaturesPtr>& features, const MatchFilterScene* scene);

// Both lists of the matcher section.
void addConfiguredFilters(FeatureMatcher& matcher, const MatcherOptions& options,
                          const DistancePreFilterMaker& makeDistancePreFilter,
                          const std::vector<ImageFeaturesPtr>& features, const MatchFilterScene* scene);
