/*
 * Checks the spatial reference helpers. It covers reading GDAL-style CSV tables from the directory
 * named by the GDAL_DATA option, and finding and indexing their columns by name or number. It also
 * covers naming OGR spatial references, exporting them and reading them back, telling the EPSG
 * code and kind of WKT text, and listing coordinate systems. The CSV test must set GDAL_DATA to
 * the test data before the table is read.
 */
#include "georef/SpatialReferenceUtils.h"

#include "core/testing/LogCapture.h"

#include <cpl_conv.h>
#include <gtest/gtest.h>

namespace {

TEST(SpatialReferenceUtils, ReadsGdalCsvTablesSkippingComments) {
  CPLSetConfigOption("GDAL_DATA", PELIMBRA_TEST_DATA_DIR);
  TextTable table;
  ASSERT_TRUE(readGdalCsvTable("coordinate_systems.csv", table));
  // Unset as soon as the table is read, so that later tests run without the test data directory.
  CPLSetConfigOption("GDAL_DATA", nullptr);
  // The header plus four data rows; lines of the file marked as comments are not rows.
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[0], (std::vector<std::string>{"COORD_REF_SYS_CODE", "COORD_REF_SYS_NAME", "UOM_CODE"}));
  EXPECT_EQ(table[3][1], "NZGD49 / New Zealand Map Grid, old");  // quoted comma kept

  EXPECT_EQ(findTableColumn(table, "COORD_REF_SYS_NAME"), 1);
  EXPECT_EQ(findTableColumn(table, "coord_ref_sys_name"), -1);  // case counts
  EXPECT_EQ(findTableColumn(table, "MISSING"), -1);
  EXPECT_EQ(findTableColumn(TextTable(), "COORD_REF_SYS_NAME"), -1);

  std::map<std::string, std::vector<std::string>> byCode;
  // With true, row 0 is skipped as a header. The four data rows give three keys, since code 2193
  // appears twice.
  indexTableByColumn(table, byCode, 0, true);
  ASSERT_EQ(byCode.size(), 3u);
  EXPECT_EQ(byCode["2193"][1], "NZTM again");  // the later row wins
  EXPECT_EQ(byCode.count("COORD_REF_SYS_CODE"), 0u);

  TextTable ragged = {{"a", "b"}, {"x"}, {"y", "z"}};
  std::map<std::string, std::vector<std::string>> byB;
  // With false, the header row is indexed like any other, and a row without column 1 is left out:
  // three rows give two keys.
  indexTableByColumn(ragged, byB, 1, false);
  EXPECT_EQ(byB.size(), 2u);  // "b" (header not skipped) and "z"; {"x"} is too short
}

TEST(SpatialReferenceUtils, MissingCsvFileWarnsAndKeepsTheTable) {
  TextTable table = {{"kept"}};
  LogCapture log;
  EXPECT_FALSE(readGdalCsvTable("no_such_table_anywhere.csv", table));
  EXPECT_TRUE(log.containsPart("WARN - Can't open file: "));
  EXPECT_EQ(table.size(), 1u);
}

TEST(SpatialReferenceUtils, NamesExportsAndImports) {
  OGRSpatialReference empty;
  // A reference with nothing imported has no name, and a name cannot be set on it.
  EXPECT_EQ(getSrsName(empty), "");
  EXPECT_FALSE(setSrsName(empty, "x"));

  OGRSpatialReference nztm;
  ASSERT_EQ(nztm.importFromEPSG(2193), OGRERR_NONE);
  nztm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  EXPECT_EQ(getSrsName(nztm), "NZGD2000 / New Zealand Transverse Mercator 2000");
  EXPECT_NE(exportSrsToProj4(nztm).find("+proj=tmerc"), std::string::npos);

  // Exporting to WKT and reading it back must give a system that OGR judges the same.
  const OGRSpatialReference copy = srsFromWkt(exportSrsToWkt(nztm));
  EXPECT_TRUE(copy.IsSame(&nztm));
  ASSERT_TRUE(setSrsName(nztm, "My grid"));
  EXPECT_EQ(getSrsName(nztm), "My grid");

  // Text that is not WKT gives a reference without a name rather than an error.
  EXPECT_EQ(getSrsName(srsFromWkt("not wkt")), "");
}

// The EPSG code of a system: the one its text names, else the one GDAL
// recognises (a UTM zone without its code); none for what the registry
// lacks or what is not a projected or geographic system.
TEST(SpatialReferenceUtils, EpsgIdentityOfWkt) {
  // Builds WKT from a PROJ string or a user definition, so the text names no EPSG code of its own.
  const auto wktOf = [](const char* definition) {
    OGRSpatialReference srs;
    EXPECT_EQ(srs.SetFromUserInput(definition), OGRERR_NONE) << definition;
    return exportSrsToWkt(srs);
  };
  struct Case {
    const char* name;
    std::string wkt;
    int code;
    bool projected;
  };
  const Case cases[] = {
      {"NZTM", epsgWkt(2193), 2193, true},
      {"WGS 84", epsgWkt(4326), 4326, false},
      {"UTM 33S without its code", wktOf("+proj=utm +zone=33 +south +datum=WGS84 +units=m"), 32733, true},
      {"a transverse Mercator of its own", wktOf("+proj=tmerc +lat_0=10 +lon_0=20 +datum=WGS84 +units=m"), 0, true},
      {"a compound system", wktOf("EPSG:2193+4440"), 0, false},
      {"not WKT", "not wkt", 0, false},
      {"empty", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EpsgIdentity identity = epsgIdentityOfWkt(c.wkt);
    EXPECT_EQ(identity.code, c.code);
    // The kind of system is only checked where a code is expected.
    if (c.code != 0) {
      EXPECT_EQ(identity.projected, c.projected);
    }
  }
}

TEST(SpatialReferenceUtils, ListsCoordinateSystemsFromProjDatabase) {
  TextTable table;
  ASSERT_TRUE(readCoordinateSystemTable(table));
  // Over a thousand rows, so the table comes from the PROJ database and not from the small test
  // file.
  ASSERT_GT(table.size(), 1000u);
  const int code = findTableColumn(table, "COORD_REF_SYS_CODE");
  const int name = findTableColumn(table, "COORD_REF_SYS_NAME");
  ASSERT_GE(code, 0);
  ASSERT_GE(name, 0);
  std::map<std::string, std::vector<std::string>> byCode;
  indexTableByColumn(table, byCode, size_t(code), true);
  ASSERT_EQ(byCode.count("2193"), 1u);
  EXPECT_EQ(byCode["2193"][size_t(name)], "NZGD2000 / New Zealand Transverse Mercator 2000");
  EXPECT_EQ(byCode.count("4326"), 1u);
}

}  // namespace
