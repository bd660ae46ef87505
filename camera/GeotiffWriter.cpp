/*
 * Writes an OpenCV matrix as a PACKBITS-compressed GeoTIFF through GDAL's GTiff driver. Each
 * public saveGeotiff overload fills a BandLayout, which gives the channel for each band, the file
 * type and each band's no-data, offset, scale and unit, and passes it to writeGeotiff. That
 * function writes under a reserved temporary name while a GdalFailureCatcher collects GDAL's
 * errors. Only when every step succeeded is the temporary renamed over the target; otherwise it is
 * removed and the target is not touched.
 */
#include "camera/GeotiffWriter.h"

#include "camera/GdalFailureCatcher.h"
#include "camera/GdalRaster.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "core/ReplacingFile.h"
#include "core/StringConversions.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <opencv2/core/mat.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// How the channels of an image become the bands of the file and what each
// band carries besides its pixels.
struct BandLayout {
  GDALDataType fileType = GDT_Unknown;  // Unknown: the type of the image buffer
  std::vector<int> channelOfBand;        // band b (1-based) holds channel channelOfBand[b - 1]
  // Borrowed pointers: null leaves the band property unset, and the value must outlive the
  // writeGeotiff call.
  const double* noData = nullptr;
  const double* offset = nullptr;
  const double* scale = nullptr;
  bool unitMetres = false;
  std::string spatialReferenceWkt;  // empty: none
};

bool writeGeotiff(const BPath& path, const cv::Mat& image, const double* geoTransform, const BandLayout& layout) {
  registerGdalDrivers();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  if (!driver) {
    LOG_ERROR("GDal GTiff driver not supported");
    return false;
  }
  if (!CSLFetchBoolean(GDALGetMetadata(driver, nullptr), GDAL_DCAP_CREATE, FALSE)) {
    LOG_ERROR("Driver GTiff does not  support Create() method.\n");
    return false;
  }
  const auto bufferType = static_cast<GDALDataType>(cvDepthToGdalType(image.depth()));
  // The image must be two-dimensional with a depth that cvDepthToGdalType maps; anything else
  // fails before any file is created.
  if (image.empty() || image.dims != 2 || bufferType == GDT_Unknown) {
    LOG_ERROR("saveGeotiff: Can not create image bands " << quotedPathForLog(path));
    return false;
  }

  const std::string target = pathToString(path);
  const std::string temporary = reserveTemporaryName(target);
  if (temporary.empty()) {
    // reserveTemporaryName leaves the system's reason in errno.
    LOG_ERROR("saveGeotiff: Can not create " << quotedPathForLog(path) << ": " << std::strerror(errno));
    return false;
  }

  bool ok = false;
  std::string gdalMessage;
  {
    // The catcher's scope closes before the rename, so its handler is popped only after GDALClose
    // has run and its errors have been counted.
    GdalFailureCatcher catcher;
    char** options = CSLSetNameValue(nullptr, "COMPRESS", "PACKBITS");
    // GDAL converts from the buffer type to the file type during RasterIO, so the two may differ.
    const GDALDataType fileType = layout.fileType == GDT_Unknown ? bufferType : layout.fileType;
    GDALDatasetH dataset =
        GDALCreate(driver, temporary.c_str(), image.cols, image.rows, image.channels(), fileType, options);
    CSLDestroy(options);
    // A failed create also removes the reserved temporary name.
    if (!dataset) {
      std::remove(temporary.c_str());
      noteFileWriteFailure(target, catcher.message());
      const std::string reason = catcher.message();
      LOG_ERROR("saveGeotiff: Can not create image bands " << quotedPathForLog(path)
                                                           << (reason.empty() ? "" : ": " + reason));
      return false;
    }
    if (geoTransform) {
      // Every digit a coordinate needs: six would round a northing to 10 m.
      std::string text = "GeoTransform:";
      for (int i = 0; i < 6; ++i) text += ' ' + formatFullNumber(geoTransform[i]);
      LOG_INFO(text);
      double transform[6];
      std::copy(geoTransform, geoTransform + 6, transform);
      GDALSetGeoTransform(dataset, transform);
    }
    bool referenceFailed = false;
    if (!layout.spatialReferenceWkt.empty()) {
      OGRSpatialReferenceH reference = OSRNewSpatialReference(nullptr);
      OSRSetAxisMappingStrategy(reference, OAMS_TRADITIONAL_GIS_ORDER);
      char* text = const_cast<char*>(layout.spatialReferenceWkt.c_str());
      // A WKT that does not parse and a reference the dataset refuses both count as failure; the
      // bands are still written and the dataset closed so that the temporary can be removed
      // cleanly.
      referenceFailed = OSRImportFromWkt(reference, &text) != OGRERR_NONE ||
                        GDALSetSpatialRef(dataset, reference) != CE_None;
      OSRDestroySpatialReference(reference);
    }
    bool writeFailed = false;
    const int elementBytes = static_cast<int>(image.elemSize());
    const int channelBytes = static_cast<int>(image.elemSize1());
    for (int band = 1; band <= image.channels(); ++band) {
      GDALRasterBandH rasterBand = GDALGetRasterBand(dataset, band);
      // Pointer arithmetic on the first byte of the channel: the buffer is
      // read with the image's own pixel and row strides.
      void* first = const_cast<uchar*>(image.data) + layout.channelOfBand[size_t(band - 1)] * channelBytes;
      if (GDALRasterIO(rasterBand, GF_Write, 0, 0, image.cols, image.rows, first, image.cols, image.rows, bufferType,
                       elementBytes, static_cast<int>(image.step[0])) != CE_None)
        writeFailed = true;
      if (layout.noData) GDALSetRasterNoDataValue(rasterBand, *layout.noData);
      if (layout.offset) GDALSetRasterOffset(rasterBand, *layout.offset);
      if (layout.scale) GDALSetRasterScale(rasterBand, *layout.scale);
      if (layout.unitMetres) GDALSetRasterUnitType(rasterBand, "m");
    }
    GDALClose(dataset);
    // Errors that GDAL reports only to its handler, including any raised while GDALClose runs,
    // fail the save through catcher.failed().
    ok = !writeFailed && !referenceFailed && !catcher.failed();
    gdalMessage = catcher.message();
  }

  // The rename runs only after the dataset is closed, so the target is replaced only by a finished
  // file.
  if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    gdalMessage = std::strerror(errno);
  }
  if (!ok) {
    noteFileWriteFailure(target, gdalMessage);
    std::remove(temporary.c_str());
    LOG_ERROR("saveGeotiff: Can not write " << quotedPathForLog(path)
                                            << (gdalMessage.empty() ? std::string() : ": " + gdalMessage));
  }
  return ok;
}

}  // namespace

