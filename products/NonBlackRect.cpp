/*
 * Scans each row's bytes from both ends for the first and last non-zero channel and widens the
 * rectangle by the rows and pixel columns found.
 */
#include "products/NonBlackRect.h"

#include <opencv2/core.hpp>

#include <algorithm>

PixelRect nonBlackBoundingRect(const cv::Mat& image) {
  CV_Assert(image.empty() || image.type() == CV_8UC3);
  int minCol = image.cols, maxCol = -1, minRow = image.rows, maxRow = -1;
  for (int r = 0; r < image.rows; ++r) {
    const uchar* row = image.ptr<uchar>(r);
    const int bytes = image.cols * 3;
    int first = 0;
    while (first < bytes && row[first] == 0) ++first;
    if (first == bytes) continue;
    int last = bytes - 1;
    while (row[last] == 0) --last;
    // Byte index / 3 is the pixel column: byte 7 lies in column 2.
    minCol = std::min(minCol, first / 3);
    maxCol = std::max(maxCol, last / 3);
    minRow = std::min(minRow, r);
    maxRow = r;
  }
  if (maxRow < 0) return PixelRect{};
  return PixelRect{minCol, minRow, maxCol - minCol + 1, maxRow - minRow + 1};
}
