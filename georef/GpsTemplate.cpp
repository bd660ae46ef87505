/*
 * Saves and loads a GpsTemplate as YAML in five sections. save writes the text itself, line by
 * line, quoting and escaping only those strings that YAML would read back differently, and writes
 * numbers in the classic locale. load parses with yaml-cpp and first gathers every section's keys
 * into lower-cased maps, so that a structural error leaves the template unchanged. It then applies
 * the known keys to a copy and assigns that copy only at the end. The folder helpers place
 * templates under the platform's writable application data location.
 */
#include "georef/GpsTemplate.h"

#include "core/FileUtils.h"
#include "core/LeadingNumber.h"
#include "core/Log.h"
#include "core/LogPath.h"

#include <QStandardPaths>
#include <QString>
#include <yaml-cpp/yaml.h>

#include <cstring>
#include <fstream>
#include <locale>
#include <map>
#include <new>
#include <sstream>

namespace {

// True when YAML would read the plain text back as something else (null, a
// different string) or fail on it.
bool needsQuotes(const std::string& text) {
  if (text.empty()) return false;  // an empty plain value reads back as empty
  // These spellings would load as null rather than as text.
  if (text == "~" || text == "null" || text == "Null" || text == "NULL") return true;
  const unsigned char first = static_cast<unsigned char>(text.front());
  const unsigned char last = static_cast<unsigned char>(text.back());
  // Plain scalars lose leading and trailing whitespace, so such text must be quoted.
  if (std::isspace(first) || std::isspace(last)) return true;
  // A leading YAML indicator would start a sequence, mapping, anchor, alias, tag, block scalar,
  // quoted string, comment or directive instead of plain text.
  if (std::strchr("-?:,[]{}#&*!|>'\"%@`", first)) return true;
  // ": " would open a nested mapping and " #" a comment; a trailing colon would also read as a
  // key.
  if (text.find(": ") != std::string::npos || text.find(" #") != std::string::npos || last == ':') return true;
  // Control characters cannot appear in a plain scalar.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  // Text such as "true" or "12" stays plain, because load takes each value's Scalar() text and so
  // reads it back unchanged.
  return false;
}

std::string yamlText(const std::string& text) {
  if (!needsQuotes(text)) return text;
  // Double-quoted, so control characters survive too.
  std::string out = "\"";
  // For example, the text a: "b" becomes "a: \"b\"", and a byte 0x01 becomes \x01.
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          // Four characters plus the terminator fit.
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Goes through QString so that lower-casing also covers non-ASCII letters in keys.
std::string lowerCase(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

BPath dataLocation() {
  return BPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString());
}

}  // namespace

bool GpsTemplate::save(const BPath& path) const {
  std::ostringstream out;
  out.imbue(std::locale::classic());  // '.' as the decimal point in any process locale
  // Integers and baseAccuracy are written unquoted, while every text goes through yamlText; the
  // section and key names match those load compares against.
  out << "formatting:\n"
      << "  has_header_row: " << (hasHeaderRow ? "true" : "false") << "\n"
      << "  column_separator: " << yamlText(columnSeparator) << "\n"
      << "\n"
      << "description:\n"
      << "  match_to_photo_type: " << matchToPhotoType << "\n"
      << "  photo_filename_column: " << yamlText(photoFilenameColumn) << "\n"
      << "  time_stamp_column: " << yamlText(timeStampColumn) << "\n"
      << "  time_stamp_format: " << timeStampFormat << "\n"
      << "  labels_column: " << yamlText(labelsColumn) << "\n"
      << "  coordinate_system: " << yamlText(coordinateSystem) << "\n"
      << "\n"
      << "wgs84:\n"
      << "  latitude_type: " << yamlText(latitudeType) << "\n"
      << "  latitude_direction: " << yamlText(latitudeDirection) << "\n"
      << "  latitude_column: " << yamlText(latitudeColumn) << "\n"
      << "  longitude_type: " << yamlText(longitudeType) << "\n"
      << "  longitude_direction: " << yamlText(longitudeDirection) << "\n"
      << "  longitude_column: " << yamlText(longitudeColumn) << "\n"
      << "  vertical_unit: " << yamlText(wgs84VerticalUnit) << "\n"
      << "  vertical_column: " << yamlText(wgs84VerticalColumn) << "\n"
      << "  convert_to: " << yamlText(convertTo) << "\n"
      << "\n"
      << "local_projection:\n"
      << "  northing_column: " << yamlText(northingColumn) << "\n"
      << "  easting_column: " << yamlText(eastingColumn) << "\n"
      << "  northing_unit: " << yamlText(northingUnit) << "\n"
      << "  easting_unit: " << yamlText(eastingUnit) << "\n"
      << "  vertical_unit: " << yamlText(localVerticalUnit) << "\n"
      << "  vertical_column: " << yamlText(localVerticalColumn) << "\n"
      << "  projection_name: " << yamlText(projectionName) << "\n"
      << "\n"
      << "position_accuracy:\n"
      << "  hdop_column: " << yamlText(hdopColumn) << "\n"
      << "  vdop_column: " << yamlText(vdopColumn) << "\n"
      << "  base_accuracy: " << baseAccuracy << "\n";
  // A folder that cannot be created returns false before any write is tried.
  if (path.has_parent_path() && !ensureDirectoryExists(path.parent_path())) {
    LOG_ERROR("Can not create the folder " << quotedPathForLog(path.parent_path()));
    return false;
  }
  // The whole text is built in memory first and handed over in one call.
  return writeTextFileLogged(path, out.str());
}

// The function-try-block turns an allocation failure anywhere in the read into a logged false.
bool GpsTemplate::load(const BPath& path) try {
  std::ifstream in;
  if (!refuseNonRegularFile(path)) in.open(path, std::ios::binary);  // a pipe would block the open
  // A refused non-regular file leaves the stream closed and is reported as one that cannot be
  // opened.
  if (!in.is_open()) {
    LOG_ERROR("Can not open template file " << quotedPathForLog(path));
    return false;
  }
  YAML::Node document;
  try {
    document = YAML::Load(in);
  } catch (const YAML::Exception& e) {
    LOG_ERROR("Error parsing configuration file '" << quotedPathForLog(path) << "'");
    LOG_ERROR("  " << e.what());
    return false;
  }
  // An empty file, or one holding only null, is accepted and changes nothing.
  if (!document.IsDefined() || document.IsNull()) return true;
  // A scalar or sequence at the top level is an error.
  if (!document.IsMap()) {
    LOG_ERROR("Error parsing configuration file '" << quotedPathForLog(path) << "'");
    LOG_ERROR("  the document is not a map of sections");
    return false;
  }

  // Gather section -> (key -> value) first, so a bad value changes nothing.
  std::map<std::string, std::map<std::string, std::string>> sections;
  try {
    for (const auto& section : document) {
      // Section names are lower-cased, so "WGS84" matches "wgs84", and two spellings of one
      // section merge into one map.
      const std::string name = lowerCase(section.first.as<std::string>());
      auto& entries = sections[name];
      // A section with no entries is still recorded, so an unknown empty section is still warned
      // about below.
      if (section.second.IsNull()) continue;
      if (!section.second.IsMap()) throw YAML::RepresentationException(section.second.Mark(), "section is not a map");
      for (const auto& entry : section.second) {
        // A nested map or sequence as a value is an error; a null value is stored as empty text.
        if (!entry.second.IsNull() && !entry.second.IsScalar())
          throw YAML::RepresentationException(entry.second.Mark(), "value is not a scalar");
        const std::string key = lowerCase(entry.first.as<std::string>());
        // When two keys differ only in case, the later one in the file wins.
        entries[key] = entry.second.IsNull() ? std::string() : entry.second.Scalar();
      }
    }
  } catch (const YAML::Exception& e) {
    LOG_ERROR("Error parsing configuration file '" << quotedPathForLog(path) << "'");
    LOG_ERROR("  " << e.what());
    return false;
  }

  // Changes go to a copy, which is assigned back only after every section has been applied.
  GpsTemplate t = *this;
  for (const auto& sectionEntries : sections) {
    // Plain names, not structured bindings: lambdas capture those only from C++20 on.
    const std::string& section = sectionEntries.first;
    const auto& entries = sectionEntries.second;
    auto text = [&](const char* key, std::string& member) {
      const auto it = entries.find(key);
      if (it != entries.end()) member = it->second;
    };
    auto integer = [&](const char* key, int& member) {
      const auto it = entries.find(key);
      // Numbers are parsed by leadingInteger and narrowed to int.
      if (it != entries.end()) member = static_cast<int>(leadingInteger(it->second));
    };
    if (section == "formatting") {
      const auto header = entries.find("has_header_row");
      if (header != entries.end())
        t.hasHeaderRow = !header->second.empty() && (header->second[0] == 'T' || header->second[0] == 't');
      text("column_separator", t.columnSeparator);
    } else if (section == "description") {
      integer("match_to_photo_type", t.matchToPhotoType);
      text("photo_filename_column", t.photoFilenameColumn);
      // The dialog's "no column" text is stored as an empty column name.
      if (t.photoFilenameColumn == noPhotoFilenameColumnText) t.photoFilenameColumn.clear();
      text("time_stamp_column", t.timeStampColumn);
      integer("time_stamp_format", t.timeStampFormat);
      text("labels_column", t.labelsColumn);
      text("coordinate_system", t.coordinateSystem);
    } else if (section == "wgs84") {
      text("latitude_type", t.latitudeType);
      text("latitude_direction", t.latitudeDirection);
      text("latitude_column", t.latitudeColumn);
      text("longitude_type", t.longitudeType);
      text("longitude_direction", t.longitudeDirection);
      text("longitude_column", t.longitudeColumn);
      text("vertical_unit", t.wgs84VerticalUnit);
      text("vertical_column", t.wgs84VerticalColumn);
      text("convert_to", t.convertTo);
    } else if (section == "local_projection") {
      text("northing_column", t.northingColumn);
      text("easting_column", t.eastingColumn);
      text("northing_unit", t.northingUnit);
      text("easting_unit", t.eastingUnit);
      text("vertical_unit", t.localVerticalUnit);
      text("vertical_column", t.localVerticalColumn);
      text("projection_name", t.projectionName);
    } else if (section == "position_accuracy") {
      text("hdop_column", t.hdopColumn);
      text("vdop_column", t.vdopColumn);
      const auto it = entries.find("base_accuracy");
      // baseAccuracy is taken from the value's leading number via leadingDouble.
      if (it != entries.end()) t.baseAccuracy = leadingDouble(it->second);
    } else {
      // Unknown sections are warned about and skipped; unknown keys inside known sections are
      // ignored without a message.
      LOG_WARN("Unexpected key '" << section << "' found when parsing '" << quotedPathForLog(path) << "', ignored");
    }
  }
  *this = t;
  return true;
} catch (const std::bad_alloc&) {
  logNotEnoughMemoryToRead(path);
  return false;
}

// These folder paths are only computed here.
BPath getGpsTemplatesFolder() { return dataLocation() / "GpsTemplates"; }
BPath getGcpTemplatesFolder() { return dataLocation() / "GcpTemplates"; }
BPath getTemplateFolder(bool forControlPoints) {
  return forControlPoints ? getGcpTemplatesFolder() : getGpsTemplatesFolder();
}
