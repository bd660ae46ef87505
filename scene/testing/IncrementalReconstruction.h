#pragma once
// Test support: grows a reconstruction from nothing with the scene's own
// operations, in the order the batch calls them (without its bundle
// adjustments, cleaning and navigation-log alignment): the first ranked
// photo pair that estimateInitialPair accepts; one camera at a time by
// resection (with its tie points) while every intrinsics group has fewer
// than 6 estimated cameras, recalculating the tie points and retrying once
// when none can be placed while at most five are estimated; then
// findNewTiePoints until it places no camera. After each step the tie points
// that gained a view of a new camera are re-triangulated.

#include "core/LoggingOptions.h"
#include "core/SfmOptions.h"
#include "features/FeatureMatcher.h"
#include "features/ImageFeature.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <cstddef>
#include <vector>

// Seconds per stage; a stage nested in another counts only as itself.
struct IncrementalStageSeconds {
  double tiePointMatching = 0;  // two-camera matching of new cameras into tie points
  double initialPair = 0;       // candidate ranking and estimateInitialPair
  double resection = 0;         // addCamerasByResection and findNewTiePoints' own part
  double triangulation = 0;     // re-triangulating the tie points of new cameras
  double total() const { return tiePointMatching + initialPair + resection + triangulation; }
};

struct IncrementalResult {
  bool initialPairFound = false;
  size_t registeredCameras = 0;  // estimated at the end
  IncrementalStageSeconds seconds;
};

// Grows `scene` (which should have no estimated camera) from the photos'
// feature lists and the match table.
IncrementalResult runIncrementalReconstruction(Scene& scene, const std::vector<ImageFeaturesPtr>& features,
                                               const FeatureMatcher& matcher, const SfmOptions& sfm,
                                               const LoggingOptions& logging);

// How far the registered cameras lie from the truth: the largest distance
// (metres) of an estimated camera's centre from its true centre after the
// similarity (Transform::compute) that best maps the first onto the second;
// 0 with fewer than three estimated cameras.
double alignedCentreErrorM(const Scene& scene, const SyntheticScene& survey);
// The diagonal of the box around the survey's true camera centres, metres.
double cameraBlockExtentM(const SyntheticScene& survey);
