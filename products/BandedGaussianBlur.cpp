#include "products/BandedGaussianBlur.h"

#include "core/ParallelFor.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

void gaussianBlurInBands(const cv::Mat& source, cv::Mat& destination, int kernelSize, double sigma, int borderType) {
  destination.create(source.size(), source.type());
  const cv::Size kernel(kernelSize, kernelSize);
  // Without BORDER_ISOLATED, OpenCV's filters read the rows of the parent
  // image around a view and apply the border only beyond the parent.
  parallelForRange(0, source.rows, [&](int first, int end) {
    cv::Mat band = destination.rowRange(first, end);
    cv::GaussianBlur(source.rowRange(first, end), band, kernel, sigma, sigma, borderType);
  });
}
