#pragma once
// The covered part of an image whose black pixels mean "no data".

#include "camera/PixelRect.h"

namespace cv {
class Mat;
}

// The smallest rectangle holding every pixel of a CV_8UC3 image with at
// least one non-zero channel: (minimum column, minimum row, maximum column -
// minimum column + 1, maximum row - minimum row + 1). (0, 0, 0, 0) when no
// pixel is covered or the image is empty; any other type raises OpenCV's
// assertion error.
PixelRect nonBlackBoundingRect(const cv::Mat& image);
