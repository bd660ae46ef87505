#pragma once
// The robust two-view estimation of a photo pair (Scene::estimateTwoCameraGeometry):
// its settings and the points it works on. The benchmark that compares it
// with OpenCV's estimation builds its points here too.

#include "features/ImageFeature.h"
#include "features/PairMatches.h"

#include <Eigen/Core>

#include <cstddef>
#include <vector>

class Scene;

// Fewer consistent matches than this and the pair is refused.
constexpr size_t minTwoCameraInliers = 24;
constexpr double twoCameraRansacConfidence = 0.999;
constexpr int twoCameraRansacIterations = 200;
// The inlier threshold in pixels of the first photo's group.
constexpr double twoCameraThresholdPx = 2.0;

// The matches of a pair (a, b) in match-number order as normalised image
// points (x right, y down, camera at [I | 0] looking along +z): pixels
// through x = (u - cx) / fx, y = (v - cy) / fy of the current intrinsics of
// each photo's group (skew not applied), then Intrinsics::undistortNormalised.
struct TwoCameraPoints {
  std::vector<Eigen::Vector2d> points1;  // photo a
  std::vector<Eigen::Vector2d> points2;  // photo b
  // twoCameraThresholdPx / ((fx + fy) / 2) of photo a's group.
  double threshold = 0;
};

// Fills `out` from the pair's matches. False, with one ERROR line and `out`
// unspecified, when a or b is not a camera of the scene or has no feature
// list (null or beyond `features`), or a match names a feature beyond its
// photo's list.
bool makeTwoCameraPoints(const Scene& scene, const std::vector<ImageFeaturesPtr>& features,
                         const PairMatches& matches, size_t a, size_t b, TwoCameraPoints& out);
