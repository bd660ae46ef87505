#pragma once
// The pieces of fitting a scene onto a navigation log (Scene::alignToNavigationLog):
// the point pairs between camera centres and log positions, their weights,
// the one-off removal of distant pairs, and the heading rotation of the
// location estimates.

#include <Eigen/Core>

#include <cstddef>
#include <vector>

class NavigationLog;
class Scene;

// Below this ratio of the second to the largest singular value of the
// centred cross-covariance the points lie close to a line and the rotation
// about it is not defined.
constexpr double minAlignmentRatio = 0.0001;

// The rotation about the vertical (z) axis by -yaw of (roll, pitch, yaw) in
// degrees; roll and pitch are ignored. With the yaw a compass heading
// (clockwise from north, +y), offsets right (x), forward (y), up (z) land in
// east, north, up.
Eigen::Matrix3d rotationFromYaw(const Eigen::Vector3d& rollPitchYawDeg);

struct NavigationAlignmentPairs {
  std::vector<size_t> cameras;           // the camera of each pair
  std::vector<Eigen::Vector3d> source;   // camera centre, relative to the scene's offset
  std::vector<Eigen::Vector3d> target;   // log position minus the scene's offset
  std::vector<double> weights;           // one per pair: 1 / length of the entry's error, else 1
  bool weighted = false;                 // the log has errors and a pair was made

  size_t size() const { return source.size(); }
};

// One pair per estimated camera i whose log entry i holds a position. A
// position or camera centre that is not finite makes no pair (WARN naming
// the photo).
// Cameras beyond the log's last entry take no part (after ERROR
// "cameras_.size() > navigationLog.size(). <cameras> > <entries>"). With an
// error list every pair weighs 1 / |error|; an error of zero length weighs
// as an unset one (-1, -1, -1), 1 / sqrt(3).
NavigationAlignmentPairs makeNavigationAlignmentPairs(const Scene& scene, const NavigationLog& log);

// With 6 pairs or more: removes the pairs whose centre lies more than ten
// times the median centre-to-position distance from its position (a pair
// exactly at the threshold stays), logging the threshold and the counts at
// INFO. Fewer pairs stay as they are. Returns the number removed.
size_t removeDistantNavigationPairs(NavigationAlignmentPairs& pairs);
