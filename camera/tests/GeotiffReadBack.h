#pragma once
// Test helper: a GeoTIFF read back through the GDAL API, band 1 as floats.

#include <gdal.h>
#include <ogr_srs_api.h>

#include <array>
#include <string>
#include <vector>

struct GeotiffReadBack {
  bool ok = false;
  int width = 0, height = 0, bands = 0;
  GDALDataType type = GDT_Unknown;
  std::array<double, 6> geoTransform{};
  bool hasNoData = false;
  double noData = 0;
  std::string unit;
  std::string spatialReferenceWkt;  // the file's coordinate system; empty without one
  std::vector<float> values;  // band 1, row-major, first file row first

  float at(int row, int column) const { return values[size_t(row) * size_t(width) + size_t(column)]; }

  // Whether the file's coordinate system is the one `wkt` describes.
  bool hasSpatialReference(const std::string& wkt) const { return sameSpatialReference(spatialReferenceWkt, wkt); }

  // Whether two WKT texts describe the same coordinate system (false when
  // either is empty or does not read).
  static bool sameSpatialReference(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    OGRSpatialReferenceH first = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH second = OSRNewSpatialReference(nullptr);
    char* textA = const_cast<char*>(a.c_str());
    char* textB = const_cast<char*>(b.c_str());
    const bool same = OSRImportFromWkt(first, &textA) == OGRERR_NONE && OSRImportFromWkt(second, &textB) == OGRERR_NONE &&
                      OSRIsSame(first, second) != 0;
    OSRDestroySpatialReference(first);
    OSRDestroySpatialReference(second);
    return same;
  }

  static GeotiffReadBack read(const std::string& path) {
    GDALAllRegister();
    GeotiffReadBack file;
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!dataset) return file;
    file.width = GDALGetRasterXSize(dataset);
    file.height = GDALGetRasterYSize(dataset);
    file.bands = GDALGetRasterCount(dataset);
    GDALGetGeoTransform(dataset, file.geoTransform.data());
    const char* projection = GDALGetProjectionRef(dataset);
    file.spatialReferenceWkt = projection ? projection : "";
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    file.type = GDALGetRasterDataType(band);
    int hasNoData = 0;
    file.noData = GDALGetRasterNoDataValue(band, &hasNoData);
    file.hasNoData = hasNoData != 0;
    file.unit = GDALGetRasterUnitType(band);
    file.values.resize(size_t(file.width) * size_t(file.height));
    file.ok = GDALRasterIO(band, GF_Read, 0, 0, file.width, file.height, file.values.data(), file.width, file.height,
                           GDT_Float32, 0, 0) == CE_None;
    GDALClose(dataset);
    return file;
  }
};
