#pragma once
// What the one-camera resection and the several-camera growth share: the
// lookup from a photo's features to the tie points that hold them, the 2D-3D
// arrays of a candidate, one PnP RANSAC run, the parallax test and adding
// the accepted views.

#include "camera/SceneCamera.h"
#include "scene/ReconstructionGrowth.h"

#include <opencv2/core/mat.hpp>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Per camera, (feature, tie point) of every view of the scene's tie points,
// sorted; a feature seen by several tie points appears once per tie point.
class CameraViewLookup {
 public:
  explicit CameraViewLookup(const Scene& scene);
  // Appends `view` of tie point `tiePoint` and keeps the camera's list sorted.
  void add(const TiePointView& view, size_t tiePoint);
  // Calls visit(tiePoint) for every tie point with a view of (camera, feature).
  template <typename Visit>
  void forEachTiePoint(size_t camera, size_t feature, Visit&& visit) const {
    if (camera >= byCamera_.size()) return;
    const auto& list = byCamera_[camera];
    auto it = std::lower_bound(list.begin(), list.end(), std::make_pair(feature, size_t(0)));
    for (; it != list.end() && it->first == feature; ++it) visit(it->second);
  }

 private:
  std::vector<std::vector<std::pair<size_t, size_t>>> byCamera_;
};

// Scene::findCameraTiePointMatches through the lookup.
void findCameraTiePointMatchesIndexed(const Scene& scene, const CameraViewLookup& lookup, size_t camera,
                                      const FeatureMatcher& matcher, std::vector<CameraTiePointMatch>& out);

// The PnP arrays of one candidate with its lens.
struct ResectionArrays {
  std::vector<cv::Point3f> objectPoints;
  std::vector<cv::Point2f> imagePoints;
  std::vector<ResectionCorrespondence> correspondences;
  cv::Mat cameraMatrix;  // K of the camera's group
  cv::Mat distortion;    // k1, k2, p1, p2

  size_t size() const { return correspondences.size(); }
  // Keeps the entries listed (ascending indices), in their order.
  void keep(const std::vector<int>& indices);
};

// The arrays of `camera` from its matches. False, with an ERROR, when the
// camera has no feature list or a match names a feature beyond it.
bool makeResectionArrays(const Scene& scene, const std::vector<ImageFeaturesPtr>& features, size_t camera,
                         const std::vector<CameraTiePointMatch>& matches, ResectionArrays& out);

struct PnpOutcome {
  cv::Mat rvec, tvec;
  std::vector<int> inliers;  // indices into the arrays
};

// MyCvSolvePnPRansac on the arrays from a fresh pose without a start guess.
// An exception of the estimator gives no inliers.
PnpOutcome runResectionPnp(const ResectionArrays& arrays, int iterations, double maxErrorPx, int stopInlierCount,
                           bool refineOnInliers, uint64_t samplePoolSize);

// R from the rotation vector, t from the translation.
CameraPose12 poseFromPnp(const PnpOutcome& outcome);

// Drops the inliers whose new viewing ray lies within `minAngleDeg` degrees
// of every existing ray of their tie point (a tie point without views
// counts as within), for a camera at `pose`.
void dropLowParallaxInliers(const Scene& scene, const CameraPose12& pose, double minAngleDeg,
                            const ResectionArrays& arrays, std::vector<int>& inliers);
