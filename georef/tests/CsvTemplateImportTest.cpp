/*
 * Tests reading a CSV table through a GpsTemplate. The fixture writes the text to a temporary
 * file, wires every output vector of CsvTemplateOutputs into a Read and calls readCsvWithTemplate
 * once. The cases cover the time stamp forms, degree and minute columns, heights in feet,
 * accuracies from dilution columns and a local projection. They also cover rows with no usable
 * position, which keep their place as invalidPosition with one WARN each.
 */
#include "georef/CsvTemplateImport.h"

#include "core/testing/LogCapture.h"
#include "georef/UtmFrame.h"

#include <QTemporaryDir>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <fstream>

namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

// Everything one readCsvWithTemplate call filled in, plus its result. Vectors the template does
// not use stay empty, for example the latitudes under a local projection.
struct Read {
  std::vector<BPath> photos;
  GeographicCoordinateFramePtr frame;
  std::vector<Eigen::Vector3d> positions, accuracies;
  std::vector<double> lats, lons, elevations;
  std::vector<ptime> times;
  std::vector<std::string> labels;
  bool ok = false;
};

class CsvTemplateImport : public ::testing::Test {
 protected:
  Read read(const std::string& text, const GpsTemplate& t) {
    // Every call rewrites the same file name, so a test may read several tables in turn, each
    // replacing the last.
    const BPath path = BPath(dir_.path().toStdString()) / "table.csv";
    // Binary mode keeps the line ends exactly as the text gives them.
    std::ofstream(path, std::ios::binary) << text;
    Read r;
    CsvTemplateOutputs o;
    o.photoFiles = &r.photos;
    o.frame = &r.frame;
    o.framePositions = &r.positions;
    o.latitudes = &r.lats;
    o.longitudes = &r.lons;
    o.elevations = &r.elevations;
    o.accuracies = &r.accuracies;
    o.times = &r.times;
    o.labels = &r.labels;
    r.ok = readCsvWithTemplate(path, t, o);
    return r;
  }

 private:
  QTemporaryDir dir_;
};

