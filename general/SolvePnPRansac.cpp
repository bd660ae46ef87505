#include "general/SolvePnPRansac.h"

#include "core/ParallelFor.h"
#include "five-point-nister/CvErrors.h"
#include "general/PoseProjection.h"
#include "general/SolvePnP.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <vector>

namespace MyCvPnpransac {
namespace {

constexpr uint64_t kGeneratorStart = 8347;

// The process-wide sample generator and the lock that guards it and every
// update of a call's shared best result.
struct SharedState {
  std::mutex lock;
  uint64_t generator = kGeneratorStart;

  // Multiply-with-carry step, as OpenCV's random-number generator.
  uint32_t next() {
    generator = uint64_t(uint32_t(generator)) * 4164903690u + (generator >> 32);
    return uint32_t(generator);
  }
};

SharedState& shared() {
  static SharedState state;
  return state;
}

// The best sample of one call, shared by its range runs.
struct BestResult {
  cv::Mat rvec, tvec;  // 3 x 1 doubles
  std::vector<int> inliers;
  std::atomic<size_t> count{0};  // inliers.size(), readable without the lock
  std::mutex errorLock;
  std::exception_ptr error;  // first failure inside a range run
};

class PnPSolver {
 public:
  PnPSolver(const cv::Mat& objectPoints, const cv::Mat& imagePoints, const PnpRansacParams& params, BestResult& best,
            uint64_t samplePoolSize)
      : objectPoints_(objectPoints),
        imagePoints_(imagePoints),
        params_(params),
        best_(best),
        initialRvec_(best.rvec.clone()),
        initialTvec_(best.tvec.clone()),
        samplePoolSize_(std::max<uint64_t>(samplePoolSize, 4)),
        projection_(params.camera.intrinsicMatrix.empty() ? cv::Mat::eye(3, 3, CV_64F) : params.camera.intrinsicMatrix,
                    params.camera.distortionCoeffs) {
    objectPoints.convertTo(objectPointsDouble_, CV_64FC3);
  }

  // One range run: iterations [begin, end) on a sample mask of its own. A
  // failure is kept for the caller, which raises it after the join (the pool
  // would only log it).
  void operator()(int begin, int end) const {
    try {
      run(begin, end);
    } catch (...) {
      std::lock_guard<std::mutex> guard(best_.errorLock);
      if (!best_.error) best_.error = std::current_exception();
    }
  }

 private:
  void run(int begin, int end) const {
    const int n = objectPoints_.cols;
    std::vector<uchar> mask(size_t(n), 0);
    std::fill(mask.begin(), mask.begin() + 4, 1);
    for (int iteration = begin; iteration < end; ++iteration) {
      shuffle(mask);  // continues from the previous arrangement
      testSample(mask);
      if (best_.count.load() > size_t(params_.stopInlierCount)) break;
    }
  }

  void shuffle(std::vector<uchar>& mask) const {
    const uint32_t count = uint32_t(std::min<uint64_t>(mask.size(), samplePoolSize_));
    SharedState& state = shared();
    std::lock_guard<std::mutex> guard(state.lock);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t a = state.next() % count;
      const uint32_t b = state.next() % count;
      std::swap(mask[a], mask[b]);
    }
  }

  void testSample(const std::vector<uchar>& mask) const {
    const int n = objectPoints_.cols;
    const cv::Vec3f* object = objectPoints_.ptr<cv::Vec3f>();
    const cv::Vec2f* image = imagePoints_.ptr<cv::Vec2f>();

    cv::Mat sampleObject(1, 4, CV_32FC3), sampleImage(1, 4, CV_32FC2);
    for (int i = 0, k = 0; i < n && k < 4; ++i)
      if (mask[size_t(i)]) {
        sampleObject.at<cv::Vec3f>(k) = object[i];
        sampleImage.at<cv::Vec2f>(k) = image[i];
        ++k;
      }
    if (isDegenerate(sampleObject)) return;

    cv::Mat rvec = initialRvec_.clone(), tvec = initialTvec_.clone();
    MyCvSolvePnP(sampleObject, sampleImage, params_.camera.intrinsicMatrix, params_.camera.distortionCoeffs, rvec,
                 tvec, params_.useInitialPose);

    const std::vector<int> inliers = projection_.isSupported() ? countInliers(rvec, tvec) : countInliersCv(rvec, tvec);
    std::lock_guard<std::mutex> guard(shared().lock);
    if (inliers.size() > best_.inliers.size()) {  // the earlier of equal counts stays
      best_.inliers = inliers;
      best_.count = best_.inliers.size();
      rvec.copyTo(best_.rvec);
      tvec.copyTo(best_.tvec);
    }
  }

