#include "five-point-nister/ModelEstimator.h"

#include "five-point-nister/CvErrors.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

int cvRANSACUpdateNumIters(double confidence, double outlierRatio, int modelPoints, int maxIters) {
  if (modelPoints <= 0)
    cv::error(cv::Error::StsOutOfRange, "the number of model points should be positive",
              "cvRANSACUpdateNumIters", kModelEstUnit, __LINE__);
  confidence = std::clamp(confidence, 0.0, 1.0);
  outlierRatio = std::clamp(outlierRatio, 0.0, 1.0);

  // Without the floor, confidence 1 would take the logarithm of 0.
  double num = std::max(1.0 - confidence, DBL_MIN);
  double denom = 1.0 - std::pow(1.0 - outlierRatio, modelPoints);
  if (denom < DBL_MIN) return 0;
  num = std::log(num);
  denom = std::log(denom);
  if (denom >= 0 || -num >= maxIters * (-denom)) return maxIters;
  return static_cast<int>(std::nearbyint(num / denom));  // halves to even
}

CvModelEstimator2::CvModelEstimator2(int subsetSize_, int modelCols_, int modelRows_, int maxModelsPerSubset_)
    : subsetSize(subsetSize_), modelCols(modelCols_), modelRows(modelRows_), maxModelsPerSubset(maxModelsPerSubset_) {}

bool CvModelEstimator2::refineModel(const cv::Mat&, const cv::Mat&, cv::Mat&) { return true; }

void CvModelEstimator2::setRandomSeed(uint64_t seed) { rngState = seed ? seed : ~uint64_t(0); }

int CvModelEstimator2::nextIndex(int n) {
  rngState = uint64_t(uint32_t(rngState)) * 4164903690u + (rngState >> 32);
  return static_cast<int>(uint32_t(rngState) % uint32_t(n));
}

int CvModelEstimator2::markInliers(const cv::Mat& m1, const cv::Mat& m2, const cv::Mat& model, cv::Mat& error,
                                   cv::Mat& mask, double threshold) {
  computeErrors(m1, m2, model, error);
  const double t2 = threshold * threshold;
  const float* err = error.ptr<float>();
  uchar* flags = mask.ptr<uchar>();
  const int count = error.rows * error.cols;
  int good = 0;
  for (int i = 0; i < count; ++i) {
    const bool inlier = double(err[i]) <= t2;  // NaN is never an inlier
    flags[i] = inlier ? 1 : 0;
    good += inlier;
  }
  return good;
}

bool CvModelEstimator2::acceptSubset(const cv::Mat& subset, int count) {
  const double* pts = subset.ptr<double>();
  const double eps = FLT_EPSILON;  // 2^-23
  for (int i = checkEachDraw ? count - 1 : 0; i < count; ++i) {
    if (i < 2) continue;
    const double xi = pts[2 * i], yi = pts[2 * i + 1];
    for (int j = 0; j < i; ++j) {
      const double dx1 = pts[2 * j] - xi, dy1 = pts[2 * j + 1] - yi;
      for (int k = 0; k < j; ++k) {
        const double dx2 = pts[2 * k] - xi, dy2 = pts[2 * k + 1] - yi;
        if (std::fabs(dx2 * dy1 - dy2 * dx1) <= eps * (std::fabs(dx1) + std::fabs(dy1) + std::fabs(dx2) + std::fabs(dy2)))
          return false;
      }
    }
  }
  return true;
}

bool CvModelEstimator2::drawSubset(const cv::Mat& m1, const cv::Mat& m2, cv::Mat& subset1, cv::Mat& subset2,
                                   int maxAttempts) {
  const int n = m1.rows * m1.cols;
  const size_t elem1 = m1.elemSize(), elem2 = m2.elemSize();
  const uchar* src1 = m1.ptr();
  const uchar* src2 = m2.ptr();
  uchar* dst1 = subset1.ptr();
  uchar* dst2 = subset2.ptr();
  std::vector<int> chosen(size_t(subsetSize), -1);

  int i = 0, attempts = 0;
  while (i < subsetSize && attempts < maxAttempts) {
    int index;
    for (;;) {  // a repeated index is drawn again without counting an attempt
      index = nextIndex(n);
      if (std::find(chosen.begin(), chosen.begin() + i, index) == chosen.begin() + i) break;
    }
    chosen[size_t(i)] = index;
    std::memcpy(dst1 + size_t(i) * elem1, src1 + size_t(index) * elem1, elem1);
    std::memcpy(dst2 + size_t(i) * elem2, src2 + size_t(index) * elem2, elem2);
    if (checkEachDraw && (!acceptSubset(subset1, i + 1) || !acceptSubset(subset2, i + 1))) {
      // Start the subset again from its first point: when its first points
      // coincide (a feature found twice at one position), every later point
      // counts as collinear with them and redrawing only the newest one would
      // spend all attempts on a subset that can never be completed.
      ++attempts;
      i = 0;
      continue;
    }
    ++i;
    if (!checkEachDraw && i == subsetSize && (!acceptSubset(subset1, i) || !acceptSubset(subset2, i))) {
      ++attempts;
      i = 0;
    }
  }
  return i == subsetSize && attempts < maxAttempts;
}

