#pragma once
// The regular raster of heights under the surface products: the dense cloud
// is resampled into it, the point-cloud layer rebuilds points from it, SRTM
// tiles load into it. A plain value type, copied whole.
//
// Cells: column c covers x from x0 + c cellSize to x0 + (c + 1) cellSize.
// Rows are stored north first: storage row r covers y from
// y0 + (nRows - 1 - r) cellSize to y0 + (nRows - r) cellSize, so row 0 is
// the northernmost and row nRows - 1 touches y0. The cell holding (x, y) is
// column floor((x - x0) / cellSize) and, counted from the south,
// floor((y - y0) / cellSize), each clamped into the grid.
//
// An empty cell holds noDataValue (-2000 in the processing steps, 0 in a new
// grid).

#include <cstddef>
#include <vector>

class HeightGrid {
 public:
  HeightGrid() = default;

  // Sets the six geometry fields (columns before rows); the no-data value
  // and the cells are not touched.
  void setGeometry(double x0, double y0, size_t nCols, size_t nRows, double cellSize, bool cellCentred);

  double x0 = 0;       // west edge (left edge of column 0)
  double y0 = 0;       // south edge (bottom edge of the last storage row)
  size_t nRows = 0;
  size_t nCols = 0;
  double cellSize = 0;
  bool cellCentred = false;  // samples sit on cell centres
  double noDataValue = 0;
  std::vector<std::vector<double>> heights;  // nRows rows of nCols cells, north first
};
