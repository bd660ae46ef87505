#pragma once
// The placemarks of KML files (points, line strings and polygon outer rings
// as longitude, latitude and optional altitude on WGS84), with every position
// converted into a coordinate frame. When the caller has no frame yet, the
// first position fixes an automatic UTM zone.
//
// Points without altitude (or altitude exactly 0) take their height from the
// installed ground-height model (GroundHeightModel.h) when asked to.

#include "core/BPath.h"
#include "georef/GeographicCoordinateFrame.h"

#include <QString>

#include <Eigen/Core>

#include <string>
#include <vector>

class QDomElement;

// Axis-aligned extent in x and y; all zero with `valid` false when empty.
struct KmlBounds {
  double minX = 0;
  double minY = 0;
  double maxX = 0;
  double maxY = 0;
  bool valid = false;
};

// Grows `bounds` to take in `other`; an invalid `other` changes nothing.
void extendKmlBounds(KmlBounds& bounds, const KmlBounds& other);

struct KmlPlacemark {
  enum Kind { Polygon = 0, LineString = 1, Point = 2, NoGeometry = -1 };

  QString name;                            // the "name" element's text; empty without one
  int kind = NoGeometry;                   // the geometry whose positions are held
  std::vector<Eigen::Vector3d> positions;  // in the target frame (easting, northing, height)

  // Over the positions that converted (a failed one is (0, 0, 0)).
  KmlBounds getBounds() const;
};

inline constexpr int kmlNestingLimit = 256;

class KmlLines {
 public:
  // Appends the placemarks of a KML file, in document order, and remembers
  // the path. `frame` is filled from the first position when empty. False,
  // with nothing changed or logged, when the file does not open or is not
  // well-formed XML; false with an ERROR, quickly, when its elements nest
  // deeper than kmlNestingLimit (the XML document parser takes minutes over
  // a file nested a hundred thousand deep, real KML nests a few levels).
  bool readKml(const BPath& path, GeographicCoordinateFramePtr& frame, bool useGroundHeights);

  // The union of the placemarks' bounds; placemarks without converted
  // positions are left out.
  KmlBounds getBounds() const;

  BPath fileName;  // the last file read successfully
  std::vector<KmlPlacemark> placemarks;
};

// Fills `placemark` from a "Placemark" element: its name, then its points,
// line strings and polygon outer rings, each kind replacing the positions an
// earlier kind left. Whether any geometry was read.
bool parseKmlPlacemark(KmlPlacemark& placemark, const QDomElement& element, GeographicCoordinateFramePtr& frame,
                       bool useGroundHeights);

// A geodetic position (lon, lat, altitude) in `frame` (made when empty, as an
// automatic UTM zone around this position). (0, 0, 0), after an INFO line,
// when it cannot be converted. (The placemarks of a file take only usable
// positions, camera/GpsPositionCheck.h: another is (0, 0, 0) after WARN
// "Skipping the KML position <lon, lat, h>: <problem>", and makes no frame.)
Eigen::Vector3d kmlPointToFrame(GeographicCoordinateFramePtr& frame, const Eigen::Vector3d& geodetic,
                                bool useGroundHeights);

// "lon,lat[,alt]": the number of parts (split at every separator); the
// position takes the first three parts (a part without a number gives 0).
int parseKmlCoordinate(const std::string& text, Eigen::Vector3d& position, const std::string& separator = ",");

// Tuples separated by runs of any of `delimiters`; appends the positions of
// the tuples with at least two parts. Returns the number of tuples.
int parseKmlCoordinateList(const std::string& text, std::vector<Eigen::Vector3d>& positions,
                           const std::string& separator = ",", const std::string& delimiters = " \t\n");
