/*
 * Tests for GpsTemplate's YAML saving and loading. One test compares a default template with a
 * golden file. Another round-trips every field, including values that plain YAML would misread.
 * Further tests check that keys are case-insensitive, that only unknown top-level sections warn,
 * and that failed loads leave the template as it was. A last test checks which user-data folders
 * hold GPS and GCP templates. File tests use the TempFolderTest fixture's path, write and
 * readFileText helpers inside a per-test temporary folder.
 */
#include "georef/GpsTemplate.h"

#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

class GpsTemplateFiles : public TempFolderTest {};

// True only when each listed field matches. The round-trip test relies on it, so a field added to
// GpsTemplate but not listed here goes unchecked.
bool sameTemplate(const GpsTemplate& a, const GpsTemplate& b) {
  return a.hasHeaderRow == b.hasHeaderRow && a.columnSeparator == b.columnSeparator &&
         a.matchToPhotoType == b.matchToPhotoType && a.photoFilenameColumn == b.photoFilenameColumn &&
         a.timeStampColumn == b.timeStampColumn && a.timeStampFormat == b.timeStampFormat &&
         a.labelsColumn == b.labelsColumn && a.coordinateSystem == b.coordinateSystem &&
         a.latitudeType == b.latitudeType && a.latitudeDirection == b.latitudeDirection &&
         a.latitudeColumn == b.latitudeColumn && a.longitudeType == b.longitudeType &&
         a.longitudeDirection == b.longitudeDirection && a.longitudeColumn == b.longitudeColumn &&
         a.wgs84VerticalUnit == b.wgs84VerticalUnit && a.wgs84VerticalColumn == b.wgs84VerticalColumn &&
         a.convertTo == b.convertTo && a.northingColumn == b.northingColumn && a.eastingColumn == b.eastingColumn &&
         a.northingUnit == b.northingUnit && a.eastingUnit == b.eastingUnit &&
         a.localVerticalUnit == b.localVerticalUnit && a.localVerticalColumn == b.localVerticalColumn &&
         a.projectionName == b.projectionName && a.hdopColumn == b.hdopColumn && a.vdopColumn == b.vdopColumn &&
         a.baseAccuracy == b.baseAccuracy;
}

TEST_F(GpsTemplateFiles, DefaultTemplateMatchesGoldenFile) {
  ASSERT_TRUE(GpsTemplate().save(path("sub/dir/default.yml")));  // creates the folders
  const std::string golden = readFileText(BPath(PELIMBRA_TEST_DATA_DIR) / "default_template.yml");
  const std::string written = readFileText(path("sub/dir/default.yml"));
  EXPECT_EQ(written, golden);
  // The golden text has 36 lines, and the next check requires it to end without a blank line.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 36);
  EXPECT_NE(written.substr(written.size() - 2), "\n\n");
}

// Each string is chosen to break if saved unquoted: empty, "null", a digit string, surrounding
// spaces, embedded quotes, brackets and a leading dash. All of them must survive save and load
// unchanged.
TEST_F(GpsTemplateFiles, SaveAndLoadRoundTripEveryField) {
  GpsTemplate t;
  t.hasHeaderRow = false;
  t.columnSeparator = "White space";
  t.matchToPhotoType = 2;
  t.photoFilenameColumn = "";
  t.timeStampColumn = "Time: UTC";       // YAML would read ": " as a map
  t.timeStampFormat = 3;
  t.labelsColumn = "# name";             // YAML would read a comment
  t.coordinateSystem = "Local Projection";
  t.latitudeType = "Degrees, minutes, seconds";
  t.latitudeDirection = "South";
  t.latitudeColumn = "3";
  t.longitudeType = "Degrees, minutes";
  t.longitudeDirection = "West";
  t.longitudeColumn = " padded ";
  t.wgs84VerticalUnit = "Meters";
  t.wgs84VerticalColumn = "null";
  t.convertTo = "NZTM";
  t.northingColumn = "N \"quoted\"";
  t.eastingColumn = "[E]";
  t.northingUnit = "Feet";
  t.eastingUnit = "Feet";
  t.localVerticalUnit = "Feet";
  t.localVerticalColumn = "-H";
  t.projectionName = "UTM zone 60S";
  t.hdopColumn = "HDOP";
  t.vdopColumn = "VDOP";
  t.baseAccuracy = 0.001;
  ASSERT_TRUE(t.save(path("t.yml")));
  GpsTemplate loaded;
  ASSERT_TRUE(loaded.load(path("t.yml")));
  EXPECT_TRUE(sameTemplate(loaded, t));
  // The double must be written as its short form, indented under its section, not with extra
  // digits.
  EXPECT_NE(readFileText(path("t.yml")).find("  base_accuracy: 0.001\n"), std::string::npos);
}

