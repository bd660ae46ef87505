/*
 * Compares PointKdTree, a search index over an array of Eigen 3-vectors using their first two or
 * three coordinates, against brute force. knnSearch and radiusSearch both refill the tree's
 * indices and dists vectors with squared distances in ascending order, ties ordered by point
 * index, and the tests read results from those fields. Edge cases cover unbuilt and empty trees, a
 * k of zero, negative or above the point count, NaN queries, reuse of result storage, and an
 * unsupported dimension.
 */
#include "features/PointKdTree.h"

#include "core/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <Eigen/Core>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<Eigen::Vector3f>;
using Results = std::vector<std::pair<float, int>>;

// Squared distances over the first `dims` coordinates, summed as the tree
// does (x first).
float squaredDistance(const Eigen::Vector3f& a, const Eigen::Vector3f& b, int dims) {
  // Summed in the tree's own order, so float results can be compared exactly with ASSERT_EQ.
  float sum = 0;
  for (int d = 0; d < dims; ++d) sum += (a[d] - b[d]) * (a[d] - b[d]);
  return sum;
}

// Every point by (squared distance, index).
std::vector<std::pair<float, int>> byDistance(const Points& points, const Eigen::Vector3f& q, int dims) {
  std::vector<std::pair<float, int>> all;
  for (size_t i = 0; i < points.size(); ++i) all.emplace_back(squaredDistance(points[i], q, dims), int(i));
  // Sorting the pairs orders equal distances by index, the order the tree must return.
  std::sort(all.begin(), all.end());
  return all;
}

std::vector<std::pair<float, int>> results(const PointKdTree& tree) {
  std::vector<std::pair<float, int>> r;
  for (size_t k = 0; k < tree.indices.size(); ++k) r.emplace_back(tree.dists[k], tree.indices[k]);
  return r;
}

// 1500 random points in a cube of side 20, followed by ties: 30 exact repeats of points 0..29, and
// copies of points 30..59 raised by 3, which coincide with them when only x and y count.
Points cloud(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> coordinate(-10, 10);
  Points points;
  for (size_t i = 0; i < n; ++i) points.emplace_back(coordinate(random), coordinate(random), coordinate(random));
  // Repeats and points stacked vertically tie in distance.
  for (size_t i = 0; i < 30; ++i) points.push_back(points[i]);
  for (size_t i = 30; i < 60; ++i) points.emplace_back(points[i].x(), points[i].y(), points[i].z() + 3);
  return points;
}

}  // namespace

TEST(PointKdTree, NearestAndRadiusResultsEqualBruteForce) {
  const Points points = cloud(1500, 3);
  for (const int dims : {2, 3}) {
    SCOPED_TRACE(dims);
    PointKdTree tree;
    tree.build(&points, dims);
    EXPECT_EQ(tree.numPoints, int(points.size()));
    // The tree keeps a flat copy of dims coordinates per point.
    EXPECT_EQ(tree.data.size(), points.size() * size_t(dims));

    std::mt19937 random(5);
    std::uniform_real_distribution<float> offset(-1, 1);
    // Every 7th point is queried, both exactly and moved by up to 1 along each axis.
    for (size_t i = 0; i < points.size(); i += 7) {
      for (const Eigen::Vector3f& q : {points[i], Eigen::Vector3f(points[i] + Eigen::Vector3f(offset(random), offset(random), offset(random)))}) {
        const auto all = byDistance(points, q, dims);
        for (const int k : {1, 8, 40}) {
          tree.knnSearch(q.data(), k);
          ASSERT_EQ(results(tree), Results(all.begin(), all.begin() + k));
        }
        for (const float bound : {0.0f, 0.5f, 4.0f}) {
          // Pairing the bound with an index past every point makes upper_bound include every point
          // exactly at the bound.
          const Results within(all.begin(),
                               std::upper_bound(all.begin(), all.end(), std::make_pair(bound, int(points.size()))));
          ASSERT_EQ(tree.radiusSearch(q.data(), bound), int(within.size()));
          ASSERT_EQ(results(tree), within);
        }
        // After each search, query holds the first dims coordinates searched for.
        EXPECT_EQ(tree.query, std::vector<float>(q.data(), q.data() + dims));
      }
    }
    // A query at an indexed point finds it at distance 0.
    tree.knnSearch(points[100].data(), 1);
    // Point 100 is neither repeated nor stacked, so it alone lies at distance 0.
    EXPECT_EQ(results(tree), (Results{{0.0f, 100}}));
  }
}

