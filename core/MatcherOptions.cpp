/*
 * Keeps each stage's filters as two parallel lists, types and parameters, where entry i of both
 * forms one filter; every edit here erases from or appends to both lists together, so they stay
 * the same length. The constructor sets the defaults through setDistancePreFilterThreshold, which
 * edits the first distance pre-filter in place or appends one. readYamlEntry replaces filters by
 * name from the "filters" map: it removes every filter of the named kind and appends the new one.
 * Errors are caught per filter, so one bad entry leaves the others read.
 */
#include "core/MatcherOptions.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/LogText.h"
#include "core/SortedYamlMap.h"
#include "core/YamlValueReaders.h"

#include <yaml-cpp/yaml.h>

namespace {

// Returned when the pre-filter list holds no distance filter.
constexpr double kNoDistancePreFilter = 999999;
constexpr double kDistanceWithoutParameter = 100;  // what the distance filter uses then

void removeFilters(std::vector<int>& types, std::vector<std::vector<double>>& params, int type) {
  // Walks from the back so an erase never shifts an index still to be visited; "i-- > 0" tests
  // before decrementing, so the unsigned index never wraps: a size of 3 visits 2, 1, 0.
  for (size_t i = types.size(); i-- > 0;) {
    if (types[i] == type) {
      types.erase(types.begin() + std::ptrdiff_t(i));
      params.erase(params.begin() + std::ptrdiff_t(i));
    }
  }
}

// The numbers of a filter's list; a single value or nothing gives no numbers.
// The distance filter's numbers are held to the range of the GPS matching
// radius (OptionLimits.h, key "distance").
std::vector<double> readParameters(const YAML::Node& value, const char* limitKey = nullptr) {
  std::vector<double> numbers;
  // A scalar or null gives an empty list, so the filter runs without parameters; only a map is
  // refused.
  if (!value.IsSequence()) {
    if (value.IsMap()) throw ConfigReadError("a map where a list of numbers belongs");
    return numbers;
  }
  numbers.reserve(value.size());
  for (const YAML::Node& element : value)
    numbers.push_back(limitKey ? readYamlDouble(element, "matcher", limitKey) : readYamlDouble(element));
  return numbers;
}

}  // namespace

MatcherOptions::MatcherOptions() {
  // The pre-filter list is still empty here, so this appends (distance, [300]).
  setDistancePreFilterThreshold(300);
  postFilterTypes.push_back(RotationPostFilter);
  postFilterParams.push_back({72, 4});
  postFilterTypes.push_back(FundamentalPostFilter);
  postFilterParams.push_back({6});
}

double MatcherOptions::distancePreFilterThreshold() const {
  for (size_t i = 0; i < preFilterTypes.size(); ++i) {
    if (preFilterTypes[i] != DistancePreFilter) continue;
    // Only the first distance filter counts; an empty parameter list gives the 100 metres the
    // filter then uses.
    return preFilterParams[i].empty() ? kDistanceWithoutParameter : preFilterParams[i].front();
  }
  return kNoDistancePreFilter;
}

void MatcherOptions::setDistancePreFilterThreshold(double metres) {
  for (size_t i = 0; i < preFilterTypes.size(); ++i) {
    if (preFilterTypes[i] != DistancePreFilter) continue;
    // A filter read without parameters gains one, so the threshold takes effect instead of the 100
    // default.
    if (preFilterParams[i].empty())
      preFilterParams[i].push_back(metres);
    else
      preFilterParams[i].front() = metres;
    return;
  }
  preFilterTypes.push_back(DistancePreFilter);
  preFilterParams.push_back({metres});
}

void MatcherOptions::removePreFilters(int type) { removeFilters(preFilterTypes, preFilterParams, type); }

void MatcherOptions::removePostFilters(int type) { removeFilters(postFilterTypes, postFilterParams, type); }

void MatcherOptions::readYamlEntry(const YAML::Node& key, const YAML::Node& value) {
  // Compared ignoring case, so "Filters" is read too; any other key returns without a message.
  if (!equalsIgnoringCase(yamlScalarText(key), "filters")) return;
  if (value.IsSequence()) throw ConfigReadError("a list where a map of filters belongs");
  // Visited in byte order, so of "Distance" and "distance" (both matched below) the upper-case one
  // comes first and the lower-case one replaces it.
  for (const YamlMapEntry& filter : sortedYamlMapEntries(value)) {
    // Taken outside the try so the ERROR line can still name the filter when reading its key text
    // throws.
    const std::string name = describeYamlKey(filter.key);
    try {
      const std::string filterName = yamlScalarText(filter.key);
      if (equalsIgnoringCase(filterName, "distance")) {
        // The parameters are read before the old filter is removed, so a throw leaves the existing
        // distance filter, such as the default [300], in place.
        std::vector<double> parameters = readParameters(filter.value, "distance");
        removePreFilters(DistancePreFilter);
        preFilterTypes.push_back(DistancePreFilter);
        preFilterParams.push_back(std::move(parameters));
      } else if (filterName == "fundamental") {
        std::vector<double> parameters = readParameters(filter.value);
        removePostFilters(FundamentalPostFilter);
        postFilterTypes.push_back(FundamentalPostFilter);
        postFilterParams.push_back(std::move(parameters));
      } else if (filterName == "rotation") {
        std::vector<double> parameters = readParameters(filter.value);
        removePostFilters(RotationPostFilter);
        postFilterTypes.push_back(RotationPostFilter);
        postFilterParams.push_back(std::move(parameters));
      } else {
        LOG_WARN("Unrecognised filter type '" << textForLog(filterName)
                                              << "' found when parsing YAML node matcher->filters, ignored");
      }
    } catch (const ConfigReadError& error) {
      LOG_ERROR("Skipped filter '" << name << "' found when parsing YAML node matcher->filters: " << error.what());
    }
  }
}
