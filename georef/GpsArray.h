#pragma once
// An ordered GPS track (GpsFix entries) with the coordinate frame of the
// fixes' frame positions: NMEA logs, RTK ".pos" files, CSV tables read through
// a template and the GPS tags of photos all become GpsArrays.
//
// A fix's frame position is, as a rule, its GPS reading converted through the
// array's frame; the exceptions are positions taken from projected CSV tables
// and interpolated trigger points. Loaders append (importCsv alone replaces)
// and, except loadFromExif and importCsv, leave frame positions unset.
// Every reader skips a position that is not usable (gpsPositionProblem,
// camera/GpsPositionCheck.h) with a WARN, and a position the frame cannot
// convert leaves its fix without a frame position: a frame position, where
// set, is always a finite conversion.
// Not thread-safe: one thread changes an array at a time.

#include "camera/GpsFix.h"
#include "core/BPath.h"
#include "georef/GeographicCoordinateFrame.h"
#include "georef/GpsTemplate.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <functional>
#include <vector>

class GpsArray {
 public:
  std::vector<GpsFix> fixes;
  GeographicCoordinateFramePtr frame;

  size_t countTriggered() const;
  // Mean frame position of the fixes that have one; zero when none has.
  Eigen::Vector3d meanFramePosition() const;
  // False without a frame; otherwise converts every fix with a position (all,
  // or only those without a frame position) and returns true. A fix the frame
  // cannot convert is left without a frame position; one WARN line counts
  // them ("<n> GPS fixes could not be converted to <frame>: ...").
  bool convertToFrame(bool all);
  bool setFrame(GeographicCoordinateFramePtr newFrame);
  // The frame made from `name` near the first fix whose position can choose
  // an automatic UTM zone (frameReferencePosition; INFO "First: (lon, lat,
  // h)"), or from the name alone when no fix has a usable position (INFO "No
  // First"); stored also when empty, then convertToFrame(false).
  bool setFrameByName(const std::string& name);

  // Frame position at `time` between the first neighbouring pair i, i+1 that
  // both have frame positions and times with time(i) <= t < time(i+1). False,
  // outputs untouched, when there is none.
  bool interpolatePosition(const boost::posix_time::ptime& time, Eigen::Vector3d& position, size_t& index0,
                           size_t& index1, double& weight0, double& weight1) const;
  // Inserts an interpolated trigger fix at `time` between its neighbours.
  bool addTriggeredPointAtTime(const boost::posix_time::ptime& time);

  // File formats (GpsLogFiles.cpp). The loaders append and return false,
  // array unchanged, when the file cannot be opened.
  // NMEA log with the receiver's "$BIN" trigger events. `clock` gives the
  // current UTC date for GGA sentences before any date (default: system clock).
  // A "$BIN" header declaring more than kMaxBinDataBytes is skipped with the
  // WARN of BinHeaderRefusals (GpsMessages.h), and reading goes on at once.
  // A trigger mark that triggerMarkProblem refuses is skipped with a WARN
  // ("Skipping NMEA message <n>, a trigger mark at <time>: <problem>"); GGA
  // sentences without a usable position (before a fix, for one) are skipped
  // and counted in one WARN at the end ("Skipped <n> GPGGA sentences without a usable position (the first:
  // message <k>, <problem>)"). The INFO lines "GPGGA: <n> entries" and "bin1: <n> entries" count fixes taken.
  bool loadNmea(const BPath& path, std::function<boost::posix_time::ptime()> clock = {});
  // ".pos": a line whose time is no date-time of the calendar (years
  // 1400-9999), or whose position is not usable, is skipped with a WARN
  // naming it; a line whose three position fields are empty (as savePos
  // writes a fix without a position) gives a fix without a position.
  bool loadPos(const BPath& path);
  // One fix per photo, in order, labelled with its path: the EXIF GPS
  // position and time when the photo has them (GpsArrayExif.cpp; a position
  // readExifData refuses counts as none). True when at least one photo gave
  // a position.
  bool loadFromExif(const std::vector<BPath>& photos);
  // The writers write a time outside the calendar as no time; the EXIF GPS
  // CSV writer quotes labels holding a comma or a quote (quoteCsvField).
  bool savePos(const BPath& path) const;
  bool saveExifGpsCsv(const BPath& path) const;

  // Replaces the fixes by the rows of a table read with the template; sets the
  // frame the reader chooses. `photoFiles` receives the photo file column. A
  // row whose position the reader refused (it tells why) becomes an empty fix,
  // as a row of zeros does, so later rows keep their index.
  bool importCsv(const BPath& path, const GpsTemplate& gpsTemplate, std::vector<BPath>& photoFiles);
  // Heights above the geoid of the current geoid model (WARN "No current
  // geoid" without one), then every frame position is recomputed.
  void convertEllipsoidHeightToHeightAboveGeoid();
  // Appends copies of `other`'s fixes when both have frames of the same name.
  bool append(const GpsArray& other);
  // Removes the fixes at these indices (duplicates remove one fix; indices past
  // the end are ignored).
  void deleteIndices(std::vector<size_t> indices);
  void deleteNonTriggeredPoints();

 private:
  // convertToFrame's work on the fixes from index `first` on (the frame set).
  void convertFixesFrom(size_t first, bool all);
};
