#pragma once
// A rectangle of pixels: the left column, the top row (row 0 is the first
// row of the raster as stored) and the size, in pixels.

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