// Keys match in any letter case and "TRUE" reads as true. The "None (…)" choice for the photo
// column loads as an empty string, and "1x" yields 1. An unknown key inside a known section is
// dropped silently; only the unknown top-level section "extras" logs a warning.
TEST_F(GpsTemplateFiles, KeysAreCaseInsensitiveAndUnknownSectionsWarn) {
  const BPath file = write("mixed.yml",
                           "Formatting:\n  HAS_HEADER_ROW: TRUE\n  Column_Separator: White space\n"
                           "description:\n  photo_filename_column: None (entries match to photos in order)\n"
                           "  match_to_photo_type: 1x\n  unknown_key: 5\n"
                           "extras:\n  a: b\n"
                           "position_accuracy:\n  base_accuracy: 100\n");
  GpsTemplate t;
  t.photoFilenameColumn = "before";
  LogCapture log;
  ASSERT_TRUE(t.load(file));
  EXPECT_TRUE(t.hasHeaderRow);
  EXPECT_EQ(t.columnSeparator, "White space");
  EXPECT_EQ(t.photoFilenameColumn, "");
  EXPECT_EQ(t.matchToPhotoType, 1);
  EXPECT_EQ(t.baseAccuracy, 100);
  EXPECT_EQ(t.latitudeColumn, "CLat");  // not in the file: kept
  EXPECT_EQ(log.lines(), QStringList({QString("WARN - Unexpected key 'extras' found when parsing '\"%1\"', ignored")
                                          .arg(QString::fromStdString(file.string()))}));

  // Only some case of true sets the header flag. "yes", "1" and an empty value all leave a fresh
  // template with the flag false.
  for (const char* value : {"yes", "1", ""}) {
    SCOPED_TRACE(value);
    GpsTemplate h;
    ASSERT_TRUE(h.load(write("h.yml", std::string("formatting:\n  has_header_row: ") + value + "\n")));
    EXPECT_FALSE(h.hasHeaderRow);
  }
}

// A syntax error and a list where a scalar is expected must each fail with an error log. Exactly
// two log lines must be produced, and the template must not be partly updated.
TEST_F(GpsTemplateFiles, BadFilesFailAndLeaveTheTemplate) {
  struct Case { const char* name; const char* text; const char* logged; };
  const Case cases[] = {
      {"syntax.yml", "formatting:\n  has_header_row: [true\n", "ERROR - Error parsing configuration file '"},
      {"nonscalar.yml", "wgs84:\n  latitude_column: [a, b]\n", "ERROR - Error parsing configuration file '"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpsTemplate t;
    t.latitudeColumn = "kept";
    LogCapture log;
    EXPECT_FALSE(t.load(write(c.name, c.text)));
    EXPECT_TRUE(log.containsPart(c.logged));
    EXPECT_EQ(log.lines().size(), 2);
    EXPECT_EQ(t.latitudeColumn, "kept");
  }
  GpsTemplate t;
  LogCapture log;
  EXPECT_FALSE(t.load(path("missing.yml")));
  EXPECT_TRUE(log.containsPart("ERROR - "));
  // A missing file fails with an error, but an empty file loads successfully and changes nothing.
  EXPECT_TRUE(t.load(write("empty.yml", "")));  // no document: nothing read
}

TEST(GpsTemplateFolders, LieInTheUserDataLocation) {
  EXPECT_EQ(getGpsTemplatesFolder().filename(), "GpsTemplates");
  EXPECT_EQ(getGcpTemplatesFolder().filename(), "GcpTemplates");
  // The flag picks the GCP folder when true and the GPS folder when false.
  EXPECT_EQ(getTemplateFolder(true), getGcpTemplatesFolder());
  EXPECT_EQ(getTemplateFolder(false), getGpsTemplatesFolder());
}

}  // namespace
