/*
 * Reads and writes the footprint file described in the header. `open` reads an optional version
 * line, then one footprint per state-and-points line pair (version 1 and up) or per single points
 * line (version 0). `save` always writes version 1, building the whole text first and handing it
 * to a `ReplacingFile`. Both clear `modified` only on success.
 */
#include "live/Footprint.h"

#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "core/NumberParsing.h"
#include "core/ReplacingFile.h"
#include "core/StringConversions.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kFootprintVersionPrefix = "Footprint Version ";
constexpr int kFootprintVersion = 1;

// The leading decimal integer of the text; 0 when there is none.
int leadingDecimal(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// Empty fields are kept, so "1,,2" gives "1", "", "2", and a piece without a comma gives one
// field.
std::vector<std::string> splitAtCommas(const std::string& piece) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = piece.find(',', begin);
    fields.push_back(piece.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
    if (comma == std::string::npos) return fields;
    begin = comma + 1;
  }
}

}  // namespace

QPolygonF parseFootprintPoints(const std::string& line) {
  QPolygonF points;
  std::istringstream pieces(line);  // splits at runs of blanks, tabs and line ends
  std::string piece;
  while (pieces >> piece) {
    const std::vector<std::string> fields = splitAtCommas(piece);
    // Skips a piece with one field; any fields past the second are ignored, so "3,4,5" gives the
    // point (3, 4).
    if (fields.size() < 2) continue;
    points << QPointF(parseLeadingDouble(fields[0]).value_or(0), parseLeadingDouble(fields[1]).value_or(0));
  }
  return points;
}

bool FootprintDoc::open(const BPath& file) {
  // The path is taken before the open check, so it changes even when the file cannot be opened.
  path = file;
  LOG_INFO("Opening FootprintDoc: " << quotedPathForLog(path));
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  footprints.clear();
  std::string line;
  int version = 0;
  bool haveLine = static_cast<bool>(std::getline(in, line));
  const std::string prefix = kFootprintVersionPrefix;
  if (haveLine && line.compare(0, prefix.size(), prefix) == 0) {
    // A prefix followed by no digits reads as version 0, but the version line is still consumed.
    version = leadingDecimal(line.substr(prefix.size()));
    haveLine = static_cast<bool>(std::getline(in, line));
  }
  while (haveLine) {
    Footprint footprint;
    if (version >= 1) {
      footprint.state = leadingDecimal(line);
      // If the file ends after a state line, the footprint keeps an empty polygon and the loop
      // stops.
      if (std::getline(in, line)) footprint.polygon = parseFootprintPoints(line);
    } else {
      footprint.state = Footprint::Confirmed;
      footprint.polygon = parseFootprintPoints(line);
    }
    footprints.push_back(footprint);
    haveLine = static_cast<bool>(std::getline(in, line));
  }
  modified = false;
  return true;
}

bool FootprintDoc::save() {
  LOG_INFO("Saving FootprintDoc: " << quotedPathForLog(path));
  std::string text = kFootprintVersionPrefix + std::to_string(kFootprintVersion) + "\n";
  for (const Footprint& footprint : footprints) {
    text += std::to_string(footprint.state) + "\n";
    for (int i = 0; i < footprint.polygon.size(); ++i) {
      if (i) text += ' ';
      text += formatGeneralNumber(footprint.polygon[i].x(), 16) + "," + formatGeneralNumber(footprint.polygon[i].y(), 16);
    }
    text += '\n';
  }
  const FileWriteFailureWatch watch;
  ReplacingFile out;
  // The short-circuit means the write runs only after a successful open, and the commit only after
  // every byte was written.
  if (!out.open(pathToString(path)) || std::fwrite(text.data(), 1, text.size(), out.stream()) != text.size() ||
      !out.commit()) {
    LOG_ERROR("Can not write " << quotedPathForLog(path) << writeFailureReason(watch, path));
    return false;
  }
  modified = false;
  return true;
}

bool FootprintDoc::confirmLast() {
  // Only an `Unconfirmed` last footprint changes; `ReceiverOnly` stays as it is.
  if (footprints.empty() || footprints.back().state != Footprint::Unconfirmed) return false;
  footprints.back().state = Footprint::Confirmed;
  return true;
}

QString FootprintDoc::displayName() const {
  QString name = QString::fromStdString(pathToString(path.filename()));
  if (modified) name += "*";
  return name;
}
