#pragma once
// Setting every pixel of a large image, rows spread over the parallel-for
// pool: the first touch of fresh pages costs more than the writing, and it
// is spread over the threads too.

#include "core/ParallelFor.h"

#include <opencv2/core.hpp>

inline void fillInBands(cv::Mat& image, const cv::Scalar& value) {
  parallelForRange(0, image.rows, [&](int first, int end) { image.rowRange(first, end).setTo(value); });
}