namespace {

// Rows for the drawn subsets, or copies of the whole sets when they hold
// exactly one subset (nothing is drawn then).
void makeSubsetBuffers(int subsetSize, const cv::Mat& m1, const cv::Mat& m2, cv::Mat& subset1, cv::Mat& subset2) {
  if (m1.rows * m1.cols > subsetSize) {
    subset1.create(1, subsetSize, m1.type());
    subset2.create(1, subsetSize, m2.type());
  } else {
    subset1 = m1.clone();
    subset2 = m2.clone();
  }
}

}  // namespace

bool CvModelEstimator2::runRANSAC(const cv::Mat& m1, const cv::Mat& m2, cv::Mat& model, cv::Mat& mask,
                                  double threshold, double confidence, int maxIters) {
  PELIMBRA_CV_CHECK(m1.size() == m2.size() && m1.size() == mask.size(),
                    "CV_ARE_SIZES_EQ(m1, m2) && CV_ARE_SIZES_EQ(m1, mask)", "CvModelEstimator2::runRANSAC",
                    kModelEstUnit);
  cv::Mat bestMask = mask.clone();
  const int n = m1.rows * m1.cols;
  if (n < subsetSize) return false;

  cv::Mat models(maxModelsPerSubset * modelRows, modelCols, CV_64F);
  cv::Mat error(1, n, CV_32F);
  cv::Mat trialMask(1, n, CV_8U);
  cv::Mat subset1, subset2;
  makeSubsetBuffers(subsetSize, m1, m2, subset1, subset2);
  int niters = n > subsetSize ? maxIters : 1;

  int maxGood = 0;
  for (int iter = 0; iter < niters; ++iter) {
    if (n > subsetSize && !drawSubset(m1, m2, subset1, subset2, 300)) {
      if (iter == 0) return false;
      continue;  // a later failed draw ends this iteration only
    }
    const int found = solveMinimal(subset1, subset2, models);
    for (int k = 0; k < found; ++k) {
      const cv::Mat candidate = models.rowRange(k * modelRows, (k + 1) * modelRows);
      const int good = markInliers(m1, m2, candidate, error, trialMask, threshold);
      if (good > std::max(maxGood, subsetSize - 1)) {
        std::swap(trialMask, bestMask);
        candidate.copyTo(model);
        maxGood = good;
        niters = cvRANSACUpdateNumIters(confidence, double(n - good) / n, subsetSize, niters);
      }
    }
  }
  if (maxGood == 0) return false;
  bestMask.copyTo(mask);
  return true;
}

namespace {

// Sorts non-negative float errors by their bit patterns read as signed
// integers: numbers in order, NaN above infinity.
void sortErrors(cv::Mat& error) {
  int32_t* bits = reinterpret_cast<int32_t*>(error.ptr<float>());
  std::sort(bits, bits + error.rows * error.cols);
}

}  // namespace

bool CvModelEstimator2::runLMeDS(const cv::Mat& m1, const cv::Mat& m2, cv::Mat& model, cv::Mat& mask,
                                 double confidence, int maxIters) {
  PELIMBRA_CV_CHECK(m1.size() == m2.size() && m1.size() == mask.size(),
                    "CV_ARE_SIZES_EQ(m1, m2) && CV_ARE_SIZES_EQ(m1, mask)", "CvModelEstimator2::runLMeDS",
                    kModelEstUnit);
  const int n = m1.rows * m1.cols;
  if (n < subsetSize) return false;

  cv::Mat models(maxModelsPerSubset * modelRows, modelCols, CV_64F);
  cv::Mat error(1, n, CV_32F);
  cv::Mat subset1, subset2;
  makeSubsetBuffers(subsetSize, m1, m2, subset1, subset2);

  // 0.55 = 1 - the assumed outlier ratio of 0.45.
  int niters = cvRound(std::log(1.0 - confidence) / std::log(1.0 - std::pow(0.55, subsetSize)));
  niters = std::min(std::max(niters, 3), maxIters);

  double minMedian = DBL_MAX;
  for (int iter = 0; iter < niters; ++iter) {
    if (n > subsetSize && !drawSubset(m1, m2, subset1, subset2, 300)) {
      if (iter == 0) return false;
      continue;  // a later failed draw ends this iteration only
    }
    const int found = solveMinimal(subset1, subset2, models);
    for (int k = 0; k < found; ++k) {
      const cv::Mat candidate = models.rowRange(k * modelRows, (k + 1) * modelRows);
      computeErrors(m1, m2, candidate, error);
      sortErrors(error);
      const float* err = error.ptr<float>();
      const double median = n % 2 != 0 ? double(err[n / 2]) : double(err[n / 2 - 1] + err[n / 2]) * 0.5;
      if (median < minMedian) {
        minMedian = median;
        candidate.copyTo(model);
      }
    }
  }
  if (minMedian == DBL_MAX) return false;

  // Robust standard deviation (Rousseeuw): 2.5 * 1.4826 * (1 + 5 / (n - p)) * sqrt(median).
  // With n == p the finite-sample factor would divide by zero; it is taken at n - p = 1.
  const double dof = std::max(n - subsetSize, 1);
  const double threshold = std::max(2.5 * 1.4826 * (1.0 + 5.0 / dof) * std::sqrt(minMedian), 0.001);
  const int good = markInliers(m1, m2, model, error, mask, threshold);
  return good >= subsetSize;
}
