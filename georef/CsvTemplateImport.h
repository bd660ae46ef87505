#pragma once
// Reads a delimited table of positions as a GpsTemplate describes: parallel
// lists with one entry per table row, and the coordinate frame of the frame
// positions (the template's target frame for WGS84 tables, its named
// projection for projected ones).
//
// Times of the forms other than the full date-time fall on 1980-01-01.

#include "core/BPath.h"
#include "georef/GeographicCoordinateFrame.h"
#include "georef/GpsTemplate.h"

#include <Eigen/Core>
#include <boost/date_time/posix_time/ptime.hpp>

#include <string>
#include <vector>

struct CsvTemplateOutputs {
  // Required.
  std::vector<BPath>* photoFiles = nullptr;
  GeographicCoordinateFramePtr* frame = nullptr;
  std::vector<Eigen::Vector3d>* framePositions = nullptr;
  // Optional: null outputs are skipped with the work that only fills them.
  std::vector<double>* latitudes = nullptr;
  std::vector<double>* longitudes = nullptr;
  std::vector<double>* elevations = nullptr;  // metres
  std::vector<Eigen::Vector3d>* accuracies = nullptr;
  std::vector<boost::posix_time::ptime>* times = nullptr;
  std::vector<std::string>* labels = nullptr;
};

// True when the table was read and every required column was found and
// consistent; false otherwise (outputs may be partly filled; ERROR logged).
// A row whose position is not usable (gpsPositionProblem for WGS84 tables,
// gpsFramePositionProblem for projected ones, camera/GpsPositionCheck.h) keeps
// its place with the frame position invalidPosition, after WARN "Entry <i> of
// <path> has no position: <problem>" (rows counted from 0); the geodetic
// lists keep the values as read. An automatic UTM zone is the zone of the
// first row a zone can hold (frameReferencePosition).
bool readCsvWithTemplate(const BPath& path, const GpsTemplate& gpsTemplate, const CsvTemplateOutputs& outputs);

// The date library's default date-time form ("2014-Jan-31 23:59:59.0", month
// names in any case); not-a-date-time when the text does not parse or its
// time falls outside the calendar (years 1400-9999).
boost::posix_time::ptime parseTimeStamp(const std::string& text);

// "HMMSSmm": hours (all leading digits), two each of minutes, seconds and
// hundredths, on 1980-01-01; not-a-date-time for 6 characters or fewer, and
// when the hours take the time outside the calendar.
boost::posix_time::ptime parseHmmssmm(const std::string& text);
