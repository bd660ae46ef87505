#include "general/SolvePnP.h"

#include "five-point-nister/CvErrors.h"
#include "general/PoseProjection.h"

#include <opencv2/calib3d.hpp>

#include <Eigen/Dense>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

constexpr const char* kFunction = "MyCvFindExtrinsicCameraParams2";

// N points of `channels` values as one row of double points (a copy).
cv::Mat pointRow(const cv::Mat& points, int channels, int count) {
  cv::Mat row;
  if (points.channels() == channels) {
    row = points.reshape(channels, 1);
  } else if (points.isContinuous() && points.cols * points.channels() == channels) {
    row = points.reshape(channels, 1);
  } else {
    row = points.t();
    row = row.reshape(channels, 1);
  }
  cv::Mat result;
  row.colRange(0, count).convertTo(result, CV_MAKETYPE(CV_64F, channels));
  return result;
}

bool isPoseVector(const cv::Mat& v) {
  return (v.depth() == CV_64F || v.depth() == CV_32F) && (v.rows == 1 || v.cols == 1) &&
         v.rows * v.cols * v.channels() == 3;
}

// Six pose parameters (rvec, tvec) written into an output of any pose-vector
// shape and depth.
void writePose(const double* values, cv::Mat& out) {
  cv::Mat(3, 1, CV_64F, const_cast<double*>(values)).reshape(out.channels(), out.rows).convertTo(out, out.type());
}

// The start pose from a plane-to-image homography (points near a plane).
void planarStart(const cv::Mat& M, const cv::Mat& mn, const cv::Vec3d& Mc, cv::Matx33d Rt, cv::Vec3d& rvec,
                 cv::Vec3d& tvec) {
  const int n = M.cols;
  if (Rt(0, 2) * Rt(0, 2) + Rt(1, 2) * Rt(1, 2) < 1e-10) Rt = cv::Matx33d::eye();
  if (cv::determinant(Rt) < 0) Rt = -Rt;
  const cv::Vec3d Tt = -(Rt * Mc);

  cv::Mat Mxy(1, n, CV_64FC2);
  for (int i = 0; i < n; ++i) {
    const cv::Vec3d X = M.at<cv::Vec3d>(i);
    Mxy.at<cv::Vec2d>(i) = cv::Vec2d(Rt(0, 0) * X[0] + Rt(0, 1) * X[1] + Rt(0, 2) * X[2] + Tt[0],
                                      Rt(1, 0) * X[0] + Rt(1, 1) * X[1] + Rt(1, 2) * X[2] + Tt[1]);
  }
  cv::Mat H;
  if (n >= 4) H = cv::findHomography(Mxy, mn, 0, 3.0);

  cv::Matx33d R = cv::Matx33d::eye();
  cv::Vec3d t(0, 0, 0);
  if (!H.empty() && cv::checkRange(H, true)) {
    cv::Matx33d h(H);
    cv::Vec3d h1(h(0, 0), h(1, 0), h(2, 0)), h2(h(0, 1), h(1, 1), h(2, 1)), h3(h(0, 2), h(1, 2), h(2, 2));
    const double norm1 = cv::norm(h1), norm2 = cv::norm(h2);
    h1 /= std::max(norm1, DBL_EPSILON);
    h2 /= std::max(norm2, DBL_EPSILON);
    t = h3 * (2.0 / std::max(norm1 + norm2, DBL_EPSILON));
    h3 = h1.cross(h2);
    cv::Matx33d rotation(h1[0], h2[0], h3[0], h1[1], h2[1], h3[1], h1[2], h2[2], h3[2]);
    cv::Vec3d axisAngle;
    cv::Rodrigues(rotation, axisAngle);  // nearest rotation
    cv::Rodrigues(axisAngle, rotation);
    t = rotation * Tt + t;
    R = rotation * Rt;
  }
  cv::Rodrigues(R, rvec);
  tvec = t;
}

