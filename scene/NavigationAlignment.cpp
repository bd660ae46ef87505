/*
 * Builds the point pairs that tie a scene's estimated camera centres to the positions of a
 * navigation log, weighs them by the log's position errors, and thins out pairs far from their
 * positions. It also turns a heading into a rotation about z. Camera i always pairs with log entry
 * i. The four arrays of NavigationAlignmentPairs stay parallel, one entry per pair, and
 * removeDistantNavigationPairs compacts all four together.
 */
#include "scene/NavigationAlignment.h"

#include "core/Log.h"
#include "core/LogPath.h"
#include "core/Median.h"
#include "georef/NavigationLog.h"
#include "scene/Scene.h"

#include <cmath>

Eigen::Matrix3d rotationFromYaw(const Eigen::Vector3d& rollPitchYawDeg) {
  constexpr double radiansPerDegree = 0.017453292519943295;
  // The angle is minus the yaw, in radians. Example: yaw 90 (east) gives a = -pi/2, so right
  // (1,0,0) maps to (0,-1,0), south, and forward (0,1,0) maps to (1,0,0), east.
  const double a = -rollPitchYawDeg.z() * radiansPerDegree;
  Eigen::Matrix3d rotation;
  rotation << std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1;
  return rotation;
}

NavigationAlignmentPairs makeNavigationAlignmentPairs(const Scene& scene, const NavigationLog& log) {
  const std::vector<SceneCamera>& cameras = scene.cameras();
  const size_t entries = log.entryCount();
  // This is only logged; the loop bound below stops at the last entry.
  if (entries < cameras.size())
    LOG_ERROR("cameras_.size() > navigationLog.size(). " << cameras.size() << " > " << entries);
  NavigationAlignmentPairs pairs;
  const bool hasErrors = log.hasPositionErrors();
  for (size_t i = 0; i < cameras.size() && i < entries; ++i) {
    if (!cameras[i].estimated || !NavigationLog::isPositionPresent(log.positions[i])) continue;
    // One NaN would make the fit, and with it every camera, NaN.
    const Eigen::Vector3d centre = cameras[i].getCentre();
    if (!log.positions[i].allFinite() || !centre.allFinite()) {
      LOG_WARN("Position of " << quotedPathForLog(cameras[i].imagePath)
                              << " is not a finite number; the photo takes no part in the alignment");
      continue;
    }
    pairs.cameras.push_back(i);
    pairs.source.push_back(centre);
    // Taking the scene's offset off puts the target in the same frame as the camera centre.
    pairs.target.push_back(log.positions[i] - scene.offset());
    double weight = 1.0;
    if (hasErrors) {
      // An error of zero length says nothing about the accuracy; it weighs
      // as an unset one instead of infinitely.
      const double length = log.positionErrors[i].norm();
      // Example: error (3,4,0) has length 5 and weighs 0.2. A zero, NaN or infinite length falls
      // back to the unset error's weight.
      weight = length > 0 && std::isfinite(length) ? 1.0 / length : 1.0 / unsetPositionError.norm();
    }
    pairs.weights.push_back(weight);
  }
  // Without any pair, the result stays unweighted even when the log has errors.
  pairs.weighted = hasErrors && pairs.size() > 0;
  return pairs;
}

size_t removeDistantNavigationPairs(NavigationAlignmentPairs& pairs) {
  constexpr size_t minPairs = 6;
  const size_t before = pairs.size();
  // Fewer than 6 pairs: nothing is removed and 0 is returned.
  if (before < minPairs) return 0;
  // Distances before any fit: the reconstruction is expected to be roughly
  // in place already (aligned while it grows).
  std::vector<double> distances(before);
  for (size_t k = 0; k < before; ++k) distances[k] = (pairs.source[k] - pairs.target[k]).norm();
  // Example: a median distance of 2 gives a threshold of 20, so a pair 25 apart goes and one at
  // exactly 20 stays.
  const double threshold = 10.0 * median(distances);
  LOG_INFO("camera-gps outlier distance = " << threshold);
  size_t kept = 0;
  // Compacts in place in the original order. Since kept <= k, a write never overtakes an unread
  // entry.
  for (size_t k = 0; k < before; ++k) {
    if (distances[k] > threshold) continue;
    pairs.cameras[kept] = pairs.cameras[k];
    pairs.source[kept] = pairs.source[k];
    pairs.target[kept] = pairs.target[k];
    pairs.weights[kept] = pairs.weights[k];
    ++kept;
  }
  pairs.cameras.resize(kept);
  pairs.source.resize(kept);
  pairs.target.resize(kept);
  pairs.weights.resize(kept);
  LOG_INFO("alignToNavigationLog using " << kept << " of " << before << " inlier cams-gps");
  return before - kept;
}
