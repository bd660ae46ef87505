/*
 * Writes a georeferenced image's WKT into two files beside it: the ".prj" file holds the text as
 * given, and GDAL's ".aux.xml" holds it XML-escaped inside an SRS element of a PAMDataset. Both
 * writes go through writeText, which logs the failure reason for the file that could not be
 * written.
 */
#include "camera/ProjectionFile.h"

#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"

namespace {

// Only &, < and > are replaced; quotes pass through unchanged because the WKT ends up as element
// content, never inside an attribute.
std::string escapedXmlText(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

bool writeText(const BPath& path, const std::string& text) {
  const FileWriteFailureWatch watch;
  if (writeFileBytes(pathToString(path), ByteBuffer(text.begin(), text.end()))) return true;
  LOG_ERROR("Can not write " << quotedPathForLog(path) << writeFailureReason(watch, path));
  return false;
}

}  // namespace

// The copy is needed because replace_extension changes the path it is called on; "tile.tif" gives
// "tile.prj".
BPath projectionFilePath(const BPath& imagePath) { return BPath(imagePath).replace_extension(".prj"); }

BPath gdalAuxFilePath(const BPath& imagePath) { return BPath(imagePath) += ".aux.xml"; }

bool writeProjectionFile(const BPath& imagePath, const std::string& wkt) {
  if (wkt.empty()) return true;
  // Without a "dataAxisToSRSAxisMapping" attribute GDAL reads the system in
  // the traditional GIS axis order, which is the order of the world file.
  const std::string aux = "<PAMDataset>\n  <SRS>" + escapedXmlText(wkt) + "</SRS>\n</PAMDataset>\n";
  // Both files are attempted even when the first write fails; the result is false if either one
  // failed.
  const bool prjWritten = writeText(projectionFilePath(imagePath), wkt);
  const bool auxWritten = writeText(gdalAuxFilePath(imagePath), aux);
  return prjWritten && auxWritten;
}
