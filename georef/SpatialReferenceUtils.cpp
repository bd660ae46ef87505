/*
 * Wraps GDAL/OGR spatial-reference calls so that callers work with std::string and plain tables.
 * Text exported by GDAL is copied and then freed, and references built here use the traditional
 * GIS axis order. EPSG identification falls back to PROJ's matching when the WKT names no code.
 * The CSV and CRS-database readers build TextTable rows, which indexTableByColumn and
 * findTableColumn then look up by key column or header name.
 */
#include "georef/SpatialReferenceUtils.h"

#include "core/Log.h"

#include <cpl_conv.h>
#include <cpl_csv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <limits>

std::string getSrsName(const OGRSpatialReference& srs) {
  const OGR_SRSNode* root = srs.GetRoot();
  if (!root || root->GetChildCount() < 1) return {};
  const char* value = root->GetChild(0)->GetValue();
  return value ? value : "";
}

bool setSrsName(OGRSpatialReference& srs, const std::string& name) {
  OGR_SRSNode* root = srs.GetRoot();
  if (!root || root->GetChildCount() < 1) return false;
  root->GetChild(0)->SetValue(name.c_str());
  return true;
}

// DestroyCT frees the object GDAL allocated, so the unique_ptr never applies plain delete to it.
void CoordinateArrayTransformation::Deleter::operator()(OGRCoordinateTransformation* transformation) const {
  OGRCoordinateTransformation::DestroyCT(transformation);
}

CoordinateArrayTransformation::CoordinateArrayTransformation(OGRSpatialReference source,
                                                             OGRSpatialReference target) {
  // Both references are taken by value, so setting the axis order here leaves the caller's
  // references untouched.
  source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  transformation_.reset(OGRCreateCoordinateTransformation(&source, &target));
}

bool CoordinateArrayTransformation::transform(std::vector<double>& x, std::vector<double>& y,
                                              std::vector<double>& z) const {
  if (!transformation_ || y.size() != x.size() || z.size() != x.size()) return false;
  if (x.empty()) return true;
  // GDAL's Transform takes an int count, so longer arrays are refused.
  if (x.size() > size_t(std::numeric_limits<int>::max())) return false;
  // GDAL's result is true when some point transformed; the per-point flags
  // tell whether all did.
  std::vector<int> succeeded(x.size(), FALSE);
  if (!transformation_->Transform(int(x.size()), x.data(), y.data(), z.data(), succeeded.data())) return false;
  return std::all_of(succeeded.begin(), succeeded.end(), [](int ok) { return ok != FALSE; });
}

namespace {
// Copies the string (null becomes empty) and then releases it with CPLFree, the deallocator that
// matches GDAL's export functions.
std::string takeGdalText(char* text) {
  std::string result = text ? text : "";
  CPLFree(text);
  return result;
}
}  // namespace

std::string exportSrsToProj4(const OGRSpatialReference& srs) {
  char* text = nullptr;
  srs.exportToProj4(&text);
  return takeGdalText(text);
}

std::string exportSrsToWkt(const OGRSpatialReference& srs) {
  char* text = nullptr;
  srs.exportToWkt(&text);
  return takeGdalText(text);
}

std::string epsgWkt(int code) {
  OGRSpatialReference srs;
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (srs.importFromEPSG(code) != OGRERR_NONE) return {};
  return exportSrsToWkt(srs);
}

OGRSpatialReference srsFromWkt(const std::string& wkt) {
  OGRSpatialReference srs;
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  try {
    srs.importFromWkt(wkt.c_str());
  } catch (const std::exception&) {
    LOG_ERROR("Can not parse wkt: " << wkt);
  }
  return srs;
}

namespace {

int epsgCode(const OGRSpatialReference& srs) {
  const char* authority = srs.GetAuthorityName(nullptr);
  const char* code = srs.GetAuthorityCode(nullptr);
  // EQUAL is GDAL's case-insensitive comparison. Any other authority, or a missing name or code,
  // yields 0, and atoi also gives 0 for a code that is not numeric.
  return authority && code && EQUAL(authority, "EPSG") ? std::atoi(code) : 0;
}

}  // namespace

