/*
 * Tests for loading height grids into HeightMat, for its bilinear getHeight lookup, and for
 * GeoidHeightMat, which wraps such a grid. Each test writes grid text into the fixture's temporary
 * folder and loads it with -2000 as the no-data fill. A grid file holds a line with the row and
 * column counts, then a line with y0, x0 and the row and column spacings in arc-minutes, then the
 * values row by row. The tests check the parsed fields, interpolated values, refusals outside the
 * grid and the logged messages.
 */
#include "georef/HeightMat.h"

#include "core/testing/LogCapture.h"
#include "georef/GeoidHeightMat.h"
#include "georef/tests/GeoidTestGrid.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace {

class HeightMatFiles : public ::testing::Test {
 protected:
  // Writes text to a file with the given name in the temporary folder. The unnamed ofstream is
  // destroyed at the end of the statement, so the file is flushed and closed before the returned
  // path is loaded.
  std::filesystem::path write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = folder() / name;
    std::ofstream(path) << text;
    return path;
  }
  // QTemporaryDir removes the folder with its files when the fixture is destroyed, so tests can
  // reuse file names.
  std::filesystem::path folder() const { return dir_.path().toStdString(); }

 private:
  QTemporaryDir dir_;
};

TEST_F(HeightMatFiles, ReadsHeaderAndSpacingInArcMinutes) {
  HeightMat grid;
  LogCapture log;
  // Header "-40 173 1.5 3" gives y0 -40 and x0 173. The spacings are 1.5 and 3 arc-minutes, which
  // are 0.025 and 0.05 degrees.
  ASSERT_TRUE(grid.load(write("g.sid", "2 3\n-40 173 1.5 3\n1 2 3\n4 5 6\n"), -2000));
  EXPECT_TRUE(log.containsPart("INFO - Reading \""));
  EXPECT_EQ(grid.rows(), 2);
  EXPECT_EQ(grid.cols(), 3);
  // The row step is stored as a negative number, so rows run south from y0.
  EXPECT_DOUBLE_EQ(grid.dy, -0.025);
  EXPECT_DOUBLE_EQ(grid.dx, 0.05);
  EXPECT_EQ(grid.x0, 173);
  EXPECT_EQ(grid.y0, -40);
  // Heights are stored row by row: row 1, column 2 is the sixth value.
  EXPECT_EQ(grid.heights.at<double>(1, 2), 6);
}

