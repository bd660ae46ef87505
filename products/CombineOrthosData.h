#pragma once
// The working set of one run of the ortho combination: one canvas per input
// ortho bit, the brightness reference of the whole area, and the block lists
// (tiles and the summary). The block records copy what they need, so the
// run's data may be released once the lists are handed on.

#include "products/OrthoBlockCanvas.h"
#include "products/ProcessOrthoTileData.h"

#include <memory>
#include <vector>

struct CombineOrthosData {
  std::vector<OrthoBlockCanvas> images;  // one bit canvas per input, in input order
  std::shared_ptr<GeoImage> brightnessImage = std::make_shared<GeoImage>();  // CV_32FC1
  std::vector<ProcessOrthoTileData> tiles;
  std::vector<ProcessOrthoTileData> summaryBlocks;  // none or one
  // Inputs left out because their world file or size could not be read.
  std::vector<BPath> unreadableBits;
  // Tiles were asked for but the tile size could not cut the area (ERROR
  // logged): the list is empty, and no run of it is complete.
  bool tilesRefused = false;

  // The bits of this run that can not be read: those left out, and those
  // whose image any block (or the brightness reference) failed to read.
  std::vector<BPath> damagedBits() const;

  // Fills `reference` with the mean grey (0.299 R + 0.587 G + 0.114 B) of
  // the bits' thumbnails per cell, 0 where none falls: origin the total
  // bounds' minimum corner, cells of the first canvas's thumbnail pixel size
  // s, ceil(extent / s) columns and rows, rows south first. Thumbnails are
  // loaded or made as needed (and stay loaded); every thumbnail is placed
  // with s, whatever its own bit's pixel size; a pixel with a zero channel
  // and pixels beyond the reference count nothing. Prints "worldStep = " and
  // "brigntness image size = " to the standard output. False, after an ERROR
  // and before anything is allocated, without canvases, for a step that is
  // not a finite number above 0, or for a raster beyond half the physical
  // memory; also when the allocation fails.
  bool normaliseBrightness(const Bounds& totalBounds, GeoImage& reference);
};
