/*
 * Tests for KmlLines::readKml, which parses KML placemarks into positions in a geographic
 * coordinate frame, and for the free coordinate parsers. Each fixture test writes a document built
 * by kml() into a temporary folder and reads it with a frame pointer. readKml fills that pointer
 * when it is empty and otherwise converts into the given frame. The tests cover the zone chosen
 * from the first placemark, appending on repeated reads, the geometry kinds, heights from an
 * installed ground model, refusal of broken or over-nested files with nothing changed, and bounds
 * that skip unusable positions.
 */
#include "georef/KmlLines.h"

#include "core/testing/LogCapture.h"
#include "georef/GroundHeightModel.h"
#include "georef/UtmFrame.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace {

class KmlFile : public ::testing::Test {
 protected:
  BPath write(const std::string& name, const std::string& text) {
    const BPath path = BPath(dir_.path().toStdString()) / name;
    // Binary mode writes the CR LF and tab bytes exactly as given, with no newline translation.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  QTemporaryDir dir_;
};

// Wraps placemark markup in an XML declaration and kml/Document elements, with CR LF line ends.
std::string kml(const std::string& placemarks) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>" +
         placemarks + "</Document></kml>\r\n";
}

// A fixed ground height, and the positions it was asked for.
struct FlatGround : GroundHeightModel {
  // Returns 42 everywhere, so a height taken from the ground model stands apart from the default
  // 0.
  double getHeight(double, double) const override { return 42.0; }
};

// Installs FlatGround as the ground height model while this object lives, and resets the model to
// null on destruction so later tests read no ground.
struct InstalledGround {
  InstalledGround() { setGroundHeightModel(std::make_shared<FlatGround>()); }
  ~InstalledGround() { setGroundHeightModel(nullptr); }
};

TEST_F(KmlFile, FirstPlacemarkFixesTheUtmZoneForAllPositions) {
  const BPath path = write("wellington.kml",
                           kml("<Placemark><name>Harbour</name><Point><coordinates>174.8,-41.3,10</coordinates>"
                               "</Point></Placemark>"
                               "<Placemark><name>East</name><Point><coordinates>179.9,-41.3,0</coordinates>"
                               "</Point></Placemark>"));
  // The frame starts empty, so readKml picks a UTM zone from the first position. Longitude 174.8
  // gives floor((174.8 + 180) / 6) + 1 = 60.
  GeographicCoordinateFramePtr frame;
  KmlLines lines;
  LogCapture log;
  ASSERT_TRUE(lines.readKml(path, frame, false));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->getName(), UtmFrame(60, false).getName());
  // fileName records the path of the last successful read.
  EXPECT_EQ(lines.fileName, path);
  ASSERT_EQ(lines.placemarks.size(), 2u);
  EXPECT_EQ(lines.placemarks[0].name, "Harbour");
  EXPECT_EQ(lines.placemarks[0].kind, KmlPlacemark::Point);
  const UtmFrame zone60(60, false);
  EXPECT_NEAR((lines.placemarks[0].positions[0] - zone60.toFrame({174.8, -41.3, 10})).norm(), 0, 1e-6);
  // 179.9 lies in zone 60 too, but a later position never changes the zone.
  EXPECT_NEAR((lines.placemarks[1].positions[0] - zone60.toFrame({179.9, -41.3, 0})).norm(), 0, 1e-6);
  EXPECT_TRUE(log.contains("INFO - Read 2 points in 2 lines"));

  // A second read appends and keeps the caller's frame.
  const GeographicCoordinateFramePtr first = frame;
  // The frame is no longer null, so it is used as given. The two new placemarks are added to the
  // two already read.
  ASSERT_TRUE(lines.readKml(path, frame, false));
  EXPECT_EQ(frame, first);
  EXPECT_EQ(lines.placemarks.size(), 4u);
}

