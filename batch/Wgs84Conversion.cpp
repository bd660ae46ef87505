#include "batch/Wgs84Conversion.h"

#include "core/Log.h"
#include "core/NumberFormat.h"
#include "georef/SpatialReferenceUtils.h"

#include <cpl_error.h>
#include <ogr_spatialref.h>

#include <vector>

bool tryTransformToWgs84(OGRSpatialReference from, Eigen::Vector3d& point) {
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  // Longitude first: the transformation reads both in the GIS axis order.
  // GDAL's own complaint would reach standard error; the callers report.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  const CoordinateArrayTransformation transformation(from, wgs84);
  std::vector<double> x{point.x()}, y{point.y()}, z{point.z()};
  const bool converted = transformation.transform(x, y, z);
  CPLPopErrorHandler();
  if (!converted) return false;
  point = {x[0], y[0], z[0]};
  return true;
}

Eigen::Vector3d transformToWgs84(OGRSpatialReference from, const Eigen::Vector3d& point) {
  Eigen::Vector3d converted = point;
  if (!tryTransformToWgs84(from, converted)) LOG_ERROR("Can not transform location: " << formatFullColumn(point));
  return converted;
}
