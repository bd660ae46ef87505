#pragma once
// Section "feature" (Configuration::Features): feature detection.
// featurePeakThreshold, minFeatureScale and maxFeatureScale are registered
// values; the other keys are read by readYamlEntry.

#include "core/ConfigOptionBase.h"

#include <cstdint>

namespace YAML {
class Node;
}

struct FeaturesOptions : ConfigOptionBase {
  // The codes of `detector`, read as "sift", "sift_fast", "cached", "external_sift".
  enum DetectionMethod : int { Sift = 0, SiftFast = 1, Cached = 2, ExternalSift = 3 };

  int detector = SiftFast;  // read, never saved; nothing consults it
  bool cache = true;        // read, never saved; nothing consults it
  float featurePeakThreshold = 1.0f;  // the detector's peak threshold (also read as "sift_threshold")
  uint64_t max_num_feature_points = 8000;  // the most features kept per photo
  bool do_tonemapping = false;             // tone-map each photo before detection
  // Detection keeps features whose scale lies strictly between the two; fast
  // matching uses those within the range, bounds included.
  float minFeatureScale = 1.0f;
  float maxFeatureScale = 25.0f;

  // Keys in any case: detector (a method name in any case, else WARN
  // "Unexpected value '<text>' found when parsing YAML node 'feature->detector',
  // ignored"), cache (readYamlBool), sift_threshold (a number from 0),
  // max_num_feature_points (a whole number from 1, int range), do_tonemapping
  // (readYamlBool). Numbers follow the leading-number rule of
  // readYamlDouble; text that is no number, text after the number, or a number
  // out of range throws ConfigReadError and the value stays. Any other key logs WARN "Unexpected
  // key '<key>' found when parsing YAML node 'feature', ignored".
  void readYamlEntry(const YAML::Node& key, const YAML::Node& value) override;
};
