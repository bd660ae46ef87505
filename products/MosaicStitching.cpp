/*
 * Reads each ortho tile, halves it n times and copies it into one black 8-bit three-channel canvas
 * sized from the tiles' world files, then optionally trims and outlines it and writes the image,
 * world file and projection files. stitchMosaic only wraps buildMosaic, catching exceptions and
 * handing back the unreadable tiles. The first readable tile fixes what all tiles share: it
 * doubles every world file's pixel size n times, and its reduced pixel count and pixel size give
 * every tile's bounds, the total extent and the canvas size. Later tiles are placed by rounding
 * their lower-left corner onto the canvas.
 */
#include "products/MosaicStitching.h"

#include "camera/ImageFile.h"
#include "camera/ImageHelpers.h"
#include "camera/ProjectionFile.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "core/SystemInfo.h"
#include "core/TaskProgress.h"
#include "products/EcwCompressorSettings.h"
#include "products/NonBlackRect.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

namespace {

// True when a canvas of the given (unrounded) size can be made: finite,
// within OpenCV's int sizes and at most half the physical memory (when the
// system tells it). Otherwise false after an ERROR line.
bool canvasFits(double columns, double rows, const BPath& mosaicPath) {
  // Rounds half up as the canvas will; e.g. 10000.4 x 8000 gives 10000 x 8000 pixels, 240,000,000
  // bytes at three per pixel, which fits a system reporting 16384 MB (half is about 8.6e9 bytes).
  const double roundedColumns = std::floor(columns + 0.5), roundedRows = std::floor(rows + 0.5);
  const std::uint64_t memoryMB = totalPhysicalMemoryMB();
  const double bytes = roundedColumns * roundedRows * 3;
  const bool sizeOk = std::isfinite(bytes) && roundedColumns >= 0 && roundedRows >= 0 && roundedColumns <= INT_MAX &&
                      roundedRows <= INT_MAX;
  const bool memoryOk = memoryMB == 0 || bytes <= double(memoryMB) * 1024 * 1024 / 2;
  if (sizeOk && memoryOk) return true;
  LOG_ERROR("Mosaic of " << roundedColumns << " x " << roundedRows
                         << " pixels needs more than half the physical memory (" << memoryMB
                         << " MB): no mosaic created " << quotedPathForLog(mosaicPath));
  return false;
}

// A whole number for the log: as an integer when it fits one.
std::string asWhole(double value) {
  // Below 9e15 the value lies where a double holds every whole number exactly, so the cast prints
  // it without an exponent; larger values go through the stream.
  if (std::abs(value) < 9e15) return std::to_string(static_cast<long long>(value));
  std::ostringstream text;
  text << value;
  return text.str();
}

// The label of a tile in the overlay: its file stem centred in its rectangle,
// white with a near-black core.
void drawTileOutline(cv::Mat& canvas, const cv::Rect& rect, const std::string& label) {
  const cv::Scalar white(255, 255, 255);
  cv::rectangle(canvas, rect, white, 1, cv::LINE_8);
  int baseline = 0;
  const cv::Size textSize = cv::getTextSize(label, cv::FONT_HERSHEY_PLAIN, 1.0, 1, &baseline);
  // Centres the text box in the rectangle; e.g. a 200-pixel-wide rectangle at x 40 and a
  // 60-pixel-wide label start the text at 40 + 70 = 110.
  const cv::Point origin(rect.x + (rect.width - textSize.width) / 2, rect.y + (rect.height - textSize.height) / 2);
  // A thick white stroke first, then a thin stroke of (1, 1, 1) over it: near black, yet not the
  // all-zero no-data colour.
  cv::putText(canvas, label, origin, cv::FONT_HERSHEY_PLAIN, 1.0, white, 2, cv::LINE_8);
  cv::putText(canvas, label, origin, cv::FONT_HERSHEY_PLAIN, 1.0, cv::Scalar(1, 1, 1), 1, cv::LINE_8);
}

bool buildMosaic(const std::vector<WorldFile>& worldFiles, const std::vector<BPath>& paths, const BPath& mosaicPath,
                 bool trim, TaskProgress* progress, int n, bool overlay, EcwCompressorSettings& settings,
                 const std::string& spatialReferenceWkt, std::vector<BPath>& unreadableTiles) {
  const size_t count = std::min(worldFiles.size(), paths.size());
  std::vector<WorldFile> working(worldFiles.begin(), worldFiles.begin() + std::ptrdiff_t(count));
  std::vector<Bounds> tileBounds(count);
  std::vector<cv::Rect> tileRects(count);
  Bounds total;
  cv::Mat canvas;
  bool haveCanvas = false;
  double sizeX = 0, sizeY = 0;  // mosaic pixel size

  for (size_t i = 0; i < count; ++i) {
    LOG_INFO(quotedPathForLog(paths[i]));
    const cv::Mat tile = readImageFile(paths[i], cv::IMREAD_COLOR);
    if (tile.empty()) {
      // A mosaic without it would be taken for the whole area.
      LOG_ERROR("Can not read tile " << quotedPathForLog(paths[i]));
      unreadableTiles.push_back(paths[i]);
    } else if (unreadableTiles.empty()) {
      int rows = tile.rows, columns = tile.cols;
      if (!haveCanvas) {
        // Halved n times, a tile below one pixel leaves nothing to place.
        if (n > 0 && (n >= 31 || (tile.cols >> n) < 1 || (tile.rows >> n) < 1)) {
          LOG_ERROR("No mosaic created: a tile of " << tile.cols << " x " << tile.rows << " pixels halved " << n
                                                    << " times is smaller than one pixel; choose fewer halvings "
                                                       "(downSampleNTimes)");
          return false;
        }
        // Each step doubles the pixel size of every tile's world file for the pixel count before
        // that step, then halves the count by integer division (1001 becomes 500).
        for (int k = 0; k < n; ++k) {
          for (WorldFile& worldFile : working) worldFile.doublePixelSize(columns, rows);
          rows /= 2;
          columns /= 2;
        }
        sizeX = working[i].pixelSizeX;
        sizeY = std::abs(working[i].pixelSizeY);
        LOG_INFO("resX = " << formatFullNumber(sizeX));
        LOG_INFO("resY = " << formatFullNumber(sizeY));
        for (size_t j = 0; j < count; ++j) {
          // Every tile's bounds use this first tile's reduced pixel count, whatever that tile's
          // own size.
          tileBounds[j] = working[j].getBounds(columns, rows);
          total.extend(tileBounds[j].minX, tileBounds[j].minY);
          total.extend(tileBounds[j].maxX, tileBounds[j].maxY);
        }
        LOG_INFO("Total bounds");
        LOG_INFO(total);
        const double columnsValue = (total.maxX - total.minX) / sizeX;
        const double rowsValue = (total.maxY - total.minY) / sizeY;
        if (!canvasFits(columnsValue, rowsValue, mosaicPath)) return false;
        // Rounded half up, as in canvasFits: an extent of 1000.4 at pixel size 0.5 gives 2000.8,
        // so 2001 columns.
        const int canvasColumns = int(std::floor(columnsValue + 0.5));
        const int canvasRows = int(std::floor(rowsValue + 0.5));
        LOG_INFO("Big image size: " << canvasColumns << "x" << canvasRows);
        LOG_INFO("Big image size before rounding: " << formatFullNumber(columnsValue) << ", "
                                                     << formatFullNumber(rowsValue));
        canvas = cv::Mat::zeros(canvasRows, canvasColumns, CV_8UC3);
        haveCanvas = true;
      } else {
        for (int k = 0; k < n; ++k) {
          rows /= 2;
          columns /= 2;
        }
      }

      cv::Mat reduced;
      if (!halveImage(tile, reduced, n)) {
        LOG_WARN("Can not down size image n times");
        // With n above 0 the full tile no longer matches columns x rows, so the check below leaves
        // it out.
        reduced = tile;
      }

      const std::pair<double, double> lowerLeft = working[i].getLowerLeft(rows);
      const double x = std::floor((lowerLeft.first - total.minX) / sizeX + 0.5);
      // Canvas row 0 is the north edge, so the row is flipped: on a 1000-row canvas, a 100-row
      // tile whose lower edge lies 200 pixels above total.minY starts at row 1000 - 200 - 100 =
      // 700.
      const double y = canvas.rows - std::floor((lowerLeft.second - total.minY) / sizeY + 0.5) - rows;
      LOG_INFO("rect: " << asWhole(x) << ", " << asWhole(y) << ", " << columns << ", " << rows);
      LOG_INFO("curTile.type() = " << reduced.type());
      LOG_INFO("curTile.size() = " << reduced.cols << ", " << reduced.rows);
      LOG_INFO("bigImage.type() = " << canvas.type());
      LOG_INFO("bigImage.size() = " << canvas.cols << ", " << canvas.rows);
      // Both the position and the reduced size must fit, so copyTo stays inside the canvas; a
      // left-out tile keeps an empty rectangle and gets no outline.
      const bool inside = x >= 0 && y >= 0 && x + columns <= canvas.cols && y + rows <= canvas.rows &&
                          reduced.cols == columns && reduced.rows == rows;
      if (inside) {
        const cv::Rect rect(int(x), int(y), columns, rows);
        reduced.copyTo(canvas(rect));
        tileRects[i] = rect;
      } else {
        LOG_ERROR("error on copyTo");
      }
      LOG_INFO("done copyTo");
    }

    if (progress) {
      progress->increment();
      if (progress->isCanceled()) return false;
    }
  }
  // Checked only after every tile was read, so the log names all unreadable ones.
  if (!unreadableTiles.empty()) {
    LOG_ERROR("No mosaic created: " << unreadableTiles.size() << " of " << count << " tiles can not be read");
    return false;
  }
  if (!haveCanvas) return false;

  // Taken before the overlay, so the white outlines and labels do not widen the trimmed area.
  const PixelRect crop = trim ? nonBlackBoundingRect(canvas) : PixelRect{};

  if (overlay)
    for (size_t i = 0; i < count; ++i)
      if (tileRects[i].width > 0 && tileRects[i].height > 0)
        drawTileOutline(canvas, tileRects[i], paths[i].stem().string());

  settings.writeGrid(total, tileBounds, paths);

  cv::Mat mosaic = canvas;
  Bounds mosaicBounds = total;
  if (trim) {
    LOG_INFO("Cropping Mosaic");
    if (crop.width < 1 || crop.height < 1) {
      LOG_WARN("Cropped Mosaic is empty. No mosaic created");
      return false;
    }
    mosaic = canvas(cv::Rect(crop.x, crop.y, crop.width, crop.height));
    WorldFile canvasWorld;
    canvasWorld.setFromBounds(total, sizeX, sizeY, true);
    // A world file for the full canvas maps the crop's pixels back to map coordinates for the
    // trimmed image.
    mosaicBounds = canvasWorld.boundsOfPixelRect(canvas.rows, crop);
  }

  // The image first: its world file only follows a complete image. Each
  // failed write is one line with the file and the system's reason.
  LOG_INFO("Saving mosaic: " << quotedPathForLog(mosaicPath));
  {
    const FileWriteFailureWatch watch;
    if (!writeImageFile(mosaicPath, mosaic)) {
      LOG_ERROR("Saving mosaic: " << quotedPathForLog(mosaicPath) << writeFailureReason(watch, mosaicPath));
      return false;
    }
  }
  WorldFile mosaicWorld;
  mosaicWorld.setFromBounds(mosaicBounds, sizeX, sizeY, true);
  const BPath worldPath = BPath(mosaicPath).replace_extension(".tfw");
  const FileWriteFailureWatch watch;
  if (!mosaicWorld.write(worldPath)) {
    LOG_ERROR("Can not write " << quotedPathForLog(worldPath) << writeFailureReason(watch, worldPath));
    return false;
  }
  return writeProjectionFile(mosaicPath, spatialReferenceWkt);
}

}  // namespace

bool stitchMosaic(const std::vector<WorldFile>& worldFiles, const std::vector<BPath>& paths, const BPath& mosaicPath,
                  bool trim, TaskProgress* progress, int n, bool overlay, const std::string& spatialReferenceWkt,
                  std::vector<BPath>* unreadableTiles) {
  EcwCompressorSettings settings(mosaicPath);
  if (worldFiles.empty() || paths.empty()) return false;
  std::vector<BPath> unreadable;
  try {
    const bool made = buildMosaic(worldFiles, paths, mosaicPath, trim, progress, n, overlay, settings,
                                  spatialReferenceWkt, unreadable);
    // The unreadable list is handed back on success, on failure and after an exception.
    if (unreadableTiles) *unreadableTiles = unreadable;
    return made;
  } catch (const std::exception& error) {
    if (unreadableTiles) *unreadableTiles = unreadable;
    LOG_ERROR("Creating mosaic: " << quotedPathForLog(mosaicPath));
    LOG_ERROR("  " << error.what());
    return false;
  }
}
