#pragma once
// The regular raster of heights under the surface products: the dense cloud
// is resampled into it, triangles are rasterised into it, it is smoothed,
// the point-cloud layer rebuilds points from it, SRTM tiles load into it.
// A plain value type, copied whole.
//
// Cells: column c covers x from x0 + c cellSize to x0 + (c + 1) cellSize.
// Rows are stored north first: storage row r covers y from
// y0 + (nRows - 1 - r) cellSize to y0 + (nRows - r) cellSize, so row 0 is
// the northernmost and row nRows - 1 touches y0. The cell holding (x, y) is
// column floor((x - x0) / cellSize) and, counted from the south,
// floor((y - y0) / cellSize), each clamped into the grid.
//
// An empty cell holds noDataValue (-2000 in the processing steps, 0 in a new
// grid). The operations below assume at least one row and one column unless
// they say otherwise; none of them is thread-safe on one grid.

#include "core/BPath.h"

#include <cstddef>
#include <vector>

class HeightGrid {
 public:
  HeightGrid() = default;

  // Sets the six geometry fields (columns before rows); the no-data value
  // and the cells are not touched.
  void setGeometry(double x0, double y0, size_t nCols, size_t nRows, double cellSize, bool cellCentred);
  // Copies x0, y0, nRows, nCols, cellSize and cellCentred from `other`.
  void copyGeometry(const HeightGrid& other);
  // Takes the geometry of `geometry`, sets noDataValue to `value` and makes
  // nRows rows of nCols cells, all `value`.
  void reset(const HeightGrid& geometry, double value);
  // Sets every existing cell to `value`; noDataValue is unchanged.
  void fill(double value);
  // Number of cells whose value differs from noDataValue.
  size_t getNumValidCells() const;

  // The two storage rows that bracket y and their linear weights (weight1
  // for row1). Sample positions are the cell edges' multiples from y0, or
  // the cell centres when cellCentred is set; below the first or above the
  // last sample both rows are the outer one, with all the weight on it.
  void getRowInterpolation(double y, size_t& row1, double& weight1, size_t& row2, double& weight2) const;
  // The same on x for columns (columns are not flipped).
  void getColInterpolation(double x, size_t& col1, double& weight1, size_t& col2, double& weight2) const;

  // Bilinear height at (x, y) between the samples of the two rules above
  // (clamped at the edges). Empty cells are not left out: their stored
  // value enters the blend. A grid without cells gives noDataValue.
  double getInterpolatedHeight(double x, double y) const;

  // The storage row and column of the cell holding y or x, clamped into
  // the grid (points outside land in the nearest border cell); the
  // cell-centred flag plays no part.
  size_t getRow(double y) const;
  size_t getCol(double x) const;

  // Separable running mean of the given radius over rows, then columns.
  // Means take only valid cells; cells empty before stay empty.
  void smooth(int radius);

  // Rasterises one triangle (three x, y, z floats per vertex) into the cells
  // whose centres it covers, writing only cells that still hold
  // noDataValue: the first triangle to reach a cell wins. A centre on an
  // edge belongs to the triangle north of a horizontal edge and east of
  // any other (rows with lowest y <= centre < highest y, columns with
  // span's left end <= centre < right end), so triangles that share an
  // edge leave no cell between them and never both reach one; heights are
  // the triangle's plane at the centre. A triangle of zero area covers no
  // cell.
  void addTriangle(const float* v0, const float* v1, const float* v2);

  // Loads a one-band 16-bit elevation GeoTIFF (values taken as signed, as
  // the SRTM tiles hold them) with its world file beside it (the extension
  // replaced by ".tfw"): cell-centred cells of the world file's pixel width,
  // rows north first whichever way the file is stored, -32768 voids as 0,
  // noDataValue 0. Logs "Loading <path>" and the geometry ("HightGrid ...")
  // at INFO. Refused, with an ERROR line and the grid left as it was: a
  // world file that cannot be read, a file GDAL cannot open or read to its
  // end, more than one band, another pixel type, strips or tiles above
  // 64 MB, or cells that would take more than half the physical memory.
  bool loadGeotiff(const BPath& path);

  double x0 = 0;       // west edge (left edge of column 0)
  double y0 = 0;       // south edge (bottom edge of the last storage row)
  size_t nRows = 0;
  size_t nCols = 0;
  double cellSize = 0;
  bool cellCentred = false;  // samples sit on cell centres
  double noDataValue = 0;
  std::vector<std::vector<double>> heights;  // nRows rows of nCols cells, north first
};

// The radius of smooth() for a smoothing radius and a cell side (metres):
// ceil(smoothingRadius / cellSize) cells; a quotient that is not a positive
// number smooths nothing (0), one beyond the int range is the largest int.
int smoothingRadiusInCells(double smoothingRadius, double cellSize);

// One-dimensional running mean: output[i] is the mean of the input values in
// [i - radius, i + radius] (clipped at the ends) that differ from
// noDataValue, or noDataValue when there are none. Sequences of different
// lengths are logged ("Error: mean1d size mismatch: ...") and leave output
// untouched.
void mean1d(const std::vector<double>& input, std::vector<double>& output, int radius, double noDataValue);

// The cell-aligned grid covering `count` points given as x, y, z doubles one
// after another (z is ignored): x0 and y0 are the minima floored to
// multiples of cellSize, the far edges the maxima raised to multiples, so a
// point on a multiple at the maximum lies on the last cell's outer edge. No
// points give a grid at the origin without cells. Only the geometry of the
// result is set (cellCentred false); it holds no rows. A cell size that is
// not a positive number gives no columns and no rows.
HeightGrid computeGridGeometry(const double* xyz, size_t count, double cellSize);
