// Every reader and writer of the position files when the disk is full or the
// file is a named pipe.

#include "georef/CsvTemplateImport.h"
#include "georef/GpsArray.h"
#include "georef/GpsTemplate.h"
#include "georef/GroundControl.h"
#include "georef/HeightMat.h"
#include "georef/KmlLines.h"
#include "georef/MicroPilotLog.h"
#include "georef/NavigationLogGps.h"
#include "georef/NztmFrame.h"

#include "core/testing/FileFailureChecks.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Uses TempFolderTest's path() and write() for the files below.
class GeorefFilesFailure : public TempFolderTest {};

// 500 equal labelled fixes, each with a GPS reading, so every fix gives a full position line to
// write.
GpsArray track() {
  GpsArray array;
  GpsFix fix;
  fix.label = "IMG_0001.JPG";
  fix.reading.gpsReading = {174.25, -41.5, 12.5};
  fix.reading.hasGpsReading = true;
  array.fixes.assign(500, fix);  // more than the stream buffers hold
  return array;
}

GroundControl controlPoints() {
  GroundControl control;
  // 500 points with the distinct labels P0 to P499 and eastings one metre apart.
  for (int i = 0; i < 500; ++i) control.addPoint({1766543.0 + i, 5432109.0, 12.5}, "P" + std::to_string(i), false);
  return control;
}

TEST_F(GeorefFilesFailure, WritersOnAFullDiskFailAndKeepTheOldFile) {
  NavigationLogGps navigation;
  navigation.frame = std::make_shared<NztmFrame>();
  // 500 entries in the NZTM frame, for the same reason as the track.
  for (int i = 0; i < 500; ++i) navigation.addEntry({1766543.0 + i, 5432109.0, 120.5}, "IMG.JPG", {0.5, 0.5, 1});
  // A one-line flight log, so the MicroPilot converter can be checked as the writer of its output.
  const BPath flightLog = write("flight.log", "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 1 2 3\n");
  // Each named writer runs against path("target") on a full disk and must fail and leave the
  // earlier file untouched.
  expectWritersFailOnAFullDisk(
      {
          {"savePos", [](const BPath& p) { return track().savePos(p); }},
          {"saveExifGpsCsv", [](const BPath& p) { return track().saveExifGpsCsv(p); }},
          {"GpsTemplate", [](const BPath& p) { return GpsTemplate().save(p); }},
          {"saveList", [](const BPath& p) { return controlPoints().saveList(p); }},
          {"saveViews", [](const BPath& p) { return controlPoints().saveViews(p, {"a.jpg"}); }},
          {"navcsv", [&](const BPath& p) { return navigation.write(p); }},
          {"MicroPilot", [&](const BPath& p) { return convertMicroPilotLog(flightLog, p); }},
      },
      path("target"));
}

TEST_F(GeorefFilesFailure, ReadersRefuseNamedPipes) {
  // Each named reader gets a named pipe at path("pipe") and must refuse it.
  expectReadersRefuseAPipe(
      {
          {"loadNmea", [](const BPath& p) { return GpsArray().loadNmea(p); }},
          {"loadPos", [](const BPath& p) { return GpsArray().loadPos(p); }},
          {"GpsTemplate", [](const BPath& p) { return GpsTemplate().load(p); }},
          {"readCsvWithTemplate", [](const BPath& p) { return readCsvWithTemplate(p, GpsTemplate(), {}); }},
          {"loadList", [](const BPath& p) { return GroundControl().loadList(p, false); }},
          {"loadViews", [](const BPath& p) { return controlPoints().loadViews(p, {"a.jpg"}); }},
          {"HeightMat", [](const BPath& p) { return HeightMat().load(p, -9999); }},
          {"navcsv", [](const BPath& p) { return NavigationLogGps().read(p); }},
          {"kml",
           [](const BPath& p) {
             // readKml needs a frame pointer to fill, even though this read is expected to fail.
             GeographicCoordinateFramePtr frame;
             return KmlLines().readKml(p, frame, false);
           }},
          {"MicroPilot", [&](const BPath& p) { return convertMicroPilotLog(p, path("out.csv")); }},
      },
      path("pipe"));
}

}  // namespace
