/*
 * Tests of filterSpeckles on 16-bit and 8-bit images. A table of small images checks which
 * connected regions become the new value for a given region size limit and step tolerance. Further
 * tests check that the new value is saturated to the 8-bit type, that a caller's buffer is reused
 * across calls, and that a view whose rows are not continuous is filtered in place without
 * touching the pixels around it.
 */
#include "general/FilterSpeckles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The clone copies the pixels out of the by-value vector, so the returned image owns its data
// after the vector is destroyed.
cv::Mat image16(int rows, int cols, std::vector<short> values) {
  return cv::Mat(rows, cols, CV_16SC1, values.data()).clone();
}

// Mat iterators walk row by row, so the vector lists the pixels in row-major order even for a
// view.
std::vector<short> values16(const cv::Mat& image) {
  return std::vector<short>(image.begin<short>(), image.end<short>());
}

TEST(FilterSpeckles, RemovesSmallRegionsOf16BitDisparities) {
  // In the table, pixels already holding N act as separators between regions rather than as
  // members of one.
  const short N = -16;  // the new value
  struct Case {
    const char* name;
    int rows, cols;
    std::vector<short> input;
    int maxSize;
    double maxDiff;
    std::vector<short> expected;
  };
  // A region is removed when its size is at most maxSize. Example: with steps of 17 and maxDiff
  // 16, every pixel is its own region of 1 <= 3, so all five become N. A maxDiff of 15.6 behaves
  // as 16.
  const Case cases[] = {
      {"one-pixel steps join into one large region", 1, 5, {0, 16, 32, 48, 64}, 3, 16, {0, 16, 32, 48, 64}},
      {"steps of more than maxDiff split into small regions", 1, 5, {0, 17, 34, 51, 68}, 3, 16, {N, N, N, N, N}},
      {"maxDiff is rounded", 1, 4, {0, 16, 32, 48}, 3, 15.6, {0, 16, 32, 48}},
      {"a huge maxDiff joins every step", 1, 3, {-30000, 30000, -30000}, 2, 1e12, {-30000, 30000, -30000}},
      {"a negative maxDiff joins nothing", 1, 3, {5, 5, 5}, 1, -3, {N, N, N}},
      {"a small group of the marker 32000 is a speckle", 2, 4, {32000, 32000, 500, 500, 32000, 500, 500, 500}, 3,
       16, {N, N, 500, 500, N, 500, 500, 500}},
      {"a large group of the marker 32000 stays", 2, 4, {32000, 32000, 32000, 500, 32000, 500, 500, 500}, 3, 16,
       {32000, 32000, 32000, 500, 32000, 500, 500, 500}},
      {"pixels equal to the new value separate regions", 1, 7, {5, 5, N, 5, 5, 5, 5}, 2, 16, {N, N, N, 5, 5, 5, 5}},
      {"diagonal neighbours are not joined", 3, 3, {9, 400, 400, 400, 9, 400, 400, 400, 9}, 1, 16,
       {N, 400, 400, 400, N, 400, 400, 400, N}},
      {"size 0 removes nothing", 1, 4, {0, 100, 200, 300}, 0, 16, {0, 100, 200, 300}},
      {"negative size removes nothing", 1, 4, {0, 100, 200, 300}, -1, 16, {0, 100, 200, 300}},
      {"a region of exactly maxSize pixels goes", 2, 4, {7, 7, 900, 900, 7, 900, 900, 900}, 3, 0,
       {N, N, 900, 900, N, 900, 900, 900}},
      {"every pixel its own region", 2, 3, {0, 100, 200, 300, 400, 500}, 1, 16, {N, N, N, N, N, N}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat image = image16(c.rows, c.cols, c.input);
    mycv::filterSpeckles(image, N, c.maxSize, c.maxDiff);
    EXPECT_EQ(values16(image), c.expected);
  }
}

TEST(FilterSpeckles, Works8BitImagesWithTheNewValueSaturated) {
  const uchar input[] = {10, 11, 200, 12, 250, 250};
  cv::Mat image = cv::Mat(2, 3, CV_8UC1, const_cast<uchar*>(input)).clone();
  mycv::filterSpeckles(image, -16, 1, 1);  // the new value -16 is stored as 0
  const std::vector<uchar> result(image.begin<uchar>(), image.end<uchar>());
  EXPECT_EQ(result, (std::vector<uchar>{10, 11, 0, 0, 250, 250}));
}

TEST(FilterSpeckles, KeepsItsBufferAndFiltersViews) {
  cv::Mat buffer;
  cv::Mat large(40, 50, CV_16SC1, cv::Scalar(300));
  large(cv::Rect(10, 10, 2, 2)).setTo(900);
  // The 2x2 patch of 900 differs from 300 by more than 16, so it is a region of 4 <= maxSize 4,
  // and exactly these four pixels become 0.
  mycv::filterSpeckles(large, 0, 4, 16, buffer);
  EXPECT_EQ(cv::countNonZero(large == 0), 4);
  // The first call must leave at least 9 bytes per pixel in the buffer. The second, smaller image
  // must then reuse that memory, which is checked through buffer.data.
  ASSERT_GE(buffer.total(), size_t(40 * 50 * 9));
  const uchar* kept = buffer.data;

  // A view into a larger image (rows not continuous) with the same buffer.
  cv::Mat canvas(30, 30, CV_16SC1, cv::Scalar(100));
  cv::Mat view = canvas(cv::Rect(5, 5, 20, 20));
  // The view starts at canvas (5, 5), so its pixel at row 4, column 3 is canvas (9, 8).
  view(cv::Rect(3, 4, 1, 1)).setTo(700);
  mycv::filterSpeckles(view, 0, 1, 16, buffer);
  EXPECT_EQ(canvas.at<short>(9, 8), 0);
  // A count of exactly one zero shows that nothing outside the view, and no other pixel inside it,
  // was written.
  EXPECT_EQ(cv::countNonZero(canvas == 0), 1);
  EXPECT_EQ(buffer.data, kept);
}

}  // namespace
