#pragma once
// Robust fitting of a small model to two sets of corresponding points:
// RANSAC (most inliers under a threshold, adaptive iteration count) and least
// median of squares. A subclass supplies the minimal solver and the per-point
// error; this base draws the random subsets, screens them for collinear
// points, marks inliers and updates the iteration count.
//
// Point sets are single rows of N elements (for the essential matrix N
// two-channel doubles). Every estimator starts its own generator from the same
// state, so equal input gives equal output. One thread per estimator.

#include <opencv2/core.hpp>

#include <cstdint>

// Iterations needed to draw, with probability `confidence`, one subset of
// `modelPoints` points free of outliers at `outlierRatio`; never more than
// `maxIters`. Raises cv::Exception -211 when modelPoints <= 0.
int cvRANSACUpdateNumIters(double confidence, double outlierRatio, int modelPoints, int maxIters);

class CvModelEstimator2 {
 public:
  // subsetSize: points per minimal subset; modelCols x modelRows: one model;
  // maxModelsPerSubset: the most models the minimal solver writes.
  CvModelEstimator2(int subsetSize, int modelCols, int modelRows, int maxModelsPerSubset);
  virtual ~CvModelEstimator2() = default;

  // Fits the models a minimal subset admits; model k goes to rows
  // [k * modelRows, (k + 1) * modelRows) of `models`. Returns how many (<= 0: none).
  virtual int solveMinimal(const cv::Mat& m1, const cv::Mat& m2, cv::Mat& models) = 0;

  // Least median of squares. model: modelRows x modelCols doubles (written when
  // a candidate was found); mask: 1 x N bytes. True when at least subsetSize
  // points are inliers of the best model.
  virtual bool runLMeDS(const cv::Mat& m1, const cv::Mat& m2, cv::Mat& model, cv::Mat& mask,
                        double confidence, int maxIters);
  // RANSAC with `threshold` in point units. model and mask are written only on
  // success (a model with at least subsetSize inliers was found).
  virtual bool runRANSAC(const cv::Mat& m1, const cv::Mat& m2, cv::Mat& model, cv::Mat& mask,
                         double threshold, double confidence, int maxIters);
  // Refinement hook; reports success and leaves the model as it is.
  virtual bool refineModel(const cv::Mat& m1, const cv::Mat& m2, cv::Mat& model);
  // seed 0 restores the initial state.
  virtual void setRandomSeed(uint64_t seed);
  // One non-negative error per point pair into `error` (1 x N floats).
  virtual void computeErrors(const cv::Mat& m1, const cv::Mat& m2, const cv::Mat& model,
                             cv::Mat& error) = 0;
  // mask[i] = 1 where error[i] <= threshold^2; returns the count of ones.
  virtual int markInliers(const cv::Mat& m1, const cv::Mat& m2, const cv::Mat& model, cv::Mat& error,
                          cv::Mat& mask, double threshold);
  // Draws subsetSize distinct pairs whose points pass acceptSubset; a
  // rejected point counts one attempt and starts the subset again. False
  // after maxAttempts rejections. A failed draw makes the first iteration of
  // runRANSAC / runLMeDS fail the run and ends a later iteration only.
  virtual bool drawSubset(const cv::Mat& m1, const cv::Mat& m2, cv::Mat& subset1, cv::Mat& subset2,
                          int maxAttempts);
  // False when a point of the subset is collinear with two others.
  virtual bool acceptSubset(const cv::Mat& subset, int count);

 protected:
  // Multiply-with-carry step; returns an index below n.
  int nextIndex(int n);

  uint64_t rngState = ~uint64_t(0);
  int subsetSize;
  int modelCols;
  int modelRows;
  int maxModelsPerSubset;
  bool checkEachDraw = true;
};
