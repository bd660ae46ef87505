#include "core/OptionLimits.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/LogText.h"
#include "core/NumberFormat.h"
#include "core/YamlValueReaders.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace {

// The most values share a few bounds that no real project comes near:
// - a length in world units (metres, or the scene's units in a project
//   without a frame): half the earth's circumference; no two places on earth
//   lie further apart, so no flight, cell, tile or GPS error is larger;
constexpr double kMostLength = 20000000;
// - a length in photo pixels: the longest side the photo decoder reads
//   (2^20 pixels), so no feature, error or search radius is larger;
constexpr double kMostPixels = 1048576;
// - a count of photos: 2^20, more than any project holds (the dense
//   matcher's counts stop there too);
constexpr double kMostPhotos = 1048576;
// - a weight, multiplier or depth ratio of the bundle adjustment and its
//   view cleaning: a million, beyond which the term it weighs no longer
//   counts (or no view is far enough to be removed).
constexpr double kMostWeight = 1000000;

const NumberLimit kPositive = NumberLimit::above(0);
const NumberLimit kNotNegative = NumberLimit::atLeast(0);
const NumberLimit kAtLeastOne = NumberLimit::atLeast(1);

// Every number option of the project file that a step uses: below the least
// value it makes no sense (sizes, distances, thresholds, counts of things
// that must exist); beyond the most value its step cannot work or cannot end
// in reasonable time. The options dialogs take their ranges from here too.
const LimitedOption kRanges[] = {
    // A 10 m lens: several times the longest photographic lens made.
    {"input", "init_focal_length_mm", kPositive.atMost(10000)},
    // A 10 m lens over 1 micrometre pixels.
    {"input", "init_focal_length_pixels", kPositive.atMost(10000000)},
    // A ground height in world units, below or above the datum.
    {"input", "surface_elevation", NumberLimit::atLeast(-kMostLength).atMost(kMostLength)},
    // The optimizer's report level: below 1 it says nothing, from 2 on
    // everything; any level of the int type is harmless.
    {"logging", "bundleAdjustmentLogLevel",
     NumberLimit::atLeast(std::numeric_limits<int>::min()).atMost(std::numeric_limits<int>::max())},
    // Estimated cameras from which the main calibration model is used: any
    // negative number means never; beyond the photos of any project is never
    // as well.
    {"calibration", "start_main_calibration_model_at",
     NumberLimit::atLeast(std::numeric_limits<int>::min()).atMost(kMostPhotos)},
    // The peak threshold is 0.04 / 3 times this; beyond 100 it passes 1.3,
    // more than any difference of Gaussians of a photo of values 0 to 1.
    {"feature", "featurePeakThreshold", kNotNegative.atMost(100)},
    {"feature", "sift_threshold", kNotNegative.atMost(100)},
    // More than any photo yields (the options dialog's range); matching that
    // many a photo could not end.
    {"feature", "max_num_feature_points", kAtLeastOne.atMost(9999999)},
    // Feature scales in pixels: none is larger than its photo.
    {"feature", "minFeatureScale", kNotNegative.atMost(kMostPixels)},
    {"feature", "maxFeatureScale", kPositive.atMost(kMostPixels)},
    // The nearest neighbour's distance over the second's: at 1 every match passes.
    {"matcher", "featureSimilarityThreshold", kPositive.atMost(1)},
    // The GPS distance within which photos are matched.
    {"matcher", "distance", kNotNegative.atMost(kMostLength)},
    // Degrees between two rays: none are more than 180 apart.
    {"sfm", "minFeatureAngle", kNotNegative.atMost(180)},
    // Reprojection errors and search radii in pixels: none exceeds a photo.
    {"sfm", "ransacThreshold", kPositive.atMost(kMostPixels)},
    {"sfm", "inlier_threshold", kPositive.atMost(kMostPixels)},
    {"sfm", "removal_threshold", kPositive.atMost(kMostPixels)},
    {"sfm", "matchExistingFeatureRadius", kNotNegative.atMost(kMostPixels)},
    {"sfm", "matchNewFeatureRadius", kNotNegative.atMost(kMostPixels)},
    {"sfm", "featureOneStandardDeviation", kPositive.atMost(kMostPixels)},
    // A GPS error in world units.
    {"sfm", "gpsInlierThreshold", kPositive.atMost(kMostLength)},
    {"sfm", "gpsErrorMultiplierHorizontal", kPositive.atMost(kMostWeight)},
    {"sfm", "gpsErrorMultiplierVertical", kPositive.atMost(kMostWeight)},
    {"sfm", "srtmPullStrength", kNotNegative.atMost(kMostWeight)},
    // The scale of a control point's mark, in pixels.
    {"sfm", "joinControlPointScale", kPositive.atMost(kMostPixels)},
    // Shares of the median depth: a view nearer than the median itself
    // (above 1) would drop half the views of every photo.
    {"sfm", "median_near_ratio", kNotNegative.atMost(1)},
    {"sfm", "median_far_ratio", kPositive.atMost(kMostWeight)},
    {"sfm", "gps_z_pull_weight", kNotNegative.atMost(kMostWeight)},
    // The control points' deviation (smaller pulls harder): at 9999, the
    // options dialog's range, they no longer pull against the photos.
    {"sfm", "gcp_pull_weight", kNotNegative.atMost(9999)},
    // Four-point samples per resection. Each costs about 60 us of processor
    // time over a photo's thousand matches, and the first photos placed
    // take three times as many without an early end: on the 60-photo
    // synthetic flight structure from motion took 47 s of processor time at
    // 300 (and 3000), 123 s at 100000, and a million would add some 13
    // minutes there (a real flight at a million had not ended after 15).
    // 100000 still find a sample of inliers with 99.99 % confidence down to
    // 10 % inliers, fewer than any photo worth placing has.
    {"sfm", "num_ransac_iterations", kAtLeastOne.atMost(100000)},
    // Bundle adjustment iterations (the bundle dialog's range): one that has
    // not converged in 9999 will not, and a run adjusts once per photo added.
    // Most adjustments converge long before: structure from motion of the
    // synthetic flight took 47 s of processor time at 50, 82 s at 1000 and
    // 156 s at 9999.
    {"sfm", "iterations", kAtLeastOne.atMost(9999)},
    {"post", "iterations", kAtLeastOne.atMost(9999)},
    // A pose from four points leaves none to check it; no photo has more
    // matches than it has features.
    {"sfm", "min_inliers", NumberLimit::atLeast(5).atMost(9999999)},
    // Ranked photo pairs skipped before the first tried (the options
    // dialog's range): those beyond the first ten thousand are too weak to
    // start from.
    {"sfm", "init_pair_index", kNotNegative.atMost(10000)},
    // Counts of photos.
    {"sfm", "num_init_full_bundle_adjust", kNotNegative.atMost(kMostPhotos)},
    {"output", "output_interval", kAtLeastOne.atMost(kMostPhotos)},
    // Pixel sizes, tile sizes and radii in world units.
    {"output", "summary_ortho_res", kPositive.atMost(kMostLength)},
    {"output", "tiled_orthos_res", kPositive.atMost(kMostLength)},
    {"output", "tile_size", kPositive.atMost(kMostLength)},
    {"output", "orthoBlendRadius", kNotNegative.atMost(kMostLength)},
    // An index into the project's image types, of which a project has a few.
    {"output", "currentRenderType", kNotNegative.atMost(1000)},
    // Halvings of the mosaic: 31 take any image (at most 2^31 pixels a
    // side) below one pixel.
    {"output", "downSampleNTimes", kNotNegative.atMost(30)},
    {"output", "gridCellSize", kPositive.atMost(kMostLength)},
    {"output", "mesh_smoothing_radius", kNotNegative.atMost(kMostLength)},
    {"output", "mesh_edge_triangle_radius", kPositive.atMost(kMostLength)},
    // Pyramid halvings of the photos: beyond 16 even the largest photo is
    // smaller than a matching window (the dense matcher refuses more).
    {"mvs", "level", kNotNegative.atMost(16)},
    // Pixels a side of a cell with one point: none is larger than a photo.
    {"mvs", "csize", kAtLeastOne.atMost(kMostPixels)},
    // A normalised cross-correlation lies from -1 to 1.
    {"mvs", "threshold", NumberLimit::atLeast(-1).atMost(1)},
    // The matching window's side in pixels, as the dense matcher takes it:
    // an odd number from 3 to 31 (a window has a centre pixel).
    {"mvs", "wsize", NumberLimit::atLeast(3).atMost(31), true},
    // A point needs two photos to be placed, and a project has no more than
    // kMostPhotos.
    {"mvs", "minNumImages", NumberLimit::atLeast(2).atMost(kMostPhotos)},
    // Processor threads: more than any machine has.
    {"mvs", "CPU", kAtLeastOne.atMost(4096)},
    // Pixel footprints off the plane: beyond a photo's side nothing is
    // refused (the dense matcher takes only more than 0).
    {"mvs", "quad", kPositive.atMost(kMostPixels)},
    // Degrees between two views: none are 180 apart. The matcher's options
    // file holds six significant digits and the matcher takes less than 180,
    // so the most is a whole degree below: 179.9999 would reach it as 180.
    {"mvs", "maxAngle", kNotNegative.atMost(179)},
    // Pixels a side of a dense tile: none is larger than a photo.
    {"mvs", "tileSize", kAtLeastOne.atMost(kMostPixels)},
};

