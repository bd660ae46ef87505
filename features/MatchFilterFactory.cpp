/*
 * Walks the configured type codes in order and adds one filter to the matcher for each recognised
 * code. Pre-filters come from the caller's maker; post-filters are built directly over the shared
 * feature lists and scene.
 */
#include "features/MatchFilterFactory.h"

#include "core/Log.h"
#include "features/FeatureMatcher.h"
#include "features/FundamentalMatrixPostFilter.h"
#include "features/RotationPostFilter.h"

namespace {

std::vector<double> parametersOf(const std::vector<std::vector<double>>& parameters, size_t i) {
  // An index beyond the parameter lists yields an empty list, so that filter keeps its defaults:
  // three types with one parameter entry leave entries 1 and 2 without parameters.
  return i < parameters.size() ? parameters[i] : std::vector<double>();
}

void logUnrecognised(int code) { LOG_WARN("Unrecognised filter type " << code); }

}  // namespace

void addConfiguredPreFilters(FeatureMatcher& matcher, const std::vector<int>& types,
                             const std::vector<std::vector<double>>& parameters,
                             const DistancePreFilterMaker& makeDistancePreFilter) {
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i] != MatcherOptions::DistancePreFilter) {
      logUnrecognised(types[i]);
      continue;
    }
    // A missing maker, or one that returns null, skips the entry without a message.
    const std::unique_ptr<MatchPreFilter> filter =
        makeDistancePreFilter ? makeDistancePreFilter(parametersOf(parameters, i)) : nullptr;
    if (filter) matcher.addPreFilter(*filter);
  }
}

void addConfiguredPostFilters(FeatureMatcher& matcher, const std::vector<int>& types,
                              const std::vector<std::vector<double>>& parameters,
                              const std::vector<ImageFeaturesPtr>& features, const MatchFilterScene* scene) {
  for (size_t i = 0; i < types.size(); ++i) {
    switch (types[i]) {
      case MatcherOptions::FundamentalPostFilter:
        // The filter is built as a temporary; its copy of the features vector shares the lists
        // rather than copying the features.
        matcher.addPostFilter(FundamentalMatrixPostFilter(features, parametersOf(parameters, i), scene));
        break;
      case MatcherOptions::RotationPostFilter:
        matcher.addPostFilter(RotationPostFilter(features, parametersOf(parameters, i)));
        break;
      default:
        logUnrecognised(types[i]);
    }
  }
}

void addConfiguredFilters(FeatureMatcher& matcher, const MatcherOptions& options,
                          const DistancePreFilterMaker& makeDistancePreFilter,
                          const std::vector<ImageFeaturesPtr>& features, const MatchFilterScene* scene) {
  // Pre-filters are added before post-filters, and each kind keeps its list order.
  addConfiguredPreFilters(matcher, options.preFilterTypes, options.preFilterParams, makeDistancePreFilter);
  addConfiguredPostFilters(matcher, options.postFilterTypes, options.postFilterParams, features, scene);
}