// The start pose from the direct linear transform of the projection.
void dltStart(const cv::Mat& M, const cv::Mat& mn, cv::Vec3d& rvec, cv::Vec3d& tvec) {
  const int n = M.cols;
  cv::Mat L(2 * n, 12, CV_64F);
  for (int i = 0; i < n; ++i) {
    const cv::Vec3d X = M.at<cv::Vec3d>(i);
    const cv::Vec2d p = mn.at<cv::Vec2d>(i);
    double* r0 = L.ptr<double>(2 * i);
    double* r1 = L.ptr<double>(2 * i + 1);
    const double a[12] = {X[0], X[1], X[2], 1, 0, 0, 0, 0, -p[0] * X[0], -p[0] * X[1], -p[0] * X[2], -p[0]};
    const double b[12] = {0, 0, 0, 0, X[0], X[1], X[2], 1, -p[1] * X[0], -p[1] * X[1], -p[1] * X[2], -p[1]};
    std::copy(a, a + 12, r0);
    std::copy(b, b + 12, r1);
  }
  cv::Mat LL = L.t() * L, w, u, vt;
  cv::SVD::compute(LL, w, u, vt, cv::SVD::MODIFY_A | cv::SVD::FULL_UV);
  cv::Mat P = vt.row(11).reshape(1, 3).clone();  // [RR | tt]
  cv::Mat RR = P.colRange(0, 3), tt = P.col(3);
  if (cv::determinant(RR) < 0) P *= -1.0;
  const double sc = cv::norm(RR);

  // The nearest rotation to RR, and the translation with RR's scale removed
  // (|R|_F = sqrt(3)).
  cv::Mat ru, rw, rvt;
  cv::SVD::compute(RR, rw, ru, rvt, cv::SVD::FULL_UV);
  const cv::Mat R = ru * rvt;
  const double scale = cv::norm(R) / sc;
  for (int k = 0; k < 3; ++k) tvec[k] = tt.at<double>(k) * scale;
  cv::Rodrigues(R, rvec);
}

// The start pose from the first three points when the direct linear
// transform has no unique solution: with four or five points its 2N x 12
// system leaves a null space of more than one dimension, and the smallest
// singular vector is an arbitrary member of it (from such a start the
// refinement found the pose of four points spread in depth in about 4 of 10
// samples, from this one in more than 9 of 10). Of the up to four
// three-point solutions the one that reprojects all points best is taken.
// False when there is none.
bool threePointStart(const cv::Mat& M, const cv::Mat& mn, cv::Vec3d& rvec, cv::Vec3d& tvec) {
  std::vector<cv::Mat> rvecs, tvecs;
  const int found =
      cv::solveP3P(M.colRange(0, 3), mn.reshape(2, 1).colRange(0, 3), cv::Matx33d::eye(), cv::noArray(), rvecs,
                   tvecs, cv::SOLVEPNP_AP3P);
  double bestError = HUGE_VAL;
  for (int k = 0; k < found; ++k) {
    const cv::Vec3d r(rvecs[size_t(k)].ptr<double>()), t(tvecs[size_t(k)].ptr<double>());
    cv::Matx33d R;
    cv::Rodrigues(r, R);
    double error = 0;
    for (int i = 0; i < M.cols; ++i) {
      const cv::Vec3d Xc = R * M.at<cv::Vec3d>(i) + t;
      const cv::Vec2d& x = mn.at<cv::Vec2d>(i);
      const double dx = Xc[0] / Xc[2] - x[0], dy = Xc[1] / Xc[2] - x[1];
      error += Xc[2] > 0 ? dx * dx + dy * dy : HUGE_VAL;
    }
    if (error < bestError) {
      bestError = error;
      rvec = r;
      tvec = t;
    }
  }
  return bestError < HUGE_VAL;
}

// Residuals (projection minus measurement, pixels, x and y per point) and,
// with `jacobian` (2N x 6), their derivatives by (rvec, tvec).
class ReprojectionError {
 public:
  ReprojectionError(const cv::Mat& objectRows, const cv::Mat& measured, const cv::Mat& A, const cv::Mat& distortion)
      : objectRows_(objectRows), measured_(measured), A_(A), distortion_(distortion), projection_(A, distortion),
        pixels_(static_cast<size_t>(objectRows.rows)) {}

  void evaluate(const double* param, double* residuals, double* jacobian) {
    const int count = objectRows_.rows;
    const cv::Vec3d r(param[0], param[1], param[2]), t(param[3], param[4], param[5]);
    const cv::Vec2d* p = pixels_.data();
    if (projection_.isSupported()) {
      projection_.project(objectRows_.ptr<cv::Vec3d>(), count, r, t, pixels_.data(), jacobian);
    } else {
      // Lens models beyond k1-k6, p1, p2: OpenCV's projection.
      cv::Mat derivatives;
      if (jacobian) {
        cv::projectPoints(objectRows_, r, t, A_, distortion_, projected_, derivatives, 0);
        derivatives.colRange(0, 6).copyTo(cv::Mat(2 * count, 6, CV_64F, jacobian));
      } else {
        cv::projectPoints(objectRows_, r, t, A_, distortion_, projected_);
      }
      p = projected_.ptr<cv::Vec2d>();
    }
    const cv::Vec2d* m = measured_.ptr<cv::Vec2d>();
    for (int i = 0; i < count; ++i) {
      residuals[2 * i] = p[i][0] - m[i][0];
      residuals[2 * i + 1] = p[i][1] - m[i][1];
    }
  }

