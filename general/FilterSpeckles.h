#pragma once
// Removal of small connected regions ("speckles") from a disparity image.

#include <opencv2/core.hpp>

namespace mycv {

// In place on img, 8-bit or 16-bit signed with one channel: 4-connected
// regions of pixels whose neighbours differ by at most maxDiff (rounded) and
// that are not equal to newVal (rounded, then saturated to the pixel type)
// become newVal when they hold at most maxSpeckleSize pixels. Every other
// value, the uniqueness marker included, counts as an ordinary value.
//
// buffer holds 9 bytes per pixel (labels, a fill stack, one flag per label);
// it is reused when continuous and large enough, else created as one row of
// bytes. Raises cv::Exception -215 "img.type() == CV_8UC1 || img.type() ==
// CV_16SC1" for other types (unit "general\mystereosgbm").
void filterSpeckles(cv::InputOutputArray img, double newVal, int maxSpeckleSize, double maxDiff,
                    cv::InputOutputArray buffer = cv::noArray());

}  // namespace mycv
