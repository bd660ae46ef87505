#include "camera/DelaunayTriangulation.h"

#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

namespace {

using Points2d = std::vector<Eigen::Vector2d>;

// Twice the signed area: positive for counter-clockwise corners (y up).
double orientation(const Points2d& points, const IndexTriangle& t) {
  // Cross product of the edges from the first corner. For (0,0),(1,0),(0,1): ab=(1,0), ac=(0,1),
  // giving 1*1 - 0*0 = 1.
  const Eigen::Vector2d ab = points[t[1]] - points[t[0]];
  const Eigen::Vector2d ac = points[t[2]] - points[t[0]];
  return ab.x() * ac.y() - ab.y() * ac.x();
}

// Whether `p` lies strictly inside the circle through the triangle's corners
// (with a relative tolerance for points on the circle).
bool insideCircumcircle(const Points2d& points, const IndexTriangle& t, const Eigen::Vector2d& p) {
  Eigen::Vector2d a = points[t[0]] - p, b = points[t[1]] - p, c = points[t[2]] - p;
  // The in-circle determinant below is positive for inside points only when the corners run
  // counter-clockwise. Stored triangles are clockwise, so without this swap every inside point
  // would read as outside.
  if (orientation(points, t) < 0) std::swap(b, c);
  // The three corners are moved so that `p` sits at the origin, which reduces the usual 4x4
  // in-circle determinant to this 3x3 expansion.
  const double det = (a.squaredNorm()) * (b.x() * c.y() - b.y() * c.x()) -
                     (b.squaredNorm()) * (a.x() * c.y() - a.y() * c.x()) +
                     (c.squaredNorm()) * (a.x() * b.y() - a.y() * b.x());
  // The bound is a fixed amount on the determinant, not scaled to the coordinates. Points exactly
  // on the circle, such as the fourth corner of a square (determinant 0), therefore do not count
  // as inside.
  return det > 1e-9;
}

// Distinct corner indices over all triangles, used to check that every input point appears
// somewhere.
std::set<int32_t> cornersUsed(const std::vector<IndexTriangle>& triangles) {
  std::set<int32_t> used;
  for (const IndexTriangle& t : triangles) used.insert(t.begin(), t.end());
  return used;
}

class Delaunay : public TempFolderTest {
 protected:
  // A stand-in for qdelaunay that swallows its input and prints `output`.
  std::string fakeProgram(const std::string& output) {
    const BPath script = path("fake-qdelaunay-" + std::to_string(++fakeCount_) + ".sh");
    std::ofstream(script) << "#!/bin/sh\ncat > /dev/null\nprintf '%b' '" << output << "'\n";
    // Without the execute bit the run would fail as if the program were missing.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script.string();
  }
  // The work folder, which every run must leave as it found it.
  BPath work() {
    // Created on demand so that workIsEmpty has a folder to inspect.
    std::filesystem::create_directories(path("work"));
    return path("work");
  }
  // std::filesystem::is_empty throws for a missing path, so work() must have been called first, as
  // every test does.
  bool workIsEmpty() { return std::filesystem::is_empty(path("work")); }

