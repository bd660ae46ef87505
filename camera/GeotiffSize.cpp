#include "camera/GeotiffSize.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"

#include <cpl_error.h>
#include <gdal.h>

#include <mutex>

namespace {

void registerGdalDrivers() {
  static std::once_flag once;
  std::call_once(once, [] { GDALAllRegister(); });
}

}  // namespace

bool loadGeotiff(const BPath& path, int& width, int& height, int& bandCount) {
  if (refuseNonRegularFile(path)) return false;
  registerGdalDrivers();
  // GDAL's own complaint would reach standard error as well; the line below
  // says the same once. The handler is per thread.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALDatasetH dataset = GDALOpen(pathToString(path).c_str(), GA_ReadOnly);
  CPLPopErrorHandler();
  if (!dataset) {
    LOG_ERROR("loadGeotiff: Can not open " << quotedPathForLog(path));
    return false;
  }
  width = GDALGetRasterXSize(dataset);
  height = GDALGetRasterYSize(dataset);
  bandCount = GDALGetRasterCount(dataset);
  GDALClose(dataset);
  return true;
}
