#pragma once
// Section "sfm" (Configuration::SfM): structure from motion: the initial pair,
// resection of new photos, bundle adjustments and their weights, and removal
// of bad tie-point views. Eighteen keys are registered values; readYamlEntry
// reads the others. Pixel values are reprojection errors in pixels.

#include "core/ConfigOptionBase.h"

#include <cstdint>

namespace YAML {
class Node;
}

struct SfmOptions : ConfigOptionBase {
  uint64_t iterations = 50;       // most iterations of each bundle adjustment; never saved
  uint64_t min_inliers = 24;      // matches needed to add a photo (and for the initial pair)
  bool do_median_clipping = true; // remove views outside a depth band around each camera's median; never saved
  double median_near_ratio = 0.4; // lower end of that band, times the median depth; never saved
  double median_far_ratio = 1.6;  // upper end; never saved
  bool pull_toward_gps = true;    // kept and saved; nothing consults it
  double gps_z_pull_weight = 0.005;  // kept and saved; nothing consults it
  double gcp_pull_weight = 20.0;  // control-point weighting; smaller pulls harder
  uint64_t init_pair_index = 0;   // where the search in the ranked initial pairs starts
  int num_init_full_bundle_adjust = 25;  // cameras below which each addition gets a full adjustment; never saved
  double matchExistingFeatureRadius = 8.0;  // handed to the new tie-point search, unused there
  double matchNewFeatureRadius = 6.0;       // likewise
  int num_ransac_iterations = 300;          // RANSAC tries when a photo is first matched into the scene
  double ransacThreshold = 3.0;             // pixels, RANSAC resection of a new camera
  double inlier_threshold = 2.0;            // pixels, above which an observation is weighted less
  double removal_threshold = 10.0;          // pixels, above which the bundle command removes views
  double minFeatureAngle = 1.0;             // degrees: views whose widest ray angle is below are dropped
  bool fast_mode = false;                   // match only features in the preferred scale range
  bool useMeasurementError = false;         // scale the SRTM terms' weights by the measurement error
  float featureOneStandardDeviation = 0.2f; // read, never saved; nothing consults it
  double gpsInlierThreshold = 50.0;         // metres from the refined position beyond which GPS is an outlier
  double gpsErrorMultiplierHorizontal = 0.5;  // factor on the horizontal GPS precision
  double gpsErrorMultiplierVertical = 0.5;    // factor on the vertical GPS precision
  bool useGpsInBundleAdjustment = true;
  bool useSRTMInBundleAdjustment = false;
  double srtmPullStrength = 50.0;   // weight of the SRTM elevation terms
  float joinControlPointScale = 1.0f;  // scale when joining features of batches sharing photos
  bool useInitialCameraPoses = false;  // kept and saved; nothing consults it
  bool doFinalBundles = true;          // end with the longer final bundle adjustment rounds

  // Keys in any case: iterations, min_inliers, init_pair_index (counts);
  // do_median_clipping, pull_toward_gps (readYamlBool); median_near_ratio,
  // median_far_ratio, gps_z_pull_weight, gcp_pull_weight (numbers);
  // num_init_full_bundle_adjust, num_ransac_iterations (integers). Any other
  // key logs WARN "Unexpected key '<key>' found when parsing YAML node 'sfm', ignored".
  void readYamlEntry(const YAML::Node& key, const YAML::Node& value) override;
};
