/*
 * Reads the coordinate systems that the EPSG authority lists through GDAL's OSR API, keeps the
 * projected ones that have both a code and a name, and turns them into two text tables. Each
 * distinct projection-method name gets a number from 1, in std::map key order. Each system row
 * then refers to its method by that number. Both output tables are assigned only after the list is
 * freed, so a failed read leaves them as they were.
 */
#include "editors/CrsDatabaseTables.h"

#include "core/Log.h"

#include <ogr_srs_api.h>

#include <algorithm>
#include <cstdlib>
#include <map>

bool readProjectedCrsTables(TextTable& systems, TextTable& methods) {
  int count = 0;
  // nullptr asks for no filtering options, and count receives the length of the returned list.
  OSRCRSInfo** list = OSRGetCRSInfoListFromDatabase("EPSG", nullptr, &count);
  if (!list) {
    LOG_WARN("Can't read the coordinate systems of the EPSG registry");
    return false;
  }
  std::vector<const OSRCRSInfo*> projected;
  std::map<std::string, std::string> methodCodes;  // name -> code
  for (int i = 0; i < count; ++i) {
    const OSRCRSInfo* info = list[i];
    if (info->eType != OSR_CRS_TYPE_PROJECTED || !info->pszCode || !info->pszName) continue;
    projected.push_back(info);
    // operator[] only inserts the name with an empty code. Codes are assigned after the scan, so
    // they follow sorted name order rather than the order the names appear in.
    if (info->pszProjectionMethod && *info->pszProjectionMethod) methodCodes[info->pszProjectionMethod];
  }
  // Sorting is numeric, not textual: "9" comes before "10". stable_sort keeps systems with equal
  // codes in list order.
  std::stable_sort(projected.begin(), projected.end(), [](const OSRCRSInfo* a, const OSRCRSInfo* b) {
    return std::atol(a->pszCode) < std::atol(b->pszCode);
  });
  TextTable methodRows{{"COORD_OP_METHOD_CODE", "COORD_OP_METHOD_NAME"}};
  int code = 0;
  for (auto& [name, methodCode] : methodCodes) {
    // For example, the names "A" and "B" get codes "1" and "2".
    methodCode = std::to_string(++code);
    methodRows.push_back({methodCode, name});
  }
  TextTable systemRows{{"COORD_REF_SYS_CODE", "COORD_REF_SYS_NAME", "COORD_OP_METHOD_CODE", "DEPRECATED"}};
  systemRows.reserve(projected.size() + 1);
  for (const OSRCRSInfo* info : projected) {
    const std::string method = info->pszProjectionMethod ? info->pszProjectionMethod : "";
    const auto found = methodCodes.find(method);
    // A system whose method is null or empty finds no map entry, because empty names are never
    // inserted. Its method cell is left empty.
    systemRows.push_back({info->pszCode, info->pszName, found == methodCodes.end() ? std::string() : found->second,
                          info->bDeprecated ? "1" : "0"});
  }
  OSRDestroyCRSInfoList(list);
  systems = std::move(systemRows);
  methods = std::move(methodRows);
  return true;
}