TEST_F(KmlFile, LineStringReplacesPointsAndReadsTabsAndCarriageReturns) {
  const BPath path = write(
      "mixed.kml",
      kml("<Placemark><name>Track</name><Point><coordinates>174.5,-41.2,5</coordinates></Point>"
          "<LineString><coordinates>\r\n\t\t174.70,-41.30,100 \t174.71,-41.31,101\r\n\t\t174.72,-41.32,102\r\n"
          "\t174.73</coordinates></LineString></Placemark>"
          "<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>174.7,-41.3 174.8,-41.3 174.8,-41.4 "
          "174.7,-41.3</coordinates></LinearRing></outerBoundaryIs><innerBoundaryIs><LinearRing><coordinates>"
          "174.75,-41.35 174.76,-41.35 174.75,-41.35</coordinates></LinearRing></innerBoundaryIs></Polygon>"
          "</Placemark>"));
  const BPath singleLine =
      write("single.kml", kml("<Placemark><LineString><coordinates>174.70,-41.30,100 174.71,-41.31,101 "
                              "174.72,-41.32,102</coordinates></LineString></Placemark>"));
  // A frame is passed in, so no zone is chosen from the data.
  GeographicCoordinateFramePtr frame = std::make_shared<UtmFrame>(60, false);
  KmlLines lines;
  ASSERT_TRUE(lines.readKml(path, frame, false));
  ASSERT_EQ(lines.placemarks.size(), 2u);
  const KmlPlacemark& track = lines.placemarks[0];
  EXPECT_EQ(track.kind, KmlPlacemark::LineString);
  // When a placemark holds both a Point and a LineString, the LineString's positions replace the
  // point. CR, LF, tabs and blanks all separate the tuples.
  ASSERT_EQ(track.positions.size(), 3u);  // the one-part tuple "174.73" is skipped
  EXPECT_NEAR((track.positions[1] - frame->toFrame({174.71, -41.31, 101})).norm(), 0, 1e-6);
  const KmlPlacemark& polygon = lines.placemarks[1];
  EXPECT_EQ(polygon.kind, KmlPlacemark::Polygon);
  EXPECT_TRUE(polygon.name.isEmpty());
  // Only the outer ring of a Polygon is read. A placemark without a name gets an empty name.
  ASSERT_EQ(polygon.positions.size(), 4u);  // closing position kept, inner ring not read
  EXPECT_EQ(polygon.positions.front(), polygon.positions.back());

  KmlLines single;
  ASSERT_TRUE(single.readKml(singleLine, frame, false));
  // The same tuples on a single line give the same positions, so the kind of whitespace does not
  // change the result.
  EXPECT_EQ(single.placemarks[0].positions, track.positions);
}

TEST_F(KmlFile, PointsWithoutAltitudeTakeTheGroundHeightWhenAsked) {
  const BPath path = write("points.kml",
                           kml("<Placemark><Point><coordinates>174.5,-41.2</coordinates></Point></Placemark>"
                               "<Placemark><Point><coordinates>174.5,-41.2,120</coordinates></Point></Placemark>"));
  InstalledGround ground;
  struct Case { bool useGround; double firstHeight; };
  // Asking for ground heights fills only positions that lack an altitude: 42 from FlatGround
  // instead of 0. The explicit 120 stays either way.
  for (const Case c : {Case{true, 42.0}, Case{false, 0.0}}) {
    GeographicCoordinateFramePtr frame = std::make_shared<UtmFrame>(60, false);
    KmlLines lines;
    ASSERT_TRUE(lines.readKml(path, frame, c.useGround));
    EXPECT_DOUBLE_EQ(lines.placemarks[0].positions[0].z(), c.firstHeight);
    EXPECT_DOUBLE_EQ(lines.placemarks[1].positions[0].z(), 120.0);
  }
}

TEST_F(KmlFile, RefusesMissingAndMalformedFilesWithoutChange) {
  // The Placemark is never closed, so the XML is malformed.
  const BPath broken = write("broken.kml", "<kml><Document><Placemark></Document>");
  KmlLines lines;
  GeographicCoordinateFramePtr frame;
  LogCapture log;
  EXPECT_FALSE(lines.readKml(broken, frame, false));
  EXPECT_FALSE(lines.readKml(BPath(dir_.path().toStdString()) / "missing.kml", frame, false));
  // A failed read leaves no placemarks, no fileName and no frame, and logs nothing.
  EXPECT_TRUE(lines.placemarks.empty());
  EXPECT_TRUE(lines.fileName.empty());
  EXPECT_FALSE(frame);
  EXPECT_TRUE(log.lines().isEmpty());
}

