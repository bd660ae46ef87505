/*
 * Sets up the semi-global block matcher for a rectified pair, deriving the disparity range from
 * the width and the penalties from the channel count.
 */
#include "batch/StereoMatcherSettings.h"

#include <algorithm>

mycv::StereoSGBM stereoMatcherFor(int matchingWidth, int channels) {
  constexpr int kBlockSize = 7;
  mycv::StereoSGBM matcher;
  matcher.minDisparity = 0;
  // Photos wider than 8000 pixels would exceed the matcher's range.
  matcher.numDisparities = std::min(((matchingWidth / 2) / 16) * 16, kMaxStereoDisparities);
  matcher.blockSize = kBlockSize;
  matcher.preFilterCap = 63;
  matcher.uniquenessRatio = 10;
  // With 3 channels, P1 is 1176 and P2 is 4704.
  matcher.P1 = 8 * channels * kBlockSize * kBlockSize;
  matcher.P2 = 32 * channels * kBlockSize * kBlockSize;
  matcher.maxSpeckleSize = 200;
  matcher.speckleRange = 1;
  matcher.maxLeftRightDiff = 1;
  matcher.twoPass = false;
  return matcher;
}
