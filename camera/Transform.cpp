/*
 * Fits, applies, stores and reads a 3D similarity p -> s R p + t. Both compute overloads reduce
 * their point pairs to a FitMoments: the centroids, a scale from summed distances that
 * computeScale checks, and the cross-covariance. They then hand it to finishFit, which is the only
 * place a fit writes the transform, so a failure before that point leaves the transform as it was.
 * makeNormalising builds a transform directly from one point set. The stream operators and the two
 * loaders finish all their checks before they write, so a failed read changes nothing.
 */
#include "camera/Transform.h"

#include "camera/SceneCamera.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"

#include <Eigen/Geometry>
#include <Eigen/SVD>

#include <array>
#include <cmath>
#include <fstream>
#include <istream>
#include <locale>
#include <ostream>

namespace {

// Sums below this fraction of the points' own magnitude are rounding noise:
// the points coincide and no scale (or rotation) can be fitted.
constexpr double kCoincidentFraction = 1e-12;

// Centroids, scale and cross-covariance of one fit; the rotation follows.
struct FitMoments {
  Eigen::Vector3d sourceCentroid = Eigen::Vector3d::Zero();
  Eigen::Vector3d destinationCentroid = Eigen::Vector3d::Zero();
  double scale = 1.0;
  // Sum of s (d - cd)(p - cs)^T. Its scale factor is always positive, so it changes neither U, V
  // nor the ratio sigma2 / sigma1; the rotation is the same as without it.
  Eigen::Matrix3d crossCovariance = Eigen::Matrix3d::Zero();
};

// R = U V^T from C = U S V^T; a reflection (det < 0) is repaired by negating
// the column of V of the smallest singular value. Writes the result into
// `transform` and returns sigma2 / sigma1, or 0.0 (transform unchanged) when C
// vanishes.
double finishFit(const FitMoments& moments, Transform& transform) {
  // JacobiSVD returns the singular values in decreasing order, so index 0 is the largest and
  // column 2 of U and V belongs to the smallest.
  Eigen::JacobiSVD<Eigen::Matrix3d> svd(moments.crossCovariance, Eigen::ComputeFullU | Eigen::ComputeFullV);
  const Eigen::Vector3d singularValues = svd.singularValues();
  // Written as !(sigma1 > 0) so that a NaN in C also fails; sigma1 = 0 means C is the zero matrix.
  if (!(singularValues(0) > 0.0)) {
    LOG_ERROR("Transform::compute: the point pairs do not determine a rotation");
    return 0.0;
  }
  const Eigen::Matrix3d& u = svd.matrixU();
  Eigen::Matrix3d v = svd.matrixV();
  Eigen::Matrix3d rotation = u * v.transpose();
  if (rotation.determinant() < 0.0) {
    LOG_INFO("Transform::compute: Rotation matrix has negative determinant! Fixing it");
    LOG_INFO("Singular Values = " << singularValues);
    // Negating one column of V negates det(V), so det(U V^T) becomes +1.
    v.col(2) = -v.col(2);
    rotation = u * v.transpose();
  }
  transform.scale = moments.scale;
  transform.rotation = rotation;
  // Chosen so that the source centroid lands exactly on the destination centroid: s R cs + t = cd.
  transform.translation = moments.destinationCentroid - moments.scale * rotation * moments.sourceCentroid;
  // The transform is written even when this ratio is about 0. For example, points all on one line
  // give a C of rank 1, so sigma2 is about 0.
  return singularValues(1) / singularValues(0);
}

bool checkSizes(const std::vector<Eigen::Vector3d>& source, const std::vector<Eigen::Vector3d>& destination) {
  if (source.size() != destination.size()) {
    LOG_ERROR("Transform::compute: src and dst vectors are different size. " << source.size() << ", "
                                                                            << destination.size());
    return false;
  }
  // Also guards the later division by the pair count n, which would otherwise be 0.
  if (source.empty()) {
    LOG_ERROR("Transform::compute: no point pairs");
    return false;
  }
  return true;
}

// Scale as the ratio of the weighted summed distances from the centroids;
// false (logged) when either side has all its points at one place.
bool computeScale(double sourceSpread, double sourceMagnitude, double destinationSpread,
                  double destinationMagnitude, double& scale) {
  // Written as !(a > b) so a NaN fails too. The threshold is relative: for two source points both
  // at (1000, 0, 0) the spread is 0, the magnitude 2000, and 0 > 2e-9 is false, so they coincide.
  // Passing both tests makes both spreads positive, so the scale is always > 0.
  if (!(sourceSpread > kCoincidentFraction * sourceMagnitude)) {
    LOG_ERROR("Transform::compute: all source points coincide");
    return false;
  }
  if (!(destinationSpread > kCoincidentFraction * destinationMagnitude)) {
    LOG_ERROR("Transform::compute: all destination points coincide");
    return false;
  }
  // Example: sources (0,0,0) and (2,0,0) have centroid (1,0,0) and spread 1 + 1 = 2. Destinations
  // (0,0,0) and (4,0,0) have spread 4. The scale is 4 / 2 = 2.
  scale = destinationSpread / sourceSpread;
  return true;
}

}  // namespace

