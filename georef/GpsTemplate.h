#pragma once
// How to read a delimited table of positions (GPS logs matched to photos, or
// control-point lists): table format, photo matching, time and label columns,
// WGS84 or projected positions with their units and forms, and the accuracy
// columns. Stored as YAML files (".yml") in the user's template folders.

#include "core/BPath.h"

#include <string>

// The import dialog's entry for "no photo file name column".
inline const char* const noPhotoFilenameColumnText = "None (entries match to photos in order)";
// The default target frame of WGS84 tables.
inline const char* const utmAutomaticZoneText = "UTM (automatic zone)";

struct GpsTemplate {
  // formatting
  bool hasHeaderRow = true;
  std::string columnSeparator = "Comma";  // "Comma" or "White space"
  // description
  int matchToPhotoType = 0;  // 0 table order, 1 file names, 2 time stamps
  std::string photoFilenameColumn;
  std::string timeStampColumn;
  int timeStampFormat = 0;  // 0 full UTC date-time, 1 HMMSSmm, 2 seconds, 3 HH:MM:SS
  std::string labelsColumn;
  std::string coordinateSystem = "WGS84";  // or "Local Projection"
  // wgs84
  std::string latitudeType = "Degrees";  // "Degrees", "Degrees, minutes", "Degrees, minutes, seconds"
  std::string latitudeDirection = "North";
  std::string latitudeColumn = "CLat";
  std::string longitudeType = "Degrees";
  std::string longitudeDirection = "East";
  std::string longitudeColumn = "CLon";
  std::string wgs84VerticalUnit = "Feet";  // "Meters" or "Feet"
  std::string wgs84VerticalColumn = "CAlt";
  std::string convertTo = utmAutomaticZoneText;
  // local_projection
  std::string northingColumn = "Northing";
  std::string eastingColumn = "Easting";
  std::string northingUnit = "Meters";
  std::string eastingUnit = "Meters";
  std::string localVerticalUnit = "Meters";
  std::string localVerticalColumn = "Elevation";
  std::string projectionName = "Unknown";
  // position_accuracy
  std::string hdopColumn = "None";
  std::string vdopColumn = "None";
  double baseAccuracy = 10.0;  // metres per unit of dilution

  // Writes the YAML file (creating its folder); false when it cannot be
  // written (an existing file is then left as it was). Texts YAML would read
  // differently are written single-quoted.
  bool save(const BPath& path) const;
  // Reads a YAML file; keys it does not hold keep their values. Keys are
  // case-insensitive; an unknown section logs a WARN. False (template
  // unchanged, ERROR logged) when the file cannot be opened, does not parse or
  // holds a value that is not a scalar.
  bool load(const BPath& path);
};

// <user data location>/GpsTemplates and /GcpTemplates (not created here).
BPath getGpsTemplatesFolder();
BPath getGcpTemplatesFolder();
BPath getTemplateFolder(bool forControlPoints);
