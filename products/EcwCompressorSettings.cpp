/*
 * Writes an ECW compressor's settings text through a ReplacingFile. The constructor opens it and
 * writes the header, writeGrid adds the area and the tile grid, and commit, or else the
 * destructor, puts the file in place. The calls go in that order. Every line goes through
 * writeLine, which drops it when the file never opened.
 */
#include "products/EcwCompressorSettings.h"

#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "core/Slashes.h"
#include "core/StringConversions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// replace_extension works on the copy taken by value.
BPath withEcwExtension(BPath path, const char* extension) { return path.replace_extension(extension); }

// floor(value + 0.5) as a cell count; 0 for a value that is not finite or
// below one half.
double roundedCount(double value) {
  // For example 3.4 gives 3, 3.5 gives 4, 0.4 gives 0; a zero cell extent makes the quotient
  // infinite or NaN and so 0.
  if (!std::isfinite(value)) return 0;
  return std::max(0.0, std::floor(value + 0.5));
}

}  // namespace

EcwCompressorSettings::EcwCompressorSettings(const BPath& mosaicPath) : path_(withEcwExtension(mosaicPath, ".txt")) {
  if (!file_.open(pathToString(path_))) {
    LOG_WARN("Can open " << pathToString(path_) << " for writing: " << std::strerror(errno));
    return;
  }
  writeLine("AU ECW Compressor settings 2005\tAL9 5JZ");
  writeLine(pathToBackslashString(withEcwExtension(mosaicPath, ".ecw")));
  writeLine("RAW");
  writeLine("RAW");
  writeLine("metres");
  writeLine("downwards");
}

EcwCompressorSettings::~EcwCompressorSettings() { commit(); }

void EcwCompressorSettings::writeLine(const std::string& line) {
  if (!file_.isOpen()) return;
  std::fwrite(line.data(), 1, line.size(), file_.stream());
  std::fputc('\n', file_.stream());
}

void EcwCompressorSettings::writeGrid(const Bounds& total, const std::vector<Bounds>& tileBounds,
                                      const std::vector<BPath>& tilePaths) {
  if (!file_.isOpen() || tileBounds.empty()) return;
  const double cellWidth = tileBounds[0].maxX - tileBounds[0].minX;
  const double cellHeight = tileBounds[0].maxY - tileBounds[0].minY;
  // For example a total width of 2457.6 over cells of 819.2 gives 3 columns.
  const double nXValue = roundedCount((total.maxX - total.minX) / cellWidth);
  const double nYValue = roundedCount((total.maxY - total.minY) / cellHeight);
  // Checked in double before the conversion to int, so the product cannot overflow.
  if (nXValue * nYValue > kMaxGridCells) {
    LOG_ERROR("Compressor settings grid of " << nXValue << " x " << nYValue << " cells is too large: "
                                             << quotedPathForLog(path_));
    return;
  }
  const int nX = int(nXValue), nY = int(nYValue);
  // A value of -1 marks a cell that no tile takes, written as an empty line.
  std::vector<int> grid(size_t(nX) * size_t(nY), -1);
  for (size_t i = 0; i < tileBounds.size() && i < tilePaths.size(); ++i) {
    // A tile at minX 819.2 over a total starting at 0 with cells of 819.2 takes column 1.
    const double column = std::floor((tileBounds[i].minX - total.minX) / cellWidth + 0.5);
    const double row = std::floor((tileBounds[i].minY - total.minY) / cellHeight + 0.5);
    if (column >= 0 && column < nX && row >= 0 && row < nY) grid[size_t(row) * size_t(nX) + size_t(column)] = int(i);
  }

  writeLine(formatGeneralNumber(total.minX, 12));
  // The north edge is given because the grid lines run from the north row down.
  writeLine(formatGeneralNumber(total.maxY, 12));
  writeLine(formatGeneralNumber(total.maxX - total.minX, 12));
  writeLine(formatGeneralNumber(total.maxY - total.minY, 12));
  writeLine("4");
  writeLine(std::to_string(nX));
  writeLine(std::to_string(nY));
  // Row 0 is the southern one, so rows are written from nY - 1 down to 0.
  for (int row = nY - 1; row >= 0; --row)
    for (int column = 0; column < nX; ++column) {
      const int tile = grid[size_t(row) * size_t(nX) + size_t(column)];
      writeLine(tile < 0 ? std::string() : pathToBackslashString(tilePaths[size_t(tile)]));
    }
}

bool EcwCompressorSettings::commit() {
  // committed_ is set before the attempt, so a later call, such as the destructor's, returns false
  // without trying again, even after a failure.
  if (committed_ || !file_.isOpen()) return false;
  committed_ = true;
  if (file_.commit()) return true;
  // commit leaves the system's reason in errno.
  LOG_WARN("Can not write " << quotedPathForLog(path_) << ": " << std::strerror(errno));
  return false;
}