int cvDepthToGdalType(int depth) {
  switch (depth) {
    case CV_8U:
    case CV_8S: return GDT_Byte;
    case CV_16U: return GDT_UInt16;
    case CV_16S: return GDT_Int16;
    case CV_32S: return GDT_Int32;
    case CV_32F: return GDT_Float32;
    case CV_64F: return GDT_Float64;
    default: return GDT_Unknown;
  }
}

bool saveGeotiff(const BPath& path, const cv::Mat& image, const double* geoTransform, int fileDataType,
                 const std::string& spatialReferenceWkt) {
  // Values outside GDAL's type enumeration, GDT_Unknown included, are refused before any file
  // work.
  if (fileDataType <= GDT_Unknown || fileDataType >= GDT_TypeCount) {
    LOG_ERROR("saveGeotiff: Can not create image bands " << quotedPathForLog(path));
    return false;
  }
  BandLayout layout;
  layout.fileType = static_cast<GDALDataType>(fileDataType);
  for (int c = 0; c < image.channels(); ++c) layout.channelOfBand.push_back(c);
  // The image's blue-green-red order becomes red-green-blue in the file.
  if (image.channels() > 2) std::swap(layout.channelOfBand[0], layout.channelOfBand[2]);
  // Zero is the no-data value of every band; the local outlives the writeGeotiff call that reads
  // it through the pointer.
  const double noData = 0;
  layout.noData = &noData;
  layout.spatialReferenceWkt = spatialReferenceWkt;
  return writeGeotiff(path, image, geoTransform, layout);
}

bool saveGeotiff(const BPath& path, const cv::Mat& image, const double* geoTransform, const double* noData,
                 const double* offset, const double* scale, const std::string& spatialReferenceWkt) {
  BandLayout layout;
  // Channels keep their order and every band is marked in metres; null pointers leave no-data,
  // offset and scale unset.
  for (int c = 0; c < image.channels(); ++c) layout.channelOfBand.push_back(c);
  layout.noData = noData;
  layout.offset = offset;
  layout.scale = scale;
  layout.unitMetres = true;
  layout.spatialReferenceWkt = spatialReferenceWkt;
  return writeGeotiff(path, image, geoTransform, layout);
}
