#pragma once
// The one check of a GPS position that every reader of one applies: the live
// receiver, the raw-log conversion, GPS tracks (NMEA, ".pos"), navigation
// logs, position tables read through templates, KML and the photos' EXIF GPS.
//
// A position (longitude and latitude in degrees, height in metres) is usable
// when all three are finite, the longitude lies in -180..180 and the latitude
// in -90..90, it is not exactly 0, 0 (what a receiver reports before its first
// fix) and its height is one an aircraft can have, -1,000 to 20,000 m. A
// reader skips a position that is not usable with a WARN naming the problem,
// so no such position reaches a frame, a layer or the world offset.

#include "core/BPath.h"

#include <Eigen/Core>

#include <optional>
#include <string>
#include <vector>

inline constexpr double kLowestGpsHeightM = -1000;
inline constexpr double kHighestGpsHeightM = 20000;

// Empty when `lonLatHeightM` is usable; otherwise what is wrong with it, for
// the reader's WARN line (for example "its position nan, -43.5, 150.5 is not
// finite", "its height 3e+38 m is outside -1000 to 20000 m").
std::string gpsPositionProblem(const Eigen::Vector3d& lonLatHeightM);
inline bool isUsableGpsPosition(const Eigen::Vector3d& lonLatHeightM) {
  return gpsPositionProblem(lonLatHeightM).empty();
}

// The same for a position read as easting, northing and height in a frame:
// empty when all three are finite and the height lies in the range above.
std::string gpsFramePositionProblem(const Eigen::Vector3d& eastingNorthingHeightM);

// Whether an automatic UTM zone may be chosen at a position: it is usable and
// one of the UTM zones holds it (latitude -80 up to, not including, 84; not on
// the 180th meridian, where zones 60 and 1 meet). Beyond that band the
// automatic zone would be a polar one, which the rest of a flight cannot use.
bool canChooseUtmZoneAt(const Eigen::Vector3d& lonLatHeightM);

// The reference position of a frame made near a track or table (an automatic
// UTM zone is that position's zone): the first position at which a UTM zone
// can be chosen, else the first usable one (a flight near a pole), else none.
std::optional<Eigen::Vector3d> frameReferencePosition(const std::vector<Eigen::Vector3d>& lonLatHeightsM);

// The WARN of a table reader (position tables, ".navcsv" files) for an entry
// whose position it refuses: "Entry <entry> of <path> has no position:
// <problem>", entries counted from 0. The entry keeps its place with the
// missing position.
void warnEntryWithoutPosition(const BPath& table, size_t entry, const std::string& problem);
