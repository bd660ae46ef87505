#pragma once
// Plain-loop form of the semi-global matcher for the tests: the same 16-bit
// saturating arithmetic, step by step and one value at a time, with the
// 8-lane rule of the single-pass choice spelled out. Slow; small images only.

#include "general/StereoSGBM.h"

#include <opencv2/core.hpp>

// Disparities before the speckle filter, as computeDisparitySGBM gives them.
// Expects valid parameters (D a positive multiple of 16, range inside the
// output's limits) and inputs of one size and type.
cv::Mat referenceDisparitySGBM(const cv::Mat& left, const cv::Mat& right, const mycv::StereoSGBM& params);

// Pixel costs of one row as calcPixelCostBT gives them (width1 * D values).
std::vector<short> referencePixelCosts(const cv::Mat& left, const cv::Mat& right, int y, int minD, int maxD,
                                       int preFilterCap);
