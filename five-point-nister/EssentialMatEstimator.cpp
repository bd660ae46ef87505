/*
 * Estimates essential matrices from five or more normalised correspondences and scores them
 * against every pair. solveFivePoint builds the epipolar system and takes its four-dimensional
 * near-null space. fivePointCoefficientMatrix expands the cubic constraints of that space, and
 * elimination reduces them to a 3 x 3 polynomial matrix in z whose degree-ten determinant is
 * solved. x and y are then recovered for each real root. solveMinimal and fillCoefficientMatrix
 * only forward, so a subclass can replace either stage.
 */
#include "five-point-nister/EssentialMatEstimator.h"

#include "five-point-nister/FivePointClosedForm.h"

#include <cmath>

int CvEMEstimator::solveMinimal(const cv::Mat& m1, const cv::Mat& m2, cv::Mat& models) {
  return solveFivePoint(m1, m2, models);
}

void CvEMEstimator::fillCoefficientMatrix(const double* e, double* A) { fivePointCoefficientMatrix(e, A); }

int CvEMEstimator::solveFivePoint(const cv::Mat& m1, const cv::Mat& m2, cv::Mat& models) {
  const int n = m1.cols;
  // The input row of n two-channel points becomes an n x 2 single-channel view, so column 0 is x
  // and column 1 is y.
  const cv::Mat q1 = m1.reshape(1, n);
  const cv::Mat q2 = m2.reshape(1, n);

  // Each row states p2^T E p1 = 0 in the nine entries of E, row-major.
  cv::Mat Q(n, 9, CV_64F);
  for (int i = 0; i < n; ++i) {
    const double x1 = q1.at<double>(i, 0), y1 = q1.at<double>(i, 1);
    const double x2 = q2.at<double>(i, 0), y2 = q2.at<double>(i, 1);
    double* row = Q.ptr<double>(i);
    row[0] = x1 * x2;
    row[1] = y1 * x2;
    row[2] = x2;
    row[3] = x1 * y2;
    row[4] = y1 * y2;
    row[5] = y2;
    row[6] = x1;
    row[7] = y1;
    row[8] = 1;
  }

  // Rows 5..8 of V^T (the four smallest singular values) are X, Y, Z, W.
  cv::Mat w, u, vt;
  // FULL_UV keeps V^T at 9 x 9 even when n = 5 and Q has only five rows; rows 5..8 then span its
  // exact null space.
  cv::SVD::compute(Q, w, u, vt, cv::SVD::MODIFY_A | cv::SVD::FULL_UV);
  double basis[36];
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 9; ++j) basis[9 * k + j] = vt.at<double>(5 + k, j);

  double coefficients[200];
  fillCoefficientMatrix(basis, coefficients);

  // Eliminate the ten leading monomials: A' = A(:, 0:9)^-1 A(:, 10:19).
  const cv::Mat A(10, 20, CV_64F, coefficients);
  const cv::Mat reduced = A.colRange(0, 10).inv(cv::DECOMP_LU) * A.colRange(10, 20);

  // Rows 4/5, 6/7 and 8/9 of A' (x^2z/x^2, y^2z/y^2, xyz/xy): row 2r+4 minus z
  // times row 2r+5 leaves three equations B(z) (x, y, 1)^T = 0.
  double B[39];
  for (int r = 0; r < 3; ++r) {
    const double* e = reduced.ptr<double>(2 * r + 4);
    const double* f = reduced.ptr<double>(2 * r + 5);
    double* b = B + 13 * r;
    b[0] = -f[0];
    b[1] = e[0] - f[1];
    b[2] = e[1] - f[2];
    b[3] = e[2];
    b[4] = -f[3];
    b[5] = e[3] - f[4];
    b[6] = e[4] - f[5];
    b[7] = e[5];
    b[8] = -f[6];
    b[9] = e[6] - f[7];
    b[10] = e[7] - f[8];
    b[11] = e[8] - f[9];
    b[12] = e[9];
  }

  double c[11];
  fivePointDeterminantPolynomial(B, c);
  const cv::Mat coefficientRow(1, 11, CV_64F, c);
  cv::Mat roots;
  // Eleven coefficients give at most ten complex roots, so at most ten solutions are written.
  cv::solvePoly(coefficientRow, roots, 300);
  if (roots.empty()) return 0;

  double* out = models.ptr<double>();
  int count = 0;
  for (int i = 0; i < roots.rows * roots.cols; ++i) {
    const cv::Vec2d root = roots.at<cv::Vec2d>(i);
    // Only roots with a negligible imaginary part become models; a root of 0.3 + 1e-12i is kept as
    // z = 0.3.
    if (std::fabs(root[1]) > 1e-10) continue;
    const double z1 = root[0], z2 = z1 * z1, z3 = z2 * z1, z4 = z3 * z1;

    double bz[9];
    for (int r = 0; r < 3; ++r) {
      const double* b = B + 13 * r;
      // Each row of B holds x's cubic in z (4 coefficients), y's cubic (4) and the constant term's
      // quartic (5), which makes the 13 entries per row.
      bz[3 * r] = b[0] * z3 + b[1] * z2 + b[2] * z1 + b[3];
      bz[3 * r + 1] = b[4] * z3 + b[5] * z2 + b[6] * z1 + b[7];
      bz[3 * r + 2] = b[8] * z4 + b[9] * z3 + b[10] * z2 + b[11] * z1 + b[12];
    }
    cv::Mat bzMat(3, 3, CV_64F, bz), bw, bu, bvt;
    cv::SVD::compute(bzMat, bw, bu, bvt);
    const double* v = bvt.ptr<double>(2);  // null vector of B(z)
    // A null vector whose third component is near zero cannot be scaled to (x, y, 1), so that root
    // is dropped.
    if (std::fabs(v[2]) < 1e-10) continue;
    const double x = v[0] / v[2], y = v[1] / v[2];

    double E[9];
    for (int j = 0; j < 9; ++j) E[j] = x * basis[j] + y * basis[9 + j] + z1 * basis[18 + j] + basis[27 + j];
    // The unit Frobenius norm fixes the free scale of E; its sign stays as the basis combination
    // gives it.
    const double scale = 1.0 / cv::norm(cv::Mat(1, 9, CV_64F, E), cv::NORM_L2);
    for (int j = 0; j < 9; ++j) out[9 * count + j] = E[j] * scale;
    ++count;
  }
  return count;
}

