#include "camera/GdalRaster.h"

#include "core/FileUtils.h"
#include "core/StringConversions.h"

#include <cpl_error.h>
#include <gdal.h>

#include <mutex>

void registerGdalDrivers() {
  static std::once_flag once;
  std::call_once(once, [] { GDALAllRegister(); });
}

void* openRasterReadOnly(const BPath& path) {
  if (refuseNonRegularFile(path)) return nullptr;
  registerGdalDrivers();
  // GDAL's own complaint would reach standard error as well; the callers say
  // the same once. The handler is per thread.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALDatasetH dataset = GDALOpen(pathToString(path).c_str(), GA_ReadOnly);
  CPLPopErrorHandler();
  return dataset;
}

std::string oversizedBlockReason(void* dataset, size_t maxBlockBytes) {
  // A pixel-interleaved file keeps every band in one strip: the blocks of
  // all bands are counted together.
  unsigned long long total = 0;
  const int bandCount = GDALGetRasterCount(dataset);
  for (int b = 1; b <= bandCount; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(dataset, b);
    int blockX = 0, blockY = 0;
    GDALGetBlockSize(band, &blockX, &blockY);
    const int typeBytes = GDALGetDataTypeSizeBytes(GDALGetRasterDataType(band));
    // Both sizes are ints, so the product of three fits 64 bits.
    const unsigned long long bytes = (unsigned long long)(blockX > 0 ? blockX : 0) *
                                     (unsigned long long)(blockY > 0 ? blockY : 0) *
                                     (unsigned long long)(typeBytes > 0 ? typeBytes : 1);
    total += bytes;
    if (total > maxBlockBytes) break;
  }
  if (total > maxBlockBytes) return "strips or tiles of " + std::to_string(total) + " bytes";
  return std::string();
}
