// The first two cameras of a reconstruction, their re-estimated tie points,
// and moving all cameras to their location estimates.

#include "camera/Intrinsics.h"
#include "camera/Triangulation.h"
#include "camera/TwoViewPose.h"
#include "core/Log.h"
#include "core/SfmOptions.h"
#include "scene/FeatureView.h"
#include "scene/ReconstructionGrowth.h"

#include <Eigen/Geometry>
#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <exception>

namespace {

// The fundamental-matrix RANSAC of the initial pair.
constexpr double fundamentalThresholdPx = 1.0;
// Confidence and iteration cap of the same RANSAC, passed straight to findFundamentalMat.
constexpr double fundamentalConfidence = 0.9999;
constexpr int fundamentalIterations = 2000;
// The eight-point method needs eight matches.
constexpr size_t minInitialPairPoints = 8;

// A null mask admits every photo; a photo beyond the mask's size is excluded.
bool inMask(const CameraMask* mask, size_t photo) { return !mask || (photo < mask->size() && (*mask)[photo]); }

// Both photos are cameras of the scene and of the match table with feature
// lists holding every feature the pair's matches name; otherwise one ERROR.
bool pairIsUsable(const Scene& scene, const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher,
                  size_t a, size_t b) {
  for (const size_t photo : {a, b}) {
    if (photo >= scene.cameras().size() || photo >= matcher.getNumImages()) {
      LOG_ERROR("Photo pair (" << a << ", " << b << "): photo " << photo
                               << " is not a camera of the scene and the match table");
      return false;
    }
    if (photo >= features.size() || !features[photo]) {
      LOG_ERROR("Photo pair (" << a << ", " << b << "): photo " << photo << " has no feature list");
      return false;
    }
  }
  const size_t countA = features[a]->size();
  const size_t countB = features[b]->size();
  // Every match is checked against both lists before any feature is indexed.
  for (const auto& [featureA, match] : matcher.getPairMatches(a, b)) {
    if (featureA >= countA || match.matched >= countB) {
      LOG_ERROR("Photo pair (" << a << ", " << b << "): a match names a feature beyond the feature lists ("
                               << countA << " and " << countB << " features)");
      return false;
    }
  }
  return true;
}

Eigen::Vector2d featurePixel(const ImageFeatures& features, size_t feature) {
  return Eigen::Vector2d(features[feature].x, features[feature].y);
}

}  // namespace

// Lists every pair a < b with both photos in the mask, highest match count first. The stable sort
// keeps (a, b) order among ties, e.g. counts (0,1)=50, (0,2)=80, (1,2)=50 give (0,2), (0,1),
// (1,2).
void listInitialPairCandidates(std::vector<InitialPairCandidate>& out, const FeatureMatcher& matcher,
                               const CameraMask* mask) {
  out.clear();
  const size_t n = matcher.getNumImages();
  for (size_t a = 0; a < n; ++a) {
    if (!inMask(mask, a)) continue;
    for (size_t b = a + 1; b < n; ++b)
      if (inMask(mask, b)) out.push_back({matcher.getPairMatches(a, b).size(), a, b});
  }
  std::stable_sort(out.begin(), out.end(), [](const InitialPairCandidate& x, const InitialPairCandidate& y) {
    return x.matchCount > y.matchCount;
  });
}

