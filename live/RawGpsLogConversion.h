#pragma once
// Conversion of a raw GPS receiver log (NMEA sentences mixed with "$BIN"
// messages, as the GPS reader thread records it) into a navigation log
// (".navcsv"): one row per camera trigger mark.
//
// Header: "Utc_Time" [", Easting, Northing, Nav_Zone"] ", Longitude, Latitude,
// Elipsoid_Elevation, Msl_Elevation, PDOP, HDOP, VDOP, Direction, Speed,
// stdDevResid" [", AccuracyX, AccuracyY, AccuracyZ"]; values separated by
// ", ", numbers with 16 significant digits, lines ending in LF. The mark's
// time is its GPS week and seconds less 16 leap seconds; position, height and
// stdDevResid come from the mark, DOPs, direction, speed and the geoid
// separation from the sentences before it (zero before any).
//
// A mark that triggerMarkProblem (GpsMessages.h) refuses makes no row: a time
// that is not a date, a position that is not finite or out of range, exactly
// 0, 0 (taken before the receiver had a fix), or a height outside -1,000 to
// 20,000 m (WARN "Raw GPS log: trigger mark <n> (<time>) skipped: <problem>").
// A "$BIN" header declaring more than kMaxBinDataBytes is skipped with the
// WARN of BinHeaderRefusals (GpsMessages.h), and the messages after it are
// read.
//
// With a frame name, the frame is made once, near the first row's position
// that a UTM zone can hold (frameReferencePosition, camera/GpsPositionCheck.h:
// "UTM (automatic zone)" picks that position's zone, not a polar one), and
// every row carries its easting, northing and name; when no frame can be made
// those three columns stay empty, and a position the frame cannot convert
// leaves its easting and northing empty. With an accuracy a, the accuracy
// columns hold a x HDOP twice and a x VDOP.
//
// False when the input cannot be read or the output cannot be written (no
// output is made; ERROR "Can not write <output>: <reason>"), or when the output is the input itself (it is left
// intact); true otherwise, whatever the input held. The output replaces an
// existing file only once complete.

#include "core/BPath.h"

#include <string>

bool convertRawGpsLog(const BPath& input, const BPath& output, const double* accuracy,
                      const std::string& frameName);
