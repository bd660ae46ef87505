#pragma once
// Section "matcher" (Configuration::Matcher): feature matching and its two
// lists of match filters. featureSimilarityThreshold is a registered value;
// readYamlEntry reads "filters".
//
// A filter is a type code with a list of parameters; entry i of a type list
// and entry i of its parameter list form one filter.
//   pre-filters (decide per photo pair whether it is matched at all):
//     DistancePreFilter "distance": [horizontal distance threshold between the
//       photos' navigation positions, metres]; 100 when missing
//   post-filters (thin each pair's matches, in list order):
//     FundamentalPostFilter "fundamental": [pixel threshold to the fitted
//       fundamental matrix]; 10 when missing
//     RotationPostFilter "rotation": [orientation-difference histogram bins
//       over 360 degrees, tolerance in bins around the dominant bin]; 72 and 3
//       when missing
// Defaults: pre (distance, [300]); post (rotation, [72, 4]), (fundamental, [6]).

#include "core/ConfigOptionBase.h"

#include <vector>

namespace YAML {
class Node;
}

struct MatcherOptions : ConfigOptionBase {
  enum PreFilterType : int { DistancePreFilter = 0 };
  enum PostFilterType : int { FundamentalPostFilter = 0, RotationPostFilter = 1 };

  MatcherOptions();

  std::vector<int> preFilterTypes;
  std::vector<std::vector<double>> preFilterParams;
  std::vector<int> postFilterTypes;
  std::vector<std::vector<double>> postFilterParams;
  // The nearest-neighbour ratio test: a candidate passes when its nearest
  // distance is below this times the second-nearest distance.
  float featureSimilarityThreshold = 0.65f;

  // The first parameter of the first distance pre-filter; 100 (the distance the
  // filter then uses) when it has no parameter; 999999 without a distance pre-filter.
  double distancePreFilterThreshold() const;
  // Makes `metres` the first parameter of the first distance pre-filter, or
  // appends (distance, [metres]) when there is none.
  void setDistancePreFilterThreshold(double metres);
  // Remove every filter of the type, keeping the order of the others.
  void removePreFilters(int type);
  void removePostFilters(int type);

  // Only "filters" (any case) is read: a map from filter name to a list of
  // numbers, visited in ascending byte order of the names. A named kind
  // replaces every filter of that kind and goes to the end of its list.
  // "distance" matches in any case, "fundamental" and "rotation" exactly;
  // another name logs WARN "Unrecognised filter type '<name>' found when parsing
  // YAML node matcher->filters, ignored". A single number instead of a list
  // gives a filter without parameters. A filter whose list holds something that
  // is not a number (or a distance out of the GPS matching radius's range,
  // OptionLimits.h) is skipped with an ERROR line and the others are still
  // read. Other keys of the section are ignored without a message.
  void readYamlEntry(const YAML::Node& key, const YAML::Node& value) override;
};
