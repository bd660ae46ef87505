/*
 * Wraps a GDAL spatial reference as a coordinate frame: the constructor copies it, sets up a WGS84
 * geographic system beside it and builds one transformation each way. Each conversion pushes a
 * single point through the matching transformation while holding the frame's mutex. The definition
 * puts "wkt:" before the exported WKT, and createGdalFrameFromWkt strips that prefix again before
 * importing.
 */
#include "georef/GdalFrame.h"

#include "georef/SpatialReferenceUtils.h"

#include <cpl_conv.h>


void GdalFrame::TransformDeleter::operator()(OGRCoordinateTransformation* t) const {
  OGRCoordinateTransformation::DestroyCT(t);
}

GdalFrame::GdalFrame(const OGRSpatialReference& srs) : srs_(srs) {
  // Traditional GIS order keeps longitude or easting first; without it GDAL would follow the
  // authority's axis order and could swap x and y for latitude-first systems.
  srs_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  wgs84_.SetWellKnownGeogCS("WGS84");
  wgs84_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // GDAL logs its own reason when a transformation cannot be built.
  toFrameTransform_.reset(OGRCreateCoordinateTransformation(&wgs84_, &srs_));
  toGeodeticTransform_.reset(OGRCreateCoordinateTransformation(&srs_, &wgs84_));
}

GdalFrame::~GdalFrame() = default;

Eigen::Vector3d GdalFrame::toFrame(const Eigen::Vector3d& geodetic) const {
  if (!toFrameTransform_ || geodetic == unknownGeodeticPosition) return invalidPosition;
  double x = geodetic.x(), y = geodetic.y(), z = geodetic.z();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!toFrameTransform_->Transform(1, &x, &y, &z)) return invalidPosition;
  const Eigen::Vector3d q(x, y, z);
  return q.allFinite() ? q : invalidPosition;  // PROJ may pass a NaN through
}

Eigen::Vector3d GdalFrame::toGeodetic(const Eigen::Vector3d& framePosition) const {
  if (!toGeodeticTransform_) return unknownGeodeticPosition;
  double x = framePosition.x(), y = framePosition.y(), z = framePosition.z();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!toGeodeticTransform_->Transform(1, &x, &y, &z)) return unknownGeodeticPosition;
  return {x, y, z};
}

std::string GdalFrame::getName() const { return getSrsName(srs_); }

std::string GdalFrame::getDefinition() const {
  const std::string wkt = exportSrsToWkt(srs_);
  return wkt.empty() ? std::string() : "wkt:" + wkt;
}

std::string GdalFrame::getWkt() const { return exportSrsToWkt(srs_); }

std::shared_ptr<GdalFrame> createGdalFrameFromWkt(const std::string& text) {
  // rfind from position 0 only tests for the prefix; the + 4 below skips its four characters.
  if (text.rfind("wkt:", 0) != 0) return nullptr;
  OGRSpatialReference srs;
  if (srs.importFromWkt(text.c_str() + 4) != OGRERR_NONE) return nullptr;
  return std::make_shared<GdalFrame>(srs);
}