 private:
  int fakeCount_ = 0;
};

// Runs the real program twice: once through runDelaunayProgram for the raw printed order, once
// through delaunayTriangulate for the stored order.
TEST_F(Delaunay, ThreePointsGiveOneTriangleStoredAgainstThePrintedWinding) {
  const Points2d points{{0, 0}, {1, 0}, {0, 1}};
  std::vector<IndexTriangle> printed, stored;
  ASSERT_TRUE(runDelaunayProgram(work(), points, printed));
  ASSERT_TRUE(delaunayTriangulate(work(), points, stored));
  ASSERT_EQ(printed.size(), 1u);
  ASSERT_EQ(stored.size(), 1u);
  // For example, printed {0,1,2} must be stored as {0,2,1}.
  EXPECT_EQ(stored[0], (IndexTriangle{printed[0][0], printed[0][2], printed[0][1]}));
  EXPECT_EQ(cornersUsed(stored), (std::set<int32_t>{0, 1, 2}));
  // With these corners the printed triangle has orientation +1 and the stored one -1.
  EXPECT_GT(orientation(points, printed[0]), 0);
  EXPECT_LT(orientation(points, stored[0]), 0);
  EXPECT_TRUE(workIsEmpty());
}

TEST_F(Delaunay, PrintedTriangleZeroOneTwoIsStoredAsZeroTwoOne) {
  std::vector<IndexTriangle> triangles{{7, 7, 7}};
  ASSERT_TRUE(delaunayTriangulate(work(), {{0, 0}, {1, 0}, {0, 1}}, triangles, fakeProgram("1\\n0 1 2\\n")));
  EXPECT_EQ(triangles, (std::vector<IndexTriangle>{{0, 2, 1}}));
}

TEST_F(Delaunay, SquareCornersGiveTwoTrianglesSharingADiagonal) {
  const Points2d points{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::vector<IndexTriangle> triangles;
  ASSERT_TRUE(delaunayTriangulate(work(), points, triangles));
  ASSERT_EQ(triangles.size(), 2u);
  EXPECT_EQ(cornersUsed(triangles), (std::set<int32_t>{0, 1, 2, 3}));
  // A unit square splits into two triangles of area 0.5, each with a doubled area of magnitude 1,
  // so the sum is 2 whichever diagonal is chosen. The four corners lie on one circle, so either
  // diagonal is valid.
  EXPECT_NEAR(std::abs(orientation(points, triangles[0])) + std::abs(orientation(points, triangles[1])), 2.0, 1e-12);
}

TEST_F(Delaunay, RandomPointsHaveEmptyCircumcircles) {
  // The fixed seed makes the 300 points, drawn from [-50, 50) on both axes, the same on every run.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> coordinate(-50, 50);
  Points2d points(300);
  for (Eigen::Vector2d& p : points) {
    const double x = coordinate(random);
    const double y = coordinate(random);
    p = {x, y};
  }
  std::vector<IndexTriangle> triangles;
  ASSERT_TRUE(delaunayTriangulate(work(), points, triangles));
  EXPECT_EQ(cornersUsed(triangles).size(), points.size());
  double area = 0;
  for (const IndexTriangle& t : triangles) {
    EXPECT_LT(orientation(points, t), 0);  // every stored triangle clockwise
    // Half the absolute doubled area is the triangle's area. The total must stay inside the 100 x
    // 100 box the points come from.
    area += std::abs(orientation(points, t)) / 2;
    for (size_t i = 0; i < points.size(); ++i) {
      // A triangle's own corners lie on its circumcircle and are skipped.
      if (int32_t(i) == t[0] || int32_t(i) == t[1] || int32_t(i) == t[2]) continue;
      // ASSERT stops at the first violation instead of reporting thousands.
      ASSERT_FALSE(insideCircumcircle(points, t, points[i])) << "point " << i;
    }
  }
  EXPECT_LT(area, 100.0 * 100.0);
  EXPECT_TRUE(workIsEmpty());
}

TEST_F(Delaunay, PointsMillimetresApartInMapCoordinatesStayDistinct) {
  // At six significant digits all four corners would print as one point.
  const Points2d points{{500000.000, 6000000.000}, {500000.010, 6000000.000}, {500000.010, 6000000.010},
                      {500000.000, 6000000.010}};
  std::vector<IndexTriangle> triangles;
  // Two triangles with four distinct corners show that the points reached the program still apart.
  ASSERT_TRUE(delaunayTriangulate(work(), points, triangles));
  EXPECT_EQ(triangles.size(), 2u);
  EXPECT_EQ(cornersUsed(triangles).size(), 4u);
}

TEST_F(Delaunay, FolderWithBlanksAndQuotesWorksAndIsCreated) {
  // Blanks, both quote kinds, $(...) and a semicolon would all be misread if the path went through
  // a shell unquoted. "new sub" does not exist yet, so the call must create it.
  const BPath folder = path("a b \"c\" 'd' $(x); e") / "new sub";
  std::vector<IndexTriangle> triangles;
  ASSERT_TRUE(delaunayTriangulate(folder, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, triangles));
  EXPECT_EQ(triangles.size(), 2u);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(Delaunay, FailuresGiveFalseAnEmptyListAndTheirMessage) {
  struct Case {
    const char* name;
    Points2d points;
    std::string program;  // empty: the real qdelaunay
    QString message;
  };
  // Missing programs, too few points and collinear points all surface as this same program-failure
  // warning.
  const QString programFailed = "WARN - Could not file \"";
  const std::vector<Case> cases{
      {"missing program", {{0, 0}, {1, 0}, {0, 1}}, path("no such qdelaunay").string(), programFailed},
      {"two points", {{0, 0}, {1, 0}}, "", programFailed},
      {"points on a line", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, "", programFailed},
      {"no points", {}, "", programFailed},
      {"empty output", {{0, 0}, {1, 0}, {0, 1}}, fakeProgram(""), "no valid triangle count"},
      {"negative count", {{0, 0}, {1, 0}, {0, 1}}, fakeProgram("-1\\n"), "no valid triangle count"},
      {"count beyond the file", {{0, 0}, {1, 0}, {0, 1}}, fakeProgram("1000\\n0 1 2\\n"), "no valid triangle count"},
      {"index out of range", {{0, 0}, {1, 0}, {0, 1}}, fakeProgram("1\\n0 1 3\\n"), "has no valid point index"},
      {"truncated triangle", {{0, 0}, {1, 0}, {0, 1}}, fakeProgram("1\\n0 1\\n"), "has no valid point index"},
      {"not a number", {{0, 0}, {1, 0}, {0, 1}}, fakeProgram("1\\n0 x 2\\n"), "has no valid point index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // The preset entry shows that a failure clears the list rather than leaving old content in it.
    std::vector<IndexTriangle> triangles{{1, 2, 3}};
    // An empty program string selects the overload that runs the real qdelaunay.
    const bool ok = c.program.empty() ? delaunayTriangulate(work(), c.points, triangles)
                                      : delaunayTriangulate(work(), c.points, triangles, c.program);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(triangles.empty());
    EXPECT_TRUE(log.containsPart(c.message)) << log.lines().join("\n").toStdString();
    EXPECT_TRUE(workIsEmpty());
  }
  // Checks the full warning line, which names the program path in double quotes.
  LogCapture log;
  std::vector<IndexTriangle> triangles;
  delaunayTriangulate(work(), {{0, 0}, {1, 0}, {0, 1}}, triangles, path("no such qdelaunay").string());
  EXPECT_TRUE(log.contains("WARN - Could not file \"" + QString::fromStdString(path("no such qdelaunay").string()) +
                           "\""));
}

TEST_F(Delaunay, CountOfZeroGivesNoTriangles) {
  std::vector<IndexTriangle> triangles{{1, 2, 3}};
  // A count of 0 is a valid answer and gives success with an empty list, unlike empty output,
  // which has no count at all.
  ASSERT_TRUE(delaunayTriangulate(work(), {{0, 0}, {1, 0}, {0, 1}}, triangles, fakeProgram("0\\n")));
  EXPECT_TRUE(triangles.empty());
  EXPECT_TRUE(workIsEmpty());
}

TEST_F(Delaunay, PointsFileHoldsEveryPointAtFullPrecisionWithCrLf) {
  // A stand-in that keeps what it was given.
  const BPath copy = path("given.txt");
  const BPath script = path("copying-qdelaunay.sh");
  std::ofstream(script) << "#!/bin/sh\ncat > '" << copy.string() << "'\necho 0\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::vector<IndexTriangle> triangles;
  ASSERT_TRUE(delaunayTriangulate(work(), {{0.1, -2.5}, {1e6 + 0.001, 3}, {0, 1}}, triangles, script.string()));
  // The expected text pins every character: a header of 2 and the point count 3, one line per
  // point, CRLF line ends, and 0.1 written with enough digits to read back the same double.
  EXPECT_EQ(readFileText(copy), "2 3\r\n0.10000000000000001 -2.5\r\n1000000.001 3\r\n0 1\r\n");
}

// The XY variant takes an osg vertex array plus a list of selected indices. It triangulates their
// x and y and appends triangles given in vertex indices.
TEST_F(Delaunay, SelectedVerticesMapBackToTheirIndices) {
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  // Only vertices 10, 20 and 30 matter, and they are reset below to (0,0), (4,0) and (0,3). The z
  // values play no part.
  for (int i = 0; i < 40; ++i) vertices->push_back(osg::Vec3(float(i), float(i % 7), 5));
  (*vertices)[10].set(0, 0, 1);
  (*vertices)[20].set(4, 0, 2);
  (*vertices)[30].set(0, 3, 3);
  LogCapture log;
  std::vector<IndexTriangle> triangles{{7, 8, 9}};
  // The printed 0 1 2 refer to positions in the selection {10,20,30} and are mapped back to those
  // vertex indices. Unlike delaunayTriangulate, no corners are swapped and the earlier entry
  // stays.
  ASSERT_TRUE(delaunayTriangulateXY(work(), vertices.get(), {10, 20, 30}, triangles, fakeProgram("1\\n0 1 2\\n")));
  EXPECT_EQ(triangles, (std::vector<IndexTriangle>{{7, 8, 9}, {10, 20, 30}}));  // appended, in the printed order
  EXPECT_TRUE(log.containsPart("INFO - Using temp path: "));
  EXPECT_TRUE(workIsEmpty());

  // The real program: one upward triangle of the three.
  std::vector<IndexTriangle> real;
  // The selection order is shuffled, and the program picks its own winding, so only the set of
  // corners is compared.
  ASSERT_TRUE(delaunayTriangulateXY(work(), vertices.get(), {30, 10, 20}, real));
  ASSERT_EQ(real.size(), 1u);
  EXPECT_EQ(std::set<int32_t>(real[0].begin(), real[0].end()), (std::set<int32_t>{10, 20, 30}));

  // An index outside the vertices, or no vertices: nothing run, nothing added.
  std::vector<IndexTriangle> none;
  // Index 40 is one past the last of the 40 vertices.
  EXPECT_FALSE(delaunayTriangulateXY(work(), vertices.get(), {10, 20, 40}, none, fakeProgram("1\\n0 1 2\\n")));
  EXPECT_FALSE(delaunayTriangulateXY(work(), nullptr, {10, 20, 30}, none));
  EXPECT_TRUE(none.empty());
}

TEST_F(Delaunay, SelectedTrianglesFileFaultsAddNothing) {
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  for (int i = 0; i < 3; ++i) vertices->push_back(osg::Vec3(float(i), float(i * i), 0));
  // The outputs are a second triangle cut short, index 3 with only three points selected, a
  // negative index and a non-numeric count. The kept entry shows that nothing is appended unless
  // the whole output parses.
  for (const char* output : {"2\\n0 1 2\\n0 1\\n", "1\\n0 1 3\\n", "1\\n0 -1 2\\n", "x\\n"}) {
    SCOPED_TRACE(output);
    std::vector<IndexTriangle> triangles{{0, 1, 2}};
    EXPECT_FALSE(delaunayTriangulateXY(work(), vertices.get(), {0, 1, 2}, triangles, fakeProgram(output)));
    EXPECT_EQ(triangles.size(), 1u);
  }
}

}  // namespace
