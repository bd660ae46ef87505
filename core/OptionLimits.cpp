#include "core/OptionLimits.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/NumberFormat.h"
#include "core/YamlValueReaders.h"

#include <cmath>

namespace {

struct OptionRange {
  const char* section;
  const char* key;
  NumberLimit limit;
};

const NumberLimit kPositive = NumberLimit::above(0);
const NumberLimit kNotNegative = NumberLimit::atLeast(0);
const NumberLimit kAtLeastOne = NumberLimit::atLeast(1);

// Options whose values below the limit make no sense (sizes, distances,
// thresholds, counts of things that must exist). Unsigned counts need no
// entry for 0 unless 0 makes no sense.
const OptionRange kRanges[] = {
    {"input", "init_focal_length_mm", kPositive},
    {"input", "init_focal_length_pixels", kPositive},
    {"feature", "featurePeakThreshold", kNotNegative},
    {"feature", "sift_threshold", kNotNegative},
    {"feature", "max_num_feature_points", kAtLeastOne},
    {"feature", "minFeatureScale", kNotNegative},
    {"feature", "maxFeatureScale", kPositive},
    {"matcher", "featureSimilarityThreshold", kPositive},
    {"sfm", "minFeatureAngle", kNotNegative},
    {"sfm", "ransacThreshold", kPositive},
    {"sfm", "inlier_threshold", kPositive},
    {"sfm", "removal_threshold", kPositive},
    {"sfm", "matchExistingFeatureRadius", kNotNegative},
    {"sfm", "matchNewFeatureRadius", kNotNegative},
    {"sfm", "featureOneStandardDeviation", kPositive},
    {"sfm", "gpsInlierThreshold", kPositive},
    {"sfm", "gpsErrorMultiplierHorizontal", kPositive},
    {"sfm", "gpsErrorMultiplierVertical", kPositive},
    {"sfm", "srtmPullStrength", kNotNegative},
    {"sfm", "joinControlPointScale", kPositive},
    {"sfm", "median_near_ratio", kNotNegative},
    {"sfm", "median_far_ratio", kPositive},
    {"sfm", "gps_z_pull_weight", kNotNegative},
    {"sfm", "gcp_pull_weight", kNotNegative},
    {"sfm", "num_ransac_iterations", kAtLeastOne},
    {"output", "output_interval", kAtLeastOne},
    {"output", "summary_ortho_res", kPositive},
    {"output", "tiled_orthos_res", kPositive},
    {"output", "tile_size", kPositive},
    {"output", "orthoBlendRadius", kNotNegative},
    {"output", "currentRenderType", kNotNegative},
    {"output", "downSampleNTimes", kNotNegative},
    {"output", "gridCellSize", kPositive},
    {"output", "mesh_smoothing_radius", kNotNegative},
    {"output", "mesh_edge_triangle_radius", kPositive},
    {"mvs", "csize", kAtLeastOne},
    {"mvs", "wsize", kAtLeastOne},
    {"mvs", "minNumImages", kAtLeastOne},
    {"mvs", "CPU", kAtLeastOne},
    {"mvs", "quad", kNotNegative},
    {"mvs", "maxAngle", kNotNegative},
    {"mvs", "tileSize", kAtLeastOne},
};

// The limit's condition as a phrase: "must be more than 0".
std::string limitPhrase(const NumberLimit& limit) {
  return std::string(limit.leastIncluded ? "must be at least " : "must be more than ") +
         formatGeneralNumber(limit.least, 12);
}

}  // namespace

NumberLimit optionLimit(std::string_view section, std::string_view key) {
  for (const OptionRange& range : kRanges)
    if (equalsIgnoringCase(section, range.section) && equalsIgnoringCase(key, range.key)) return range.limit;
  return NumberLimit::any();
}

std::string optionValueRefusal(std::string_view section, std::string_view key, std::string_view text, double value) {
  if (!std::isfinite(value)) return "'" + std::string(text) + "' is not a finite number";
  const NumberLimit limit = optionLimit(section, key);
  if (limit.admits(value)) return std::string();
  return "'" + std::string(text) + "' is out of range: " + limitPhrase(limit);
}

double admittedOptionValue(std::string_view section, std::string_view key, std::string_view text, double value) {
  const std::string refusal = optionValueRefusal(section, key, text, value);
  if (!refusal.empty()) throw ConfigReadError(refusal);
  return value;
}

bool stepAdmitsOption(std::string_view section, std::string_view key, double value) {
  const std::string number = formatGeneralNumber(value, 12);
  if (optionValueRefusal(section, key, number, value).empty()) return true;
  const NumberLimit limit = optionLimit(section, key);
  LOG_ERROR("The option " << section << "." << key << " = " << number << " is "
                          << (std::isfinite(value) ? "out of range: " + limitPhrase(limit) : "not a finite number")
                          << "; nothing was made");
  return false;
}