  // Correspondences that reproject closer than the threshold (strictly), in
  // front of the camera, ascending. Pixels and depths are compared in float,
  // as OpenCV's float projection gives them.
  std::vector<int> countInliers(const cv::Mat& rvec, const cv::Mat& tvec) const {
    const int n = objectPoints_.cols;
    const cv::Vec3d r(rvec.ptr<double>()), t(tvec.ptr<double>());
    cv::Matx33d R;
    cv::Rodrigues(r, R);
    const cv::Vec3d* object = objectPointsDouble_.ptr<cv::Vec3d>();
    const cv::Vec2f* image = imagePoints_.ptr<cv::Vec2f>();
    std::vector<cv::Vec2d> pixels(static_cast<size_t>(n));
    projection_.project(object, n, r, t, pixels.data());
    std::vector<int> inliers;
    for (int i = 0; i < n; ++i) {
      const float depth = float(R(2, 0) * object[i][0] + R(2, 1) * object[i][1] + R(2, 2) * object[i][2] + t[2]);
      const cv::Point2f pixel(static_cast<float>(pixels[size_t(i)][0]), static_cast<float>(pixels[size_t(i)][1]));
      if (depth > 0 && isWithin(image[i], pixel)) inliers.push_back(i);
    }
    return inliers;
  }

  // The same through OpenCV, for lens models PoseProjection does not cover.
  std::vector<int> countInliersCv(const cv::Mat& rvec, const cv::Mat& tvec) const {
    const int n = objectPoints_.cols;
    std::vector<cv::Point2f> projected;
    cv::projectPoints(objectPoints_, rvec, tvec, params_.camera.intrinsicMatrix, params_.camera.distortionCoeffs,
                      projected);
    cv::Mat R;
    cv::Rodrigues(rvec, R);
    cv::Mat Rt;
    cv::hconcat(R, tvec, Rt);
    cv::Mat inCamera;
    cv::transform(objectPoints_, inCamera, Rt);
    const cv::Vec3f* camera = inCamera.ptr<cv::Vec3f>();
    const cv::Vec2f* image = imagePoints_.ptr<cv::Vec2f>();
    std::vector<int> inliers;
    for (int i = 0; i < n; ++i)
      if (camera[i][2] > 0 && isWithin(image[i], projected[size_t(i)])) inliers.push_back(i);
    return inliers;
  }

  bool isWithin(const cv::Vec2f& measured, const cv::Point2f& projected) const {
    const float dx = measured[0] - projected.x;
    const float dy = measured[1] - projected.y;
    return std::sqrt(double(dx) * dx + double(dy) * dy) < params_.maxReprojError;
  }

  // Two of the four 3D points (almost) equal.
  static bool isDegenerate(const cv::Mat& sample) {
    const cv::Vec3f* p = sample.ptr<cv::Vec3f>();
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) {
        const float dx = p[i][0] - p[j][0], dy = p[i][1] - p[j][1], dz = p[i][2] - p[j][2];
        if (std::sqrt(double(dx) * dx + double(dy) * dy + double(dz) * dz) < 1e-10) return true;
      }
    return false;
  }

  const cv::Mat& objectPoints_;
  const cv::Mat& imagePoints_;
  const PnpRansacParams& params_;
  BestResult& best_;
  cv::Mat initialRvec_, initialTvec_;
  uint64_t samplePoolSize_;
  PoseProjection projection_;
  cv::Mat objectPointsDouble_;
};

}  // namespace

