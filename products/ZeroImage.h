#pragma once
// Images that start as zero without a byte written: their buffer comes from
// calloc, which takes a large buffer as fresh pages of the system, zero until
// first written. Pixels never written take no memory, and no pass over the
// whole image clears it. Views, copies and clones are ordinary cv::Mat.

#include <opencv2/core/mat.hpp>

// Releases `image`, then allocates rows x cols of `type` with every byte 0
// (no pixels when either is 0). False, `image` empty, when the memory cannot
// be had.
bool createZeroImage(cv::Mat& image, int rows, int cols, int type);

// The allocator behind createZeroImage, for an image that another function
// creates: set as its `allocator` before that function's create.
cv::MatAllocator* zeroImageAllocator();
