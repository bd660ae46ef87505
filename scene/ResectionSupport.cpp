/*
 * Finds the 2D-3D matches of one unplaced camera and estimates its pose from them.
 * CameraViewLookup indexes each tie-point view by camera and feature, so
 * findCameraTiePointMatchesIndexed visits only the tie points that some pair match links to the
 * camera. makeResectionArrays turns those sorted matches into three index-aligned arrays plus the
 * camera's lens. The PnP run then returns inlier indices into those arrays. poseFromPnp gives a
 * 12-value pose, dropLowParallaxInliers thins the inlier list, and ResectionArrays::keep compacts
 * the arrays to the indices that remain.
 */
#include "scene/ResectionSupport.h"

#include "camera/Intrinsics.h"
#include "core/Log.h"
#include "general/SolvePnPRansac.h"
#include "scene/FeatureView.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

// Each camera gets one list. A view naming a camera beyond the scene's cameras is left out, here
// and in add().
CameraViewLookup::CameraViewLookup(const Scene& scene) : byCamera_(scene.cameras().size()) {
  const std::vector<TiePoint>& tiePoints = scene.tiePoints();
  for (size_t i = 0; i < tiePoints.size(); ++i)
    for (const TiePointView& view : tiePoints[i].views)
      if (view.camera < byCamera_.size()) byCamera_[view.camera].emplace_back(view.feature, i);
  // Sorting by (feature, tie point) puts all tie points of one feature side by side, so
  // forEachTiePoint finds them with one lower_bound. For example, feature 5 seen by tie points 9
  // and 3 sorts as (5, 3), (5, 9).
  for (auto& list : byCamera_) std::sort(list.begin(), list.end());
}

void CameraViewLookup::add(const TiePointView& view, size_t tiePoint) {
  if (view.camera >= byCamera_.size()) return;
  auto& list = byCamera_[view.camera];
  const std::pair<size_t, size_t> entry(view.feature, tiePoint);
  // upper_bound puts the entry after any equal ones, so the list stays sorted and a repeated
  // (feature, tie point) is stored twice. Each insert shifts the rest of the list.
  list.insert(std::upper_bound(list.begin(), list.end(), entry), entry);
}

void findCameraTiePointMatchesIndexed(const Scene& scene, const CameraViewLookup& lookup, size_t camera,
                                      const FeatureMatcher& matcher, std::vector<CameraTiePointMatch>& out) {
  // Only photos that are both match-table rows and scene cameras take part. A camera outside
  // either gets no matches, and `out` is left unchanged.
  const size_t rows = std::min(matcher.getNumImages(), scene.cameras().size());
  if (camera >= rows) return;
  // A tie point can match a feature of the camera only through a view whose
  // feature has a match in the pair (view camera, camera): gather those tie
  // points, then judge each as a whole.
  std::vector<size_t> touched;
  for (size_t other = 0; other < rows; ++other) {
    if (other == camera) continue;
    for (const auto& entry : matcher.getPairMatches(other, camera))
      lookup.forEachTiePoint(other, entry.first, [&](size_t tiePoint) { touched.push_back(tiePoint); });
  }
  // A tie point reached through several views or several pairs is judged only once.
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());

  // `out` may already hold entries. Only the range appended by this call is sorted.
  const size_t first = out.size();
  for (const size_t tiePoint : touched) {
    const FeatureMatch match = scene.findTiePointMatchInCamera(camera, tiePoint, matcher);
    // A tie point whose views match no feature, or match different features, comes back as
    // noFeatureMatch and adds nothing.
    if (match.matched != noFeatureMatch.matched) out.push_back({match.distance, match.matched, tiePoint});
  }
  // Best distance comes first. Ties fall back to feature and then tie point, so the order is fully
  // fixed: (0.2, 5, 9) sorts before (0.2, 6, 1).
  std::sort(out.begin() + std::ptrdiff_t(first), out.end(),
            [](const CameraTiePointMatch& x, const CameraTiePointMatch& y) {
              if (x.distance != y.distance) return x.distance < y.distance;
              if (x.feature != y.feature) return x.feature < y.feature;
              return x.tiePoint < y.tiePoint;
            });
}

void gatherResectionCorrespondences(const std::vector<TiePoint>& tiePoints,
                                    const std::vector<CameraTiePointMatch>& matches,
                                    const ImageFeatures& cameraFeatures, std::vector<cv::Point3f>& objectPoints,
                                    std::vector<cv::Point2f>& imagePoints,
                                    std::vector<ResectionCorrespondence>& correspondences, size_t camera) {
  // The three arrays grow together, so entry i of each comes from matches[i]. PnP inlier indices
  // rely on this alignment.
  objectPoints.clear();
  imagePoints.clear();
  correspondences.clear();
  objectPoints.reserve(matches.size());
  imagePoints.reserve(matches.size());
  correspondences.reserve(matches.size());
  for (const CameraTiePointMatch& match : matches) {
    // Each match's tie point must index `tiePoints` and its feature `cameraFeatures`; neither is
    // checked here. Positions stay relative to the scene offset and are narrowed to float for
    // OpenCV.
    const Eigen::Vector3d& position = tiePoints[match.tiePoint].position;
    objectPoints.emplace_back(float(position.x()), float(position.y()), float(position.z()));
    const ImageFeature& feature = cameraFeatures[match.feature];
    imagePoints.emplace_back(feature.x, feature.y);
    correspondences.push_back({match.tiePoint, makeFeatureView(cameraFeatures, camera, match.feature)});
  }
}

