/*
 * Projects 3D points through a rotation-vector and translation pose onto a pinhole camera with
 * rational radial and tangential distortion. It can also give each point's derivatives by the
 * pose. The constructor reads focal lengths and the principal point from K. It copies a supported
 * coefficient list into a zero-filled array, so absent terms drop out of the formulas. project
 * rotates each point with cv::Rodrigues, whose derivative feeds the rotation columns of the
 * Jacobian.
 */
#include "general/PoseProjection.h"

#include <opencv2/calib3d.hpp>

PoseProjection::PoseProjection(const cv::Mat& K, const cv::Mat& distortion) {
  cv::Mat_<double> k;
  K.convertTo(k, CV_64F);
  fx_ = k(0, 0);
  fy_ = k(1, 1);
  cx_ = k(0, 2);
  cy_ = k(1, 2);
  // Channels count as well, so a 1 x 1 five-channel matrix gives 5.
  const int count = distortion.empty() ? 0 : int(distortion.total() * distortion.channels());
  supported_ = count == 0 || count == 4 || count == 5 || count == 8;
  if (supported_ && count > 0) {
    cv::Mat values;
    distortion.reshape(1, 1).convertTo(values, CV_64F);
    // Unread entries stay zero: with 4 coefficients, k3 to k6 are 0 and the denominator is 1.
    for (int i = 0; i < count; ++i) k_[i] = values.at<double>(i);
  }
}

void PoseProjection::project(const cv::Vec3d* points, int count, const cv::Vec3d& rvec, const cv::Vec3d& tvec,
                             cv::Vec2d* pixels, double* jacobian) const {
  cv::Matx33d R;
  cv::Matx<double, 3, 9> dRdr;  // row k: d(R entries, row-major) / d rvec[k]
  cv::Rodrigues(rvec, R, dRdr);
  const double k1 = k_[0], k2 = k_[1], p1 = k_[2], p2 = k_[3], k3 = k_[4], k4 = k_[5], k5 = k_[6], k6 = k_[7];

  for (int i = 0; i < count; ++i) {
    const cv::Vec3d& X = points[i];
    const cv::Vec3d Xc = R * X + tvec;
    const double iz = Xc[2] != 0 ? 1.0 / Xc[2] : 1.0;  // as OpenCV: a point at z = 0 is not divided
    const double x = Xc[0] * iz, y = Xc[1] * iz;
    const double r2 = x * x + y * y, r4 = r2 * r2, r6 = r4 * r2;
    const double numerator = 1 + k1 * r2 + k2 * r4 + k3 * r6;
    const double inverseDenominator = 1.0 / (1 + k4 * r2 + k5 * r4 + k6 * r6);
    const double radial = numerator * inverseDenominator;
    const double a1 = 2 * x * y, a2 = r2 + 2 * x * x, a3 = r2 + 2 * y * y;
    const double xd = x * radial + p1 * a1 + p2 * a2;
    const double yd = y * radial + p1 * a3 + p2 * a1;
    pixels[i] = cv::Vec2d(fx_ * xd + cx_, fy_ * yd + cy_);
    if (!jacobian) continue;

    // d radial / d r2, then the distorted coordinates by the ideal ones.
    const double dNumerator = k1 + 2 * k2 * r2 + 3 * k3 * r4;
    const double dDenominator = k4 + 2 * k5 * r2 + 3 * k6 * r4;
    // Quotient rule: (num' - (num/den) den') / den, by r2.
    const double dRadial = (dNumerator - radial * dDenominator) * inverseDenominator;
    // d r2/dx = 2x. The tangential parts a2 = r2 + 2x² and a1 = 2xy give 6x and 2y.
    const double dxd_dx = radial + x * dRadial * 2 * x + 2 * p1 * y + p2 * 6 * x;
    const double dxd_dy = x * dRadial * 2 * y + 2 * p1 * x + p2 * 2 * y;
    const double dyd_dx = y * dRadial * 2 * x + p1 * 2 * x + 2 * p2 * y;
    const double dyd_dy = radial + y * dRadial * 2 * y + p1 * 6 * y + 2 * p2 * x;
    // The ideal coordinates by the camera-frame point.
    const double dx_dXc[3] = {iz, 0, -x * iz};
    const double dy_dXc[3] = {0, iz, -y * iz};
    double du_dXc[3], dv_dXc[3];
    for (int j = 0; j < 3; ++j) {
      du_dXc[j] = fx_ * (dxd_dx * dx_dXc[j] + dxd_dy * dy_dXc[j]);
      dv_dXc[j] = fy_ * (dyd_dx * dx_dXc[j] + dyd_dy * dy_dXc[j]);
    }
    // Each point fills two rows of six: u then v, columns 0-2 by rvec, 3-5 by tvec.
    double* ju = jacobian + 12 * i;
    double* jv = ju + 6;
    for (int k = 0; k < 3; ++k) {
      // d Xc / d rvec[k] = dR/drvec[k] X; d Xc / d tvec = identity.
      double dXc[3];
      for (int row = 0; row < 3; ++row)
        dXc[row] = dRdr(k, 3 * row) * X[0] + dRdr(k, 3 * row + 1) * X[1] + dRdr(k, 3 * row + 2) * X[2];
      ju[k] = du_dXc[0] * dXc[0] + du_dXc[1] * dXc[1] + du_dXc[2] * dXc[2];
      jv[k] = dv_dXc[0] * dXc[0] + dv_dXc[1] * dXc[1] + dv_dXc[2] * dXc[2];
      // tvec enters Xc with identity, so its derivatives are the camera-frame ones.
      ju[3 + k] = du_dXc[k];
      jv[3 + k] = dv_dXc[k];
    }
  }
}