void resetSampleGeneratorForTests() {
  std::lock_guard<std::mutex> guard(shared().lock);
  shared().generator = kGeneratorStart;
}

}  // namespace MyCvPnpransac

namespace {

// The finite correspondences of one row of 3D points and one of pixels, and
// the sample pool counted among them: those of the first `samplePoolSize`
// correspondences that are finite.
struct FinitePoints {
  cv::Mat objectPoints, imagePoints;  // 1 x n, float, 3 and 2 channels
  std::vector<int> originalIndex;     // per kept correspondence, ascending
  uint64_t samplePoolSize = 0;
};

FinitePoints finiteCorrespondences(const cv::Mat& objectPoints, const cv::Mat& imagePoints, uint64_t samplePoolSize) {
  FinitePoints finite;
  std::vector<cv::Vec3f> object;
  std::vector<cv::Vec2f> image;
  for (int i = 0; i < objectPoints.cols; ++i) {
    const cv::Vec3f& X = objectPoints.at<cv::Vec3f>(i);
    const cv::Vec2f& x = imagePoints.at<cv::Vec2f>(i);
    if (!std::isfinite(X[0]) || !std::isfinite(X[1]) || !std::isfinite(X[2]) || !std::isfinite(x[0]) ||
        !std::isfinite(x[1]))
      continue;
    object.push_back(X);
    image.push_back(x);
    finite.originalIndex.push_back(i);
    if (uint64_t(i) < samplePoolSize) ++finite.samplePoolSize;
  }
  finite.objectPoints.create(1, int(object.size()), CV_32FC3);
  finite.imagePoints.create(1, int(image.size()), CV_32FC2);
  std::copy(object.begin(), object.end(), finite.objectPoints.begin<cv::Vec3f>());
  std::copy(image.begin(), image.end(), finite.imagePoints.begin<cv::Vec2f>());
  return finite;
}

}  // namespace