Eigen::Vector3d Transform::apply(const Eigen::Vector3d& point) const {
  // Rotation first, then scale, then translation; apply and the fit use the same order.
  return scale * (rotation * point) + translation;
}

Eigen::Matrix3d Transform::rotate(const Eigen::Matrix3d& cameraRotation) const {
  // A world change p' = s R p + t turns a world-to-camera rotation M into M R^T, since R^T undoes
  // the world rotation before M applies. Scale and translation do not change orientation.
  return cameraRotation * rotation.transpose();
}

SceneCamera Transform::applyToCamera(const SceneCamera& camera) const {
  // Works on a copy; only the rotation and the centre are replaced.
  SceneCamera moved = camera;
  moved.rotation = rotate(camera.rotation);
  moved.setCentre(apply(camera.getCentre()));
  return moved;
}

double Transform::compute(const std::vector<Eigen::Vector3d>& source,
                          const std::vector<Eigen::Vector3d>& destination) {
  if (!checkSizes(source, destination)) return 0.0;
  // checkSizes has already ruled out an empty list, so n is at least 1.
  const double n = static_cast<double>(source.size());

  FitMoments moments;
  for (size_t i = 0; i < source.size(); ++i) {
    moments.sourceCentroid += source[i];
    moments.destinationCentroid += destination[i];
  }
  moments.sourceCentroid /= n;
  moments.destinationCentroid /= n;

  double sourceSpread = 0, sourceMagnitude = 0, destinationSpread = 0, destinationMagnitude = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    // Plain distances, not squared. The magnitudes only set the size of the coincidence threshold
    // in computeScale.
    sourceSpread += (source[i] - moments.sourceCentroid).norm();
    destinationSpread += (destination[i] - moments.destinationCentroid).norm();
    sourceMagnitude += source[i].norm();
    destinationMagnitude += destination[i].norm();
  }
  if (!computeScale(sourceSpread, sourceMagnitude, destinationSpread, destinationMagnitude, moments.scale))
    return 0.0;

  for (size_t i = 0; i < source.size(); ++i)
    moments.crossCovariance += (moments.scale * (destination[i] - moments.destinationCentroid)) *
                               (source[i] - moments.sourceCentroid).transpose();
  return finishFit(moments, *this);
}

double Transform::compute(const std::vector<Eigen::Vector3d>& source,
                          const std::vector<Eigen::Vector3d>& destination, const std::vector<double>& weights) {
  if (weights.size() != source.size()) {
    LOG_ERROR("Transform::compute: Weights vector is not same length: " << source.size() << ", "
                                                                        << weights.size());
    // The unweighted fit checks the source and destination sizes itself.
    return compute(source, destination);
  }
  if (!checkSizes(source, destination)) return 0.0;

  FitMoments moments;
  double weightSum = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    moments.sourceCentroid += weights[i] * source[i];
    moments.destinationCentroid += weights[i] * destination[i];
    weightSum += weights[i];
  }
  // Rejects a zero sum, which would divide the centroids by 0. A NaN passes the != test but fails
  // isfinite, as does an infinite sum.
  if (!(weightSum != 0.0) || !std::isfinite(weightSum)) {
    LOG_ERROR("Transform::compute: the weights sum to " << weightSum);
    return 0.0;
  }
  moments.sourceCentroid /= weightSum;
  moments.destinationCentroid /= weightSum;

  double sourceSpread = 0, sourceMagnitude = 0, destinationSpread = 0, destinationMagnitude = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    sourceSpread += weights[i] * (source[i] - moments.sourceCentroid).norm();
    destinationSpread += weights[i] * (destination[i] - moments.destinationCentroid).norm();
    // The magnitudes use |w| so negative weights cannot lower the threshold. The spreads keep the
    // sign, so weights that make a spread non-positive fail as coinciding points.
    sourceMagnitude += std::abs(weights[i]) * source[i].norm();
    destinationMagnitude += std::abs(weights[i]) * destination[i].norm();
  }
  if (!computeScale(sourceSpread, sourceMagnitude, destinationSpread, destinationMagnitude, moments.scale))
    return 0.0;

  // Each deviation carries its weight on both sides: the pairs enter C with
  // the squared weight, while centroids and scale use the weight itself.
  for (size_t i = 0; i < source.size(); ++i)
    moments.crossCovariance += (moments.scale * weights[i] * (destination[i] - moments.destinationCentroid)) *
                               (weights[i] * (source[i] - moments.sourceCentroid)).transpose();
  return finishFit(moments, *this);
}

