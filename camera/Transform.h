#pragma once
// The 3D similarity transform p -> s R p + t, fitted from corresponding point
// pairs (optionally weighted) and read from two text forms.
//
// The fit follows the closed-form absolute orientation with scale: centroids,
// scale as the ratio of summed distances from the centroids (not of
// variances), rotation from the SVD of the cross-covariance with the
// reflection repaired (Arun, Huang & Blostein 1987; Umeyama 1991).

#include <Eigen/Core>

#include <filesystem>
#include <iosfwd>
#include <vector>

struct SceneCamera;

class Transform {
 public:
  // Orthonormal when computed; taken as read (scale or shear included) from a
  // 4x4 matrix file.
  Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
  Eigen::Vector3d translation = Eigen::Vector3d::Zero();
  double scale = 1.0;

  // s R p + t.
  Eigen::Vector3d apply(const Eigen::Vector3d& point) const;

  // M R^T: a camera's world-to-camera rotation carried into the transformed world.
  Eigen::Matrix3d rotate(const Eigen::Matrix3d& cameraRotation) const;

  // A copy of the camera moved with the transform: rotation R_cam R^T, centre
  // apply(old centre). Nothing else of the camera changes.
  SceneCamera applyToCamera(const SceneCamera& camera) const;

  // Fits the transform mapping each source onto its destination and returns
  // the alignment ratio sigma2 / sigma1 of the cross-covariance (below 1e-4
  // the points are close to a line and the rotation about it is not defined).
  // Returns 0.0 and leaves the transform unchanged (ERROR logged) when the
  // counts differ, there are no pairs, or all sources or all destinations
  // coincide. A fitted reflection is repaired and reported at INFO.
  double compute(const std::vector<Eigen::Vector3d>& source, const std::vector<Eigen::Vector3d>& destination);

  // Weighted fit: centroids and scale use the weights, the cross-covariance
  // their squares. A weight count that differs from the pair count logs an
  // ERROR and falls back to the unweighted fit. Weights summing to 0 count as
  // coinciding points.
  double compute(const std::vector<Eigen::Vector3d>& source, const std::vector<Eigen::Vector3d>& destination,
                 const std::vector<double>& weights);

  // Moves the points' centroid to the origin and scales their mean distance
  // from it to `targetMeanDistance` (scale 1 for a single point). False, and
  // the transform unchanged, for an empty list or (two or more points) a zero
  // mean distance.
  bool makeNormalising(const std::vector<Eigen::Vector3d>& points, double targetMeanDistance);
};

// Text form, 7 lines ending in a line feed: the three rows of R (numbers
// separated by one blank), t_x, t_y, t_z, then s; 18 significant digits
// (the precision stays set on the stream).
std::ostream& operator<<(std::ostream& out, const Transform& transform);

// Reads 13 whitespace-separated numbers (R row by row, t, s). When any is
// missing or malformed the stream fails and the transform is unchanged.
std::istream& operator>>(std::istream& in, Transform& transform);

// Reads the text form from a file. False, transform unchanged, when the file
// cannot be opened or does not hold 13 numbers.
bool loadTransform(Transform& transform, const std::filesystem::path& path);

// Reads a 4x4 matrix file (16 numbers row by row): R = upper-left 3x3 as it
// stands, t = last column, s = 1 / m33; m30..m32 are ignored. False, transform
// unchanged, when the file cannot be opened, holds fewer than 16 numbers or
// m33 is 0.
bool loadTransformMatrix(Transform& transform, const std::filesystem::path& path);