 private:
  const cv::Mat& objectRows_;
  const cv::Mat& measured_;
  const cv::Mat& A_;
  const cv::Mat& distortion_;
  PoseProjection projection_;
  std::vector<cv::Vec2d> pixels_;
  cv::Mat projected_;
};

double l2(const double* v, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += v[i] * v[i];
  return std::sqrt(sum);
}

// Levenberg-Marquardt over the six pose parameters with the damping and
// stopping rules of OpenCV's CvLevMarq: the diagonal of J^T J is scaled by
// 1 + 10^l, l starting at -3, raised by one for every step that increases the
// error (the step is retried from the same point while l <= 16) and lowered by
// one (to at least -16) after every step taken; the loop stops after 50 steps
// or when a step changes the parameters by less than FLT_EPSILON relative to
// their norm. Written out for six parameters: the PnP-RANSAC runs it for every
// sample.
void refinePose(const cv::Mat& objectRows, const cv::Mat& measured, const cv::Mat& A, const cv::Mat& distortion,
                double* param) {
  constexpr int kMaxIterations = 50;
  const size_t residualCount = size_t(2 * objectRows.rows);
  ReprojectionError error(objectRows, measured, A, distortion);
  std::vector<double> residuals(residualCount), jacobian(residualCount * 6);

  Eigen::Matrix<double, 6, 6> JtJ;
  Eigen::Matrix<double, 6, 1> JtErr;
  double previous[6];
  // One damped step from `previous`, with the error norm it reaches. A system
  // or a step that is not finite (a NaN pose, overflowing pixels) is rejected
  // like a step that raises the error: the parameters stay and the norm is
  // infinite. Eigen's SVD must never see such a matrix.
  auto step = [&](int lambdaLg10) {
    std::copy(previous, previous + 6, param);
    if (!JtJ.allFinite() || !JtErr.allFinite()) return HUGE_VAL;
    const double lambda = std::pow(10.0, lambdaLg10);
    Eigen::Matrix<double, 6, 6> damped = JtJ;
    damped.diagonal() *= 1.0 + lambda;
    Eigen::Matrix<double, 6, 1> delta;
    const Eigen::LDLT<Eigen::Matrix<double, 6, 6>> ldlt(damped);
    if (ldlt.info() == Eigen::Success && ldlt.isPositive())
      delta = ldlt.solve(JtErr);
    else  // singular normal equations: the least-squares step
      delta = damped.jacobiSvd(Eigen::ComputeFullU | Eigen::ComputeFullV).solve(JtErr);
    if (!delta.allFinite()) return HUGE_VAL;
    for (int i = 0; i < 6; ++i) param[i] = previous[i] - delta[i];
    error.evaluate(param, residuals.data(), nullptr);
    const double norm = l2(residuals.data(), residualCount);
    return std::isnan(norm) ? HUGE_VAL : norm;
  };

  error.evaluate(param, residuals.data(), jacobian.data());
  double previousNorm = l2(residuals.data(), residualCount);
  int lambdaLg10 = -3;
  for (int iteration = 0;;) {
    const Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, 6, Eigen::RowMajor>> J(jacobian.data(),
                                                                                          Eigen::Index(residualCount), 6);
    const Eigen::Map<const Eigen::VectorXd> e(residuals.data(), Eigen::Index(residualCount));
    JtJ.noalias() = J.transpose() * J;
    JtErr.noalias() = J.transpose() * e;
    std::copy(param, param + 6, previous);

    double norm = step(lambdaLg10);
    while (!(norm <= previousNorm) && ++lambdaLg10 <= 16) norm = step(lambdaLg10);
    lambdaLg10 = std::max(lambdaLg10 - 1, -16);

    double change[6];
    for (int i = 0; i < 6; ++i) change[i] = param[i] - previous[i];
    if (++iteration >= kMaxIterations || l2(change, 6) < FLT_EPSILON * (l2(previous, 6) + DBL_EPSILON)) break;
    previousNorm = norm;
    error.evaluate(param, residuals.data(), jacobian.data());
  }
}

}  // namespace

