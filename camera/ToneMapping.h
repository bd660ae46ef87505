#pragma once
// Local contrast normalisation of grey photos before feature detection:
// dark regions get brighter, bright ones darker, and flat regions (water,
// fields, snow, shadows) get their contrast stretched.
//
// For every pixel the darkest and brightest value in the (2r + 1)^2 window
// around it (clipped to the image) are found and each smoothed by a box blur
// of the same size (border reflected without repeating the edge pixel);
// with lo and hi those smoothed values at the pixel,
//   mid   = (lo + hi) / 2                      (integer division)
//   gain  = 510 / (hi - lo + 255)              (1 for full range, 2 when flat)
//   shift = (128 - mid) / 4                    (truncated towards zero)
//   v'    = trunc(mid + gain * (v - mid) + shift), clamped to 0..255.
// The window minimum and maximum come from sliding 256-bin histograms, so
// the cost per pixel does not grow with the radius.

#include <opencv2/core/mat.hpp>

// Tone-maps a CV_8UC1 image in place. False, with the image unchanged, for
// an empty image, another type or a negative radius. A radius larger than
// the image is allowed: the windows clip to the image.
bool toneMapImage(cv::Mat& image, int radius);
