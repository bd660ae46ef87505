/*
 * Reads a raster's size, band count or geo transform through GDAL without touching its pixels:
 * openOrLog opens the file with openRasterReadOnly and logs one ERROR on failure, and each
 * loadGeotiff copies the header values and closes the dataset before returning.
 */
#include "camera/GeotiffSize.h"

#include "camera/GdalRaster.h"
#include "core/Log.h"
#include "core/LogPath.h"

#include <cpl_error.h>
#include <gdal.h>

namespace {

GDALDatasetH openOrLog(const BPath& path) {
  GDALDatasetH dataset = openRasterReadOnly(path);
  if (!dataset) LOG_ERROR("loadGeotiff: Can not open " << quotedPathForLog(path));
  return dataset;
}

}  // namespace

bool loadGeotiff(const BPath& path, int& width, int& height, int& bandCount) {
  GDALDatasetH dataset = openOrLog(path);
  if (!dataset) return false;
  width = GDALGetRasterXSize(dataset);
  height = GDALGetRasterYSize(dataset);
  bandCount = GDALGetRasterCount(dataset);
  GDALClose(dataset);
  return true;
}

bool loadGeotiff(const BPath& path, int& width, int& height, std::vector<double>& geoTransform) {
  GDALDatasetH dataset = openOrLog(path);
  if (!dataset) return false;
  width = GDALGetRasterXSize(dataset);
  height = GDALGetRasterYSize(dataset);
  geoTransform.assign(6, 0.0);
  // A file without a transform makes GDAL answer with an error and the
  // default (0, 1, 0, 0, 0, 1); that is no georeference.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  // The quiet handler is pushed and popped on this thread around this one call; a failure empties
  // the vector rather than keeping GDAL's default transform.
  if (GDALGetGeoTransform(dataset, geoTransform.data()) != CE_None) geoTransform.clear();
  CPLPopErrorHandler();
  GDALClose(dataset);
  return true;
}
