// The bundle adjustment dialog's settings to and from the batch's options.

#include "batch/BundleAdjustmentParameters.h"

#include "core/Configuration.h"

// Jiggle, its two amounts, minViews, useSrtm and joinBatches are not read from options: each
// dialog opens with them reset. So SRTM starts off even when useSRTMInBundleAdjustment is set.
void BundleAdjustmentParameters::initFromConfiguration(const Configuration& options, bool hasControlPoints) {
  calibrationModel = options.calibration.main_model;
  inlierThresholdPx = options.sfm.inlier_threshold;
  removalThresholdPx = options.sfm.removal_threshold;
  iterations = int(options.sfm.iterations);
  gcpPullWeight = options.sfm.gcp_pull_weight;
  useGps = options.sfm.useGpsInBundleAdjustment;
  gpsInlierThresholdM = options.sfm.gpsInlierThreshold;
  gpsErrorMultiplierHorizontal = options.sfm.gpsErrorMultiplierHorizontal;
  gpsErrorMultiplierVertical = options.sfm.gpsErrorMultiplierVertical;
  srtmPullStrength = options.sfm.srtmPullStrength;
  joinControlPointScale = options.sfm.joinControlPointScale;
  // The GCP choice starts on exactly when the batch has control points.
  useGcp = hasControlPoints;
  jiggle = true;
  cameraJiggleM = 0.1;
  tiePointJiggleM = 0.1;
  minViews = 2;
  useSrtm = false;
  joinBatches = false;
}

void BundleAdjustmentParameters::storeInConfiguration(Configuration& options) const {
  // A model outside the Metric..Full range leaves main_model untouched.
  if (calibrationModel >= CalibrationOptions::Metric && calibrationModel <= CalibrationOptions::Full)
    options.calibration.main_model = static_cast<CalibrationOptions::CalibrationModel>(calibrationModel);
  options.sfm.inlier_threshold = inlierThresholdPx;
  options.sfm.removal_threshold = removalThresholdPx;
  // A count of zero or below is stored as 0 rather than cast to unsigned; for example, -5 becomes
  // 0 instead of a huge iteration limit.
  options.sfm.iterations = iterations > 0 ? uint64_t(iterations) : 0;
  options.sfm.gcp_pull_weight = gcpPullWeight;
  options.sfm.useGpsInBundleAdjustment = useGps;
  options.sfm.gpsInlierThreshold = gpsInlierThresholdM;
  options.sfm.gpsErrorMultiplierHorizontal = gpsErrorMultiplierHorizontal;
  options.sfm.gpsErrorMultiplierVertical = gpsErrorMultiplierVertical;
  options.sfm.useSRTMInBundleAdjustment = useSrtm;
  options.sfm.srtmPullStrength = srtmPullStrength;
  options.sfm.joinControlPointScale = float(joinControlPointScale);
}