// Poses photo a at the origin and b by the relative pose of their RANSAC inliers, then makes one
// tie point per inlier. Every early return comes before the scene is touched, so a refused pair
// leaves cameras and tie points as they were.
bool Scene::estimateInitialPair(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher,
                                size_t a, size_t b) {
  if (!pairIsUsable(*this, features, matcher, a, b)) return false;
  const PairMatches& matches = matcher.getPairMatches(a, b);
  const size_t n = matches.size();
  if (n < minInitialPairPoints) {
    LOG_WARN("Insiufficient matches (" << n << ") to establish initial pair geometery");
    return false;
  }
  const ImageFeatures& featuresA = *features[a];
  const ImageFeatures& featuresB = *features[b];
  const Intrinsics lensA = getCameraIntrinsics(a, true);
  const Intrinsics lensB = getCameraIntrinsics(b, true);

  // Row i holds the i-th match in the table's order; mask index i and the later loop over matches
  // rely on that same order.
  cv::Mat pixelsA(int(n), 2, CV_64F), pixelsB(int(n), 2, CV_64F);
  int row = 0;
  for (const auto& [featureA, match] : matches) {
    const Eigen::Vector2d pa = lensA.undistortPixel(featurePixel(featuresA, featureA));
    const Eigen::Vector2d pb = lensB.undistortPixel(featurePixel(featuresB, match.matched));
    pixelsA.at<double>(row, 0) = pa.x();
    pixelsA.at<double>(row, 1) = pa.y();
    pixelsB.at<double>(row, 0) = pb.x();
    pixelsB.at<double>(row, 1) = pb.y();
    ++row;
  }

  LOG_INFO("Estimating Fundamental Matrix");
  std::vector<uint8_t> mask(n, 0);
  try {
    cv::findFundamentalMat(pixelsA, pixelsB, cv::FM_RANSAC, fundamentalThresholdPx, fundamentalConfidence,
                           fundamentalIterations, mask);
  } catch (const std::exception& e) {
    LOG_ERROR("Fundamental matrix of photos " << a << " and " << b << " failed: " << e.what());
    // A zeroed mask makes the inlier count 0, so a throwing estimate ends in the same false return
    // as too few inliers.
    std::fill(mask.begin(), mask.end(), uint8_t(0));
  }
  const size_t k = size_t(std::count_if(mask.begin(), mask.end(), [](uint8_t flag) { return flag != 0; }));
  LOG_INFO("Found " << k << " inliers");
  if (k < minInitialPairPoints) return false;

  // The inliers through K^-1 (skew included).
  const Eigen::Matrix3d inverseA = lensA.getK().inverse();
  const Eigen::Matrix3d inverseB = lensB.getK().inverse();
  cv::Mat normalisedA(int(k), 2, CV_64F), normalisedB(int(k), 2, CV_64F);
  int inlier = 0;
  for (int i = 0; i < int(n); ++i) {
    if (!mask[size_t(i)]) continue;
    const Eigen::Vector3d qa = inverseA * Eigen::Vector3d(pixelsA.at<double>(i, 0), pixelsA.at<double>(i, 1), 1);
    const Eigen::Vector3d qb = inverseB * Eigen::Vector3d(pixelsB.at<double>(i, 0), pixelsB.at<double>(i, 1), 1);
    normalisedA.at<double>(inlier, 0) = qa.x() / qa.z();
    normalisedA.at<double>(inlier, 1) = qa.y() / qa.z();
    normalisedB.at<double>(inlier, 0) = qb.x() / qb.z();
    normalisedB.at<double>(inlier, 1) = qb.y() / qb.z();
    ++inlier;
  }
  // The eight-point method runs only on the k normalised inliers, in mask order, never on the
  // matches RANSAC rejected.
  const RelativePose relative = estimateRelativePoseFromMatches(normalisedA, normalisedB, cv::FM_8POINT);

  CameraPose12 identity{};
  // The 12-value pose stores the rotation column by column in entries 0 to 8 and the translation
  // in 9 to 11, as the loops below fill it; 0, 4 and 8 are the diagonal.
  identity[0] = identity[4] = identity[8] = 1;
  cameras_[a].setPose(identity);
  CameraPose12 second{};
  for (int column = 0; column < 3; ++column)
    for (int r = 0; r < 3; ++r) second[size_t(3 * column + r)] = relative.rotation(r, column);
  for (int r = 0; r < 3; ++r) second[size_t(9 + r)] = relative.translation(r);
  cameras_[b].setPose(second);
  // A determinant of -1 in this log would mark a reflection rather than a rotation.
  LOG_INFO("CAMERA " << b << " det(R) " << cameras_[b].rotation.determinant());

  size_t m = 0;
  // m walks the matches in the same order as the mask rows, so each inlier's tie point gets the
  // two features that produced it. triangulatePoint and computeTiePointColour take its new index,
  // the last one.
  for (const auto& [featureA, match] : matches) {
    if (!mask[m++]) continue;
    TiePoint point;
    point.views = {makeFeatureView(featuresA, a, featureA), makeFeatureView(featuresB, b, match.matched)};
    tiePoints_.push_back(std::move(point));
    triangulatePoint(tiePoints_.size() - 1);
    computeTiePointColour(tiePoints_.size() - 1);
  }
  modified_ = true;
  return true;
}

