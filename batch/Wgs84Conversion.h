#pragma once
// A position of some coordinate reference system as WGS84 geographic
// coordinates, for the batch's coordinate commands.

#include <Eigen/Core>

class OGRSpatialReference;

// `point` in `from` (axes in the traditional GIS order: easting or longitude
// first) as longitude and latitude in degrees and the ellipsoidal height in
// metres. When GDAL cannot transform it: ERROR "Can not transform location: "
// with the point, and the point unchanged.
Eigen::Vector3d transformToWgs84(OGRSpatialReference from, const Eigen::Vector3d& point);

// The same without the message: false, `point` unchanged, on failure.
bool tryTransformToWgs84(OGRSpatialReference from, Eigen::Vector3d& point);
