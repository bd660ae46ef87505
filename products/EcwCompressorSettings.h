#pragma once
// The settings text file given to an outside ECW compressor beside a mosaic:
// the mosaic path with the extension ".txt", every line ending in "\n".
//
//   AU ECW Compressor settings 2005<TAB>AL9 5JZ
//   <mosaic path with ".ecw", every '/' written as '\'>
//   RAW / RAW / metres / downwards                  (one per line)
//   west edge, north edge, width, height            (12 significant digits)
//   4
//   nX, nY                                          (grid columns and rows)
//   nY x nX lines from the north row, west to east: the full-resolution
//   tile's path with '\' separators, or an empty line for an empty cell.
//
// The file is written under a temporary name and put in place by commit()
// (or the destructor), so it always holds whole lines: the six header lines
// alone when the grid was never added (no tile, a cancelled or failed run).

#include "camera/Bounds.h"
#include "core/BPath.h"
#include "core/ReplacingFile.h"

#include <vector>

class EcwCompressorSettings {
 public:
  // Opens the file for `mosaicPath` and writes the six header lines; when it
  // cannot be opened, "Can open <path> for writing: <reason>" at WARN and
  // every later line is dropped.
  explicit EcwCompressorSettings(const BPath& mosaicPath);
  // Commits what was written.
  ~EcwCompressorSettings();
  EcwCompressorSettings(const EcwCompressorSettings&) = delete;
  EcwCompressorSettings& operator=(const EcwCompressorSettings&) = delete;

  // Lines 7 onwards. The cell size is the extent of tile 0's bounds; a tile
  // takes the cell nearest its south-west corner (a later tile replaces an
  // earlier one, tiles outside the grid are left out). `tileBounds` and
  // `tilePaths` are parallel. A grid of more than kMaxGridCells cells (tile
  // 0 far smaller than the others) is not written, after an ERROR line.
  void writeGrid(const Bounds& total, const std::vector<Bounds>& tileBounds, const std::vector<BPath>& tilePaths);

  // Puts the file in place (once); false when it was never opened or could
  // not be written, after WARN "Can not write \"<path>\": <reason>" (the
  // system's reason: "No space left on device").
  bool commit();

  static constexpr double kMaxGridCells = 16.0 * 1024 * 1024;

 private:
  void writeLine(const std::string& line);

  BPath path_;
  ReplacingFile file_;
  bool committed_ = false;
};
