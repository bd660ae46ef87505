#pragma once
// Fixed-radius neighbour queries over the x-y positions of a vertex array: a
// uniform grid of square cells, built once for one radius and then queried
// with that radius (which reads at most 3 x 3 cells).
//
// Distances are horizontal (x and y) and computed in single precision as
// (y - py)^2 + (x - px)^2, except in the spatial findNearest, which adds
// (z - pz)^2. A point qualifies when radius^2 >= its squared distance, so a
// point exactly at the radius is found.
//
// Visiting order, which decides the order of findNeighbours' results and the
// ties of findNearest (the first visited of equal distances wins): the rows
// around the query from the lowest, within a row the columns from the
// lowest, within a cell the points by ascending index.
//
// Sizing: the grid covers the points' x-y box from its smallest corner, with
// the extents widened by 1.0001 so that the largest x and y fall inside the
// last column and row. The cell size is the radius; when that would need
// more than 2^22 cells, the cell size grows so that the count is about 2^22
// (a wide, sparse cloud gets cells larger than the radius, and queries then
// read more points per cell). An array that is wide in one direction only
// has its cells grown further, so that no grid holds more than 2^23 cells.
//
// The grid borrows the vertex array: it must outlive the grid and must not
// change while the grid is used. Points whose x or y is not finite are left
// out (one WARN). A grid without cells (default, or a failed build) finds
// nothing. Read-only after the build, so queries may run concurrently.

#include <osg/Array>
#include <osg/Vec2>
#include <osg/Vec3>

#include <cstddef>
#include <cstdint>
#include <vector>

class FixedRadiusSearch2d {
 public:
  // The point indices listed in one cell, ascending.
  struct CellIndices {
    const int32_t* first = nullptr;
    const int32_t* last = nullptr;
    const int32_t* begin() const { return first; }
    const int32_t* end() const { return last; }
    size_t size() const { return size_t(last - first); }
  };

  // Indexes the points for queries of `radius`. False, indexing nothing
  // (no cells): a null array, an empty one or one without a finite point;
  // a radius that is zero, negative or not finite (WARN). Logs the grid's
  // size at INFO. Called once on a fresh grid.
  bool build(const osg::Vec3Array* points, float radius);

  // The sizing step of build: stores the origin, counts and cell size, logs
  // "FixedRadiusSearch2d: <columns>, <rows>: <cell size>" at INFO and makes
  // every cell empty.
  void init(double originX, double originY, uint64_t columns, uint64_t rows, double cellSize);

  // Clears `indices` and appends every point within `radius` of the
  // position's x and y, in visiting order; returns their number. The second
  // form also clears `squaredDistances` and appends each point's squared
  // horizontal distance beside its index.
  int findNeighbours(const osg::Vec3& position, float radius, std::vector<int>& indices) const;
  int findNeighbours(const osg::Vec3& position, float radius, std::vector<int>& indices,
                     std::vector<float>& squaredDistances) const;
  // True as soon as one point lies within `radius` horizontally.
  bool hasNeighbour(const osg::Vec3& position, float radius) const;
  // The point of smallest horizontal distance within `radius`; -1 for none.
  int findNearest(const osg::Vec2& position, float radius) const;
  // The point of smallest spatial distance within `radius`; -1 for none.
  int findNearest(const osg::Vec3& position, float radius) const;

  double originX() const { return originX_; }
  double originY() const { return originY_; }
  uint64_t columns() const { return columns_; }
  uint64_t rows() const { return rows_; }
  double cellSize() const { return cellSize_; }
  const osg::Vec3Array* points() const { return points_; }
  // Cell (column, row), which must exist.
  CellIndices cell(uint64_t column, uint64_t row) const;

 private:
  template <class Visit>
  void visit(float px, float py, float radius, Visit&& visitPoint) const;

  double originX_ = 0;
  double originY_ = 0;
  uint64_t columns_ = 0;
  uint64_t rows_ = 0;
  double cellSize_ = 0;
  const osg::Vec3Array* points_ = nullptr;
  // The cell lists, stored row-major one after the other: cell k (row r,
  // column c, k = r * columns + c) holds cellPoints[cellStart[k] ..
  // cellStart[k + 1]). Beside each index its point's x and y, so that a
  // query reads the cells' points contiguously.
  std::vector<uint32_t> cellStart_;
  std::vector<int32_t> cellPoints_;
  std::vector<osg::Vec2> cellPositions_;
};
