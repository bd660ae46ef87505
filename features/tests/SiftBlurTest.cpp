/*
 * Checks SiftDetector::blur against a reference separable Gaussian computed in double with
 * repeated edge pixels. Each case blurs seeded smooth noise, either into a fresh image or in
 * place, and requires every pixel to agree within 2e-6.
 */
#include "features/SiftDetector.h"
#include "SiftTestImages.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The plain separable convolution with repeated edge pixels, in double.
cv::Mat referenceBlur(const cv::Mat& source, double sigma) {
  // The width is computed in float as 8 sigma + 1 and truncated, then raised to at least 3 and
  // made odd so a centre tap exists: sigma 1.2262737 gives 10.81, so 10, so 11 taps with
  // half-width 5; sigma 0.3 gives 3.4, so 3.
  int n = int(8.0f * float(sigma) + 1.0f);
  if (n < 3) n = 3;
  if (n % 2 == 0) ++n;
  const int h = (n - 1) / 2;
  std::vector<double> taps(n);
  double sum = 0;
  // Taps are unnormalised Gaussian weights; dividing by their sum below makes them total 1, so a
  // constant image stays constant.
  for (int t = 0; t < n; ++t) sum += taps[t] = std::exp(-double((t - h) * (t - h)) / (2 * sigma * sigma));
  for (double& t : taps) t /= sum;
  // Clamping repeats the edge pixel for every out-of-range index, even when the kernel is wider
  // than the image: in the 5 x 7 case, 21 taps reach 10 pixels past each side.
  auto clampTo = [](int v, int size) { return std::min(std::max(v, 0), size - 1); };
  cv::Mat rows(source.size(), CV_64F), out(source.size(), CV_64F);
  for (int r = 0; r < source.rows; ++r)
    for (int c = 0; c < source.cols; ++c) {
      double acc = 0;
      for (int t = 0; t < n; ++t) acc += taps[t] * source.at<float>(r, clampTo(c + t - h, source.cols));
      rows.at<double>(r, c) = acc;
    }
  // The vertical pass reads the double-precision horizontal result, so the reference never rounds
  // to float between passes.
  for (int r = 0; r < source.rows; ++r)
    for (int c = 0; c < source.cols; ++c) {
      double acc = 0;
      for (int t = 0; t < n; ++t) acc += taps[t] * rows.at<double>(clampTo(r + t - h, source.rows), c);
      out.at<double>(r, c) = acc;
    }
  return out;
}

TEST(SiftBlur, MatchesThePlainConvolution) {
  struct Case { int rows; int cols; float sigma; bool inPlace; };
  const Case cases[] = {
      {40, 53, 1.2262737f, false},  // 11 taps, a column tail after the 16-wide tiles
      {40, 53, 3.090016f, true},    // 25 taps, in place
      {5, 7, 2.4525473f, true},     // image smaller than the kernel both ways
      {1, 1, 1.5198685f, false},
      {100, 16, 0.3f, false},       // the 3-tap minimum
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) + " sigma " + std::to_string(c.sigma));
    const cv::Mat source = smoothNoise(c.rows, c.cols, 0.7, 2);
    const cv::Mat expected = referenceBlur(source, c.sigma);
    SiftDetector detector;
    SiftImage input = toSiftImage(detector, source);
    SiftImage output = c.inPlace ? input : detector.newImage(c.rows, c.cols);
    detector.blur(output, input, c.sigma);
    for (int r = 0; r < c.rows; ++r)
      for (int col = 0; col < c.cols; ++col)
        ASSERT_NEAR(output.at(r, col), expected.at<double>(r, col), 2e-6) << r << ", " << col;
  }
}

}  // namespace
