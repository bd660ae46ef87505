#pragma once
// Copies between Eigen's 3x3 and 3x1 double matrices and OpenCV matrices of
// doubles (CV_64F), element (i, j) to element (i, j).

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>

// A new 3x3 CV_64F matrix.
cv::Mat matrix3dToCvMat(const Eigen::Matrix3d& matrix);

// A new 3x1 CV_64F matrix.
cv::Mat vector3dToCvMat(const Eigen::Vector3d& vector);

// Copies every element (i, j) of a CV_64F matrix with 3 rows (and up to 3
// columns) into `matrix`; elements beyond its columns stay as they were (a
// 3x1 matrix fills only the first column). Any other shape or type is
// refused with an ERROR line and changes nothing.
void cvMatToMatrix3d(const cv::Mat& cvMatrix, Eigen::Matrix3d& matrix);
