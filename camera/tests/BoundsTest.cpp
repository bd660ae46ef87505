#include "camera/Bounds.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(Bounds, PrintsCornersWithTwelveDigits) {
  struct Case {
    Bounds bounds;
    const char* text;
  };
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
  bounds.extend(2, 1);
  bounds.extend(7, 0);
  EXPECT_EQ(bounds.minX, 2);
  EXPECT_EQ(bounds.maxX, 7);
  EXPECT_EQ(bounds.minY, -3);
  EXPECT_EQ(bounds.maxY, 1);
}
