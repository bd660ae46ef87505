#pragma once
// Adding the ortho bits to a block: per block pixel the photo taken from
// nearest overhead is chosen (OrthoBlockCanvas::updateClosestCamera, run for
// every bit in index order first), then every bit is added in index order
// with a weight that is 1 where it is the chosen photo and fades through a
// Gaussian to a floor of 1/513 elsewhere, its brightness scaled towards the
// reference of the whole area. OrthoBlockCanvas::normaliseWeights then turns
// the sums into colours.
//
// The driver of one block:
//   theBounds(block, area, pixelSize, margin);
//   bool covered = false;
//   for (int k = 0; k < int(bits.size()); ++k) covered |= block.updateClosestCamera(bits, k);
//   if (covered)
//     for (int k = 0; k < int(bits.size()); ++k) renderOrthoCamera(block, bits, reference, k, margin, nullptr);
//   block.normaliseWeights();
//
// The parallel parts (the weight marking, the weight blur and the adding,
// each split by rows on the program-wide parallel-for pool) give every block
// pixel its contributions in bit order, so the block does not depend on the
// number of threads.

#include "camera/Bounds.h"

#include <vector>

class OrthoBlockCanvas;
struct GeoImage;

// The job of the weight marking: sets a weight cell to 1 where bit
// `cameraIndex` is the block's chosen photo, holds data and lies at least
// `border` pixels inside its raster. Each range job writes only the weight
// rows of its range.
struct AddCameraRangeData {
  const OrthoBlockCanvas* bit = nullptr;      // loaded image
  Bounds region;                              // the weights' extent, on block pixel centres
  double pixelSize = 0;                       // the block's
  const GeoImage* closestCamera = nullptr;    // the block's map
  int cameraIndex = -1;
  int border = 0;                             // pixels of the block
  GeoImage* weights = nullptr;                // over `region`, cell size pixelSize

  // Bit and block of one pixel size: bit pixels walked in step with the
  // weight cells, rows [first, end) of the weights.
  void processRange(int first, int end) const;
  // Other pixel sizes: the bit pixel nearest to each weight cell's centre;
  // the border counted in bit pixels (rounded up).
  void processRangeResampled(int first, int end) const;
};

// The side of the weight blur's kernel in pixels for a blend margin (world
// units) at a block pixel size: 2 trunc(margin / (2 pixelSize)) + 1; its
// half (rounded down) is the border kept free of marks at a bit's edges.
// 0 when that is not a positive size below 2 million.
int blendKernelSize(double margin, double pixelSize);

// Adds bit `index` to `block`, which theBounds sized and updateClosestCamera
// filled. `margin` (world units) sizes the weight blur: a kernel of
// 2 trunc(margin / (2 pixelSize)) + 1 pixels, its half as the border. The
// brightness reference (one float channel, mean grey per cell) gives each
// sample the gain blurred reference / blurred thumbnail grey at its place,
// limited to [0.5, 2]. `colourRgb`, when given, replaces every sampled colour
// (red, green, blue). A bit whose margin-grown bounds miss the block loads
// nothing; the bit's image is released at the end, its thumbnail stays.
void renderOrthoCamera(OrthoBlockCanvas& block, std::vector<OrthoBlockCanvas>& bits, const GeoImage& brightness,
                       int index, double margin, const unsigned char* colourRgb);