EpsgIdentity epsgIdentityOfWkt(const std::string& wkt) {
  EpsgIdentity identity;
  if (wkt.empty()) return identity;
  OGRSpatialReference srs;
  try {
    if (srs.importFromWkt(wkt.c_str()) != OGRERR_NONE) return identity;
  } catch (const std::exception&) {
    return identity;
  }
  // Compound, local and other systems are not identified: the result keeps code 0 and projected
  // false.
  if (srs.IsCompound() || !(srs.IsProjected() || srs.IsGeographic())) return identity;
  // The max with 0 keeps a negative code read by atoi out of the result.
  identity.code = std::max(epsgCode(srs), 0);
  identity.projected = srs.IsProjected();
  if (identity.code == 0) {
    // PROJ's identification: from 70 % on, the systems are equivalent and
    // differ at most in their names.
    int count = 0;
    int* confidence = nullptr;
    OGRSpatialReferenceH* matches = srs.FindMatches(nullptr, &count, &confidence);
    // Starting at 69 with a strict > takes only matches of 70 or more, and among equal confidences
    // the first one listed wins. For example, two matches at 90 give the first one's code, and a
    // single match at 65 leaves code 0.
    int best = 69;
    for (int i = 0; i < count; ++i) {
      // Matches without an EPSG code give 0 and are skipped.
      const int code = epsgCode(*OGRSpatialReference::FromHandle(matches[i]));
      if (code > 0 && confidence[i] > best) {
        best = confidence[i];
        identity.code = code;
      }
    }
    OSRFreeSRSArray(matches);
    CPLFree(confidence);
  }
  return identity;
}

bool readGdalCsvTable(const std::string& fileName, TextTable& table) {
  const std::string path = CSVFilename(fileName.c_str());
  VSILFILE* file = VSIFOpenL(path.c_str(), "rb");
  if (!file) {
    LOG_WARN("Can't open file: " << path);
    return false;
  }
  // CSVReadParseLineL returns null at end of file; each list it returns belongs to the caller and
  // is destroyed after copying.
  while (char** fields = CSVReadParseLineL(file)) {
    const int count = CSLCount(fields);
    // count > 0 means a first field exists to read. An empty first field is not a comment marker,
    // so such a row is kept.
    if (count > 0 && fields[0][0] != '#') {
      std::vector<std::string> row;
      row.reserve(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) row.emplace_back(fields[i]);
      table.push_back(std::move(row));
    }
    CSLDestroy(fields);
  }
  VSIFCloseL(file);
  return true;
}

bool readCoordinateSystemTable(TextTable& table) {
  int count = 0;
  OSRCRSInfo** list = OSRGetCRSInfoListFromDatabase("EPSG", nullptr, &count);
  if (!list) return false;
  std::vector<const OSRCRSInfo*> infos;
  for (int i = 0; i < count; ++i) {
    const OSRCRSInfo* info = list[i];
    // Deprecated systems, and any type other than projected or geographic 2D, are dropped before
    // sorting.
    if (info->bDeprecated) continue;
    if (info->eType != OSR_CRS_TYPE_PROJECTED && info->eType != OSR_CRS_TYPE_GEOGRAPHIC_2D) continue;
    infos.push_back(info);
  }
  // Codes are text, so they are compared as numbers: as strings "32601" would sort before "4326".
  // The stable sort keeps the database order for equal codes.
  std::stable_sort(infos.begin(), infos.end(), [](const OSRCRSInfo* a, const OSRCRSInfo* b) {
    return std::atol(a->pszCode) < std::atol(b->pszCode);
  });
  table.push_back({"COORD_REF_SYS_CODE", "COORD_REF_SYS_NAME", "CRS_TYPE", "AREA_OF_USE", "PROJECTION_METHOD"});
  for (const OSRCRSInfo* info : infos) {
    table.push_back({info->pszCode ? info->pszCode : "", info->pszName ? info->pszName : "",
                     info->eType == OSR_CRS_TYPE_PROJECTED ? "projected" : "geographic 2D",
                     info->pszAreaName ? info->pszAreaName : "",
                     info->pszProjectionMethod ? info->pszProjectionMethod : ""});
  }
  // The rows hold copies of the strings, so the list can be freed here.
  OSRDestroyCRSInfoList(list);
  return true;
}

void indexTableByColumn(const TextTable& table, std::map<std::string, std::vector<std::string>>& index,
                        size_t column, bool skipHeader) {
  for (size_t r = skipHeader ? 1 : 0; r < table.size(); ++r) {
    if (table[r].size() > column) index[table[r][column]] = table[r];
  }
}

int findTableColumn(const TextTable& table, const std::string& text) {
  if (table.empty()) return -1;
  const auto& header = table.front();
  const auto it = std::find(header.begin(), header.end(), text);
  return it == header.end() ? -1 : static_cast<int>(it - header.begin());
}
