#pragma once
// Small helpers around GDAL spatial references and GDAL-style CSV coordinate
// system tables, used by the coordinate-system chooser.
//
// A table is a list of rows of text cells; row 0 is the file's header row.

#include <ogr_spatialref.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using TextTable = std::vector<std::vector<std::string>>;

// The first child of the root node (a projected system's name); empty when the
// reference has no root or the root no children.
std::string getSrsName(const OGRSpatialReference& srs);
// Renames (the first child of the root); false and nothing changed without one.
bool setSrsName(OGRSpatialReference& srs, const std::string& name);
// Proj4 / WKT text; empty when GDAL gives none.
std::string exportSrsToProj4(const OGRSpatialReference& srs);
std::string exportSrsToWkt(const OGRSpatialReference& srs);
// The WKT of the EPSG registry's system `code` (from PROJ's database); empty
// when the code is unknown.
std::string epsgWkt(int code);
// A reference imported from WKT: empty or partly set when the text does not
// import (the import's result is not checked; callers test the reference).
OGRSpatialReference srsFromWkt(const std::string& wkt);

// The EPSG registry's code of the projected or geographic system `wkt`
// describes: the code the text gives it, else that of the registry's system
// PROJ finds equivalent to it (the best match of at least 70 %); code 0 for
// an empty text, one that does not read, a compound or local system, and
// one the registry does not have.
struct EpsgIdentity {
  int code = 0;
  bool projected = false;  // projected (else geographic)
};
EpsgIdentity epsgIdentityOfWkt(const std::string& wkt);

// One GDAL coordinate transformation from `source` to `target`, both read in
// the traditional GIS axis order (longitude or easting first).
class CoordinateArrayTransformation {
 public:
  CoordinateArrayTransformation(OGRSpatialReference source, OGRSpatialReference target);
  // False when GDAL could not make the transformation.
  bool isValid() const { return transformation_ != nullptr; }
  // Transforms the parallel arrays (same length) in place in one call. False
  // when there is no transformation or any point failed; the arrays are then
  // unreliable. Empty arrays succeed.
  bool transform(std::vector<double>& x, std::vector<double>& y, std::vector<double>& z) const;

 private:
  struct Deleter {
    void operator()(OGRCoordinateTransformation* transformation) const;
  };
  std::unique_ptr<OGRCoordinateTransformation, Deleter> transformation_;
};

// Appends the rows of GDAL's CSV support file `fileName` (found in the GDAL
// data folder) to `table`: every line with at least one field whose first field
// does not begin with '#', quoted fields allowed. False (table unchanged, WARN
// "Can't open file: <path>") when the file does not open.
bool readGdalCsvTable(const std::string& fileName, TextTable& table);

// The coordinate systems of the EPSG registry in PROJ's database, as a table:
// header "COORD_REF_SYS_CODE", "COORD_REF_SYS_NAME", "CRS_TYPE", "AREA_OF_USE",
// "PROJECTION_METHOD", then one row per system that is not deprecated,
// projected ones and geographic 2D ones (ordered by code). Replaces GDAL's
// former "pcs.csv" for the chooser. False when the database cannot be read.
bool readCoordinateSystemTable(TextTable& table);

// map[row[column]] = row for every row (from row 1 when skipHeader) with more
// cells than `column`; a later row replaces an earlier one with the same key.
void indexTableByColumn(const TextTable& table, std::map<std::string, std::vector<std::string>>& index,
                        size_t column, bool skipHeader);

// Index of the first header cell equal to `text` (case counts); -1 when none
// or the table is empty.
int findTableColumn(const TextTable& table, const std::string& text);
