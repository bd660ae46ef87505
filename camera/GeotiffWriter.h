#pragma once
// Writing float rasters (height maps, break lines, height grids) as GeoTIFF
// through GDAL.

#include "core/BPath.h"

namespace cv {
class Mat;
}

// The GDAL data type (a GDALDataType value) of an OpenCV depth: 8-bit
// signed and unsigned Byte, 16-bit UInt16 / Int16, 32-bit signed Int32,
// float Float32, double Float64, anything else Unknown (0).
int cvDepthToGdalType(int depth);

// Writes `image` (any OpenCV depth, one band per channel, band b holding
// channel b-1, rows as stored: the first row is the top of the file) with
// the GTiff driver and PACKBITS compression. `geoTransform` (six values in
// GDAL's order, logged at INFO "GeoTransform: ...") is set when given; each
// band gets the no-data value, offset and scale that are given, and the unit
// type "m".
//
// The file is written under a temporary name in the same folder and renamed
// onto `path` only once GDAL closed it without an error, so a failure leaves
// an existing file as it was. False on any failure, after an ERROR line.
bool saveGeotiff(const BPath& path, const cv::Mat& image, const double* geoTransform, const double* noData,
                 const double* offset, const double* scale);
