#include "general/SolvePnPRansac.h"

#include "core/ParallelFor.h"
#include "five-point-nister/CvErrors.h"
#include "general/PoseProjection.h"
#include "general/SolvePnP.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <mutex>
#include <vector>

namespace MyCvPnpransac {
namespace {

constexpr uint64_t kGeneratorStart = 8347;

// Multiply-with-carry step, as OpenCV's random-number generator.
uint32_t nextDraw(uint64_t& state) {
  state = uint64_t(uint32_t(state)) * 4164903690u + (state >> 32);
  return uint32_t(state);
}

// The process-wide sample generator: a call starts from it and leaves it
// where the draws of its samples ended.
struct SharedGenerator {
  std::mutex lock;
  uint64_t state = kGeneratorStart;
};

SharedGenerator& sharedGenerator() {
  static SharedGenerator generator;
  return generator;
}

uint64_t takeGeneratorState() {
  SharedGenerator& generator = sharedGenerator();
  std::lock_guard<std::mutex> guard(generator.lock);
  return generator.state;
}

void storeGeneratorState(uint64_t state) {
  SharedGenerator& generator = sharedGenerator();
  std::lock_guard<std::mutex> guard(generator.lock);
  generator.state = state;
}

// One sample: the iteration that drew it and its four correspondences,
// ascending.
struct Sample {
  int iteration = 0;
  std::array<int, 4> indices{};
};

// The samples and the best result of one call, shared by its range runs.
//
// The samples are those of one range run over all iterations: one sample
// mask, shuffled once per iteration and never reset, with draws in iteration
// order. They are handed out in that order to whichever range run asks next,
// so sample i is the same on any number of threads and whatever thread takes
// it; the shuffle runs under the lock, as it always had to with one shared
// generator.
//
// The result is also that of the one range run: the sample with most inliers,
// the earliest iteration on equal counts, among the iterations up to the
// first one whose count exceeds the stop count. Once such an iteration is
// known no later one is handed out, and a later one still being scored when
// it became known is not taken.
class CallState {
 public:
  CallState(int sampleCount, uint64_t samplePoolSize, int iterationCount, size_t stopInlierCount,
            const cv::Mat& startRvec, const cv::Mat& startTvec)
      : rvec(startRvec.clone()),
        tvec(startTvec.clone()),
        mask_(size_t(sampleCount), 0),
        poolCount_(uint32_t(std::min<uint64_t>(uint64_t(sampleCount), samplePoolSize))),
        generator_(takeGeneratorState()),
        endIteration_(std::max(iterationCount, 0)),
        stopInlierCount_(stopInlierCount) {
    std::fill(mask_.begin(), mask_.begin() + std::min(sampleCount, 4), 1);
  }

  // The next sample in iteration order; false when every iteration that can
  // still count has been handed out.
  bool takeSample(Sample& sample) {
    std::lock_guard<std::mutex> guard(lock_);
    if (nextIteration_ >= endIteration_) return false;
    sample.iteration = nextIteration_++;
    for (uint32_t i = 0; i < poolCount_; ++i) {
      const uint32_t a = nextDraw(generator_) % poolCount_;
      const uint32_t b = nextDraw(generator_) % poolCount_;
      swapMask(a, b);
    }
    scoring_.push_back({sample.iteration, generator_});
    sample.indices = ones_;
    std::sort(sample.indices.begin(), sample.indices.end());
    return true;
  }

  // Offers the scored sample of `iteration` as the best result.
  void offer(int iteration, std::vector<int>&& inliers, const cv::Mat& sampleRvec, const cv::Mat& sampleTvec) {
    std::lock_guard<std::mutex> guard(lock_);
    const uint64_t generatorAfter = release(iteration);
    if (iteration >= endIteration_) return;  // after a stopping iteration
    const bool stops = inliers.size() > stopInlierCount_;
    const bool better = inliers.size() > bestInliers.size() ||
                        (inliers.size() == bestInliers.size() && bestIteration_ >= 0 && iteration < bestIteration_);
    // A stopping iteration before the end beats every one before it (they
    // did not exceed the stop count) and ends the search after it.
    if (!stops && !better) return;
    if (stops) {
      endIteration_ = iteration + 1;
      stopped_ = true;
      generatorAtStop_ = generatorAfter;
    }
    bestIteration_ = iteration;
    bestInliers = std::move(inliers);
    sampleRvec.copyTo(rvec);
    sampleTvec.copyTo(tvec);
  }

  // The sample of `iteration` was degenerate: it is not offered.
  void skip(int iteration) {
    std::lock_guard<std::mutex> guard(lock_);
    release(iteration);
  }

  // Keeps the first failure of a range run for the caller and hands out no
  // more samples.
  void fail(std::exception_ptr failure) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!error) error = failure;
    endIteration_ = std::min(endIteration_, nextIteration_);
  }

  // After the range runs: the process-wide generator goes on from the draws
  // of the last iteration that counted.
  void storeGenerator() const { storeGeneratorState(stopped_ ? generatorAtStop_ : generator_); }

  // The best result; read after the range runs have ended.
  cv::Mat rvec, tvec;  // 3 x 1 doubles, the start pose until a sample is taken
  std::vector<int> bestInliers;
  std::exception_ptr error;

 private:
  void swapMask(uint32_t a, uint32_t b) {
    if (mask_[a] == mask_[b]) return;
    // One of the two holds a sample index: it moves to the other place.
    const uint32_t from = mask_[a] ? a : b, to = mask_[a] ? b : a;
    std::swap(mask_[a], mask_[b]);
    *std::find(ones_.begin(), ones_.end(), int(from)) = int(to);
  }