bool MyCvSolvePnPRansacOnPool(WorkerPool& pool, cv::InputArray opointsIn, cv::InputArray ipointsIn,
                              cv::InputArray intrinsics, cv::InputArray distortion, cv::OutputArray rvecOut,
                              cv::OutputArray tvecOut, bool useInitialPose, int iterationCount, float maxReprojError,
                              int stopInlierCount, cv::OutputArray inlierIndices, bool refineOnInliers,
                              uint64_t samplePoolSize) {
  const char* function = "MyCvSolvePnPRansac";
  const cv::Mat opoints = opointsIn.getMat(), ipoints = ipointsIn.getMat();
  PELIMBRA_CV_CHECK_AT(opoints.isContinuous(), "opoints.isContinuous()", function, kMyOpenCvUnit, 475);
  PELIMBRA_CV_CHECK_AT(opoints.depth() == CV_32F, "opoints.depth() == CV_32F", function, kMyOpenCvUnit, 476);
  PELIMBRA_CV_CHECK_AT((opoints.rows == 1 && opoints.channels() == 3) || opoints.cols * opoints.channels() == 3,
                       "(opoints.rows == 1 && opoints.channels() == 3) || opoints.cols*opoints.channels() == 3",
                       function, kMyOpenCvUnit, 477);
  PELIMBRA_CV_CHECK_AT(ipoints.isContinuous(), "ipoints.isContinuous()", function, kMyOpenCvUnit, 478);
  PELIMBRA_CV_CHECK_AT(ipoints.depth() == CV_32F, "ipoints.depth() == CV_32F", function, kMyOpenCvUnit, 479);
  PELIMBRA_CV_CHECK_AT((ipoints.rows == 1 && ipoints.channels() == 2) || ipoints.cols * ipoints.channels() == 2,
                       "(ipoints.rows == 1 && ipoints.channels() == 2) || ipoints.cols*ipoints.channels() == 2",
                       function, kMyOpenCvUnit, 480);
  PELIMBRA_CV_CHECK_AT(opoints.total() * opoints.channels() / 3 == ipoints.total() * ipoints.channels() / 2,
                       "opoints.checkVector(3, CV_32F) == ipoints.checkVector(2, CV_32F)", function, kMyOpenCvUnit,
                       481);

  rvecOut.create(3, 1, CV_64F);
  tvecOut.create(3, 1, CV_64F);
  cv::Mat rvec = rvecOut.getMat(), tvec = tvecOut.getMat();
  cv::Mat objectPoints = opoints.reshape(3, 1);
  cv::Mat imagePoints = ipoints.reshape(2, 1);
  // Correspondences with a NaN or infinite value are neither sampled nor
  // scored: the search runs on the finite ones, whose original indices are
  // kept to report the inliers. Finite input is used as it is.
  std::vector<int> originalIndex;
  if (!cv::checkRange(objectPoints) || !cv::checkRange(imagePoints)) {
    const FinitePoints finite = finiteCorrespondences(objectPoints, imagePoints, samplePoolSize);
    objectPoints = finite.objectPoints;
    imagePoints = finite.imagePoints;
    originalIndex = finite.originalIndex;
    samplePoolSize = finite.samplePoolSize;
  }
  const int n = objectPoints.cols;

  PnpRansacParams params;
  params.iterationCount = std::max(iterationCount, 0);
  params.maxReprojError = maxReprojError;
  params.stopInlierCount = stopInlierCount > 0 ? stopInlierCount : n;
  params.useInitialPose = useInitialPose;
  params.camera.intrinsicMatrix = intrinsics.getMat().clone();
  params.camera.distortionCoeffs = distortion.getMat().clone();

  MyCvPnpransac::BestResult best;
  best.rvec = rvec.clone();
  best.tvec = tvec.clone();
  if (n >= 4) {
    const MyCvPnpransac::PnPSolver solver(objectPoints, imagePoints, params, best, samplePoolSize);
    parallelForOnPool(pool, 0, params.iterationCount, [&solver](int begin, int end) { solver(begin, end); });
    if (best.error) std::rethrow_exception(best.error);
  }

  if (best.inliers.size() >= 4) {
    if (refineOnInliers) {
      cv::Mat inlierObject(1, int(best.inliers.size()), CV_32FC3), inlierImage(1, int(best.inliers.size()), CV_32FC2);
      for (size_t k = 0; k < best.inliers.size(); ++k) {
        inlierObject.at<cv::Vec3f>(int(k)) = objectPoints.at<cv::Vec3f>(best.inliers[k]);
        inlierImage.at<cv::Vec2f>(int(k)) = imagePoints.at<cv::Vec2f>(best.inliers[k]);
      }
      MyCvSolvePnP(inlierObject, inlierImage, params.camera.intrinsicMatrix, params.camera.distortionCoeffs,
                   best.rvec, best.tvec, true);
    }
    best.rvec.copyTo(rvec);
    best.tvec.copyTo(tvec);
    if (!originalIndex.empty())
      for (int& index : best.inliers) index = originalIndex[size_t(index)];  // ascending as before
    if (inlierIndices.needed()) cv::Mat(best.inliers).copyTo(inlierIndices);
    return true;
  }

  tvec.setTo(0);
  cv::Rodrigues(cv::Mat::eye(3, 3, CV_64F), rvec);
  if (inlierIndices.needed()) inlierIndices.release();
  return false;
}

bool MyCvSolvePnPRansac(cv::InputArray opoints, cv::InputArray ipoints, cv::InputArray intrinsics,
                        cv::InputArray distortion, cv::OutputArray rvec, cv::OutputArray tvec, bool useInitialPose,
                        int iterationCount, float maxReprojError, int stopInlierCount, cv::OutputArray inlierIndices,
                        bool refineOnInliers, uint64_t samplePoolSize) {
  return MyCvSolvePnPRansacOnPool(parallelForPool(), opoints, ipoints, intrinsics, distortion, rvec, tvec,
                                  useInitialPose, iterationCount, maxReprojError, stopInlierCount, inlierIndices,
                                  refineOnInliers, samplePoolSize);
}
