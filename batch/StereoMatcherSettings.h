#pragma once
// The block matcher as the batch's two-camera stereo sets it up.

#include "general/StereoSGBM.h"

// The matcher's largest disparity range, in pixels (a multiple of 16).
inline constexpr int kMaxStereoDisparities = 2000;

// A matcher for a rectified pair `matchingWidth` pixels wide (along the
// epipolar lines) with `channels` channels: minDisparity 0, numDisparities
// half the width rounded down to a multiple of 16 and at most
// kMaxStereoDisparities (0 for a pair narrower than 32 pixels, which cannot
// be matched), blockSize 7, preFilterCap 63, uniquenessRatio 10, P1 = 8 cn
// 49, P2 = 32 cn 49, maxSpeckleSize 200, speckleRange 1, maxLeftRightDiff 1,
// one pass.
mycv::StereoSGBM stereoMatcherFor(int matchingWidth, int channels);