  // Ends the scoring of `iteration`; the generator after its draws.
  uint64_t release(int iteration) {
    const auto it = std::find_if(scoring_.begin(), scoring_.end(),
                                 [iteration](const Scoring& s) { return s.iteration == iteration; });
    const uint64_t generatorAfter = it->generatorAfter;
    scoring_.erase(it);
    return generatorAfter;
  }

  // A handed-out sample being scored (one per worker at most).
  struct Scoring {
    int iteration;
    uint64_t generatorAfter;  // after the draws of its shuffle
  };

  std::mutex lock_;
  std::vector<uchar> mask_;              // 1 at the places of the current sample
  std::array<int, 4> ones_{0, 1, 2, 3};  // those places
  uint32_t poolCount_;                   // samples come from the first poolCount_ places
  uint64_t generator_;
  std::vector<Scoring> scoring_;
  int nextIteration_ = 0;
  int endIteration_;
  int bestIteration_ = -1;
  size_t stopInlierCount_;
  bool stopped_ = false;
  uint64_t generatorAtStop_ = 0;
};

class PnPSolver {
 public:
  PnPSolver(const cv::Mat& objectPoints, const cv::Mat& imagePoints, const PnpRansacParams& params, CallState& call)
      : objectPoints_(objectPoints),
        imagePoints_(imagePoints),
        params_(params),
        call_(call),
        initialRvec_(call.rvec.clone()),
        initialTvec_(call.tvec.clone()),
        projection_(params.camera.intrinsicMatrix.empty() ? cv::Mat::eye(3, 3, CV_64F) : params.camera.intrinsicMatrix,
                    params.camera.distortionCoeffs) {
    objectPoints.convertTo(objectPointsDouble_, CV_64FC3);
  }

  // One range run: scores samples taken from the call in iteration order
  // until none is left (its chunk's bounds only say that it runs). A failure
  // is kept for the caller, which raises it after the join (the pool would
  // only log it).
  void operator()(int, int) const {
    try {
      Sample sample;
      while (call_.takeSample(sample)) testSample(sample);
    } catch (...) {
      call_.fail(std::current_exception());
    }
  }

 private:
  void testSample(const Sample& sample) const {
    const cv::Vec3f* object = objectPoints_.ptr<cv::Vec3f>();
    const cv::Vec2f* image = imagePoints_.ptr<cv::Vec2f>();

    cv::Mat sampleObject(1, 4, CV_32FC3), sampleImage(1, 4, CV_32FC2);
    for (int k = 0; k < 4; ++k) {
      sampleObject.at<cv::Vec3f>(k) = object[sample.indices[size_t(k)]];
      sampleImage.at<cv::Vec2f>(k) = image[sample.indices[size_t(k)]];
    }
    if (isDegenerate(sampleObject)) {
      call_.skip(sample.iteration);
      return;
    }

    cv::Mat rvec = initialRvec_.clone(), tvec = initialTvec_.clone();
    MyCvSolvePnP(sampleObject, sampleImage, params_.camera.intrinsicMatrix, params_.camera.distortionCoeffs, rvec,
                 tvec, params_.useInitialPose);

    std::vector<int> inliers = projection_.isSupported() ? countInliers(rvec, tvec) : countInliersCv(rvec, tvec);
    call_.offer(sample.iteration, std::move(inliers), rvec, tvec);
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
  CallState& call_;
  cv::Mat initialRvec_, initialTvec_;
  PoseProjection projection_;
  cv::Mat objectPointsDouble_;
};

}  // namespace

void restartSampleGenerator() { storeGeneratorState(kGeneratorStart); }

uint64_t sampleGeneratorState() { return takeGeneratorState(); }

void setSampleGeneratorState(uint64_t state) { storeGeneratorState(state); }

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

  MyCvPnpransac::CallState call(n, std::max<uint64_t>(samplePoolSize, 4), n >= 4 ? params.iterationCount : 0,
                                size_t(params.stopInlierCount), rvec, tvec);
  if (n >= 4) {
    const MyCvPnpransac::PnPSolver solver(objectPoints, imagePoints, params, call);
    parallelForOnPool(pool, 0, params.iterationCount, [&solver](int begin, int end) { solver(begin, end); });
    if (call.error) std::rethrow_exception(call.error);
    call.storeGenerator();
  }

  std::vector<int>& bestInliers = call.bestInliers;
  if (bestInliers.size() >= 4) {
    if (refineOnInliers) {
      cv::Mat inlierObject(1, int(bestInliers.size()), CV_32FC3), inlierImage(1, int(bestInliers.size()), CV_32FC2);
      for (size_t k = 0; k < bestInliers.size(); ++k) {
        inlierObject.at<cv::Vec3f>(int(k)) = objectPoints.at<cv::Vec3f>(bestInliers[k]);
        inlierImage.at<cv::Vec2f>(int(k)) = imagePoints.at<cv::Vec2f>(bestInliers[k]);
      }
      MyCvSolvePnP(inlierObject, inlierImage, params.camera.intrinsicMatrix, params.camera.distortionCoeffs,
                   call.rvec, call.tvec, true);
    }
    call.rvec.copyTo(rvec);
    call.tvec.copyTo(tvec);
    if (!originalIndex.empty())
      for (int& index : bestInliers) index = originalIndex[size_t(index)];  // ascending as before
    if (inlierIndices.needed()) cv::Mat(bestInliers).copyTo(inlierIndices);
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
