#pragma once
// Camera pose from 2D-3D correspondences with outliers: RANSAC over random
// four-point samples, spread over a worker pool.
//
// Every sample is solved with MyCvSolvePnP and scored by the correspondences
// that reproject closer than maxReprojError pixels (strictly) and lie in front
// of the camera; the sample with most inliers wins (the earliest iteration on
// equal counts), optionally refined once more on all its inliers. The search
// stops after the first iteration whose inliers outnumber stopInlierCount.
//
// Samples come from one process-wide generator that starts at 8347: every
// call continues the sequence where the previous one's samples ended, until
// restartSampleGenerator(). Iteration i of a call always gets the same
// sample, whichever worker scores it, so the result depends only on the input
// and the generator's state at the call, not on the number of workers nor on
// their timing. Calls on several threads at once each start from the state
// they find.

#include <opencv2/core.hpp>

#include <cstdint>

class WorkerPool;

struct PnpRansacCamera {
  cv::Mat intrinsicMatrix;   // 3 x 3
  cv::Mat distortionCoeffs;  // may be empty
};

struct PnpRansacParams {
  int iterationCount = 0;    // samples in total
  float maxReprojError = 0;  // pixels; inlier when distance < this
  int stopInlierCount = 0;   // stop once the best list holds more indices
  bool useInitialPose = false;
  PnpRansacCamera camera;
};

// opoints: N float 3D points (one row of 3-channel points or N rows of 3);
// ipoints: N float pixels likewise. rvec, tvec: created as 3 x 1 doubles (an
// existing 3 x 1 double keeps its contents, the start pose with
// useInitialPose). stopInlierCount <= 0 means N. samplePoolSize: samples are
// drawn among the first max(samplePoolSize, 4) correspondences
// (SIZE_MAX: all). inlierIndices: ascending int32 indices.
//
// Correspondences with a NaN or infinite value are never sampled nor
// inliers (the sample pool counts the finite ones among the first
// samplePoolSize).
//
// True when the best sample has at least 4 inliers; otherwise rvec and tvec
// are zero and inlierIndices is empty. Input checks raise cv::Exception -215
// (function "MyCvSolvePnPRansac", unit "general\myOpenCv"); an error inside a
// worker is re-raised on the calling thread after all workers have finished.
bool MyCvSolvePnPRansac(cv::InputArray opoints, cv::InputArray ipoints, cv::InputArray intrinsics,
                        cv::InputArray distortion, cv::OutputArray rvec, cv::OutputArray tvec, bool useInitialPose,
                        int iterationCount, float maxReprojError, int stopInlierCount, cv::OutputArray inlierIndices,
                        bool refineOnInliers, uint64_t samplePoolSize);

// The same with the iterations on `pool` instead of the parallel-for pool.
bool MyCvSolvePnPRansacOnPool(WorkerPool& pool, cv::InputArray opoints, cv::InputArray ipoints,
                              cv::InputArray intrinsics, cv::InputArray distortion, cv::OutputArray rvec,
                              cv::OutputArray tvec, bool useInitialPose, int iterationCount, float maxReprojError,
                              int stopInlierCount, cv::OutputArray inlierIndices, bool refineOnInliers,
                              uint64_t samplePoolSize);

namespace MyCvPnpransac {

// Puts the process-wide generator back at its start value, as at program
// start.
void restartSampleGenerator();

// The generator's state now, and the generator put back at such a state: the
// calls after setSampleGeneratorState(sampleGeneratorState()) draw the
// samples that would have followed.
uint64_t sampleGeneratorState();
void setSampleGeneratorState(uint64_t state);

}  // namespace MyCvPnpransac
