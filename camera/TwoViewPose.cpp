/*
 * Recovers the rotation and unit translation of a second camera from matches in normalised
 * coordinates. estimateRelativePoseFromMatches fits a fundamental matrix with OpenCV, refits it on
 * the kept matches for robust methods, and treats it as the essential matrix.
 * poseFromEssentialMatrix and decomposeEssentialMatrix then score the four (R, t) candidates with
 * countPointsInFront, which triangulates each match through isPointInFrontOfCameras. Only a
 * winning candidate writes the outputs, so they keep the caller's values when no match lies in
 * front.
 */
#include "camera/TwoViewPose.h"

#include "camera/Triangulation.h"
#include "core/Log.h"

#include <Eigen/LU>
#include <Eigen/SVD>
#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace {

bool isPointMatrix(const cv::Mat& points) {
  // The counting loop reads at<double>(i, 0) and (i, 1), so only single-channel double matrices
  // with two columns are accepted.
  return points.type() == CV_64FC1 && points.cols == 2 && points.dims == 2;
}

bool isRobustMethod(int method) { return method == cv::FM_RANSAC || method == cv::FM_LMEDS; }

// A robust search returns the matrix of its best minimal sample, and the
// seven-point sample gives up to three matrices; a threshold that admits
// every match (3.0 is three focal lengths in normalised coordinates) makes
// the first of them win, right or not. The eight-point fit on every match the
// search kept settles it; with fewer than eight kept the sample's matrix stays.
cv::Mat refitOnKeptMatches(const cv::Mat& fundamental, const cv::Mat& points1, const cv::Mat& points2,
                           const std::vector<uchar>& kept) {
  const int count = int(std::count_if(kept.begin(), kept.end(), [](uchar flag) { return flag != 0; }));
  // The mask size check guards kept[i] below, which is read for every point row.
  if (count < 8 || kept.size() != size_t(points1.rows)) return fundamental;
  cv::Mat kept1(count, 2, CV_64F), kept2(count, 2, CV_64F);
  int row = 0;
  for (int i = 0; i < points1.rows; ++i) {
    if (!kept[size_t(i)]) continue;
    points1.row(i).copyTo(kept1.row(row));
    points2.row(i).copyTo(kept2.row(row));
    ++row;
  }
  const cv::Mat refit = cv::findFundamentalMat(kept1, kept2, cv::FM_8POINT);
  // A result that is not 3x3 (for example an empty one) keeps the sample's matrix.
  return refit.rows == 3 && refit.cols == 3 ? refit : fundamental;
}

}  // namespace

bool isPointInFrontOfCameras(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation,
                             const Eigen::Vector3d& point1, const Eigen::Vector3d& point2) {
  ProjectionMatrices projections(2);
  projections[0].setIdentity();
  projections[1] << rotation, translation;
  const Eigen::Vector4d x = triangulateHomogeneous(projections, {point1, point2});
  // Dividing by w makes the test independent of the vector's overall sign.
  const double depth1 = x.z() / x.w();
  // The second camera's depth is row 2 of [R | t] applied to X, divided by w.
  const double depth2 = projections[1].row(2).dot(x) / x.w();
  return depth1 >= 0.0 && depth2 >= 0.0;
}

int countPointsInFront(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation,
                       const cv::Mat& points1, const cv::Mat& points2) {
  if (!isPointMatrix(points1) || !isPointMatrix(points2) || points1.rows != points2.rows) {
    LOG_ERROR("countPointsInFront: expected two N x 2 matrices of doubles, got " << points1.rows << " x "
                                                                                  << points1.cols << " and "
                                                                                  << points2.rows << " x "
                                                                                  << points2.cols);
    return 0;
  }
  int count = 0;
  for (int i = 0; i < points1.rows; ++i) {
    // c = 1, as triangulateHomogeneous divides x and y by it.
    const Eigen::Vector3d x1(points1.at<double>(i, 0), points1.at<double>(i, 1), 1.0);
    const Eigen::Vector3d x2(points2.at<double>(i, 0), points2.at<double>(i, 1), 1.0);
    if (isPointInFrontOfCameras(rotation, translation, x1, x2)) ++count;
  }
  return count;
}

