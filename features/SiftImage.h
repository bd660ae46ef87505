#pragma once
// A single-channel float image of the SIFT detector.
//
// Rows are padded to `rowStride` floats (the width rounded up to a multiple of
// 4) and the storage is aligned to 128 bytes, so that row loops run on whole
// vectors. The storage belongs to the SiftDetector that made the image
// (SiftDetector::newImage); a SiftImage is a plain view and is copied freely.

#include <cstddef>

struct SiftImage {
  int height = 0;             // rows
  int width = 0;              // columns
  float* values = nullptr;    // pixel (r, c) is values[r * rowStride + c]
  int rowStride = 0;          // floats per row in `values`

  float* row(int r) { return values + static_cast<std::ptrdiff_t>(r) * rowStride; }
  const float* row(int r) const { return values + static_cast<std::ptrdiff_t>(r) * rowStride; }
  float& at(int r, int c) { return row(r)[c]; }
  float at(int r, int c) const { return row(r)[c]; }
};

// `width` rounded up to a multiple of 4.
inline int siftRowStride(int width) { return (width + 3) & ~3; }
