#pragma once
// The settings of one bundle adjustment of a finished reconstruction as the
// bundle adjustment dialog shows and edits them, and the question that asks
// for them through the prompt service ("BundleAdjustmentDialog"; the widget
// comes with the workflow dialogs, tests script the answer).
//
//   BundleAdjustmentRequest request(hasGroundReference, severalBatches);
//   request.parameters.initFromConfiguration(options, hasControlPoints);
//   if (promptService().askDialog(request)) request.parameters.storeInConfiguration(options);

#include "core/PromptService.h"

class Configuration;

struct BundleAdjustmentParameters {
  int calibrationModel = 3;           // CalibrationOptions::CalibrationModel, 0 metric ... 4 full
  double inlierThresholdPx = 2.0;     // robust threshold of the adjustment
  double removalThresholdPx = 10.0;   // outlier views removed before and after
  int iterations = 50;                // iteration limit
  bool useGcp = false;                // pull toward the batch's control points
  double gcpPullWeight = 20.0;        // control-point weighting; smaller pulls harder
  bool useGps = true;                 // GPS terms in the adjustment
  double gpsInlierThresholdM = 50.0;  // metres beyond which a GPS reading is an outlier
  double gpsErrorMultiplierHorizontal = 0.5;
  double gpsErrorMultiplierVertical = 0.5;
  bool jiggle = true;                 // perturb cameras and tie points first
  double cameraJiggleM = 0.1;         // uniform per axis within +- this, metres
  double tiePointJiggleM = 0.1;
  int minViews = 2;                   // tie points with fewer views stay out
  bool useSrtm = false;               // pull toward the ground reference layer
  double srtmPullStrength = 50.0;
  bool joinBatches = false;           // join the other open batches through shared photos
  double joinControlPointScale = 1.0;

  // Copies the options "main_model", "inlier_threshold", "removal_threshold",
  // sfm "iterations", "gcp_pull_weight", "useGpsInBundleAdjustment",
  // "gpsInlierThreshold", the two GPS error multipliers, "srtmPullStrength"
  // and "joinControlPointScale"; useGcp from `hasControlPoints`; jiggle on
  // with 0.1 and 0.1; minimum views 2; SRTM and joining off.
  void initFromConfiguration(const Configuration& options, bool hasControlPoints);
  // Writes the twelve options back: the ten above, "useSRTMInBundleAdjustment"
  // and "joinControlPointScale" (as float). A model outside 0 to 4 leaves
  // "main_model" as it was.
  void storeInConfiguration(Configuration& options) const;
};

class BundleAdjustmentRequest final : public DialogRequest {
 public:
  // `hasGroundReference`: the batch has a ground reference layer (the SRTM
  // choice is offered); `severalBatches`: more than one batch is open (the
  // joining choice is offered).
  BundleAdjustmentRequest(bool hasGroundReference, bool severalBatches)
      : hasGroundReference(hasGroundReference), severalBatches(severalBatches) {}
  QString dialogName() const override { return QStringLiteral("BundleAdjustmentDialog"); }
  QString title() const override { return QStringLiteral("Bundle Adjustment"); }

  BundleAdjustmentParameters parameters;  // preset by the caller; the answers once accepted
  const bool hasGroundReference;
  const bool severalBatches;
};