int decomposeEssentialMatrix(const cv::Mat& essential, const cv::Mat& points1, const cv::Mat& points2,
                             Eigen::Matrix3d& rotation, Eigen::Vector3d& translation) {
  if (essential.rows != 3 || essential.cols != 3 || essential.type() != CV_64FC1) {
    LOG_ERROR("decomposeEssentialMatrix: expected a 3 x 3 matrix of doubles, got " << essential.rows << " x "
                                                                                    << essential.cols);
    return 0;
  }
  Eigen::Matrix3d e;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) e(row, col) = essential.at<double>(row, col);

  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(e, Eigen::ComputeFullU | Eigen::ComputeFullV);
  const Eigen::Matrix3d& u = svd.matrixU();
  Eigen::Matrix3d v = svd.matrixV();
  // Makes both candidate rotations proper; E is unchanged up to its (zero)
  // third singular value.
  if ((u * v.transpose()).determinant() < 0.0) v.col(2) = -v.col(2);

  Eigen::Matrix3d w;
  // W is a 90 degree rotation about z with det W = 1. With det(U V^T) made +1 above, both Ra and
  // Rb are proper rotations.
  w << 0, -1, 0, 1, 0, 0, 0, 0, 1;
  const Eigen::Matrix3d ra = u * w * v.transpose();
  const Eigen::Matrix3d rb = u * w.transpose() * v.transpose();
  // A column of the orthogonal U, so it has unit length; E does not fix the length of the
  // translation.
  const Eigen::Vector3d t = u.col(2);

  // The pointers to ra and rb avoid copying the matrices; both locals outlive the loop.
  const std::array<std::pair<const Eigen::Matrix3d*, Eigen::Vector3d>, 4> candidates = {
      {{&ra, t}, {&ra, -t}, {&rb, t}, {&rb, -t}}};
  int bestCount = 0;
  for (const auto& [candidateRotation, candidateTranslation] : candidates) {
    const int count = countPointsInFront(*candidateRotation, candidateTranslation, points1, points2);
    // The strict > means a tie keeps the earlier candidate. Starting at 0 means nothing is written
    // when every count is 0.
    if (count > bestCount) {
      bestCount = count;
      rotation = *candidateRotation;
      translation = candidateTranslation;
    }
  }
  return bestCount;
}

int poseFromEssentialMatrix(const cv::Mat& essential, const cv::Mat& points1, const cv::Mat& points2,
                            Eigen::Matrix3d& rotation, Eigen::Vector3d& translation) {
  const int count = decomposeEssentialMatrix(essential, points1, points2, rotation, translation);
  // The determinant tested is that of whatever rotation holds after the first call, which is the
  // caller's own when every count was 0.
  if (rotation.determinant() < 0.0) {
    const cv::Mat negated = -essential;
    return decomposeEssentialMatrix(negated, points1, points2, rotation, translation);
  }
  return count;
}

RelativePose estimateRelativePoseFromMatches(const cv::Mat& points1, const cv::Mat& points2, int method,
                                             int* matchesInFront) {
  RelativePose pose;
  // Set to 0 first so that each early return reports no matches.
  if (matchesInFront) *matchesInFront = 0;
  cv::Mat fundamental;
  try {
    std::vector<uchar> kept;
    // OpenCV fills kept with one flag per match; it is used only by the refit.
    fundamental = cv::findFundamentalMat(points1, points2, method, 3.0, 0.99, 2000, kept);
    if (isRobustMethod(method) && fundamental.rows >= 3) fundamental = refitOnKeptMatches(fundamental, points1, points2, kept);
  } catch (const cv::Exception& error) {
    LOG_ERROR("Cannot estimate the relative pose of " << points1.rows << " matches: " << error.what());
    // The pose returned here is still the identity with zero translation.
    return pose;
  }
  // The 7-point method may stack up to three solutions; the first is taken.
  if (fundamental.rows < 3 || fundamental.cols != 3) {
    LOG_WARN("Cannot estimate the relative pose of " << points1.rows << " matches");
    return pose;
  }
  // rowRange shares data with the fundamental matrix rather than copying it; for a stacked
  // seven-point result only the first 3x3 solution is decomposed.
  const cv::Mat essential = fundamental.rowRange(0, 3);
  const int count = poseFromEssentialMatrix(essential, points1, points2, pose.rotation, pose.translation);
  if (matchesInFront) *matchesInFront = count;
  return pose;
}
