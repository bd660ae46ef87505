#include "layers/TriangleScanline.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace {

struct Span {
  int row, begin, end;
  bool operator==(const Span& o) const { return row == o.row && begin == o.begin && end == o.end; }
};

std::ostream& operator<<(std::ostream& out, const Span& s) {
  return out << "row " << s.row << ": [" << s.begin << ", " << s.end << ")";
}

// Every row of the triangle with its span, as the loop of the header walks them.
std::vector<Span> walk(TriangleScanline& scan) {
  std::vector<Span> spans;
  scan.setup();
  for (; scan.row < scan.rowEnd; scan.nextRow()) spans.push_back({scan.row, scan.spanBegin, scan.spanEnd});
  return spans;
}

TriangleScanline scanline(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c, int width,
                          int height) {
  TriangleScanline scan;
  scan.vertices = {a, b, c};
  scan.width = width;
  scan.height = height;
  return scan;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(TriangleScanline, RowsAndSpans) {
  struct Case {
    const char* name;
    Eigen::Vector3d a, b, c;
    int width, height;
    int rowBegin, rowEnd;
    std::vector<Span> spans;
  };
  const Case cases[] = {
      // Sorted: top (1.5, 0.5), middle (5, 2), bottom (2, 4); rows 1 to 3
      // (row 4 holds only the bottom corner). Row 1: the long edge gives
      // 1.5 + 0.5/3.5 = 1.571, the upper short edge 1.5 + 3.5/3 = 2.667; row
      // 2: 1.714 and the middle corner 5; row 3: 1.857 and 3.5. Columns from
      // the first at or right of the left end to the last left of the right end.
      {"small triangle", {5, 2, 0}, {2, 4, 0}, {1.5, 0.5, 0}, 10, 10, 1, 4, {{1, 2, 3}, {2, 2, 5}, {3, 2, 4}}},
      {"wholly above the image", {1, -9, 0}, {8, -2.5, 0}, {4, -0.1, 0}, 10, 10, 0, 0, {}},
      {"wholly below the image", {1, 10.5, 0}, {8, 12, 0}, {4, 11, 0}, 10, 10, 10, 10, {}},
      {"left of the image", {-9, 1, 0}, {-1.5, 3, 0}, {-5, 5, 0}, 10, 10, 1, 5,
       {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}},
      // Rows -4 to 13 clipped to 0..4, columns to 0..6 (row 0 spans -3.1 to 3.5).
      {"partly outside", {-5, -4, 0}, {12, 4, 0}, {3, 13, 0}, 6, 5, 0, 5,
       {{0, 0, 4}, {1, 0, 6}, {2, 0, 6}, {3, 0, 6}, {4, 0, 6}}},
      {"zero height on a row", {1, 3, 0}, {5, 3, 0}, {8, 3, 0}, 10, 10, 0, 0, {}},
      {"zero height between rows", {1, 3.5, 0}, {5, 3.5, 0}, {8, 3.5, 0}, 10, 10, 0, 0, {}},
      // Flat bottom on row 2: a bottom edge, left to the triangle below it.
      {"flat bottom", {0, 0, 0}, {4, 2, 0}, {0, 2, 0}, 10, 10, 0, 2, {{0, 0, 0}, {1, 0, 2}}},
      // Flat top on row 1: a top edge, covered from 1 up to its right end 5.
      {"flat top", {1, 1, 0}, {5, 1, 0}, {3, 3, 0}, 10, 10, 1, 3, {{1, 1, 5}, {2, 2, 4}}},
      {"corner at infinity", {1, 1, 0}, {kInf, 5, 0}, {3, 8, 0}, 10, 10, 0, 0, {}},
      {"NaN corner", {1, 1, 0}, {4, kNaN, 0}, {3, 8, 0}, 10, 10, 0, 0, {}},
      {"NaN value", {1, 1, 0}, {4, 3, kNaN}, {3, 8, 0}, 10, 10, 0, 0, {}},
      // Far beyond the int range: clamped as doubles.
      {"huge coordinates", {-1e30, -1e30, 0}, {1e30, -1e30, 0}, {0, 1e30, 0}, 4, 3, 0, 3,
       {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriangleScanline scan = scanline(c.a, c.b, c.c, c.width, c.height);
    const std::vector<Span> spans = walk(scan);
    EXPECT_EQ(scan.rowBegin, c.rowBegin);
    EXPECT_EQ(scan.rowEnd, c.rowEnd);
    EXPECT_EQ(spans, c.spans);
  }
}

TEST(TriangleScanline, SetupSortsTheCornersByY) {
  TriangleScanline scan = scanline({5, 2, 20}, {2, 4, 30}, {1.5, 0.5, 10}, 10, 10);
  scan.setup();
  EXPECT_EQ(scan.vertices[0], Eigen::Vector3d(1.5, 0.5, 10));
  EXPECT_EQ(scan.vertices[1], Eigen::Vector3d(5, 2, 20));
  EXPECT_EQ(scan.vertices[2], Eigen::Vector3d(2, 4, 30));
  EXPECT_EQ(scan.row, 1);
  // Corners of equal y are never swapped with each other, but the swap of
  // corners 0 and 2 moves the first of them behind the second.
  TriangleScanline flat = scanline({4, 1, 1}, {0, 1, 2}, {2, 0, 3}, 10, 10);
  flat.setup();
  EXPECT_EQ(flat.vertices[0].z(), 3);
  EXPECT_EQ(flat.vertices[1].z(), 2);
  EXPECT_EQ(flat.vertices[2].z(), 1);
}

TEST(TriangleScanline, ValuesFollowTheTrianglesPlane) {
  // Values 1, 2, 3 at (1.5, 0.5), (5, 2), (2, 4): the plane
  // 1 + (x - 1.5) / 23 + 13 (y - 0.5) / 23.
  TriangleScanline scan = scanline({1.5, 0.5, 1}, {5, 2, 2}, {2, 4, 3}, 10, 10);
  scan.setup();
  auto plane = [](double x, double y) { return 1.0 + (x - 1.5) / 23.0 + 13.0 * (y - 0.5) / 23.0; };
  for (; scan.row < scan.rowEnd; scan.nextRow()) {
    SCOPED_TRACE(scan.row);
    EXPECT_LE(scan.left, scan.right);
    EXPECT_NEAR(scan.leftValue, plane(scan.left, scan.row), 1e-12);
    EXPECT_NEAR(scan.rightValue, plane(scan.right, scan.row), 1e-12);
    // Every column of the span lies between its ends.
    for (int column = scan.spanBegin; column < scan.spanEnd; ++column)
      EXPECT_NEAR(scan.valueAt(column), plane(column, scan.row), 1e-12);
  }
  // Row 2 by hand: left 2 - 1/3.5 with 3 - 4/3.5, right 5 with 2; column 3
  // gets 1 + 1.5/23 + 19.5/23.
  scan.row = 2;
  scan.computeSpan();
  EXPECT_DOUBLE_EQ(scan.left, 2.0 - 1.0 / 3.5);
  EXPECT_DOUBLE_EQ(scan.leftValue, 3.0 - 4.0 / 3.5);
  EXPECT_DOUBLE_EQ(scan.right, 5.0);
  EXPECT_DOUBLE_EQ(scan.rightValue, 2.0);
  EXPECT_NEAR(scan.valueAt(3), 1.0 + 21.0 / 23.0, 1e-12);
}

TEST(TriangleScanline, ZeroWidthSpanTakesItsLeftValue) {
  // Row 0 meets only the top corner (2, 0) of value 7, and covers no column.
  TriangleScanline scan = scanline({1.5, 4, 1}, {5, 2, 2}, {2, 0, 7}, 10, 10);
  scan.setup();
  ASSERT_EQ(scan.row, 0);
  EXPECT_EQ(scan.left, scan.right);
  EXPECT_EQ(scan.spanBegin, scan.spanEnd);
  EXPECT_DOUBLE_EQ(scan.valueAt(1), 7.0);
  EXPECT_DOUBLE_EQ(scan.valueAt(2), 7.0);
}

TEST(TriangleScanline, BandsShareTheRowsOutUnchanged) {
  // The rows of a band are the whole triangle's rows within it, with the
  // same spans: any split of the image gives back the whole walk.
  const Eigen::Vector3d a(1.5, -2.5, 0), b(17.25, 6.5, 0), c(4, 21.75, 0);
  TriangleScanline whole = scanline(a, b, c, 20, 20);
  const std::vector<Span> expected = walk(whole);
  ASSERT_EQ(expected.size(), 20u);
  for (const std::vector<int>& bounds : {std::vector<int>{0, 20}, {0, 1, 2, 20}, {0, 5, 6, 13, 20}, {0, 7, 7, 14, 20}}) {
    SCOPED_TRACE(::testing::PrintToString(bounds));
    std::vector<Span> joined;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
      TriangleScanline band = scanline(a, b, c, 20, 20);
      band.setup(bounds[i], bounds[i + 1]);
      EXPECT_GE(band.rowBegin, bounds[i]);
      EXPECT_LE(band.rowEnd, bounds[i + 1]);
      for (; band.row < band.rowEnd; band.nextRow()) joined.push_back({band.row, band.spanBegin, band.spanEnd});
    }
    EXPECT_EQ(joined, expected);
  }
  // A band the triangle does not reach is empty.
  TriangleScanline band = scanline({1, 1, 0}, {5, 2, 0}, {3, 4, 0}, 20, 20);
  band.setup(10, 15);
  EXPECT_EQ(band.rowBegin, band.rowEnd);
}

TEST(TriangleScanline, TrianglesSharingEdgesCoverEachPixelOnce) {
  // A mesh of squares of `side` pixels from (x0, y0), each cut along one of
  // its diagonals (alternating), its inner corners moved at random by up to
  // `jitter`: horizontal, vertical and diagonal edges through pixel
  // samples, between them and at any slope. Every pixel whose sample lies
  // inside the mesh's rectangle is covered by exactly one triangle, one
  // that holds the sample; none outside it is covered.
  struct Case {
    const char* what;
    double x0, y0, side, jitter;
  };
  const Case cases[] = {
      {"edges on samples", 2, 3, 5, 0},
      {"edges half way between samples", 2.5, 3.5, 5, 0},
      {"edges a third of a pixel off", 2 + 1.0 / 3, 3 - 1.0 / 3, 4.7, 0},
      {"inner corners anywhere", 2.25, 3.75, 6.1, 1.4},
      {"inner corners on samples", 2, 3, 6, 1.4},
  };
  constexpr int kSquares = 6, kSize = 48;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> shift(-c.jitter, c.jitter);
    std::vector<Eigen::Vector3d> corners;
    for (int j = 0; j <= kSquares; ++j)
      for (int i = 0; i <= kSquares; ++i) {
        const bool inner = i > 0 && j > 0 && i < kSquares && j < kSquares;
        double dx = inner ? shift(random) : 0.0, dy = inner ? shift(random) : 0.0;
        if (inner && c.jitter > 0 && std::floor(c.x0) == c.x0) dx = std::round(dx), dy = std::round(dy);
        corners.emplace_back(c.x0 + i * c.side + dx, c.y0 + j * c.side + dy, 0.0);
      }
    std::vector<std::array<Eigen::Vector3d, 3>> triangles;
    for (int j = 0; j < kSquares; ++j)
      for (int i = 0; i < kSquares; ++i) {
        const Eigen::Vector3d& a = corners[size_t(j * (kSquares + 1) + i)];
        const Eigen::Vector3d& b = corners[size_t(j * (kSquares + 1) + i + 1)];
        const Eigen::Vector3d& d = corners[size_t((j + 1) * (kSquares + 1) + i)];
        const Eigen::Vector3d& e = corners[size_t((j + 1) * (kSquares + 1) + i + 1)];
        if ((i + j) % 2 == 0)
          triangles.insert(triangles.end(), {{a, b, e}, {a, e, d}});
        else
          triangles.insert(triangles.end(), {{a, b, d}, {b, e, d}});
      }
    // Whether the sample (x, y) lies in the closed triangle.
    const auto holds = [](const std::array<Eigen::Vector3d, 3>& t, double x, double y) {
      double side[3];
      for (int k = 0; k < 3; ++k) {
        const Eigen::Vector3d& p = t[size_t(k)];
        const Eigen::Vector3d& q = t[size_t((k + 1) % 3)];
        side[k] = (q.x() - p.x()) * (y - p.y()) - (q.y() - p.y()) * (x - p.x());
      }
      const double tolerance = 1e-9;
      return (side[0] >= -tolerance && side[1] >= -tolerance && side[2] >= -tolerance) ||
             (side[0] <= tolerance && side[1] <= tolerance && side[2] <= tolerance);
    };
    for (const auto& t : triangles)  // none folded over: the triangles do not overlap
      ASSERT_GT((t[1].x() - t[0].x()) * (t[2].y() - t[0].y()) - (t[1].y() - t[0].y()) * (t[2].x() - t[0].x()), 0.0);
    std::vector<int> cover(kSize * kSize, 0);
    int outsideTheTriangle = 0;
    for (const auto& t : triangles) {
      TriangleScanline scan = scanline(t[0], t[1], t[2], kSize, kSize);
      scan.setup();
      for (; scan.row < scan.rowEnd; scan.nextRow())
        for (int column = scan.spanBegin; column < scan.spanEnd; ++column) {
          ++cover[size_t(scan.row * kSize + column)];
          if (!holds(t, column, scan.row)) ++outsideTheTriangle;
        }
    }
    const double x1 = c.x0 + kSquares * c.side, y1 = c.y0 + kSquares * c.side;
    int uncovered = 0, twice = 0, outsideTheMesh = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const int n = cover[size_t(y * kSize + x)];
        const bool inside = x > c.x0 && x < x1 && y > c.y0 && y < y1;
        const bool onRim = !inside && x >= c.x0 && x <= x1 && y >= c.y0 && y <= y1;
        if (inside && n == 0) ++uncovered;
        if (n > 1) ++twice;
        if (!inside && !onRim && n > 0) ++outsideTheMesh;
      }
    EXPECT_EQ(uncovered, 0);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(outsideTheTriangle, 0);
    EXPECT_EQ(outsideTheMesh, 0);
  }
}

