#pragma once
// Test helper: a GeoTIFF read back through the GDAL API, band 1 as floats.

#include <gdal.h>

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
  std::vector<float> values;  // band 1, row-major, first file row first

  float at(int row, int column) const { return values[size_t(row) * size_t(width) + size_t(column)]; }

  static GeotiffReadBack read(const std::string& path) {
    GDALAllRegister();
    GeotiffReadBack file;
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!dataset) return file;
    file.width = GDALGetRasterXSize(dataset);
    file.height = GDALGetRasterYSize(dataset);
    file.bands = GDALGetRasterCount(dataset);
    GDALGetGeoTransform(dataset, file.geoTransform.data());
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