bool Transform::makeNormalising(const std::vector<Eigen::Vector3d>& points, double targetMeanDistance) {
  if (points.empty()) return false;
  const double n = static_cast<double>(points.size());
  Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
  // Example with points (0,0,0) and (2,0,0) and target 1: the centroid is (1,0,0), the mean
  // distance 1, the scale 1 and the translation (-1,0,0). The points map to (-1,0,0) and (1,0,0).
  for (const Eigen::Vector3d& p : points) centroid += p;
  centroid /= n;

  double newScale = 1.0;
  // A single point is at distance 0 from its own centroid; it keeps scale 1 instead of failing.
  if (points.size() >= 2) {
    double meanDistance = 0;
    for (const Eigen::Vector3d& p : points) meanDistance += (p - centroid).norm();
    meanDistance /= n;
    // Written as !(d > 0) so a NaN mean distance also fails.
    if (!(meanDistance > 0.0)) {
      LOG_ERROR("Transform::makeNormalising: all " << points.size() << " points coincide");
      return false;
    }
    newScale = targetMeanDistance / meanDistance;
  }
  scale = newScale;
  rotation.setIdentity();
  // t = -s c, so apply(c) = s c - s c = 0.
  translation = -newScale * centroid;
  return true;
}

std::ostream& operator<<(std::ostream& out, const Transform& transform) {
  out.precision(18);
  // Clearing floatfield selects the default general notation, so the 18 set above count
  // significant digits, not digits after the point.
  out.unsetf(std::ios::floatfield);
  const Eigen::Matrix3d& r = transform.rotation;
  for (int row = 0; row < 3; ++row) out << r(row, 0) << ' ' << r(row, 1) << ' ' << r(row, 2) << '\n';
  for (int i = 0; i < 3; ++i) out << transform.translation(i) << '\n';
  out << transform.scale << '\n';
  return out;
}

std::istream& operator>>(std::istream& in, Transform& transform) {
  // All 13 numbers are read first. A stream that fails at any of them returns before the transform
  // is touched, and the caller sees the failure in the stream state.
  std::array<double, 13> values{};
  for (double& value : values)
    if (!(in >> value)) return in;
  // Built in a fresh Transform and assigned whole, so the target never holds a mix of old and new
  // values.
  Transform read;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) read.rotation(row, col) = values[3 * row + col];
  read.translation = Eigen::Vector3d(values[9], values[10], values[11]);
  read.scale = values[12];
  transform = read;
  return in;
}

bool loadTransform(Transform& transform, const std::filesystem::path& path) {
  if (refuseNonRegularFile(path)) return false;
  std::ifstream in(path);
  if (!in) return false;
  in.imbue(std::locale::classic());  // '.' as the decimal point in any locale
  // Fails through operator>>, which has left the transform unchanged.
  if (!(in >> transform)) {
    LOG_ERROR("The transform file " << quotedPathForLog(path) << " does not hold 13 numbers");
    return false;
  }
  return true;
}

bool loadTransformMatrix(Transform& transform, const std::filesystem::path& path) {
  if (refuseNonRegularFile(path)) return false;
  std::ifstream in(path);
  if (!in) return false;
  in.imbue(std::locale::classic());
  std::array<double, 16> m{};
  for (double& value : m) {
    if (!(in >> value)) {
      LOG_ERROR("The matrix file " << quotedPathForLog(path) << " does not hold 16 numbers");
      return false;
    }
  }
  // Checked before any field is written, so this failure and the short read above leave the
  // transform as it was.
  if (m[15] == 0.0) {
    LOG_ERROR("The matrix file " << quotedPathForLog(path) << " has a zero last entry");
    return false;
  }
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) transform.rotation(row, col) = m[4 * row + col];
  transform.translation = Eigen::Vector3d(m[3], m[7], m[11]);
  // Example: m33 = 2 gives a scale of 0.5.
  transform.scale = 1.0 / m[15];
  return true;
}
