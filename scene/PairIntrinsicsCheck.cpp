// The two-view check of the lenses: a pair's points before and after a
// two-camera bundle adjustment that refines the intrinsics.

#include "bundle/SimpleBundleAdjust.h"
#include "camera/Intrinsics.h"
#include "camera/ProjectionMatrix.h"
#include "camera/Ray.h"
#include "core/Log.h"
#include "features/FeatureMatcher.h"
#include "scene/Scene.h"
#include "scene/SceneHost.h"

#include <Eigen/LU>

#include <exception>
#include <string>

namespace {

// Pairs with fewer consistent matches say too little about the lenses.
constexpr size_t minCheckMatches = 1000;
// The iteration count handed to simpleBundleAdjust.
constexpr int checkIterations = 100;
// The check stops after this many pairs were shown.
constexpr int checkedPairs = 5;

// Does nothing when there is no scene host.
void showLayer(const std::string& name, const std::vector<V3D::Vec3>& points) {
  if (SceneHost* host = sceneHost()) host->showPointLayer(name, points);
}

}  // namespace

// Estimates the pair's relative pose and triangulates its consistent matches in the pair's own
// frame. With at least 1000 such points, it shows them before and after a two-camera bundle
// adjustment as point layers "a b before" and "a b after". False on a failed or throwing estimate,
// or too few points.
bool Scene::checkPairIntrinsics(const std::vector<ImageFeaturesPtr>& features, const PairMatches& matches, size_t a,
                                size_t b) {
  CameraPose12 relativePose{};
  std::vector<uint8_t> flags;
  try {
    if (!estimateTwoCameraGeometry(features, matches, a, b, relativePose, flags)) return false;
  } catch (const std::exception& e) {
    LOG_ERROR("Photo pair (" << a << ", " << b << "): " << e.what());
    return false;
  }

  SceneCamera first, second;
  // The first camera keeps its default pose and the second takes the relative pose, so the points
  // lie in the pair's frame.
  second.setPose(relativePose);
  Intrinsics lensA = getCameraIntrinsics(a, true);
  Intrinsics lensB = getCameraIntrinsics(b, true);
  // The inverted projection matrices turn pixels back into rays.
  const Eigen::Matrix4d inverseA = makeCameraProjectionMatrix(first, lensA).inverse();
  const Eigen::Matrix4d inverseB = makeCameraProjectionMatrix(second, lensB).inverse();
  std::vector<V3D::Vec2> pointsA, pointsB;
  std::vector<V3D::Vec3> points;
  size_t m = 0;
  for (const auto& [featureA, match] : matches) {
    // flags holds one entry per match in the map's order. m advances for every match so the two
    // stay aligned.
    if (!flags[m++]) continue;
    const ImageFeature& fa = (*features[a])[featureA];
    const ImageFeature& fb = (*features[b])[match.matched];
    pointsA.emplace_back(fa.x, fa.y);
    pointsB.emplace_back(fb.x, fb.y);
    // The pixel is undistorted first, because the ray comes from the projection matrix alone.
    const Ray rayA = Ray::fromScreenPoint(inverseA, lensA.undistortPixel(pointsA.back()));
    const Ray rayB = Ray::fromScreenPoint(inverseB, lensB.undistortPixel(pointsB.back()));
    Eigen::Vector3d midpoint = Eigen::Vector3d::Zero();
    // The point takes what intersect writes into it, starting from the origin.
    rayA.intersect(rayB, midpoint);
    points.push_back(midpoint);
  }
  if (points.size() < minCheckMatches) return false;

  const std::string name = std::to_string(a) + " " + std::to_string(b);
  showLayer(name + " before", points);
  // The adjustment works on copies: the groups keep their intrinsics.
  simpleBundleAdjust(pointsA, pointsB, lensA, lensB, first, second, points, checkIterations);
  LOG_INFO("After:  " << lensA);
  LOG_INFO("After:  " << lensB);
  showLayer(name + " after", points);
  return true;
}

// Walks the pairs (j, k) with j < k in row order and stops once 5 pairs have passed the check.
// Only the first n images take part. Returns true in every case.
bool Scene::recalcAllIntrinsics(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher) {
  SceneHost* host = sceneHost();
  const size_t n = std::min(cameras_.size(), matcher.getNumImages());
  int shown = 0;
  for (size_t j = 0; j < n && shown < checkedPairs; ++j) {
    // Progress counts outer rows against the number of cameras.
    if (host) host->showStatusBarProgress(int(j), int(cameras_.size()));
    for (size_t k = j + 1; k < n && shown < checkedPairs; ++k)
      if (checkPairIntrinsics(features, matcher.getPairMatches(j, k), j, k)) ++shown;
  }
  if (host) host->clearStatusBarMessage();
  return true;
}
