#pragma once
// The colouring pass of one ortho bit: every filled cell of a photo's height
// map takes the colour of the photo where its surface point projects.

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>

#include <cstddef>

class HeightMap;

struct RenderLineData {
  const Eigen::Matrix4d* projection = nullptr;  // world point to homogeneous photo pixel, w = -depth
  cv::Mat ortho;                                // 8-bit 3-channel, heightMap's rows x columns; written
  const HeightMap* heightMap = nullptr;         // read
  cv::Mat photo;                                // 8-bit 3-channel undistorted photo; read
  cv::Mat mask;  // 8-bit 1-channel valid-pixel mask of the photo's size, or empty for none
  double pixelSize = 0;  // ground size of one cell, the height map's cell size
  int columnOffset = 0;  // the ortho's first column and row in the height map
  int rowOffset = 0;
  size_t rowCount = 0;  // rows to colour

  // Colours the columns [firstColumn, endColumn): for each row j from
  // rowOffset to rowCount - 1 with a filled cell, the surface point (cell
  // centre, cell height) is projected into the photo and sampled with
  // sampleColourBilinear into ortho pixel (j - rowOffset, k - columnOffset).
  // A point on or behind the camera plane is left (0, 0, 0); a sample of
  // pure black is stored as (0, 1, 0), so that (0, 0, 0) always means no
  // data. Jobs on disjoint columns need no lock.
  void processRange(int firstColumn, int endColumn);
  // Every pixel of `ortho` set to (0, 0, 0), then the same cells as
  // processRange over every column coloured, on the shared parallel-for
  // pool in blocks of whole rows taken in turn by its threads (so `ortho`
  // need not be cleared beforehand); returns when all are done.
  void run();

 private:
  // The cells of rows [firstRow, endRow) and columns [firstColumn,
  // endColumn), within rowOffset..rowCount - 1 and the map's columns.
  void colourCells(size_t firstRow, size_t endRow, int firstColumn, int endColumn);
};
