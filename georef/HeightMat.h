#pragma once
// A small regular grid of doubles read from a plain text file and sampled
// bilinearly; the geoid model reads its ".sid" undulation grids through it
// (x is the longitude, y the latitude).
//
// File (whitespace-separated tokens): row count, column count, y of row 0,
// x of column 0, row spacing and column spacing in sixtieths of the unit
// (arc-minutes), then rows*columns values, row 0 first. Rows run towards
// smaller y: dy = -rowSpacing / 60, dx = columnSpacing / 60.
// Value (row j, column i) belongs to the node (x0 + i dx, y0 + j dy).

#include <opencv2/core/mat.hpp>

#include <filesystem>

class HeightMat {
 public:
  HeightMat() = default;

  // Reads the file. False (grid unchanged) when it does not open or its header
  // is unreadable or announces more values than the file can hold (logged at
  // ERROR). A file shorter than announced leaves the rest at `noData`.
  bool load(const std::filesystem::path& path, double noData);

  // Bilinear value at (x, y). False (value untouched) outside the grid; the
  // last row and column count as outside, so a 1-row or 1-column grid answers
  // false everywhere. No-data entries take part like any other value.
  bool getHeight(double x, double y, double& value) const;

  int rows() const { return heights.rows; }
  int cols() const { return heights.cols; }

  cv::Mat heights;  // CV_64FC1, rows x cols, row-major
  double x0 = 0;
  double y0 = 0;
  double dx = 0;
  double dy = 0;
  double noDataValue = -2000;
};
