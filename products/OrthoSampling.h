#pragma once
// Bilinear sampling of photos at pixel positions, pixel centres at
// half-integers (the centre of pixel (row 0, column 0) is (0.5, 0.5)).

namespace cv {
class Mat;
}

// Samples an 8-bit 3-channel image at (u, v) into out[0..2], each channel
// the bilinear combination of the four pixels around the position,
// truncated toward zero. Neighbours past the last column or row are taken
// on it. False, with `out` untouched, when floor(u - 0.5) or floor(v - 0.5)
// lies outside the image (or is not finite), or when `mask` (8-bit
// 1-channel, of the image's size) is zero at one of the four pixels. A mask
// of another size logs "mask image is not the same size as the image.
// Ignoring mask" at WARN and is not used (callers that sample many times
// check the size once and pass none).
bool sampleColourBilinear(const cv::Mat& image, double u, double v, unsigned char out[3], const cv::Mat* mask);

// Samples an 8-bit 1-channel image at (x, y), clamped at the borders (an
// index below 0 takes pixel 0 for both neighbours, one past the end the
// last pixel for both), without truncation. 0 for an image without pixels.
float sampleGrayBilinear(const cv::Mat& image, double x, double y);
