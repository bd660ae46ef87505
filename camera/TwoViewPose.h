#pragma once
// Relative pose of two views from an essential matrix: of the four
// decompositions (R, +-t) the one that puts the most matches in front of both
// cameras wins (Hartley & Zisserman, Multiple View Geometry, 9.6).
//
// Point matrices are cv::Mat of type CV_64F, one row (x, y) per match, in
// normalised image coordinates: pixels through the inverse of K. The first
// camera is [I | 0], the second [R | t].

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>

// Triangulates the match from [I | 0] and [R | t] and tells whether the point
// has a depth of at least 0 in both cameras. The sign of the homogeneous
// triangulation does not change the answer.
bool isPointInFrontOfCameras(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation,
                             const Eigen::Vector3d& point1, const Eigen::Vector3d& point2);

// How many matches (rows of the two N x 2 matrices) lie in front of both
// cameras. 0, with an ERROR line, when the matrices are not two N x 2 CV_64F
// matrices of the same row count.
int countPointsInFront(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation,
                       const cv::Mat& points1, const cv::Mat& points2);

// Decomposes E = U S V^T into the candidates (Ra, t), (Ra, -t), (Rb, t),
// (Rb, -t) with Ra = U W V^T, Rb = U W^T V^T and t = U's third column (unit
// length), evaluated in this order; a later candidate wins only with strictly
// more matches in front. Returns the winner's count; when every count is 0
// the result is 0 and `rotation` and `translation` are left as they were.
int decomposeEssentialMatrix(const cv::Mat& essential, const cv::Mat& points1, const cv::Mat& points2,
                             Eigen::Matrix3d& rotation, Eigen::Vector3d& translation);

// decomposeEssentialMatrix, retried on -E when the chosen rotation has a
// negative determinant (the retry's outputs replace the first ones under the
// same rule, and its count is returned).
int poseFromEssentialMatrix(const cv::Mat& essential, const cv::Mat& points1, const cv::Mat& points2,
                            Eigen::Matrix3d& rotation, Eigen::Vector3d& translation);

struct RelativePose {
  Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();  // second camera: x2 = R x1 + t
  Eigen::Vector3d translation = Eigen::Vector3d::Zero();    // unit length when found
};

// Estimates a fundamental matrix with OpenCV (`method` such as cv::FM_RANSAC,
// distance threshold 3.0, confidence 0.99, 2000 iterations) and decomposes it
// with poseFromEssentialMatrix. This is right only for normalised coordinates,
// where the fundamental matrix is the essential matrix. With FM_RANSAC or
// FM_LMEDS the matrix is refitted by the eight-point method on the matches
// the search kept (when at least eight), since the search's own result is one
// root of its best seven-point sample. The threshold is in the points' units:
// on normalised points FM_RANSAC keeps every match. `matchesInFront`, when
// given, receives the count of matches in front of both cameras (0 when no
// matrix could be estimated; the pose is then the identity).
RelativePose estimateRelativePoseFromMatches(const cv::Mat& points1, const cv::Mat& points2, int method,
                                             int* matchesInFront = nullptr);
