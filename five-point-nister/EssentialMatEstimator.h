#pragma once
// Essential-matrix estimator: Nister's five-point minimal solver (hidden
// variable form) inside the robust loops, scored by the squared Sampson
// distance.
//
// Points are normalised image coordinates (pixel minus principal point, over
// the focal length), one row of N two-channel doubles. Every E satisfies
// p2^T E p1 = 0 for p1 of the first set and p2 of the second, is 3 x 3
// row-major and has unit Frobenius norm.

#include "five-point-nister/ModelEstimator.h"

class CvEMEstimator : public CvModelEstimator2 {
 public:
  CvEMEstimator() : CvModelEstimator2(5, 3, 3, 10) {}

  // Forwards to solveFivePoint.
  int solveMinimal(const cv::Mat& m1, const cv::Mat& m2, cv::Mat& models) override;
  // Squared Sampson distance r^2 / (a0^2 + a1^2 + b0^2 + b1^2), r = x2^T E x1,
  // a = E x1, b = E^T x2, as floats.
  void computeErrors(const cv::Mat& m1, const cv::Mat& m2, const cv::Mat& model, cv::Mat& error) override;

  // The solutions of n >= 5 correspondences (the four smallest singular
  // vectors of the epipolar system span E): at most 10, solution k written as
  // the nine doubles from element 9k of `models`' data, which must hold 90.
  // Elements past the last solution stay as they were. Returns the count.
  virtual int solveFivePoint(const cv::Mat& m1, const cv::Mat& m2, cv::Mat& models);
  // A (200 doubles, 10 x 20) from e = X, Y, Z, W (36 doubles): the cubic
  // constraints of E = xX + yY + zZ + W (see FivePointClosedForm.h).
  virtual void fillCoefficientMatrix(const double* e, double* A);
};
