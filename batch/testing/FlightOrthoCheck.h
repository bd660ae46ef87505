#pragma once
// The mosaic of the ortho steps against the flight's truth: its grey values
// (0.299 R + 0.587 G + 0.114 B) correlated with the true ortho (the texture
// averaged over each mosaic pixel) over the covered pixels more than 2 px
// from the coverage edge.

#include "core/BPath.h"

#include <cstddef>

class SyntheticFlight;

struct MosaicTruthCheck {
  bool read = false;       // the mosaic and its georeference could be read
  double pixelSizeX = 0;   // GDAL's geo transform, through the world file
  double pixelSizeY = 0;   // negative: north-up
  double west = 0, north = 0;
  int cols = 0, rows = 0;
  double ncc = 0;          // normalised cross-correlation with the true ortho
  size_t pixels = 0;       // the pixels it was taken over
};

// Reads the mosaic through GDAL (registers GDAL's drivers).
MosaicTruthCheck checkMosaicAgainstTruth(const SyntheticFlight& flight, const BPath& mosaic);