TEST_F(HeightMatFiles, InterpolatesBilinearlyAndTreatsLastRowAndColumnAsOutside) {
  HeightMat grid;
  ASSERT_TRUE(grid.load(writeTestSidGrid(folder()), -2000));  // value 10 + row + 2 column, steps 0.5
  struct Case { double x, y; bool inside; double value; };
  // With 0.5 degree steps, (173.25, -40.25) lies half-way along both axes, giving 10 + 0.5 + 2 *
  // 0.5 = 11.5. For (174.4, -41.4), the row and the column are both at 1.4 / 0.5 = 2.8. A point
  // needs a following node on both axes, so the last column (175) and the last row (-41.5) count
  // as outside. NaN fails every range comparison.
  const Case cases[] = {
      {173.0, -40.0, true, 10.0},     // first node: weights (1, 0)
      {173.25, -40.0, true, 11.0},
      {173.25, -40.25, true, 11.5},
      {174.4, -41.4, true, 10 + 2.8 + 2 * 2.8},
      {175.0, -40.5, false, 0},       // on the last column
      {174.0, -41.5, false, 0},       // on the last row
      {172.99, -40.5, false, 0},
      {173.5, -39.99, false, 0},
      {std::nan(""), -40.5, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
    // The -1 sentinel shows that getHeight leaves its output untouched when it returns false.
    double value = -1;
    ASSERT_EQ(grid.getHeight(c.x, c.y, value), c.inside);
    if (c.inside) EXPECT_NEAR(value, c.value, 1e-12);
    else EXPECT_EQ(value, -1);
  }
}

// A grid of one row or one column has no next node on one axis, so even its own node at (0, 0) is
// refused. The spacing of 60 arc-minutes is one degree.
TEST_F(HeightMatFiles, OneRowOrColumnIsOutsideEverywhere) {
  for (const char* text : {"1 3\n0 0 60 60\n1 2 3\n", "3 1\n0 0 60 60\n1\n2\n3\n"}) {
    HeightMat grid;
    ASSERT_TRUE(grid.load(write("one.sid", text), -2000));
    double value = 0;
    EXPECT_FALSE(grid.getHeight(0, 0, value));
    EXPECT_FALSE(grid.getHeight(0.5, -0.5, value));
  }
}

TEST_F(HeightMatFiles, ShortFileKeepsNoDataAndBadHeadersAreRefused) {
  HeightMat grid;
  // Only 3 values for 4 cells: the load still succeeds, and the unread cell keeps the no-data
  // fill.
  ASSERT_TRUE(grid.load(write("short.sid", "2 2\n0 0 60 60\n1 2 3\n"), -2000));
  EXPECT_EQ(grid.heights.at<double>(1, 1), -2000);

  struct Case { const char* text; };
  const Case bad[] = {
      {"2 2\n0 0 60\n"},                       // header cut short
      {"-2 2\n0 0 60 60\n"},                   // negative count
      {"100000 100000\n0 0 60 60\n1 2 3 4\n"}, // more values than the file can hold
      {"x 2\n0 0 60 60\n"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.text);
    // Each bad file is loaded into a copy of a good grid, to show that a failed load keeps the
    // earlier content.
    HeightMat kept = grid;
    LogCapture log;
    EXPECT_FALSE(kept.load(write("bad.sid", c.text), -2000));
    EXPECT_TRUE(log.containsPart("ERROR - "));
    EXPECT_EQ(kept.rows(), 2);  // the loaded grid stays
  }
  EXPECT_FALSE(grid.load(folder() / "missing.sid", -2000));
}

TEST_F(HeightMatFiles, GeoidModelReadsSidGridsOnly) {
  // The upper-case ".SID" extension is accepted, so the file-type check ignores case.
  const std::filesystem::path upper = writeTestSidGrid(folder(), "upper.SID");
  LogCapture log;
  const GeoidHeightMat model(upper);
  EXPECT_TRUE(log.contains(QString("INFO - Loaded geoid model: \"%1\"").arg(QString::fromStdString(upper.string()))));
  double n = 0;
  // This overload takes latitude then longitude. The vector overload below takes longitude,
  // latitude and an ignored height.
  ASSERT_TRUE(model.getGeoidHeight(-40.25, 173.25, n));  // latitude first
  EXPECT_NEAR(n, 11.5, 1e-12);
  ASSERT_TRUE(model.getGeoidHeight(Eigen::Vector3d(173.25, -40.25, 99.0), n));  // (lon, lat, unused)
  EXPECT_NEAR(n, 11.5, 1e-12);

  const std::filesystem::path text = write("a&\"b.txt", "2 2\n0 0 60 60\n1 2 3 4\n");
  const GeoidHeightMat wrongType(text);
  // The expected text fixes how the log quotes a path that holds & and " characters.
  EXPECT_TRUE(log.contains(QString("ERROR - Unknown file type: \"%1/a&&&\"b.txt\"")
                               .arg(QString::fromStdString(folder().string()))));
  EXPECT_FALSE(wrongType.getGeoidHeight(0.5, 0.5, n));

  // A model whose file could not be loaded logs an error and answers false for every lookup.
  const GeoidHeightMat missing(folder() / "missing.sid");
  EXPECT_TRUE(log.containsPart("ERROR - Can not load file\""));
  EXPECT_FALSE(missing.getGeoidHeight(-40.25, 173.25, n));
}

}  // namespace
