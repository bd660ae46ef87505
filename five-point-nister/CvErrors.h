#pragma once
// Argument checks of the estimator and PnP code, raised as OpenCV errors so that
// callers see the same cv::Exception fields (code, text, function, unit, line)
// as from the image library's own checks.

#include <opencv2/core.hpp>

// Raises cv::Exception with code -215 (assertion failed) when `condition` is false.
#define PELIMBRA_CV_CHECK(condition, text, function, unit) \
  PELIMBRA_CV_CHECK_AT(condition, text, function, unit, __LINE__)

// The same with a fixed line number, for checks whose line callers rely on.
#define PELIMBRA_CV_CHECK_AT(condition, text, function, unit, line)       \
  do {                                                                    \
    if (!(condition)) cv::error(cv::Error::StsAssert, text, function, unit, line); \
  } while (false)

inline constexpr const char* kFivePointUnit = "five-point-nister\\five-point";
inline constexpr const char* kModelEstUnit = "five-point-nister\\modelest";
