#include "georef/SpatialReferenceUtils.h"

#include "core/testing/LogCapture.h"

#include <cpl_conv.h>
#include <gtest/gtest.h>

namespace {

TEST(SpatialReferenceUtils, ReadsGdalCsvTablesSkippingComments) {
  CPLSetConfigOption("GDAL_DATA", PELIMBRA_TEST_DATA_DIR);
  TextTable table;
  ASSERT_TRUE(readGdalCsvTable("coordinate_systems.csv", table));
  CPLSetConfigOption("GDAL_DATA", nullptr);
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[0], (std::vector<std::string>{"COORD_REF_SYS_CODE", "COORD_REF_SYS_NAME", "UOM_CODE"}));
  EXPECT_EQ(table[3][1], "NZGD49 / New Zealand Map Grid, old");  // quoted comma kept

  EXPECT_EQ(findTableColumn(table, "COORD_REF_SYS_NAME"), 1);
  EXPECT_EQ(findTableColumn(table, "coord_ref_sys_name"), -1);  // case counts
  EXPECT_EQ(findTableColumn(table, "MISSING"), -1);
  EXPECT_EQ(findTableColumn(TextTable(), "COORD_REF_SYS_NAME"), -1);

  std::map<std::string, std::vector<std::string>> byCode;
  indexTableByColumn(table, byCode, 0, true);
  ASSERT_EQ(byCode.size(), 3u);
  EXPECT_EQ(byCode["2193"][1], "NZTM again");  // the later row wins
  EXPECT_EQ(byCode.count("COORD_REF_SYS_CODE"), 0u);

  TextTable ragged = {{"a", "b"}, {"x"}, {"y", "z"}};
  std::map<std::string, std::vector<std::string>> byB;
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
  EXPECT_EQ(getSrsName(empty), "");
  EXPECT_FALSE(setSrsName(empty, "x"));

  OGRSpatialReference nztm;
  ASSERT_EQ(nztm.importFromEPSG(2193), OGRERR_NONE);
  nztm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  EXPECT_EQ(getSrsName(nztm), "NZGD2000 / New Zealand Transverse Mercator 2000");
  EXPECT_NE(exportSrsToProj4(nztm).find("+proj=tmerc"), std::string::npos);

  const OGRSpatialReference copy = srsFromWkt(exportSrsToWkt(nztm));
  EXPECT_TRUE(copy.IsSame(&nztm));
  ASSERT_TRUE(setSrsName(nztm, "My grid"));
  EXPECT_EQ(getSrsName(nztm), "My grid");

  EXPECT_EQ(getSrsName(srsFromWkt("not wkt")), "");
}

TEST(SpatialReferenceUtils, ListsCoordinateSystemsFromProjDatabase) {
  TextTable table;
  ASSERT_TRUE(readCoordinateSystemTable(table));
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