// Nesting beyond the limit is refused with an ERROR before the document
// parser sees it (a hundred thousand folders took QtXml minutes); nesting up
// to the limit reads as before.
TEST_F(KmlFile, RefusesElementsNestedBeyondTheLimit) {
  // Builds a document with the given number of Folder levels around one placemark.
  const auto nested = [](int folders) {
    std::string text;
    for (int i = 0; i < folders; ++i) text += "<Folder>";
    text += "<Placemark><Point><coordinates>174.8,-41.3,5</coordinates></Point></Placemark>";
    for (int i = 0; i < folders; ++i) text += "</Folder>";
    return kml(text);
  };
  struct Case { const char* name; int folders; bool ok; };
  // The nesting depth counts the folders plus the five fixed levels, so kmlNestingLimit - 5
  // folders reach the limit exactly and one more folder goes past it.
  const Case cases[] = {
      {"at the limit", kmlNestingLimit - 5, true},  // kml, Document, Placemark, Point, coordinates
      {"one past the limit", kmlNestingLimit - 4, false},
      {"100,000 levels", 100000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BPath path = write("nested.kml", nested(c.folders));
    KmlLines lines;
    GeographicCoordinateFramePtr frame;
    LogCapture log;
    // A refused read adds no placemark, leaves fileName empty and the frame null, and logs the
    // 256-level message.
    EXPECT_EQ(lines.readKml(path, frame, false), c.ok);
    EXPECT_EQ(lines.placemarks.size(), c.ok ? 1u : 0u);
    if (c.ok) continue;
    EXPECT_TRUE(lines.fileName.empty());
    EXPECT_FALSE(frame);
    EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Can not read KML file \"" + path.string() +
                                                    "\": elements nested deeper than 256 levels")));
  }
}

TEST_F(KmlFile, BoundsLeaveOutPlacemarksAndPositionsWithoutLocation) {
  const BPath path = write(
      "bounds.kml",
      kml("<Placemark><name>empty</name></Placemark>"
          "<Placemark><LineString><coordinates>174.70,-41.30 174.80,-41.40</coordinates></LineString></Placemark>"
          "<Placemark><Point><coordinates>10,45</coordinates></Point></Placemark>"
          "<Placemark><Point><coordinates>174.75,-95</coordinates></Point></Placemark>"));
  GeographicCoordinateFramePtr frame = std::make_shared<UtmFrame>(60, false);
  KmlLines lines;
  LogCapture log;
  ASSERT_TRUE(lines.readKml(path, frame, false));
  ASSERT_EQ(lines.placemarks.size(), 4u);
  // A placemark with no geometry is kept, but it has no positions and invalid bounds.
  EXPECT_TRUE(lines.placemarks[0].positions.empty());  // kept without positions
  EXPECT_FALSE(lines.placemarks[0].getBounds().valid);
  // Longitude 10 is too far from the zone 60 frame to convert. It is stored as invalidPosition and
  // logged as not a valid location.
  EXPECT_EQ(lines.placemarks[2].positions[0], invalidPosition);  // too far from zone 60 to convert
  EXPECT_TRUE(log.containsPart(" is not a valid location"));
  EXPECT_EQ(lines.placemarks[3].positions[0], invalidPosition);  // no latitude at all
  EXPECT_TRUE(log.contains("WARN - Skipping the KML position 174.75, -95, 0: its latitude -95 is outside -90 to 90"));
  // The bounds use only the two LineString positions, because invalid positions and empty
  // placemarks are skipped. An empty KmlLines has invalid bounds.
  const KmlBounds bounds = lines.getBounds();
  ASSERT_TRUE(bounds.valid);
  const Eigen::Vector3d a = frame->toFrame({174.70, -41.30, 0});
  const Eigen::Vector3d b = frame->toFrame({174.80, -41.40, 0});
  EXPECT_DOUBLE_EQ(bounds.minX, std::min(a.x(), b.x()));
  EXPECT_DOUBLE_EQ(bounds.maxY, std::max(a.y(), b.y()));
  EXPECT_FALSE(KmlLines().getBounds().valid);
}

TEST(KmlCoordinates, SplitsPartsAndTuples) {
  struct Case { const char* text; int parts; Eigen::Vector3d position; };
  const Case cases[] = {
      {"174.5,-41.2", 2, {174.5, -41.2, 0}},
      {"174.5,-41.2,120", 3, {174.5, -41.2, 120}},
      {"174.5,,7", 3, {174.5, 0, 7}},
      {"x,1", 2, {0, 1, 0}},
      {"174.5", 1, {174.5, 0, 0}},
  };
  for (const Case& c : cases) {
    Eigen::Vector3d position;
    // The return value counts the comma-separated parts. Empty or unparsable parts read as 0, as
    // in "174.5,,7" and "x,1".
    EXPECT_EQ(parseKmlCoordinate(c.text, position), c.parts) << c.text;
    EXPECT_EQ(position, c.position) << c.text;
  }
  std::vector<Eigen::Vector3d> positions;
  // Tuples are split on any run of whitespace. The count is 3 because it includes the one-part
  // "6", but only the two tuples with at least two parts are kept as positions.
  EXPECT_EQ(parseKmlCoordinateList("  1,2,3\t\t4,5 \n 6  \n", positions), 3);
  EXPECT_EQ(positions, (std::vector<Eigen::Vector3d>{{1, 2, 3}, {4, 5, 0}}));
}

}  // namespace
