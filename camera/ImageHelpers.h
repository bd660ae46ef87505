#pragma once
// Small operations on OpenCV images shared by the processing steps:
// repeated 2x2 reduction (black pixels mean "no data"), the grey histogram
// used for brightness normalisation, and the float-to-8-bit conversion of
// rendered ortho blocks.

#include <opencv2/core/mat.hpp>

#include <vector>

// One 2x2 reduction of a CV_8UC3 or CV_8UC1 image: rows / 2 x cols / 2 (an
// odd last row or column is dropped). Each result pixel averages (integer
// division) the non-black pixels of its 2x2 block when there are at least
// two of them, and is black otherwise, so data at the edge of a valid area
// shrinks rather than spreads. False, `destination` untouched, for any
// other type. `source` and `destination` may be the same image.
bool halveImageOnce(const cv::Mat& source, cv::Mat& destination);

// `n` reductions (a deep copy for n <= 0); same types and failure as
// halveImageOnce.
bool halveImage(const cv::Mat& source, cv::Mat& destination, int n);

// Fills `histogram` with the 256 grey-value counts of a CV_8UC1 image,
// leaving out value 0 when `skipZero`; returns the number of pixels counted.
// Any other type raises OpenCV's assertion error.
int myCalcHistogram(const cv::Mat& image, std::vector<int>& histogram, bool skipZero);

// The first index with a count above 0; the last index when there is none.
int firstNonZeroBin(const std::vector<int>& histogram);
// The last index with a count above 0; 0 when there is none.
int lastNonZeroBin(const std::vector<int>& histogram);

// A CV_8UC4 image of a CV_32FC3 image's size: channels 0-2 are the source's
// channels times `factor`, rounded to nearest (ties to even) and clamped to
// 0..255; channel 3 (alpha) is 255 where any of them is not 0, else 0.
// Any other source type raises OpenCV's assertion error.
cv::Mat scaleToImage8u(const cv::Mat& source, float factor);