void CvEMEstimator::computeErrors(const cv::Mat& m1, const cv::Mat& m2, const cv::Mat& model, cv::Mat& error) {
  const int n = m1.cols;
  // Both sets are read as continuous interleaved x, y doubles, so pair i sits at elements 2i and
  // 2i + 1.
  const double* x1 = m1.ptr<double>();
  const double* x2 = m2.ptr<double>();
  const double* E = model.ptr<double>();
  float* err = error.ptr<float>();
  const double e0 = E[0], e1 = E[1], e2 = E[2], e3 = E[3], e4 = E[4], e5 = E[5], e6 = E[6], e7 = E[7], e8 = E[8];
  for (int i = 0; i < n; ++i) {
    const double u1 = x1[2 * i], v1 = x1[2 * i + 1];
    const double u2 = x2[2 * i], v2 = x2[2 * i + 1];
    const double a0 = e0 * u1 + e1 * v1 + e2;  // E x1
    const double a1 = e3 * u1 + e4 * v1 + e5;
    const double a2 = e6 * u1 + e7 * v1 + e8;
    const double b0 = e0 * u2 + e3 * v2 + e6;  // E^T x2
    const double b1 = e1 * u2 + e4 * v2 + e7;
    const double r = u2 * a0 + v2 * a1 + a2;
    // Example: a = (1, 0), b = (0, 1) and r = 0.1 give 0.01 / 2 = 0.005.
    err[i] = static_cast<float>(r * r / (a0 * a0 + a1 * a1 + b0 * b0 + b1 * b1));
  }
}