// The condition `value` (finite, refused) breaks, as a phrase: "must be
// more than 0", "must be at most 1000000".
std::string limitPhrase(const NumberLimit& limit, double value) {
  if (limit.isTooSmall(value))
    return std::string(limit.leastIncluded ? "must be at least " : "must be more than ") +
           formatGeneralNumber(limit.least, 12);
  return std::string(limit.mostIncluded ? "must be at most " : "must be less than ") +
         formatGeneralNumber(limit.most, 12);
}

const LimitedOption* findRange(std::string_view section, std::string_view key) {
  for (const LimitedOption& range : kRanges)
    if (equalsIgnoringCase(section, range.section) && equalsIgnoringCase(key, range.key)) return &range;
  return nullptr;
}

bool isOddWholeNumber(double value) { return std::floor(value) == value && std::fmod(std::fabs(value), 2.0) == 1.0; }

// What a finite `value` breaks of the option's range, as a phrase ("must be
// at most 31", "must be an odd whole number"); empty when it is admitted.
std::string refusalPhrase(std::string_view section, std::string_view key, double value) {
  const LimitedOption* range = findRange(section, key);
  if (!range) return std::string();
  if (!range->limit.admits(value)) return limitPhrase(range->limit, value);
  if (range->oddOnly && !isOddWholeNumber(value)) return "must be an odd whole number";
  return std::string();
}

}  // namespace