TEST(CsvTemplateTimes, ParsesEveryForm) {
  // Form 0 is parseTimeStamp, which takes a month name in any case; form 1 is parseHmmssmm. An
  // empty expected string means not-a-date-time.
  struct Case { const char* text; int form; const char* expected; };  // expected "" = not-a-date-time
  const Case cases[] = {
      {"2014-Jan-31 23:59:59.0", 0, "2014-01-31 23:59:59"},
      {"2014-jan-31 23:59:59.25", 0, "2014-01-31 23:59:59.25"},
      {"2014-01-31 23:59:59", 0, ""},
      {"rubbish", 0, ""},
      {"1234567", 1, "1980-01-01 01:23:45.67"},
      {"12345678", 1, "1980-01-01 12:34:56.78"},
      {"123456", 1, ""},
      // Times outside the calendar (years 1400-9999) are no times.
      {"9999-Dec-31 23:59:59.5", 0, "9999-12-31 23:59:59.5"},
      {"9999-Dec-31 23:59:60", 0, ""},
      {"9999-Dec-31 48:00:00", 0, ""},
      {"1e300123456", 1, ""},
      {"99999999999999999999999123456", 1, ""},
      {"80000000000000", 1, ""},  // 80 million hours: past the year 9999
      {"70000000000000", 1, "9965-07-24 16:00:00"},
      {"nan123456", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ptime t = c.form == 0 ? parseTimeStamp(c.text) : parseHmmssmm(c.text);
    if (*c.expected) {
      EXPECT_EQ(t, time_from_string(c.expected));
    } else {
      EXPECT_TRUE(t.is_not_a_date_time());
    }
  }
}

TEST_F(CsvTemplateImport, TimeColumnsInSecondsAndClockForms) {
  GpsTemplate t;
  t.timeStampColumn = "T";
  // Form 2 is seconds from 1980-01-01 and form 3 is H:M:S with empty parts read as 0. For example,
  // 3725.5 s is 1 h 2 min 5.5 s. -1e10 s is about 317 years back, giving 1663; -2e10 s falls
  // before 1400 and becomes 0.
  struct Case { int form; const char* cell; const char* expected; };
  const Case cases[] = {
      {2, "3725.5", "1980-01-01 01:02:05.5"}, {2, "1.005", "1980-01-01 00:00:01.005"},
      {2, "abc", "1980-01-01 00:00:00"},      {3, "7:5", "1980-01-01 07:05:00"},
      {3, "10:20:30.25", "1980-01-01 10:20:30.25"}, {3, "10::30", "1980-01-01 10:00:30"},
      {1, "1234567", "1980-01-01 01:23:45.67"},
      // Values that make no time of the calendar give the time from 0 in the
      // forms of seconds and HH:MM:SS, no time in HMMSSmm, and never overflow.
      {2, "1e300", "1980-01-01 00:00:00"},    {2, "-1e300", "1980-01-01 00:00:00"},
      {2, "inf", "1980-01-01 00:00:00"},      {2, "nan", "1980-01-01 00:00:00"},
      {2, "-2e10", "1980-01-01 00:00:00"},    {2, "-1e10", "1663-02-10 06:13:20"},
      {3, "1e300:00:00", "1980-01-01 00:00:00"}, {3, "10:1e300:00", "1980-01-01 00:00:00"},
      {3, "10:20:1e300", "1980-01-01 00:00:00"}, {3, "2562047788:00:00", "1980-01-01 00:00:00"},
      {3, "80000000:00:00", "1980-01-01 00:00:00"}, {3, "70000000:00:00", "9965-07-24 16:00:00"},
      {1, "1e300123456", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    t.timeStampFormat = c.form;
    // Each cell sits in a one-row table next to a position, so the whole import reads the time,
    // not the parser alone.
    const Read r = read(std::string("CLat,CLon,CAlt,T\n-41,174,0,") + c.cell + "\n", t);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.times.size(), 1u);
    if (*c.expected) {
      EXPECT_EQ(r.times[0], time_from_string(c.expected));
    } else {
      EXPECT_TRUE(r.times[0].is_not_a_date_time());
    }
  }
}

TEST_F(CsvTemplateImport, DefaultTemplateReadsDegreesAndFeetIntoTheFirstRowsZone) {
  // The default template reads the columns CLat, CLon and CAlt, with heights in feet: 100 ft is
  // 30.48 m and 200 ft is 60.96 m.
  const Read r = read("CLat,CLon,CAlt\n-41.3,174.8,100\n-41.31,174.81,200\n", GpsTemplate());
  ASSERT_TRUE(r.ok);
  ASSERT_NE(r.frame, nullptr);
  // The zone comes from the first row: longitude 174.8 gives floor(354.8 / 6) + 1 = 60, and the
  // negative latitude gives the south.
  EXPECT_EQ(r.frame->getName(), "UTM zone 60S");
  ASSERT_EQ(r.positions.size(), 2u);
  EXPECT_DOUBLE_EQ(r.elevations[0], 30.48);
  EXPECT_DOUBLE_EQ(r.positions[1].z(), 60.96);
  EXPECT_LT((r.positions[0] - UtmFrame(60, false).toFrame({174.8, -41.3, 30.48})).norm(), 1e-9);
  // Without dilution columns, every row gets the default base accuracy on all three axes.
  EXPECT_EQ(r.accuracies, (std::vector<Eigen::Vector3d>(2, Eigen::Vector3d(10, 10, 10))));
  // With no photo column there is one empty path per row, so photos stay aligned with positions.
  EXPECT_EQ(r.photos, std::vector<BPath>(2));
}

TEST_F(CsvTemplateImport, DegreeMinuteSecondColumnsTakeTheSignOfTheDegrees) {
  GpsTemplate t;
  t.hasHeaderRow = false;
  t.latitudeType = "Degrees, minutes, seconds";
  t.latitudeColumn = "3";
  t.longitudeType = "Degrees, minutes";
  t.longitudeColumn = "1";
  t.wgs84VerticalColumn = "6";
  t.wgs84VerticalUnit = "Meters";
  // Columns are numbered from 1, and a form with several parts reads the columns that follow.
  // Latitude takes columns 3 to 5 (-41, 30, 36), longitude takes 1 and 2 (174, 30), and the height
  // is column 6.
  const Read r = read("174,30,-41,30,36,5\n174,0,-0,30,0,6\n", t);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.lons, (std::vector<double>{174.5, 174.0}));
  // -(41 + 30/60 + 36/3600) = -(41 + 0.5 + 0.01) = -41.51: the sign of the degrees applies to the
  // whole value.
  ASSERT_EQ(r.lats.size(), 2u);
  EXPECT_DOUBLE_EQ(r.lats[0], -41.51);  // -41 30' 36"
  EXPECT_DOUBLE_EQ(r.lats[1], -0.5);    // "-0" keeps its sign
  EXPECT_EQ(r.elevations, (std::vector<double>{5, 6}));

  t.latitudeType = "Degrees";
  t.latitudeDirection = "South";
  t.longitudeDirection = "West";
  // Plain degrees take column 3 alone (41.5). South and West negate the values, giving -41.5, and
  // -(1 + 30/60) = -1.5 for the longitude.
  const Read s = read("1,30,41.5,0,0,5\n", t);
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.lats, std::vector<double>{-41.5});
  EXPECT_EQ(s.lons, std::vector<double>{-1.5});
}

