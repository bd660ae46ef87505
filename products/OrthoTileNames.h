#pragma once
// The names of the ortho tiles: "<x>_<y>" after the tile's south-west corner
// (map coordinates), each coordinate with zeros on the left to 7 characters
// before any decimals, a leading "-" counting ("0000819_0000000",
// "-000012_0000000"). A tile of one unit or more is named after the
// whole-number part of its corner (truncated toward zero): its neighbours
// lie a unit or more away, so no two tiles of a grid share it. Smaller tiles
// would share it (0.5 and 0.0, -0.5 and 0.5 both give 0), so their corners
// carry the decimals the tile size needs, rounded: "0000000.5_-000001.5".
// The name is the file stem of the tile's image, world file, mesh and block
// markers (products/CombineOrthos.h); nothing reads coordinates back from it.

#include <string>

// The decimals of a tile corner on the grid of `tileSize` (above 0): 0 from
// one unit up; below, the fewest with which the tile size is written
// exactly (0.5: 1, 0.25: 2), or, for a size without such a short decimal
// form (1/3), enough that one step of the last decimal is at most a tenth of
// a tile. At most kMaxOrthoTileDecimals.
int orthoTileCornerDecimals(double tileSize);

constexpr int kMaxOrthoTileDecimals = 12;

// One coordinate of a corner with `decimals` decimals (0 to
// kMaxOrthoTileDecimals): the whole-number part for 0, else rounded to
// the nearest step of the last decimal (-0.04 with 1 decimal is "0000000.0").
// Empty for a value that is not finite or too large to write at that step.
std::string orthoTileCornerText(double corner, int decimals);

// The tile name "<x>_<y>" of a corner; empty when either coordinate can not
// be written (orthoTileCornerText).
std::string orthoTileName(double cornerX, double cornerY, int decimals);