std::vector<LimitedOption> limitedOptions() { return {std::begin(kRanges), std::end(kRanges)}; }

NumberLimit optionLimit(std::string_view section, std::string_view key) {
  const LimitedOption* range = findRange(section, key);
  return range ? range->limit : NumberLimit::any();
}

std::string optionValueRefusal(std::string_view section, std::string_view key, std::string_view text, double value) {
  if (!std::isfinite(value)) return "'" + textForLog(text) + "' is not a finite number";
  const std::string phrase = refusalPhrase(section, key, value);
  if (phrase.empty()) return std::string();
  return "'" + textForLog(text) + "' is out of range: " + phrase;
}

double admittedOptionValue(std::string_view section, std::string_view key, std::string_view text, double value) {
  const std::string refusal = optionValueRefusal(section, key, text, value);
  if (!refusal.empty()) throw ConfigReadError(refusal);
  return value;
}

bool stepAdmitsOption(std::string_view section, std::string_view key, double value) {
  const std::string number = formatGeneralNumber(value, 12);
  if (optionValueRefusal(section, key, number, value).empty()) return true;
  LOG_ERROR("The option " << section << "." << key << " = " << number << " is "
                          << (std::isfinite(value) ? "out of range: " + refusalPhrase(section, key, value)
                                                   : "not a finite number")
                          << "; nothing was made");
  return false;
}