TEST_F(CsvTemplateImport, MissingColumnsAndUnknownFormsFail) {
  struct Case { const char* what; GpsTemplate t; const char* logged; };
  GpsTemplate noLat; noLat.latitudeColumn = "Lat";
  // Longitude in degrees and minutes starting at CAlt needs the column after it, which the
  // three-column table lacks.
  GpsTemplate noMinutes; noMinutes.longitudeType = "Degrees, minutes"; noMinutes.longitudeColumn = "CAlt";
  GpsTemplate badForm; badForm.latitudeType = "Radians";
  GpsTemplate badSystem; badSystem.coordinateSystem = "Mars";
  // A missing column fails with a message naming the template field. An unknown latitude form
  // reads no latitudes, so the lengths 1, 0, 1 differ and the import fails. An unknown coordinate
  // system fails, and no message is checked.
  const Case cases[] = {
      {"latitude", noLat, "ERROR - latitude_column"},
      {"minutes", noMinutes, "ERROR - longitude_column+1"},
      {"form", badForm, "ERROR - lon, lat, vertical different lengths. 1, 0, 1"},
      {"system", badSystem, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each case, so each case's messages are checked alone.
    LogCapture log;
    const Read r = read("CLat,CLon,CAlt\n-41.3,174.8,100\n", c.t);
    EXPECT_FALSE(r.ok);
    if (*c.logged) {
      EXPECT_TRUE(log.contains(c.logged)) << log.lines().join("\n").toStdString();
    }
  }
}

TEST_F(CsvTemplateImport, AccuraciesFromDilutionColumns) {
  GpsTemplate t;
  t.hdopColumn = "H";
  t.vdopColumn = "V";
  t.baseAccuracy = 2;
  const Read r = read("CLat,CLon,CAlt,H,V\n-41,174,0,1.5,3\n-41,174,0,,1\n", t);
  ASSERT_TRUE(r.ok);
  // Accuracy is the base accuracy times the dilution: 2 × 1.5 = 3 horizontally and 2 × 3 = 6
  // vertically. An empty HDOP cell counts as 0, giving 0 horizontally and 2 × 1 = 2 vertically.
  EXPECT_EQ(r.accuracies, (std::vector<Eigen::Vector3d>{{3, 3, 6}, {0, 0, 2}}));

  t.vdopColumn = "None";  // no columns read, base accuracy everywhere, no message
  LogCapture quiet;
  const Read base = read("CLat,CLon,CAlt,H,V\n-41,174,0,1.5,3\n", t);
  EXPECT_EQ(base.accuracies, std::vector<Eigen::Vector3d>{Eigen::Vector3d(2, 2, 2)});
  EXPECT_FALSE(quiet.containsPart("ERROR"));

  // A VDOP column the table lacks logs an ERROR, yet the import still succeeds and falls back to
  // the base accuracy.
  t.vdopColumn = "Missing";
  LogCapture log;
  const Read missing = read("CLat,CLon,CAlt,H\n-41,174,0,1.5\n", t);
  EXPECT_TRUE(missing.ok);
  EXPECT_TRUE(log.containsPart("ERROR - Can not extract HDOP and VDOP values from csv file: \""));
  EXPECT_EQ(missing.accuracies, std::vector<Eigen::Vector3d>{Eigen::Vector3d(2, 2, 2)});
}

TEST_F(CsvTemplateImport, LocalProjectionWithFeetNorthings) {
  GpsTemplate t;
  t.coordinateSystem = "Local Projection";
  // Under a local projection, positions are (easting, northing, elevation) and only the northings
  // are in feet: 1000 ft is 304.8 m and 10 ft is 3.048 m, while eastings and elevations stay as
  // written.
  t.northingUnit = "Feet";
  t.projectionName = "NZTM";
  t.matchToPhotoType = 1;
  t.photoFilenameColumn = "Photo";
  t.labelsColumn = "Name";
  // The quoted cell "b, c.jpg" keeps its comma, so the photo name survives the separator.
  const Read r = read("Photo,Name,Northing,Easting,Elevation\na.jpg,p1,1000,2000,30\n\"b, c.jpg\",p2,10,20,3\n", t);
  ASSERT_TRUE(r.ok);
  ASSERT_NE(r.frame, nullptr);
  EXPECT_EQ(r.frame->getName(), "NZTM");
  EXPECT_EQ(r.positions, (std::vector<Eigen::Vector3d>{{2000, 304.8, 30}, {20, 3.048, 3}}));
  EXPECT_EQ(r.photos, (std::vector<BPath>{"a.jpg", "b, c.jpg"}));
  EXPECT_EQ(r.labels, (std::vector<std::string>{"p1", "p2"}));
  // No geodetic columns are read under a projection.
  EXPECT_TRUE(r.lats.empty());

  // An unknown projection name still reads the table, but leaves no frame.
  t.projectionName = "Unknown";
  const Read unknown = read("Northing,Easting,Elevation\n1,2,3\n", t);
  EXPECT_TRUE(unknown.ok);
  EXPECT_EQ(unknown.frame, nullptr);

  // Rows that are no position keep their place, missing.
  LogCapture log;
  // One good row and three whose values are not finite or out of range. Each bad row stays in
  // place as invalidPosition and gives one WARN.
  const Read hostile = read("Northing,Easting,Elevation\n1,2,3\nnan,2,3\n1,inf,3\n1,2,3e38\n", t);
  EXPECT_TRUE(hostile.ok);
  EXPECT_EQ(hostile.positions,
            (std::vector<Eigen::Vector3d>{{2, 0.3048, 3}, invalidPosition, invalidPosition, invalidPosition}));
  EXPECT_EQ(log.lines().filter("WARN - Entry ").size(), 3);
}

}  // namespace
