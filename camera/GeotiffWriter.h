#pragma once
// Writing rasters as GeoTIFF through GDAL: ortho blocks, and float rasters
// (height maps, break lines, height grids).
//
// Both writers take the GTiff driver and PACKBITS compression, one band per
// channel, rows as stored (the first row is the top of the file). A given
// `geoTransform` (six values in GDAL's order) is logged at INFO
// ("GeoTransform: ...") and set on the file. The file is written under a
// temporary name in the same folder and renamed onto `path` only once GDAL
// closed it without an error, so a failure leaves an existing file as it
// was. False on any failure, after an ERROR line.
//
// A non-empty `spatialReferenceWkt` is set as the file's coordinate system;
// a WKT that GDAL cannot read fails the write.

#include "core/BPath.h"

#include <string>

namespace cv {
class Mat;
}

// The GDAL data type (a GDALDataType value) of an OpenCV depth: 8-bit
// signed and unsigned Byte, 16-bit UInt16 / Int16, 32-bit signed Int32,
// float Float32, double Float64, anything else Unknown (0).
int cvDepthToGdalType(int depth);

// The ortho-block writer: the bands have the GDAL type `fileDataType` (the
// blocks pass Byte; GDAL converts from the image's depth). With more than two
// channels the first and third change places, so that the image's
// blue-green-red order is red-green-blue in the file (a fourth channel stays
// band 4). Every band's no-data value is 0.
bool saveGeotiff(const BPath& path, const cv::Mat& image, const double* geoTransform, int fileDataType,
                 const std::string& spatialReferenceWkt = {});

// The height-raster writer: band b holds channel b-1 in the image's own type
// (any OpenCV depth); each band gets the no-data value, offset and scale that
// are given, and the unit type "m".
bool saveGeotiff(const BPath& path, const cv::Mat& image, const double* geoTransform, const double* noData,
                 const double* offset, const double* scale, const std::string& spatialReferenceWkt = {});
