/*
 * Checks a two-dimensional fixed-radius grid over point arrays against a brute-force scan of every
 * point. The scan orders its hits the way the grid visits them (row, then column, then index), so
 * index lists and squared distances must match exactly and not just as sets. The generated clouds
 * cover uniform, clustered with exact repeats, a single point, points all on one x, points on the
 * largest x, and a wide sparse cloud whose trial grid is capped. Further tests cover boundary
 * inclusion, tie breaking, refused inputs, a cloud wide in one direction, and non-finite points
 * and queries.
 */
#include "layers/FixedRadiusSearch2d.h"

#include "core/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>

namespace {

// The qualifying points of a query in the grid's visiting order (row, then
// column, then index), found by looking at every point.
struct BruteForce {
  // The grid supplies the origin and cell size, so the expected order places each point in the
  // same cell the grid uses.
  const FixedRadiusSearch2d& grid;
  const osg::Vec3Array& points;

  // Distances are kept squared. With spatial set, the z difference is added; otherwise only x and
  // y count.
  std::vector<int> neighbours(const osg::Vec3& q, float radius, std::vector<float>* distances = nullptr,
                              bool spatial = false) const {
    // Tuples sort by row, then column, then index. The distance comes last and never decides the
    // order, because indices are unique.
    std::vector<std::tuple<double, double, int, float>> found;
    const float radius2 = radius * radius;
    for (size_t i = 0; i < points.size(); ++i) {
      const osg::Vec3& p = points[i];
      const float dy = p.y() - q.y();
      const float dx = p.x() - q.x();
      float distance2 = dy * dy + dx * dx;
      if (spatial) distance2 += (p.z() - q.z()) * (p.z() - q.z());
      // The comparison is inclusive, so a point exactly at the radius qualifies, as point 1 in the
      // boundaries test does.
      if (radius2 >= distance2) {
        // The cell is computed in double with the same formula the main test uses to check which
        // cell each listed point sits in.
        found.emplace_back(std::floor((double(p.y()) - grid.originY()) / grid.cellSize()),
                           std::floor((double(p.x()) - grid.originX()) / grid.cellSize()), int(i), distance2);
      }
    }
    std::sort(found.begin(), found.end());
    std::vector<int> indices;
    // The distances are cleared first so that the output holds only this query's values, in the
    // same order as the indices.
    if (distances) distances->clear();
    for (const auto& f : found) {
      indices.push_back(std::get<2>(f));
      if (distances) distances->push_back(std::get<3>(f));
    }
    return indices;
  }

  // min_element returns the first smallest distance, so among equal distances the point visited
  // first wins. This is the tie rule the boundaries test expects of the grid.
  int nearest(const osg::Vec3& q, float radius, bool spatial) const {
    std::vector<float> distances;
    const std::vector<int> indices = neighbours(q, radius, &distances, spatial);
    // -1 means nothing lies within the radius, which is also what the grid's findNearest is
    // expected to return.
    if (indices.empty()) return -1;
    return indices[size_t(std::min_element(distances.begin(), distances.end()) - distances.begin())];
  }
};

osg::ref_ptr<osg::Vec3Array> pointArray(std::initializer_list<osg::Vec3> points) {
  return new osg::Vec3Array(points.begin(), points.end());
}

// One test input: a label for the trace, the points, the build radius, and whether the cell size
// is expected to grow past the radius.
struct Cloud {
  const char* name;
  osg::ref_ptr<osg::Vec3Array> points;
  float radius;
  bool capped;  // the trial grid exceeds 2^22 cells
};

// x is centred on zero across the width, y runs from 100 to 100 plus the height, and z lies within
// plus or minus 5.
osg::ref_ptr<osg::Vec3Array> uniform(size_t n, float width, float height, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> x(-width / 2, width / 2), y(100, 100 + height), z(-5, 5);
  osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
  for (size_t i = 0; i < n; ++i) points->push_back(osg::Vec3(x(random), y(random), z(random)));
  return points;
}

std::vector<Cloud> clouds() {
  std::vector<Cloud> result;
  // At radius 2.5, a 100 by 60 area needs only 40 by 24 trial cells, far below the cap, so the
  // cell size stays equal to the radius.
  result.push_back({"uniform", uniform(3000, 100, 60, 1), 2.5f, false});

  std::mt19937 random(2);
  std::normal_distribution<float> spread(0, 0.8f);
  osg::ref_ptr<osg::Vec3Array> clustered = new osg::Vec3Array;
  // Twelve clusters sit on a 4 by 3 lattice: c % 4 picks the column at 15 m spacing and c / 4
  // picks the row at 9 m. For example, c = 6 gives a centre of (30, 9, 0).
  for (int c = 0; c < 12; ++c) {
    const osg::Vec3 centre(float(c % 4) * 15, float(c / 4) * 9, 0);
    for (int i = 0; i < 150; ++i) clustered->push_back(centre + osg::Vec3(spread(random), spread(random), spread(random)));
  }
  // Exact repeats tie on every distance.
  for (int i = 0; i < 20; ++i) clustered->push_back((*clustered)[size_t(i)]);
  result.push_back({"clustered", clustered, 1.0f, false});

  result.push_back({"one point", pointArray({osg::Vec3(4, -2, 1)}), 1.0f, false});

  osg::ref_ptr<osg::Vec3Array> oneX = uniform(400, 0, 50, 3);
  // The x drawn from a zero width is overwritten, so every point shares one x and the grid is a
  // single column wide.
  for (osg::Vec3& p : *oneX) p.x() = 7.25f;
  result.push_back({"all on one x", oneX, 1.5f, false});

  osg::ref_ptr<osg::Vec3Array> largestX = uniform(800, 40, 40, 4);
  // Every seventh point is moved to x = 20, the top of the drawn range, and one more point is
  // added there. This checks that points on the largest x still land in a listed cell.
  for (size_t i = 0; i < largestX->size(); i += 7) (*largestX)[i].x() = 20;
  largestX->push_back(osg::Vec3(20, 100, 0));
  result.push_back({"points on the largest x", largestX, 2.0f, false});

  // At radius 2, a 30 km by 20 km area would need 15000 × 10000 = 1.5e8 cells, far past 2^22, so
  // this cloud is marked capped.
  result.push_back({"wide sparse cloud", uniform(3000, 30000, 20000, 5), 2.0f, true});
  return result;
}

}  // namespace