TEST(TriangleScanline, SpansWithoutValuesAreTheSame) {
  // Walking rows and spans only gives the rows, spans and edges of the full
  // walk, and leaves the values alone.
  struct Case {
    Eigen::Vector3d a, b, c;
  };
  const Case cases[] = {
      {{1.5, -2.5, 3}, {17.25, 6.5, -1}, {4, 21.75, 8}},
      {{2, 2, 1}, {9, 2, 2}, {5, 7, 3}},          // flat top edge
      {{0.5, 0.25, 1}, {3.75, 9.5, 1}, {-4, 9.5, 1}},  // flat bottom edge, partly left of the image
      {{6, 1, 0}, {6.2, 12, 0}, {5.9, 18, 0}},    // thin sliver
  };
  for (const Case& c : cases) {
    TriangleScanline full = scanline(c.a, c.b, c.c, 20, 20);
    TriangleScanline spansOnly = scanline(c.a, c.b, c.c, 20, 20);
    spansOnly.interpolatesValues = false;
    spansOnly.leftValue = spansOnly.rightValue = -7.0;
    const std::vector<Span> expected = walk(full);
    EXPECT_FALSE(expected.empty());
    full.setup();
    spansOnly.setup();
    for (; full.row < full.rowEnd; full.nextRow(), spansOnly.nextRow()) {
      ASSERT_EQ(spansOnly.row, full.row);
      EXPECT_EQ(spansOnly.spanBegin, full.spanBegin);
      EXPECT_EQ(spansOnly.spanEnd, full.spanEnd);
      EXPECT_EQ(spansOnly.left, full.left);
      EXPECT_EQ(spansOnly.right, full.right);
      EXPECT_EQ(spansOnly.leftValue, -7.0);
      EXPECT_EQ(spansOnly.rightValue, -7.0);
    }
    EXPECT_EQ(spansOnly.rowEnd, full.rowEnd);
  }
}
