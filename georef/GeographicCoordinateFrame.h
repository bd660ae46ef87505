#pragma once
// A coordinate frame converts positions between geodetic coordinates on the
// WGS84 ellipsoid and the coordinates of one projected or local system.
//
//   geodetic position: (longitude in degrees, latitude in degrees, height in metres)
//   frame position:    (easting or x, northing or y, height or z) in metres
//
// Frames are made from a short name by the factories of CoordinateFrameFactory.h,
// so that a frame can be written into files as text and made again on reading:
// createCoordinateFrame(frame.getDefinition()) gives an equivalent frame.
// Frames are shared by pointer between the scene, GPS arrays, navigation logs
// and layers. Conversions never throw: a position that cannot be converted
// gives a sentinel (invalidPosition from toFrame, unknownGeodeticPosition from
// toGeodetic). Every frame is immutable after construction, so one frame may be
// used from several threads at once.

#include <Eigen/Core>

#include <memory>
#include <string>

// A frame position equal to this in all three coordinates counts as missing.
inline const Eigen::Vector3d invalidPosition{0.0, 0.0, 0.0};
// A geodetic position equal to this in all three coordinates counts as missing
// (its height equals the height of invalidPosition).
inline const Eigen::Vector3d unknownGeodeticPosition{-1000.0, -1000.0, 0.0};

class GeographicCoordinateFrame {
 public:
  virtual ~GeographicCoordinateFrame() = default;
  // Geodetic (lon, lat, h) -> frame; invalidPosition when the position is
  // unknownGeodeticPosition or cannot be converted (a position that is not
  // finite among them): any other result is finite.
  virtual Eigen::Vector3d toFrame(const Eigen::Vector3d& geodetic) const = 0;
  // Frame -> geodetic (lon, lat, h); unknownGeodeticPosition on failure.
  virtual Eigen::Vector3d toGeodetic(const Eigen::Vector3d& framePosition) const = 0;
  // The frame's short name ("UTM zone 33S", "NZTM", "Local Cartesian ...").
  virtual std::string getName() const = 0;
  // The text the factory re-creates the frame from; the name unless overridden.
  virtual std::string getDefinition() const { return getName(); }
  // The frame's horizontal coordinate system as WKT, for the files GIS
  // programs read (GeoTIFF keys, ".prj" files); empty when the frame has no
  // such description (a local frame).
  virtual std::string getWkt() const { return {}; }
};

using GeographicCoordinateFramePtr = std::shared_ptr<GeographicCoordinateFrame>;
