// The banded blur against one cv::GaussianBlur call.

#include "products/BandedGaussianBlur.h"

#include "core/ParallelFor.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

// Each case checks the banded blur against one GaussianBlur of the whole image, to within 1e-6. It
// then repeats the banded blur inside a ChunkScope and demands identical bytes.
TEST(BandedGaussianBlur, EqualsOneGaussianBlurCall) {
  struct Case {
    const char* name;
    cv::Size size;
    int kernel;
    double sigma;
    int border;
  };
  const Case cases[] = {
      {"the blender's weights: 251 pixels, zero outside", {733, 611}, 251, 0, cv::BORDER_CONSTANT},
      {"a kernel taller than the image", {90, 40}, 51, 0, cv::BORDER_CONSTANT},
      {"a kernel from sigma, reflected border", {300, 257}, 0, 3, cv::BORDER_REFLECT_101},
      {"one row", {500, 1}, 11, 0, cv::BORDER_CONSTANT},
  };
  cv::RNG random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat weights(c.size, CV_32FC1);
    random.fill(weights, cv::RNG::UNIFORM, -0.2, 1.0);
    // A constant left third at the field's lowest value, -0.2, lies next to random cells.
    weights(cv::Rect(0, 0, c.size.width / 3, c.size.height)).setTo(-0.2f);
    cv::Mat expected, banded, oneBand;
    cv::GaussianBlur(weights, expected, cv::Size(c.kernel, c.kernel), c.sigma, c.sigma, c.border);
    gaussianBlurInBands(weights, banded, c.kernel, c.sigma, c.border);
    ASSERT_EQ(banded.size(), expected.size());
    ASSERT_EQ(banded.type(), CV_32FC1);
    EXPECT_LE(cv::norm(banded, expected, cv::NORM_INF), 1e-6);
    {
      parallel_for_detail::ChunkScope oneThread;
      gaussianBlurInBands(weights, oneBand, c.kernel, c.sigma, c.border);
    }
    // Bytes are compared, not a tolerance: how the work is split must not change a single value.
    EXPECT_EQ(std::memcmp(banded.data, oneBand.data, banded.total() * banded.elemSize()), 0);
  }
}

TEST(BandedGaussianBlur, ViewReadsTheCellsAroundItLikeTheWholeBlur) {
  cv::Mat weights(400, 500, CV_32FC1, cv::Scalar(-0.2));
  weights(cv::Rect(180, 150, 90, 70)).setTo(1.0f);
  cv::Mat whole, part;
  cv::GaussianBlur(weights, whole, cv::Size(101, 101), 0, 0, cv::BORDER_CONSTANT);
  const cv::Rect view(130, 100, 190, 170);
  // The view is blurred within its parent, so the kernel's 50-cell reach beyond the view's edge
  // must give the same values as the whole blur.
  gaussianBlurInBands(weights(view), part, 101, 0, cv::BORDER_CONSTANT);
  EXPECT_LE(cv::norm(part, whole(view), cv::NORM_INF), 1e-6);
  // Beyond half a kernel from the marks nothing is positive.
  cv::Mat outside = whole.clone();
  // The marks span columns 180 to 270 and rows 150 to 220. The view adds 50 cells, half the 101
  // kernel, on each side, so every positive value lies inside it.
  outside(view).setTo(-1.0f);
  double highest = 0;
  cv::minMaxLoc(outside, nullptr, &highest);
  EXPECT_LE(highest, 0.0);
}
