/*
 * Estimates the relative pose of two photos from their feature matches. makeTwoCameraPoints checks
 * the pair and converts each match into undistorted, normalised coordinates, with a threshold
 * scaled down from pixels. estimateTwoCameraGeometry then runs the five-point RANSAC, recovers
 * rotation and translation into relativePose, and re-checks every match against that pose. The
 * matches that survive are left flagged in inlierFlags.
 */
#include "scene/TwoCameraGeometry.h"

#include "camera/InlierCheck.h"
#include "camera/Intrinsics.h"
#include "camera/SceneCamera.h"
#include "core/Log.h"
#include "five-point-nister/FindEssentialMat.h"
#include "five-point-nister/RecoverPose.h"
#include "scene/Scene.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>

namespace {

bool hasFeatureList(const std::vector<ImageFeaturesPtr>& features, size_t photo) {
  return photo < features.size() && features[photo];
}

// An N x 2 CV_64F view of the points (no copy).
cv::Mat pointMatrix(std::vector<Eigen::Vector2d>& points) {
  // The matrix shares the vector's storage, two doubles per point, so it is valid only while the
  // vector is not resized.
  return cv::Mat(int(points.size()), 2, CV_64F, points.data()->data());
}

Eigen::Vector2d normalised(const Intrinsics& lens, double u, double v) {
  // Pixel minus principal point, divided by focal length, then undistorted in the normalised
  // plane.
  return lens.undistortNormalised(
      Eigen::Vector2d((u - lens.principalX) / lens.focalX, (v - lens.principalY) / lens.focalY));
}

}  // namespace

bool makeTwoCameraPoints(const Scene& scene, const std::vector<ImageFeaturesPtr>& features,
                         const PairMatches& matches, size_t a, size_t b, TwoCameraPoints& out) {
  for (const size_t photo : {a, b}) {
    if (photo >= scene.cameras().size()) {
      LOG_ERROR("Photo pair (" << a << ", " << b << "): photo " << photo << " is not a camera of the scene ("
                               << scene.cameras().size() << " cameras)");
      return false;
    }
    if (!hasFeatureList(features, photo)) {
      LOG_ERROR("Photo pair (" << a << ", " << b << "): photo " << photo << " has no feature list");
      return false;
    }
  }
  const ImageFeatures& featuresA = *features[a];
  const ImageFeatures& featuresB = *features[b];
  // Every match is checked before any conversion, so on failure out is left as it was.
  for (const auto& [featureA, match] : matches) {
    if (featureA >= featuresA.size() || match.matched >= featuresB.size()) {
      const bool first = featureA >= featuresA.size();
      LOG_ERROR("Photo pair (" << a << ", " << b << "): a match names feature "
                               << (first ? featureA : match.matched) << " of photo " << (first ? a : b)
                               << ", which has " << (first ? featuresA.size() : featuresB.size())
                               << " features");
      return false;
    }
  }

  const Intrinsics lensA = scene.getCameraIntrinsics(a, true);
  const Intrinsics lensB = scene.getCameraIntrinsics(b, true);
  out.points1.clear();
  out.points2.clear();
  out.points1.reserve(matches.size());
  out.points2.reserve(matches.size());
  for (const auto& [featureA, match] : matches) {
    const ImageFeature& pa = featuresA[featureA];
    const ImageFeature& pb = featuresB[match.matched];
    out.points1.push_back(normalised(lensA, pa.x, pa.y));
    out.points2.push_back(normalised(lensB, pb.x, pb.y));
  }
  // Uses photo a's lens only. For example, a 2 px threshold with focal lengths of 1000 and 1200
  // gives 2/1100 in normalised units.
  out.threshold = twoCameraThresholdPx / ((lensA.focalX + lensA.focalY) * 0.5);
  return true;
}

bool Scene::estimateTwoCameraGeometry(const std::vector<ImageFeaturesPtr>& features, const PairMatches& matches,
                                      size_t a, size_t b, CameraPose12& relativePose,
                                      std::vector<uint8_t>& inlierFlags, int* essentialMatrixInliers) const {
  if (essentialMatrixInliers) *essentialMatrixInliers = 0;
  // Too few matches ends the call before any checking, with the inlier count at zero.
  if (matches.size() < minTwoCameraInliers) return false;
  TwoCameraPoints points;
  if (!makeTwoCameraPoints(*this, features, matches, a, b, points)) return false;
  const cv::Mat points1 = pointMatrix(points.points1);
  const cv::Mat points2 = pointMatrix(points.points2);
  inlierFlags.assign(matches.size(), 0);
  // The RANSAC's mask is written straight into the flags.
  cv::Mat mask(1, int(inlierFlags.size()), CV_8U, inlierFlags.data());

  // Focal length 1 and origin 0, because the points are already normalised.
  const cv::Point2d origin(0, 0);
  const cv::Mat essential = nister::findEssentialMat(points1, points2, 1.0, origin, cv::RANSAC,
                                                     twoCameraRansacConfidence, points.threshold, mask,
                                                     twoCameraRansacIterations);
  if (essentialMatrixInliers)
    *essentialMatrixInliers = int(std::count(inlierFlags.begin(), inlierFlags.end(), uint8_t(1)));
  cv::Mat rotation, translation;
  nister::recoverPose(essential, points1, points2, rotation, translation, 1.0, origin);

  // first keeps its default-constructed pose, and second takes the recovered relative pose.
  SceneCamera first, second;
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 3; ++row) {
      second.rotation(row, column) = rotation.at<double>(row, column);
      // relativePose is column-major: rotation entry (row, column) sits at 3 * column + row, and
      // the translation fills entries 9 to 11.
      relativePose[size_t(3 * column + row)] = second.rotation(row, column);
    }
  for (int row = 0; row < 3; ++row) {
    second.translation(row) = translation.at<double>(row);
    relativePose[size_t(9 + row)] = second.translation(row);
  }

  // Every match is judged again, also those the RANSAC rejected: the ray
  // midpoint must reproject within tau in both photos. Identity intrinsics
  // (the points are normalised); cosine 1 switches the ray-angle test off.
  const Intrinsics identity;
  const unsigned consistent = checkInlierProjections(first, second, identity, identity, points1, points2,
                                                     inlierFlags, points.threshold, 1.0);
  // Success needs at least minTwoCameraInliers matches that pass the projection check.
  return consistent >= minTwoCameraInliers;
}
