/*
 * Copies elements between Eigen fixed-size double matrices and OpenCV CV_64F matrices; only the
 * OpenCV-to-Eigen direction checks shape and type.
 */
#include "camera/CvMatConversion.h"

#include "core/Log.h"

cv::Mat matrix3dToCvMat(const Eigen::Matrix3d& matrix) {
  cv::Mat out(3, 3, CV_64F);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.at<double>(i, j) = matrix(i, j);
  return out;
}

cv::Mat vector3dToCvMat(const Eigen::Vector3d& vector) {
  cv::Mat out(3, 1, CV_64F);
  for (int i = 0; i < 3; ++i) out.at<double>(i, 0) = vector(i);
  return out;
}

void cvMatToMatrix3d(const cv::Mat& cvMatrix, Eigen::Matrix3d& matrix) {
  // A 3x1 or 3x2 input passes and fills only its own columns; a 2x3 or a CV_32F matrix is refused
  // before anything is written.
  if (cvMatrix.type() != CV_64FC1 || cvMatrix.dims != 2 || cvMatrix.rows != 3 || cvMatrix.cols > 3) {
    LOG_ERROR("cvMatToMatrix3d: expected a matrix of doubles with 3 rows and at most 3 columns, got "
              << cvMatrix.rows << " x " << cvMatrix.cols);
    return;
  }
  for (int i = 0; i < cvMatrix.rows; ++i)
    for (int j = 0; j < cvMatrix.cols; ++j) matrix(i, j) = cvMatrix.at<double>(i, j);
}