TEST(FixedRadiusSearch2d, EveryQueryFormEqualsBruteForce) {
  for (const Cloud& cloud : clouds()) {
    SCOPED_TRACE(cloud.name);
    LogCapture log;
    FixedRadiusSearch2d grid;
    // The build log is captured so that its single info line can be checked against the grid's own
    // dimensions.
    ASSERT_TRUE(grid.build(cloud.points.get(), cloud.radius));
    EXPECT_FALSE(log.containsPart("cells are not big enough"));

    const QStringList lines = log.lines();
    // A successful build must log exactly one line giving the columns, the rows and the cell size.
    ASSERT_EQ(lines.size(), 1);
    const QRegularExpressionMatch size =
        QRegularExpression("^INFO - FixedRadiusSearch2d: (\\d+), (\\d+): (\\S+)$").match(lines[0]);
    ASSERT_TRUE(size.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(size.captured(1).toULongLong(), grid.columns());
    EXPECT_EQ(size.captured(2).toULongLong(), grid.rows());
    // The tolerance is relative, 1e-5 of the cell size, because the logged size carries six
    // significant digits.
    EXPECT_NEAR(size.captured(3).toDouble(), grid.cellSize(), grid.cellSize() * 1e-5);  // six digits
    if (cloud.capped) {
      EXPECT_GT(grid.cellSize(), cloud.radius);
      // For a capped cloud, the cell grows until the grid holds about 2^22 = 4194304 cells, within
      // 0.5 %.
      EXPECT_NEAR(double(grid.columns() * grid.rows()), 4194304.0, 4194304.0 * 0.005);
    } else {
      // The equality is exact: when uncapped, the cell size is the build radius itself.
      EXPECT_EQ(grid.cellSize(), cloud.radius);
    }

    // Every point is listed once, ascending, in its own cell.
    size_t listed = 0;
    // Each cell's indices must be ascending and must lie in that cell by the floor formula. The
    // totals over all cells must add up to the point count.
    for (uint64_t r = 0; r < grid.rows(); ++r) {
      for (uint64_t c = 0; c < grid.columns(); ++c) {
        const auto cell = grid.cell(c, r);
        EXPECT_TRUE(std::is_sorted(cell.begin(), cell.end()));
        for (int i : cell) {
          const osg::Vec3& p = (*cloud.points)[size_t(i)];
          EXPECT_EQ(std::floor((double(p.x()) - grid.originX()) / grid.cellSize()), double(c));
          EXPECT_EQ(std::floor((double(p.y()) - grid.originY()) / grid.cellSize()), double(r));
        }
        listed += cell.size();
      }
    }
    EXPECT_EQ(listed, cloud.points->size());

    // Queries at the points (found at distance 0), near them, and away.
    const BruteForce brute{grid, *cloud.points};
    std::mt19937 random(11);
    // Each axis is jittered by up to 1.5 radii, so a query can fall inside, on or beyond the
    // radius of the point it came from.
    std::uniform_real_distribution<float> jitter(-1.5f * cloud.radius, 1.5f * cloud.radius);
    std::vector<osg::Vec3> queries;
    for (size_t i = 0; i < cloud.points->size(); i += 3) {
      queries.push_back((*cloud.points)[i]);
      queries.push_back((*cloud.points)[i] + osg::Vec3(jitter(random), jitter(random), jitter(random)));
    }
    // This query lies far outside every cloud and must find nothing.
    queries.push_back(osg::Vec3(-1e6f, 0, 0));
    for (const osg::Vec3& q : queries) {
      // The query radius can be the build radius, half of it, or 2.5 times it, so a search may
      // span more than the neighbouring cells.
      for (const float radius : {cloud.radius, cloud.radius * 0.5f, cloud.radius * 2.5f}) {
        std::vector<int> indices;
        std::vector<float> distances;
        std::vector<float> expectedDistances;
        const std::vector<int> expected = brute.neighbours(q, radius, &expectedDistances);
        // The brute force is called with spatial left false, so findNeighbours is compared as a
        // plane search, with exact squared distances in x and y.
        ASSERT_EQ(grid.findNeighbours(q, radius, indices), int(expected.size()));
        ASSERT_EQ(indices, expected);
        ASSERT_EQ(grid.findNeighbours(q, radius, indices, distances), int(expected.size()));
        ASSERT_EQ(indices, expected);
        ASSERT_EQ(distances, expectedDistances);
        ASSERT_EQ(grid.hasNeighbour(q, radius), !expected.empty());
        // The Vec2 overload is matched against the plane search and the Vec3 overload against the
        // search that includes height.
        ASSERT_EQ(grid.findNearest(osg::Vec2(q.x(), q.y()), radius), brute.nearest(q, radius, false));
        ASSERT_EQ(grid.findNearest(q, radius), brute.nearest(q, radius, true));
      }
    }
  }
}

TEST(FixedRadiusSearch2d, BoundariesTiesAndSquaredDistances) {
  // The build radius is 3. With 12.3 / 3 = 4.1 and 11.7 / 3 = 3.9, points 4 and 5 fall in
  // neighbouring rows.
  osg::ref_ptr<osg::Vec3Array> points = pointArray({
      osg::Vec3(0, 0, 0),                                                           // 0
      osg::Vec3(3, 0, 0),                                                           // 1: exactly at the radius
      osg::Vec3(0, std::nextafter(3.0f, 4.0f), 0),                                  // 2: a hair further
      osg::Vec3(2, 0, 0),                                                           // 3: 2 away
      osg::Vec3(10, 12.3f, 0),                                                      // 4: row 4
      osg::Vec3(10, 11.7f, 0),                                                      // 5: row 3, ties with 4
      osg::Vec3(10.2f, 10.1f, 0),                                                   // 6
      osg::Vec3(10.2f, 10.1f, 0),                                                   // 7: repeats 6
  });
  FixedRadiusSearch2d grid;
  ASSERT_TRUE(grid.build(points.get(), 3.0f));

  std::vector<int> indices;
  std::vector<float> distances;
  // The distances are squared: 3 at the radius gives 9 and 2 gives 4. Point 2 lies one float step
  // past 3 and is left out.
  grid.findNeighbours(osg::Vec3(0, 0, 0), 3.0f, indices, distances);
  std::vector<std::pair<int, float>> found;
  for (size_t k = 0; k < indices.size(); ++k) found.emplace_back(indices[k], distances[k]);
  // The pairs are sorted by index because only the set found matters here, not the visiting order.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::pair<int, float>>{{0, 0.0f}, {1, 9.0f}, {3, 4.0f}}));

  // Of equal distances the first visited wins: the lower row, and in one
  // cell the lower index.
  EXPECT_EQ(grid.findNearest(osg::Vec2(10, 12), 0.6f), 5);
  EXPECT_EQ(grid.findNearest(osg::Vec3(10, 12, 0), 0.6f), 5);
  // Points 6 and 7 are identical and share one cell, so the lower index is returned.
  EXPECT_EQ(grid.findNearest(osg::Vec2(10.2f, 10.1f), 1.0f), 6);
  EXPECT_EQ(grid.findNearest(osg::Vec2(50, 50), 3.0f), -1);
  // In space the height counts.
  EXPECT_EQ(grid.findNearest(osg::Vec3(0, 0, 2.5f), 2.0f), -1);
  // In the plane, point 0 lies at distance 0, while the Vec3 query above it sits 2.5 high and
  // misses at radius 2.
  EXPECT_EQ(grid.findNearest(osg::Vec2(0, 0), 2.0f), 0);
}

// Each refused build must leave an empty grid whose queries all answer nothing.
TEST(FixedRadiusSearch2d, RefusesWhatItCannotIndex) {
  osg::ref_ptr<osg::Vec3Array> points = pointArray({osg::Vec3(0, 0, 0), osg::Vec3(1, 1, 0)});
  osg::ref_ptr<osg::Vec3Array> empty = new osg::Vec3Array;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    const osg::Vec3Array* points;
    float radius;
    bool warns;
  };
  // A null or empty array is refused without logging. Each bad radius is refused with exactly one
  // warning.
  const Case cases[] = {
      {"null array", nullptr, 1, false}, {"empty array", empty.get(), 1, false}, {"zero radius", points.get(), 0, true},
      {"negative radius", points.get(), -2, true}, {"NaN radius", points.get(), nan, true},
      {"infinite radius", points.get(), inf, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    FixedRadiusSearch2d grid;
    EXPECT_FALSE(grid.build(c.points, c.radius));
    EXPECT_EQ(grid.columns() * grid.rows(), 0u);
    EXPECT_EQ(log.lines().size(), c.warns ? 1 : 0);
    if (c.warns) { EXPECT_TRUE(log.lines()[0].startsWith("WARN - FixedRadiusSearch2d: the radius ")); }
    // The indices are pre-filled so the test can check that a query on an unbuilt grid clears its
    // output.
    std::vector<int> indices{7};
    EXPECT_EQ(grid.findNeighbours(osg::Vec3(0, 0, 0), 1, indices), 0);
    EXPECT_TRUE(indices.empty());
    EXPECT_FALSE(grid.hasNeighbour(osg::Vec3(0, 0, 0), 1));
    EXPECT_EQ(grid.findNearest(osg::Vec2(0, 0), 1), -1);
    EXPECT_EQ(grid.findNearest(osg::Vec3(0, 0, 0), 1), -1);
  }
}

// Spanning 1e7 in x at radius 0.01 would take 1e9 columns, so the total grid must stay within 2^23
// cells.
TEST(FixedRadiusSearch2d, BoundsTheGridOfACloudWideInOneDirection) {
  // The trial count across is 0 (or 1), which the square-root growth of the
  // cells does not bound.
  for (const float y2 : {0.0f, 0.005f}) {
    SCOPED_TRACE(y2);
    osg::ref_ptr<osg::Vec3Array> points =
        pointArray({osg::Vec3(0, 0, 0), osg::Vec3(1e7f, y2, 0), osg::Vec3(5e6f, 0, 0)});
    LogCapture log;
    FixedRadiusSearch2d grid;
    ASSERT_TRUE(grid.build(points.get(), 0.01f));
    EXPECT_LE(double(grid.columns()) * double(grid.rows()), 8388608.0);
    EXPECT_FALSE(log.containsPart("cells are not big enough"));
    // Each query sits at its point's x and at mid y, 0.0025 or less away, so the coarse cells must
    // still return that point.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(grid.findNearest(osg::Vec2((*points)[size_t(i)].x(), y2 / 2), 0.01f), i);
  }
}

TEST(FixedRadiusSearch2d, LeavesOutPointsThatAreNotFiniteAndFarQueries) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  osg::ref_ptr<osg::Vec3Array> points = pointArray({
      osg::Vec3(nan, 0, 0), osg::Vec3(1, 1, 0), osg::Vec3(0, std::numeric_limits<float>::infinity(), 0),
      osg::Vec3(1.5f, 1, nan)});
  LogCapture log;
  FixedRadiusSearch2d grid;
  ASSERT_TRUE(grid.build(points.get(), 1.0f));
  // Two points are dropped: the one with a NaN x and the one with an infinite y. Point 3 has NaN
  // only in z and is kept, as the next query shows.
  EXPECT_TRUE(log.contains("WARN - FixedRadiusSearch2d: 2 points with a coordinate that is not finite are left out"));
  std::vector<int> indices;
  EXPECT_EQ(grid.findNeighbours(osg::Vec3(1, 1, 0), 1.0f, indices), 2);
  EXPECT_EQ(indices, (std::vector<int>{1, 3}));
  // A NaN coordinate, a far-out query, a NaN radius and a negative radius all return nothing,
  // while an infinite radius finds both kept points.
  EXPECT_EQ(grid.findNeighbours(osg::Vec3(nan, 1, 0), 1.0f, indices), 0);
  EXPECT_EQ(grid.findNeighbours(osg::Vec3(3e38f, -3e38f, 0), 1.0f, indices), 0);
  EXPECT_EQ(grid.findNeighbours(osg::Vec3(1, 1, 0), nan, indices), 0);
  EXPECT_EQ(grid.findNeighbours(osg::Vec3(1, 1, 0), -1.0f, indices), 0);
  EXPECT_EQ(grid.findNeighbours(osg::Vec3(1, 1, 0), std::numeric_limits<float>::infinity(), indices), 2);

  osg::ref_ptr<osg::Vec3Array> noneFinite = pointArray({osg::Vec3(nan, nan, 0)});
  FixedRadiusSearch2d nothing;
  // With no finite point left, there is nothing to index, so the build is refused.
  EXPECT_FALSE(nothing.build(noneFinite.get(), 1.0f));
}