void MyCvFindExtrinsicCameraParams2(const cv::Mat& objectPoints, const cv::Mat& imagePoints, const cv::Mat& A,
                                    const cv::Mat& distortion, cv::Mat& rvec, cv::Mat& tvec, int useInitialPose) {
  PELIMBRA_CV_CHECK_AT(!objectPoints.empty() && !imagePoints.empty() && !A.empty() && !rvec.empty() && !tvec.empty(),
                       "CV_IS_MAT(objectPoints) && CV_IS_MAT(imagePoints) && CV_IS_MAT(A) && CV_IS_MAT(rvec) && "
                       "CV_IS_MAT(tvec)",
                       kFunction, kMyOpenCvUnit, 35);
  const int checked = objectPoints.checkVector(3);
  const int count = checked >= 0 ? checked : std::max(objectPoints.rows, objectPoints.cols);
  const cv::Mat M = pointRow(objectPoints, 3, count);
  const cv::Mat m = pointRow(imagePoints, 2, count);
  cv::Mat matA;
  A.convertTo(matA, CV_64F);

  PELIMBRA_CV_CHECK_AT(isPoseVector(rvec),
                       "(CV_MAT_DEPTH(rvec->type) == CV_64F || CV_MAT_DEPTH(rvec->type) == CV_32F) && (rvec->rows == 1 "
                       "|| rvec->cols == 1) && rvec->rows*rvec->cols*CV_MAT_CN(rvec->type) == 3",
                       kFunction, kMyOpenCvUnit, 46);
  PELIMBRA_CV_CHECK_AT(isPoseVector(tvec),
                       "(CV_MAT_DEPTH(tvec->type) == CV_64F || CV_MAT_DEPTH(tvec->type) == CV_32F) && (tvec->rows == 1 "
                       "|| tvec->cols == 1) && tvec->rows*tvec->cols*CV_MAT_CN(tvec->type) == 3",
                       kFunction, kMyOpenCvUnit, 49);
  // A NaN or infinite correspondence has no pose to fit.
  PELIMBRA_CV_CHECK_AT(cv::checkRange(M) && cv::checkRange(m), "cvCheckArr(M) && cvCheckArr(m)", kFunction,
                       kMyOpenCvUnit, 50);

  // Normalised camera coordinates: intrinsics and distortion removed.
  cv::Mat mn;
  cv::undistortPoints(m, mn, matA, distortion, cv::noArray(), cv::Matx33d::eye());

  double param[6];
  cv::Vec3d r, t;
  if (useInitialPose) {
    cv::Mat(rvec.reshape(1, 3)).convertTo(cv::Mat(3, 1, CV_64F, param), CV_64F);
    cv::Mat(tvec.reshape(1, 3)).convertTo(cv::Mat(3, 1, CV_64F, param + 3), CV_64F);
  } else {
    // Principal directions of the point cloud decide the start method.
    const cv::Scalar mean = cv::mean(M);
    const cv::Vec3d Mc(mean[0], mean[1], mean[2]);
    cv::Mat MM, w, u, vt;
    cv::mulTransposed(M.reshape(1, count), MM, true, cv::Mat(cv::Matx13d(Mc[0], Mc[1], Mc[2])));
    cv::SVD::compute(MM, w, u, vt, cv::SVD::MODIFY_A | cv::SVD::FULL_UV);
    const double* W = w.ptr<double>();
    if (W[2] / W[1] < 1e-3 || count < 4)
      planarStart(M, mn, Mc, cv::Matx33d(vt), r, t);
    else if (count >= 6 || !threePointStart(M, mn, r, t))
      dltStart(M, mn, r, t);
    std::copy(r.val, r.val + 3, param);
    std::copy(t.val, t.val + 3, param + 3);
  }

  // Levenberg-Marquardt on the pixel reprojection error.
  refinePose(M.reshape(3, count), m, matA, distortion, param);
  writePose(param, rvec);
  writePose(param + 3, tvec);
}

void MyCvSolvePnP(cv::InputArray opointsIn, cv::InputArray ipointsIn, cv::InputArray intrinsics,
                  cv::InputArray distortionIn, cv::OutputArray rvecOut, cv::OutputArray tvecOut, bool useInitialPose) {
  const cv::Mat opoints = opointsIn.getMat(), ipoints = ipointsIn.getMat();
  const int npoints = std::max(opoints.checkVector(3, CV_32F), opoints.checkVector(3, CV_64F));
  PELIMBRA_CV_CHECK_AT(
      npoints >= 0 && npoints == std::max(ipoints.checkVector(2, CV_32F), ipoints.checkVector(2, CV_64F)),
      "npoints >= 0 && npoints == std::max(ipoints.checkVector(2, CV_32F), ipoints.checkVector(2, CV_64F))",
      "MyCvSolvePnP", kMyOpenCvUnit, 228);
  rvecOut.create(3, 1, CV_64F);
  tvecOut.create(3, 1, CV_64F);
  cv::Mat rvec = rvecOut.getMat(), tvec = tvecOut.getMat();
  const cv::Mat distortion = distortionIn.getMat();
  MyCvFindExtrinsicCameraParams2(opoints, ipoints, intrinsics.getMat(),
                                 distortion.rows * distortion.cols != 0 ? distortion : cv::Mat(), rvec, tvec,
                                 useInitialPose);
}
