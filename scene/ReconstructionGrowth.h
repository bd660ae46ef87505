#pragma once
// The records that growing a reconstruction hands around: ranked photo pairs
// for the first two cameras, ranked photos to add by resection, the 2D-3D
// matches of a photo against the tie points and the correspondence arrays
// the PnP RANSAC works on.

#include "camera/TiePoint.h"
#include "features/FeatureMatcher.h"
#include "features/ImageFeature.h"
#include "scene/Scene.h"

#include <opencv2/core/types.hpp>

#include <cstddef>
#include <vector>

// A photo pair (a < b) and its number of matches.
struct InitialPairCandidate {
  size_t matchCount = 0;
  size_t a = 0;
  size_t b = 0;
};

// Every photo pair (a < b) of the match table, both photos in `mask` when
// one is given (a photo beyond the mask is outside it), sorted by match
// count, largest first (equal counts in no fixed order). `out` is replaced.
void listInitialPairCandidates(std::vector<InitialPairCandidate>& out, const FeatureMatcher& matcher,
                               const CameraMask* mask);

// A photo that may be added, with the sum of its match counts to all
// estimated photos.
struct ResectionCandidate {
  size_t camera = 0;
  size_t matchSum = 0;
};

// One feature of a photo that matches an existing tie point.
struct CameraTiePointMatch {
  float distance = 0;  // of the match that linked them
  size_t feature = 0;  // of the photo
  size_t tiePoint = 0;
};

// One 2D-3D correspondence: the tie point and the view the photo's feature
// would add to it.
struct ResectionCorrespondence {
  size_t tiePoint = 0;
  TiePointView view;
};

// Empties the three arrays and fills them in list order, one entry per match:
// the tie point's stored position (single precision), the feature's raw pixel
// position, and the correspondence (view made from the feature as a tie-point
// view of `camera`). Every match's feature must lie in `cameraFeatures` and
// every tie point in `tiePoints`.
void gatherResectionCorrespondences(const std::vector<TiePoint>& tiePoints,
                                    const std::vector<CameraTiePointMatch>& matches,
                                    const ImageFeatures& cameraFeatures, std::vector<cv::Point3f>& objectPoints,
                                    std::vector<cv::Point2f>& imagePoints,
                                    std::vector<ResectionCorrespondence>& correspondences, size_t camera);
