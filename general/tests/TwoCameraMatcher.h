#pragma once
// The matcher settings of two-camera stereo, shared by the tests and the
// benchmark: 7-pixel blocks, P1 = 8 * 49, P2 = 32 * 49, derivative cap 63,
// uniqueness 10 %, speckles of up to 200 pixels with 1 px steps, left-right
// tolerance 1 px, one pass.

#include "general/StereoSGBM.h"

inline mycv::StereoSGBM twoCameraMatcher(int numDisparities, int minDisparity = 0) {
  mycv::StereoSGBM matcher;
  matcher.minDisparity = minDisparity;
  matcher.numDisparities = numDisparities;
  matcher.blockSize = 7;
  matcher.P1 = 8 * 7 * 7;
  matcher.P2 = 32 * 7 * 7;
  matcher.preFilterCap = 63;
  matcher.uniquenessRatio = 10;
  matcher.maxSpeckleSize = 200;
  matcher.speckleRange = 1;
  matcher.maxLeftRightDiff = 1;
  return matcher;
}
