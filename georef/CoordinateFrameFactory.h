#pragma once
// Coordinate frames from their names, as the frames give them (getName, or
// getDefinition for WKT frames). Names are read after trimming white space and
// lower-casing:
//   "nztm"                         NztmFrame
//   "utm zone <zone><n|s>"         UtmFrame (zone 1-60; characters 4-9 not examined)
//   "utm (automatic zone)"         the standard zone at a reference (Near only)
//   "local cartesian <lon> <lat> <h>"  LocalCartesianFrame
//   "wkt:<WKT>"                    GdalFrame (createCoordinateFrame only)

#include "georef/GeographicCoordinateFrame.h"

#include <string>

// Empty for a name it does not recognise or a frame that cannot be made.
GeographicCoordinateFramePtr createCoordinateFrame(const std::string& name);

// As createCoordinateFrame, but "utm (automatic zone)" and every name it does
// not understand (after ERROR "Could not parse zone '<name>', defaulting to
// UTM") give the standard UTM zone of `referenceGeodetic`. Empty only when no
// frame can be made (for example a reference latitude outside -90 to 90).
GeographicCoordinateFramePtr createCoordinateFrameNear(const std::string& name,
                                                       const Eigen::Vector3d& referenceGeodetic);
