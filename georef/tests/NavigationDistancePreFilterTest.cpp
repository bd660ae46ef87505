/*
 * Checks NavigationDistancePreFilter, which uses a NavigationLogGps to decide whether two photos
 * may be matched. A pair is allowed when its horizontal distance is strictly below a threshold, or
 * when either photo has no position. The threshold comes from the first parameter and is 100 when
 * there are none, and it is logged on construction. The tests also check that accept is symmetric,
 * that a clone works after the log and the original are gone, and that an empty log gives an empty
 * table.
 */
#include "georef/NavigationDistancePreFilter.h"

#include "core/testing/LogCapture.h"
#include "georef/NavigationLogGps.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A log holding only positions, with no names and no errors.
NavigationLogGps logOf(const std::vector<Eigen::Vector3d>& positions) {
  NavigationLogGps log;
  for (const Eigen::Vector3d& p : positions) log.addEntry(p, BPath(), unsetPositionError);
  return log;
}

TEST(NavigationDistancePreFilter, AllowsPairsStrictlyCloserThanTheThresholdHorizontally) {
  // Photo 0 at (1000, 2000); the others at horizontal distances 100 (exactly
  // the threshold), just under 100, 50 with a 900 m height difference, and
  // without a position.
  const NavigationLogGps log = logOf({{1000, 2000, 100},
                                      {1060, 2080, 100},
                                      {1099.999, 2000, 100},
                                      {1030, 2040, 1000},
                                      invalidPosition,
                                      invalidPosition});
  // Threshold 100.
  const NavigationDistancePreFilter filter(log, {100.0});
  struct Case { size_t a, b; bool allowed; };
  const Case cases[] = {
      {0, 1, false},  // exactly at the threshold
      {0, 2, true},   // slightly closer
      {0, 3, true},   // heights ignored
      {0, 4, true},   // missing position: always allowed
      {4, 5, true},   // both missing
      {4, 4, true},
      {1, 2, true},   // (1060, 2080) to (1099.999, 2000): 89.4
      {0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "-" << c.b);
    EXPECT_EQ(filter.accept(c.a, c.b), c.allowed);
    EXPECT_EQ(filter.accept(c.b, c.a), c.allowed);  // symmetric
  }
}

// Extra parameters are ignored. A threshold of 0 or below refuses even a photo paired with itself,
// because 0 is not below it, but a missing position is still allowed.
TEST(NavigationDistancePreFilter, TakesTheThresholdFromTheFirstParameter) {
  const NavigationLogGps log = logOf({{0, 0, 1}, {150, 0, 1}, {0, 99, 1}, invalidPosition});
  struct Case { std::vector<double> parameters; const char* logLine; bool allow01, allow02, allow11, allow13; };
  const Case cases[] = {
      {{}, "INFO - Creating navigation distance pre-filter with threshold 100", false, true, true, true},
      {{250, 7}, "INFO - Creating navigation distance pre-filter with threshold 250", true, true, true, true},
      {{0}, "INFO - Creating navigation distance pre-filter with threshold 0", false, false, false, true},
      {{-5}, "INFO - Creating navigation distance pre-filter with threshold -5", false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logLine);
    LogCapture capture;
    const NavigationDistancePreFilter filter(log, c.parameters);
    EXPECT_TRUE(capture.contains(c.logLine));
    EXPECT_EQ(filter.accept(0, 1), c.allow01);
    EXPECT_EQ(filter.accept(0, 2), c.allow02);
    EXPECT_EQ(filter.accept(1, 1), c.allow11);  // a photo with itself
    EXPECT_EQ(filter.accept(1, 3), c.allow13);  // missing position
  }
}

TEST(NavigationDistancePreFilter, CloneKeepsTheTableWithoutTheLog) {
  std::unique_ptr<MatchPreFilter> copy;
  {
    // More than one 64-bit word per row.
    std::vector<Eigen::Vector3d> positions;
    // x = 1, 11, 21, ..., so neighbours are 10 m apart; with threshold 25 two steps (20 m) pass
    // and three steps (30 m) fail.
    for (int i = 0; i < 130; ++i) positions.emplace_back(10.0 * i + 1, 5, 0);
    const NavigationLogGps log = logOf(positions);
    const NavigationDistancePreFilter filter(log, {25.0});
    // The clone is taken inside the block, so the log and the filter are destroyed before the copy
    // is used; the copy must carry its own table.
    copy.reset(filter.clone());
  }
  EXPECT_TRUE(copy->accept(0, 2));
  EXPECT_FALSE(copy->accept(0, 3));
  // Photos 127 and 129 are 20 m apart, in the last word of the row; 129 and 64 are far apart; 65
  // and 64 are neighbours on either side of the 64th column.
  EXPECT_TRUE(copy->accept(127, 129));
  EXPECT_FALSE(copy->accept(129, 64));
  EXPECT_TRUE(copy->accept(65, 64));
}

TEST(NavigationDistancePreFilter, EmptyLogGivesAnEmptyTable) {
  // A default-constructed log has no entries, so the table has no photos.
  const NavigationDistancePreFilter filter(NavigationLogGps(), {});
  EXPECT_EQ(filter.photoCount(), 0u);
}

}  // namespace
