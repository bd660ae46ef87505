// Which cells a reference leaves to earlier references (the index of their
// written points), and how two references' points of one surface spot merge.

#include "MvsPoint.h"
#include "WrittenPointIndex.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <array>
#include <utility>
#include <vector>

namespace {

TEST(CellOwnership, ACellIsSkippedOnlyWhenAnEarlierPointOfAgreeingDepthLiesInIt) {
  // A 16 x 16 px reference with cells of 4 px at depth 100, except a hole at
  // pixel (13, 13); cell (1, 1) is tested at depth 100 (0.5 % is 0.5).
  cv::Mat depth(16, 16, CV_32F, cv::Scalar(100));
  depth.at<float>(13, 13) = 0;
  struct Case {
    const char* name;
    std::vector<WrittenPointIndex::Entry> written;
    int column, row;
    double cellDepth;
    bool skipped;
  };
  const Case cases[] = {
      {"no earlier reference wrote a point", {}, 1, 1, 100, false},
      {"an earlier point of the same depth in the cell", {{0, 5.2, 6.0, 100.3}}, 1, 1, 100, true},
      {"an earlier point of another depth in the cell", {{0, 5.2, 6.0, 103}}, 1, 1, 100, false},
      {"just within the tolerance", {{0, 5, 5, 100.45}}, 1, 1, 100, true},
      {"just beyond the tolerance", {{0, 5, 5, 100.6}}, 1, 1, 100, false},
      {"an earlier point of the same depth in the next cell", {{0, 9, 6, 100}}, 1, 1, 100, false},
      {"the disagreeing point first, an agreeing one after it", {{0, 5, 5, 90}, {1, 6, 6, 100}}, 1, 1, 100, true},
      {"pixel 7.4 belongs to the cell of pixels 4 to 7", {{0, 7.4, 5, 100}}, 1, 1, 100, true},
      {"pixel 7.6 belongs to the next cell", {{0, 7.6, 5, 100}}, 1, 1, 100, false},
      // Where the reference's depth map has no depth at the point's pixel,
      // the cell's tested depth decides.
      {"no depth at the point's pixel, the cell's depth agrees", {{0, 13, 13, 100.2}}, 3, 3, 100, true},
      {"no depth at the point's pixel, the cell's depth disagrees", {{0, 13, 13, 100.2}}, 3, 3, 95, false},
      {"a point outside the photo", {{0, -3, 5, 100}}, 0, 1, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WrittenPointIndex index(depth.cols, depth.rows, 4, c.written);
    EXPECT_EQ(index.ownsCell(c.column, c.row, depth, c.cellDepth, 0.005), c.skipped);
  }
}

TEST(CellOwnership, IndexKeepsWholeCellsAndWritingOrder) {
  // 18 x 10 px with 4 px cells: 4 x 2 whole cells; pixels 16, 17 and row 8, 9
  // belong to no cell.
  const WrittenPointIndex index(18, 10, 4,
                                {{7, 1, 1, 10}, {3, 2, 2, 10}, {5, 16.2, 1, 10}, {6, 1, 8.6, 10}, {9, 13, 5, 10}});
  EXPECT_EQ(index.columns(), 4);
  EXPECT_EQ(index.rows(), 2);
  EXPECT_EQ(index.size(), 3u);
  std::vector<size_t> first;
  for (const WrittenPointIndex::Entry* e = index.begin(0, 0); e != index.end(0, 0); ++e) first.push_back(e->point);
  EXPECT_EQ(first, (std::vector<size_t>{7, 3}));
  ASSERT_EQ(index.end(3, 1) - index.begin(3, 1), 1);
  EXPECT_EQ(index.begin(3, 1)->point, 9u);
  EXPECT_EQ(index.begin(4, 0), nullptr);
  EXPECT_EQ(index.begin(-1, 0), nullptr);
}

// Scores: correlation, agreeing share, widest angle, mean correlation.
MvsPoint makePoint(const Eigen::Vector3d& position, const Eigen::Vector3f& normal, std::array<std::uint8_t, 3> colour,
                   std::array<float, 4> scores, std::vector<int> visible, std::vector<int> bad) {
  MvsPoint point;
  point.position = position;
  point.normal = normal;
  point.colour = colour;
  point.correlation = scores[0];
  point.agreeingShare = scores[1];
  point.widestAngleDeg = scores[2];
  point.meanCorrelation = scores[3];
  point.visibleImages = std::move(visible);
  point.badImages = std::move(bad);
  return point;
}

TEST(CellOwnership, MergedPointsTakeTheWeightedMeanTheBestScoresAndBothImageLists) {
  MvsPoint first = makePoint({0, 0, 10}, {0, 0, 1}, {100, 100, 100}, {0.9f, 0.5f, 12, 0.4f}, {4, 2}, {7, 1});
  MvsPoint second = makePoint({0.3, 0, 10}, {1, 0, 0}, {130, 70, 100}, {0.6f, 0.75f, 10, 0.5f}, {1, 4, 5}, {7, 3});

  const double weight = mergeMvsPoint(first, mergeWeight(first), second);
  EXPECT_NEAR(weight, 1.5, 1e-6);
  EXPECT_NEAR(first.position.x(), 0.3 * 0.6 / 1.5, 1e-6);
  EXPECT_NEAR(first.position.z(), 10, 1e-9);
  EXPECT_NEAR(first.normal.norm(), 1, 1e-6);
  EXPECT_NEAR(first.normal.z() / first.normal.x(), 0.9 / 0.6, 1e-5);
  EXPECT_EQ(first.colour, (std::array<std::uint8_t, 3>{112, 88, 100}));
  EXPECT_FLOAT_EQ(first.correlation, 0.9f);
  EXPECT_FLOAT_EQ(first.agreeingShare, 0.75f);
  EXPECT_FLOAT_EQ(first.widestAngleDeg, 12);
  EXPECT_FLOAT_EQ(first.meanCorrelation, 0.5f);
  // The first point's reference stays first; image 1 agrees with the second
  // point, so it is no longer a bad image.
  EXPECT_EQ(first.visibleImages, (std::vector<int>{4, 2, 1, 5}));
  EXPECT_EQ(first.badImages, (std::vector<int>{7, 3}));

  // A third point weighs against the sum merged so far.
  MvsPoint third = second;
  third.position = {1.5, 0, 10};
  third.correlation = 1.5f;  // weight 1.5
  mergeMvsPoint(first, weight, third);
  EXPECT_NEAR(first.position.x(), (0.3 * 0.6 + 1.5 * 1.5) / 3.0, 1e-6);
}

}  // namespace