// Builds tie points for the two estimated cameras from all their matches, keeping those in front
// of both cameras whose distorted reprojections land within matchNewFeatureRadius of the raw
// pixels. Exactly two estimated cameras are required; c is the first index that
// getEstimatedCameraIndices gives and b the second.
bool Scene::reestimateInitialCameras(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher,
                                     const SfmOptions& options) {
  std::vector<size_t> estimated;
  getEstimatedCameraIndices(estimated);
  if (estimated.size() > 2) {
    LOG_WARN("Cannot re-estimate initial cameras with more than 2 estimated cameras");
    return false;
  }
  if (estimated.size() < 2) {
    LOG_WARN("Cannot re-estimate initial cameras with less than 2 estimated cameras");
    return false;
  }
  const size_t c = estimated[0];
  const size_t b = estimated[1];
  if (!pairIsUsable(*this, features, matcher, c, b)) return false;
  const ImageFeatures& featuresC = *features[c];
  const ImageFeatures& featuresB = *features[b];
  const Intrinsics lensC = getCameraIntrinsics(c, true);
  const Intrinsics lensB = getCameraIntrinsics(b, true);
  // Projection matrices come from the cameras' current poses and each lens's K. Pixels are
  // undistorted before triangulation and distorted again for the reprojection test.
  const ProjectionMatrices projections = {cameras_[c].getProjectionMatrix(lensC.getK()),
                                          cameras_[b].getProjectionMatrix(lensB.getK())};
  const double radius = options.matchNewFeatureRadius;

  // Whether the distorted projection of X lies within the radius of the raw pixel.
  auto reprojects = [radius](const ProjectionMatrix3x4& projection, const Intrinsics& lens,
                             const Eigen::Vector4d& x, const Eigen::Vector2d& raw) {
    const Eigen::Vector3d q = projection * x;
    return (lens.distortPixel(q.hnormalized()) - raw).norm() < radius;
  };

  size_t inFront = 0;
  for (const auto& [featureC, match] : matcher.getPairMatches(c, b)) {
    const Eigen::Vector2d rawC = featurePixel(featuresC, featureC);
    const Eigen::Vector2d rawB = featurePixel(featuresB, match.matched);
    const std::vector<Eigen::Vector3d> undistorted = {lensC.undistortPixel(rawC).homogeneous(),
                                                      lensB.undistortPixel(rawB).homogeneous()};
    const Eigen::Vector4d x = triangulateHomogeneous(projections, undistorted);
    const double w = x(3);
    // Multiplying by w makes the depth test independent of the sign of w: w -1 and (P X)(2) -5
    // give 5, so the point is in front. The negated form also rejects NaN.
    if (!(w * (projections[0] * x)(2) > 0 && w * (projections[1] * x)(2) > 0)) continue;
    ++inFront;
    // inFront counts points that passed the depth test, even when the reprojection test then drops
    // them.
    if (!reprojects(projections[0], lensC, x, rawC) || !reprojects(projections[1], lensB, x, rawB)) continue;
    TiePoint point;
    point.position = x.hnormalized();
    point.views = {makeFeatureView(featuresC, c, featureC), makeFeatureView(featuresB, b, match.matched)};
    tiePoints_.push_back(std::move(point));
    triangulatePoint(tiePoints_.size() - 1);
    computeTiePointColour(tiePoints_.size() - 1);
  }
  LOG_INFO("FOUND " << inFront << " features in front of both cameras, of which " << tiePoints_.size()
                    << " had good reprojections");
  modified_ = true;
  return true;
}

// Moves every camera with an initial location estimate to its refined location if it has one, and
// to the estimate otherwise, shifted by offset_ into scene coordinates. Other cameras are
// untouched, and the result is always true.
bool Scene::resetCamerasToLocationEstimate() {
  for (SceneCamera& camera : cameras_) {
    if (!camera.hasInitLocationEstimate) continue;
    const Eigen::Vector3d& location =
        camera.hasRefinedLocation ? camera.refinedLocation : camera.initLocationEstimate;
    camera.setCentre(location - offset_);
  }
  return true;
}
