/*
 * Reads, writes and converts the six-number world-file georeference. read parses
 * whitespace-separated tokens, and write prints them in the same order through ReplacingFile. The
 * geometry methods start from the centre of the first pixel and the signed pixel height, step half
 * a pixel out to the edge, and for a north-up raster count nRows rows down from the top. Outside
 * read and write the rotation terms are only ever set to 0.
 */
#include "camera/WorldFile.h"

#include "core/FileUtils.h"
#include "core/NumberParsing.h"
#include "core/ReplacingFile.h"
#include "core/StringConversions.h"

#include <cmath>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>

namespace {

// A world file holds six short numbers; anything longer is no world file.
constexpr std::streamsize kMaxWorldFileBytes = 64 * 1024;

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Only the width must be positive; a height of either sign passes, since its sign encodes the
// orientation, and only 0 is refused.
bool usablePixelSizes(double sizeX, double sizeY) { return sizeX > 0 && sizeY != 0; }

}  // namespace

bool WorldFile::read(const BPath& path) {
  if (refuseNonRegularFile(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // At most 64 KiB are read; a longer file is cut there, not refused, and the text then shrinks to
  // the bytes actually read.
  std::string text(size_t(kMaxWorldFileBytes), '\0');
  in.read(text.data(), kMaxWorldFileBytes);
  if (in.bad()) return false;
  text.resize(size_t(in.gcount()));

  double values[6];
  size_t at = 0;
  for (double& value : values) {
    while (at < text.size() && isSeparator(text[at])) ++at;
    size_t end = at;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    const std::optional<double> number = parseWholeDouble(std::string_view(text).substr(at, end - at));
    // A parse failure, inf or nan returns before any field changes, because the values wait in the
    // local array until all six pass.
    if (!number || !std::isfinite(*number)) return false;
    value = *number;
    at = end;
  }
  if (!usablePixelSizes(values[0], values[3])) return false;
  pixelSizeX = values[0];
  rotationY = values[1];
  rotationX = values[2];
  pixelSizeY = values[3];
  firstPixelX = values[4];
  firstPixelY = values[5];
  return true;
}

bool WorldFile::write(const BPath& path) const {
  std::ostringstream text;
  // The classic locale keeps the decimal point a '.' whatever the global locale is.
  text.imbue(std::locale::classic());
  text.precision(16);
  for (double value : {pixelSizeX, rotationY, rotationX, pixelSizeY, firstPixelX, firstPixelY}) text << value << '\n';
  const std::string bytes = text.str();
  ReplacingFile file;
  if (!file.open(pathToString(path))) return false;
  // A short write leaves the stream's error flag and errno for commit to report.
  std::fwrite(bytes.data(), 1, bytes.size(), file.stream());
  return file.commit();
}

std::pair<double, double> WorldFile::getLowerLeft(int nRows) const {
  const double x = firstPixelX - pixelSizeX / 2;
  if (pixelSizeY >= 0) return {x, firstPixelY - pixelSizeY / 2};
  // North-up, the first centre is in the top row: pixelSizeY -2, firstPixelY 100, 10 rows give 100
  // + 1 - 20 = 81. South-up with height 2 it is 100 - 1 = 99.
  return {x, firstPixelY - pixelSizeY / 2 - std::fabs(pixelSizeY) * nRows};
}

Bounds WorldFile::getBounds(int nCols, int nRows) const {
  const auto [x, y] = getLowerLeft(nRows);
  Bounds bounds;
  bounds.minX = x;
  bounds.minY = y;
  bounds.maxX = x + nCols * pixelSizeX;
  bounds.maxY = y + std::fabs(pixelSizeY) * nRows;
  bounds.valid = true;
  return bounds;
}

void WorldFile::setFromBounds(const Bounds& bounds, double sizeX, double sizeY, bool northUp) {
  pixelSizeX = sizeX;
  rotationY = rotationX = 0;
  firstPixelX = bounds.minX + sizeX / 2;
  if (northUp) {
    pixelSizeY = -sizeY;
    firstPixelY = bounds.maxY - sizeY / 2;
  } else {
    pixelSizeY = sizeY;
    firstPixelY = bounds.minY + sizeY / 2;
  }
}

void WorldFile::doublePixelSize(int nCols, int nRows) {
  // The bounds are taken before the sizes change, so the new first centre sits half a new pixel
  // inside the old edge: north-up, top 101, height -2 becomes -4, centre 101 - 2 = 99.
  const Bounds bounds = getBounds(nCols, nRows);
  pixelSizeX *= 2;
  firstPixelX = bounds.minX + pixelSizeX / 2;
  pixelSizeY *= 2;
  firstPixelY = pixelSizeY < 0 ? bounds.maxY - std::fabs(pixelSizeY) / 2 : bounds.minY + std::fabs(pixelSizeY) / 2;
  rotationY = rotationX = 0;
}

Bounds WorldFile::snapBounds(const Bounds& bounds) const {
  const double a = pixelSizeX, e = pixelSizeY, c = firstPixelX, f = firstPixelY;
  // Example: width 1, first centre 0.5, minX 0.2 gives i0 = ceil(0.2) = 1 and minX 1.5; maxX 3.7
  // gives i1 = floor(3.7) = 3 and maxX 3.5.
  const double i0 = std::ceil((bounds.minX + a / 2 - c) / a);
  const double j0 = std::ceil((bounds.minY + e / 2 - f) / e);
  const double i1 = std::floor((bounds.maxX + a / 2 - c) / a);
  const double j1 = std::floor((bounds.maxY + e / 2 - f) / e);
  Bounds snapped;
  snapped.minX = c + i0 * a;
  snapped.minY = f + j0 * e;
  snapped.maxX = c + i1 * a;
  snapped.maxY = f + j1 * e;
  snapped.valid = true;
  return snapped;
}

std::array<double, 6> WorldFile::toGeoTransform(int nRows) const {
  const double a = pixelSizeX, e = pixelSizeY;
  // The top edge in both orientations: height -2, firstPixelY 100 gives 101; height 2, firstPixelY
  // 100, 10 rows gives 99 + 20 = 119.
  const double top = e < 0 ? firstPixelY - e / 2 : firstPixelY - e / 2 + nRows * std::fabs(e);
  return {firstPixelX - a / 2, a, 0, top, 0, e};
}

bool WorldFile::fromGeoTransform(const std::vector<double>& g, int nRows) {
  if (g.size() < 6) return false;
  for (size_t i = 0; i < 6; ++i)
    if (!std::isfinite(g[i])) return false;
  if (!usablePixelSizes(g[1], g[5])) return false;
  pixelSizeX = g[1];
  rotationY = rotationX = 0;
  pixelSizeY = g[5];
  firstPixelX = g[0] + g[1] / 2;
  firstPixelY = g[3] + g[5] / 2 - (g[5] >= 0 ? std::fabs(g[5]) * nRows : 0);
  return true;
}

Bounds WorldFile::boundsOfPixelRect(int nRows, const PixelRect& rect) const {
  const double a = pixelSizeX, e = pixelSizeY, height = std::fabs(e);
  const double left = firstPixelX - a / 2;
  Bounds bounds;
  bounds.minX = left + double(rect.x) * a;
  bounds.maxX = left + (double(rect.x) + rect.width) * a;
  if (e < 0) {
    // North-up rows count from the top: height 2, top 101, 10 rows give bottom 81; rect.y 2,
    // height 3 spans 81 + 5*2 = 91 to 81 + 8*2 = 97.
    const double bottom = firstPixelY - e / 2 - height * nRows;
    bounds.minY = bottom + (double(nRows) - rect.height - rect.y) * height;
    bounds.maxY = bottom + (double(nRows) - rect.y) * height;
  } else {
    const double bottom = firstPixelY - e / 2;
    bounds.minY = bottom + double(rect.y) * height;
    bounds.maxY = bottom + (double(rect.y) + rect.height) * height;
  }
  bounds.valid = true;
  return bounds;
}
