#include "products/gui/GeotiffWindow.h"

#include "camera/GdalRaster.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"

#include <QImage>
#include <QRect>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

const char* const kJpegWarningIsError = "GDAL_ERROR_ON_LIBJPEG_WARNING";

// Clips [start, start + size) to [0, limit): a part before 0 is cut off, the
// start is limited to the raster and the size to what remains of it.
void clipSpan(int& start, int& size, int limit) {
  int64_t s = start, n = size;
  if (s < 0) {
    n += s;
    s = 0;
  }
  s = std::min<int64_t>(s, limit);
  if (s + n >= limit) n = limit - s;
  if (n < 0) n = 0;
  start = int(s);
  size = int(n);
}

}  // namespace

bool loadGeotiff(const BPath& path, QRect& window, QImage& image) {
  image = QImage();
  GDALDatasetH dataset = openRasterReadOnly(path);
  if (!dataset) {
    LOG_ERROR("loadGeotiff: Can not open " << quotedPathForLog(path));
    return false;
  }
  int x = window.x(), y = window.y(), width = window.width(), height = window.height();
  clipSpan(x, width, GDALGetRasterXSize(dataset));
  clipSpan(y, height, GDALGetRasterYSize(dataset));
  window = QRect(x, y, width, height);

  const int bandCount = GDALGetRasterCount(dataset);
  QImage result(width, height, bandCount > 3 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (result.isNull() && width > 0 && height > 0) {
    logNotEnoughMemoryToRead(path);
    GDALClose(dataset);
    return false;
  }
  result.fill(0xff000000u);  // opaque black where no band writes

  bool readFailed = false;
  if (width > 0 && height > 0) {
    // Byte b of a little-endian 32-bit pixel: 0 blue, 1 green, 2 red, 3 alpha.
    // A one-band file fills red, green and blue alike.
    const int bytesOfBand[4] = {2, 1, 0, 3};
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // A JPEG photo cut short: GDAL's JPEG reader only warns, and gives the
    // rows it made up. Those rows are a failed read here.
    const std::string earlierSetting = CPLGetThreadLocalConfigOption(kJpegWarningIsError, "");
    CPLSetThreadLocalConfigOption(kJpegWarningIsError, "TRUE");
    const int bandsRead = std::min(bandCount, 4);
    for (int target = 0; target < (bandCount == 1 ? 3 : bandsRead) && !readFailed; ++target) {
      const int band = bandCount == 1 ? 1 : target + 1;
      GDALRasterBandH rasterBand = GDALGetRasterBand(dataset, band);
      uchar* first = result.bits() + bytesOfBand[target];
      if (GDALRasterIO(rasterBand, GF_Read, x, y, width, height, first, width, height, GDT_Byte, 4,
                       int(result.bytesPerLine())) != CE_None)
        readFailed = true;
    }
    CPLSetThreadLocalConfigOption(kJpegWarningIsError, earlierSetting.empty() ? nullptr : earlierSetting.c_str());
    CPLPopErrorHandler();
  }
  GDALClose(dataset);
  if (readFailed) {
    LOG_ERROR("loadGeotiff: Can not read " << quotedPathForLog(path));
    return false;
  }
  image = std::move(result);
  return true;
}