void ResectionArrays::keep(const std::vector<int>& indices) {
  // The indices must ascend, so `to` never passes `from` and no slot is overwritten before it is
  // read. Example: keep {1, 3} of four entries moves 1 to 0 and 3 to 1, then resizes to 2.
  size_t to = 0;
  for (const int from : indices) {
    objectPoints[to] = objectPoints[size_t(from)];
    imagePoints[to] = imagePoints[size_t(from)];
    correspondences[to] = correspondences[size_t(from)];
    ++to;
  }
  objectPoints.resize(to);
  imagePoints.resize(to);
  correspondences.resize(to);
}

bool makeResectionArrays(const Scene& scene, const std::vector<ImageFeaturesPtr>& features, size_t camera,
                         const std::vector<CameraTiePointMatch>& matches, ResectionArrays& out) {
  if (camera >= features.size() || !features[camera]) {
    LOG_ERROR("Camera " << camera << " has no feature list");
    return false;
  }
  const ImageFeatures& list = *features[camera];
  // Every match is checked before anything is written, so `out` stays untouched when a feature
  // index is out of range.
  for (const CameraTiePointMatch& match : matches) {
    if (match.feature >= list.size()) {
      LOG_ERROR("Camera " << camera << ": a match names feature " << match.feature << ", which has " << list.size()
                          << " features");
      return false;
    }
  }
  gatherResectionCorrespondences(scene.tiePoints(), matches, list, out.objectPoints, out.imagePoints,
                                 out.correspondences, camera);
  // Uses the refined intrinsics of the camera's group; the K matrix and distortion coefficients
  // are stored for the PnP call.
  const Intrinsics lens = scene.getCameraIntrinsics(camera, true);
  out.cameraMatrix = lens.getCvK();
  out.distortion = lens.getCvDistortion();
  return true;
}

PnpOutcome runResectionPnp(const ResectionArrays& arrays, int iterations, double maxErrorPx, int stopInlierCount,
                           bool refineOnInliers, uint64_t samplePoolSize) {
  PnpOutcome outcome;
  // With fewer than four correspondences the estimator is not called. The outcome has empty rvec
  // and tvec and no inliers.
  if (arrays.size() < 4) return outcome;
  try {
    MyCvSolvePnPRansac(arrays.objectPoints, arrays.imagePoints, arrays.cameraMatrix, arrays.distortion, outcome.rvec,
                       outcome.tvec, false, iterations, float(maxErrorPx), stopInlierCount, outcome.inliers,
                       refineOnInliers, samplePoolSize);
  } catch (const std::exception& e) {
    LOG_ERROR("PnP RANSAC failed: " << e.what());
    // Resetting drops any partial rvec, tvec or inliers, so a failed run looks the same as the
    // too-few-points case.
    outcome = PnpOutcome();
  }
  return outcome;
}

CameraPose12 poseFromPnp(const PnpOutcome& outcome) {
  cv::Mat rotation;
  // Rodrigues turns the rotation vector into a 3x3 matrix. The element reads below assume it holds
  // doubles.
  cv::Rodrigues(outcome.rvec, rotation);
  CameraPose12 pose{};
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 3; ++row) pose[size_t(3 * column + row)] = rotation.at<double>(row, column);
  for (int row = 0; row < 3; ++row) pose[size_t(9 + row)] = outcome.tvec.at<double>(row);
  return pose;
}

void dropLowParallaxInliers(const Scene& scene, const CameraPose12& pose, double minAngleDeg,
                            const ResectionArrays& arrays, std::vector<int>& inliers) {
  // Within 0 to 180 degrees a larger angle has a smaller cosine, so "angle at least the minimum"
  // becomes "cosine at most minCosine". For 2 degrees, minCosine is about 0.99939.
  const double minCosine = std::cos(minAngleDeg * M_PI / 180.0);
  SceneCamera placed;
  placed.setPose(pose);
  // The centre is relative to the offset, like the existing cameras' centres and the tie-point
  // positions it is compared with.
  const Eigen::Vector3d centre = placed.getCentre();
  const std::vector<TiePoint>& tiePoints = scene.tiePoints();
  const std::vector<SceneCamera>& cameras = scene.cameras();
  std::vector<int> kept;
  kept.reserve(inliers.size());
  for (const int inlier : inliers) {
    const TiePoint& point = tiePoints[arrays.correspondences[size_t(inlier)].tiePoint];
    const Eigen::Vector3d newRay = (centre - point.position).normalized();
    // Starting at 1 (a zero angle) means a point with no usable views is dropped, unless
    // minAngleDeg is 0, where minCosine is 1 and 1 <= 1 keeps it.
    double smallest = 1;
    for (const TiePointView& view : point.views) {
      if (view.camera >= cameras.size()) continue;
      const Eigen::Vector3d ray = (cameras[view.camera].getCentre() - point.position).normalized();
      // Taking the smallest cosine finds the widest angle to any existing view, so one wide enough
      // ray is enough to keep the point.
      smallest = std::min(smallest, ray.dot(newRay));
    }
    // Kept inliers stay in their original order, so they still suit ResectionArrays::keep.
    if (smallest <= minCosine) kept.push_back(inlier);
  }
  inliers.swap(kept);
}
