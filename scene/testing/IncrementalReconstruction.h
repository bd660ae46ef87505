#pragma once
// Test support: grows a reconstruction from nothing with the scene's own
// operations, in the order the batch's structure-from-motion step calls them
// (without its saving and the random jiggles before the refinement rounds):
// - the initial pair: the ranked photo pairs from init_pair_index on, each
//   estimated, cleaned of low-angle views, refined, re-estimated and
//   refined again, aligned to the cameras' navigation log; a pair that keeps
//   too few tie points is taken out again (unestimateCameras);
// - rounds of additions until a round adds nothing: one camera at a time by
//   resection (full adjustments below num_init_full_bundle_adjust cameras
//   and at the checkpoints, partial ones around the new camera otherwise;
//   a full adjustment and a recalculation of the tie points when a group
//   first reaches 6 cameras) while every group has fewer than 6 estimated
//   cameras, then several per call with findNewTiePoints, cleaned, adjusted
//   against their neighbours and fully at the checkpoints 2, 3, 4, 6, 8, 11,
//   16, 23, ...; the scene is aligned to the cameras' navigation log around
//   every addition, and the adjustments use the 3D GPS terms once
//   autoAlignToNavigationLog finds the alignment usable (16 cameras on);
// - after a round that added cameras a full refinement, cleaning, and with
//   doFinalBundles a second pass with outlier removal at 10 px.

#include "core/Configuration.h"
#include "features/FeatureMatcher.h"
#include "features/ImageFeature.h"
#include "scene/Scene.h"

#include <cstddef>
#include <set>
#include <vector>

// Seconds per stage; a stage nested in another counts only as itself.
struct IncrementalStageSeconds {
  double tiePointMatching = 0;  // two-camera matching of new cameras into tie points
  double initialPair = 0;       // candidate ranking and estimateInitialPair (its refinement not included)
  double resection = 0;         // addCamerasByResection and findNewTiePoints' own part
  double triangulation = 0;     // re-estimating the initial pair's tie points
  double bundleAdjustment = 0;  // every refineInternal run
  double cleaning = 0;          // the view-removal operations
  double alignment = 0;         // autoAlignToNavigationLog and alignSceneToNavigationLog
  // Everything but the bundle adjustment.
  double growth() const { return tiePointMatching + initialPair + resection + triangulation + cleaning + alignment; }
  double total() const { return growth() + bundleAdjustment; }
};

struct IncrementalResult {
  bool initialPairFound = false;
  size_t registeredCameras = 0;  // estimated and seen by a tie point at the end
  size_t bundleRuns = 0;         // adjustments that ran
  size_t bundleIterations = 0;   // their Levenberg-Marquardt iterations together
  IncrementalStageSeconds seconds;
};

// The full-adjustment checkpoints for a scene of `limit` cameras: the
// rounded terms 2, 2 sqrt 2, 4, ... strictly below the limit.
std::set<int> fullBundleCheckpoints(double limit);

// Grows `scene` (which should have no estimated camera) from the photos'
// feature lists and the match table with the batch's options.
IncrementalResult runIncrementalReconstruction(Scene& scene, const std::vector<ImageFeaturesPtr>& features,
                                               const FeatureMatcher& matcher, const Configuration& config);

// The same with the default options but these sections.
IncrementalResult runIncrementalReconstruction(Scene& scene, const std::vector<ImageFeaturesPtr>& features,
                                               const FeatureMatcher& matcher, const SfmOptions& sfm,
                                               const LoggingOptions& logging);
