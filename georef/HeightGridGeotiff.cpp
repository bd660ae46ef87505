// Loading an elevation GeoTIFF (an SRTM tile) into a HeightGrid.

#include "georef/HeightGrid.h"

#include "camera/GdalRaster.h"
#include "camera/WorldFile.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"
#include "core/SystemInfo.h"

#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace {

// The tiles hold -32768 where the survey found no ground.
constexpr int16_t kVoid = -32768;

// The depth number under which the image reader of the photos (OpenCV)
// delivers pixels of this type, for the message that refuses the type; the
// GDAL name for types it has no depth for.
std::string depthName(GDALDataType type) {
  switch (type) {
    case GDT_Byte: return "0";
    case GDT_UInt16: return "2";
    case GDT_Int16: return "3";
    case GDT_Int32: return "4";
    case GDT_Float32: return "5";
    case GDT_Float64: return "6";
    default: return GDALGetDataTypeName(type) ? GDALGetDataTypeName(type) : "unknown";
  }
}

struct DatasetCloser {
  void operator()(void* dataset) const { GDALClose(dataset); }
};

// Keeps GDAL's messages about a damaged file off standard error while the
// loader reports its own. The handler is per thread.
class QuietGdal {
 public:
  QuietGdal() { CPLPushErrorHandler(CPLQuietErrorHandler); }
  ~QuietGdal() { CPLPopErrorHandler(); }
  QuietGdal(const QuietGdal&) = delete;
  QuietGdal& operator=(const QuietGdal&) = delete;
};

}  // namespace

bool HeightGrid::loadGeotiff(const BPath& path) {
  LOG_INFO("Loading " << quotedPathForLog(path));
  const BPath worldFilePath = BPath(path).replace_extension(".tfw");
  WorldFile worldFile;
  if (!worldFile.read(worldFilePath)) {
    LOG_ERROR("opening geotiff. Can not find file: " << quotedPathForLog(worldFilePath));
    return false;
  }

  std::unique_ptr<void, DatasetCloser> dataset(openRasterReadOnly(path));
  if (!dataset) {
    LOG_ERROR("Can not load geotiff image: " << quotedPathForLog(path));
    return false;
  }
  const int bandCount = GDALGetRasterCount(dataset.get());
  if (bandCount != 1) {
    LOG_ERROR("The geotiff image does not have 1 channel. Channels = " << bandCount << ". "
                                                                        << quotedPathForLog(path));
    return false;
  }
  const size_t columns = size_t(GDALGetRasterXSize(dataset.get()));
  const size_t rows = size_t(GDALGetRasterYSize(dataset.get()));

  // Read into a fresh grid, so that a refused or broken file leaves this one
  // as it was.
  HeightGrid grid;
  const double a = worldFile.pixelSizeX, e = worldFile.pixelSizeY;
  const double south = e >= 0 ? worldFile.firstPixelY - e / 2
                              : worldFile.firstPixelY - e / 2 - double(rows) * std::fabs(e);
  grid.setGeometry(worldFile.firstPixelX - a / 2, south, columns, rows, a, true);
  grid.noDataValue = kVoid;
  LOG_INFO("HightGrid " << doubleToString(grid.x0, 12) << " " << doubleToString(grid.y0, 12) << " " << grid.nCols
                        << " " << grid.nRows << " " << toString(grid.cellSize));

  GDALRasterBandH band = GDALGetRasterBand(dataset.get(), 1);
  const GDALDataType type = GDALGetRasterDataType(band);
  if (type != GDT_UInt16 && type != GDT_Int16) {
    LOG_ERROR("The geotiff image depth is not supported. Depth type = " << depthName(type) << ". "
                                                                         << quotedPathForLog(path));
    return false;
  }
  const std::string blockReason = oversizedBlockReason(dataset.get());
  if (!blockReason.empty()) {
    LOG_ERROR("The geotiff image can not be loaded: " << blockReason << ". " << quotedPathForLog(path));
    return false;
  }
  // Each cell becomes a double; the grid may take half the machine at most.
  const uint64_t memoryMB = totalPhysicalMemoryMB();
  const double gridBytes = double(columns) * double(rows) * sizeof(double) + double(rows) * sizeof(grid.heights[0]);
  if (memoryMB > 0 && gridBytes > double(memoryMB) * 1024 * 1024 / 2) {
    LOG_ERROR("The geotiff image is too large to load: " << columns << " x " << rows << ". "
                                                         << quotedPathForLog(path));
    return false;
  }

  // Rows are appended as they are read: a file that claims more rows than it
  // holds fails at its first missing strip, not after the whole grid was
  // allocated.
  try {
    QuietGdal quiet;
    std::vector<int16_t> line(columns);
    grid.heights.reserve(rows);
    for (size_t r = 0; r < rows; ++r) {
      // Both 16-bit types are read in their own type, so that the bits reach
      // the buffer unchanged and are taken as signed below.
      if (GDALRasterIO(band, GF_Read, 0, int(r), int(columns), 1, line.data(), int(columns), 1, type, 0, 0) !=
          CE_None) {
        LOG_ERROR("Can not load geotiff image: " << quotedPathForLog(path));
        return false;
      }
      std::vector<double>& cells = grid.heights.emplace_back(columns);
      std::transform(line.begin(), line.end(), cells.begin(),
                     [](int16_t value) { return value == kVoid ? 0.0 : double(value); });
    }
  } catch (const std::bad_alloc&) {
    logNotEnoughMemoryToRead(path);
    return false;
  }
  // Storage is north first; a south-up file has its first row at the south.
  if (e >= 0) std::reverse(grid.heights.begin(), grid.heights.end());
  grid.noDataValue = 0;
  *this = std::move(grid);
  LOG_INFO("Done loading");
  return true;
}