TEST(PointKdTree, DistancesAreSquaredAndTwoDimensionsIgnoreHeight) {
  const Points points{{0, 0, 0}, {2, 0, 0}, {0, 0, 5}};
  PointKdTree space;
  space.build(&points, 3);
  space.knnSearch(points[0].data(), 3);
  // Distances are squared: 2 gives 4 and 5 gives 25.
  EXPECT_EQ(results(space), (Results{{0.0f, 0}, {4.0f, 1}, {25.0f, 2}}));

  PointKdTree plane;
  plane.build(&points, 2);
  plane.knnSearch(points[0].data(), 3);
  // In two dimensions point 2 lands on point 0 and follows it by index.
  EXPECT_EQ(results(plane), (Results{{0.0f, 0}, {0.0f, 2}, {4.0f, 1}}));
  // The bound is inclusive.
  EXPECT_EQ(plane.radiusSearch(points[1].data(), 4.0f), 3);
  EXPECT_EQ(plane.radiusSearch(points[1].data(), 3.99f), 1);
}

TEST(PointKdTree, AnswersOnlyWhatExists) {
  const Points points{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}};

  // Before a build nothing is searched.
  PointKdTree unbuilt;
  unbuilt.indices = {7};
  unbuilt.dists = {1.5f};
  unbuilt.knnSearch(points[0].data(), 2);
  // Without a build, knnSearch leaves earlier results in place and radiusSearch answers 0.
  EXPECT_EQ(results(unbuilt), (Results{{1.5f, 7}}));
  EXPECT_EQ(unbuilt.radiusSearch(points[0].data(), 10), 0);

  // More neighbours asked than exist: only the existing ones, no unfilled
  // entries.
  PointKdTree tree;
  tree.build(&points, 3);
  tree.knnSearch(points[0].data(), 10);
  // Asking for 10 neighbours among 3 points gives 3.
  EXPECT_EQ(results(tree), (Results{{0.0f, 0}, {1.0f, 1}, {9.0f, 2}}));
  tree.knnSearch(points[0].data(), 0);
  EXPECT_TRUE(tree.indices.empty());
  tree.knnSearch(points[0].data(), -3);
  EXPECT_TRUE(tree.dists.empty());
  const float nan[3] = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
  tree.knnSearch(nan, 2);
  // A NaN query gives no result.
  EXPECT_TRUE(tree.indices.empty());

  // The result vectors keep their capacity.
  tree.knnSearch(points[0].data(), 3);
  const int* storage = tree.indices.data();
  tree.radiusSearch(points[0].data(), 1.0f);
  tree.knnSearch(points[2].data(), 2);
  // Later searches reuse the same storage.
  EXPECT_EQ(tree.indices.data(), storage);

  // An empty array and a bad dimension build no index.
  const Points none;
  PointKdTree empty;
  empty.build(&none, 3);
  empty.knnSearch(points[0].data(), 1);
  EXPECT_TRUE(empty.indices.empty());
  EXPECT_EQ(empty.radiusSearch(points[0].data(), 1), 0);

  LogCapture log;
  PointKdTree fourDimensions;
  fourDimensions.build(&points, 4);
  // A dimension of 4 leaves index unset and logs an ERROR.
  EXPECT_FALSE(fourDimensions.index);
  EXPECT_TRUE(log.contains("ERROR - PointKdTree: cannot index 4 coordinates per point"));
}
