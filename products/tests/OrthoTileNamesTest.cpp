// The tile names: a corner's text and the decimals a tile size needs.

#include "products/OrthoTileNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(OrthoTileNames, TheDecimalsFollowTheTileSize) {
  const struct {
    double tileSize;
    int decimals;
  } cases[] = {
      {819.2, 0},  {100, 0},    {1, 0},        {1.5, 0},
      {0.5, 1},    {0.3, 1},    {0.1 * 3, 1},  // 0.30000000000000004
      {0.25, 2},   {0.125, 3},  {0.999, 3},    {8192 * 0.0001, 4},  // 0.8192000000000001
      {1.0 / 3, 2},                           // no short decimal form: a tenth of a tile a step
      {0.0123456789123456, 3},                // the same
      {1e-15, kMaxOrthoTileDecimals},         // as fine as names go
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tileSize);
    EXPECT_EQ(orthoTileCornerDecimals(c.tileSize), c.decimals);
  }
}

TEST(OrthoTileNames, CornerTexts) {
  const struct {
    double corner;
    int decimals;
    const char* text;
  } cases[] = {
      {819.2, 0, "0000819"},
      {-12.5, 0, "-000012"},
      {-0.5, 0, "0000000"},  // the whole-number part, truncated toward zero
      {0, 0, "0000000"},
      {-12345678, 0, "-12345678"},
      {3e9, 0, "3000000000"},  // beyond an int
      {0.5, 1, "0000000.5"},
      {-0.5, 1, "-000000.5"},
      {-1.5, 1, "-000001.5"},
      {-0.04, 1, "0000000.0"},  // rounded: no "-0"
      {0.1 * 7, 1, "0000000.7"},  // 0.7000000000000001
      {0.69999999999, 1, "0000000.7"},
      {5188170.25, 2, "5188170.25"},
      {-0.05, 2, "-000000.05"},
      {std::nan(""), 0, ""},
      {std::numeric_limits<double>::infinity(), 1, ""},
      {1e300, 0, ""},
      {1e9, kMaxOrthoTileDecimals, ""},  // beyond what the last decimal can count
      {1, -1, ""},
      {1, kMaxOrthoTileDecimals + 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.corner);
    SCOPED_TRACE(c.decimals);
    EXPECT_EQ(orthoTileCornerText(c.corner, c.decimals), c.text);
  }
  EXPECT_EQ(orthoTileName(-0.5, 1.5, 1), "-000000.5_0000001.5");
  EXPECT_EQ(orthoTileName(819.2, 0, 0), "0000819_0000000");
  EXPECT_EQ(orthoTileName(0, std::nan(""), 0), "");
}
