#pragma once
// Any coordinate system GDAL can describe, converted with GDAL/PROJ
// transformations from and to WGS84 (longitude first on both sides).
// Its definition is "wkt:" followed by the system's WKT, which
// createCoordinateFrame turns back into an equivalent frame.

#include "georef/GeographicCoordinateFrame.h"

#include <ogr_spatialref.h>

#include <memory>
#include <mutex>

class GdalFrame : public GeographicCoordinateFrame {
 public:
  // Copies `srs`; a transformation GDAL cannot build stays null and the
  // conversions in that direction then give their sentinel.
  explicit GdalFrame(const OGRSpatialReference& srs);
  ~GdalFrame() override;
  GdalFrame(const GdalFrame&) = delete;
  GdalFrame& operator=(const GdalFrame&) = delete;

  // invalidPosition without a transformation, for unknownGeodeticPosition or
  // when GDAL fails. The height is transformed too.
  Eigen::Vector3d toFrame(const Eigen::Vector3d& geodetic) const override;
  // unknownGeodeticPosition without a transformation or when GDAL fails.
  Eigen::Vector3d toGeodetic(const Eigen::Vector3d& framePosition) const override;
  // The first child of the WKT root (a projected system's name); empty when
  // there is none.
  std::string getName() const override;
  // "wkt:" + WKT; empty when GDAL exports no text.
  std::string getDefinition() const override;
  // The system's WKT; empty when GDAL exports no text.
  std::string getWkt() const override;

  const OGRSpatialReference& srs() const { return srs_; }

 private:
  struct TransformDeleter {
    void operator()(OGRCoordinateTransformation* t) const;
  };
  using Transform = std::unique_ptr<OGRCoordinateTransformation, TransformDeleter>;

  OGRSpatialReference srs_;
  OGRSpatialReference wgs84_;
  Transform toFrameTransform_;
  Transform toGeodeticTransform_;
  // One GDAL transformation object must not run on two threads at once.
  mutable std::mutex mutex_;
};

// A GdalFrame from "wkt:<WKT>"; empty when the prefix is missing or the WKT
// does not import.
std::shared_ptr<GdalFrame> createGdalFrameFromWkt(const std::string& text);
