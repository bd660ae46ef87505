/*
 * Tests Bounds: its stream output, its growth by points, and the open-overlap intersection rules,
 * each driven by a table of cases.
 */
#include "camera/Bounds.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(Bounds, PrintsCornersWithTwelveDigits) {
  struct Case {
    Bounds bounds;
    const char* text;
  };
  // Twelve significant digits: 1234567.123456789 keeps five decimals as 1234567.12346, and 4e-7
  // switches to exponent form with a two-digit exponent.
  const Case cases[] = {
      {Bounds{}, "(0, 0 - 0, 0)"},
      {Bounds{1000, 2000, 1050, 2025, true}, "(1000, 2000 - 1050, 2025)"},
      {Bounds{1234567.123456789, -0.5, 1234567.5, 4e-7, true}, "(1234567.12346, -0.5 - 1234567.5, 4e-07)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ostringstream os;
    os << c.bounds;
    EXPECT_EQ(os.str(), c.text);
    EXPECT_EQ(os.precision(), 12);  // the precision stays set
  }
}

TEST(Bounds, FirstPointMakesItValid) {
  Bounds bounds;
  EXPECT_FALSE(bounds.valid);
  bounds.extend(5, -3);  // not widened from the empty (0, 0) corners
  EXPECT_TRUE(bounds.valid);
  EXPECT_EQ(bounds.minX, 5);
  EXPECT_EQ(bounds.maxX, 5);
  EXPECT_EQ(bounds.minY, -3);
  EXPECT_EQ(bounds.maxY, -3);
  // Later points widen only the sides they pass: 2 lowers minX, 7 raises maxX, 1 raises maxY.
  bounds.extend(2, 1);
  bounds.extend(7, 0);
  EXPECT_EQ(bounds.minX, 2);
  EXPECT_EQ(bounds.maxX, 7);
  EXPECT_EQ(bounds.minY, -3);
  EXPECT_EQ(bounds.maxY, 1);
}

// Open overlap: edges that touch do not intersect; an invalid bounds
// always "intersects", and its intersection is empty.
TEST(Bounds, IntersectsAndIntersection) {
  const Bounds a{0, 0, 10, 10, true};
  struct Case {
    const char* name;
    Bounds other;
    bool intersects;
    Bounds common;
  };
  // The beyond cases leave a gap of one unit, unlike the touching ones.
  const Case cases[] = {
      {"overlapping", {5, -5, 15, 5, true}, true, {5, 0, 10, 5, true}},
      {"inside", {2, 3, 4, 5, true}, true, {2, 3, 4, 5, true}},
      {"touching east edge", {10, 0, 20, 10, true}, false, {}},
      {"touching south edge", {0, -10, 10, 0, true}, false, {}},
      {"beyond north", {0, 11, 10, 20, true}, false, {}},
      {"beyond west", {-9, 0, -1, 10, true}, false, {}},
      {"invalid", {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both directions are checked; a disjoint pair expects the default Bounds, invalid with zero
    // corners.
    EXPECT_EQ(a.intersects(c.other), c.intersects);
    EXPECT_EQ(c.other.intersects(a), c.intersects);
    const Bounds common = a.intersection(c.other);
    EXPECT_EQ(common.valid, c.common.valid);
    EXPECT_EQ(common.minX, c.common.minX);
    EXPECT_EQ(common.minY, c.common.minY);
    EXPECT_EQ(common.maxX, c.common.maxX);
    EXPECT_EQ(common.maxY, c.common.maxY);
  }
}
