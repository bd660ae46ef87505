/*
 * Tests for GroundControl. Points are added under unique names, and removals must keep nameIndex,
 * the name-to-position map, in step with points. GCP lists round-trip as text, with alternative
 * column names and feet elevations. Image marks are saved and loaded as CSV keyed by photo file
 * and GCP name. Positions are moved between spatial references with GDAL's OGR, and tables are
 * imported through a GpsTemplate. The helpers namesOf and controlOf build and inspect small
 * controls by name.
 */
#include "georef/GroundControl.h"

#include "core/FileUtils.h"
#include "core/testing/LogCapture.h"
#include "georef/GpsTemplate.h"
#include "georef/LocalCartesianFrame.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <fstream>

namespace {

std::vector<std::string> namesOf(const GroundControl& control) {
  std::vector<std::string> names;
  for (const GroundControlPoint& point : control.points) names.push_back(point.name);
  return names;
}

// Each name gets x = 0, 1, 2… so positions differ. makeUnique is false, so a repeated name would
// not be added.
GroundControl controlOf(const std::vector<std::string>& names) {
  GroundControl control;
  double x = 0;
  for (const std::string& name : names) control.addPoint({x++, 0, 0}, name, false);
  return control;
}

class GcpFiles : public TempFolderTest {};

// All cases run in sequence on one control, so each depends on the names already there. A second
// "P7" is rejected without makeUnique; with it, "P7_1" and then "P7_2" are used. Empty names are
// rejected unless makeUnique is set, in which case they become "1" and "2". Because "P7_1" is
// already taken, the suffix goes onto the whole name, giving "P7_1_1".
TEST(GroundControl, AddsPointsWithUniqueNames) {
  GroundControl control;
  struct Case { const char* name; bool makeUnique; bool added; const char* addedName; };
  const Case cases[] = {
      {"P7", false, true, "P7"},   {"P7", false, false, ""},   {"P7", true, true, "P7_1"},
      {"P7", true, true, "P7_2"},  {"", false, false, ""},     {"", true, true, "1"},
      {"", true, true, "2"},       {"P7_1", true, true, "P7_1_1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.name << "' " << c.makeUnique);
    const size_t before = control.points.size();
    EXPECT_EQ(control.addPoint({1, 2, 3}, c.name, c.makeUnique), c.added);
    ASSERT_EQ(control.points.size(), before + (c.added ? 1 : 0));
    if (!c.added) continue;
    const GroundControlPoint& point = control.points.back();
    EXPECT_EQ(point.name, c.addedName);
    EXPECT_TRUE(point.active);
    EXPECT_TRUE(point.views.empty());
    size_t index = 0;
    // The index of a newly added name must be the old point count, i.e. the last slot.
    ASSERT_TRUE(control.findIndex(c.addedName, index));
    EXPECT_EQ(index, before);
  }
}

TEST(GroundControl, RemovesAndRebuildsTheNameIndex) {
  struct Case { const char* what; std::vector<size_t> indices; std::vector<std::string> kept; };
  // {2, 0, 2} removes C and A once each, leaving B, D. An index past the end such as 9 is ignored.
  // After each removal nameIndex must map exactly the kept names to their new positions.
  const Case cases[] = {
      {"repeats, any order", {2, 0, 2}, {"B", "D"}},
      {"beyond the count", {9, 1}, {"A", "C", "D"}},
      {"none", {}, {"A", "B", "C", "D"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GroundControl control = controlOf({"A", "B", "C", "D"});
    control.removeIndices(c.indices);
    EXPECT_EQ(namesOf(control), c.kept);
    for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(control.nameIndex.at(c.kept[i]), i);
    EXPECT_EQ(control.nameIndex.size(), c.kept.size());
  }
  GroundControl control = controlOf({"A", "B", "C"});
  // A flag vector whose size differs from the point count is ignored entirely.
  control.removeFlagged({true, false});  // one entry too short: no change
  EXPECT_EQ(namesOf(control), (std::vector<std::string>{"A", "B", "C"}));
  control.removeFlagged({true, false, true});
  EXPECT_EQ(namesOf(control), (std::vector<std::string>{"B"}));
  control = controlOf({"A", "B", "C"});
  control.removeFlagged({false, true, false});  // the first stays where it is
  EXPECT_EQ(namesOf(control), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(control.nameIndex.at("A"), 0u);
  control = controlOf({"A", "B", "C"});
  // Removing the first point shifts C from 2 to 1, so the index must be rebuilt rather than just
  // erased.
  control.removePoint(0);
  EXPECT_EQ(control.nameIndex.at("C"), 1u);
  EXPECT_FALSE(control.contains("A"));
  control.clear();
  EXPECT_TRUE(control.points.empty());
  EXPECT_TRUE(control.nameIndex.empty());
}

// The second name holds a comma and quotes, and the second point is inactive. This checks quoting
// and the ACTIVE column as well as numbers near the limits of double precision.
TEST_F(GcpFiles, ListRoundTripsNamesPositionsAndFlags) {
  GroundControl control;
  control.addPoint({1766543.1234567891, 5432109.9876543211, 12.5}, "P1", false);
  control.addPoint({-0.001, 1e-7, 123456.789012345}, "name, with \"quotes\"", false);
  control.addPoint({3, 4, 5}, "P3", false);
  control.points[1].active = false;
  ASSERT_TRUE(control.saveList(path("gcp.txt")));
  ByteBuffer bytes;
  ASSERT_TRUE(readFileBytes(path("gcp.txt").string(), bytes));
  const std::string text(bytes.begin(), bytes.end());
  // The header ends at offset 48, so searching for a newline from 52 finds the end of the first
  // data row. Values are written with 16 significant digits: 1766543.1234567891 becomes
  // 1766543.123456789.
  EXPECT_EQ(text.substr(0, text.find('\n', 52) + 1),
            "GCP_NAME, EASTING, NORTHING, ELEV_METERS, ACTIVE\nP1, 1766543.123456789, 5432109.987654321, 12.5, true\n");

  GroundControl read;
  LogCapture log;
  ASSERT_TRUE(read.loadList(path("gcp.txt"), false));
  EXPECT_EQ(namesOf(read), namesOf(control));
  ASSERT_EQ(read.points.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    for (int k = 0; k < 3; ++k) {
      const double v = control.points[i].position[k];
      // 16 digits keep the round trip within about one part in 1e15 of each coordinate.
      EXPECT_NEAR(read.points[i].position[k], v, std::abs(v) * 1e-15);
    }
    EXPECT_EQ(read.points[i].active, control.points[i].active);
  }
  EXPECT_TRUE(log.contains(QString::fromStdString("INFO - 3 GCP's read from \"" + path("gcp.txt").string() + "\"")));

  // Loading again appends; a repeated name resolves to its later GCP.
  ASSERT_TRUE(read.loadList(path("gcp.txt"), false));
  // loadList appends rather than replacing. Because nameIndex then maps the repeated "P1" to index
  // 3, lookups by name reach the later copy.
  EXPECT_EQ(read.points.size(), 6u);
  EXPECT_EQ(read.nameIndex.at("P1"), 3u);
}

TEST_F(GcpFiles, ListColumnNamesAndFeetElevations) {
  struct Case { const char* what; const char* text; bool feet; double elevation; const char* warning; };
  // gcp_num, EAST_X, NORTH_Y and ELEV_M are accepted as column names. With feet requested, an
  // elevation of 100 becomes 100 × 0.3048 = 30.48 and a warning is logged. An ELEV_METERS column
  // forces metres instead, also with a warning.
  const Case cases[] = {
      {"alternative names, feet", "gcp_num, EAST_X, NORTH_Y, ELEV_M\nA, 1, 2, 100\n", true, 30.48,
       "WARN - gcp units of feet have been specified for column ELEV_M. Is this correct?"},
      {"ELEV_METERS overrides feet", "GCP_NAME, EASTING, NORTHING, ELEV_METERS\nA, 1, 2, 100\n", true, 100.0,
       "WARN - Overriding gcp elevation units to meters because of ELEV_METERS column name"},
      {"metres", "GCP_NAME, EASTING, NORTHING, ELEV_M\nA, 1, 2, 100\n", false, 100.0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GroundControl control;
    LogCapture log;
    ASSERT_TRUE(control.loadList(write("list.txt", c.text), c.feet));
    ASSERT_EQ(control.points.size(), 1u);
    EXPECT_DOUBLE_EQ(control.points[0].position.z(), c.elevation);
    EXPECT_TRUE(control.points[0].active);  // no ACTIVE column
    if (c.warning) {
      EXPECT_TRUE(log.contains(c.warning));
    } else {
      EXPECT_FALSE(log.containsPart("WARN"));
    }
  }
  GroundControl control;
  // A list without a NORTHING column fails, as does a missing file, and neither adds points.
  EXPECT_FALSE(control.loadList(write("bad.txt", "GCP_NAME, EASTING, ELEV_M\nA, 1, 100\n"), false));
  EXPECT_FALSE(control.loadList(path("missing.txt"), false));
  EXPECT_TRUE(control.points.empty());
}

TEST_F(GcpFiles, MarksRoundTripInPhotoOrder) {
  GroundControl control = controlOf({"G1", "G, 2"});
  const std::vector<BPath> photos{"images/a.jpg", "images/b \"x\", c.jpg", "images/c.jpg"};
  // Marks point at photo indices 2, 0 and 7. Index 7 has no photo in the list, so no row is
  // written for it.
  control.points[0].views = {makeGcpMark(2, {10.25, 20.5}), makeGcpMark(0, {1.123456789012, 2}),
                             makeGcpMark(7, {5, 5})};
  control.points[1].views = {makeGcpMark(1, {3, 4})};
  LogCapture log;
  ASSERT_TRUE(control.saveViews(path("gcpViews.csv"), photos));
  EXPECT_TRUE(log.contains(QString::fromStdString("INFO - Saving gcp views to \"" +
                                                  path("gcpViews.csv").string() + "\"")));
  ByteBuffer bytes;
  ASSERT_TRUE(readFileBytes(path("gcpViews.csv").string(), bytes));
  // Rows come out in photo order, with FeatureIndex counting from 0. Fields holding commas or
  // quotes are quoted with doubled inner quotes. Image coordinates use 12 significant digits, so
  // 1.123456789012 prints as 1.12345678901.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "FeatureIndex, Photo_Filename, GCP_Num, Image_x, Image_y\n"
            "0, images/a.jpg, G1, 1.12345678901, 2\n"
            "1, \"images/b \"\"x\"\", c.jpg\", \"G, 2\", 3, 4\n"
            "2, images/c.jpg, G1, 10.25, 20.5\n");

  GroundControl read = controlOf({"G1", "G, 2"});
  log.clear();
  ASSERT_TRUE(read.loadViews(path("gcpViews.csv"), photos));
  // The mark for photo index 7 was not saved, so only two views come back, ordered by camera. The
  // camera is found by matching the file name against photos. feature is 0 even though that row's
  // FeatureIndex was 2, and contrast is 1.
  ASSERT_EQ(read.points[0].views.size(), 2u);
  EXPECT_EQ(read.points[0].views[0].camera, 0u);
  EXPECT_EQ(read.points[0].views[1].camera, 2u);
  EXPECT_EQ(read.points[0].views[1].imagePoint, Eigen::Vector2d(10.25, 20.5));
  EXPECT_EQ(read.points[0].views[1].feature, 0u);
  EXPECT_EQ(read.points[0].views[1].contrast, 1.0f);
  ASSERT_EQ(read.points[1].views.size(), 1u);
  EXPECT_EQ(read.points[1].views[0].camera, 1u);
  EXPECT_TRUE(log.contains("INFO - Num marked ground control points: 2 of 2"));
  EXPECT_TRUE(log.contains("INFO - Num ground control points with 2 or more marks: 1 of 2"));

  // Unknown photos and GCPs are skipped; a missing file says so.
  GroundControl other = controlOf({"G1"});
  // Camera indices refer to the photo list passed in, so c.jpg becomes camera 0 here. Rows for
  // other photos, and for the unknown GCP "G, 2", are skipped.
  ASSERT_TRUE(other.loadViews(path("gcpViews.csv"), {"images/c.jpg"}));
  ASSERT_EQ(other.points[0].views.size(), 1u);
  EXPECT_EQ(other.points[0].views[0].camera, 0u);
  log.clear();
  EXPECT_FALSE(other.loadViews(path("none.csv"), photos));
  EXPECT_TRUE(log.contains("INFO - No GCP points marked yet"));
  // A file without an Image_y column fails to load.
  EXPECT_FALSE(other.loadViews(write("short.csv", "Photo_Filename, GCP_Num, Image_x\na.jpg, G1, 1\n"), photos));
}

TEST(GroundControl, TransformsPositionsBetweenReferences) {
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  OGRSpatialReference utm60s;
  utm60s.importFromEPSG(32760);
  GroundControl control = controlOf({"A"});
  // x holds longitude and y latitude, as the expected UTM zone 60S easting and northing below
  // show.
  control.points[0].position = {174.8, -41.3, 25};
  LogCapture log;
  control.transformToFrame(wgs84, utm60s);
  EXPECT_TRUE(log.contains("INFO - Transformed Gcp locations"));
  EXPECT_NEAR(control.points[0].position.x(), 315812.186457, 1e-3);
  EXPECT_NEAR(control.points[0].position.y(), 5425604.741038, 1e-3);

  const Eigen::Vector3d offset(100, 200, 0);
  // The origin is the point's own longitude, latitude and height, so after the change to local
  // Cartesian only the offset should remain.
  control.transformToLocalCartesian(utm60s, {174.8, -41.3, 25}, offset);
  EXPECT_NEAR((control.points[0].position - offset).norm(), 0, 1e-3);

  GroundControl unchanged = controlOf({"A"});
  log.clear();
  // An empty source reference cannot be transformed; the call logs a warning and leaves positions
  // untouched.
  unchanged.transformToFrame(OGRSpatialReference(), utm60s);
  EXPECT_TRUE(log.contains("WARN - Can not transform Gcp locations"));
  EXPECT_EQ(unchanged.points[0].position, Eigen::Vector3d(0, 0, 0));
}

TEST_F(GcpFiles, ImportsATableThroughATemplate) {
  GpsTemplate projected;
  projected.coordinateSystem = "Local Projection";
  projected.matchToPhotoType = 1;
  projected.photoFilenameColumn = "Name";
  // The second row repeats "T1", so the import must rename it to "T1_1" rather than drop it. The
  // Easting, Northing and Elevation columns supply x, y and z.
  const BPath table = write("points.csv", "Name,Easting,Northing,Elevation\nT1,10,20,30\nT1,11,21,31\n");
  GroundControl control;
  ASSERT_TRUE(control.importCsv(table, projected));
  EXPECT_EQ(namesOf(control), (std::vector<std::string>{"T1", "T1_1"}));
  EXPECT_EQ(control.points[1].position, Eigen::Vector3d(11, 21, 31));
  // A missing table fails and keeps the points already imported.
  EXPECT_FALSE(control.importCsv(path("missing.csv"), projected));
  EXPECT_EQ(control.points.size(), 2u);
}

}  // namespace
